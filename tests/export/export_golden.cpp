// export_golden: every golden job that converts, exported for the checks of
// export_check.py, with what those checks compare against:
//   NNNN.dxf, NNNN.svg, NNNN.pdf  the exports, as zubview --format writes them
//   NNNN.zv.svg                   zubview's drawing of the job's plot
//   NNNN.json                     per contour its records, per arc the circle
//                                 the conversion fitted, worked out here
//                                 apart from the exporter (the reference
//                                 CL_CALARC, or the circle through the
//                                 curve's ends and middle), and the PDF
//                                 page's layout
//   book.pdf                      all of them, a folder a kind of job
//   hostile-N.{dxf,svg,pdf}, hostile-book.pdf  names of every awkward kind
// Exits 1 when a plot written with the exporter watching differs from the
// golden one, or an export fails.
//   export_golden GOLDEN_BATCH_DIR OUT_DIR
#include "job_export.h"
#include "plot_reader.h"
#include "plot_writer.h"
#include "reference_arc_fit.h"
#include "test_support.h"
#include "writers.h"
#include "zv_view.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zub3;

namespace {

namespace fs = std::filesystem;

// The fits as the converter told them, beside the recorder that exports.
class FitLog final : public ConversionObserver {
  public:
    // The log stands between the converter and the recorder. It notes each fit and passes every
    // event on, so the drawing comes out as if the recorder were watching alone. It holds only a
    // reference, so the recorder has to outlive it.
    explicit FitLog(zub3::DrawingRecorder& r) : rec_(r) {}
    // A fit's points are relative to its feature's origin, so ox and oy are copied in with it, and
    // adding them gives the drawing's coordinates. With origin (1000, 200), a curve that ends at
    // (50, 20) ends on the vertex (1050, 220).
    struct Fit {
        int feature;
        int vertex; // of the segment's end, in its feature's contour
        int32_t ox, oy;
        CurveFit fit;
    };
    std::vector<Fit> fits;
    // Starts at -1 because feature_begin counts up before anything is logged. The first feature is
    // then 0, the index it has in drawing->features(), which is how export_one pairs fits with
    // contours.
    int feature = -1;

    void feature_begin(int32_t x, int32_t y) override {
        ++feature;
        ox_ = x;
        oy_ = y;
        rec_.feature_begin(x, y);
    }
    void contour_point(int16_t pos, int16_t record, uint8_t type, int16_t x, int16_t y) override {
        // The first point's position is the base for numbering the contour: if it is 7, a curve
        // ending at position 9 gets vertex 2. If a contour's first point went unnoticed, its fits
        // would be counted from the contour before.
        if (type == PT_FIRST) {
            first_pos_ = pos;
        }
        rec_.contour_point(pos, record, type, x, y);
    }
    void curve(int16_t pos, const CurveFit& fit) override {
        fits.push_back({feature, pos - first_pos_, ox_, oy_, fit});
        rec_.curve(pos, fit);
    }
    void straight(int16_t pos) override { rec_.straight(pos); }
    void circle(int16_t record, int32_t x, int32_t y, int16_t r) override {
        rec_.circle(record, x, y, r);
    }
    void feature_end(uint8_t kind) override { rec_.feature_end(kind); }

  private:
    zub3::DrawingRecorder& rec_;
    int32_t ox_ = 0, oy_ = 0;
    int first_pos_ = 0;
};

struct Circle {
    bool ok = false;
    double cx = 0, cy = 0, r = 0;
};

// The circles of a fit, worked out without the exporter: the reference copy
// of the circle fit, behind (P0 P1 P2) unless the fit uses only the circle
// ahead, ahead (P1 P2 P3) unless it uses only the one behind.
void expected_circles(const CurveFit& f, Circle& behind, Circle& ahead) {
    const double* p = f.dPoints;
    // iNeighbours picks the circles: 0 asks for the one behind, 1 for the one ahead, 2 for both. A
    // circle not asked for is left as the caller made it, with ok false, and becomes null in the
    // JSON.
    if (f.iNeighbours != 1) {
        const double q[6] = {f.dPrev[0], f.dPrev[1], p[0], p[1], p[2], p[3]};
        // A tangent concerns one side only: kind 2 the circle behind, kind 1 the circle ahead. For
        // the other side kind falls back to 0, a circle through the three points, and the flag
        // after it follows: 1 with a tangent, 0 without.
        const int16_t kind = f.iTangents == 2 ? 2 : 0;
        CL_ARC arc{0, 0, 0, 0};
        reference::CL_CALARC(q, kind, kind != 0 ? 1 : 0, &arc);
        behind = {arc.iDir != 0, arc.dXc, arc.dYc, arc.dRadius};
    }
    if (f.iNeighbours != 0) {
        const int16_t kind = f.iTangents == 1 ? 1 : 0;
        CL_ARC arc{0, 0, 0, 0};
        reference::CL_CALARC(p, kind, kind != 0 ? 1 : 0, &arc);
        ahead = {arc.iDir != 0, arc.dXc, arc.dYc, arc.dRadius};
    }
}

// How far the fitted cubic gets from the exported arc, sampled: a point's
// distance from the arc, or from its nearer end where it is beyond them.
double deviation(const CurveFit& f, const zub3::DrawingArc& a, int32_t ox, int32_t oy) {
    const double start = std::atan2(f.dPoints[1] + oy - a.centre_y, f.dPoints[0] + ox - a.centre_x);
    const double sweep = zub3::arc_sweep(a);
    const double two_pi = 2 * std::acos(-1.0);
    double worst = 0;
    // Takes 63 samples inside the curve. The ends, k = 0 and k = 64, are left out because the
    // cubic passes through P1 and P2 there, which are the arc's own ends.
    for (int k = 1; k < 64; ++k) {
        const double t = k / 64.0, u = 1 - t;
        const double x = u * u * u * f.dPoints[0] + 3 * u * u * t * f.dCtl[0] +
                         3 * u * t * t * f.dCtl[2] + t * t * t * f.dPoints[2] + ox;
        const double y = u * u * u * f.dPoints[1] + 3 * u * u * t * f.dCtl[1] +
                         3 * u * t * t * f.dCtl[3] + t * t * t * f.dPoints[3] + oy;
        // Turns the sample's angle into how far round from the start it lies, in the arc's own
        // direction. The raw difference is between -2 pi and 2 pi, so adding 4 pi keeps the
        // operand of fmod positive. Anticlockwise from 3.0 to a point at -3.0 gives -6.0, then
        // 6.566, then 0.283. Clockwise arcs get the mirror image, zero or negative.
        double along = std::atan2(y - a.centre_y, x - a.centre_x) - start;
        along = sweep >= 0 ? std::fmod(along + 2 * two_pi, two_pi)
                           : -std::fmod(-along + 2 * two_pi, two_pi);
        double d;
        // A point just before the start comes out as nearly a full turn, more than the sweep. It
        // is then measured to the nearer end, not to a part of the circle that the arc does not
        // cover.
        if (std::fabs(along) <= std::fabs(sweep)) {
            d = std::fabs(std::hypot(x - a.centre_x, y - a.centre_y) - a.radius);
        } else {
            d = std::min(std::hypot(x - f.dPoints[0] - ox, y - f.dPoints[1] - oy),
                         std::hypot(x - f.dPoints[2] - ox, y - f.dPoints[3] - oy));
        }
        worst = std::max(worst, d);
    }
    return worst;
}

// Seventeen significant digits give back the same double when read, so the checks compare
// unrounded values.
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

bool save(const fs::path& p, std::span<const uint8_t> bytes) {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(o);
}

bool save_text(const fs::path& p, const std::string& s) {
    return save(p, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// fitted counts the arcs made from one circle; the rest of arcs had two to choose from. The beyond
// counts overlap: a deviation of 12 units adds one to all three.
struct Totals {
    int jobs = 0, arcs = 0, fitted = 0, failures = 0;
    double worst_deviation = 0;
    std::string worst_job;
    int beyond[3] = {}; // arcs the curve leaves by more than 0.5, 1 and 10 units
};

// One job's exports and its facts; false after a message.
bool export_one(const fs::path& job_file, const fs::path& golden_plot, const fs::path& out,
                const std::string& stem, const std::string& kind, zub3::PdfBook& book,
                Totals& totals) {
    const auto job = std::make_unique<Job>();
    JobError error;
    if (!read_job_file(job_file.c_str(), *job, error)) {
        std::fprintf(stderr, "%s: %s\n", job_file.c_str(), error.message().c_str());
        return false;
    }
    // A new converter for each job, so nothing carried over from the job before can reach the plot
    // that is compared with the golden one.
    const auto converter = std::make_unique<detail::Converter>();
    const auto drawing = std::make_unique<zub3::Drawing>();
    zub3::DrawingRecorder recorder(*drawing);
    FitLog log(recorder);
    const auto plot = std::make_unique<PlotBuffer>();
    ConversionReport report;
    // The order matters: begin readies the drawing for this job, convert feeds it through log, and
    // finish says whether it can be exported. Passing the recorder to convert directly would leave
    // log.fits empty, and the JSON would have no arcs.
    recorder.begin(*job);
    converter->convert(*job, *plot, &report, &log);
    const zub3::ExportResult recorded = recorder.finish();

    // A plot mismatch or a failed export sets ok to false and the work goes on, so the job's other
    // files are still there to look at. The early returns are for a job that cannot be read, one
    // the recorder refuses, and one whose plot does not read back.
    bool ok = true;
    if (!golden_plot.empty() &&
        test_support::read_bytes(golden_plot) !=
            std::vector<uint8_t>(plot->bytes().begin(), plot->bytes().end())) {
        std::fprintf(stderr, "%s: the plot written with an observer is not the golden one\n",
                     stem.c_str());
        ok = false;
    }
    // A refused job gets no files and no page in the book, and is not counted in totals.jobs.
    // Returning ok, not false, means the refusal alone is no failure, while a plot mismatch found
    // above still is.
    if (!recorded.ok) {
        // The checks tell whether it should have been.
        std::fprintf(stderr, "%s: not exported: %s\n", stem.c_str(), recorded.reason.c_str());
        return ok;
    }

    zub3::ExportInfo info;
    info.number = zub3::export_job_number(job_file.filename().string());
    // A fixed date, as the day of the run would make the exports differ from one day to the next.
    info.date = "2024-05-31";
    info.folder = kind;
    for (const zub3::ExportFormat f :
         {zub3::ExportFormat::dxf, zub3::ExportFormat::svg, zub3::ExportFormat::pdf}) {
        std::vector<uint8_t> bytes;
        const zub3::ExportResult r = zub3::write_drawing(*drawing, f, info, bytes);
        if (!r.ok || !save(out / (stem + "." + zub3::export_format_name(f)), bytes)) {
            std::fprintf(stderr, "%s: %s: %s\n", stem.c_str(), zub3::export_format_name(f),
                         r.reason.c_str());
            ok = false;
        }
    }
    if (!book.add_page(*drawing, info).ok) {
        std::fprintf(stderr, "%s: the book refused its page\n", stem.c_str());
        ok = false;
    }

    Plot zplot;
    PlotError plot_error;
    if (!read_plot(plot->bytes(), zplot, plot_error)) {
        std::fprintf(stderr, "%s: its plot does not read back\n", stem.c_str());
        return false;
    }
    save_text(out / (stem + ".zv.svg"), zv_plot_svg(zplot, nullptr, 800, false, nullptr));

    // The facts, as JSON.
    std::ostringstream j;
    j << "{\"job\":\"" << stem << "\",\"kind\":\"" << kind << "\",\"features\":[";
    const auto features = drawing->features();
    for (size_t fi = 0; fi < features.size(); ++fi) {
        const zub3::DrawingFeature& f = features[fi];
        j << (fi ? "," : "") << "{\"kind\":" << int(f.kind)
          << ",\"closed\":" << (f.closed() ? "true" : "false") << ",\"circle\":";
        if (f.circle >= 0) {
            const zub3::DrawingCircle& c = drawing->circles()[static_cast<size_t>(f.circle)];
            j << c.record;
        } else {
            j << "null";
        }
        j << ",\"records\":[";
        const auto vs = drawing->contour(f);
        for (size_t i = 0; i < vs.size(); ++i) {
            j << (i ? "," : "") << vs[i].record;
        }
        j << "],\"arcs\":{";
        bool first_arc = true;
        for (const FitLog::Fit& fit : log.fits) {
            if (fit.feature != static_cast<int>(fi)) {
                continue;
            }
            // An arc belongs to the vertex it ends on, so index 0, where a contour starts, cannot
            // have one. The coordinates are compared exactly: origin plus P2 must be the very
            // whole numbers of the vertex, or fits and contour have come out of step.
            const auto at = static_cast<size_t>(fit.vertex);
            if (at == 0 || at >= vs.size() || vs[at].x != fit.ox + fit.fit.dPoints[2] ||
                vs[at].y != fit.oy + fit.fit.dPoints[3]) {
                std::fprintf(stderr, "%s: a fit that ends on no vertex\n", stem.c_str());
                ok = false;
                continue;
            }
            if (vs[at].shape != zub3::SegmentShape::arc) {
                continue; // a curve that lies on its chord: exported straight
            }
            const CurveFit& cf = fit.fit;
            // The cubic at t = 1/2, where the weights are 1, 3, 3 and 1 over 8. From 0 to 30 with
            // controls at 10 and 20 it is (0 + 30 + 60 + 30) / 8 = 15.
            const double qx = (cf.dPoints[0] + 3 * cf.dCtl[0] + 3 * cf.dCtl[2] + cf.dPoints[2]) / 8;
            const double qy = (cf.dPoints[1] + 3 * cf.dCtl[1] + 3 * cf.dCtl[3] + cf.dPoints[3]) / 8;
            Circle behind, ahead;
            expected_circles(cf, behind, ahead);
            const double dev = deviation(cf, vs[at].arc, fit.ox, fit.oy);
            ++totals.arcs;
            totals.fitted += vs[at].arc.two_circles ? 0 : 1;
            totals.beyond[0] += dev > 0.5 ? 1 : 0;
            totals.beyond[1] += dev > 1 ? 1 : 0;
            totals.beyond[2] += dev > 10 ? 1 : 0;
            if (dev > totals.worst_deviation) {
                totals.worst_deviation = dev;
                totals.worst_job = stem;
            }
            const auto circle = [&](const Circle& c) {
                return c.ok ? "{\"c\":[" + num(c.cx + fit.ox) + "," + num(c.cy + fit.oy) +
                                  "],\"r\":" + num(c.r) + "}"
                            : std::string("null");
            };
            // The key is the index of the vertex the arc ends on. The source is the circle the
            // exporter picked, set beside both reference circles so that the pick can be judged.
            // All points are moved to the drawing's coordinates.
            j << (first_arc ? "" : ",") << "\"" << at << "\":{\"behind\":" << circle(behind)
              << ",\"ahead\":" << circle(ahead) << ",\"source\":\""
              << (vs[at].arc.source == zub3::ArcSource::circle_behind ? "behind" : "ahead")
              << "\",\"ctl\":[" << num(cf.dCtl[0] + fit.ox) << "," << num(cf.dCtl[1] + fit.oy)
              << "," << num(cf.dCtl[2] + fit.ox) << "," << num(cf.dCtl[3] + fit.oy) << "],\"mid\":["
              << num(qx + fit.ox) << "," << num(qy + fit.oy) << "],\"strays\":" << num(dev) << "}";
            first_arc = false;
        }
        j << "}}";
    }
    const zub3::PdfPageLayout l = zub3::pdf_page_layout(drawing->extent());
    const zub3::DrawingExtent& e = drawing->extent();
    j << "],\"extent\":[" << num(e.min_x) << "," << num(e.min_y) << "," << num(e.max_x) << ","
      << num(e.max_y) << "],\"empty\":" << (e.empty ? "true" : "false")
      << ",\"page\":{\"width\":" << num(l.width) << ",\"height\":" << num(l.height) << ",\"area\":["
      << num(l.area_x) << "," << num(l.area_y) << "," << num(l.area_width) << ","
      << num(l.area_height) << "],\"scale\":" << num(l.scale) << ",\"origin\":[" << num(l.origin_x)
      << "," << num(l.origin_y) << "]},\"left_out\":[";
    bool first_note = true;
    for (const ConversionNote& n : report.notes()) {
        // These two kinds of note name records that gave the drawing no vertex, so the checks can
        // expect them to be absent. Notes of other kinds are passed over.
        if (n.kind == NoteKind::ignored_type || n.kind == NoteKind::dropped_near) {
            j << (first_note ? "" : ",") << n.record;
            first_note = false;
        }
    }
    j << "]}\n";
    save_text(out / (stem + ".json"), j.str());
    ++totals.jobs;
    return ok;
}

// Names no format may choke on: control bytes, bytes that are not UTF-8,
// markup, quotes, the DXF escape's backslash, all 26 bytes used.
std::vector<std::string> hostile_names() {
    return {std::string("\x01\x07\x0A\x0D\x1B[2J\x7F", 9),
            "<b>&amp;\"quoted\" 'x'</b>",
            std::string("\xC3\x28\xFF\xFE\x80\xE2\x82", 7),
            "back\\U+0041slash\\",
            std::string(26, '\xDB'),
            ""};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: export_golden GOLDEN_BATCH_DIR OUT_DIR\n", stderr);
        return 2;
    }
    const fs::path golden = argv[1];
    const fs::path out = argv[2];
    fs::create_directories(out);
    zub3::PdfBook book;
    if (!book.open((out / "book.pdf").c_str()).ok) {
        std::fputs("export_golden: cannot open the book\n", stderr);
        return 1;
    }
    std::ifstream manifest(golden / "manifest.tsv");
    std::string line;
    Totals totals;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, status, kind;
        // The empty test comes first, so line[0] is looked at only on a line that has one. A line
        // with fewer than three fields, or with a status other than 1, is passed over.
        if (line.empty() || line[0] == '#' || !(fields >> name >> status >> kind) ||
            status != "1") {
            continue;
        }
        const std::string stem = fs::path(name).stem().string();
        if (!export_one(golden / name, golden / (stem + ".plt"), out, stem, kind, book, totals)) {
            ++totals.failures;
        }
    }
    // Comes after the last page, because the book is put in place only at close. A failure here
    // counts as one more beside those of the jobs.
    if (!book.close().ok) {
        std::fputs("export_golden: the book was not written\n", stderr);
        ++totals.failures;
    }

    // Hostile names, in every format and as folders of a book.
    zub3::PdfBook hostile_book;
    hostile_book.open((out / "hostile-book.pdf").c_str());
    const std::vector<std::string> names = hostile_names();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::vector<uint8_t> bytes = test_support::job_bytes(names[i], {{16, 1, 0, 0},
                                                                              {17, 1, 100, 0},
                                                                              {33, 1, 150, 50},
                                                                              {33, 1, 100, 100},
                                                                              {19, 1, 0, 100},
                                                                              {64, 0, 50, 50, 20}});
        const auto job = std::make_unique<Job>();
        JobError error;
        read_job(bytes, *job, error);
        zub3::ExportInfo info;
        info.number = static_cast<long>(i);
        info.date = names[(i + 1) % names.size()]; // a date of any bytes is shown cleaned
        // The offsets rotate the list, so each of the six names also serves as a date and as the
        // first and second part of a folder. For i = 5 the date is names[0] and the folder ends
        // with names[1].
        info.folder = names[i] + "/" + names[(i + 2) % names.size()];
        for (const zub3::ExportFormat f :
             {zub3::ExportFormat::dxf, zub3::ExportFormat::svg, zub3::ExportFormat::pdf}) {
            std::vector<uint8_t> file;
            if (!zub3::export_job(*job, f, file, info).ok ||
                !save(out / ("hostile-" + std::to_string(i) + "." + zub3::export_format_name(f)),
                      file)) {
                ++totals.failures;
            }
        }
        if (!hostile_book.add_job(*job, info).ok) {
            ++totals.failures;
        }
    }
    if (!hostile_book.close().ok) {
        ++totals.failures;
    }
    std::printf("%d jobs exported, %d arcs (%d from one fitted circle, %d from two); the "
                "fitted curve strays from its arc by more than 0.5, 1, 10 units "
                "in %d, %d, %d arcs, at most %.4g units (%s)\n",
                totals.jobs, totals.arcs, totals.fitted, totals.arcs - totals.fitted,
                totals.beyond[0], totals.beyond[1], totals.beyond[2], totals.worst_deviation,
                totals.worst_job.c_str());
    return totals.failures == 0 ? 0 : 1;
}
