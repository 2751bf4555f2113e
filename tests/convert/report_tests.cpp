// The conversion report: every record the plot does not carry as the job
// says, with its index.
#include "job_fixture.h"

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

} // namespace
