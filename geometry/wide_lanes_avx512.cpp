// Built with -mavx512f, as nothing else of this library is: the lanes'
// templates at eight doubles, on the terms of wide_lanes_avx2.cpp.
#include "fit_lanes.h"
#include "hypot_lanes_in.h"
#include "wide_lanes.h"

namespace zub3::wide_lanes {

void fit_run8(FitRun& run) {
    lanes::fit_run_in<lanes::Lanes8>(run);
}

int hypot_lanes8(const double* x, const double* y, double* out, int n) {
    return lanes::hypot_lanes_in<lanes::Lanes8>(x, y, out, n);
}

} // namespace zub3::wide_lanes
