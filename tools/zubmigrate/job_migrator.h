// One worker's conversions: everything a job needs, allocated once, so that
// a job costs no allocation beyond its result's strings.
#pragma once

#include "conversion_report.h"
#include "converter.h"
#include "job_reader.h"
#include "migrate_types.h"
#include "plot_writer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class JobMigrator {
  public:
    explicit JobMigrator(const MigrateOptions& options);

    // Starts a unit: a fresh state, as batch mode's for each job.
    void fresh_state() { converter_->forget_previous_job(); }

    // Converts task from the state in hand; kept_state when a skipped job
    // must still be converted for the jobs after it. errno of a write in
    // write_error.
    JobResult migrate(const JobTask& task, bool kept_state, int& write_error);

  private:
    bool up_to_date(const JobTask& task);
    int open_job(const JobTask& task, std::string& reason);
    bool write_plot(const std::string& target, std::span<const uint8_t> bytes, int& error);

    const MigrateOptions& options_;
    std::unique_ptr<zub3::Job> job_ = std::make_unique<zub3::Job>();
    std::unique_ptr<zub3::detail::Converter> converter_ =
        std::make_unique<zub3::detail::Converter>();
    std::unique_ptr<zub3::ConversionReport> report_ = std::make_unique<zub3::ConversionReport>();
    zub3::PlotFileWriter writer_;
    std::vector<uint8_t> plot_bytes_; // an existing plot, for --update
    zub3::OutputDirectory out_dir_;   // the directory of the last target written
    std::string out_dir_path_;
    std::set<std::string> cleaned_dirs_; // stale temporary files removed there
};
