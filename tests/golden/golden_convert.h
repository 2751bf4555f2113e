// How the reference tests drive the converter: one job file into one plot
// file, with a fresh converter or the one kept from the job before.
#pragma once

#include "job_reader.h"
#include "plot_writer.h"

#include <filesystem>
#include <memory>

namespace zub3 {

enum class GoldenState { fresh, kept };

struct GoldenRun {
    std::unique_ptr<detail::Converter> kept = std::make_unique<detail::Converter>();
    std::unique_ptr<Job> job = std::make_unique<Job>();
};

// 1 on success, 0 on failure, as batch mode reports it.
inline int golden_convert(GoldenRun& run, const std::filesystem::path& job_file,
                          const std::filesystem::path& plot, GoldenState state) {
    JobError error;
    if (!read_job_file(job_file.c_str(), *run.job, error)) {
        return 0;
    }
    if (state == GoldenState::fresh) {
        const auto fresh = std::make_unique<detail::Converter>();
        return write_plot_file(plot.c_str(), *run.job, *fresh).ok ? 1 : 0;
    }
    return write_plot_file(plot.c_str(), *run.job, *run.kept).ok ? 1 : 0;
}

} // namespace zub3
