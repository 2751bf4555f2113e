// How the reference tests drive the converter: one job file into one plot
// file, with a fresh state or the state kept from the job before.
#pragma once

#include "jtx_cvt.h"
#include "jtx_read.h"

#include <filesystem>

enum class GoldenState { fresh, kept };

// The state of a program that has just started, before a range run.
inline void golden_range_begin() {
    forget_previous_job();
}

// 1 on success, 0 on failure, as batch mode reports it.
inline int golden_convert(const std::filesystem::path& job, const std::filesystem::path& plot,
                          GoldenState state) {
    if (state == GoldenState::fresh) {
        forget_previous_job();
    }
    if (recall(job.c_str()) != 1) {
        return 0;
    }
    return write_plot_file(plot.c_str());
}
