// One worker's conversions: everything a job needs, allocated once, so that
// a job costs no allocation beyond its result's strings.
#pragma once

#include "conversion_report.h"
#include "converter.h"
#include "drawing.h"
#include "job_reader.h"
#include "migrate_export.h"
#include "migrate_types.h"
#include "plot_writer.h"

#include <memory>
#include <set>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

// A job read, converted in memory and described as a report row describes
// it: what zubmigrate writes and what --verify compares with.
class JobConversion {
  public:
    explicit JobConversion(bool salvage) : salvage_(salvage) {}

    // Reads and converts the job at fd (its bytes read to the end when
    // regular, its status then given, for their SHA-256) from the state in
    // hand, filling r's job columns; false with r failed. The plot's bytes
    // are then plot() until the next call.
    bool convert(int fd, const struct stat* regular, JobResult& r);
    std::span<const uint8_t> plot() const { return plot_; }
    void set_salvage(bool salvage) { salvage_ = salvage; }

    // From now on each conversion also records its drawing, for exports.
    void record_drawings();
    // The last conversion's drawing, and whether it can be exported.
    const zub3::Drawing& drawing() const { return *drawing_; }
    const zub3::ExportResult& recorded() const { return recorded_; }
    // The bytes of the last conversion's export of format i (for --verify).
    zub3::ExportResult export_bytes(int format, const zub3::ExportInfo& info,
                                    std::span<const uint8_t>& bytes) {
        return exports_.make(*drawing_, recorded_, format, info, bytes);
    }

    // A fresh state, as batch mode's for each job.
    void fresh_state() { converter_->forget_previous_job(); }

  private:
    bool salvage_;
    std::vector<uint8_t> job_bytes_ =
        std::vector<uint8_t>(zub3::MAX_JOB_FILE_SIZE + zub3::JOB_REC_SIZE);
    std::unique_ptr<zub3::Job> job_ = std::make_unique<zub3::Job>();
    std::unique_ptr<zub3::detail::Converter> converter_ =
        std::make_unique<zub3::detail::Converter>();
    std::unique_ptr<zub3::ConversionReport> report_ = std::make_unique<zub3::ConversionReport>();
    zub3::PlotFileWriter writer_;
    std::span<const uint8_t> plot_;
    std::unique_ptr<zub3::Drawing> drawing_ = std::make_unique<zub3::Drawing>();
    std::unique_ptr<zub3::DrawingRecorder> recorder_; // while recording
    zub3::ExportResult recorded_;
    ExportMaker exports_;
};

// Whether the workers should start each plot's write-back themselves. That
// costs the worker the block layer's work for the file; the closing sync
// does the same work in the kernel's flusher, one thread, after the last
// job. Spread over three or more workers running at once the early start is
// cheaper than that tail; with one or two, or with fewer cores than that
// (a pinned run, where the conversion needs every cycle), it is dearer.
bool early_writeback_pays(int threads, int cores);

// Opens a job for reading as the run reads it: a job named on the command
// line whatever it is (a FIFO too), any other only while it is a regular
// file below the task's roots, through the same file that was tested. -1
// with r failed; else st is the file's status when regular.
int open_job(const JobTask& task, JobResult& r, struct stat& st, bool& regular);

class JobMigrator {
  public:
    explicit JobMigrator(const MigrateOptions& options);

    // Starts a unit: a fresh state, as batch mode's for each job.
    void fresh_state() { conversion_.fresh_state(); }

    // Converts task from the state in hand; after_previous when the state
    // is the one the job before it left (--range). errno of a write in
    // write_error.
    JobResult migrate(const JobTask& task, bool after_previous, int& write_error);

  private:
    bool same_as_plot(const std::string& target, std::span<const uint8_t> bytes);
    bool write_plot(const std::string& target, std::span<const uint8_t> bytes, int& error);
    void export_job(const JobTask& task, const struct stat* job_st, JobResult& r, int& write_error);

    const MigrateOptions& options_;
    JobConversion conversion_;
    std::vector<uint8_t> plot_bytes_; // an existing plot, for --update
    zub3::OutputDirectory out_dir_;   // the directory of the last target written
    std::string out_dir_path_;
    bool out_dir_made_ = false;          // made by this worker in this run
    std::set<std::string> cleaned_dirs_; // stale temporary files removed there
};
