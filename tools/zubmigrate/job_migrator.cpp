#include "job_migrator.h"

#include "output_file.h"
#include "plot_format.h"
#include "plot_reader.h"
#include "quote_name.h"
#include "tree_walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace zub3;

namespace {

bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A job found in a tree is opened as a path first, which opens no device
// and waits on no FIFO, and read only when that is a regular file: through
// the same file, so that a name swapped in between cannot put another in
// its place.
// -1 with errno, or with not_regular and the type in st.
int open_regular(const char* path, struct stat& st, bool& not_regular) {
    not_regular = false;
    const int handle = open(path, O_PATH | O_CLOEXEC);
    if (handle < 0) {
        return -1;
    }
    if (fstat(handle, &st) != 0) {
        const int e = errno;
        close(handle);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        not_regular = true;
        close(handle);
        return -1;
    }
    char again[32];
    std::snprintf(again, sizeof again, "/proc/self/fd/%d", handle);
    int fd = open(again, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: by the name again, and the same file or nothing.
        struct stat now {};
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 &&
            (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
            close(fd);
            fd = -1;
            errno = ESTALE;
        }
    }
    const int e = errno;
    close(handle);
    errno = e;
    return fd;
}

} // namespace

JobMigrator::JobMigrator(const MigrateOptions& options) : options_(options) {
    if (options_.update) {
        plot_bytes_.resize(MAX_PLOT_FILE_SIZE + 1);
    }
}

bool JobMigrator::up_to_date(const JobTask& task) {
    struct stat job_st {};
    struct stat plot_st {};
    if (stat(task.target.c_str(), &plot_st) != 0 || !S_ISREG(plot_st.st_mode) ||
        stat(task.source.c_str(), &job_st) != 0 || !newer(plot_st.st_mtim, job_st.st_mtim)) {
        return false;
    }
    const int fd = open(task.target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t size = 0;
    ssize_t n = 0;
    while (size < plot_bytes_.size() &&
           (n = read(fd, plot_bytes_.data() + size, plot_bytes_.size() - size)) > 0) {
        size += static_cast<size_t>(n);
    }
    close(fd);
    if (n < 0 || size > MAX_PLOT_FILE_SIZE) {
        return false;
    }
    Plot plot;
    PlotError fault;
    return read_plot(std::span<const uint8_t>(plot_bytes_.data(), size), plot, fault);
}

// The job file open for reading; -1 with the reason.
int JobMigrator::open_job(const JobTask& task, std::string& reason) {
    int fd = -1;
    struct stat st {};
    if (task.source == "-") {
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (task.named) {
        // Named on the command line: a FIFO or a device too, as batch mode reads.
        fd = open(task.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        bool not_regular = false;
        fd = open_regular(task.source.c_str(), st, not_regular);
        if (not_regular) {
            reason = std::string("not a regular file: ") + zub3::file_type_words(st.st_mode);
            return -1;
        }
    }
    if (fd < 0) {
        reason = std::string("cannot read: ") + std::strerror(errno);
    }
    return fd;
}

// The target's directory is held open from one job to the next (the jobs of
// a directory come in turn), made on the first write that misses it, and
// cleared of what killed writers left there when this worker first opens it.
bool JobMigrator::write_plot(const std::string& target, std::span<const uint8_t> bytes,
                             int& error) {
    const size_t slash = target.find_last_of('/');
    const std::string_view dir = slash == std::string::npos ? std::string_view(".")
                                 : slash == 0               ? std::string_view("/")
                                              : std::string_view(target).substr(0, slash);
    if (!out_dir_.is_open() || dir != out_dir_path_) {
        out_dir_path_ = dir;
        out_dir_ = OutputDirectory(out_dir_path_.c_str());
        if (!out_dir_.is_open() && out_dir_.error() == ENOENT) {
            std::error_code ec;
            std::filesystem::create_directories(out_dir_path_, ec);
            if (ec) {
                error = ec.value();
                return false;
            }
            out_dir_ = OutputDirectory(out_dir_path_.c_str());
        }
        if (!out_dir_.is_open()) {
            error = out_dir_.error();
            return false;
        }
        // Once a directory, not once each time the jobs come back to it.
        if (cleaned_dirs_.insert(out_dir_path_).second) {
            out_dir_.remove_stale_temporaries();
        }
    }
    const char* name = target.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const OutputResult r = out_dir_.write(name, bytes);
    error = r.ok ? 0 : r.error;
    return r.ok;
}

JobResult JobMigrator::migrate(const JobTask& task, bool kept_state, int& write_error) {
    write_error = 0;
    JobResult r;
    r.source = task.source;
    r.target = task.target;
    const bool skip = options_.update && up_to_date(task);
    if (skip && !kept_state) {
        r.status = JobStatus::skipped;
        r.reason = "plot file is up to date";
        return r;
    }
    const int fd = open_job(task, r.reason);
    if (fd < 0) {
        r.status = JobStatus::failed;
        return r;
    }
    JobError error;
    const bool read = read_job_descriptor(fd, *job_, error);
    close(fd);
    if (!read) {
        r.status = JobStatus::failed;
        r.reason = error.kind == JobError::Kind::cannot_open ? "cannot read: " + error.message()
                                                             : error.message();
        return r;
    }
    const std::span<const uint8_t> bytes = writer_.convert(*job_, *converter_, report_.get());
    r.records = job_->record_count();
    int16_t starts = 0;
    std::memcpy(&starts, bytes.data() + PH_FEATURE_COUNT, sizeof starts);
    r.features = starts - 1; // the header counts the feature starts plus one
    for (int k = 0; k < NOTE_KINDS; ++k) {
        r.notes[static_cast<size_t>(k)] = report_->count(static_cast<NoteKind>(k));
    }
    if (skip) {
        // Converted only for the state the jobs after it inherit.
        r.status = JobStatus::skipped;
        r.reason = "plot file is up to date";
        return r;
    }
    if (!options_.dry_run && !write_plot(task.target, bytes, write_error)) {
        r.status = JobStatus::failed;
        r.reason =
            "cannot write " + zub3::quote_name(task.target) + ": " + std::strerror(write_error);
        return r;
    }
    r.status = report_->empty() ? JobStatus::converted : JobStatus::converted_with_notes;
    return r;
}
