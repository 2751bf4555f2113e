// The range conversion run started from the menu, and its question before
// a plot file is replaced.
#pragma once

#include "job_reader.h"
#include "plot_writer.h"

#include <cstdint>

struct UiContext;

// What a range run converts with. One lives as long as the program: a job's
// first record sees the last converted record of the job before it, also
// across range runs.
struct RangeConversion {
    zub3::detail::Converter converter;
    zub3::Job job;
    zub3::PlotFileWriter writer;
};

enum class RunEnd {
    completed,    // every number of the range, or none when the last is below the first
    stopped,      // Esc, between two jobs or at the question
    write_failed, // the first plot file that could not be written, reported
};

// drive: "C:"; target: "C:\jobs". Converts every existing job of first..last
// in rising order.
RunEnd convert_jobs(UiContext& ui, const char* drive, const char* target, int32_t first,
                    int32_t last);

enum class OverwriteAnswer { replace, keep, stop_run };

// Asks whether plot_path may be replaced.
OverwriteAnswer overwrite_question(UiContext& ui, const char* plot_path);
