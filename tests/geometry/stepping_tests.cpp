// Integer walk along a cubic: point counts, delivered points, end handling.
#include "curve_steps.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

using namespace zub3;

namespace {

using Pt = std::pair<int, int>;

DP_BEZ make_bez(Pt start, Pt c1, Pt c2, Pt end, int16_t divisor = 1) {
    DP_BEZ b{};
    b.stStart = {0, static_cast<int16_t>(start.first), static_cast<int16_t>(start.second)};
    b.stEnd = {0, static_cast<int16_t>(end.first), static_cast<int16_t>(end.second)};
    b.iC1x = static_cast<int16_t>(c1.first);
    b.iC1y = static_cast<int16_t>(c1.second);
    b.iC2x = static_cast<int16_t>(c2.first);
    b.iC2y = static_cast<int16_t>(c2.second);
    b.iDivisor = divisor;
    return b;
}

// Every point the caller uses: one per call up to and including the call
// that clears iMore. Checks that iMore stays 1 until then.
std::vector<Pt> walk(CurveStepper& stepper, DP_BEZ& b) {
    std::vector<Pt> pts;
    stepper.DP_CALCBEZ(&b);
    while (b.iMore != 0 && pts.size() < 40) {
        stepper.DP_NXTBEZPT(&b);
        pts.emplace_back(b.iX, b.iY);
    }
    return pts;
}

// The curve in Bernstein form, exact in doubles for t = k/32 and 16-bit
// points, offset from the start rounded half away from zero.
Pt reference_point(Pt s, Pt c1, Pt c2, Pt e, double t) {
    const double u = 1 - t;
    auto coord = [&](double p0, double p1, double p2, double p3) {
        const double off =
            3 * u * u * t * (p1 - p0) + 3 * u * t * t * (p2 - p0) + t * t * t * (p3 - p0);
        return static_cast<int>(p0 + std::round(off));
    };
    return {coord(s.first, c1.first, c2.first, e.first),
            coord(s.second, c1.second, c2.second, e.second)};
}

struct WalkCase {
    const char* name;
    Pt start, c1, c2, end;
    int16_t divisor;
    int count; // 2, 4, 8, 16, 32, or 1 when the end point comes at once
};

const WalkCase kWalks[] = {
    {"N = 2", {0, 0}, {1, 0}, {1, 0}, {2, 0}, 1, 2},
    {"N = 5", {0, 0}, {2, 0}, {3, 0}, {5, 0}, 1, 4},
    {"N = 5 mirrored", {0, 0}, {-2, 0}, {-3, 0}, {-5, 0}, 1, 4},
    // Size 4 + 2/2 = 5; the sum of both differences would double the count.
    {"diagonal: larger plus half the smaller", {0, 0}, {1, 1}, {3, 1}, {4, 2}, 1, 4},
    // The bulge's -9 >> 1 is -5, not -4: size 3, not 2.
    {"bulge shifts round toward minus infinity", {0, 0}, {-3, 0}, {-3, 0}, {1, 0}, 1, 4},
    {"N = 11", {0, 0}, {4, 0}, {8, 0}, {11, 0}, 1, 8},
    {"N = 12", {0, 0}, {4, 0}, {8, 0}, {12, 0}, 1, 16},
    {"N = 24", {0, 0}, {8, 0}, {16, 0}, {24, 0}, 1, 32},
    {"N = 24, divisor 10", {0, 0}, {8, 0}, {16, 0}, {24, 0}, 10, 2},
    {"divisor beyond the size", {0, 0}, {30, 0}, {70, 0}, {100, 0}, 1000, 1},
    {"bulge decides the count", {0, 0}, {0, 55}, {45, 100}, {100, 100}, 1, 32},
    {"mirrored bulge", {0, 0}, {0, -55}, {-45, -100}, {-100, -100}, 1, 32},
    // Straight lines stay on their line: every y (x) equals the start's.
    {"horizontal, controls behind the start", {3, 7}, {-40, 7}, {90, 7}, {60, 7}, 1, 32},
    {"vertical, going down", {-8, 20}, {-8, 9}, {-8, 2}, {-8, -3}, 1, 16},
    // Offsets up to 65535: times 65536 they leave 32 bits, yet the curve
    // stays within its 16-bit control points.
    {"full 16-bit span", {-32768, -32768}, {-32768, 32767}, {32767, -32768}, {32767, 32767}, 1, 32},
};

TEST(DpBez, PointCountsAndPointsOfTheTable) {
    CurveStepper stepper;
    for (const WalkCase& c : kWalks) {
        SCOPED_TRACE(c.name);
        DP_BEZ b = make_bez(c.start, c.c1, c.c2, c.end, c.divisor);
        const std::vector<Pt> pts = walk(stepper, b);
        ASSERT_EQ(static_cast<int>(pts.size()), c.count);
        const int step = 32 / c.count;
        for (int k = 1; k < c.count; ++k) {
            EXPECT_EQ(pts[k - 1], reference_point(c.start, c.c1, c.c2, c.end, k * step / 32.0))
                << "point " << k;
        }
        EXPECT_EQ(pts.back(), c.end);
        // Calls after the end deliver the end again.
        stepper.DP_NXTBEZPT(&b);
        EXPECT_EQ(b.iMore, 0);
        EXPECT_EQ(Pt(b.iX, b.iY), c.end);
    }
}

TEST(DpBez, ListedPoints) {
    CurveStepper stepper;
    struct {
        const char* name;
        Pt start, c1, c2, end;
        int16_t divisor;
        std::vector<Pt> head; // first points delivered
        std::vector<Pt> tail; // last points delivered
    } const cases[] = {
        {"N = 2", {0, 0}, {1, 0}, {1, 0}, {2, 0}, 1, {{1, 0}, {2, 0}}, {}},
        // 2.5 at t = 1/2 rounds away from zero.
        {"N = 5", {0, 0}, {2, 0}, {3, 0}, {5, 0}, 1, {{1, 0}, {3, 0}, {4, 0}, {5, 0}}, {}},
        {"N = 5 mirrored",
         {0, 0},
         {-2, 0},
         {-3, 0},
         {-5, 0},
         1,
         {{-1, 0}, {-3, 0}, {-4, 0}, {-5, 0}},
         {}},
        {"divisor 10", {0, 0}, {8, 0}, {16, 0}, {24, 0}, 10, {{12, 0}, {24, 0}}, {}},
        {"divisor 1000", {0, 0}, {30, 0}, {70, 0}, {100, 0}, 1000, {{100, 0}}, {}},
        {"32 points",
         {0, 0},
         {0, 55},
         {45, 100},
         {100, 100},
         1,
         {{0, 5}, {1, 10}, {1, 15}, {2, 20}, {3, 25}, {5, 30}},
         {{90, 99}, {95, 100}, {100, 100}}},
        {"32 points mirrored",
         {0, 0},
         {0, -55},
         {-45, -100},
         {-100, -100},
         1,
         {{0, -5}, {-1, -10}, {-1, -15}, {-2, -20}, {-3, -25}, {-5, -30}},
         {{-90, -99}, {-95, -100}, {-100, -100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DP_BEZ b = make_bez(c.start, c.c1, c.c2, c.end, c.divisor);
        const std::vector<Pt> pts = walk(stepper, b);
        ASSERT_GE(pts.size(), c.head.size() + c.tail.size());
        EXPECT_EQ(std::vector<Pt>(pts.begin(), pts.begin() + c.head.size()), c.head);
        EXPECT_EQ(std::vector<Pt>(pts.end() - c.tail.size(), pts.end()), c.tail);
    }
}

// Start equal to end delivers nothing, and leaves a walk in progress alone.
TEST(DpBez, ClosedCurveDeliversNoPoint) {
    CurveStepper stepper;
    DP_BEZ running = make_bez({0, 0}, {0, 55}, {45, 100}, {100, 100});
    stepper.DP_CALCBEZ(&running);
    stepper.DP_NXTBEZPT(&running);
    ASSERT_EQ(Pt(running.iX, running.iY), Pt(0, 5));

    DP_BEZ closed = make_bez({10, 10}, {300, -200}, {-50, 900}, {10, 10});
    closed.iMore = 1;
    stepper.DP_CALCBEZ(&closed);
    EXPECT_EQ(closed.iMore, 0);

    stepper.DP_NXTBEZPT(&running);
    EXPECT_EQ(Pt(running.iX, running.iY), Pt(1, 10));
    EXPECT_EQ(running.iMore, 1);
}

// walk_box against the walk it stands for, DP_NXTBEZPT point by point into
// the same box: the table's curves and random ones (anywhere in the 16-bit
// square, small ones near a box edge, every divisor and tolerance kind),
// from boxes that already hold the curve, hold none of it, or are empty.
TEST(DpBez, WalkBoxIsTheWalkPointByPoint) {
    struct Box {
        int16_t min_x, min_y, max_x, max_y;
        bool operator==(const Box&) const = default;
    };
    std::mt19937_64 rng(20261225);
    const auto pick = [&rng](int lo, int hi) {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    std::vector<DP_BEZ> curves;
    for (const WalkCase& c : kWalks) {
        curves.push_back(make_bez(c.start, c.c1, c.c2, c.end, c.divisor));
    }
    for (int i = 0; i < 20000; ++i) {
        const int span = i % 3 == 0 ? 32767 : i % 3 == 1 ? 300 : 4;
        const int cx = i % 3 == 0 ? 0 : pick(-32767 + span, 32767 - span);
        const int cy = i % 3 == 0 ? 0 : pick(-32767 + span, 32767 - span);
        const auto p = [&] { return Pt(cx + pick(-span, span), cy + pick(-span, span)); };
        curves.push_back(make_bez(p(), p(), p(), p(), pick(1, i % 7 == 0 ? 50 : 1)));
    }
    for (const int16_t toler : {int16_t{0}, TOLER_DEFAULT, int16_t{9}}) {
        for (size_t n = 0; n < curves.size(); ++n) {
            const Box starts[] = {{0, 0, 0, 0}, {-32768, -32768, 32767, 32767}, {5, -7, -20, 3}};
            const Box from = starts[n % 3];
            DP_BEZ walked = curves[n];
            DP_BEZ boxed = curves[n];
            CurveStepper by_point(toler);
            CurveStepper by_box(toler);
            by_point.DP_CALCBEZ(&walked);
            by_box.DP_CALCBEZ(&boxed);
            Box want = from;
            while (walked.iMore != 0) {
                by_point.DP_NXTBEZPT(&walked);
                want = {std::min(want.min_x, walked.iX), std::min(want.min_y, walked.iY),
                        std::max(want.max_x, walked.iX), std::max(want.max_y, walked.iY)};
            }
            Box got = from;
            by_box.walk_box(&boxed, got.min_x, got.min_y, got.max_x, got.max_y);
            ASSERT_EQ(got, want) << "curve " << n << ", tolerance " << toler;
            const auto state = [](const DP_BEZ& b) { return std::tuple(b.iX, b.iY, b.iMore); };
            ASSERT_EQ(state(walked), state(boxed)) << "curve " << n;
            // Both steppers where the walk left them: the next call gives the
            // end point again.
            by_point.DP_NXTBEZPT(&walked);
            by_box.DP_NXTBEZPT(&boxed);
            ASSERT_EQ(state(walked), state(boxed)) << "curve " << n;
        }
    }
}

TEST(DpBez, WeightTableIsPowersOfTScaled) {
    EXPECT_EQ(iWeights[0][0], 2048);
    EXPECT_EQ(iWeights[0][1], 64);
    EXPECT_EQ(iWeights[0][2], 2);
    EXPECT_EQ(iWeights[30][0], 63488);
    EXPECT_EQ(iWeights[30][1], 61504);
    EXPECT_EQ(iWeights[30][2], 59582);
    for (unsigned n = 1; n <= 31; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(iWeights[n - 1][0], 2048 * n);
        EXPECT_EQ(iWeights[n - 1][1], 64 * n * n);
        EXPECT_EQ(iWeights[n - 1][2], 2 * n * n * n);
    }
    EXPECT_EQ(CurveStepper().tolerance(), 2);
}

} // namespace
