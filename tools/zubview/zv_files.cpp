/*
 * Reads a file into memory only when it lies under one of the given roots and is within a size
 * bound, and puts the outcome into words. open_below decides about the place and kind of the file;
 * the reading then uses the descriptor it opened, not the path again. From there on the descriptor
 * is closed on every way out.
 */
#include "zv_view.h"

#include "open_below.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

const char* zv_under_words(ZV_UNDER result) {
    switch (result) {
    case ZV_UNDER::ok:
        return "read";
    case ZV_UNDER::missing:
        return "no such file";
    case ZV_UNDER::not_regular:
        return "not a regular file, not read";
    case ZV_UNDER::outside:
        return "leads out of the tree, not read";
    case ZV_UNDER::too_large:
        return "larger than the format allows, not read";
    case ZV_UNDER::unreadable:
        return "cannot be read";
    }
    return "?";
}

ZV_UNDER zv_read_under(const std::string& path, const std::vector<std::string>& roots, size_t max,
                       std::vector<uint8_t>& bytes, int& error) {
    bytes.clear();
    error = 0;
    struct stat st {};
    zub3::OpenBelow opened = zub3::OpenBelow::ok;
    const int fd = zub3::open_below(path.c_str(), &roots, st, opened);
    switch (opened) {
    case zub3::OpenBelow::ok:
        break;
    case zub3::OpenBelow::missing:
        // errno is copied at once, before another call can change it.
        error = errno;
        return ZV_UNDER::missing;
    case zub3::OpenBelow::not_regular:
        return ZV_UNDER::not_regular;
    case zub3::OpenBelow::outside:
        return ZV_UNDER::outside;
    case zub3::OpenBelow::unreadable:
        error = errno;
        return ZV_UNDER::unreadable;
    }
    // As many bytes as the file has, up to one past the bound: no read is
    // spent on finding its end. One that shrinks meanwhile ends the loop;
    // one that grows is read as it was.
    const size_t want =
        st.st_size > 0 ? std::min<size_t>(static_cast<size_t>(st.st_size), max + 1) : max + 1;
    bytes.resize(want);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = read(fd, bytes.data() + got, bytes.size() - got);
        // A signal interrupted the read before any byte came, so it is simply tried again.
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            error = errno;
            close(fd);
            bytes.clear();
            return ZV_UNDER::unreadable;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    close(fd);
    bytes.resize(got);
    // Either sign of excess is enough. With a bound of 100, a file of 500 bytes is read up to 101
    // and refused; one that had 500 when opened and shrank to 50 is refused too. On this result
    // bytes keeps what was read.
    return got > max || static_cast<uint64_t>(st.st_size) > max ? ZV_UNDER::too_large
                                                                : ZV_UNDER::ok;
}
