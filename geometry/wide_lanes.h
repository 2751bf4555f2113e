// The lanes at four and eight doubles, each built for its instruction set in
// a file of its own (wide_lanes_avx2.cpp, wide_lanes_avx512.cpp) and run only
// where the processor has it.
#pragma once

#include "fit_run.h"

namespace zub3::wide_lanes {

#if defined(ZUB_WIDE_LANES)
void fit_run4(FitRun& run);
int hypot_lanes4(const double* x, const double* y, double* out, int n);
void fit_run8(FitRun& run);
int hypot_lanes8(const double* x, const double* y, double* out, int n);
#endif

} // namespace zub3::wide_lanes
