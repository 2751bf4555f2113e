// The exports on their own: the conversion's plot unchanged by an observer,
// the arcs a fit is exported as, the drawing of hand-made jobs, what each
// writer makes of it, and the calls and files of the public interface.
// export_check.py checks every golden job with other programs' readers.
#include "job_export.h"
#include "plot_writer.h"
#include "test_support.h"
#include "text_out.h"
#include "writers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace zub3;

namespace fs = std::filesystem;
using test_support::JobRecord;
using test_support::ScratchDir;

namespace {

constexpr double PI = std::numbers::pi;

// The records go through the real reader as the bytes of a job file, so a test's job has passed
// the same checks as one from disk. A failed read is reported by EXPECT, since ASSERT cannot be
// used in a function that returns a value; the job comes back either way.
std::unique_ptr<Job> job_of(const std::vector<JobRecord>& records, const std::string& name = "T") {
    auto job = std::make_unique<Job>();
    JobError error;
    EXPECT_TRUE(read_job(test_support::job_bytes(name, records), *job, error)) << error.message();
    return job;
}

// result says whether the drawing may be exported. The drawing is on the heap, so its address
// stays the same while a Recorded is returned or moved.
struct Recorded {
    std::unique_ptr<zub3::Drawing> drawing = std::make_unique<zub3::Drawing>();
    zub3::ExportResult result;
};

Recorded record(const Job& job) {
    Recorded r;
    zub3::DrawingRecorder recorder(*r.drawing);
    const auto converter = std::make_unique<detail::Converter>();
    const auto plot = std::make_unique<PlotBuffer>();
    // The recorder needs this order: begin, convert, finish. The plot is made only because convert
    // writes one, and is thrown away. The report is null, as the tests of the drawing read no
    // notes.
    recorder.begin(job);
    converter->convert(job, *plot, nullptr, &recorder);
    r.result = recorder.finish();
    return r;
}

std::string text_of(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string write(const zub3::Drawing& d, zub3::ExportFormat f, const zub3::ExportInfo& info = {}) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(zub3::write_drawing(d, f, info, out).ok);
    return text_of(out);
}

std::vector<std::string> golden_jobs() {
    std::vector<std::string> jobs;
    std::ifstream manifest(fs::path(ZUB_GOLDEN_DIR) / "batch" / "manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, status;
        // An empty line gives a null character for line[0] and then no fields, so it is skipped
        // like a comment. A manifest that cannot be opened gives an empty list; the tests that use
        // it ask for more than 1000 names, so they fail instead of passing over nothing.
        if (line[0] != '#' && fields >> name >> status && status == "1") {
            jobs.push_back(name);
        }
    }
    return jobs;
}

// ---- the converter with an observer ----

// Watching changes nothing: every golden job gives the same plot with a
// recorder as without, fresh or with the state a range run keeps.
TEST(Observer, LeavesEveryPlotByteAsItWas) {
    const std::vector<std::string> jobs = golden_jobs();
    ASSERT_GT(jobs.size(), 1000u);
    // These two go through the same jobs in the same order, one watched and one not, so whatever a
    // converter carries from one job to the next is alike in both. Their plots are compared with
    // each other; the golden plots are for the fresh converter.
    const auto kept_watched = std::make_unique<detail::Converter>();
    const auto kept_plain = std::make_unique<detail::Converter>();
    const auto drawing = std::make_unique<zub3::Drawing>();
    zub3::DrawingRecorder recorder(*drawing);
    const auto job = std::make_unique<Job>();
    for (const std::string& name : jobs) {
        SCOPED_TRACE(name);
        JobError error;
        ASSERT_TRUE(
            read_job_file((fs::path(ZUB_GOLDEN_DIR) / "batch" / name).c_str(), *job, error));
        const std::vector<uint8_t> golden = test_support::read_bytes(
            fs::path(ZUB_GOLDEN_DIR) / "batch" / (name.substr(0, 4) + ".plt"));
        const auto fresh = std::make_unique<detail::Converter>();
        const auto plot = std::make_unique<PlotBuffer>();
        recorder.begin(*job);
        ASSERT_TRUE(fresh->convert(*job, *plot, nullptr, &recorder));
        EXPECT_EQ(std::vector<uint8_t>(plot->bytes().begin(), plot->bytes().end()), golden);
        plot->clear();
        recorder.begin(*job);
        kept_watched->convert(*job, *plot, nullptr, &recorder);
        const std::vector<uint8_t> watched(plot->bytes().begin(), plot->bytes().end());
        EXPECT_EQ(watched, convert_to_bytes(*kept_plain, *job));
    }
}

// Bit for bit, the doubles by their bits.
bool same_arc(const zub3::DrawingArc& a, const zub3::DrawingArc& b) {
    // The doubles are gathered into arrays so that memcmp sees no padding. Comparing bits is
    // stricter than ==: 0.0 and -0.0 count as different, and a NaN equals only its own bit
    // pattern.
    const double x[4] = {a.centre_x, a.centre_y, a.radius, a.bulge};
    const double y[4] = {b.centre_x, b.centre_y, b.radius, b.bulge};
    return std::memcmp(x, y, sizeof x) == 0 && a.source == b.source &&
           a.two_circles == b.two_circles;
}

// A recorder's observer that holds each arc chosen with the fit to the one
// arc_of_fit chooses from the fit's circles, fitted here again.
class ChoiceCheck final : public ConversionObserver {
  public:
    // Events are passed on unchanged, so one conversion both fills the recorder's drawing and
    // tries the fits. Nothing is asserted here: the counts and first_difference are read by the
    // test afterwards, and an empty first_difference means that no fit disagreed.
    explicit ChoiceCheck(zub3::DrawingRecorder& r) : rec_(r) {}
    int chosen = 0;       // curves told with their arc chosen, all equal
    int from_circles = 0; // curves told with their circles
    int straight_chosen = 0;
    std::string first_difference;

    void feature_begin(int32_t x, int32_t y) override { rec_.feature_begin(x, y); }
    void contour_point(int16_t pos, int16_t record, uint8_t type, int16_t x, int16_t y) override {
        rec_.contour_point(pos, record, type, x, y);
    }
    void curve(int16_t pos, const CurveFit& fit) override {
        // A fit arrives in one of two ways: with its arc already chosen, or with the circles from
        // which the arc has still to be chosen. Either way it is held to a new fit from the same
        // points.
        if (!fit.bArc_chosen) {
            // The circles the fit handed on: fitted_arcs's, bit for bit.
            CL_ARC behind{};
            CL_ARC ahead{};
            fitted_arcs(fit.iNeighbours, fit.iTangents, fit.dPrev, fit.dPoints, nullptr, &behind,
                        &ahead);
            const auto same = [](const CL_ARC& a, const CL_ARC& b) {
                const double x[3] = {a.dXc, a.dYc, a.dRadius};
                const double y[3] = {b.dXc, b.dYc, b.dRadius};
                return std::memcmp(x, y, sizeof x) == 0 && a.iDir == b.iDir;
            };
            if (!same(behind, fit.stBehind) || !same(ahead, fit.stAhead)) {
                if (first_difference.empty()) {
                    first_difference = "the circles of the curve ending at " + std::to_string(pos);
                }
            } else {
                ++from_circles;
            }
        } else {
            // Works on a copy, so the recorder still gets the fit as it was told. Clearing
            // bArc_chosen and filling in both circles turns it into a fit of the other kind, and
            // arc_of_fit then chooses from the circles alone.
            CurveFit circles = fit;
            circles.bArc_chosen = false;
            fitted_arcs(fit.iNeighbours, fit.iTangents, fit.dPrev, fit.dPoints, nullptr,
                        &circles.stBehind, &circles.stAhead);
            zub3::DrawingArc want;
            const bool exists = zub3::arc_of_fit(circles, want);
            zub3::DrawingArc got;
            // Where no arc exists, got keeps its defaults and is not compared. For a curve
            // exported straight it is enough that both sides say there is no arc.
            if (fit.stArc.exists) {
                got = {fit.stArc.centre_x,
                       fit.stArc.centre_y,
                       fit.stArc.radius,
                       fit.stArc.bulge,
                       fit.stArc.ahead ? zub3::ArcSource::circle_ahead
                                       : zub3::ArcSource::circle_behind,
                       fit.stArc.two_circles};
            }
            if (exists != fit.stArc.exists || (exists && !same_arc(got, want))) {
                if (first_difference.empty()) {
                    first_difference = "the curve ending at " + std::to_string(pos);
                }
            } else {
                ++chosen;
                straight_chosen += exists ? 0 : 1;
            }
        }
        rec_.curve(pos, fit);
    }
    void straight(int16_t pos) override { rec_.straight(pos); }
    void circle(int16_t record, int32_t x, int32_t y, int16_t r) override {
        rec_.circle(record, x, y, r);
    }
    void feature_end(uint8_t kind) override { rec_.feature_end(kind); }

  private:
    zub3::DrawingRecorder& rec_;
};

// The arcs chosen in the fits' lanes, at every width this processor has,
// are those chosen one curve at a time: curve by curve against arc_of_fit,
// and the whole drawing of every golden job against the one recorded with
// every fit made as the walk reaches it (the arcs chosen from circles).
TEST(Observer, ArcsChosenInTheLanesAreThoseOfTheCircles) {
    const std::vector<std::string> jobs = golden_jobs();
    ASSERT_GT(jobs.size(), 1000u);
    const auto job = std::make_unique<Job>();
    const auto want = std::make_unique<zub3::Drawing>();
    const auto got = std::make_unique<zub3::Drawing>();
    zub3::DrawingRecorder want_recorder(*want);
    zub3::DrawingRecorder got_recorder(*got);
    const auto plot = std::make_unique<PlotBuffer>();
    long chosen = 0, from_circles = 0, straight_chosen = 0;
    int widths = 0;
    // A width this processor lacks is skipped, not failed, so the widths tried depend on the
    // machine. The check of the widths count at the end keeps the test from passing with none
    // tried.
    for (const int width : {2, 4, 8}) {
        if (!lanes_available(width)) {
            continue;
        }
        ++widths;
        SCOPED_TRACE("lanes of " + std::to_string(width));
        for (const std::string& name : jobs) {
            SCOPED_TRACE(name);
            JobError error;
            ASSERT_TRUE(
                read_job_file((fs::path(ZUB_GOLDEN_DIR) / "batch" / name).c_str(), *job, error));
            const auto one_at_a_time = std::make_unique<detail::Converter>();
            // This converter is the yardstick: it makes no fits ahead, so curves are fitted singly
            // as the walk reaches them. Its drawing is compared below with the one made at the
            // given lane width.
            one_at_a_time->set_fitting_ahead(false);
            want_recorder.begin(*job);
            one_at_a_time->convert(*job, *plot, nullptr, &want_recorder);
            const bool want_ok = want_recorder.finish().ok;
            plot->clear();

            const auto planned = std::make_unique<detail::Converter>();
            planned->set_lane_width(width);
            ChoiceCheck check(got_recorder);
            got_recorder.begin(*job);
            planned->convert(*job, *plot, nullptr, &check);
            plot->clear();
            ASSERT_EQ(got_recorder.finish().ok, want_ok);
            ASSERT_EQ(check.first_difference, "");
            chosen += check.chosen;
            from_circles += check.from_circles;
            straight_chosen += check.straight_chosen;

            // ChoiceCheck covers the fits one by one; this covers what the recorder made of them.
            // Coordinates and shapes are compared vertex by vertex and the arcs bit for bit, with
            // no tolerance, since the lanes have to give the very same doubles.
            const auto gv = got->features();
            const auto wv = want->features();
            ASSERT_EQ(gv.size(), wv.size());
            for (size_t f = 0; f < gv.size(); ++f) {
                const auto g = got->contour(gv[f]);
                const auto w = want->contour(wv[f]);
                ASSERT_EQ(g.size(), w.size());
                for (size_t i = 0; i < g.size(); ++i) {
                    ASSERT_EQ(g[i].x, w[i].x);
                    ASSERT_EQ(g[i].y, w[i].y);
                    ASSERT_EQ(g[i].shape, w[i].shape) << "feature " << f << " vertex " << i;
                    if (g[i].shape == zub3::SegmentShape::arc) {
                        ASSERT_TRUE(same_arc(g[i].arc, w[i].arc))
                            << "feature " << f << " vertex " << i;
                    }
                }
            }
        }
    }
    EXPECT_GT(widths, 0);
    // Most curves come with their arc chosen; first segments with circles.
    EXPECT_GT(chosen, 10 * from_circles);
    // Both ways have to turn up, or a branch of ChoiceCheck would go untried. If the lanes were
    // bypassed the drawings would still agree, so it takes these counts, not the geometry, to
    // notice it.
    EXPECT_GT(from_circles, 0);
    std::printf("%d widths: %ld arcs chosen in lanes (%ld straight), %ld from circles\n", widths,
                chosen, straight_chosen, from_circles);
}

// A record the walk passes over (here of a type it ignores) owns no fit
// of the plan: the curves after it still take their arcs chosen in the
// lanes, as many as in the same ring without it, and draw the same.
TEST(Observer, ARecordPassedOverLeavesThePlanInStep) {
    std::vector<JobRecord> plain;
    std::vector<JobRecord> with_ignored;
    // Forty points at 39 steps to the turn, so the last, k = 39, has gone full circle and lands on
    // the first, (500, 0). The contour is one start of type 16 and 39 curve points of type 33.
    for (int k = 0; k < 40; ++k) {
        const double a = 2 * PI * k / 39;
        const JobRecord rec{static_cast<uint8_t>(k == 0 ? 16 : 33), 0,
                            static_cast<int16_t>(std::lround(500 * std::cos(a))),
                            static_cast<int16_t>(std::lround(500 * std::sin(a)))};
        plain.push_back(rec);
        with_ignored.push_back(rec);
        // The extra record goes in after k = 5 and becomes record 6, so those behind it are
        // numbered one higher than in the plain ring. The comparison at the end therefore leaves
        // record numbers out.
        if (k == 5) {
            with_ignored.push_back({99, 0, 0, 0}); // inside the ring: the same origin
        }
    }
    int chosen[2] = {};
    int from_circles[2] = {};
    zub3::Drawing drawings[2];
    for (int i = 0; i < 2; ++i) {
        const auto job = job_of(i == 0 ? plain : with_ignored);
        zub3::DrawingRecorder recorder(drawings[i]);
        ChoiceCheck check(recorder);
        const auto converter = std::make_unique<detail::Converter>();
        const auto plot = std::make_unique<PlotBuffer>();
        recorder.begin(*job);
        ASSERT_TRUE(converter->convert(*job, *plot, nullptr, &check));
        ASSERT_TRUE(recorder.finish().ok);
        EXPECT_EQ(check.first_difference, "");
        chosen[i] = check.chosen;
        from_circles[i] = check.from_circles;
    }
    // Of the ring's 39 curves, more than 30 have to come from the lanes. Without this floor, two
    // runs that both chose none would count as equal.
    EXPECT_GT(chosen[0], 30);
    EXPECT_EQ(chosen[1], chosen[0]);
    EXPECT_EQ(from_circles[1], from_circles[0]);
    const auto a = drawings[0].contour(drawings[0].features()[0]);
    const auto b = drawings[1].contour(drawings[1].features()[0]);
    ASSERT_EQ(a.size(), b.size());
    for (size_t v = 0; v < a.size(); ++v) {
        EXPECT_EQ(a[v].shape, b[v].shape);
        // Reads as: if it is an arc, it must be the same arc. A straight segment's arc fields are
        // not looked at.
        EXPECT_TRUE(a[v].shape != zub3::SegmentShape::arc || same_arc(a[v].arc, b[v].arc));
    }
}

// ---- arcs from fits ----

zub3::DrawingArc arc_from(int16_t neighbours, int16_t tangents, std::vector<double> p0,
                          std::vector<double> pts, bool* ok = nullptr) {
    // Goes through the steps of a fit by hand: CL_BZCTL works out the control points, fitted_arcs
    // the circles, and arc_of_fit the arc from both. p0 is P0, and pts holds P1, P2 and P3 as six
    // numbers. If CL_BZCTL refuses, arc_of_fit is not called and the arc returned is a default
    // one.
    CurveFit fit{neighbours, tangents, false, {p0[0], p0[1]}, {}, {}, {}, {}, {}};
    std::copy(pts.begin(), pts.end(), fit.dPoints);
    zub3::DrawingArc arc;
    const bool fitted = CL_BZCTL(neighbours, tangents, fit.dPrev, fit.dPoints, fit.dCtl) != 0;
    fitted_arcs(neighbours, tangents, fit.dPrev, fit.dPoints, nullptr, &fit.stBehind, &fit.stAhead);
    const bool exported = fitted && zub3::arc_of_fit(fit, arc);
    if (ok != nullptr) {
        *ok = exported;
    } else {
        EXPECT_TRUE(exported);
    }
    return arc;
}

// Cases a reader can check by hand: the circle and the way round.
TEST(ArcOfFit, FollowsTheFittedCircleTheWayTheCurveGoes) {
    struct Case {
        const char* what;
        int16_t neighbours, tangents;
        std::vector<double> p0, pts; // P0; P1 P2 P3
        double cx, cy, r, sweep;
        zub3::ArcSource source;
    };
    using zub3::ArcSource;
    // The quarter circle runs from (100, 0) to (0, 100) about the origin, a sweep of pi / 2. In
    // the tangent case the line from (0, 0) to (100, 0) puts the centre straight above P1, and
    // (150, 50) fixes it at (100, 50) with radius 50. For the long way P0 sits at 45 degrees, so
    // the curve turns 270 degrees clockwise instead of 90 anticlockwise.
    const Case cases[] = {
        {"quarter circle, circle behind",
         0,
         0,
         {0, -100},
         {100, 0, 0, 100, -100, 0},
         0,
         0,
         100,
         PI / 2,
         ArcSource::circle_behind},
        {"quarter circle, circle ahead",
         1,
         0,
         {0, -100},
         {100, 0, 0, 100, -100, 0},
         0,
         0,
         100,
         PI / 2,
         ArcSource::circle_ahead},
        {"quarter circle, both on one circle",
         2,
         0,
         {0, -100},
         {100, 0, 0, 100, -100, 0},
         0,
         0,
         100,
         PI / 2,
         ArcSource::circle_behind},
        {"the same clockwise",
         0,
         0,
         {-100, 0},
         {0, 100, 100, 0, 0, -100},
         0,
         0,
         100,
         -PI / 2,
         ArcSource::circle_behind},
        {"tangent to the line from P0",
         0,
         2,
         {0, 0},
         {100, 0, 150, 50, 0, 0},
         100,
         50,
         50,
         PI / 2,
         ArcSource::circle_behind},
        // P0 lies on the short way from P1 to P2: the conversion's curve
        // goes the long way round, away from it.
        {"the long way, away from P0",
         0,
         0,
         {70.710678, 70.710678},
         {100, 0, 0, 100, 0, 0},
         0,
         0,
         100,
         -3 * PI / 2,
         ArcSource::circle_behind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zub3::DrawingArc a = arc_from(c.neighbours, c.tangents, c.p0, c.pts);
        EXPECT_NEAR(a.centre_x, c.cx, 1e-5);
        EXPECT_NEAR(a.centre_y, c.cy, 1e-5);
        EXPECT_NEAR(a.radius, c.r, 1e-5);
        EXPECT_NEAR(zub3::arc_sweep(a), c.sweep, 1e-6);
        EXPECT_EQ(a.source, c.source);
        // The flag says that the fit had both circles, not that they differ. It is set as well in
        // the case where both are the same circle, and there the tie goes to the circle behind.
        EXPECT_EQ(a.two_circles, c.neighbours > 1);
    }
}

// Two circles that disagree: the arc is on the one that passes nearer the
// middle of the cubic, which leaves along one and arrives along the other.
TEST(ArcOfFit, OfTwoCirclesTakesTheOneNearerTheCurve) {
    // Behind: P0 (0, -100), P1 (100, 0), P2 (0, 100) on the circle of
    // radius 100; ahead: P3 far off that circle makes a much wider one.
    const zub3::DrawingArc a = arc_from(2, 0, {0, -100}, {100, 0, 0, 100, -400, 30});
    const double p0[2] = {0, -100};
    const double pts[6] = {100, 0, 0, 100, -400, 30};
    double ctl[4];
    ASSERT_EQ(CL_BZCTL(2, 0, p0, pts, ctl), 1);
    CL_ARC behind{}, ahead{};
    fitted_arcs(2, 0, p0, pts, nullptr, &behind, &ahead);
    // Without these the test could pass for nothing: both circles must exist, and their radii must
    // differ by more than 10, for the choice between them to mean something.
    ASSERT_NE(behind.iDir, 0);
    ASSERT_NE(ahead.iDir, 0);
    ASSERT_GT(std::fabs(ahead.dRadius - behind.dRadius), 10);
    const double mx = (100 + 3 * ctl[0] + 3 * ctl[2] + 0) / 8;
    const double my = (0 + 3 * ctl[1] + 3 * ctl[3] + 100) / 8;
    const auto off = [&](const CL_ARC& c) {
        return std::fabs(std::hypot(mx - c.dXc, my - c.dYc) - c.dRadius);
    };
    // Equal distances go to the circle behind. The arc has to carry that circle's centre and
    // radius unchanged, so the doubles are compared exactly below.
    const CL_ARC& nearer = off(behind) <= off(ahead) ? behind : ahead;
    EXPECT_EQ(a.centre_x, nearer.dXc);
    EXPECT_EQ(a.centre_y, nearer.dYc);
    EXPECT_EQ(a.radius, nearer.dRadius);
    EXPECT_TRUE(a.two_circles);
}

TEST(ArcOfFit, NoUsableCircleIsNoArc) {
    bool ok = true;
    // Collinear: CL_BZCTL itself refuses; with both neighbours and only the
    // circle ahead usable, the arc is on that one.
    arc_from(0, 0, {0, 0}, {10, 0, 20, 0, 30, 0}, &ok);
    EXPECT_FALSE(ok);
    const zub3::DrawingArc a = arc_from(2, 0, {-100, 0}, {0, 0, 100, 100, 0, 200}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(a.source, zub3::ArcSource::circle_ahead);
}

// ---- the drawing of a job ----

TEST(Drawing, ContoursCirclesAndWhatThePlotDoesNotCarry) {
    // Points on a circle of radius 1000 about (5000, 5000), every 20 degrees.
    std::vector<JobRecord> ring;
    // Nineteen points, 20 degrees apart, so i = 18 comes round to i = 0. The first has type 16,
    // the last 43, which closes the contour, and those between have 41. That makes 18 segments,
    // all of them arcs.
    for (int i = 0; i <= 18; ++i) {
        const double a = i * PI / 9;
        ring.push_back({static_cast<uint8_t>(i == 0    ? 16
                                             : i == 18 ? 43
                                                       : 41),
                        1, static_cast<int16_t>(std::lround(5000 + 1000 * std::cos(a))),
                        static_cast<int16_t>(std::lround(5000 + 1000 * std::sin(a)))});
    }
    const auto job = job_of(ring);
    const Recorded r = record(*job);
    ASSERT_TRUE(r.result.ok) << r.result.reason;
    ASSERT_EQ(r.drawing->features().size(), 1u);
    const zub3::DrawingFeature& f = r.drawing->features()[0];
    EXPECT_TRUE(f.closed());
    const auto vs = r.drawing->contour(f);
    ASSERT_EQ(vs.size(), 19u);
    int arcs = 0;
    for (size_t i = 0; i < vs.size(); ++i) {
        EXPECT_EQ(vs[i].x, ring[i].x);
        EXPECT_EQ(vs[i].y, ring[i].y);
        EXPECT_EQ(vs[i].record, static_cast<int16_t>(i));
        if (vs[i].shape == zub3::SegmentShape::arc) {
            ++arcs;
            // The points are rounded to whole units, which shifts the fitted circle a little, so
            // radius and centre get a tolerance of 10 in 1000. The sweep must be 20 degrees and
            // positive, as the ring runs anticlockwise.
            EXPECT_NEAR(vs[i].arc.radius, 1000, 10);
            EXPECT_NEAR(vs[i].arc.centre_x, 5000, 10);
            EXPECT_NEAR(zub3::arc_sweep(vs[i].arc), PI / 9, 0.002);
        }
    }
    EXPECT_EQ(arcs, 18);
    EXPECT_EQ(r.drawing->arcs(), 18);
    EXPECT_NEAR(r.drawing->extent().max_x, 6000, 1);
    // The lowest point of the ring, at 270 degrees, lies between vertices at 260 and 280 degrees,
    // whose y is about 4015. A minimum of 4000 can come only from the arc's own lowest point, so
    // this shows that arcs count in the extent. The maximum x above is a vertex, (6000, 5000).
    EXPECT_NEAR(r.drawing->extent().min_y, 4000, 1);
}

// The box of a drawing from its own geometry: every vertex and circle,
// and each arc's points furthest left, right, down and up where the arc's
// angles pass them.
zub3::DrawingExtent box_of(const zub3::Drawing& d) {
    zub3::DrawingExtent e;
    const auto take = [&e](double x, double y) {
        if (e.empty) {
            e = {false, x, y, x, y};
        }
        e.min_x = std::min(e.min_x, x);
        e.min_y = std::min(e.min_y, y);
        e.max_x = std::max(e.max_x, x);
        e.max_y = std::max(e.max_y, y);
    };
    for (const zub3::DrawingFeature& f : d.features()) {
        const auto vs = d.contour(f);
        for (size_t i = 0; i < vs.size(); ++i) {
            take(vs[i].x, vs[i].y);
            if (vs[i].shape != zub3::SegmentShape::arc) {
                continue;
            }
            const zub3::DrawingArc& a = vs[i].arc;
            // An arc is stored on the vertex it ends on, so it starts at the vertex before. vs[i -
            // 1] needs i > 0, which holds because vertex 0 starts the contour and no segment ends
            // there.
            const double from = std::atan2(vs[i - 1].y - a.centre_y, vs[i - 1].x - a.centre_x);
            const double sweep = zub3::arc_sweep(a);
            for (int k = 0; k < 4; ++k) {
                const double at = k * PI / 2;
                // How far the arc has to turn, in its own direction, to reach the axis at k
                // quarter turns. fmod keeps the sign, so a negative turn gets a full one added.
                // From 80 degrees with a sweep of 20, the top at 90 is reached after 10 and
                // counts; the right side at 0 would need 280 and does not.
                double turn = std::fmod(sweep > 0 ? at - from : from - at, 2 * PI);
                turn += turn < 0 ? 2 * PI : 0;
                if (turn <= std::fabs(sweep)) {
                    take(a.centre_x + a.radius * (k == 0   ? 1
                                                  : k == 2 ? -1
                                                           : 0),
                         a.centre_y + a.radius * (k == 1   ? 1
                                                  : k == 3 ? -1
                                                           : 0));
                }
            }
        }
        if (f.circle >= 0) {
            const zub3::DrawingCircle& c = d.circles()[static_cast<size_t>(f.circle)];
            take(c.centre_x - c.radius, c.centre_y - c.radius);
            take(c.centre_x + c.radius, c.centre_y + c.radius);
        }
    }
    return e;
}

// Over every golden job: the box holds each vertex, circle and arc and no
// more (up to where an arc's circle misses its end vertex by a little), and
// the arcs are counted as the contours hold them.
TEST(Drawing, ExtentAndArcCountsOfEveryGoldenJob) {
    const std::vector<std::string> jobs = golden_jobs();
    ASSERT_GT(jobs.size(), 1000u);
    const auto job = std::make_unique<Job>();
    int arcs_out = 0; // jobs where an arc reaches past the vertices' box
    for (const std::string& name : jobs) {
        SCOPED_TRACE(name);
        JobError error;
        ASSERT_TRUE(
            read_job_file((fs::path(ZUB_GOLDEN_DIR) / "batch" / name).c_str(), *job, error));
        const Recorded r = record(*job);
        const zub3::Drawing& d = *r.drawing;
        const zub3::DrawingExtent want = box_of(d);
        const zub3::DrawingExtent& got = d.extent();
        ASSERT_EQ(got.empty, want.empty);
        constexpr double near = 0.5;
        EXPECT_NEAR(got.min_x, want.min_x, near);
        EXPECT_NEAR(got.min_y, want.min_y, near);
        EXPECT_NEAR(got.max_x, want.max_x, near);
        EXPECT_NEAR(got.max_y, want.max_y, near);
        int arcs = 0;
        int two_circle_arcs = 0;
        double vertex_min_y = INFINITY;
        double vertex_max_y = -INFINITY;
        for (const zub3::DrawingFeature& f : d.features()) {
            for (const zub3::DrawingVertex& v : d.contour(f)) {
                const bool arc = v.shape == zub3::SegmentShape::arc;
                arcs += arc ? 1 : 0;
                two_circle_arcs += arc && v.arc.two_circles ? 1 : 0;
                vertex_min_y = std::min(vertex_min_y, double(v.y));
                vertex_max_y = std::max(vertex_max_y, double(v.y));
            }
        }
        EXPECT_EQ(d.arcs(), arcs);
        EXPECT_EQ(d.arcs_of_two_circles(), two_circle_arcs);
        // Jobs with circles are left out, since a circle too can reach past the vertices. The
        // margin of one unit keeps out an arc whose circle merely misses its end vertex by a
        // little.
        arcs_out +=
            d.circles().empty() && (want.min_y < vertex_min_y - 1 || want.max_y > vertex_max_y + 1)
                ? 1
                : 0;
    }
    // The set has arcs that bulge past their vertices, so the box's arcs
    // are tried.
    EXPECT_GT(arcs_out, 10);
}

TEST(Drawing, EachKindOfFeature) {
    struct Case {
        const char* what;
        std::vector<JobRecord> records;
        // per feature: vertices, closed, circle radius (-1 none)
        std::vector<std::tuple<size_t, bool, int>> features;
        std::vector<int16_t> records_drawn; // the vertices' records, in order
    };
    const Case cases[] = {
        {"a closed rectangle",
         {{16, 0, 0, 0}, {17, 0, 100, 0}, {17, 0, 100, 50}, {19, 0, 0, 50}},
         {{4, true, -1}},
         {0, 1, 2, 3}},
        {"an open contour, then a lone start",
         {{16, 0, 0, 0}, {17, 0, 100, 0}, {17, 0, 100, 50}, {18, 0, 500, 500}},
         {{3, false, -1}, {1, false, -1}},
         {0, 1, 2, 3}},
        {"circles, one of negative radius",
         {{64, 1, 100, 100, 20}, {64, 0, 300, 100, -30}},
         {{0, false, 20}, {0, false, 30}},
         {}},
        {"a circle that points continue",
         {{64, 1, 100, 100, 20}, {17, 1, 200, 80}, {19, 1, 200, 0}},
         {{3, true, 20}},
         {0, 1, 2}},
        {"an ignored type and a point dropped as too near a 41",
         {{16, 0, 0, 0}, {99, 0, 7, 7}, {41, 0, 100, 50}, {17, 0, 101, 51}, {17, 0, 200, 0}},
         {{3, false, -1}},
         {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto job = job_of(c.records);
        const Recorded r = record(*job);
        ASSERT_TRUE(r.result.ok) << r.result.reason;
        ASSERT_EQ(r.drawing->features().size(), c.features.size());
        std::vector<int16_t> drawn;
        for (size_t i = 0; i < c.features.size(); ++i) {
            const zub3::DrawingFeature& f = r.drawing->features()[i];
            // A feature with no circle is shown as -1, so one comparison covers both whether there
            // is a circle and how large it is. The job's radius of -30 must come out as 30.
            const auto [vertices, closed, radius] = c.features[i];
            EXPECT_EQ(static_cast<size_t>(f.vertex_count), vertices);
            EXPECT_EQ(f.closed(), closed);
            EXPECT_EQ(f.circle >= 0 ? r.drawing->circles()[static_cast<size_t>(f.circle)].radius
                                    : -1,
                      radius);
            for (const zub3::DrawingVertex& v : r.drawing->contour(f)) {
                drawn.push_back(v.record);
                // A vertex's record is an index into the job's array, so its point can be checked
                // against the source. For type 64 the vertex is the bottom of the circle: centre
                // (100, 100) with radius 20 gives (100, 80).
                const JOB_REC& rec = job->pcArray[v.record];
                // A circle's last point continues: its bottom.
                EXPECT_EQ(v.x, rec.iRec_x);
                EXPECT_EQ(v.y, rec.cRec_type == 64 ? rec.iRec_y - rec.iRec_radius : rec.iRec_y);
            }
        }
        // Collected over all features of the job, so a record left out shows as a gap. In the last
        // case record 1 has an ignored type, and record 3 lies one unit from record 2 in x and in
        // y, which leaves 0, 2 and 4.
        EXPECT_EQ(drawn, c.records_drawn);
    }
}

// The curve the conversion writes straight is straight here: the first
// segment of an open contour that another feature follows.
TEST(Drawing, ACurveWrittenStraightIsStraight) {
    const auto job = job_of({{16, 0, 0, 0},
                             {33, 0, 100, 40},
                             {33, 0, 200, 50},
                             {33, 0, 300, 40},
                             {17, 0, 400, 0},
                             {16, 0, 1000, 1000},
                             {17, 0, 1100, 1000}});
    const Recorded r = record(*job);
    ASSERT_TRUE(r.result.ok);
    const auto vs = r.drawing->contour(r.drawing->features()[0]);
    ASSERT_EQ(vs.size(), 5u);
    // A vertex's shape is that of the segment arriving at it. vs[1] comes from a record of type
    // 33, like vs[2] and vs[3], and is straight all the same, while vs[4] is straight because its
    // record has type 17.
    EXPECT_EQ(vs[1].shape, zub3::SegmentShape::straight);
    EXPECT_EQ(vs[2].shape, zub3::SegmentShape::arc);
    EXPECT_EQ(vs[3].shape, zub3::SegmentShape::arc);
    EXPECT_EQ(vs[4].shape, zub3::SegmentShape::straight);
}

// What the plot cannot hold is not exported, with the record that says why.
TEST(Drawing, AJobThePlotCannotHoldIsRefused) {
    struct Case {
        const char* what;
        std::vector<JobRecord> records;
        const char* reason;
    };
    // From 29539 to -23719 is 53258 units, past the limit of 32767. A radius of 16384 makes a
    // circle 32768 wide, one unit too many.
    const Case cases[] = {
        {"a contour wider than 32767 units",
         {{16, 0, 29539, -91}, {17, 0, -23719, -99}, {17, 0, 0, 500}},
         "record 0: its point is more than 32767 units"},
        {"a circle of radius 16384",
         {{16, 0, 0, 0}, {17, 0, 5, 5}, {64, 0, 0, 0, 16384}},
         "record 2: its circle is wider"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto job = job_of(c.records);
        const Recorded r = record(*job);
        EXPECT_FALSE(r.result.ok);
        EXPECT_EQ(r.result.reason.rfind(c.reason, 0), 0u) << r.result.reason;
        std::vector<uint8_t> out;
        const zub3::ExportResult e = zub3::export_job(*job, zub3::ExportFormat::dxf, out);
        EXPECT_FALSE(e.ok);
        EXPECT_TRUE(out.empty());
    }
    // The largest that fit.
    const auto fits = job_of({{16, 0, -16384, 0}, {17, 0, 16383, 0}, {64, 0, 0, 0, 16383}});
    // Just inside both limits: from -16384 to 16383 is exactly 32767 units, and the circle is
    // 32766 wide.
    EXPECT_TRUE(record(*fits).result.ok);
}

// ---- the writers ----

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The ENTITIES section's entities as (group code, value) pairs.
std::vector<Pairs> entities(const std::string& dxf) {
    std::vector<Pairs> out;
    std::istringstream lines(dxf);
    std::string code, value;
    bool in_entities = false;
    // DXF comes in pairs of lines, a group code and its value, so they are read two at a time. A
    // code 0 starts a new entity and is itself the first pair in it, which is why the tests find
    // an entity's type in its pair 0.
    while (std::getline(lines, code) && std::getline(lines, value)) {
        if (code == "2" && value == "ENTITIES") {
            in_entities = true;
        } else if (in_entities && code == "0" && value == "ENDSEC") {
            break;
        } else if (in_entities && code == "0") {
            out.emplace_back();
        }
        if (in_entities && !out.empty()) {
            out.back().emplace_back(code, value);
        }
    }
    return out;
}

// Gives the first value with that code, or an empty string if there is none. A polyline repeats
// codes 10 and 20 for its vertices, so those have to be walked by hand.
std::string value_of(const Pairs& pairs, const std::string& code) {
    for (const auto& [c, v] : pairs) {
        if (c == code) {
            return v;
        }
    }
    return "";
}

// A closed contour of a straight side and three quarter circles about
// (100, 100) back to its start, a circle, and a lone start.
const std::vector<JobRecord> rounded_plate = {
    {16, 1, 0, 0},   {17, 1, 100, 0}, {41, 1, 200, 100},     {41, 1, 100, 200},
    {41, 1, 0, 100}, {19, 1, 0, 0},   {64, 0, 500, 500, 40}, {18, 0, 1000, 0}};

TEST(Dxf, ContoursArcsCirclesAndTheirLayers) {
    const auto job = job_of(rounded_plate);
    const Recorded r = record(*job);
    ASSERT_TRUE(r.result.ok);
    const std::string dxf = write(*r.drawing, zub3::ExportFormat::dxf);
    // Pure ASCII, lines of group code and value, ending as DXF ends.
    for (const char c : dxf) {
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    }
    EXPECT_TRUE(dxf.ends_with("\n0\nEOF\n"));
    EXPECT_NE(dxf.find("\n9\n$INSUNITS\n70\n0\n"), std::string::npos);
    EXPECT_NE(dxf.find("\n9\n$EXTMIN\n10\n0\n20\n0\n30\n0\n"), std::string::npos);
    // The right edge is the lone start at x = 1000. The top is that of the circle, centred at y =
    // 500 with radius 40, hence 540.
    EXPECT_NE(dxf.find("\n9\n$EXTMAX\n10\n1000\n20\n540\n30\n0\n"), std::string::npos);
    // The active view, amid text that no drawing changes, opens on the
    // extent: its centre, a tenth more than its height, its width to height.
    const size_t view = dxf.find("\n2\n*ACTIVE\n");
    ASSERT_NE(view, std::string::npos);
    // Looks for the code on a line of its own after the view's name. The 4 skips a newline, two
    // digits and a newline, so it works for two-digit codes; -1 stands for a code that is missing.
    const auto view_value = [&](const char* code) {
        const size_t at = dxf.find(std::string("\n") + code + "\n", view);
        return at == std::string::npos ? -1.0 : std::stod(dxf.substr(at + 4));
    };
    EXPECT_EQ(view_value("12"), 500);
    EXPECT_EQ(view_value("22"), 270);
    EXPECT_NEAR(view_value("40"), 594, 1e-9);
    EXPECT_NEAR(view_value("41"), 1000.0 / 540, 1e-12);
    EXPECT_LT(dxf.find("\n12\n", view), dxf.find("\n13\n", view));
    EXPECT_LT(dxf.find("\n37\n", view), dxf.find("\n40\n", view));
    // The closed contour comes back to its start: five vertices, closed,
    // its arcs' bulges on the vertices they start from, anticlockwise > 0.
    const std::vector<Pairs> ents = entities(dxf);
    ASSERT_EQ(ents.size(), 3u);
    const Pairs& poly = ents[0];
    EXPECT_EQ(poly[0].second, "LWPOLYLINE");
    EXPECT_EQ(value_of(poly, "8"), "closed_contour");
    // The job's contour has six points, but the last is back at the start. It is not written
    // again: flag 70 = 1 closes the polyline over the last side, from (0, 100) to (0, 0).
    EXPECT_EQ(value_of(poly, "90"), "5");
    EXPECT_EQ(value_of(poly, "70"), "1");
    std::vector<std::string> vertices;
    // A vertex is codes 10 and 20, then 42 if an arc leaves it, so the two pairs after code 10 are
    // looked at. Only the sign of the bulge is kept. The missing mark on 0,100 means that the
    // closing side is straight.
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
        if (poly[i].first == "10") {
            std::string v = poly[i].second + "," + poly[i + 1].second;
            if (i + 2 < poly.size() && poly[i + 2].first == "42") {
                v += std::stod(poly[i + 2].second) > 0 ? " +" : " -";
            }
            vertices.push_back(v);
        }
    }
    EXPECT_EQ(vertices,
              (std::vector<std::string>{"0,0", "100,0 +", "200,100 +", "100,200 +", "0,100"}));
    EXPECT_EQ(ents[1][0].second, "CIRCLE");
    EXPECT_EQ(value_of(ents[1], "8"), "circle");
    EXPECT_EQ(value_of(ents[1], "10") + " " + value_of(ents[1], "20") + " " +
                  value_of(ents[1], "40"),
              "500 500 40");
    EXPECT_EQ(ents[2][0].second, "POINT");
    EXPECT_EQ(value_of(ents[2], "8"), "open_contour");
    // Every handle once, all below the seed.
    std::set<unsigned> handles;
    unsigned seed = 0;
    std::istringstream lines(dxf);
    std::string code, value, last_var;
    while (std::getline(lines, code) && std::getline(lines, value)) {
        // The seed in the header also has code 5, so it is told from a handle by the variable
        // named before it. last_var keeps its value after the header ends, which is why seed == 0
        // is tested as well: after the first hit, a code 5 is taken as a handle.
        if (code == "9") {
            last_var = value;
        } else if (code == "5" || code == "105") {
            const unsigned h = std::stoul(value, nullptr, 16);
            if (last_var == "$HANDSEED" && seed == 0) {
                seed = h;
            } else {
                EXPECT_TRUE(handles.insert(h).second) << value;
            }
        }
    }
    EXPECT_GT(seed, *handles.rbegin());
}

TEST(Dxf, TheNameInAnyBytesStaysOneAsciiLine) {
    const std::string name("\x01\r\n\\U+0041\x82<&>\"", 15);
    const auto job = job_of({{16, 0, 0, 0}, {17, 0, 10, 0}}, name);
    const Recorded r = record(*job);
    zub3::ExportInfo info;
    info.number = 42;
    const std::string dxf = write(*r.drawing, zub3::ExportFormat::dxf, info);
    // The comment stands before the first section, so everything up to there has to be the two
    // lines expected. The name's own backslash is written as an escape too, \U+005C, so the U+0041
    // that follows it stays plain text and does not turn into a letter.
    const std::string first = dxf.substr(0, dxf.find("\n0\nSECTION"));
    EXPECT_EQ(first, "999\nZUB 3 job \"\\U+263A\\U+266A\\U+25D9\\U+005CU+0041\\U+00E9<&>\"\" "
                     "(number 42), exported by zub3totd");
}

TEST(Svg, GeometryWithYNegated) {
    const auto job = job_of(rounded_plate, "<b>&\"x\"\x01");
    const Recorded r = record(*job);
    const std::string svg = write(*r.drawing, zub3::ExportFormat::svg);
    EXPECT_NE(svg.find("<title>&lt;b&gt;&amp;&quot;x&quot;\xE2\x98\xBA</title>"),
              std::string::npos);
    // The extent is 0..1000 by 0..540 (the circle reaches 540): y negated.
    EXPECT_NE(svg.find("viewBox=\"0 -540 1000 540\""), std::string::npos) << svg;
    // Anticlockwise arcs in the job are sweep 0 once y is negated.
    EXPECT_NE(svg.find("<path d=\"M0 0L100 0A"), std::string::npos);
    // After the radii come rotation 0, large-arc 0, sweep 0 and the end point: (200, 100) in the
    // job becomes 200 -100.
    EXPECT_NE(svg.find(" 0 0 0 200 -100A"), std::string::npos) << svg;
    EXPECT_NE(svg.find("Z\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<circle cx=\"500\" cy=\"-500\" r=\"40\"/>"), std::string::npos);
    EXPECT_EQ(svg.find("vector-effect"), std::string::npos) << "not SVG 1.1";
}

TEST(Writers, AnEmptyJobIsAnEmptyDrawing) {
    const auto job = job_of({});
    const Recorded r = record(*job);
    ASSERT_TRUE(r.result.ok);
    EXPECT_TRUE(r.drawing->extent().empty);
    // A viewBox with no width or height turns off drawing in SVG, so an empty drawing gets a unit
    // square.
    EXPECT_NE(write(*r.drawing, zub3::ExportFormat::svg).find("viewBox=\"0 0 1 1\""),
              std::string::npos);
    EXPECT_TRUE(write(*r.drawing, zub3::ExportFormat::dxf).ends_with("\n0\nEOF\n"));
    EXPECT_TRUE(write(*r.drawing, zub3::ExportFormat::pdf).starts_with("%PDF-"));
}

// The same job gives the same bytes: no time of the run in any format.
TEST(Writers, TheSameJobGivesTheSameBytes) {
    const auto job = job_of({{16, 0, 0, 0}, {33, 0, 50, 20}, {33, 0, 100, 0}, {64, 1, 0, 0, 9}});
    zub3::ExportInfo info;
    info.number = 7;
    info.date = "2024-05-31";
    for (const zub3::ExportFormat f :
         {zub3::ExportFormat::dxf, zub3::ExportFormat::svg, zub3::ExportFormat::pdf}) {
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(zub3::export_job(*job, f, a, info).ok);
        ASSERT_TRUE(zub3::export_job(*job, f, b, info).ok);
        EXPECT_EQ(a, b) << zub3::export_format_name(f);
    }
}

TEST(PdfLayout, TheDrawingFitsBelowTheTitle) {
    struct Case {
        zub3::DrawingExtent extent;
        bool landscape;
    };
    // Twice as wide as high asks for a landscape page; a tall drawing, a single point and no
    // drawing at all get portrait. The last two have no size to scale by: were the scale infinite
    // or undefined, the comparisons below would fail for them.
    for (const Case& c :
         {Case{{false, 0, 0, 2000, 1000}, true}, Case{{false, 0, 0, 10, 3000}, false},
          Case{{false, 5, 5, 5, 5}, false}, Case{{}, false}}) {
        const zub3::PdfPageLayout l = zub3::pdf_page_layout(c.extent);
        EXPECT_EQ(l.width > l.height, c.landscape);
        const double w = (c.extent.max_x - c.extent.min_x) * l.scale;
        const double h = (c.extent.max_y - c.extent.min_y) * l.scale;
        EXPECT_GE(l.origin_x, l.area_x - 1e-9);
        EXPECT_GE(l.origin_y, l.area_y - 1e-9);
        EXPECT_LE(l.origin_x + w, l.area_x + l.area_width + 1e-9);
        EXPECT_LE(l.origin_y + h, l.area_y + l.area_height + 1e-9);
        // Scaled to fit: one side fills its room.
        if (w > 0 || h > 0) {
            EXPECT_TRUE(std::fabs(w - l.area_width) < 1e-9 || std::fabs(h - l.area_height) < 1e-9);
        }
        EXPECT_GT(l.area_y, 28); // the title line's room above
    }
}

// ---- the text ----

// put_decimal and TextOut::integer write what std::to_chars writes, and
// nothing outside the characters they say they wrote: the edges of every
// length and of the types, then a seeded sweep of every magnitude.
TEST(TextOut, IntegersAsToCharsWritesThem) {
    std::vector<long long> values = {0,
                                     1,
                                     -1,
                                     INT32_MIN,
                                     INT32_MAX,
                                     INT32_MIN + 1LL,
                                     INT32_MAX + 1LL,
                                     INT32_MIN - 1LL,
                                     UINT32_MAX,
                                     UINT32_MAX + 1LL,
                                     LLONG_MIN,
                                     LLONG_MAX};
    // For each power of ten, the value below, the power and the value above: 99, 100, 101 and so
    // on, where the number of digits changes. It goes up to 10 to the 12th, so beyond 32 bits as
    // well.
    for (long long p = 10; p <= 1000000000000LL; p *= 10) {
        for (const long long v : {p - 1, p, p + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    std::mt19937_64 random(20261225);
    for (int i = 0; i < 1000000; ++i) {
        // A width of 0 to 33 bits, then a sign: short numbers as often as long.
        const int bits = static_cast<int>(random() % 34);
        // bits = 3 masks down to 0 to 7, bits = 0 leaves just 0, and bits = 33 reaches past the
        // 32-bit types, where only TextOut is tried. Without the mask nearly all numbers would be
        // long.
        const auto magnitude = static_cast<long long>(random() & ((1ULL << bits) - 1));
        values.push_back(random() % 2 != 0 ? -magnitude : magnitude);
    }
    const auto expected = [](long long v) {
        char buf[24];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    std::string all;
    for (const long long v : values) {
        SCOPED_TRACE(v);
        const std::string want = expected(v);
        all += want;
        all += ' ';
        // Guards either side of the room the call is given.
        char buf[4 + 11 + 4];
        std::memset(buf, '#', sizeof buf);
        // Each overload is tried where its type can hold the value, so numbers from 0 to INT32_MAX
        // go through both. The room of 11 characters fits the longest, -2147483648. put_decimal
        // returns the end of what it wrote and adds no terminator, so the guard right after the
        // digits must still be there.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            char* end = zub3::put_decimal(buf + 4, static_cast<int32_t>(v));
            ASSERT_EQ(std::string(buf + 4, end), want);
            ASSERT_EQ(std::string(buf, 4), "####");
            ASSERT_EQ(std::string(end, buf + sizeof buf),
                      std::string(static_cast<size_t>(buf + sizeof buf - end), '#'));
        }
        if (v >= 0 && v <= UINT32_MAX) {
            std::memset(buf, '#', sizeof buf);
            char* end = zub3::put_decimal(buf + 4, static_cast<uint32_t>(v));
            ASSERT_EQ(std::string(buf + 4, end), want);
            ASSERT_EQ(std::string(buf, 4), "####");
            ASSERT_EQ(std::string(end, buf + sizeof buf),
                      std::string(static_cast<size_t>(buf + sizeof buf - end), '#'));
        }
    }
    // Through TextOut, its buffer filled and flushed many times over.
    std::vector<uint8_t> out;
    {
        // The inner block ends t before out is read, since t gathers text in a buffer of its own
        // and may still hold the last part.
        zub3::TextOut t(out);
        for (const long long v : values) {
            t.integer(v).put(' ');
        }
    }
    ASSERT_GT(out.size(), 16384u * 8);
    EXPECT_TRUE(text_of(out) == all);
}

// ---- the public calls ----

TEST(Api, FormatsNumbersAndDates) {
    // Starts as pdf, so the first parse has to change it. Case does not matter, but the whole word
    // must match: a prefix, a trailing space or a longer word is refused.
    zub3::ExportFormat f = zub3::ExportFormat::pdf;
    EXPECT_TRUE(zub3::parse_export_format("DXF", f));
    EXPECT_EQ(f, zub3::ExportFormat::dxf);
    EXPECT_TRUE(zub3::parse_export_format("Svg", f));
    EXPECT_EQ(f, zub3::ExportFormat::svg);
    for (const char* bad : {"", "dx", "dxf ", "pdfa", "plt"}) {
        EXPECT_FALSE(zub3::parse_export_format(bad, f)) << bad;
    }
    EXPECT_STREQ(zub3::export_format_name(zub3::ExportFormat::pdf), "pdf");
    // The number is made of the digits of the file name without folder and extension, leading
    // zeros dropped. The whole of that name has to be digits, and ten of them are too many;
    // anything else gives -1.
    EXPECT_EQ(zub3::export_job_number("0042.job"), 42);
    EXPECT_EQ(zub3::export_job_number("jobs/07/0420.JOB"), 420);
    EXPECT_EQ(zub3::export_job_number("9999"), 9999);
    for (const char* bad : {"", ".job", "42a.job", "-1.job", "1234567890.job", "a/"}) {
        EXPECT_EQ(zub3::export_job_number(bad), -1) << bad;
    }
    EXPECT_EQ(zub3::export_date(0).size(), 10u);
}

TEST(Api, JobFileBytesGiveTheReaderReason) {
    std::vector<uint8_t> bytes = test_support::job_bytes("cut", {{16, 0, 0, 0}, {17, 0, 9, 9}});
    // Five bytes are taken off the end, so the reader runs out of data before the job is complete.
    // out starts with three bytes in it, so finding it empty shows that the failed call cleared
    // it.
    bytes.resize(bytes.size() - 5);
    std::vector<uint8_t> out{1, 2, 3};
    const zub3::ExportResult r = zub3::export_job(bytes, zub3::ExportFormat::svg, out);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find("cut short"), std::string::npos) << r.reason;
    EXPECT_TRUE(out.empty());
}

TEST(Api, WriteFileReplacesWholeOrSaysWhy) {
    ScratchDir dir("zub-export");
    const auto job = job_of({{16, 0, 0, 0}, {17, 0, 10, 0}});
    zub3::Exporter exporter;
    const fs::path target = dir / "a.dxf";
    test_support::write_text(target, "old");
    ASSERT_TRUE(exporter.write_file(target.c_str(), *job, zub3::ExportFormat::dxf, {}).ok);
    EXPECT_TRUE(test_support::read_text(target).ends_with("EOF\n"));
    fs::create_directory(dir / "d");
    // A directory cannot be replaced by a file. The call has to fail with the system's error
    // number as well as a reason in words.
    const zub3::ExportResult r =
        exporter.write_file((dir / "d").c_str(), *job, zub3::ExportFormat::svg, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_FALSE(r.reason.empty());
}

// A book appears at close(), whole; one not closed leaves the old file.
TEST(PdfBook, WrittenAsItGoesAndPublishedAtClose) {
    ScratchDir dir("zub-export");
    const fs::path target = dir / "book.pdf";
    test_support::write_text(target, "old");
    const auto job = job_of({{16, 0, 0, 0}, {33, 0, 50, 20}, {33, 0, 100, 0}});
    {
        // This book goes out of scope with a page in it and no call of close, and the file that
        // was there before must be untouched.
        zub3::PdfBook book;
        ASSERT_TRUE(book.open(target.c_str()).ok);
        zub3::ExportInfo info;
        info.folder = "a";
        ASSERT_TRUE(book.add_job(*job, info).ok);
        EXPECT_EQ(book.pages(), 1);
    }
    EXPECT_EQ(test_support::read_text(target), "old");
    zub3::PdfBook book;
    ASSERT_TRUE(book.open(target.c_str()).ok);
    for (int i = 0; i < 30; ++i) {
        zub3::ExportInfo info;
        info.number = i;
        info.folder = i < 10 ? "2019/03" : "2019/04";
        ASSERT_TRUE(book.add_job(*job, info).ok);
    }
    EXPECT_EQ(test_support::read_text(target), "old");
    ASSERT_TRUE(book.close().ok);
    const std::string pdf = test_support::read_text(target);
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
    EXPECT_FALSE(book.close().ok);
    EXPECT_FALSE(book.add_job(*job, {}).ok);

    zub3::PdfBook nowhere;
    // The missing folder has to show at open already, before any page is made, and with the
    // system's own error number.
    const zub3::ExportResult r = nowhere.open((dir / "no" / "such" / "book.pdf").c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ENOENT);
}

// zubview --format: one job in each format, and what it refuses.
TEST(Zubview, ExportsAJobFileAndRefusesWhatIsNotOne) {
    ScratchDir dir("zub-export");
    const fs::path job = dir / "0042.job";
    test_support::write_bytes(
        job, test_support::job_bytes("Plate", {{16, 0, 0, 0}, {33, 0, 50, 20}, {33, 0, 100, 0}}));
    // The last format is in upper case and goes to a file of its own, out.PDF, to show that the
    // command line takes either case.
    for (const char* f : {"dxf", "svg", "pdf", "PDF"}) {
        const fs::path out = dir / (std::string("out.") + f);
        const test_support::ProcessResult r =
            test_support::run_process({ZUBVIEW_BIN, job.string(), "--format", f, "-o", out});
        EXPECT_EQ(r.status, 0) << f << r.err;
        EXPECT_GT(fs::file_size(out), 100u) << f;
    }
    // The number comes from the job file's name, 0042.job; no option gives it.
    EXPECT_NE(test_support::read_text(dir / "out.dxf").find("(number 42)"), std::string::npos);

    struct Refusal {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const fs::path plot = dir / "0042.plt";
    test_support::write_bytes(plot, convert_to_bytes(*std::make_unique<detail::Converter>(),
                                                     *job_of({{16, 0, 0, 0}, {17, 0, 5, 5}})));
    const fs::path wide = dir / "wide.job";
    test_support::write_bytes(
        wide, test_support::job_bytes("w", {{16, 0, 29539, -91}, {17, 0, -23719, -99}}));
    // Exit status 2 is for a command line that cannot be carried out as given. Status 1 is for the
    // files: a plot where a job is needed, a job too wide to export (29539 to -23719 is 53258
    // units), an output path that is a directory. The text looked for has to be on standard error.
    const Refusal refusals[] = {
        {{job.string(), "--format", "dwg", "-o", (dir / "x").string()}, 2, "not dxf, svg or pdf"},
        {{job.string(), "--format", "dxf"}, 2, "no -o"},
        {{job.string(), "--format", "dxf", "--with", job.string(), "-o", "x"}, 2, "--with"},
        {{"--dump", job.string(), "--format", "dxf"}, 2, "--dump takes"},
        {{plot.string(), "--format", "svg", "-o", (dir / "x").string()}, 1, "expected a job file"},
        {{wide.string(), "--format", "svg", "-o", (dir / "x").string()},
         1,
         "cannot be exported: record 0"},
        {{job.string(), "--format", "svg", "-o", dir.path().string()}, 1, "Is a directory"},
    };
    for (const Refusal& c : refusals) {
        std::vector<std::string> argv{ZUBVIEW_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test_support::ProcessResult r = test_support::run_process(argv);
        EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The refused runs that name x in the scratch folder as their output must not leave a file
    // there, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "x"));
}

} // namespace
