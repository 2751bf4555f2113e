// fit_run at the widest lanes this processor has.
#include "fit_run.h"

#include "fit_lanes.h"
#include "wide_lanes.h"

namespace zub3 {

bool lanes_available(int width) {
#if defined(ZUB_WIDE_LANES)
    if (width == 4) {
        return __builtin_cpu_supports("avx2") != 0;
    }
    if (width == 8) {
        return __builtin_cpu_supports("avx512f") != 0;
    }
#endif
    return width == 2;
}

int widest_lanes() {
    return lanes_available(8) ? 8 : lanes_available(4) ? 4 : 2;
}

void fit_run(FitRun& run, int width) {
    if (width == 0) {
        width = widest_lanes();
    }
#if defined(ZUB_WIDE_LANES)
    if (width == 8) {
        wide_lanes::fit_run8(run);
        return;
    }
    if (width == 4) {
        wide_lanes::fit_run4(run);
        return;
    }
#endif
    lanes::fit_run_in<lanes::Lanes2>(run);
}

} // namespace zub3
