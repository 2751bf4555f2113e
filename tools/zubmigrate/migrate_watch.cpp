#include "migrate_watch.h"

#include "hashed_read.h"
#include "job_migrator.h"
#include "migrate_report.h"
#include "migrate_walk.h"
#include "open_below.h"
#include "output_file.h"
#include "quote_name.h"
#include "report_reader.h"
#include "sha256.h"
#include "tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

using namespace zub3;
using Clock = std::chrono::steady_clock;

namespace {

const char PROGRAM[] = "zubmigrate";

int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_job_file_name(std::string_view name, bool all_files) {
    if (all_files) {
        return !name.empty() && name.front() != '.';
    }
    if (name.size() < 5) {
        return false;
    }
    const char* ext = name.data() + name.size() - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'j' && (ext[2] | 0x20) == 'o' &&
           (ext[3] | 0x20) == 'b';
}

// The report a watch appends to: one write a row, so that the file holds
// whole rows whatever stops the process, and its provenance put in place
// anew after every batch, with the SHA-256 and count of the rows so far, so
// that the report and its sidecar prove each other between batches.
class GrowingReport {
  public:
    ~GrowingReport() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool is_open() const { return fd_ >= 0; }

    // Opens path to append; an existing report's rows are counted (its
    // counts, its last ordinal) and a row cut short at its end is cut off.
    bool open(const std::string& path, ReportFormat format, RunCounts& counts, std::string& error) {
        path_ = path;
        format_ = format;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0) {
            error = quote_name(path) + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = quote_name(path) + ": not a regular file";
            return false;
        }
        if (st.st_size > 0 && !take_existing(st.st_size, counts, error)) {
            return false;
        }
        if (rows_ == 0 && st.st_size == 0) {
            return append(report_header(format_), error);
        }
        return true;
    }

    bool add(JobResult& r, std::string& error) {
        r.ordinal = ++last_ordinal_;
        ++rows_;
        return append(report_line(r, format_), error);
    }

    uint64_t rows() const { return rows_; }

    std::string sha256() const {
        Sha256 copy = sha_;
        return copy.hex();
    }

    const std::string& path() const { return path_; }

  private:
    bool append(const std::string& text, std::string& error) {
        if (text.empty()) {
            return true;
        }
        const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (int err = 0; !write_all(fd_, bytes, err)) {
            error = quote_name(path_) + ": " + std::strerror(err);
            return false;
        }
        sha_.add(bytes);
        return true;
    }

    bool take_existing(off_t size, RunCounts& counts, std::string& error) {
        // A row cut short by a crash ends without its newline: cut off.
        char last = 0;
        off_t end = size;
        while (end > 0 && pread(fd_, &last, 1, end - 1) == 1 && last != '\n') {
            --end;
        }
        if (end != size) {
            std::fprintf(stderr, "%s: %s: a row cut short at its end, removed\n", PROGRAM,
                         quote_name(path_).c_str());
            if (ftruncate(fd_, end) != 0) {
                error = quote_name(path_) + ": " + std::strerror(errno);
                return false;
            }
        }
        std::vector<uint8_t> buffer(1 << 16);
        off_t at = 0;
        while (at < end) {
            const ssize_t n = pread(fd_, buffer.data(), buffer.size(), at);
            if (n <= 0) {
                error = quote_name(path_) + ": " + std::strerror(n < 0 ? errno : EIO);
                return false;
            }
            sha_.add({buffer.data(), static_cast<size_t>(n)});
            at += n;
        }
        if (end == 0) {
            return true;
        }
        ReportReader reader;
        if (!reader.open(path_, error)) {
            return false;
        }
        if (reader.jsonl() != (format_ == ReportFormat::jsonl) ||
            (!reader.jsonl() && reader.text() + "\n" != report_header(format_))) {
            error = quote_name(path_) + ": not a report of this format and version to append to";
            return false;
        }
        ReportRow row;
        while (reader.next(row, error)) {
            JobResult r;
            if (!result_of_row(row, r)) {
                error = quote_name(path_) + ": a row of no kind or status of a run";
                return false;
            }
            counts.add(r);
            ++rows_;
            last_ordinal_ = std::max(last_ordinal_, row.ordinal.value_or(0));
        }
        return error.empty();
    }

    std::string path_;
    ReportFormat format_ = ReportFormat::csv;
    int fd_ = -1;
    Sha256 sha_;
    uint64_t rows_ = 0;
    uint64_t last_ordinal_ = 0;
};

// A job seen written, waiting to settle.
struct Pending {
    std::string target;
    Clock::time_point seen;
    off_t size = -1;
    timespec mtime{};
};

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool older(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

class Watcher {
  public:
    Watcher(const WatchOptions& options, const std::atomic<int>* stop_count)
        : options_(options), stop_count_(stop_count), migrator_(migrate_options_) {}

    int run();

  private:
    bool stopping() const { return *stop_count_ != 0; }
    void scan(const std::string& dir);
    int open_below_source(const std::string& dir) const;
    void watch(const std::string& dir, int dir_fd);
    void list_again(const std::string& dir, int dir_fd, std::unordered_set<std::string>& job_names,
                    std::vector<std::string>& subdirs) const;
    void pend(const std::string& path, bool just_written);
    void read_events();
    void forget(const std::string& dir);
    bool convert_settled(bool all_due);
    bool write_provenance();
    std::string target_of(const std::string& path) const;

    const WatchOptions& options_;
    const std::atomic<int>* stop_count_;
    MigrateOptions migrate_options_ = [this] {
        MigrateOptions o = options_.migrate;
        o.update = true;
        o.dry_run = false;
        o.range = false;
        o.threads = 1;
        o.early_writeback = false;
        return o;
    }();
    JobMigrator migrator_;
    // A link in the watched tree is followed only to a job that lies in it.
    std::shared_ptr<const std::vector<std::string>> roots_ =
        std::make_shared<const std::vector<std::string>>(
            source_roots({options_.source}, false, "", ""));
    int fd_ = -1;
    std::unordered_map<int, std::string> dirs_;
    std::unordered_map<std::string, Pending> pending_;
    // The jobs that failed, as they were then: a scan leaves them until
    // they change, or every rescan would give each a row again.
    std::unordered_map<std::string, std::pair<off_t, timespec>> failed_;
    std::string target_root_;
    GrowingReport report_;
    RunCounts counts_;
    NoteTally notes_;
    int64_t started_ms_ = unix_ms_now();
    bool told_watch_limit_ = false;
};

std::string Watcher::target_of(const std::string& path) const {
    std::string_view rel = path;
    rel.remove_prefix(std::min(rel.size(), options_.source.size()));
    while (!rel.empty() && rel.front() == '/') {
        rel.remove_prefix(1);
    }
    std::string target = target_root_;
    if (!target.empty() && target.back() != '/') {
        target += '/';
    }
    return plot_name_for(target + std::string(rel));
}

// By the walk's descriptor where there is one: the very directory walked,
// whatever its name leads to by now (a directory swapped for a link would
// otherwise have the watch put on what the link leads to).
void Watcher::watch(const std::string& dir, int dir_fd) {
    constexpr uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_ONLYDIR;
    int wd = -1;
    errno = ENOENT;
    if (dir_fd >= 0) {
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", dir_fd);
        wd = inotify_add_watch(fd_, proc, mask);
    }
    if (wd < 0 && errno == ENOENT) {
        // No descriptor, or no /proc to name it by.
        wd = inotify_add_watch(fd_, dir.c_str(), mask | IN_DONT_FOLLOW);
    }
    if (wd >= 0) {
        dirs_[wd] = dir;
    } else if (!told_watch_limit_) {
        // Past the limit of watches the rescans still find every job.
        told_watch_limit_ = true;
        std::fprintf(stderr, "%s: %s: cannot watch: %s; its jobs are found by the rescans\n",
                     PROGRAM, quote_name(dir).c_str(), std::strerror(errno));
    }
}

// A directory below the source, as an event or a listing named it: opened
// from the source down without following a link on the way, so that one
// swapped in for it since cannot lead the scan out of the tree. -1 when it
// is gone, or is no longer a directory of the tree.
int Watcher::open_below_source(const std::string& dir) const {
    const std::string& source = options_.source;
    if (dir.compare(0, source.size(), source) != 0 ||
        (dir.size() > source.size() && source.back() != '/' && dir[source.size()] != '/')) {
        return -1;
    }
    const int base = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (base < 0) {
        return -1;
    }
    const int fd = open_dir_beneath(base, std::string_view(dir).substr(source.size()));
    close(base);
    return fd;
}

// A name in dir, spelled as the walk spells it.
std::string child_path(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// The walk lists a directory before it tells of it, and the directory is
// watched when it is told: a job or a directory made between the two would
// be neither listed nor the subject of an event until the next rescan. So
// each directory, once watched, is listed again, and what that listing
// holds beyond the walk's is taken too: a job written meanwhile is seen
// twice, never missed.
void Watcher::scan(const std::string& dir) {
    WalkOptions walk_options;
    walk_options.follow_links = false;
    // The source is walked by its name, which the user gave; what lies
    // below it, from the source's descriptor down.
    if (dir != options_.source) {
        walk_options.root_fd = open_below_source(dir);
        if (walk_options.root_fd < 0) {
            return;
        }
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) {
                close(fd);
            }
        }
    } closer{walk_options.root_fd};
    std::unordered_set<std::string> walked;
    std::vector<std::string> subdirs;
    std::string here;
    std::unordered_set<std::string> not_told; // the second listing's jobs of here
    const auto take_late_jobs = [&] {
        for (const std::string& name : not_told) {
            pend(child_path(here, name), false);
        }
        not_told.clear();
    };
    walk_tree(dir, walk_options, [&](const WalkEntry& e) {
        if (stopping()) {
            return false;
        }
        if (e.event == WalkEvent::directory) {
            // The walk tells a directory's files right after it.
            take_late_jobs();
            here.assign(e.path);
            watch(here, e.dir_fd);
            walked.insert(here);
            list_again(here, e.dir_fd, not_told, subdirs);
        } else if (e.event == WalkEvent::file && !e.root) {
            const std::string_view path = e.path;
            const size_t slash = path.rfind('/');
            const std::string_view name =
                slash == std::string_view::npos ? path : path.substr(slash + 1);
            not_told.erase(std::string(name));
            if (is_job_file_name(name, options_.migrate.all_files)) {
                pend(std::string(path), false);
            }
        }
        return true;
    });
    if (stopping()) {
        return;
    }
    take_late_jobs();
    for (const std::string& sub : subdirs) {
        if (!walked.contains(sub) && !stopping()) {
            scan(sub);
        }
    }
}

// dir's regular job files and its directories as they are now; links are
// not followed, as the walk follows none.
void Watcher::list_again(const std::string& dir, int dir_fd,
                         std::unordered_set<std::string>& job_names,
                         std::vector<std::string>& subdirs) const {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = dir_fd >= 0 ? openat(dir_fd, ".", flags) : open(dir.c_str(), flags);
    if (fd < 0) {
        return;
    }
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        unsigned char type = e->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(st.st_mode) ? DT_DIR : (S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        if (type == DT_DIR) {
            subdirs.push_back(child_path(dir, name));
        } else if (type == DT_REG && is_job_file_name(name, options_.migrate.all_files)) {
            job_names.emplace(name);
        }
    }
    closedir(d);
}

// just_written: an event said so; a job a scan found waits only when its
// plot file is missing or older than it (the --update rule).
void Watcher::pend(const std::string& path, bool just_written) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    Pending p;
    p.target = target_of(path);
    if (!just_written) {
        struct stat plot {};
        if (stat(p.target.c_str(), &plot) == 0 && !older(plot.st_mtim, st.st_mtim)) {
            return;
        }
        const auto failed = failed_.find(path);
        if (failed != failed_.end() && failed->second.first == st.st_size &&
            same_time(failed->second.second, st.st_mtim)) {
            return;
        }
    }
    p.seen = Clock::now();
    p.size = st.st_size;
    p.mtime = st.st_mtim;
    pending_[path] = std::move(p);
}

// A directory moved away: its watches, and its subdirectories', would name
// what happens outside the tree by paths inside it. Moved within the tree,
// it is watched again under its new name.
void Watcher::forget(const std::string& dir) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
        const std::string& path = it->second;
        if (path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                            path[dir.size()] == '/')) {
            inotify_rm_watch(fd_, it->first);
            it = dirs_.erase(it);
        } else {
            ++it;
        }
    }
}

void Watcher::read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event e{};
            std::memcpy(&e, buffer + at, sizeof e);
            const char* name = buffer + at + sizeof(inotify_event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
            if (at > n) {
                break;
            }
            if ((e.mask & IN_Q_OVERFLOW) != 0) {
                std::fprintf(stderr,
                             "%s: events were lost (the queue overflowed): scanning %s "
                             "again\n",
                             PROGRAM, quote_name(options_.source).c_str());
                scan(options_.source);
                continue;
            }
            if ((e.mask & IN_IGNORED) != 0) {
                dirs_.erase(e.wd);
                continue;
            }
            const auto dir = dirs_.find(e.wd);
            if (dir == dirs_.end() || e.len == 0) {
                continue;
            }
            const std::string entry(name, strnlen(name, e.len));
            const std::string path = dir->second + "/" + entry;
            if ((e.mask & IN_ISDIR) != 0) {
                if ((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                    scan(path);
                } else if ((e.mask & IN_MOVED_FROM) != 0) {
                    forget(path);
                }
            } else if ((e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 &&
                       is_job_file_name(entry, options_.migrate.all_files)) {
                pend(path, true);
            }
        }
    }
}

// Converts the jobs that settled: no event for the settle time, and their
// size and time what they were then; a job that changed waits again.
bool Watcher::convert_settled(bool all_due) {
    const auto now = Clock::now();
    const auto settle = std::chrono::milliseconds(options_.settle_ms);
    std::vector<std::string> due;
    for (const auto& [path, p] : pending_) {
        if (all_due || now - p.seen >= settle) {
            due.push_back(path);
        }
    }
    std::sort(due.begin(), due.end());
    bool wrote = false;
    for (const std::string& path : due) {
        if (stopping()) {
            break;
        }
        const auto it = pending_.find(path);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            pending_.erase(it); // gone, or no longer a job file
            continue;
        }
        if (st.st_size != it->second.size || !same_time(st.st_mtim, it->second.mtime)) {
            it->second.seen = now;
            it->second.size = st.st_size;
            it->second.mtime = st.st_mtim;
            continue;
        }
        const JobTask task{path, it->second.target, false, 0, roots_};
        pending_.erase(it);
        int write_error = 0;
        migrator_.fresh_state(); // each job as batch mode converts it
        JobResult r = migrator_.migrate(task, false, write_error);
        if (r.status == JobStatus::failed) {
            failed_[path] = {st.st_size, st.st_mtim};
        } else {
            failed_.erase(path);
        }
        counts_.add(r);
        notes_.add(r);
        std::string error;
        if (report_.is_open() && !report_.add(r, error)) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
            return false;
        }
        wrote = true;
        const std::string line = problem_line(r, options_.verbose);
        if (!line.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(r.source).c_str(),
                         line.c_str());
        } else if (options_.verbose) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(r.source).c_str(),
                         job_status_name(r.status));
        }
    }
    return !wrote || write_provenance();
}

bool Watcher::write_provenance() {
    if (!report_.is_open()) {
        return true;
    }
    RunFacts facts;
    facts.version = options_.version;
    facts.started_ms = started_ms_;
    facts.ended_ms = unix_ms_now();
    facts.command_line = options_.command_line;
    facts.cwd = options_.cwd;
    facts.sources = {options_.source};
    facts.options = migrate_options_;
    const ReportFormat format =
        report_.path().ends_with(".jsonl") ? ReportFormat::jsonl : ReportFormat::csv;
    const std::string json =
        provenance_json(facts, counts_, report_.path(), format, report_.rows(), report_.sha256()) +
        "\n";
    const OutputResult r =
        write_output_file(provenance_path(report_.path()).c_str(),
                          {reinterpret_cast<const uint8_t*>(json.data()), json.size()});
    if (!r.ok) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM,
                     quote_name(provenance_path(report_.path())).c_str(), std::strerror(r.error));
    }
    return r.ok;
}

int Watcher::run() {
    struct stat st {};
    if (stat(options_.source.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(options_.source).c_str(),
                     std::strerror(errno));
        return 2;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s: not a directory: --watch watches one directory\n", PROGRAM,
                     quote_name(options_.source).c_str());
        return 2;
    }
    target_root_ = target_root_for(options_.migrate.dest, options_.source);
    std::error_code ec;
    std::filesystem::create_directories(options_.migrate.dest, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(options_.migrate.dest).c_str(),
                     ec.message().c_str());
        return 2;
    }
    if (!options_.report.empty()) {
        ReportFormat format = ReportFormat::csv;
        std::string error;
        if (!report_format_for(options_.report, format)) {
            std::fprintf(stderr, "%s: %s: a report is .csv or .jsonl\n", PROGRAM,
                         quote_name(options_.report).c_str());
            return 2;
        }
        if (!report_.open(options_.report, format, counts_, error)) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
            return 2;
        }
        if (!write_provenance()) {
            return 2;
        }
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        std::fprintf(stderr, "%s: cannot watch: %s\n", PROGRAM, std::strerror(errno));
        return 2;
    }
    if (!options_.quiet) {
        std::fprintf(stderr, "%s: watching %s: jobs converted into %s\n", PROGRAM,
                     quote_name(options_.source).c_str(),
                     quote_name(options_.migrate.dest).c_str());
    }
    scan(options_.source);
    auto next_rescan = Clock::now() + std::chrono::seconds(options_.rescan_s);
    int status = 0;
    while (!stopping()) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready > 0) {
            read_events();
        }
        if (options_.rescan_s > 0 && Clock::now() >= next_rescan) {
            scan(options_.source);
            next_rescan = Clock::now() + std::chrono::seconds(options_.rescan_s);
        }
        if (!convert_settled(false)) {
            status = 1;
            break;
        }
        if (dirs_.empty() && stat(options_.source.c_str(), &st) != 0) {
            std::fprintf(stderr, "%s: %s: gone: %s\n", PROGRAM, quote_name(options_.source).c_str(),
                         std::strerror(errno));
            status = 1;
            break;
        }
    }
    close(fd_);
    fd_ = -1;
    if (status == 0 && !write_provenance()) {
        status = 1;
    }
    if (!options_.quiet && !notes_.line().empty() && !options_.verbose) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, notes_.line().c_str());
    }
    if (!options_.quiet) {
        const double seconds = static_cast<double>(unix_ms_now() - started_ms_) / 1000.0;
        std::fprintf(stderr, "%s: watch ended: %s\n", PROGRAM,
                     summary_line(counts_, seconds, 0, migrate_options_).c_str());
    }
    return status;
}

} // namespace

int run_watch(const WatchOptions& options, const std::atomic<int>* stop_count) {
    Watcher watcher(options, stop_count);
    return watcher.run();
}
