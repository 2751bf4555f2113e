// Inner control points of a cubic that follows a circular arc.
#include "arc_fit.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace zub3;

namespace {

constexpr double kSentinel = -777.25;

struct CtlCase {
    const char* name;
    std::vector<int16_t> neighbours; // every value gives the same result
    int16_t tangents;
    double p0[2];
    double p[6]; // P1 P2 P3
    double ctl[4];
    double tol;
};

// 55.2285 is 4/3 tan(22.5 deg) 100; 133.333 is the 1.33333 factor, not 4/3.
const CtlCase kCurves[] = {
    {"quarter circle counter-clockwise",
     {0, 1, 2, 3},
     0,
     {0, -100},
     {100, 0, 0, 100, -100, 0},
     {100, 55.2285, 55.2285, 100},
     1e-4},
    {"quarter circle clockwise",
     {0, 1, 2, 3},
     0,
     {-100, 0},
     {0, 100, 100, 0, 0, -100},
     {55.2285, 100, 100, 55.2285},
     1e-4},
    {"half circle, horizontal chord",
     {0, 1, 2, 3},
     0,
     {0, -100},
     {100, 0, -100, 0, 0, -100},
     {100, 133.333, -100, 133.333},
     1e-9},
    {"half circle, horizontal chord, clockwise",
     {0, 1, 2, 3},
     0,
     {0, 100},
     {100, 0, -100, 0, 0, 100},
     {100, -133.333, -100, -133.333},
     1e-9},
    // P3 lies off the circle: it must not matter with neighbours 0.
    {"half circle, slanted chord",
     {0},
     0,
     {0, -100},
     {70.710678, 70.710678, -70.710678, -70.710678, 500, -3},
     {-23.570, 164.991, -164.991, 23.570},
     1e-3},
    {"tangent behind",
     {0},
     2,
     {0, 0},
     {100, 0, 150, 50, -40, 90},
     {127.6142, 0, 150, 22.3858},
     1e-4},
    // Three quarters of a circle of radius 10: the unit point behind P1, not
    // P0 far back on the tangent, turns the midpoint to the far side; the
    // handle is 4/3 tan(67.5 deg) 10.
    {"tangent behind, three-quarter circle",
     {0},
     2,
     {10, -20},
     {10, 0, 0, -10, 40, 40},
     {10, 32.1895, -32.1895, -10},
     1e-4},
    {"same points, plain circle behind",
     {0},
     0,
     {0, 0},
     {100, 0, 150, 50, -40, 90},
     {121.6370, 10.8185, 139.1815, 28.3630},
     1e-4},
};

TEST(ClBzctl, ControlPointsOfTheTable) {
    for (const CtlCase& c : kCurves) {
        for (int16_t n : c.neighbours) {
            SCOPED_TRACE(::testing::Message() << c.name << ", neighbours " << n);
            double ctl[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
            ASSERT_EQ(CL_BZCTL(n, c.tangents, c.p0, c.p, ctl), 1);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(ctl[i], c.ctl[i], c.tol) << "value " << i;
            }
        }
    }
}

TEST(ClBzctl, HalfCircleHandleIsTheWrittenFactor) {
    const double p0[2] = {0, -100};
    const double p[6] = {100, 0, -100, 0, 0, -100};
    double ctl[4];
    ASSERT_EQ(CL_BZCTL(0, 0, p0, p, ctl), 1);
    EXPECT_NEAR(ctl[1], 133.333, 1e-9);
    EXPECT_GT(std::fabs(ctl[1] - 400.0 / 3), 3e-4);
}

// The converter passes the same address for P0 and P1 on an open contour's
// first segment: no circle behind, so neighbours 0 fails, 1 uses the circle
// ahead alone and 2 takes C1 as the straight third (2 P1 + P2) / 3.
TEST(ClBzctl, PreviousPointMayAliasTheSegmentStart) {
    struct {
        int16_t neighbours;
        int16_t result;
        double ctl[4];
    } const cases[] = {
        {0, 0, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {1, 1, {100, 55.2285, 55.2285, 100}},
        {2, 1, {200.0 / 3, 100.0 / 3, 55.2285, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "neighbours " << c.neighbours);
        const double p[6] = {100, 0, 0, 100, -100, 0};
        double ctl[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        ASSERT_EQ(CL_BZCTL(c.neighbours, 0, p, p, ctl), c.result);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(ctl[i], c.ctl[i], 1e-4) << "value " << i;
        }
    }
}

struct NoCurveCase {
    const char* name;
    int16_t neighbours;
    int16_t tangents;
    double p0[2];
    double p[6];
};

const NoCurveCase kNoCurves[] = {
    {"collinear behind", 0, 0, {0, 0}, {50, 0, 100, 0, 100, 50}},
    {"collinear ahead", 1, 0, {0, 50}, {0, 0, 50, 0, 100, 0}},
    {"both circles collinear", 2, 0, {0, 0}, {10, 10, 20, 20, 30, 30}},
    {"nearly straight: radius beyond 20 chords", 0, 0, {0, 0}, {50, 0.1, 100, 0, 150, 50}},
    {"tangent behind, P0 on P1", 0, 2, {100, 0}, {100, 0, 0, 100, -100, 0}},
};

TEST(ClBzctl, NoUsableCircleLeavesTheOutputAlone) {
    for (const NoCurveCase& c : kNoCurves) {
        SCOPED_TRACE(c.name);
        double ctl[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(CL_BZCTL(c.neighbours, c.tangents, c.p0, c.p, ctl), 0);
        for (double v : ctl) {
            EXPECT_EQ(v, kSentinel);
        }
    }
}

// A vertical chord of length 1 left of the centre of a tangent-mode circle
// (centre (5, 0.5)): the bisector is horizontal, and the curve must bulge
// toward the near side of the circle, not loop around the far side. Over so
// short a chord the unit reference point does not correct a wrong start.
TEST(ClBzctl, ShortVerticalChordLeftOfCentreTakesTheNearArc) {
    const double near_x = 5 - std::sqrt(25.25);
    struct {
        const char* name;
        int16_t neighbours;
        int16_t tangents;
        double p0[2];
        double p[6];
    } const cases[] = {
        {"tangent behind", 0, 2, {1, 11}, {0, 1, 0, 0, 40, 40}},
        {"tangent ahead", 1, 1, {40, 40}, {0, 1, 0, 0, 1, -10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double ctl[4];
        ASSERT_EQ(CL_BZCTL(c.neighbours, c.tangents, c.p0, c.p, ctl), 1);
        const double mid_x = (c.p[0] + 3 * ctl[0] + 3 * ctl[2] + c.p[2]) / 8;
        const double mid_y = (c.p[1] + 3 * ctl[1] + 3 * ctl[3] + c.p[3]) / 8;
        EXPECT_NEAR(mid_x, near_x, 1e-9);
        EXPECT_NEAR(mid_y, 0.5, 1e-9);
        EXPECT_LT(ctl[0], 0);
        EXPECT_LT(ctl[2], 0);
    }
}

} // namespace
