/*
 * Loops over read, filling the caller's buffer first and then a scratch block that each further
 * read overwrites, while every byte read goes into the digest.
 */
#include "hashed_read.h"

#include "sha256.h"

#include <cerrno>
#include <unistd.h>

HashedRead read_hashed(int fd, std::span<uint8_t> buffer, bool to_end, uint64_t size) {
    HashedRead r;
    Sha256 sha;
    for (;;) {
        uint8_t spill[4096];
        const bool in_buffer = r.kept < buffer.size();
        if (!in_buffer && !to_end) {
            return r;
        }
        uint8_t* into = in_buffer ? buffer.data() + r.kept : spill;
        const size_t room = in_buffer ? buffer.size() - r.kept : sizeof spill;
        const ssize_t n = read(fd, into, room);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            r.error = errno;
            return r;
        }
        if (n > 0) {
            sha.add({into, static_cast<size_t>(n)});
            r.size += static_cast<uint64_t>(n);
            if (in_buffer) {
                r.kept += static_cast<size_t>(n);
            }
        }
        // A read that fills its room proves no end, even at the expected size, so another follows.
        // With size 5000 and room 8192, a read of 5000 ends the loop at once.
        if (n == 0 || (to_end && r.size == size && static_cast<size_t>(n) < room)) {
            r.whole = true;
            r.sha256 = sha.hex();
            return r;
        }
    }
}
