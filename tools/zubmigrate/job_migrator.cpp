#include "job_migrator.h"

#include "cp437.h"
#include "hashed_read.h"
#include "job_export.h"
#include "open_below.h"
#include "output_file.h"
#include "plot_format.h"
#include "quote_name.h"
#include "reader_status.h"
#include "sha256.h"
#include "tree_walk.h"

#include <algorithm>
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

void fail(JobResult& r, Reason code, std::string reason) {
    r.status = JobStatus::failed;
    r.reason_code = code;
    r.reason = std::move(reason);
}

// The job's name as text: its bytes are code page 437, as the design
// system showed them.
std::string name_text(std::string_view name) {
    std::string text;
    for (const char c : name) {
        append_utf8(text, cp437_to_unicode(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

bool early_writeback_pays(int threads, int cores) {
    return std::min(threads, cores) >= 3;
}

int open_job(const JobTask& task, JobResult& r, struct stat& st, bool& regular) {
    int fd = -1;
    st = {};
    if (task.source == "-") {
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (task.named) {
        // Named on the command line: a FIFO or a device too, as batch mode reads.
        fd = open(task.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        OpenBelow opened = OpenBelow::ok;
        fd = open_below(task.source.c_str(), task.roots.get(), st, opened);
        if (opened == OpenBelow::not_regular) {
            fail(r, Reason::not_a_job,
                 std::string("not a regular file: ") + zub3::file_type_words(st.st_mode));
            return -1;
        }
        if (opened == OpenBelow::outside) {
            fail(r, Reason::not_a_job, LINK_OUT_OF_SOURCES);
            return -1;
        }
    }
    if (fd < 0) {
        fail(r, Reason::cannot_open, std::string("cannot read: ") + std::strerror(errno));
        return -1;
    }
    // A file opened through the path tested is the file that was tested.
    regular = task.source != "-" && !task.named ? S_ISREG(st.st_mode)
                                                : fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return fd;
}

bool JobConversion::convert(int fd, const struct stat* regular, JobResult& r) {
    plot_ = {};
    const HashedRead read =
        read_hashed(fd, job_bytes_, regular != nullptr,
                    regular != nullptr ? static_cast<uint64_t>(regular->st_size) : UNKNOWN_SIZE);
    if (read.error != 0) {
        fail(r, Reason::cannot_open, std::string("cannot read: ") + std::strerror(read.error));
        return false;
    }
    r.job_sha256 = read.sha256;
    JobError error;
    const bool whole = read_job({job_bytes_.data(), read.kept}, *job_, error);
    using Kind = JobError::Kind;
    if (error.kind != Kind::short_header) {
        r.job_name = name_text(job_->name());
    }
    if (error.kind != Kind::short_header && error.kind != Kind::short_parameters) {
        r.records = job_->stParam.iRec_count;
    }
    if (!whole) {
        if (error.kind == Kind::records_cut_short || error.kind == Kind::count_too_large) {
            // The reader saw the buffer, which holds one record more than
            // the format can: the whole file's size is the one to give.
            error.size = read.size;
        }
        const Reason code = reason_of(detail::status_of(error).kind());
        r.reason_code = code;
        r.offset = error.offset;
        if (!salvage_ || !salvage_job(error, *job_)) {
            fail(r, code, error.message());
            return false;
        }
        r.status = JobStatus::salvaged;
        r.reason = salvage_message(error);
    }
    if (recorder_ != nullptr) {
        recorder_->begin(*job_);
    }
    const std::span<const uint8_t> bytes =
        writer_.convert(*job_, *converter_, report_.get(), recorder_.get());
    if (recorder_ != nullptr) {
        recorded_ = recorder_->finish();
    }
    if (bytes.empty()) {
        fail(r, Reason::plot_too_large, std::strerror(EFBIG));
        return false;
    }
    plot_ = bytes;
    r.records_converted = job_->record_count();
    int16_t starts = 0;
    std::memcpy(&starts, bytes.data() + PH_FEATURE_COUNT, sizeof starts);
    r.features = starts - 1; // the header counts the feature starts plus one
    for (int k = 0; k < NOTE_KINDS; ++k) {
        r.notes[static_cast<size_t>(k)] = report_->count(static_cast<NoteKind>(k));
    }
    r.plot_sha256 = sha256_hex(bytes);
    r.plot_bytes = bytes.size();
    if (r.status != JobStatus::salvaged) {
        r.status = report_->empty() ? JobStatus::converted : JobStatus::converted_with_notes;
    }
    return true;
}

void JobConversion::record_drawings() {
    if (recorder_ == nullptr) {
        recorder_ = std::make_unique<DrawingRecorder>(*drawing_);
    }
}

JobMigrator::JobMigrator(const MigrateOptions& options)
    : options_(options), conversion_(options.salvage) {
    if (options_.update) {
        plot_bytes_.resize(MAX_PLOT_FILE_SIZE + 1);
    }
    if (options_.any_export() || options_.pdf_book) {
        conversion_.record_drawings();
    }
}

// Whether the plot file at target holds exactly bytes.
bool JobMigrator::same_as_plot(const std::string& target, std::span<const uint8_t> bytes) {
    const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    size_t size = 0;
    ssize_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<size_t>(st.st_size) == bytes.size()) {
        while (size < plot_bytes_.size() &&
               (n = read(fd, plot_bytes_.data() + size, plot_bytes_.size() - size)) > 0) {
            size += static_cast<size_t>(n);
        }
    }
    close(fd);
    return n >= 0 && size == bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), plot_bytes_.begin());
}

// The target's directory is held open from one job to the next (the jobs of
// a directory come in turn), made on the first write that misses it, and
// cleared of what killed writers left there when this worker first opens
// one it did not make.
bool JobMigrator::write_plot(const std::string& target, std::span<const uint8_t> bytes,
                             int& error) {
    const size_t slash = target.find_last_of('/');
    const std::string_view dir = slash == std::string::npos ? std::string_view(".")
                                 : slash == 0               ? std::string_view("/")
                                              : std::string_view(target).substr(0, slash);
    if (!out_dir_.is_open() || dir != out_dir_path_) {
        out_dir_path_ = dir;
        out_dir_made_ = false;
        out_dir_ = OutputDirectory(out_dir_path_.c_str());
        if (!out_dir_.is_open() && out_dir_.error() == ENOENT) {
            std::error_code ec;
            out_dir_made_ = std::filesystem::create_directories(out_dir_path_, ec);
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
        if (cleaned_dirs_.insert(out_dir_path_).second && !out_dir_made_) {
            out_dir_.remove_stale_temporaries();
        }
    }
    const char* name = target.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    // The run syncs the file system before its summary; with workers and
    // cores to spare the bytes go to the disk while the jobs after them
    // convert.
    OutputOptions options;
    options.start_writeback = options_.early_writeback;
    // In a directory this worker made, a name is seldom taken: made without
    // a look at it first, which the writer still takes where it is.
    const OutputResult r = out_dir_made_ ? out_dir_.create(name, bytes, options)
                                         : out_dir_.write(name, bytes, options);
    error = r.ok ? 0 : r.error;
    return r.ok;
}

// Each export beside the plot, through the same writer: --update leaves one
// newer than its job that already holds these bytes, --dry-run writes none.
void JobMigrator::export_job(const JobTask& task, const struct stat* job_st, JobResult& r,
                             int& write_error) {
    ExportInfo info;
    info.number = task.source == "-" ? -1 : export_job_number(task.source);
    info.date = r.date;
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        ExportOutcome& e = r.exports[static_cast<size_t>(i)];
        e.asked = options_.exports[static_cast<size_t>(i)];
        if (!e.asked) {
            continue;
        }
        std::span<const uint8_t> bytes;
        const ExportResult made = conversion_.export_bytes(i, info, bytes);
        if (!made.ok) {
            e.reason_code = Reason::cannot_export;
            e.reason = made.reason;
            continue;
        }
        e.bytes = bytes.size();
        e.sha256 = sha256_hex(bytes);
        const std::string target = export_target(task.target, i);
        struct stat st {};
        const bool up_to_date =
            options_.update && job_st != nullptr && stat(target.c_str(), &st) == 0 &&
            newer(st.st_mtim, job_st->st_mtim) && same_file_bytes(target, bytes);
        int error = 0;
        if (!options_.dry_run && !up_to_date && !write_plot(target, bytes, error)) {
            e.reason_code = Reason::cannot_write;
            e.reason = "cannot write " + zub3::quote_name(target) + ": " + std::strerror(error);
            e.bytes.reset();
            e.sha256.clear();
            write_error = error;
            continue;
        }
        e.made = true;
    }
}

JobResult JobMigrator::migrate(const JobTask& task, bool after_previous, int& write_error) {
    write_error = 0;
    JobResult r;
    r.source = task.source;
    r.target = task.target;
    r.ordinal = task.ordinal;
    r.kept_state = after_previous;
    bool regular = false;
    struct stat job_st {};
    const int fd = open_job(task, r, job_st, regular);
    if (fd < 0) {
        if (r.reason_code == Reason::not_a_job) {
            // Never opened: no plot of it, as for those the walk names.
            r.kind = ResultKind::file;
            r.target.clear();
        }
        return r;
    }
    const bool job_time = regular;
    const bool converted = conversion_.convert(fd, regular ? &job_st : nullptr, r);
    close(fd);
    if (!converted) {
        return r;
    }
    if (options_.any_export() || options_.pdf_book) {
        r.date = job_time ? export_date(job_st.st_mtim.tv_sec) : "";
        export_job(task, job_time ? &job_st : nullptr, r, write_error);
        if (options_.pdf_book && conversion_.recorded().ok) {
            r.page = std::make_shared<const Drawing>(conversion_.drawing());
        }
    }
    if (!options_.plot) {
        return r;
    }
    const std::span<const uint8_t> bytes = conversion_.plot();
    if (options_.update) {
        // The status of record comes from the conversion; the plot file is
        // left alone when it is newer than its job and already these bytes.
        struct stat plot_st {};
        const bool newer_plot = job_time && stat(task.target.c_str(), &plot_st) == 0 &&
                                newer(plot_st.st_mtim, job_st.st_mtim);
        if (newer_plot) {
            if (same_as_plot(task.target, bytes)) {
                return r;
            }
            if (r.reason_code == Reason::none) {
                r.reason_code = Reason::stale_plot;
                r.reason = "the plot file was newer than its job but held other bytes than the "
                           "job converts to";
            }
        }
    }
    if (options_.dry_run) {
        return r;
    }
    int plot_error = 0;
    if (!write_plot(task.target, bytes, plot_error)) {
        write_error = plot_error;
        fail(r, Reason::cannot_write,
             "cannot write " + zub3::quote_name(task.target) + ": " + std::strerror(plot_error));
        r.plot_sha256.clear();
        r.plot_bytes.reset();
        return r;
    }
    r.written = true;
    return r;
}
