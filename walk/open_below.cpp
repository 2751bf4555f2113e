#include "open_below.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zub3 {

namespace {

// Closes the handle and keeps errno as it was.
int give_up(int handle, OpenBelow& result, OpenBelow why) {
    const int e = errno;
    close(handle);
    errno = e;
    result = why;
    return -1;
}

} // namespace

bool lies_below(std::string_view real, const std::vector<std::string>& roots) {
    for (std::string_view root : roots) {
        while (root.size() > 1 && root.back() == '/') {
            root.remove_suffix(1);
        }
        if (root == "/" ||
            (real.starts_with(root) && (real.size() == root.size() || real[root.size()] == '/'))) {
            return true;
        }
    }
    return false;
}

int open_below(const char* path, const std::vector<std::string>* roots, struct stat& st,
               OpenBelow& result) {
    result = OpenBelow::ok;
    // A handle that opens nothing: the file it names is looked at first.
    const int handle = open(path, O_PATH | O_CLOEXEC);
    if (handle < 0) {
        result = errno == ENOENT ? OpenBelow::missing : OpenBelow::unreadable;
        return -1;
    }
    if (fstat(handle, &st) != 0) {
        return give_up(handle, result, OpenBelow::unreadable);
    }
    if (!S_ISREG(st.st_mode)) {
        return give_up(handle, result, OpenBelow::not_regular);
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    // Without /proc the file is found again by its real path and must be
    // the same file the handle holds.
    char real[PATH_MAX];
    bool no_proc = false;
    if (roots != nullptr) {
        const ssize_t n = readlink(self, real, sizeof real - 1);
        if (n < 0 && errno == ENOENT) {
            no_proc = realpath(path, real) != nullptr;
            if (!no_proc || !lies_below(real, *roots)) {
                return give_up(handle, result, OpenBelow::outside);
            }
        } else if (n <= 0 || static_cast<size_t>(n) >= sizeof real - 1 ||
                   !lies_below(std::string_view(real, static_cast<size_t>(n)), *roots)) {
            return give_up(handle, result, OpenBelow::outside);
        }
    }
    // Through the handle the file is the regular one just looked at, whose
    // open cannot wait; by a name it may by now be a FIFO, so that open
    // must not wait either, and it reads blocking once it is the same file.
    int fd = no_proc ? -1 : open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (no_proc || errno == ENOENT)) {
        fd = open(no_proc ? real : path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat now {};
        if (fd >= 0 &&
            (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
             fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
            close(fd);
            fd = -1;
            errno = ESTALE;
        }
    }
    if (fd < 0) {
        return give_up(handle, result, OpenBelow::unreadable);
    }
    close(handle);
    return fd;
}

} // namespace zub3
