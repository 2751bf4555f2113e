#include "zv_archive.h"

#include "quote_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;
using zub3::quote_name;

namespace {

// The list of what an index wrote, in its directory: the first line says
// whose it is, then a name a line.
constexpr const char* MARKER = ".zubview-index";
constexpr const char* MARKER_HEAD = "zubview index";

bool digits_between(const std::string& s, size_t from, size_t to) {
    if (to <= from || to > s.size()) {
        return false;
    }
    for (size_t i = from; i < to; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

// Only names of the form the index writes: nothing a list could hold reaches
// outside the directory.
bool index_name(const std::string& n) {
    const auto ends = [&](const char* tail) {
        const size_t t = std::strlen(tail);
        return n.size() > t && n.compare(n.size() - t, t, tail) == 0;
    };
    if (n == "index.html" || n == "report.html") {
        return true;
    }
    if (n.rfind("sheet-", 0) == 0 && ends(".html")) {
        return digits_between(n, 6, n.size() - 5);
    }
    if (n.rfind("d/", 0) == 0 && ends(".html")) {
        return digits_between(n, 2, n.size() - 5);
    }
    return false;
}

// The names an earlier index in dir wrote; false when dir holds anything
// else (foreign: the first such name), or its list is not one an index
// writes. skip: a name in dir that is neither (the index being built).
bool earlier_index(const std::string& dir, const std::string& skip,
                   std::unordered_set<std::string>& names, std::string& foreign) {
    names.clear();
    std::ifstream list(fs::path(dir) / MARKER);
    bool listed = false;
    if (list) {
        std::string line;
        if (!std::getline(list, line) || line != MARKER_HEAD) {
            foreign = MARKER;
            return false;
        }
        while (std::getline(list, line)) {
            if (!index_name(line)) {
                foreign = MARKER;
                return false;
            }
            names.insert(line);
        }
        listed = true;
    }
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if ((n == MARKER && listed) || n == skip) {
            continue;
        }
        if (n == ZV_DETAIL_DIR && e.is_directory(ec) && !e.is_symlink(ec)) {
            for (const fs::directory_entry& d : fs::directory_iterator(e.path(), ec)) {
                const std::string dn = n + "/" + d.path().filename().string();
                if (names.count(dn) == 0) {
                    foreign = dn;
                    return false;
                }
            }
            continue;
        }
        if (names.count(n) == 0) {
            foreign = n;
            return false;
        }
    }
    if (ec) {
        foreign = ec.message();
        return false;
    }
    return true;
}

// Removes the listed files from dir, relative to a descriptor of it and
// never through a link; then the directories if nothing else is left in
// them.
void remove_listed(const std::string& dir, const std::unordered_set<std::string>& names, bool whole,
                   std::vector<std::string>& warnings) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        warnings.push_back(quote_name(dir) + ": " + std::strerror(errno));
        return;
    }
    const int sub = openat(fd, ZV_DETAIL_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (const std::string& n : names) {
        const bool in_sub = n.rfind("d/", 0) == 0;
        if (in_sub && sub < 0) {
            continue;
        }
        if (unlinkat(in_sub ? sub : fd, in_sub ? n.c_str() + 2 : n.c_str(), 0) != 0 &&
            errno != ENOENT) {
            warnings.push_back(quote_name((fs::path(dir) / n).string()) + ": " +
                               std::strerror(errno));
        }
    }
    if (sub >= 0) {
        close(sub);
    }
    if (whole) {
        unlinkat(fd, MARKER, 0);
        if (unlinkat(fd, ZV_DETAIL_DIR, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            warnings.push_back(quote_name((fs::path(dir) / ZV_DETAIL_DIR).string()) +
                               ": left in place: it holds files zubview did not write");
        }
    }
    close(fd);
    if (whole && rmdir(dir.c_str()) != 0) {
        warnings.push_back(quote_name(dir) + ": the earlier index left in place: it holds files "
                                             "zubview did not write");
    }
}

mode_t umask_now() {
    const mode_t m = umask(022);
    umask(m);
    return m;
}

} // namespace

ZV_PUBLISH::~ZV_PUBLISH() {
    if (!done_ && !build_.empty()) {
        // Made by this process, mode 0700 until the commit: nothing but
        // what the index wrote is in it.
        std::error_code ec;
        fs::remove_all(build_, ec);
    }
}

bool ZV_PUBLISH::begin(const std::string& out, std::string& error) {
    out_ = out;
    std::error_code ec;
    fs::path target = fs::absolute(out, ec).lexically_normal();
    if (ec || out.empty()) {
        error = quote_name(out) + ": " + (ec ? ec.message() : "no directory named");
        return false;
    }
    if (!target.has_filename()) {
        target = target.parent_path(); // "site/" names "site"
    }
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link stays; the directory it names gets the index.
        const fs::path real = fs::canonical(target, ec);
        if (ec || !fs::is_directory(real, ec)) {
            error = quote_name(out) + ": a link to no directory";
            return false;
        }
        target = real;
    } else if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
        error = quote_name(out) + ": not a directory";
        return false;
    } else if (!fs::exists(target, ec)) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = quote_name(target.parent_path().string()) + ": " + ec.message();
            return false;
        }
    }
    target_ = target.string();
    std::string name =
        (target.parent_path() / ("." + target.filename().string() + ".zubview-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
        const int e = errno;
        // OUT's parent cannot be written: build inside OUT, and move the
        // pages in one by one.
        name = (target / ".zubview-new-XXXXXX").string();
        if (!fs::is_directory(target, ec) || mkdtemp(name.data()) == nullptr) {
            error = quote_name(target.parent_path().string()) + ": " + std::strerror(e);
            return false;
        }
        inside_ = true;
    }
    build_ = name;
    return true;
}

bool ZV_PUBLISH::commit(const std::vector<std::string>& names, std::vector<std::string>& warnings,
                        std::string& error) {
    {
        std::string list = std::string(MARKER_HEAD) + "\n";
        for (const std::string& n : names) {
            list += n + "\n";
        }
        if (!zv_save_file((fs::path(build_) / MARKER).string(), list, error)) {
            return false;
        }
    }
    std::unordered_set<std::string> old;
    std::string foreign;
    struct stat st {};
    const bool exists = lstat(target_.c_str(), &st) == 0;
    if (exists && !earlier_index(target_, inside_ ? fs::path(build_).filename().string() : "", old,
                                 foreign)) {
        error = quote_name(out_) + ": holds " + quote_name(foreign) +
                ", which zubview did not write: index into a new or empty directory";
        return false;
    }
    // The new directory as the old one was, or as a new one would be.
    chmod(build_.c_str(), exists ? (st.st_mode & 07777) : (0777 & ~umask_now()));
    if (exists && geteuid() == 0) {
        // A root run leaves the owner's directory the owner's.
        if (chown(build_.c_str(), st.st_uid, st.st_gid) != 0) {
            warnings.push_back(quote_name(out_) + ": owner not kept: " + std::strerror(errno));
        }
    }
    if (!inside_) {
        if (!exists &&
            renameat2(AT_FDCWD, build_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            done_ = true;
            return true;
        }
        if (exists &&
            renameat2(AT_FDCWD, build_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
            // The old index now lies where the new one was built.
            done_ = true;
            remove_listed(build_, old, true, warnings);
            return true;
        }
        if (!exists || (errno != EINVAL && errno != ENOSYS && errno != EBUSY && errno != EXDEV)) {
            error = quote_name(out_) + ": " + std::strerror(errno);
            return false;
        }
    }
    // One file at a time, where OUT cannot be swapped whole (a mount point,
    // a file system without the exchange, a parent that cannot be written).
    std::error_code ec;
    fs::create_directory(fs::path(target_) / ZV_DETAIL_DIR, ec);
    std::unordered_set<std::string> stale = old;
    for (const std::string& n : names) {
        stale.erase(n);
        if (std::rename((fs::path(build_) / n).c_str(), (fs::path(target_) / n).c_str()) != 0) {
            error = quote_name((fs::path(target_) / n).string()) + ": " + std::strerror(errno);
            return false;
        }
    }
    if (std::rename((fs::path(build_) / MARKER).c_str(), (fs::path(target_) / MARKER).c_str()) !=
        0) {
        error = quote_name((fs::path(target_) / MARKER).string()) + ": " + std::strerror(errno);
        return false;
    }
    done_ = true;
    remove_listed(target_, stale, false, warnings);
    remove_listed(build_, {}, true, warnings);
    return true;
}
