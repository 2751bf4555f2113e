// fit_run against CL_BZCTL, one segment at a time, bit for bit, and the
// arcs its lanes choose for an export against the former one-at-a-time
// choice (reference_arc_choice.cpp) and choose_arc: a table of
// runs that reach every case of the fit in the lanes (diameters, vertical
// bisectors and tangents, flat and parallel cases, refused and too flat
// arcs, the tangent modes, radii off hypot's common path, 16-bit edges) and
// runs that the lanes hand back (fractions, values beyond 16 bits, NaNs),
// then random runs: arcs walked as a contour's points are, and points in
// every shape of arc_inputs.h, with random modes.
//
// fit_run_differential [COUNT [SEED]]: COUNT random runs (20000 by default)
// after the table. Exit status 0 when every segment matched and the lanes,
// the redone segments and the redone radii all occurred; 1 at the first
// mismatch; 2 on bad arguments or a path never taken.
#include "arc_fit.h"
#include "arc_inputs.h"
#include "differential_args.h"
#include "fit_run.h"
#include "reference_arc_choice.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

using namespace zub3;
using namespace arc_inputs;

namespace {

struct Tally {
    int64_t runs = 0;
    int64_t segments = 0;
    int64_t redone = 0;
    int64_t hypot_redone = 0;
    int64_t fits[2] = {};
    // Fitted segments whose chosen arcs matched, by what the choice met.
    int64_t chosen = 0;
    int64_t no_arc = 0;        // neither circle usable: straight
    int64_t both_circles = 0;  // two usable circles, the nearer one taken
    int64_t one_unusable = 0;  // fitted from both, one circle unusable
    int64_t beyond_half = 0;   // more than half a circle
    int64_t near_straight = 0; // a bulge below 0.02 in size
    int64_t chosen_redone = 0; // in runs with segments CL_BZCTL redid
};

// Bit for bit, but any NaN as any other: two compilations of one formula
// may propagate a NaN operand's sign differently.
bool same_values(const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0 &&
            !(std::isnan(a[i]) && std::isnan(b[i]))) {
            return false;
        }
    }
    return true;
}

// CL_BZCTL handing its circles on: its result and control points those of
// the plain call, its circles fitted_arcs's.
bool circles_handed_on(int16_t n, int16_t t, const double* prev, const double* pts,
                       const double* want, int16_t rw, const char* label) {
    double ctl[4] = {want[0], want[1], want[2], want[3]};
    CL_ARC handed[2];
    const int16_t r = CL_BZCTL(n, t, prev, pts, ctl, nullptr, handed);
    CL_ARC behind{};
    CL_ARC ahead{};
    fitted_arcs(n, t, prev, pts, nullptr, &behind, &ahead);
    const auto values = [](const CL_ARC& c) {
        return std::array<double, 4>{c.dXc, c.dYc, c.dRadius, static_cast<double>(c.iDir)};
    };
    if (r == rw && same_values(ctl, want, 4) &&
        same_values(values(handed[0]).data(), values(behind).data(), 4) &&
        same_values(values(handed[1]).data(), values(ahead).data(), 4)) {
        return true;
    }
    std::fprintf(stderr, "%s: CL_BZCTL handing its circles on differs, neighbours %d tangents %d\n",
                 label, n, t);
    return false;
}

// A chosen arc against the former choice's, bit for bit.
bool same_choice(const ChosenArc& got, const reference::ChosenArc& want) {
    if (got.exists != want.exists) {
        return false;
    }
    if (!want.exists) {
        return true;
    }
    const double g[4] = {got.centre_x, got.centre_y, got.radius, got.bulge};
    const double w[4] = {want.centre_x, want.centre_y, want.radius, want.bulge};
    return std::memcmp(g, w, sizeof g) == 0 && got.ahead == want.ahead &&
           got.two_circles == want.two_circles;
}

void print_choice(const char* who, const ChosenArc& a) {
    std::fprintf(stderr, "  %s: %s centre %.17g %.17g radius %.17g bulge %.17g, %s%s\n", who,
                 a.exists ? "arc" : "no arc", a.centre_x, a.centre_y, a.radius, a.bulge,
                 a.ahead ? "ahead" : "behind", a.two_circles ? ", two circles" : "");
}

// Segment k's chosen arc (fitted, want its control points) against the
// former choice, in the lanes and in choose_arc.
bool choice_matches(const FitRun& run, int k, const double* prev, const double* pts,
                    const double* want, const char* label, int width, Tally& tally) {
    const int16_t n = run.iNeighbours[k];
    CL_ARC behind{};
    CL_ARC ahead{};
    fitted_arcs(n, run.iTangents[k], prev, pts, nullptr, &behind, &ahead);
    const reference::ChosenArc ref = reference::arc_of_fit(n, pts, want, behind, ahead);
    const ChosenArc lanes = run.chosen_arc(k);
    const ChosenArc scalar = choose_arc(n, pts, want, behind, ahead);
    if (!same_choice(lanes, ref) || !same_choice(scalar, ref)) {
        std::fprintf(stderr, "%s, lanes of %d: segment %d's chosen arc differs, neighbours %d\n",
                     label, width, k, n);
        std::fprintf(stderr, "  circles: behind %.17g %.17g %.17g %d, ahead %.17g %.17g %.17g %d\n",
                     behind.dXc, behind.dYc, behind.dRadius, behind.iDir, ahead.dXc, ahead.dYc,
                     ahead.dRadius, ahead.iDir);
        print_choice("lanes", lanes);
        print_choice("choose_arc", scalar);
        print_choice("former", {ref.centre_x, ref.centre_y, ref.radius, ref.bulge, ref.exists,
                                ref.ahead, ref.two_circles});
        return false;
    }
    ++tally.chosen;
    tally.chosen_redone += run.iRedone > 0 ? 1 : 0;
    const bool from_both = n != 0 && n != 1;
    if (!ref.exists) {
        ++tally.no_arc;
        return true;
    }
    tally.both_circles += from_both && behind.iDir != 0 && ahead.iDir != 0 ? 1 : 0;
    tally.one_unusable += from_both && (behind.iDir == 0) != (ahead.iDir == 0) ? 1 : 0;
    tally.beyond_half += std::fabs(ref.bulge) > 1 ? 1 : 0;
    tally.near_straight += std::fabs(ref.bulge) < 0.02 ? 1 : 0;
    return true;
}

// Runs fit_run on run as it stands and compares each segment with CL_BZCTL.
bool run_matches(FitRun& run, int width, const char* label, Tally& tally) {
    constexpr double kSentinel = -777.25;
    for (auto& ctl : run.dCtl) {
        for (double& d : ctl) {
            d = kSentinel;
        }
    }
    // As the converter plans a run for an export: the arcs chosen too.
    run.bKeep_arcs = true;
    fit_run(run, width);
    ++tally.runs;
    tally.segments += run.count;
    tally.redone += run.iRedone;
    tally.hypot_redone += run.iHypot_redone;
    for (int k = 0; k < run.count; ++k) {
        const double prev[2] = {run.dX[k], run.dY[k]};
        const double pts[6] = {run.dX[k + 1], run.dY[k + 1], run.dX[k + 2],
                               run.dY[k + 2], run.dX[k + 3], run.dY[k + 3]};
        double want[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        const int16_t rw = CL_BZCTL(run.iNeighbours[k], run.iTangents[k], prev, pts, want);
        const double got[4] = {run.dCtl[0][k], run.dCtl[1][k], run.dCtl[2][k], run.dCtl[3][k]};
        const bool same =
            rw == run.iResult[k] && (rw == 0 || std::memcmp(want, got, sizeof want) == 0);
        if (!same) {
            std::fprintf(stderr,
                         "%s, lanes of %d: segment %d of %d differs, neighbours %d tangents %d\n",
                         label, width, k, run.count, run.iNeighbours[k], run.iTangents[k]);
            std::fprintf(stderr, "  points: %.17g %.17g | %.17g %.17g %.17g %.17g %.17g %.17g\n",
                         prev[0], prev[1], pts[0], pts[1], pts[2], pts[3], pts[4], pts[5]);
            std::fprintf(stderr, "  CL_BZCTL: %d %.17g %.17g %.17g %.17g\n", rw, want[0], want[1],
                         want[2], want[3]);
            std::fprintf(stderr, "  fit_run:  %d %.17g %.17g %.17g %.17g\n", run.iResult[k], got[0],
                         got[1], got[2], got[3]);
            return false;
        }
        ++tally.fits[rw];
        if (rw == 1 && !choice_matches(run, k, prev, pts, want, label, width, tally)) {
            return false;
        }
        if (!circles_handed_on(run.iNeighbours[k], run.iTangents[k], prev, pts, want, rw, label)) {
            return false;
        }
    }
    return true;
}

// run_matches at every width of lanes this processor has.
bool matches_at_every_width(FitRun& run, const char* label, Tally& tally) {
    for (const int width : {2, 4, 8}) {
        if (lanes_available(width) && !run_matches(run, width, label, tally)) {
            return false;
        }
    }
    return true;
}

struct Case {
    const char* name;
    std::vector<double> points; // x, y, ...: at least four points
};

// The table: each run is fitted with every pair of modes the converter
// passes (neighbours 0 to 3, tangents 0 to 2) and two it does not.
const Case kCases[] = {
    // Radius 100 about the origin: P1 and P2 where the tangents are
    // vertical or horizontal, the radius hypot(100, 0) off the lanes' path.
    {"quarter circles", {0, -100, 100, 0, 0, 100, -100, 0, 0, -100, 100, 0, 0, 100}},
    // The chord a diameter: P1 turned a quarter turn; both tangents vertical.
    {"half circle, horizontal chord", {0, -100, 100, 0, -100, 0, 0, -100, 100, 0}},
    // Opposite points off the axes: parallel tangents.
    {"half circle, slanted chord", {0, -5, 3, 4, -3, -4, 5, 0, 0, 5, -3, -4}},
    // The centre on the chord's vertical bisector.
    {"vertical bisector", {50, 80, 0, 0, 100, 0, 50, -80, 0, 0}},
    // The chord vertical, the centre level with its midpoint: s is -0.
    {"level centre", {-30, 50, 0, 0, 0, 100, -30, 50, 0, 0}},
    // From the design's examples: the tangent modes' circles.
    {"tangent examples", {0, 0, 100, 0, 150, 50, 100, 100, 0, 0}},
    {"shallow arcs", {0, 0, 5, 1, 10, 0, 15, 1, 20, 0}},
    // Radius beyond twenty chords: too flat, the centre kept.
    {"too flat", {0, 0, 500, 1, 1000, 0, 1500, 1, 2000, 0}},
    {"collinear, horizontal", {0, 0, 10, 0, 20, 0, 30, 0, 40, 0}},
    {"collinear, vertical", {0, 0, 0, 50, 0, 100, 0, 150}},
    {"collinear, slanted", {0, 0, 3, 7, 6, 14, 9, 21, 12, 28}},
    {"coincident", {5, 5, 5, 5, 9, 1, 9, 1, 5, 5, 12, 3}},
    {"16-bit corners",
     {-32768, -32768, 32767, -32768, 32767, 32767, -32768, 32767, -32768, -32767, 32767, -32768}},
    {"long chords, cross product 1", {-32768, -32768, 32767, 32766, 32766, 32765, -32768, -32767}},
    {"around zero", {-1, 0, 0, 1, 1, 0, 0, -1, -1, 0, 1, 1}},
    // Radius 1000, from 10 to 200 degrees: arcs of more than half a circle.
    {"beyond half a circle", {1000, 0, 985, 174, -940, -342, -866, -500, -766, -643, 966, 259}},
    // Radius 1900 over chords of 100: just short of too flat, bulges near 0.
    {"near straight", {0, 0, 100, -3, 200, -11, 299, -24, 397, -42, 494, -65}},
    // Not for the lanes: CL_BZCTL redoes these segments.
    {"fractions", {0, 0, 50, 0.1, 100, 0, 150, -0.1, 200, 0}},
    {"slanted half circle, fractional",
     {0, -100, 70.710678, 70.710678, -70.710678, -70.710678, 0, -100, 70.710678, 70.710678}},
    {"beyond 16 bits", {0, 0, 40000, 1000, 80000, 0, 40000, -1000, 0, 0}},
    {"signed zeros", {-0.0, 0, 0, -0.0, 10, 10, -0.0, 20, 0, 0}},
    {"within 1e-06", {0, 0, 5e-7, 0, 10, 10, 10, 10.0000005, 20, 0}},
    {"not a number", {0, 0, NAN, 5, 10, 10, 20, 0, 30, INFINITY, 40, 0}},
};

void fill(FitRun& run, const std::vector<double>& points, int16_t n, int16_t t) {
    const int count = static_cast<int>(points.size() / 2) - 3;
    run.count = count;
    for (int i = 0; i < count + 3; ++i) {
        run.dX[i] = points[2 * i];
        run.dY[i] = points[2 * i + 1];
    }
    for (int k = 0; k < count; ++k) {
        run.iNeighbours[k] = n;
        run.iTangents[k] = t;
    }
}

bool table_matches(FitRun& run, Tally& tally) {
    for (const Case& c : kCases) {
        for (const int16_t n : {0, 1, 2, 3, 7}) {
            for (const int16_t t : {0, 1, 2, -1}) {
                fill(run, c.points, n, t);
                if (!matches_at_every_width(run, c.name, tally)) {
                    return false;
                }
                // The points' order reversed travels the other way.
                std::vector<double> back(c.points.size());
                for (size_t i = 0; i < c.points.size(); i += 2) {
                    back[c.points.size() - 2 - i] = c.points[i];
                    back[c.points.size() - 1 - i] = c.points[i + 1];
                }
                fill(run, back, n, t);
                if (!matches_at_every_width(run, c.name, tally)) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    differential_args::Args args;
    if (!differential_args::parse(argc, argv, 20000, 20261225, args)) {
        return 2;
    }
    const long long count = args.count;
    const uint64_t seed = args.seed;

    std::printf("lanes of 2%s\n", lanes_available(8)   ? ", 4 and 8"
                                  : lanes_available(4) ? " and 4"
                                                       : "");
    FitRun run;
    Tally table;
    if (!table_matches(run, table)) {
        return 1;
    }

    Inputs in(seed);
    Tally random;
    std::mt19937_64 rng(seed + 1);
    const auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    for (long long r = 0; r < count; ++r) {
        const int segments = pick(1, FitRun::MAX_SEGMENTS);
        run.count = segments;
        if (pick(0, 1) == 0) {
            // A contour's arc points: a circle walked in steps, rounded to
            // whole units, now and then a point of another shape.
            const double cx = pick(-20000, 20000);
            const double cy = pick(-20000, 20000);
            const double radius = pick(3, 12000);
            const double step = (pick(0, 1) == 0 ? 1 : -1) * 6.283185307179586 / pick(3, 72);
            const double start = pick(0, 359) * 0.017453292519943295;
            for (int i = 0; i < segments + 3; ++i) {
                run.dX[i] = std::round(cx + radius * std::cos(start + i * step));
                run.dY[i] = std::round(cy + radius * std::sin(start + i * step));
                if (pick(0, 15) == 0) {
                    double p[2];
                    in.points(p, 1);
                    run.dX[i] = p[0];
                    run.dY[i] = p[1];
                }
            }
        } else {
            double p[8];
            for (int i = 0; i < segments + 3; i += 4) {
                in.points(p, 4);
                for (int j = 0; j < 4 && i + j < segments + 3; ++j) {
                    run.dX[i + j] = p[2 * j];
                    run.dY[i + j] = p[2 * j + 1];
                }
            }
        }
        const bool one_mode = pick(0, 1) == 0;
        const auto n0 = static_cast<int16_t>(pick(0, 3));
        const auto t0 = static_cast<int16_t>(pick(0, 2));
        for (int k = 0; k < segments; ++k) {
            run.iNeighbours[k] = one_mode ? n0 : static_cast<int16_t>(pick(0, 3));
            run.iTangents[k] = one_mode ? t0 : static_cast<int16_t>(pick(0, 2));
        }
        if (!matches_at_every_width(run, "random run", random)) {
            std::fprintf(stderr, "  run %lld, seed %" PRIu64 "\n", r, seed);
            return 1;
        }
    }

    for (const auto& [name, t] : {std::pair{"table", &table}, std::pair{"random", &random}}) {
        std::printf("%s: %" PRId64 " runs, %" PRId64 " segments all equal (fits 0/1: %" PRId64
                    " %" PRId64 "); %" PRId64 " redone by CL_BZCTL, %" PRId64
                    " radii by std::hypot\n",
                    name, t->runs, t->segments, t->fits[0], t->fits[1], t->redone, t->hypot_redone);
        std::printf("  chosen arcs equal to the former choice's: %" PRId64 " (no arc %" PRId64
                    ", two usable circles %" PRId64 ", one of two unusable %" PRId64
                    ", beyond half a circle %" PRId64 ", near straight %" PRId64
                    ", in runs with redone segments %" PRId64 ")\n",
                    t->chosen, t->no_arc, t->both_circles, t->one_unusable, t->beyond_half,
                    t->near_straight, t->chosen_redone);
    }
    // A fitted curve with no arc on either circle (no way round to tell)
    // takes the table's special points; random points hardly meet one.
    const auto choices_covered = [](const Tally& t) {
        return t.both_circles > 0 && t.one_unusable > 0 && t.beyond_half > 0 &&
               t.near_straight > 0 && t.chosen_redone > 0;
    };
    const bool covered = table.redone > 0 && table.hypot_redone > 0 && random.redone > 0 &&
                         random.hypot_redone > 0 && random.fits[0] > 0 && random.fits[1] > 0 &&
                         random.segments > random.redone && table.no_arc > 0 &&
                         choices_covered(table) && choices_covered(random);
    if (!covered) {
        std::fprintf(stderr, "some path never occurred: raise COUNT\n");
        return 2;
    }
    return 0;
}
