// Arc points become cubic segments: fitting, the reserved first slot, the
// straight fallbacks and the box widened by a curve's bulge. These need the
// curve geometry.
#include "arc_fit.h"
#include "job_fixture.h"
#include "record_kinds.h"

#include <algorithm>
#include <cmath>

using namespace zub3;

namespace {

struct Box {
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    void add(double x, double y) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
};

// The box of a feature's curve as drawn, sampled densely from the decoded
// records.
Box drawn_box(const DecodedFeature& f) {
    Box b;
    for (size_t i = 0; i < f.pts.size(); ++i) {
        const DecodedPoint& p = f.pts[i];
        b.add(p.x, p.y);
        if (!p.has_ctl) {
            continue;
        }
        const DecodedPoint& a = f.pts[i - 1];
        for (int k = 1; k < 1000; ++k) {
            const double t = k / 1000.0, u = 1 - t;
            b.add(u * u * u * a.x + 3 * u * u * t * p.ctl.iC1x + 3 * u * t * t * p.ctl.iC2x +
                      t * t * t * p.x,
                  u * u * u * a.y + 3 * u * u * t * p.ctl.iC1y + 3 * u * t * t * p.ctl.iC2y +
                      t * t * t * p.y);
        }
    }
    return b;
}

std::vector<uint8_t> types_of(const DecodedFeature& f) {
    std::vector<uint8_t> t;
    for (const auto& p : f.pts) {
        t.push_back(p.type);
    }
    return t;
}

TEST(Curves, CollinearArcPointIsStraight) {
    const DecodedPlot p = convert({{16, 0, 0, 0}, {17, 0, 10, 0}, {41, 0, 20, 0}, {17, 0, 30, 0}});
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(types_of(p.features[0]), (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(p.features[0].hdr.iData_len, 20);
    EXPECT_EQ(p.features[0].pts[2].x, 20);
}

// A closed contour of arc points on a true circle: every segment's control
// points lie within a unit of the ideal handles 4/3 tan(theta/4) r along
// the tangents.
TEST(Curves, TrueCircleGetsIdealHandles) {
    const double r = 650, cx = 1000, cy = 1000;
    const int16_t lattice[][2] = {{650, 0},  {560, 330},   {390, 520}, {0, 650},   {-390, 520},
                                  {-650, 0}, {-520, -390}, {0, -650},  {330, -560}};
    std::vector<Rec> recs;
    for (size_t i = 0; i <= std::size(lattice); ++i) {
        const auto& q = lattice[i % std::size(lattice)];
        const uint8_t type = i == 0 ? 16 : i == std::size(lattice) ? 43 : 41;
        recs.push_back({type, 1, int16_t(cx + q[0]), int16_t(cy + q[1])});
    }
    const DecodedPlot p = convert(recs);
    ASSERT_EQ(p.features.size(), 1u);
    const DecodedFeature& f = p.features[0];
    EXPECT_EQ(f.hdr.cKind, 2);
    ASSERT_EQ(f.controls(), std::size(lattice));
    EXPECT_EQ((std::array{f.hdr.iMin_x, f.hdr.iMin_y, f.hdr.iMax_x, f.hdr.iMax_y}),
              (std::array<int16_t, 4>{0, 0, 1300, 1300}));
    const double ox = f.hdr.lOrg_x, oy = f.hdr.lOrg_y;
    for (size_t k = 1; k < f.pts.size(); ++k) {
        const double a = std::atan2(f.pts[k - 1].y + oy - cy, f.pts[k - 1].x + ox - cx);
        double b = std::atan2(f.pts[k].y + oy - cy, f.pts[k].x + ox - cx);
        if (b < a) {
            b += 2 * M_PI;
        }
        const double h = 4.0 / 3.0 * std::tan((b - a) / 4) * r;
        const CTL_REC& c = f.pts[k].ctl;
        EXPECT_NEAR(c.iC1x + ox, cx + r * std::cos(a) - h * std::sin(a), 1.0) << "segment " << k;
        EXPECT_NEAR(c.iC1y + oy, cy + r * std::sin(a) + h * std::cos(a), 1.0) << "segment " << k;
        EXPECT_NEAR(c.iC2x + ox, cx + r * std::cos(b) + h * std::sin(b), 1.0) << "segment " << k;
        EXPECT_NEAR(c.iC2y + oy, cy + r * std::sin(b) - h * std::cos(b), 1.0) << "segment " << k;
    }
}

// Thirds of a circle bulge beyond their end points: the feature box and the
// job extent take in the curve as drawn.
TEST(Curves, BulgeWidensBoxAndExtent) {
    const DecodedPlot p = convert(
        {{16, 0, -100, -200}, {41, 0, -250, -113}, {41, 0, -250, -287}, {43, 0, -100, -200}});
    ASSERT_EQ(p.features.size(), 1u);
    const DecodedFeature& f = p.features[0];
    ASSERT_EQ(f.controls(), 3u);
    const Box drawn = drawn_box(f);
    EXPECT_NEAR(f.hdr.iMin_x, drawn.min_x, 2.0);
    EXPECT_NEAR(f.hdr.iMin_y, drawn.min_y, 2.0);
    EXPECT_NEAR(f.hdr.iMax_x, drawn.max_x, 2.0);
    EXPECT_NEAR(f.hdr.iMax_y, drawn.max_y, 2.0);
    EXPECT_LT(f.hdr.iMin_x, -40); // the circle reaches x -300, the points only -250
    EXPECT_GT(f.hdr.iMax_y, 174 + 8);
    EXPECT_EQ(p.hdr32(4), f.hdr.lOrg_x + f.hdr.iMin_x);
    EXPECT_EQ(p.hdr32(8), f.hdr.lOrg_y + f.hdr.iMin_y);
    EXPECT_EQ(p.hdr32(56), 0); // the extent always holds (0, 0)
    EXPECT_EQ(p.hdr32(72), 200 - p.hdr32(4) + 500);
}

// An open contour ended by a later start cannot fit its first segment (its
// own start is the point before): the reserved slot is closed up without a
// gap and the point rewritten straight. At the end of the job the same
// contour keeps its curve.
TEST(Curves, FirstSegmentSlotRemovedOrFilled) {
    const std::vector<Rec> contour{
        {16, 0, 0, 0}, {41, 0, 100, 40}, {41, 0, 150, 120}, {41, 0, 140, 220}, {17, 0, 60, 280}};
    std::vector<Rec> then_start = contour;
    then_start.push_back({16, 0, 500, 500});
    then_start.push_back({17, 0, 510, 500});
    // Begun with a 37 point, the same contour keeps its first curve.
    std::vector<Rec> arc_first = then_start;
    arc_first[1].type = 37;
    struct Case {
        const std::vector<Rec>* recs;
        uint8_t second;
    };
    for (const Case& c : {Case{&then_start, 1}, Case{&contour, 0x11}, Case{&arc_first, 0x11}}) {
        const DecodedPlot p = convert(*c.recs);
        ASSERT_GE(p.features.size(), 1u);
        const DecodedFeature& f = p.features[0];
        ASSERT_EQ(f.pts.size(), 5u);
        EXPECT_EQ(types_of(f), (std::vector<uint8_t>{0, c.second, 0x11, 0x11, 1}));
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(f.pts[i].x, contour[i].x) << i;
            EXPECT_EQ(f.pts[i].y, contour[i].y) << i;
        }
        EXPECT_EQ(f.data_len, 5 * 5 + 8 * f.controls());
    }
}

// A control value beyond 16 bits (here x 35000 for a half circle) makes the
// fit fail: that segment is straight, the others stay curves.
TEST(Curves, ControlBeyond16BitsIsStraight) {
    const DecodedPlot p = convert({{16, 0, -16000, -1000},
                                   {41, 0, -1000, -16000},
                                   {41, 0, -1000, 14000},
                                   {43, 0, -16000, -1000}});
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(types_of(p.features[0]), (std::vector<uint8_t>{0, 0x11, 1, 0x11}));
}

// A curve owed in a contour of a start and one point would be fitted from
// window slots of an earlier contour: it is straight instead.
TEST(Curves, TwoPointContourIsStraight) {
    const std::vector<Rec> arcs{
        {16, 0, 300, 200}, {41, 0, 150, 287}, {41, 0, 150, 113}, {43, 0, 300, 200}};
    const std::vector<Rec> jobs[] = {
        {{16, 0, 0, 0}, {41, 0, 100, 40}, {16, 0, 300, 300}, {17, 0, 310, 300}},
        {{16, 0, 0, 0}, {41, 0, 100, 40}},
    };
    for (const auto& job : jobs) {
        convert(arcs);
        const DecodedPlot p = convert(job, true);
        ASSERT_GE(p.features.size(), 1u);
        EXPECT_EQ(types_of(p.features[0]), (std::vector<uint8_t>{0, 1}));
        EXPECT_EQ(p.features[0].hdr.iData_len, 10);
    }
}

// The largest features of a job: 3600 records, every point after the start
// (or after a circle, which these points continue) a curve. The data length
// exceeds 16 bits; the header keeps the low 16.
TEST(Curves, LargestFeatureFitsTheBlockBuffer) {
    for (const uint32_t first : {5u, 57u}) {
        std::vector<Rec> recs;
        if (first == 57) {
            recs.push_back({64, 0, 0, 100, 100});
        }
        while (recs.size() < MAX_JOB_RECS) {
            const int i = static_cast<int>(recs.size());
            recs.push_back({uint8_t(i == 0 ? 16 : 41), 0, int16_t(i * 9), int16_t(i % 2 * 9)});
        }
        const DecodedPlot p = convert(recs);
        ASSERT_EQ(p.features.size(), 1u) << first;
        const DecodedFeature& f = p.features[0];
        const uint32_t len = first + 3599u * 13u;
        EXPECT_EQ(f.data_len, len) << first;
        EXPECT_EQ(static_cast<uint16_t>(f.hdr.iData_len), len & 0xFFFF) << first;
    }
}

} // namespace

namespace {

// The segment owed at a 41 point is fitted from the circle behind alone when
// the next point is of type 37, 19 or 17; otherwise the modes of the 41 decide
// (here the circle ahead).
TEST(Curves, ArcBeforeStraightPointUsesTheCircleBehind) {
    const double b[2] = {100, 0};
    const double cde[6] = {200, 50, 250, 150, 400, 170};
    double behind[4], ahead[4];
    ASSERT_EQ(CL_BZCTL(0, 0, b, cde, behind), 1);
    ASSERT_EQ(CL_BZCTL(1, 0, b, cde, ahead), 1);
    ASSERT_NE(int16_t(behind[0]), int16_t(ahead[0]));
    struct Case {
        uint8_t next;
        const double* want;
    };
    for (const Case& c : {Case{17, behind}, Case{19, behind}, Case{37, behind}, Case{33, ahead}}) {
        const DecodedPlot p = convert({{16, 0, 0, 0},
                                       {17, 0, 100, 0},
                                       {17, 0, 200, 50},
                                       {41, 0, 250, 150},
                                       {c.next, 0, 400, 170}});
        ASSERT_EQ(p.features.size(), 1u);
        const DecodedPoint& d = p.features[0].pts[3];
        ASSERT_TRUE(d.has_ctl) << int(c.next);
        EXPECT_EQ((std::array{d.ctl.iC1x, d.ctl.iC1y, d.ctl.iC2x, d.ctl.iC2y}),
                  (std::array{int16_t(c.want[0]), int16_t(c.want[1]), int16_t(c.want[2]),
                              int16_t(c.want[3])}))
            << int(c.next);
    }
}

} // namespace

namespace {

// 43 is an arc point after a 41 or a 37, 47 only after a 41.
TEST(Curves, ArcEndsDependOnTheRecordBefore) {
    struct Case {
        uint8_t before, type, want;
    };
    const Case cases[] = {{41, 43, 0x11}, {37, 43, 0x11}, {33, 43, 1}, {17, 43, 1},
                          {41, 47, 0x11}, {37, 47, 1},    {45, 47, 1}};
    for (const Case& c : cases) {
        const DecodedPlot p = convert({{16, 0, 1650, 1000},
                                       {c.before, 0, 1560, 1330},
                                       {c.type, 0, 1390, 1520},
                                       {17, 0, 1000, 1650},
                                       {17, 0, 610, 1520}});
        ASSERT_EQ(p.features.size(), 1u);
        EXPECT_EQ(p.features[0].pts[2].type, c.want) << int(c.before) << " " << int(c.type);
    }
}

// The job's last segment and a closed contour's first one, fitted when the
// job ends: the arguments depend on the contour's size and on whether the
// last point shares a coordinate with the first.
TEST(Curves, EndOfJobFits) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        int16_t last_neighbours;
        bool closed_first; // first segment fitted as closed: (0, 0)
    };
    const Case cases[] = {
        {"four points",
         {{16, 0, 0, 0}, {17, 0, 100, 10}, {17, 0, 180, 60}, {41, 0, 230, 150}},
         2,
         false},
        {"three points", {{16, 0, 0, 0}, {17, 0, 100, 10}, {41, 0, 180, 60}}, 0, false},
        {"shares x with the first",
         {{16, 0, 0, 0}, {17, 0, 100, 10}, {17, 0, 180, 60}, {41, 0, 0, 150}},
         0,
         false},
        {"closed arc contour",
         {{16, 1, 0, 0}, {41, 1, 100, 10}, {41, 1, 180, 60}, {41, 1, 150, 130}, {43, 1, 0, 0}},
         0,
         true},
    };
    for (const Case& c : cases) {
        const DecodedPlot p = convert(c.recs);
        ASSERT_EQ(p.features.size(), 1u) << c.what;
        const DecodedFeature& f = p.features[0];
        const size_t n = c.recs.size();
        auto pt = [&](size_t i) {
            return std::array<double, 2>{double(c.recs[i].x), double(c.recs[i].y)};
        };
        // The last segment: P0 P1 P2 are the last three points; P3 the first
        // point when a coordinate is shared, else the last one again.
        const auto p0 = pt(n - 3), p1 = pt(n - 2), p2 = pt(n - 1);
        const bool shared = c.recs[n - 1].x == 0 || c.recs[n - 1].y == 0;
        const auto p3 = shared ? pt(0) : p2;
        const double pts[6] = {p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]};
        double want[4];
        ASSERT_EQ(CL_BZCTL(c.last_neighbours, 0, p0.data(), pts, want), 1) << c.what;
        const DecodedPoint& last = f.pts.back();
        ASSERT_TRUE(last.has_ctl) << c.what;
        EXPECT_EQ(
            (std::array{last.ctl.iC1x, last.ctl.iC1y, last.ctl.iC2x, last.ctl.iC2y}),
            (std::array{int16_t(want[0]), int16_t(want[1]), int16_t(want[2]), int16_t(want[3])}))
            << c.what;
        if (c.closed_first) {
            const auto q0 = pt(n - 2), q1 = pt(0), q2 = pt(1), q3 = pt(2);
            const double qs[6] = {q1[0], q1[1], q2[0], q2[1], q3[0], q3[1]};
            ASSERT_EQ(CL_BZCTL(0, 0, q0.data(), qs, want), 1);
            const DecodedPoint& first = f.pts[1];
            ASSERT_TRUE(first.has_ctl) << c.what;
            EXPECT_EQ((std::array{first.ctl.iC1x, first.ctl.iC1y, first.ctl.iC2x, first.ctl.iC2y}),
                      (std::array{int16_t(want[0]), int16_t(want[1]), int16_t(want[2]),
                                  int16_t(want[3])}))
                << c.what;
        }
    }
}

TEST(Curves, CurveModesFollowTheTypes) {
    struct Case {
        uint8_t from_neighbours, type, neighbours, tangents;
    };
    const Case cases[] = {
        {0, 17, 3, 0}, {1, 19, 3, 0}, {0, 33, 2, 2}, {3, 37, 1, 0}, {3, 41, 1, 0},
        {1, 41, 0, 0}, {0, 41, 2, 0}, {2, 41, 2, 0}, {2, 43, 0, 0}, {3, 43, 3, 0},
        {2, 47, 0, 0}, {1, 47, 1, 0}, {0, 45, 2, 1}, {2, 16, 2, 7}, {1, 20, 1, 7},
    };
    for (const Case& c : cases) {
        uint8_t neighbours = c.from_neighbours;
        uint8_t tangents = 7;
        next_curve_mode(c.type, neighbours, tangents);
        EXPECT_EQ(neighbours, c.neighbours) << int(c.from_neighbours) << " " << int(c.type);
        EXPECT_EQ(tangents, c.tangents) << int(c.from_neighbours) << " " << int(c.type);
    }
}

} // namespace
