// Not fts(3): fts must either change the process's working directory as it
// goes (the conversions on other threads open paths relative to it) or, with
// FTS_NOCHDIR, open each directory again by its whole path after testing it,
// so that a directory swapped for a link in between is followed, and a path
// past PATH_MAX cannot be opened at all. This walk opens every directory
// relative to its parent's descriptor, refusing links where they are not to
// be followed, and checks each by device and inode.
#include "tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zub3 {

namespace {

// Directories this deep or less keep their descriptor while below them is
// walked; deeper ones are opened again from the deepest kept one when their
// next subdirectory is due, so a tree of any depth costs this many at most.
constexpr size_t KEPT_DESCRIPTORS = 32;

struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId&) const = default;
};

struct DirIdHash {
    size_t operator()(const DirId& id) const {
        return std::hash<ino_t>()(id.ino) ^ (std::hash<dev_t>()(id.dev) * 0x9E3779B97F4A7C15ULL);
    }
};

struct Level {
    int fd = -1;
    DirId id{};
    size_t path_len = 0; // path_ up to this directory
    std::string name;    // in its parent; "" for the root
    std::vector<std::string> subdirs;
    size_t next = 0;
};

struct Listed {
    std::string name;
    WalkEvent event = WalkEvent::file;
    bool link = false;
    mode_t type = 0;
    int error = 0;
};

class TreeWalk {
  public:
    TreeWalk(std::string_view root, const WalkOptions& options, const WalkVisitor& visit)
        : root_(root), options_(options), visit_(visit) {}
    ~TreeWalk() {
        for (Level& level : levels_) {
            close_fd(level.fd);
        }
    }
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    bool run();

  private:
    static void close_fd(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    int open_flags() const {
        return O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY |
               (options_.follow_links ? 0 : O_NOFOLLOW);
    }
    bool emit(WalkEvent event, bool link, mode_t type, int error, bool root = false,
              int dir_fd = -1) {
        WalkEntry e;
        e.event = event;
        e.path = path_;
        e.relative = path_.size() > rel_start_ ? std::string_view(path_).substr(rel_start_)
                                               : std::string_view();
        e.root = root;
        e.through_link = link;
        e.type = type;
        e.error = error;
        e.dir_fd = dir_fd;
        return visit_(e);
    }
    void set_path(size_t dir_len, const std::string& name) {
        path_.resize(dir_len);
        if (path_.empty() || path_.back() != '/') {
            path_ += '/';
        }
        path_ += name;
    }
    bool list(int fd, std::vector<Listed>& others, std::vector<std::string>& subdirs,
              int& read_error);
    bool enter(int fd, const struct stat& st, std::string name, bool root);
    bool descend();
    int level_fd(size_t i);

    std::string_view root_;
    const WalkOptions& options_;
    const WalkVisitor& visit_;
    std::string path_;
    size_t rel_start_ = 0;
    std::vector<Level> levels_;
    std::unordered_set<DirId, DirIdHash> above_;
};

// One directory's entries, each told by its type without opening it. False
// with errno when the directory cannot be listed at all.
bool TreeWalk::list(int fd, std::vector<Listed>& others, std::vector<std::string>& subdirs,
                    int& read_error) {
    // The listing takes a descriptor of its own: fd stays for the openat of
    // the subdirectories.
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        return false;
    }
    DIR* d = fdopendir(listing);
    if (d == nullptr) {
        const int e = errno;
        close(listing);
        errno = e;
        return false;
    }
    struct DirCloser {
        DIR* d;
        ~DirCloser() { closedir(d); }
    } closer{d};
    read_error = 0;
    for (;;) {
        errno = 0;
        const dirent* de = readdir(d);
        if (de == nullptr) {
            read_error = errno;
            break;
        }
        const char* name = de->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        Listed e;
        unsigned char t = de->d_type;
        struct stat st {};
        if (t == DT_UNKNOWN) {
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue; // gone since it was listed
                }
                e.name = name;
                e.event = WalkEvent::special;
                e.error = errno;
                others.push_back(std::move(e));
                continue;
            }
            t = IFTODT(st.st_mode);
        }
        if (t == DT_DIR) {
            subdirs.emplace_back(name);
            continue;
        }
        e.name = name;
        if (t == DT_REG) {
            e.type = S_IFREG;
        } else if (t == DT_LNK) {
            e.link = true;
            if (fstatat(fd, name, &st, 0) != 0) {
                e.event = WalkEvent::special;
                e.error = errno;
            } else if (S_ISDIR(st.st_mode)) {
                if (options_.follow_links) {
                    subdirs.push_back(std::move(e.name));
                    continue;
                }
                e.event = WalkEvent::directory_link;
                e.type = S_IFDIR;
            } else {
                e.event = S_ISREG(st.st_mode) ? WalkEvent::file : WalkEvent::special;
                e.type = st.st_mode & S_IFMT;
            }
        } else {
            e.event = WalkEvent::special;
            e.type = DTTOIF(t);
        }
        others.push_back(std::move(e));
    }
    return true;
}

bool TreeWalk::enter(int fd, const struct stat& st, std::string name, bool root) {
    std::vector<Listed> others;
    std::vector<std::string> subdirs;
    int read_error = 0;
    if (!list(fd, others, subdirs, read_error)) {
        const int e = errno;
        close(fd);
        return emit(WalkEvent::unreadable, false, S_IFDIR, e, root);
    }
    Level level;
    level.fd = fd;
    level.id = DirId{st.st_dev, st.st_ino};
    level.path_len = path_.size();
    level.name = std::move(name);
    struct Closer {
        Level& level;
        ~Closer() { TreeWalk::close_fd(level.fd); }
    } closer{level};
    if (!emit(WalkEvent::directory, false, S_IFDIR, 0, root, level.fd)) {
        return false;
    }
    std::sort(others.begin(), others.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    for (const Listed& e : others) {
        set_path(level.path_len, e.name);
        if (!emit(e.event, e.link, e.type, e.error)) {
            return false;
        }
    }
    path_.resize(level.path_len);
    if (read_error != 0 && !emit(WalkEvent::unreadable, false, S_IFDIR, read_error, root)) {
        return false;
    }
    others.clear();
    others.shrink_to_fit();
    std::sort(subdirs.begin(), subdirs.end());
    level.subdirs = std::move(subdirs);
    above_.insert(level.id);
    levels_.push_back(std::move(level));
    level.fd = -1; // moved into levels_
    return true;
}

// Level i's descriptor, opened again from the deepest one kept when it was
// let go; each directory on the way must still be the one walked.
int TreeWalk::level_fd(size_t i) {
    if (levels_[i].fd >= 0) {
        return levels_[i].fd;
    }
    size_t a = i;
    while (a > 0 && levels_[a].fd < 0) {
        --a;
    }
    int cur = levels_[a].fd;
    for (size_t k = a + 1; k <= i; ++k) {
        const int next = openat(cur, levels_[k].name.c_str(), open_flags());
        const int e = errno;
        if (cur != levels_[a].fd) {
            close(cur);
        }
        if (next < 0) {
            errno = e;
            return -1;
        }
        struct stat st {};
        if (fstat(next, &st) != 0 || DirId{st.st_dev, st.st_ino} != levels_[k].id) {
            close(next);
            errno = ESTALE; // replaced while the walk was below it
            return -1;
        }
        cur = next;
    }
    levels_[i].fd = cur;
    return cur;
}

bool TreeWalk::run() {
    path_.assign(root_);
    rel_start_ = path_.size() + (!path_.empty() && path_.back() == '/' ? 0 : 1);
    struct stat st {};
    if (options_.root_fd >= 0) {
        const int fd = fcntl(options_.root_fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
            const int e = fd < 0 || S_ISDIR(st.st_mode) ? errno : ENOTDIR;
            if (fd >= 0) {
                close(fd);
            }
            return emit(WalkEvent::unreadable, false, S_IFDIR, e, true);
        }
        return enter(fd, st, std::string(), true) && descend();
    }
    if (stat(path_.c_str(), &st) != 0) {
        return emit(WalkEvent::missing, false, 0, errno, true);
    }
    struct stat lst {};
    const bool link = lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (!S_ISDIR(st.st_mode)) {
        return emit(S_ISREG(st.st_mode) ? WalkEvent::file : WalkEvent::special, link,
                    st.st_mode & S_IFMT, 0, true);
    }
    // A name on the command line is followed, as fts's FTS_COMFOLLOW does.
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int e = errno;
        if (fd >= 0) {
            close(fd);
        }
        return emit(WalkEvent::unreadable, link, S_IFDIR, e, true);
    }
    return enter(fd, st, std::string(), true) && descend();
}

// The subdirectories of the levels entered, depth first.
bool TreeWalk::descend() {
    while (!levels_.empty()) {
        const size_t top = levels_.size() - 1;
        Level& level = levels_[top];
        if (level.next == level.subdirs.size()) {
            close_fd(level.fd);
            above_.erase(level.id);
            levels_.pop_back();
            continue;
        }
        std::string name = std::move(level.subdirs[level.next++]);
        set_path(level.path_len, name);
        const int parent = level_fd(top);
        const int fd = parent < 0 ? -1 : openat(parent, name.c_str(), open_flags());
        const int open_error = errno;
        if (top >= KEPT_DESCRIPTORS) {
            close_fd(levels_[top].fd);
        }
        struct stat sub {};
        if (fd < 0 || fstat(fd, &sub) != 0) {
            const int e = fd < 0 ? open_error : errno;
            if (fd >= 0) {
                close(fd);
            }
            if (!emit(WalkEvent::unreadable, false, S_IFDIR, e)) {
                return false;
            }
            continue;
        }
        if (above_.count(DirId{sub.st_dev, sub.st_ino}) != 0) {
            close(fd);
            if (!emit(WalkEvent::loop, options_.follow_links, S_IFDIR, 0)) {
                return false;
            }
            continue;
        }
        if (!enter(fd, sub, std::move(name), false)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool walk_tree(std::string_view root, const WalkOptions& options, const WalkVisitor& visit) {
    TreeWalk walk(root, options, visit);
    return walk.run();
}

const char* file_type_words(mode_t type) {
    switch (type & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a directory";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "a file of unknown type";
    }
}

std::string walk_fault(const WalkEntry& e) {
    switch (e.event) {
    case WalkEvent::unreadable:
        return std::string("cannot read directory: ") + std::strerror(e.error);
    case WalkEvent::loop:
        return "symbolic link loop: a directory above it again";
    case WalkEvent::missing:
        return std::strerror(e.error);
    case WalkEvent::special:
        if (e.error != 0) {
            return std::string("a symbolic link that leads nowhere: ") + std::strerror(e.error);
        }
        return std::string("not a regular file: ") + (e.through_link ? "a link to " : "") +
               file_type_words(e.type);
    case WalkEvent::file:
    case WalkEvent::directory:
    case WalkEvent::directory_link:
        return "";
    }
    return "";
}

} // namespace zub3
