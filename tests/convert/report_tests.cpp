// The conversion report: every record the plot does not carry as the job
// says, with its index.
#include "job_fixture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

using namespace zub3;

namespace {

struct Expected {
    NoteKind kind;
    int16_t record;
    int16_t by = -1;
};

TEST(ConversionReport, NamesEveryRecordNotCarriedAsWritten) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        std::vector<Expected> notes;
    };
    const Case cases[] = {
        {"a square", {{16, 0, 0, 0}, {17, 0, 100, 0}, {17, 0, 100, 100}, {19, 0, 0, 100}}, {}},
        {"an ignored type",
         {{16, 0, 0, 0}, {20, 0, 5, 5}, {17, 0, 100, 0}},
         {{NoteKind::ignored_type, 1}}},
        {"a point near the arc point before it",
         {{16, 0, 0, 0}, {41, 0, 100, 100}, {17, 0, 101, 101}, {17, 0, 200, 0}},
         {{NoteKind::dropped_near, 2, 1}}},
        {"an arc point near its start",
         {{16, 0, 100, 100}, {37, 0, 102, 102}, {17, 0, 300, 100}},
         {{NoteKind::straight_near_start, 1}}},
        {"a curve through collinear points",
         {{16, 0, 0, 0}, {17, 0, 10, 0}, {41, 0, 20, 0}, {17, 0, 30, 0}},
         {{NoteKind::straight_fit_failed, 2}}},
        // Finished by the next feature, an open contour's first segment is
        // refitted with its own start as the point before: it cannot fit.
        {"an open contour followed by another feature",
         {{16, 0, 0, 0},
          {41, 0, 50, 30},
          {41, 0, 100, 0},
          {17, 0, 150, 0},
          {16, 0, 500, 500},
          {17, 0, 600, 500}},
         {{NoteKind::first_segment_straight, 1}}},
        {"the same contour at the end of the job",
         {{16, 0, 0, 0}, {41, 0, 50, 30}, {41, 0, 100, 0}, {17, 0, 150, 0}},
         {}},
    };
    ConversionReport report;
    for (const Case& c : cases) {
        convert(c.recs, false, &report);
        ASSERT_EQ(report.notes().size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < c.notes.size(); ++i) {
            const ConversionNote& n = report.notes()[i];
            EXPECT_EQ(n.kind, c.notes[i].kind) << c.what;
            EXPECT_EQ(n.record, c.notes[i].record) << c.what;
            EXPECT_EQ(n.type, c.recs[c.notes[i].record].type) << c.what;
            EXPECT_EQ(n.by, c.notes[i].by) << c.what;
            EXPECT_EQ(report.count(n.kind), 1) << c.what;
        }
    }
}

// What a note says is what the plot shows: the segment is straight.
TEST(ConversionReport, StraightNotesMatchThePlot) {
    ConversionReport report;
    const DecodedPlot p = convert({{16, 0, 0, 0},
                                   {41, 0, 50, 30},
                                   {41, 0, 100, 0},
                                   {17, 0, 150, 0},
                                   {16, 0, 500, 500},
                                   {17, 0, 600, 500}},
                                  false, &report);
    ASSERT_EQ(report.count(NoteKind::first_segment_straight), 1);
    ASSERT_GE(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].pts[1].type, PT_LINE);
    EXPECT_FALSE(p.features[0].pts[1].has_ctl);
    EXPECT_EQ(p.features[0].pts[2].type, PT_CURVE);
}

// A dropped point after a type-41 record of the previous job names no record
// of this one.
TEST(ConversionReport, NearTheRecordOfThePreviousJob) {
    ConversionReport report;
    convert({{16, 0, 0, 0}, {17, 0, 50, 50}, {41, 0, 100, 100}});
    convert({{17, 0, 101, 101}, {16, 0, 0, 0}, {17, 0, 10, 0}}, true, &report);
    ASSERT_EQ(report.notes().size(), 1u);
    EXPECT_EQ(report.notes()[0].kind, NoteKind::dropped_near);
    EXPECT_EQ(report.notes()[0].record, 0);
    EXPECT_EQ(report.notes()[0].by, -1);
}

// A curve whose control point lies far outside the job's points is noted,
// once for its record, with the distance the plot shows; a true arc, a
// circle and a curve that bulges a little are not. The note changes no byte.
TEST(ConversionReport, CurvesFarOutsideTheJob) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        std::vector<int16_t> far; // the records noted
    };
    const Case cases[] = {
        // From a reference job: the second arc's fit loops some 1,200 units
        // beyond points that span 425.
        {"a fit that loops away",
         {{18, 1, 300, 139},
          {37, 0, 303, 136},
          {41, 0, 234, 315},
          {41, 0, 62, 400},
          {41, 0, -122, 347}},
         {2}},
        {"the same loop after an ignored record",
         {{18, 1, 300, 139},
          {99, 0, 0, 0},
          {37, 0, 303, 136},
          {41, 0, 234, 315},
          {41, 0, 62, 400},
          {41, 0, -122, 347}},
         {3}},
        {"a ring of arc points",
         {{16, 0, 1000, 0},
          {41, 0, 0, 1000},
          {41, 0, -1000, 0},
          {41, 0, 0, -1000},
          {43, 0, 1000, 0}},
         {}},
        {"a circle", {{64, 0, 500, 500, 300}}, {}},
    };
    ConversionReport report;
    for (const Case& c : cases) {
        const DecodedPlot plain = convert(c.recs);
        const DecodedPlot p = convert(c.recs, false, &report);
        EXPECT_EQ(p.raw, plain.raw) << c.what << ": the report changes the plot";
        // The distance as the plot shows it: the farthest control point from
        // the box of the job's points.
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (const Rec& r : c.recs) {
            if (r.type != 99) {
                const int64_t reach = r.type == 64 ? r.radius : 0;
                x0 = std::min<int64_t>(x0, r.x - reach);
                y0 = std::min<int64_t>(y0, r.y - reach);
                x1 = std::max<int64_t>(x1, r.x + reach);
                y1 = std::max<int64_t>(y1, r.y + reach);
            }
        }
        double worst = 0;
        for (const DecodedFeature& f : p.features) {
            for (const DecodedPoint& pt : f.pts) {
                if (!pt.has_ctl) {
                    continue;
                }
                // Copied out: the record is packed, its fields unaligned.
                const int16_t c1x = pt.ctl.iC1x, c1y = pt.ctl.iC1y;
                const int16_t c2x = pt.ctl.iC2x, c2y = pt.ctl.iC2y;
                for (const auto& [cx, cy] : {std::pair{c1x, c1y}, std::pair{c2x, c2y}}) {
                    const int64_t x = f.hdr.lOrg_x + cx;
                    const int64_t y = f.hdr.lOrg_y + cy;
                    const double dx = static_cast<double>(std::max<int64_t>({x0 - x, 0, x - x1}));
                    const double dy = static_cast<double>(std::max<int64_t>({y0 - y, 0, y - y1}));
                    worst = std::max(worst, std::hypot(dx, dy));
                }
            }
        }
        std::vector<int16_t> noted;
        for (const ConversionNote& n : report.notes()) {
            if (n.kind == NoteKind::curve_far_outside) {
                noted.push_back(n.record);
                EXPECT_EQ(n.type, c.recs[static_cast<size_t>(n.record)].type) << c.what;
                EXPECT_NEAR(n.distance, worst, 0.5) << c.what;
                EXPECT_GT(n.distance, std::max<int64_t>(x1 - x0, y1 - y0)) << c.what;
            }
        }
        EXPECT_EQ(noted, c.far) << c.what;
        EXPECT_EQ(report.count(NoteKind::curve_far_outside), static_cast<int>(c.far.size()))
            << c.what;
        if (c.far.empty()) {
            EXPECT_LT(worst, static_cast<double>(std::max<int64_t>(x1 - x0, y1 - y0)) / 3)
                << c.what << ": a true curve stays close";
        }
    }
}

} // namespace
