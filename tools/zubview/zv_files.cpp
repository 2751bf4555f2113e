#include "zv_view.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool under_one(const std::string& real, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (root == "/" || (real.compare(0, root.size(), root) == 0 &&
                            (real.size() == root.size() || real[root.size()] == '/'))) {
            return true;
        }
    }
    return false;
}

} // namespace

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
    // A handle on the file that opens nothing: a device's open has effects
    // of its own, and a FIFO's waits for a writer. What it names is checked
    // before it is opened for reading, through the same handle, so that a
    // name changed in between cannot swap in another file.
    const int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0) {
        error = errno;
        return errno == ENOENT ? ZV_UNDER::missing : ZV_UNDER::unreadable;
    }
    struct stat st {};
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(handle);
        return ZV_UNDER::not_regular;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    char real[PATH_MAX];
    const ssize_t n = readlink(self, real, sizeof real - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof real - 1 ||
        !under_one(std::string(real, static_cast<size_t>(n)), roots)) {
        close(handle);
        return ZV_UNDER::outside;
    }
    const int fd = open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    error = errno;
    close(handle);
    if (fd < 0) {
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
    return got > max || static_cast<uint64_t>(st.st_size) > max ? ZV_UNDER::too_large
                                                                : ZV_UNDER::ok;
}
