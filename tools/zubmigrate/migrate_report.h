// What a run tells: a line for each job that needs a look, the report file
// with every job, the progress line on a terminal, and the summary.
#pragma once

#include "migrate_run.h"
#include "migrate_types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// "converted with notes: 2 ignored-type, 1 dropped-near" and the like: the
// line for standard error, or "" for a job that needs no look.
std::string problem_line(const JobResult& r);

enum class ReportFormat { csv, jsonl };

// The format a report file's name asks for; false for any other extension.
bool report_format_for(const std::string& path, ReportFormat& format);

// The report is gathered aside (an unnamed file beside it, where the file
// system can make one) and put in place of REPORT only when the run ends,
// through the one writer of output files: a run that crashes or is killed
// leaves the previous report as it was.
class ReportFile {
  public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Checks that path could be written; false with errno.
    bool open(const std::string& path, ReportFormat format);
    void add(const JobResult& r);
    // Puts the report in place; false with errno when any write failed, and
    // then the previous report stays.
    bool commit();

  private:
    std::FILE* spool_ = nullptr;
    std::string path_;
    ReportFormat format_ = ReportFormat::csv;
};

struct RunCounts {
    uint64_t jobs = 0;
    uint64_t by_status[4]{};
    uint64_t unreadable_directories = 0;
    uint64_t loops = 0;
    uint64_t not_jobs = 0;
    uint64_t sources = 0;

    void add(const JobResult& r);
    uint64_t failed_jobs() const { return by_status[static_cast<int>(JobStatus::failed)]; }
    // Everything that makes the run's status 1.
    uint64_t failed() const {
        return failed_jobs() + unreadable_directories + loops + not_jobs + sources;
    }
};

// "9999 jobs: 9990 converted, 6 converted with notes, 2 failed, 1 skipped in
// 2.4 s (4166 jobs/s)", then what else was met: directories that could not
// be read, loops, files that are not jobs, sources not reached, and links to
// directories passed over.
std::string summary_line(const RunCounts& counts, double seconds, uint64_t links_not_followed);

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
