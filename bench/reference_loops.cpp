/*
 * Copies numbered job files to plot files, and counts the job files whose header reads in full,
 * with direct system calls. A copy gets a name only after its bytes are written, so a partial
 * write never appears under the target name. The copy loop stops at the first failure; the header
 * loop skips what it cannot open.
 */
#include "reference_loops.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool replace_with(const char* dir, const char* target, const char* temp, const char* bytes,
                  size_t n) {
    const int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, bytes, n) == static_cast<ssize_t>(n);
    // linkat never replaces an existing name, so a target already there needs the link under temp
    // and a rename over it.
    if (ok && linkat(fd, "", AT_FDCWD, target, AT_EMPTY_PATH) != 0) {
        ok = linkat(fd, "", AT_FDCWD, temp, AT_EMPTY_PATH) == 0 && rename(temp, target) == 0;
    }
    // close comes first so that the descriptor is released even when ok is false; a file still
    // without a name then vanishes.
    return close(fd) == 0 && ok;
}

} // namespace

bool reference_copy_loop(const std::string& root, long count) {
    static char buffer[65536];
    char job[4096];
    char plot[4096];
    char temp[4096];
    const std::string plots = root + "/plots";
    for (long n = 1; n <= count; ++n) {
        std::snprintf(job, sizeof job, "%s/jobs/%04ld.job", root.c_str(), n);
        std::snprintf(plot, sizeof plot, "%s/%04ld.plt", plots.c_str(), n);
        std::snprintf(temp, sizeof temp, "%s/.ref-%04ld.tmp", plots.c_str(), n);
        const int fd = open(job, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        // One read per job, so at most 65536 bytes are copied; an empty job gives an empty plot.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        close(fd);
        if (got < 0 || !replace_with(plots.c_str(), plot, temp, buffer, static_cast<size_t>(got))) {
            return false;
        }
    }
    return true;
}

long reference_header_loop(const std::string& root) {
    const std::string jobs = root + "/jobs";
    DIR* dir = opendir(jobs.c_str());
    if (dir == nullptr) {
        return -1;
    }
    long headers = 0;
    char name[26];
    while (const dirent* e = readdir(dir)) {
        const size_t len = std::strlen(e->d_name);
        // The length test must come first, as len - 4 would wrap for shorter names.
        if (len < 4 || std::strcmp(e->d_name + len - 4, ".job") != 0) {
            continue;
        }
        const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A file shorter than 26 bytes is not counted.
        headers += read(fd, name, sizeof name) == static_cast<ssize_t>(sizeof name) ? 1 : 0;
        close(fd);
    }
    closedir(dir);
    return headers;
}
