// Built with -mavx2, as nothing else of this library is: the lanes'
// templates at four doubles. Everything they use is local to this file or
// outside it (CL_BZCTL, std::hypot), so no AVX2 copy of a shared inline
// function can be linked in where the processor lacks it.
#include "fit_lanes.h"
#include "hypot_lanes_in.h"
#include "wide_lanes.h"

namespace zub3::wide_lanes {

void fit_run4(FitRun& run) {
    lanes::fit_run_in<lanes::Lanes4>(run);
}

int hypot_lanes4(const double* x, const double* y, double* out, int n) {
    return lanes::hypot_lanes_in<lanes::Lanes4>(x, y, out, n);
}

} // namespace zub3::wide_lanes
