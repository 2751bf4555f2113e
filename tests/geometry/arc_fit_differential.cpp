// The shipped arc fit against its literal former self, bit for bit, on
// random inputs: CL_CALARC alone, CL_BZCTL alone, and CL_BZCTL with a memo
// along sliding windows as the converter calls it.
//
// arc_fit_differential [COUNT [SEED]]: COUNT inputs for each of the three
// (100000 by default). Exit status 0 when every result matched and every kind
// of input and outcome occurred, 1 at the first mismatch, 2 on bad arguments
// or a kind that never occurred.
#include "arc_fit.h"
#include "reference_arc_fit.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace zub3;

namespace {

constexpr int kMin16 = -32768;
constexpr int kMax16 = 32767;

// How the points of one input are drawn. Every shape but the last gives
// whole 16-bit numbers, as the converter's relative coordinates are.
enum Shape {
    uniform,        // anywhere in the 16-bit square
    cluster,        // within a few units: repeats, collinear, tiny circles
    collinear,      // exactly on one line
    near_collinear, // one unit off a line
    repeated,       // one point copied onto another
    edges,          // the square's edges and corners, and around zero
    unit_cross,     // long chords with cross product +-1: the closest calls
    not_whole,      // fractions, signed zeros, beyond 16 bits, within 1e-06
    shape_count
};

const char* const kShape_names[shape_count] = {
    "uniform",  "cluster", "collinear",          "near collinear",
    "repeated", "edges",   "unit cross product", "not whole",
};

class Inputs {
  public:
    explicit Inputs(uint64_t seed) : rng_(seed) {}

    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int coordinate() { return whole(kMin16, kMax16); }
    bool chance(int one_in) { return whole(0, one_in - 1) == 0; }

    // n points (x then y) into p; returns the shape drawn.
    Shape points(double* p, int n) {
        Shape shape = static_cast<Shape>(whole(0, shape_count - 1));
        if (shape == unit_cross && n < 3) {
            shape = uniform;
        }
        switch (shape) {
        case uniform:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = coordinate();
            }
            break;
        case cluster: {
            const int bx = coordinate();
            const int by = coordinate();
            for (int i = 0; i < n; ++i) {
                p[2 * i] = clamp16(bx + whole(-4, 4));
                p[2 * i + 1] = clamp16(by + whole(-4, 4));
            }
            break;
        }
        case collinear:
        case near_collinear: {
            const int bx = whole(-19000, 19000);
            const int by = whole(-19000, 19000);
            const int dx = whole(-64, 64);
            const int dy = whole(-64, 64);
            for (int i = 0; i < n; ++i) {
                const int k = whole(-200, 200);
                p[2 * i] = bx + k * dx;
                p[2 * i + 1] = by + k * dy;
            }
            if (shape == near_collinear) {
                const int i = whole(0, 2 * n - 1);
                p[i] = clamp16(static_cast<int>(p[i]) + (chance(2) ? 1 : -1));
            }
            break;
        }
        case repeated:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = coordinate();
            }
            for (int r = whole(1, 2); r > 0; --r) {
                const int from = whole(0, n - 1);
                const int to = whole(0, n - 1);
                p[2 * to] = p[2 * from];
                p[2 * to + 1] = p[2 * from + 1];
            }
            break;
        case edges: {
            static const int kEdge[] = {kMin16, kMin16 + 1, -1, 0, 1, kMax16 - 1, kMax16};
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = chance(2) ? kEdge[whole(0, 6)] : coordinate();
            }
            break;
        }
        case unit_cross:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = coordinate();
            }
            unit_cross_triple(p + 2 * whole(0, n - 3));
            break;
        case not_whole:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = odd_value();
            }
            break;
        case shape_count:
            break;
        }
        return shape;
    }

  private:
    static int clamp16(int v) { return v < kMin16 ? kMin16 : v > kMax16 ? kMax16 : v; }

    // Q0, Q1, Q2 with Q1 - Q0 and Q2 - Q0 long, nearly parallel or nearly
    // opposite, and their cross product exactly +-1; left as drawn when no
    // such triple fits the square after a few tries.
    void unit_cross_triple(double* q) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int64_t a = whole(1, 65535);
            const int64_t b = whole(1, 65535);
            int64_t r;
            int64_t s;
            if (gcd_solution(a, b, r, s)) {
                // a s - b r = 1; r, s plus any multiple of (a, b) keeps it.
                const int64_t t = whole(-2, 2);
                int64_t ex = r + t * a;
                int64_t ey = s + t * b;
                int64_t dx = a;
                int64_t dy = b;
                if (chance(2)) {
                    dx = -dx;
                    dy = -dy;
                }
                if (chance(2)) {
                    std::swap(dx, ex);
                    std::swap(dy, ey);
                }
                const int64_t lo_x = std::max<int64_t>({int64_t{kMin16}, kMin16 - dx, kMin16 - ex});
                const int64_t hi_x = std::min<int64_t>({int64_t{kMax16}, kMax16 - dx, kMax16 - ex});
                const int64_t lo_y = std::max<int64_t>({int64_t{kMin16}, kMin16 - dy, kMin16 - ey});
                const int64_t hi_y = std::min<int64_t>({int64_t{kMax16}, kMax16 - dy, kMax16 - ey});
                if (lo_x <= hi_x && lo_y <= hi_y) {
                    const int64_t x0 = whole(static_cast<int>(lo_x), static_cast<int>(hi_x));
                    const int64_t y0 = whole(static_cast<int>(lo_y), static_cast<int>(hi_y));
                    const double v[6] = {double(x0),      double(y0),      double(x0 + dx),
                                         double(y0 + dy), double(x0 + ex), double(y0 + ey)};
                    std::memcpy(q, v, sizeof v);
                    ++unit_cross_made;
                    return;
                }
            }
        }
    }

    // r, s with a s - b r = 1 when a and b are coprime.
    static bool gcd_solution(int64_t a, int64_t b, int64_t& r, int64_t& s) {
        // Extended Euclid on (a, b): x a + y b = g.
        int64_t old_r = a, cur_r = b, old_x = 1, cur_x = 0, old_y = 0, cur_y = 1;
        while (cur_r != 0) {
            const int64_t k = old_r / cur_r;
            const int64_t nr = old_r - k * cur_r;
            old_r = cur_r;
            cur_r = nr;
            const int64_t nx = old_x - k * cur_x;
            old_x = cur_x;
            cur_x = nx;
            const int64_t ny = old_y - k * cur_y;
            old_y = cur_y;
            cur_y = ny;
        }
        if (old_r != 1) {
            return false;
        }
        s = old_x;
        r = -old_y;
        return true;
    }

    double odd_value() {
        switch (whole(0, 6)) {
        case 0:
            return coordinate() + 0.5;
        case 1:
            return chance(2) ? 0.0 : -0.0;
        case 2:
            return whole(-70000, 70000);
        case 3:
            return coordinate() + (chance(2) ? 5e-7 : -5e-7);
        case 4:
            return std::uniform_real_distribution<double>(-40000.0, 40000.0)(rng_);
        case 5:
            return whole(-8, 8) * 0.25;
        default:
            return coordinate();
        }
    }

    std::mt19937_64 rng_;

  public:
    int64_t unit_cross_made = 0;
};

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
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s [COUNT [SEED]]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long long count = argc > 1 ? std::strtoll(argv[1], &end, 10) : 100000;
    if (count <= 0 || (argc > 1 && *end != '\0')) {
        std::fprintf(stderr, "%s: COUNT must be a positive number\n", argv[0]);
        return 2;
    }
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261223;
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
