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

// drive: "C:"; target: "C:\jobs". Converts every existing job of first..last
// in rising order. 1 when the range ran to its end, 0 when Esc or a write
// failure stopped it.
int16_t convert_jobs(UiContext& ui, const char* drive, const char* target, int32_t first,
                     int32_t last);

// Asks whether plot_path may be replaced: 1 yes, 0 no, 27 Esc.
int overwrite_question(UiContext& ui, const char* plot_path);
