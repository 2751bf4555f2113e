// Circles through three points: centre, radius, turning direction, refusals.
#include "arc_fit.h"

#include <gtest/gtest.h>

using namespace zub3;

namespace {

// A dir of 0 does not mean no circle: xc, yc and radius are still checked, as for the too flat
// rows.
struct ArcCase {
    const char* name;
    double q[6];
    int16_t kind;
    int16_t on;
    int16_t dir;
    double xc, yc, radius;
    // 1e-4 where the table rounds a root to four places, as 111.8034 for sqrt(12500); otherwise
    // 1e-9.
    double tol;
};

// A bulge of 20 over a chord of 100 gives radius (50 * 50 + 20 * 20) / (2 * 20) = 72.5, so yc = 20
// - 72.5. At chord 10 the limit is 200: 125.05 keeps its direction, 250.025 gets 0.
const ArcCase kArcs[] = {
    {"bulge up turns clockwise", {0, 0, 50, 20, 100, 0}, 0, 0, -1, 50, -52.5, 72.5, 1e-9},
    {"bulge down turns counter-clockwise", {0, 0, 50, -20, 100, 0}, 0, 0, 1, 50, 52.5, 72.5, 1e-9},
    {"flat but within 20 chords", {0, 0, 5, 0.1, 10, 0}, 0, 0, -1, 5, -124.95, 125.05, 1e-9},
    {"too flat keeps its circle", {0, 0, 5, 0.05, 10, 0}, 0, 0, 0, 5, -249.975, 250.025, 1e-9},
    {"turn beyond -pi is negated", {0, 0, -100, 1, -100, -1}, 0, 0, 1, -50.005, 0, 50.005, 1e-9},
    {"plain circle", {0, 0, 100, 0, 150, 50}, 0, 0, 1, 50, 100, 111.8034, 1e-4},
    {"tangent along Q0-Q1", {0, 0, 100, 0, 150, 50}, 2, 1, 1, 100, 50, 50, 1e-9},
    {"tangent along Q1-Q2", {0, 0, 100, 0, 150, 50}, 1, 1, 1, 50, 50, 70.7107, 1e-4},
    {"kind 2 while off is plain", {0, 0, 100, 0, 150, 50}, 2, 0, 1, 50, 100, 111.8034, 1e-4},
    // Off, the kind still picks the flatness chord: Q1-Q2 (kind 2) or Q0-Q1
    // (kind 1) is half the Q0-Q2 chord that accepts this circle.
    {"kind 2 off, flat for chord Q1-Q2", {0, 0, 5, 0.1, 10, 0}, 2, 0, 0, 5, -124.95, 125.05, 1e-9},
    {"kind 1 off, flat for chord Q0-Q1", {0, 0, 5, 0.1, 10, 0}, 1, 0, 0, 5, -124.95, 125.05, 1e-9},
};

TEST(ClCalarc, CirclesOfTheTable) {
    for (const ArcCase& c : kArcs) {
        SCOPED_TRACE(c.name);
        // No row expects these values, so a field left unwritten fails its check.
        CL_ARC arc{-1, -1, -1, 7};
        EXPECT_EQ(CL_CALARC(c.q, c.kind, c.on, &arc), c.dir);
        EXPECT_EQ(arc.iDir, c.dir);
        EXPECT_NEAR(arc.dXc, c.xc, c.tol);
        EXPECT_NEAR(arc.dYc, c.yc, c.tol);
        EXPECT_NEAR(arc.dRadius, c.radius, c.tol);
    }
}

struct RefusalCase {
    const char* name;
    double q[6];
    int16_t kind;
    int16_t on;
};

// The slanted points are exactly collinear: 10 * 60 - 20 * 30 = 0.
const RefusalCase kRefusals[] = {
    {"Q0 equals Q1", {0, 0, 0, 0, 5, 5}, 0, 0},
    {"Q0 equals Q2", {5, 5, 0, 0, 5, 5}, 0, 0},
    {"Q1 equals Q2", {0, 0, 5, 5, 5, 5}, 0, 0},
    {"Q1 within 1e-06 of Q0", {0, 0, 5e-7, -5e-7, 5, 5}, 0, 0},
    {"horizontal line", {0, 0, 50, 0, 100, 0}, 0, 0},
    {"vertical line", {0, 0, 0, 50, 0, 100}, 0, 0},
    {"slanted line", {0, 0, 10, 20, 30, 60}, 0, 0},
    {"slanted line, tangent on", {0, 0, 10, 20, 30, 60}, 2, 1},
};

TEST(ClCalarc, RefusalsWriteOnlyTheDirection) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        // iDir starts nonzero to prove that the refusal clears it.
        CL_ARC arc{11.5, -12.5, 13.5, 1};
        EXPECT_EQ(CL_CALARC(c.q, c.kind, c.on, &arc), 0);
        EXPECT_EQ(arc.iDir, 0);
        // Exact comparison works because the call must leave the starting values untouched, with
        // no rounding involved.
        EXPECT_EQ(arc.dXc, 11.5);
        EXPECT_EQ(arc.dYc, -12.5);
        EXPECT_EQ(arc.dRadius, 13.5);
    }
}

} // namespace
