#include "open_below.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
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

// A path without an empty, "." or ".." component: once the kernel has
// resolved it without a link, it is the file's real path as it stands (a
// relative one below the working directory, whose path has no link either).
bool plain(std::string_view p) {
    if (p.empty()) {
        return false;
    }
    size_t at = p.front() == '/' ? 1 : 0;
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string_view::npos) {
            end = p.size();
        }
        const std::string_view component = p.substr(at, end - at);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// path as an absolute one in real (PATH_MAX bytes); false when it does not fit.
bool absolute(const char* path, char* real) {
    if (path[0] == '/') {
        return std::snprintf(real, PATH_MAX, "%s", path) < PATH_MAX;
    }
    if (getcwd(real, PATH_MAX) == nullptr) {
        return false;
    }
    const size_t n = std::strlen(real);
    return std::snprintf(real + n, PATH_MAX - n, "%s%s", n > 1 ? "/" : "", path) <
           static_cast<int>(PATH_MAX - n);
}

// The common case in one look-up: a plain path the kernel resolves without
// following any link names a file that lies where its path says, so no
// handle, real path or second open is needed. -1 with fall_back set for
// every case the handle's way decides (a link on the way, a kernel without
// openat2, an error to be told as that way tells it, a path the roots do not
// spell). Opened without waiting: a name the walk saw as a regular file can
// have become a FIFO since, but not a device, which only a privileged user
// could put there. real: PATH_MAX bytes of room.
int open_plain(const char* path, const std::vector<std::string>* roots, struct stat& st,
               OpenBelow& result, bool& fall_back, char* real) {
    fall_back = true;
    if (!plain(path)) {
        return -1;
    }
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (opened < 0) {
        return -1;
    }
    const int fd = static_cast<int>(opened);
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    fall_back = false;
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        result = OpenBelow::not_regular;
        return -1;
    }
    // A root reached through another mount is spelled otherwise: the
    // handle's real path decides.
    if ((roots != nullptr && (!absolute(path, real) || !lies_below(real, *roots))) ||
        fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        fall_back = true;
        return -1;
    }
    return fd;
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
    char real[PATH_MAX];
    bool fall_back = true;
    if (const int fd = open_plain(path, roots, st, result, fall_back, real); !fall_back) {
        return fd;
    }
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

int open_dir_beneath(int base, std::string_view rel) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = openat(base, ".", flags);
    while (fd >= 0 && !rel.empty()) {
        const size_t slash = rel.find('/');
        const std::string name(rel.substr(0, slash));
        rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
        if (name.empty() || name == ".") {
            continue;
        }
        int next = -1;
        if (name == "..") {
            errno = EXDEV;
        } else {
            next = openat(fd, name.c_str(), flags);
        }
        const int e = errno;
        close(fd);
        fd = next;
        errno = e;
    }
    return fd;
}

} // namespace zub3
