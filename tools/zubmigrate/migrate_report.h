// What a run tells: a line for each job that needs a look, the report file
// with every job, the progress line on a terminal, and the summary.
#pragma once

#include "migrate_run.h"
#include "migrate_types.h"
#include "sha256.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The line for standard error about a row that needs a look, e.g.
// "failed: record 3 of 3 is cut short at byte 349" or "salvaged: kept 3 of
// 5 records, the file ends at byte 350"; "" for one that needs none. A job
// converted with notes gets one ("converted with notes: 2 ignored-type")
// only when verbose: the notes are otherwise summed up at the end.
std::string problem_line(const JobResult& r, bool verbose);

// The notes of a run, by kind: how many records and how many jobs.
class NoteTally {
  public:
    void add(const JobResult& r);
    // "notes in 2 jobs: 8 ignored-type (2 jobs), 1 dropped-near (1 job)";
    // "" when there were none.
    std::string line() const;

  private:
    uint64_t jobs_ = 0;
    std::array<uint64_t, zub3::NOTE_KINDS> records_{};
    std::array<uint64_t, zub3::NOTE_KINDS> jobs_by_kind_{};
};

enum class ReportFormat { csv, jsonl };

// The format a report file's name asks for; false for any other extension.
bool report_format_for(const std::string& path, ReportFormat& format);

// The columns of a run's exports: none for a run of plots alone, whose
// report is as it always was; else the formats column and five for each
// format exported.
struct ExportColumns {
    bool formats = false;
    std::string formats_text; // "plt dxf"
    std::array<bool, EXPORT_FORMATS> exports{};
};
ExportColumns export_columns(const MigrateOptions& options);

// The report's rows: the CSV header row, and each row as a line.
std::string report_header(ReportFormat format, const ExportColumns& columns = {});
std::string report_line(const JobResult& r, ReportFormat format, const ExportColumns& columns = {});

struct ReportRow;
// What a row read back from a report adds to a run's counts (kind, status,
// written, a loop); false for a row of no kind or status a run writes.
bool result_of_row(const ReportRow& row, JobResult& r);

// The sidecar of a report: REPORT.provenance.json.
std::string provenance_path(const std::string& report_path);

struct RunCounts {
    std::array<uint64_t, RESULT_KINDS> rows{};      // by kind
    std::array<uint64_t, JOB_STATUSES> by_status{}; // jobs only
    uint64_t unreadable_directories = 0;
    uint64_t loops = 0;
    uint64_t links_out = 0; // file rows: a link to a job out of the sources
    uint64_t written = 0;
    std::array<uint64_t, EXPORT_FORMATS> exported{};      // by format, dxf svg pdf
    std::array<uint64_t, EXPORT_FORMATS> export_failed{}; // a job converted, its export not

    void add(const JobResult& r);
    uint64_t jobs() const { return rows[static_cast<size_t>(ResultKind::job)]; }
    uint64_t count(JobStatus s) const { return by_status[static_cast<size_t>(s)]; }
    uint64_t count(ResultKind k) const { return rows[static_cast<size_t>(k)]; }
    // Everything that makes the run's status 1.
    uint64_t failed() const {
        return count(JobStatus::failed) + count(ResultKind::directory) + count(ResultKind::file) +
               count(ResultKind::source) + export_failed[0] + export_failed[1] + export_failed[2];
    }
};

// A shard report a merged report was made of.
struct MergedShard {
    std::string path;
    std::string sha256; // of the report, as its provenance gives it
    int shard = 0;
    uint64_t rows = 0;
    bool interrupted = false;
};

// What the sidecar says of a run besides its counts.
struct RunFacts {
    std::string version;
    int64_t started_ms = 0, ended_ms = 0;
    std::vector<std::string> command_line;
    std::string cwd;
    std::vector<std::string> sources; // as given
    std::string files_from;           // "" for none
    std::string base;                 // "" for none
    std::string pdf_book;             // "" for none
    MigrateOptions options;
    bool interrupted = false;
    std::string stopped; // why the run stopped early, or ""
    // A merged report's: its shard reports, the shards none of them is,
    // and the rows given more than once (each kept once).
    std::vector<MergedShard> merged_from;
    std::vector<int> missing_shards;
    uint64_t duplicate_rows = 0;
};

// A report is gathered aside (an unnamed file beside it, where the file
// system can make one) and put in place of REPORT only when the run ends,
// through the one writer of output files, with its provenance beside it
// after it: a run that crashes or is killed leaves the previous report as
// it was, and a provenance that does not describe the report in place
// tells so by the report's SHA-256.
class ReportFile {
  public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Checks that path could be written, and starts with header (the CSV
    // header row, or ""); false with errno.
    bool open(const std::string& path, const std::string& header);
    bool is_open() const { return spool_ != nullptr; }
    void add(const std::string& line);
    uint64_t rows() const { return rows_; }
    // Of everything added so far.
    std::string sha256() const;
    // Puts the report in place, then sidecar (unless "") as its
    // provenance; false with errno when any write failed, and then the
    // previous report stays.
    bool commit(const std::string& sidecar);

  private:
    std::FILE* spool_ = nullptr;
    std::string path_;
    Sha256 sha_;
    uint64_t rows_ = 0;
};

// The provenance of a run as one JSON object.
std::string provenance_json(const RunFacts& facts, const RunCounts& counts,
                            const std::string& report_path, ReportFormat format, uint64_t rows,
                            const std::string& report_sha256);

// "9999 jobs: 9990 converted, 6 converted with notes, 2 failed in 2.4 s
// (4166 jobs/s)", then how many plot files this run wrote where it did not
// write them all (--update), and what else was met: directories that could
// not be read, loops, files that are not jobs, sources not reached, and
// links to directories passed over.
std::string summary_line(const RunCounts& counts, double seconds, uint64_t links_not_followed,
                         const MigrateOptions& options);

// "4001 jobs were never examined", or "at least ..." while the count of the
// sources had not ended.
std::string jobs_left(const RunProgress& progress, const char* what);

// "1:05" or "2:03:07".
std::string clock_text(double seconds);

// The progress line, drawn on standard error only when it is a terminal:
// per cent, done/total, a bar, jobs/s, time left and failures so far, as
// many of them as the terminal's width holds, never its last column. It is
// redrawn at most ten times a second and at once when the terminal is
// resized, and cleared before any other line is written.
class ProgressLine {
  public:
    // resized: raised by SIGWINCH; may be null.
    ProgressLine(bool enabled, int fd, std::atomic<int>* resized);
    void update(const RunProgress& progress, uint64_t failed);
    // Writes line (with its newline) above the progress line, in one write
    // with the line drawn again below it, so that no one sees it missing.
    void above(const std::string& line);
    void clear();

    // The line for a terminal of columns columns.
    static std::string text(const RunProgress& progress, uint64_t failed, double seconds,
                            int columns);

  private:
    void read_width();

    bool enabled_;
    int fd_;
    std::atomic<int>* resized_;
    int columns_ = 80;
    bool shown_ = false;
    std::string drawn_text_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};
};
