#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The named temporary files of writes in progress, for the signal handler:
// the one place where state must live at namespace scope, since a handler
// gets no argument. Slots are claimed with atomics, so that writers on
// several threads need no lock and the handler reads only armed slots.
constexpr int TEMP_SLOTS = 64;
// Initialised at compile time: no start-up code touches the pages of the
// paths, which a batch run that never names a temporary file never needs.
struct TempSlot {
    std::atomic<int> state; // 0 free, 1 being filled, 2 armed
    char path[PATH_MAX];
};
constinit TempSlot temp_slots[TEMP_SLOTS] = {};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE};

extern "C" void remove_temps_and_die(int sig) {
    for (TempSlot& slot : temp_slots) {
        if (slot.state.load() == 2) {
            unlink(slot.path);
        }
    }
    // SA_RESETHAND put the default action back: the process ends as the
    // signal would have ended it.
    raise(sig);
}

// Marks a temporary name for removal by the signal handler; -1 when every
// slot is taken (the write goes on, only without that guard).
int arm_temp(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        int expected = 0;
        if (temp_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
            temp_slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void disarm_temp(int slot) {
    if (slot >= 0) {
        temp_slots[slot].state.store(0);
    }
}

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

// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name descriptors
// the process already holds: written there, with the offset and the append
// mode the caller gave them.
int descriptor_of(const std::string& path) {
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0 && path.size() > n) {
            int fd = 0;
            for (size_t i = n; i < path.size(); ++i) {
                if (path[i] < '0' || path[i] > '9' || fd > 100000) {
                    return -1;
                }
                fd = fd * 10 + (path[i] - '0');
            }
            return fd;
        }
    }
    return -1;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct Target {
    std::string path; // the file itself, links followed
    int fd = -1;      // a descriptor the path names, or -1
    bool exists = false;
    struct stat st {};
};

// Follows symbolic links one at a time, so that a link into /proc/self/fd
// is seen as the descriptor it is.
bool resolve(const char* given, Target& t, int& err) {
    std::string path = given;
    for (int hops = 0; hops < 40; ++hops) {
        t.fd = descriptor_of(path);
        if (t.fd >= 0) {
            return true;
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                err = errno;
                return false;
            }
            t.path = path;
            t.exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            t.path = path;
            t.exists = true;
            t.st = st;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) {
            err = errno;
            return false;
        }
        link[n] = '\0';
        path = link[0] == '/' ? std::string(link) : directory_of(path) + "/" + link;
    }
    err = ELOOP;
    return false;
}

OutputResult failure(int err) {
    return OutputResult{false, err != 0 ? err : EIO};
}

// The new name in the directory reaches the disk.
OutputResult sync_directory(const std::string& dir) {
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        return failure(errno);
    }
    const bool synced = fsync(dfd) == 0;
    const int err = errno;
    close(dfd);
    return synced ? OutputResult{true, 0} : failure(err);
}

// A short name of fixed length beside the target: a target name near the
// 255-byte limit still leaves room for it.
std::string temp_name(const std::string& dir, unsigned attempt) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long v = static_cast<unsigned long>(getpid()) * 2654435761u ^
                      static_cast<unsigned long>(now.tv_nsec) ^ (attempt * 40503u);
    char name[] = ".zub-XXXXXX.tmp";
    for (int i = 5; i < 11; ++i) {
        name[i] = letters[v % 36];
        v /= 36;
    }
    return dir + "/" + name;
}

// The new file takes the replaced one's owner, group and mode. Owner first:
// a change of owner may clear the set-id bits that the mode then puts back.
// Where the process may not give the file away, it keeps what it may. Only
// what differs is changed: each change is a metadata write.
bool keep_owner_and_mode(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        now.st_mode = static_cast<mode_t>(-1); // the mode may have lost bits
    }
    return (now.st_mode & 07777) == (old.st_mode & 07777) || fchmod(fd, old.st_mode & 07777) == 0;
}

// Gives the unnamed file a temporary name; -1 slot and false on failure.
bool link_unnamed(int fd, const std::string& dir, std::string& name, int& slot, int& err) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(dir, attempt);
        slot = arm_temp(name);
        if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        err = errno;
        disarm_temp(slot);
        slot = -1;
        if (err != EEXIST) {
            return false;
        }
    }
    return false;
}

int create_named(const std::string& dir, std::string& name, int& slot, int& err) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(dir, attempt);
        slot = arm_temp(name);
        // 0666: the umask applies as to any file the user creates.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        err = errno;
        disarm_temp(slot);
        slot = -1;
        if (err != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// A file being written beside its target: unnamed where the file system
// can make one, else under a temporary name that the signal handler knows.
struct TempFile {
    std::string dir;
    std::string name; // "" while unnamed
    int fd = -1;
    int slot = -1;
    bool unnamed = false;
};

OutputResult drop_temp(TempFile& tf, int err) {
    if (tf.fd >= 0) {
        close(tf.fd);
        tf.fd = -1;
    }
    if (!tf.name.empty()) {
        unlink(tf.name.c_str());
        tf.name.clear();
    }
    disarm_temp(tf.slot);
    tf.slot = -1;
    return failure(err);
}

OutputResult open_temp(const Target& t, const OutputOptions& options, TempFile& tf) {
    tf.dir = directory_of(t.path);
    // Renaming over the target would replace a file that the user may not
    // write: refuse it, as opening it for writing would.
    if (t.exists && access(t.path.c_str(), W_OK) != 0) {
        return failure(errno);
    }
    int err = 0;
    // Unnamed until complete: not even SIGKILL can leave it behind. Readable,
    // so that a file system that cannot name it gets a named copy.
    tf.fd = options.named_temp ? -1 : open(tf.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    tf.unnamed = tf.fd >= 0;
    if (!tf.unnamed) {
        if (!options.named_temp && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return failure(errno);
        }
        tf.fd = create_named(tf.dir, tf.name, tf.slot, err);
        if (tf.fd < 0) {
            return failure(err);
        }
    }
    return OutputResult{true, 0};
}

// The unnamed file's bytes into a named one, for a file system that makes
// unnamed files but cannot name them.
bool copy_to_named(TempFile& tf, int& err) {
    const int from = tf.fd;
    tf.fd = create_named(tf.dir, tf.name, tf.slot, err);
    if (tf.fd < 0) {
        close(from);
        return false;
    }
    uint8_t buf[65536];
    bool ok = true;
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            err = errno;
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!write_all(tf.fd, std::span<const uint8_t>(buf, static_cast<size_t>(n)), err)) {
            ok = false;
            break;
        }
        at += n;
    }
    close(from);
    return ok;
}

// The complete temporary file takes the target's name, its owner and mode.
OutputResult publish_temp(const Target& t, const OutputOptions& options, TempFile& tf) {
    const bool durable = options.durable;
    int err = 0;
    if (t.exists && !keep_owner_and_mode(tf.fd, t.st)) {
        return drop_temp(tf, errno);
    }
    if (durable && fsync(tf.fd) != 0) {
        return drop_temp(tf, errno);
    }
    if (tf.unnamed && !t.exists &&
        linkat(tf.fd, "", AT_FDCWD, t.path.c_str(), AT_EMPTY_PATH) == 0) {
        // A new file takes its name at once, complete: no temporary name.
        const int fd = tf.fd;
        tf.fd = -1;
        if (close(fd) != 0) {
            return failure(errno);
        }
        return durable ? sync_directory(tf.dir) : OutputResult{true, 0};
    }
    if (tf.unnamed && !link_unnamed(tf.fd, tf.dir, tf.name, tf.slot, err)) {
        if (!copy_to_named(tf, err) || (durable && fsync(tf.fd) != 0)) {
            return drop_temp(tf, err != 0 ? err : errno);
        }
        if (t.exists && !keep_owner_and_mode(tf.fd, t.st)) {
            return drop_temp(tf, errno);
        }
    }
    const int fd = tf.fd;
    tf.fd = -1;
    if (close(fd) != 0) {
        return drop_temp(tf, errno);
    }
    if (std::rename(tf.name.c_str(), t.path.c_str()) != 0) {
        return drop_temp(tf, errno);
    }
    tf.name.clear();
    disarm_temp(tf.slot);
    tf.slot = -1;
    return durable ? sync_directory(tf.dir) : OutputResult{true, 0};
}

OutputResult replace_file(const Target& t, std::span<const uint8_t> bytes,
                          const OutputOptions& options) {
    TempFile tf;
    const OutputResult opened = open_temp(t, options, tf);
    if (!opened.ok) {
        return opened;
    }
    int err = 0;
    if (!write_all(tf.fd, bytes, err)) {
        return drop_temp(tf, err);
    }
    return publish_temp(t, options, tf);
}

// Where a write goes: a descriptor the path names, a device or pipe opened
// by path, or a file replaced through a temporary one (fd -1, regular).
struct Destination {
    int fd = -1;
    bool opened = false; // fd was opened here and is closed at the end
    bool regular = false;
};

OutputResult destination_of(const char* path, Target& t, Destination& d) {
    if (path == nullptr || *path == '\0') {
        return failure(ENOENT);
    }
    int err = 0;
    if (!resolve(path, t, err)) {
        return failure(err);
    }
    if (t.fd >= 0) {
        d.fd = t.fd;
        return OutputResult{true, 0};
    }
    if (!t.exists || S_ISREG(t.st.st_mode)) {
        d.regular = true;
        return OutputResult{true, 0};
    }
    if (S_ISDIR(t.st.st_mode)) {
        return failure(EISDIR);
    }
    if (!S_ISCHR(t.st.st_mode) && !S_ISFIFO(t.st.st_mode)) {
        return failure(EINVAL); // a socket or a block device
    }
    d.fd = open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0) {
        return failure(errno);
    }
    d.opened = true;
    return OutputResult{true, 0};
}

// Devices and pipes cannot be synced; only a file behind a descriptor can.
OutputResult finish_stream(const Destination& d, bool durable, OutputResult r) {
    if (r.ok && durable && fsync(d.fd) != 0 && errno != EINVAL && errno != EROFS) {
        r = failure(errno);
    }
    if (d.opened && close(d.fd) != 0 && r.ok) {
        r = failure(errno);
    }
    return r;
}

} // namespace

OutputResult write_output_file(const char* path, std::span<const uint8_t> bytes,
                               const OutputOptions& options) {
    Target t;
    Destination d;
    const OutputResult found = destination_of(path, t, d);
    if (!found.ok) {
        return found;
    }
    if (d.regular) {
        return replace_file(t, bytes, options);
    }
    int err = 0;
    const bool written = write_all(d.fd, bytes, err);
    return finish_stream(d, options.durable, written ? OutputResult{true, 0} : failure(err));
}

struct OutputStream::State {
    Target target;
    Destination dest;
    TempFile temp;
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
    state_->open = false;
    if (state_->dest.regular) {
        drop_temp(state_->temp, 0);
    } else if (state_->dest.opened) {
        close(state_->dest.fd);
    }
}

OutputResult OutputStream::open(const char* path, const OutputOptions& options) {
    abandon();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.options = options;
    OutputResult r = destination_of(path, s.target, s.dest);
    if (r.ok && s.dest.regular) {
        r = open_temp(s.target, options, s.temp);
    }
    s.open = r.ok;
    s.error = r.error;
    return r;
}

bool OutputStream::write(std::span<const uint8_t> bytes) {
    if (state_ == nullptr || !state_->open || state_->error != 0) {
        return false;
    }
    State& s = *state_;
    return write_all(s.dest.regular ? s.temp.fd : s.dest.fd, bytes, s.error);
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
    if (s.dest.regular) {
        return publish_temp(s.target, s.options, s.temp);
    }
    return finish_stream(s.dest, s.options.durable, OutputResult{true, 0});
}

void install_output_cleanup() {
    for (const int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction sa {};
        sa.sa_handler = remove_temps_and_die;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &sa, nullptr);
    }
}
