#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zub3 {

namespace {

// ---------------------------------------------------------------------------
// Temporary names and the signal handler

// ".zub-" + 7-digit process ID + "-" + 4 hex digits + ".tmp": 21 bytes
// whatever the target's name, so a target name near the 255-byte limit
// still has a temporary one. Linux process IDs stay below 2^22 (4194304),
// seven digits.
constexpr char TEMP_PREFIX[] = ".zub-";
constexpr char TEMP_SUFFIX[] = ".tmp";
constexpr size_t PID_DIGITS = 7;
constexpr size_t TAG_DIGITS = 4;
constexpr size_t TEMP_NAME_LEN =
    sizeof TEMP_PREFIX - 1 + PID_DIGITS + 1 + TAG_DIGITS + sizeof TEMP_SUFFIX - 1;

// The named temporary files of writes in progress, for the signal handler:
// the one place where state must live at namespace scope, since a handler
// gets no argument. Slots are claimed with atomics, so that writers on
// several threads need no lock and the handler reads only armed slots.
// Each slot names a file by the descriptor of its directory and its name in
// it, so the handler never resolves a path.
constexpr int TEMP_SLOTS = 64;
// Its index is part of the names a slot gives: two writes in hand never
// pick the same name. A write that finds every slot taken goes on unguarded
// with this tag.
constexpr unsigned UNGUARDED = 0xff;
// A slot's states. A name is armed before the call that makes its file, in
// MAKING until that call has returned: a handler on another thread waits
// for it to settle, so that a file made while the handler looks at the
// slots cannot outlive the process.
constexpr int SLOT_FREE = 0;
constexpr int SLOT_FILLING = 1;
constexpr int SLOT_ARMED = 2;
constexpr int SLOT_MAKING = 3;
struct TempSlot {
    std::atomic<int> state;
    std::atomic<int> dirfd;
    std::atomic<pid_t> owner; // the thread that makes the file
    char name[TEMP_NAME_LEN + 1];
};
constinit TempSlot temp_slots[TEMP_SLOTS] = {};
static_assert(std::atomic<int>::is_always_lock_free);
// Raised by the first handler: from then on no thread makes a temporary
// file, so the handler's look at the slots sees every file there will be,
// though the other threads of a process run on while it ends.
constinit std::atomic<int> ending{0};
// How long a handler waits for another thread's call to settle (a file
// system that hangs must not keep the process from ending).
constexpr int SETTLE_TRIES = 200000;

constexpr int CLEANUP_SIGNALS[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE};

extern "C" void remove_temps_and_die(int sig) {
    ending.store(1);
    const pid_t self = gettid();
    for (TempSlot& slot : temp_slots) {
        int state = slot.state.load();
        // A file this thread was making is either made or not: this thread
        // makes no more. Another thread's call settles in microseconds.
        for (int tries = 0;
             state == SLOT_MAKING && slot.owner.load() != self && tries < SETTLE_TRIES; ++tries) {
            sched_yield();
            state = slot.state.load();
        }
        if (state == SLOT_ARMED || state == SLOT_MAKING) {
            unlinkat(slot.dirfd.load(), slot.name, 0);
        }
    }
    // Installed with SA_RESETHAND the default action is back already; called
    // by a later handler that chained to this one it is not, and the signal
    // may be blocked for that handler. Either way the process ends as the
    // signal ends it. Every call here is async-signal-safe.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// A temporary name in a directory, guarded by a slot while it may exist.
class TempName {
  public:
    TempName() {
        for (int i = 0; i < TEMP_SLOTS; ++i) {
            int expected = 0;
            if (temp_slots[i].state.compare_exchange_strong(expected, SLOT_FILLING)) {
                slot_ = i;
                break;
            }
        }
    }
    ~TempName() { disarm(); }
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;

    // The name for one attempt, armed for removal in dirfd, or nullptr when
    // the process is ending. Armed before the file is made: a signal between
    // making it and arming it cannot leave it behind. Call settled() once the
    // call that makes the file has returned. A handler that unlinks the name
    // of a failed attempt removes a file that carries this process's ID,
    // which no other live writer makes.
    const char* arm(int dirfd, unsigned attempt) {
        const unsigned tag =
            ((slot_ >= 0 ? static_cast<unsigned>(slot_) : UNGUARDED) << 8) | (attempt & 0xffu);
        format(tag);
        if (slot_ >= 0) {
            TempSlot& s = temp_slots[slot_];
            s.state.store(SLOT_FILLING);
            std::memcpy(s.name, name_, sizeof name_);
            s.dirfd.store(dirfd);
            s.owner.store(gettid());
            s.state.store(SLOT_MAKING);
        }
        // After the slot says MAKING: a handler that raised the flag before
        // this read is seen here, one that raises it after sees the slot.
        if (ending.load() != 0) {
            disarm();
            return nullptr;
        }
        return name_;
    }
    void settled() {
        if (slot_ >= 0) {
            temp_slots[slot_].state.store(SLOT_ARMED);
        }
    }
    // The name is gone (renamed or removed): the slot is free for others.
    void disarm() {
        if (slot_ >= 0) {
            temp_slots[slot_].state.store(SLOT_FREE);
            slot_ = -1;
        }
    }
    const char* name() const { return name_; }

  private:
    void format(unsigned tag) {
        static constexpr char hex[] = "0123456789abcdef";
        char* p = name_;
        std::memcpy(p, TEMP_PREFIX, sizeof TEMP_PREFIX - 1);
        p += sizeof TEMP_PREFIX - 1;
        unsigned long pid = static_cast<unsigned long>(getpid());
        for (size_t i = PID_DIGITS; i-- > 0;) {
            p[i] = static_cast<char>('0' + pid % 10);
            pid /= 10;
        }
        p += PID_DIGITS;
        *p++ = '-';
        for (size_t i = TAG_DIGITS; i-- > 0;) {
            p[i] = hex[tag & 0xf];
            tag >>= 4;
        }
        p += TAG_DIGITS;
        std::memcpy(p, TEMP_SUFFIX, sizeof TEMP_SUFFIX);
    }

    int slot_ = -1;
    char name_[TEMP_NAME_LEN + 1] = {};
};

// ---------------------------------------------------------------------------
// Descriptors and paths

// An owned descriptor, or a borrowed one (AT_FDCWD, an OutputDirectory's).
class Fd {
  public:
    Fd() = default;
    Fd(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1, bool owned = false) {
        if (owned_ && fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
        owned_ = owned;
    }
    int get() const { return fd_; }
    // Ownership passes to the caller.
    int release() {
        owned_ = false;
        return fd_;
    }
    bool owned() const { return owned_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
};

} // namespace

bool write_all(int fd, std::span<const uint8_t> bytes, int& err) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name descriptors
// the process already holds: written there, with the offset and the append
// mode the caller gave them.
int descriptor_of(const char* path) {
    if (std::strcmp(path, "/dev/stdout") == 0) {
        return 1;
    }
    if (std::strcmp(path, "/dev/stderr") == 0) {
        return 2;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(path, prefix, n) == 0 && path[n] != '\0') {
            int fd = 0;
            for (const char* c = path + n; *c != '\0'; ++c) {
                if (*c < '0' || *c > '9' || fd > 100000) {
                    return -1;
                }
                fd = fd * 10 + (*c - '0');
            }
            return fd;
        }
    }
    return -1;
}

constexpr int MAX_LINKS = 40; // as the kernel's ELOOP bound

// The kernel's rule with fs.protected_symlinks = 1 (may_follow_link), which
// a process that resolves links itself must apply itself: in a sticky
// world-writable directory another user may have planted the link, so it is
// followed only when it belongs to the process or to the directory's owner.
// Root gets no exemption: it is the user such a link is planted for.
bool may_follow(int dirfd, const struct stat& link, int& err) {
    if (link.st_uid == geteuid()) {
        return true;
    }
    struct stat dir {};
    // AT_FDCWD included: a name relative to the working directory.
    if (fstatat(dirfd, "", &dir, AT_EMPTY_PATH) != 0) {
        err = errno;
        return false;
    }
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || dir.st_uid == link.st_uid) {
        return true;
    }
    err = EACCES;
    return false;
}

// Reads the link name in dirfd into out (PATH_MAX bytes), after the rule.
bool read_link(int dirfd, const char* name, const struct stat& st, char* out, int& err) {
    if (!may_follow(dirfd, st, err)) {
        return false;
    }
    const ssize_t n = readlinkat(dirfd, name, out, PATH_MAX);
    if (n < 0) {
        err = errno;
        return false;
    }
    if (n >= PATH_MAX) {
        err = ENAMETOOLONG;
        return false;
    }
    out[n] = '\0';
    return true;
}

// A path into a buffer of the kernel's limit, which a longer one exceeds.
bool copy_path(char (&out)[PATH_MAX], const char* path, int& err) {
    const size_t len = std::strlen(path);
    if (len >= sizeof out) {
        err = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, path, len + 1);
    return true;
}

int open_root(int& err) {
    const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
    }
    return fd;
}

// The directory path names, relative to base, walked one component at a
// time: each link met is checked by the rule, read and spliced in front of
// what remains of the path.
bool walk_directory(int base, const char* path, Fd& out, int& links, int& err) {
    char rest[PATH_MAX];
    char link[PATH_MAX];
    if (!copy_path(rest, path, err)) {
        return false;
    }
    Fd cur(base, false);
    size_t at = 0;
    if (rest[0] == '/') {
        cur.reset(open_root(err), true);
        if (cur.get() < 0) {
            return false;
        }
    }
    while (rest[at] != '\0') {
        if (rest[at] == '/') {
            ++at;
            continue;
        }
        size_t end = at;
        while (rest[end] != '\0' && rest[end] != '/') {
            ++end;
        }
        const char saved = rest[end];
        rest[end] = '\0';
        const char* comp = rest + at;
        if (std::strcmp(comp, ".") == 0) {
            rest[end] = saved;
            at = end;
            continue;
        }
        const int next = openat(cur.get(), comp, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (next >= 0) {
            cur.reset(next, true);
            rest[end] = saved;
            at = end;
            continue;
        }
        if (errno != ENOTDIR && errno != ELOOP) {
            err = errno;
            return false;
        }
        struct stat st {};
        if (fstatat(cur.get(), comp, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            err = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            err = ENOTDIR;
            return false;
        }
        if (++links > MAX_LINKS) {
            err = ELOOP;
            return false;
        }
        if (!read_link(cur.get(), comp, st, link, err)) {
            return false;
        }
        // The link's text, then what followed the link.
        rest[end] = saved;
        const size_t link_len = std::strlen(link);
        const size_t tail_len = std::strlen(rest + end);
        if (link_len + tail_len >= sizeof link) {
            err = ENAMETOOLONG;
            return false;
        }
        std::memcpy(link + link_len, rest + end, tail_len + 1);
        std::memcpy(rest, link, link_len + tail_len + 1);
        at = 0;
        if (rest[0] == '/') {
            cur.reset(open_root(err), true);
            if (cur.get() < 0) {
                return false;
            }
        }
    }
    if (!cur.owned()) {
        // The path named base itself ("", ".").
        const int fd = openat(cur.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return false;
        }
        cur.reset(fd, true);
    }
    out.reset(cur.release(), true);
    return true;
}

// The directory path names, relative to base, as an O_PATH descriptor. The
// kernel resolves a path without links in one call; only a path with a link
// in it (or a kernel without openat2) is walked by hand.
bool open_directory(int base, const char* path, Fd& out, int& links, int& err) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, base, path, &how, sizeof how);
    if (fd >= 0) {
        out.reset(static_cast<int>(fd), true);
        return true;
    }
    // ENOSYS, and EPERM from a seccomp filter that does not know the call:
    // the walk by hand does the same with older calls.
    if (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG) {
        err = errno;
        return false;
    }
    return walk_directory(base, path, out, links, err);
}

// What a path names once the links that may be followed are followed: a
// descriptor the process holds, or a name in a directory held open.
struct Target {
    Fd dir;
    char name[NAME_MAX + 1] = {};
    int stream_fd = -1;
    bool exists = false;
    struct stat st {};
};

bool resolve(int base, const char* given, Target& t, int& err) {
    char path[PATH_MAX];
    if (!copy_path(path, given, err)) {
        return false;
    }
    int cur = base; // where path starts: the caller's directory, then a link's
    Fd link_dir;    // the directory of the last link followed
    int links = 0;
    for (;;) {
        t.stream_fd = descriptor_of(path);
        if (t.stream_fd >= 0) {
            return true;
        }
        char* slash = std::strrchr(path, '/');
        const char* name = slash != nullptr ? slash + 1 : path;
        const size_t name_len = std::strlen(name);
        if (name_len == 0) {
            err = EISDIR; // "dir/": a directory is never a target
            return false;
        }
        if (name_len > NAME_MAX) {
            err = ENAMETOOLONG;
            return false;
        }
        std::memcpy(t.name, name, name_len + 1);
        if (slash != nullptr) {
            // "/name": the root; "a/b/name": "a/b".
            if (slash == path) {
                slash[1] = '\0';
            } else {
                *slash = '\0';
            }
            Fd d;
            if (!open_directory(cur, path, d, links, err)) {
                return false;
            }
            t.dir.reset(d.release(), true);
        } else {
            // The name is in cur: the caller's directory, or the last
            // link's, whose descriptor passes to the target.
            const bool owned = link_dir.owned();
            link_dir.release();
            t.dir.reset(cur, owned);
        }
        if (fstatat(t.dir.get(), t.name, &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                err = errno;
                return false;
            }
            t.exists = false;
            return true;
        }
        if (!S_ISLNK(t.st.st_mode)) {
            t.exists = true;
            return true;
        }
        if (++links > MAX_LINKS) {
            err = ELOOP;
            return false;
        }
        if (!read_link(t.dir.get(), t.name, t.st, path, err)) {
            return false;
        }
        // The link's text is resolved from the link's own directory.
        const bool owned = t.dir.owned();
        const int dir = t.dir.release();
        link_dir.reset(dir, owned);
        cur = dir;
    }
}

// ---------------------------------------------------------------------------
// The replaced file's attributes

constexpr char ACL_ACCESS[] = "system.posix_acl_access";

bool kept_attribute(const char* name) {
    return std::strcmp(name, ACL_ACCESS) == 0 || std::strncmp(name, "user.", 5) == 0;
}

bool unsupported(int e) {
    return e == ENOTSUP || e == ENOSYS;
}

// The access ACL and user.* attributes of the file a target names, copied
// as they were: one block of (name, NUL, size, value) entries, allocated
// only for a file that has attributes.
class Attributes {
  public:
    Attributes() = default;
    ~Attributes() { std::free(block_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    // false with err when the file has attributes that cannot be read: a
    // replacement that dropped them would change who may read the plot.
    bool read(const Target& t, int& err);
    // Puts the user.* attributes, then the ACL, on fd. acl_set tells
    // whether an ACL was put: it then set the mode's permission bits.
    bool apply(int fd, bool& acl_set, int& err) const;
    bool supported() const { return supported_; }

  private:
    char* block_ = nullptr;
    size_t size_ = 0;
    bool supported_ = true;
};

// The attribute calls on one file: by path (through /proc/self/fd when the
// file's directory is held by descriptor), or on a descriptor opened for
// reading where /proc is missing.
struct AttributeSource {
    char path[sizeof "/proc/self/fd/" + 12 + NAME_MAX + 1] = {};
    int fd = -1;
    ~AttributeSource() {
        if (fd >= 0) {
            close(fd);
        }
    }
    ssize_t list(char* buf, size_t size) const {
        return fd >= 0 ? flistxattr(fd, buf, size) : llistxattr(path, buf, size);
    }
    ssize_t get(const char* name, void* buf, size_t size) const {
        return fd >= 0 ? fgetxattr(fd, name, buf, size) : lgetxattr(path, name, buf, size);
    }
};

// A malloc'd buffer: attributes are rare, and their size is known only
// when they are read.
struct Heap {
    char* p = nullptr;
    explicit Heap(size_t n) : p(static_cast<char*>(std::malloc(n > 0 ? n : 1))) {}
    ~Heap() { std::free(p); }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
};

bool Attributes::read(const Target& t, int& err) {
    AttributeSource src;
    if (t.dir.get() == AT_FDCWD) {
        std::snprintf(src.path, sizeof src.path, "%s", t.name);
    } else {
        std::snprintf(src.path, sizeof src.path, "/proc/self/fd/%d/%s", t.dir.get(), t.name);
    }
    ssize_t names = src.list(nullptr, 0);
    if (names < 0 && (errno == ENOENT || errno == ENOTDIR) && t.dir.get() != AT_FDCWD) {
        // No /proc: a descriptor of the file itself, which needs read access.
        src.fd =
            openat(t.dir.get(), t.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (src.fd < 0 && errno == ENOENT) {
            return true; // gone meanwhile: the write makes a new file
        }
        struct stat st {};
        if (src.fd < 0 || fstat(src.fd, &st) != 0 || st.st_ino != t.st.st_ino) {
            err = src.fd < 0 ? errno : ENOENT;
            return false;
        }
        names = src.list(nullptr, 0);
    }
    // A list or a value may grow between asking its size and reading it:
    // then once more from the start.
    for (int tries = 0; tries < 4; ++tries) {
        if (tries > 0) {
            names = src.list(nullptr, 0);
        }
        if (names == 0) {
            return true;
        }
        if (names < 0) {
            if (unsupported(errno)) {
                supported_ = false;
                return true;
            }
            err = errno;
            return false;
        }
        Heap list(static_cast<size_t>(names));
        if (list.p == nullptr) {
            err = ENOMEM;
            return false;
        }
        const ssize_t got = src.list(list.p, static_cast<size_t>(names));
        if (got < 0) {
            if (errno == ERANGE) {
                continue;
            }
            err = errno;
            return false;
        }
        const char* const list_end = list.p + got;
        size_t need = 0;
        for (const char* name = list.p; name < list_end; name += std::strlen(name) + 1) {
            if (!kept_attribute(name)) {
                continue;
            }
            const ssize_t v = src.get(name, nullptr, 0);
            if (v < 0 && errno != ENODATA) {
                err = errno;
                return false;
            }
            need += v < 0 ? 0 : std::strlen(name) + 1 + sizeof(size_t) + static_cast<size_t>(v);
        }
        std::free(block_);
        block_ = static_cast<char*>(std::malloc(need > 0 ? need : 1));
        size_ = 0;
        if (block_ == nullptr) {
            err = ENOMEM;
            return false;
        }
        bool grew = false;
        for (const char* name = list.p; name < list_end && !grew; name += std::strlen(name) + 1) {
            const size_t n = std::strlen(name) + 1;
            if (!kept_attribute(name)) {
                continue;
            }
            if (size_ + n + sizeof(size_t) > need) {
                grew = true;
                break;
            }
            char* entry = block_ + size_;
            const ssize_t v =
                src.get(name, entry + n + sizeof(size_t), need - size_ - n - sizeof(size_t));
            if (v < 0 && errno == ENODATA) {
                continue;
            }
            if (v < 0 && errno == ERANGE) {
                grew = true;
                break;
            }
            if (v < 0) {
                err = errno;
                return false;
            }
            const size_t value_size = static_cast<size_t>(v);
            std::memcpy(entry, name, n);
            std::memcpy(entry + n, &value_size, sizeof value_size);
            size_ += n + sizeof(size_t) + value_size;
        }
        if (!grew) {
            return true;
        }
    }
    err = EAGAIN;
    return false;
}

bool Attributes::apply(int fd, bool& acl_set, int& err) const {
    acl_set = false;
    const char* acl = nullptr;
    size_t acl_size = 0;
    for (size_t at = 0; at < size_;) {
        const char* name = block_ + at;
        const size_t n = std::strlen(name) + 1;
        size_t value_size = 0;
        std::memcpy(&value_size, block_ + at + n, sizeof value_size);
        const char* value = block_ + at + n + sizeof(size_t);
        at += n + sizeof(size_t) + value_size;
        if (std::strcmp(name, ACL_ACCESS) == 0) {
            acl = value;
            acl_size = value_size;
        } else if (fsetxattr(fd, name, value, value_size, 0) != 0) {
            // Before the ACL and the mode: a user.* attribute needs write
            // access to the file, which they may take away.
            err = errno;
            return false;
        }
    }
    if (acl != nullptr) {
        if (fsetxattr(fd, ACL_ACCESS, acl, acl_size, 0) != 0) {
            err = errno;
            return false;
        }
        acl_set = true;
    } else if (supported_ && fremovexattr(fd, ACL_ACCESS) != 0 && errno != ENODATA &&
               !unsupported(errno)) {
        // The directory's default ACL gave the new file one the old did not
        // have: the named users in it would gain access to the plot.
        err = errno;
        return false;
    }
    return true;
}

// The new file takes the replaced one's owner, group, attributes and mode.
// Owner first: where the process may not give the file away, it keeps what
// it may. Then the attributes, and the mode last: an ACL set before the
// mode would be widened by it; set after, it gives the permission bits the
// old file had, mask included.
//
// The set-user-ID and set-group-ID bits are not carried over. On a plot
// file they are a mistake or a trap: the kernel clears them itself when a
// process without CAP_FSETID writes to such a file or gives it to another
// owner, so writing in place would drop them for every ordinary user; a
// replacement that put them back would hand root's runs the power to make
// set-ID files of new content.
bool keep_attributes(int fd, const struct stat& old, const Attributes& attrs, int& err) {
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        err = errno;
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    bool acl_set = false;
    if (!attrs.apply(fd, acl_set, err)) {
        return false;
    }
    const mode_t want = old.st_mode & 01777;
    // An ACL gave the permission bits the old file had; only a sticky bit
    // remains to be set.
    const mode_t have = acl_set ? (old.st_mode & 0777) : (now.st_mode & 07777);
    if (have != want && fchmod(fd, want) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

OutputResult failure(int err) {
    return OutputResult{false, err != 0 ? err : EIO};
}

OutputResult write_stream(int fd, std::span<const uint8_t> bytes, bool durable) {
    int err = 0;
    if (!write_all(fd, bytes, err)) {
        return failure(err);
    }
    // Devices and pipes cannot be synced; only a file behind a descriptor can.
    if (durable && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        return failure(errno);
    }
    return OutputResult{true, 0};
}

// Only a hint: a file system that cannot do it syncs later as ever.
void start_writeback(int fd, const OutputOptions& options) {
    if (options.start_writeback && !options.durable) {
        (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

// The new name in the directory reaches the disk. The held descriptor is
// O_PATH, which cannot be synced: the directory itself is opened for it.
OutputResult sync_directory(int dirfd) {
    const int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failure(errno);
    }
    const bool synced = fsync(fd) == 0;
    const int err = errno;
    close(fd);
    return synced ? OutputResult{true, 0} : failure(err);
}

// A new file under the temporary name, made with the name.
int create_named(int dirfd, TempName& temp, mode_t mode, int& err) {
    for (unsigned attempt = 0; attempt < 256; ++attempt) {
        const char* name = temp.arm(dirfd, attempt);
        if (name == nullptr) {
            err = EINTR;
            return -1;
        }
        const int fd =
            openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        temp.settled();
        if (fd >= 0) {
            return fd;
        }
        err = errno;
        if (err != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Gives the unnamed file the temporary name.
bool link_unnamed(int fd, int dirfd, TempName& temp, int& err) {
    for (unsigned attempt = 0; attempt < 256; ++attempt) {
        const char* name = temp.arm(dirfd, attempt);
        if (name == nullptr) {
            err = EINTR;
            return false;
        }
        const bool linked = linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0;
        temp.settled();
        if (linked) {
            return true;
        }
        err = errno;
        if (err != EEXIST) {
            return false;
        }
    }
    return false;
}

// A file being made beside its target: its temporary file (unnamed where
// the file system can make one), the target's attributes to carry over.
// Written by the caller between begin() and finish().
class Replacement {
  public:
    OutputResult begin(const Target& t, const OutputOptions& options) {
        const int dirfd = t.dir.get();
        int err = 0;
        if (t.exists) {
            // Renaming over the target would replace a file that the user
            // may not write: refuse it, as opening it for writing would.
            if (faccessat(dirfd, t.name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
                return failure(errno);
            }
            if (!attrs_.read(t, err)) {
                return failure(err);
            }
        }
        // A named file may be seen before it is complete: until it has the
        // old file's mode it is the owner's alone.
        named_mode_ = t.exists ? 0600 : 0666;
        // Unnamed until complete: not even SIGKILL can leave it behind.
        // Readable, so that a file system that cannot name it gets a copy.
        file_.reset(options.named_temp ? -1
                                       : openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666),
                    true);
        if (file_.get() < 0) {
            if (!options.named_temp && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return failure(errno);
            }
            file_.reset(create_named(dirfd, temp_, named_mode_, err), true);
            if (file_.get() < 0) {
                return failure(err);
            }
            named_ = true;
        }
        return OutputResult{true, 0};
    }

    int fd() const { return file_.get(); }

    // The written file under the target's name.
    OutputResult finish(const Target& t, const OutputOptions& options) {
        const bool durable = options.durable;
        const int dirfd = t.dir.get();
        int err = 0;
        if (!seal(t, durable, err)) {
            return give_up(t, err);
        }
        if (!named_) {
            // A new file takes its name at once, complete: no temporary name.
            if (!t.exists && linkat(file_.get(), "", dirfd, t.name, AT_EMPTY_PATH) == 0) {
                const int fd = file_.release();
                if (close(fd) != 0) {
                    return failure(errno);
                }
                return durable ? sync_directory(dirfd) : OutputResult{true, 0};
            }
            if (link_unnamed(file_.get(), dirfd, temp_, err)) {
                named_ = true;
            } else {
                // A file system that makes unnamed files but cannot name them
                // (or a kernel that lets only privileged processes name them):
                // its bytes again under a name.
                Fd unnamed(file_.release(), true);
                file_.reset(create_named(dirfd, temp_, named_mode_, err), true);
                if (file_.get() < 0) {
                    return failure(err);
                }
                named_ = true;
                if (!copy(unnamed.get(), file_.get(), err) || !seal(t, durable, err)) {
                    return give_up(t, err);
                }
            }
        }
        const int fd = file_.release();
        if (close(fd) != 0) {
            err = errno;
            return give_up(t, err);
        }
        if (renameat(dirfd, temp_.name(), dirfd, t.name) != 0) {
            return give_up(t, errno);
        }
        temp_.disarm();
        return durable ? sync_directory(dirfd) : OutputResult{true, 0};
    }

    OutputResult give_up(const Target& t, int e) {
        file_.reset();
        if (named_) {
            unlinkat(t.dir.get(), temp_.name(), 0);
            named_ = false;
        }
        return failure(e);
    }

  private:
    // The replaced file's attributes, then the bytes on the disk if asked.
    bool seal(const Target& t, bool durable, int& err) {
        return (!t.exists || keep_attributes(file_.get(), t.st, attrs_, err)) &&
               (!durable || fsync(file_.get()) == 0 || ((err = errno), false));
    }

    static bool copy(int from, int to, int& err) {
        uint8_t buf[65536];
        for (off_t at = 0;;) {
            const ssize_t n = pread(from, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                err = errno;
                return false;
            }
            if (n == 0) {
                return true;
            }
            if (!write_all(to, std::span<const uint8_t>(buf, static_cast<size_t>(n)), err)) {
                return false;
            }
            at += n;
        }
    }

    Attributes attrs_;
    mode_t named_mode_ = 0666;
    TempName temp_;
    Fd file_;
    bool named_ = false;
};

OutputResult replace_file(const Target& t, std::span<const uint8_t> bytes,
                          const OutputOptions& options) {
    Replacement r;
    const OutputResult begun = r.begin(t, options);
    if (!begun.ok) {
        return begun;
    }
    int err = 0;
    if (!write_all(r.fd(), bytes, err)) {
        return r.give_up(t, err);
    }
    start_writeback(r.fd(), options);
    return r.finish(t, options);
}

OutputResult write_target(const Target& t, std::span<const uint8_t> bytes,
                          const OutputOptions& options) {
    if (t.stream_fd >= 0) {
        return write_stream(t.stream_fd, bytes, options.durable);
    }
    if (!t.exists || S_ISREG(t.st.st_mode)) {
        return replace_file(t, bytes, options);
    }
    if (S_ISDIR(t.st.st_mode)) {
        return failure(EISDIR);
    }
    if (!S_ISCHR(t.st.st_mode) && !S_ISFIFO(t.st.st_mode)) {
        return failure(EINVAL); // a socket or a block device
    }
    const int fd = openat(t.dir.get(), t.name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return failure(errno);
    }
    OutputResult r = write_stream(fd, bytes, options.durable);
    if (close(fd) != 0 && r.ok) {
        r = failure(errno);
    }
    return r;
}

OutputResult write_from(int base, const char* path, std::span<const uint8_t> bytes,
                        const OutputOptions& options) {
    if (path == nullptr || *path == '\0') {
        return failure(ENOENT);
    }
    Target t;
    int err = 0;
    if (!resolve(base, path, t, err)) {
        return failure(err);
    }
    return write_target(t, bytes, options);
}

} // namespace

OutputResult write_output_file(const char* path, std::span<const uint8_t> bytes,
                               const OutputOptions& options) {
    return write_from(AT_FDCWD, path, bytes, options);
}

OutputDirectory::OutputDirectory(const char* path) {
    if (path == nullptr || *path == '\0') {
        error_ = ENOENT;
        return;
    }
    Fd d;
    int links = 0;
    if (!open_directory(AT_FDCWD, path, d, links, error_)) {
        return;
    }
    fd_ = d.release();
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept
    : fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

OutputResult OutputDirectory::write(const char* name, std::span<const uint8_t> bytes,
                                    const OutputOptions& options) const {
    if (fd_ < 0) {
        return failure(error_);
    }
    return write_from(fd_, name, bytes, options);
}

OutputResult OutputDirectory::create(const char* name, std::span<const uint8_t> bytes,
                                     const OutputOptions& options) const {
    if (fd_ < 0) {
        return failure(error_);
    }
    const size_t len = std::strlen(name);
    if (options.named_temp || len == 0 || len > NAME_MAX || std::strchr(name, '/') != nullptr) {
        return write(name, bytes, options);
    }
    Fd file(openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666), true);
    if (file.get() < 0) {
        return write(name, bytes, options);
    }
    int err = 0;
    if (!write_all(file.get(), bytes, err)) {
        return failure(err);
    }
    start_writeback(file.get(), options);
    if (options.durable && fsync(file.get()) != 0) {
        return failure(errno);
    }
    // linkat never follows nor replaces what holds the name: EEXIST for a
    // file, a link (dangling too) or a directory found there.
    if (linkat(file.get(), "", fd_, name, AT_EMPTY_PATH) != 0) {
        return write(name, bytes, options);
    }
    if (close(file.release()) != 0) {
        return failure(errno);
    }
    return options.durable ? sync_directory(fd_) : OutputResult{true, 0};
}

struct OutputStream::State {
    Target target;
    Replacement file; // a regular file's
    int fd = -1;      // where the pieces go
    bool close_fd = false;
    OutputOptions options;
    int error = 0;
    bool open = false;
};

OutputStream::OutputStream() = default;

OutputStream::~OutputStream() {
    abandon();
}

void OutputStream::abandon() {
    if (state_ == nullptr || !state_->open) {
        return;
    }
    State& s = *state_;
    s.open = false;
    if (s.close_fd) {
        close(s.fd);
    } else if (s.fd >= 0 && s.target.stream_fd < 0) {
        s.file.give_up(s.target, 0);
    }
}

OutputResult OutputStream::open(const char* path, const OutputOptions& options) {
    abandon();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.options = options;
    int err = 0;
    if (path == nullptr || *path == '\0') {
        s.error = ENOENT;
        return failure(ENOENT);
    }
    OutputResult r{true, 0};
    if (!resolve(AT_FDCWD, path, s.target, err)) {
        r = failure(err);
    } else if (s.target.stream_fd >= 0) {
        s.fd = s.target.stream_fd;
    } else if (!s.target.exists || S_ISREG(s.target.st.st_mode)) {
        r = s.file.begin(s.target, options);
        s.fd = s.file.fd();
    } else if (S_ISDIR(s.target.st.st_mode)) {
        r = failure(EISDIR);
    } else if (!S_ISCHR(s.target.st.st_mode) && !S_ISFIFO(s.target.st.st_mode)) {
        r = failure(EINVAL); // a socket or a block device
    } else {
        s.fd =
            openat(s.target.dir.get(), s.target.name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        s.close_fd = s.fd >= 0;
        r = s.fd >= 0 ? OutputResult{true, 0} : failure(errno);
    }
    s.open = r.ok;
    s.error = r.error;
    return r;
}

bool OutputStream::write(std::span<const uint8_t> bytes) {
    if (state_ == nullptr || !state_->open || state_->error != 0) {
        return false;
    }
    return write_all(state_->fd, bytes, state_->error);
}

int OutputStream::error() const {
    return state_ == nullptr ? EBADF : state_->error;
}

OutputResult OutputStream::commit() {
    if (state_ == nullptr || !state_->open) {
        return failure(EBADF);
    }
    State& s = *state_;
    if (s.error != 0) {
        const OutputResult r = failure(s.error);
        abandon();
        return r;
    }
    s.open = false;
    const bool regular = s.target.stream_fd < 0 && !s.close_fd;
    if (regular) {
        return s.file.finish(s.target, s.options);
    }
    // Devices and pipes cannot be synced; only a file behind a descriptor can.
    OutputResult r{true, 0};
    if (s.options.durable && fsync(s.fd) != 0 && errno != EINVAL && errno != EROFS) {
        r = failure(errno);
    }
    if (s.close_fd && close(s.fd) != 0 && r.ok) {
        r = failure(errno);
    }
    return r;
}

bool is_temporary_name(std::string_view name, int* pid) {
    if (name.size() != TEMP_NAME_LEN || name.substr(0, sizeof TEMP_PREFIX - 1) != TEMP_PREFIX ||
        name.substr(TEMP_NAME_LEN - (sizeof TEMP_SUFFIX - 1)) != TEMP_SUFFIX) {
        return false;
    }
    const size_t digits = sizeof TEMP_PREFIX - 1;
    int value = 0;
    for (size_t i = digits; i < digits + PID_DIGITS; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        value = value * 10 + (name[i] - '0');
    }
    if (name[digits + PID_DIGITS] != '-') {
        return false;
    }
    for (size_t i = digits + PID_DIGITS + 1; i < digits + PID_DIGITS + 1 + TAG_DIGITS; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    if (pid != nullptr) {
        *pid = value;
    }
    return true;
}

int OutputDirectory::remove_stale_temporaries() const {
    if (fd_ < 0) {
        errno = error_;
        return -1;
    }
    const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    const pid_t self = getpid();
    int removed = 0;
    while (const dirent* e = readdir(dir)) {
        int pid = 0;
        if (!is_temporary_name(e->d_name, &pid) || pid <= 0 || pid == self) {
            continue;
        }
        // Alive, or another user's (EPERM): not ours to judge.
        if (kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        if (e->d_type != DT_REG) {
            struct stat st {};
            if (e->d_type != DT_UNKNOWN ||
                fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode)) {
                continue;
            }
        }
        if (unlinkat(dirfd(dir), e->d_name, 0) == 0) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

int remove_stale_temporaries(const char* dir) {
    const OutputDirectory d(dir);
    if (!d.is_open()) {
        errno = d.error();
        return -1;
    }
    return d.remove_stale_temporaries();
}

void install_output_cleanup() {
    struct sigaction sa {};
    sa.sa_handler = remove_temps_and_die;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int sig : CLEANUP_SIGNALS) {
        // One call that also returns the old action; the second only where
        // the signal was ignored, which start-up rarely finds.
        struct sigaction old {};
        if (sigaction(sig, &sa, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_IGN) {
            sigaction(sig, &old, nullptr);
        }
    }
}

} // namespace zub3
