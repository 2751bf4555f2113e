// The shipped arc fit against its literal former self, bit for bit, on
// random inputs: CL_CALARC alone, CL_BZCTL alone, and CL_BZCTL with a memo
// along sliding windows as the converter calls it.
//
// arc_fit_differential [COUNT [SEED]]: COUNT inputs for each of the three
// (100000 by default). Exit status 0 when every result matched and every kind
// of input and outcome occurred, 1 at the first mismatch, 2 on bad arguments
// or a kind that never occurred.
#include "arc_fit.h"
#include "arc_inputs.h"
#include "differential_args.h"
#include "reference_arc_fit.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace zub3;
using namespace arc_inputs;

namespace {

bool same(const double* a, const double* b, int n) {
    return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

void print_points(const char* label, const double* p, int n) {
    std::fprintf(stderr, "  %s:", label);
    for (int i = 0; i < n; ++i) {
        std::fprintf(stderr, " %.17g", p[i]);
    }
    std::fprintf(stderr, "\n");
}

constexpr double kSentinel = -777.25;

struct Tally {
    int64_t shapes[shape_count] = {};
    int64_t dirs[3] = {}; // CL_CALARC -1, 0, +1
    int64_t fits[2] = {}; // CL_BZCTL 0, 1
    int64_t memo_hits = 0;
    int64_t near_misses = 0;
    int64_t aliased = 0;
};

bool arc_matches(const double* q, int16_t kind, int16_t on, Tally& tally) {
    CL_ARC want{11.5, -12.5, 13.5, 7};
    CL_ARC got = want;
    const int16_t rw = reference::CL_CALARC(q, kind, on, &want);
    const int16_t rg = CL_CALARC(q, kind, on, &got);
    if (rw != rg || want.iDir != got.iDir || !same(&want.dXc, &got.dXc, 1) ||
        !same(&want.dYc, &got.dYc, 1) || !same(&want.dRadius, &got.dRadius, 1)) {
        std::fprintf(stderr, "CL_CALARC differs, kind %d on %d\n", kind, on);
        print_points("points", q, 6);
        std::fprintf(stderr, "  reference: %d %.17g %.17g %.17g\n", rw, want.dXc, want.dYc,
                     want.dRadius);
        std::fprintf(stderr, "  shipped:   %d %.17g %.17g %.17g\n", rg, got.dXc, got.dYc,
                     got.dRadius);
        return false;
    }
    ++tally.dirs[rg + 1];
    return true;
}

bool control_matches(int16_t n, int16_t t, const double* prev, const double* pts, ArcMemo* memo,
                     Tally& tally) {
    double want[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    double got[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    const int16_t rw = reference::CL_BZCTL(n, t, prev, pts, want);
    const int16_t rg =
        memo != nullptr ? CL_BZCTL(n, t, prev, pts, got, memo) : CL_BZCTL(n, t, prev, pts, got);
    if (rw != rg || !same(want, got, 4)) {
        std::fprintf(stderr, "CL_BZCTL%s differs, neighbours %d tangents %d\n",
                     memo != nullptr ? " with memo" : "", n, t);
        print_points("before", prev, 2);
        print_points("points", pts, 6);
        std::fprintf(stderr, "  reference: %d %.17g %.17g %.17g %.17g\n", rw, want[0], want[1],
                     want[2], want[3]);
        std::fprintf(stderr, "  shipped:   %d %.17g %.17g %.17g %.17g\n", rg, got[0], got[1],
                     got[2], got[3]);
        return false;
    }
    ++tally.fits[rg];
    return true;
}

// Whether the memo holds the arc behind that this call needs.
bool memo_has_behind(const ArcMemo& memo, int16_t n, int16_t t, const double* prev,
                     const double* pts) {
    const double q[6] = {prev[0], prev[1], pts[0], pts[1], pts[2], pts[3]};
    const int16_t kind = t == 2 ? 2 : 0;
    return n != 1 && memo.bValid && memo.iTan_kind == kind && same(memo.dPoints, q, 6);
}

} // namespace

int main(int argc, char** argv) {
    differential_args::Args args;
    if (!differential_args::parse(argc, argv, 100000, 20261223, args)) {
        return 2;
    }
    const long long count = args.count;
    const uint64_t seed = args.seed;
    Inputs in(seed);
    Tally tally;

    for (long long i = 0; i < count; ++i) {
        double q[6];
        ++tally.shapes[in.points(q, 3)];
        const auto kind = static_cast<int16_t>(in.whole(0, 3));
        const auto on = static_cast<int16_t>(in.whole(0, 2));
        if (!arc_matches(q, kind, on, tally)) {
            return 1;
        }
    }

    for (long long i = 0; i < count; ++i) {
        double p[8];
        ++tally.shapes[in.points(p, 4)];
        const auto n = static_cast<int16_t>(in.whole(0, 3));
        const auto t = static_cast<int16_t>(in.whole(0, 2));
        // An open contour's first segment passes its start as the point before.
        const bool alias = in.chance(16);
        tally.aliased += alias ? 1 : 0;
        if (!control_matches(n, t, alias ? p + 2 : p, p + 2, nullptr, tally)) {
            return 1;
        }
    }

    // Sliding windows through one memo: mostly contours walked point by
    // point, now and then an unrelated first-segment fit or a restart.
    ArcMemo memo;
    double window[8];
    double first[6];
    in.points(window, 4);
    in.points(first, 3);
    for (long long i = 0; i < count; ++i) {
        if (in.chance(64)) {
            in.points(window, 4);
            in.points(first, 3);
            if (in.chance(2)) {
                memo.forget();
            }
        }
        double next[2];
        ++tally.shapes[in.points(next, 1)];
        if (in.chance(4)) {
            // Stay close to the last point, as arc points do.
            next[0] = window[6] + in.whole(-40, 40);
            next[1] = window[7] + in.whole(-40, 40);
        }
        std::memmove(window, window + 2, 6 * sizeof(double));
        window[6] = next[0];
        window[7] = next[1];
        if (memo.bValid && in.chance(8)) {
            // The memo's points with one value a unit off: a near miss that
            // must not be taken for the arc behind.
            std::memcpy(window, memo.dPoints, sizeof memo.dPoints);
            window[in.whole(0, 5)] += in.chance(2) ? 1 : -1;
            ++tally.near_misses;
        }
        const auto n = static_cast<int16_t>(in.whole(0, 3));
        const auto t = static_cast<int16_t>(in.chance(2) ? 0 : in.whole(0, 2));
        tally.memo_hits += memo_has_behind(memo, n, t, window, window + 2) ? 1 : 0;
        if (!control_matches(n, t, window, window + 2, &memo, tally)) {
            return 1;
        }
        if (in.chance(32)) {
            const auto fn = static_cast<int16_t>(in.whole(0, 2));
            const bool closed = in.chance(2);
            if (!control_matches(fn, 0, closed ? window + 2 : first, first, &memo, tally)) {
                return 1;
            }
        }
    }

    std::printf("seed %" PRIu64 ": %lld arcs, %lld controls, %lld windowed controls: all equal\n",
                seed, count, count, count);
    std::printf("  arcs -1/0/+1: %" PRId64 " %" PRId64 " %" PRId64 "; fits 0/1: %" PRId64
                " %" PRId64 "; memo hits %" PRId64 ", near misses %" PRId64 "; aliased %" PRId64
                "\n",
                tally.dirs[0], tally.dirs[1], tally.dirs[2], tally.fits[0], tally.fits[1],
                tally.memo_hits, tally.near_misses, tally.aliased);
    bool covered = in.unit_cross_made > 0 && tally.memo_hits > 0 && tally.near_misses > 0 &&
                   tally.aliased > 0 && tally.fits[0] > 0 && tally.fits[1] > 0;
    for (int d = 0; d < 3; ++d) {
        covered = covered && tally.dirs[d] > 0;
    }
    std::printf("  shapes:");
    for (int s = 0; s < shape_count; ++s) {
        std::printf(" %s %" PRId64 ";", kShape_names[s], tally.shapes[s]);
        covered = covered && tally.shapes[s] > 0;
    }
    std::printf(" unit cross products made %" PRId64 "\n", in.unit_cross_made);
    if (!covered) {
        std::fprintf(stderr, "some kind of input or outcome never occurred: raise COUNT\n");
        return 2;
    }
    return 0;
}
