// fit_run at the widest lanes this processor has.
#include "fit_run.h"

#include "fit_lanes.h"
#include "wide_lanes.h"

#if defined(ZUB_WIDE_LANES) && defined(__GLIBC__)
#include <sys/platform/x86.h>
#endif

namespace zub3 {

namespace {

#if defined(ZUB_WIDE_LANES)
// What the C library found when the program started: no CPUID of our own.
// __builtin_cpu_supports would link in libgcc's start-up probe, a few dozen
// CPUIDs on every run, each a trap to the host on a virtual machine: a
// batch run's start-up grew by a tenth with it.
bool avx2_active() {
#if defined(__GLIBC__)
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

bool avx512f_active() {
#if defined(__GLIBC__)
    return CPU_FEATURE_ACTIVE(AVX512F);
#else
    return __builtin_cpu_supports("avx512f") != 0;
#endif
}
#endif

} // namespace

bool lanes_available(int width) {
#if defined(ZUB_WIDE_LANES)
    if (width == 4) {
        return avx2_active();
    }
    if (width == 8) {
        return avx512f_active();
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
