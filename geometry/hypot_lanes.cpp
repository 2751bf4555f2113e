/*
 * Chooses a lane width at run time and passes all n pairs to that width's build of one template,
 * returning its count of redone pairs.
 */
#include "hypot_lanes.h"

#include "fit_run.h"
#include "hypot_lanes_in.h"
#include "wide_lanes.h"

namespace zub3 {

int hypot_lanes(const double* x, const double* y, double* out, int n, int width) {
    if (width == 0) {
        width = widest_lanes();
    }
#if defined(ZUB_WIDE_LANES)
    // An explicit width is not checked against the processor here, so callers ask lanes_available
    // first.
    if (width == 8) {
        return wide_lanes::hypot_lanes8(x, y, out, n);
    }
    if (width == 4) {
        return wide_lanes::hypot_lanes4(x, y, out, n);
    }
#endif
    // Without ZUB_WIDE_LANES even a width of 8 runs here, two lanes at a time.
    return lanes::hypot_lanes_in<lanes::Lanes2>(x, y, out, n);
}

} // namespace zub3
