// What a run tells: a line for each job that needs a look, the report file
// with every job, the progress bar on a terminal, and the summary.
#pragma once

#include "migrate_types.h"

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

class ReportFile {
  public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // false with errno set.
    bool open(const std::string& path, ReportFormat format);
    void add(const JobResult& r);
    // false when any write failed, with errno set.
    bool close();

  private:
    std::FILE* file_ = nullptr;
    ReportFormat format_ = ReportFormat::csv;
};

struct RunCounts {
    uint64_t jobs = 0;
    uint64_t by_status[4]{};
    uint64_t directory_problems = 0;

    void add(const JobResult& r);
    uint64_t failed() const {
        return by_status[static_cast<int>(JobStatus::failed)] + directory_problems;
    }
};

// "9999 jobs: 9990 converted, 6 converted with notes, 2 failed, 1 skipped in 2.4 s (4166 jobs/s)"
std::string summary_line(const RunCounts& counts, double seconds);

// Drawn on standard error only when it is a terminal, redrawn at most ten
// times a second; cleared before any other line is written.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    void update(uint64_t done, uint64_t found, bool walk_done);
    void clear();

  private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
