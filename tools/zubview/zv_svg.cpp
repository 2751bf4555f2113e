/*
 * Turns a plot or a job's raw records into SVG text, and checks whether a job and a plot drawn
 * together belong together. Both pictures are built in the same order: a bounding box is found,
 * `open_svg` writes the outer frame and leaves an inner drawing open in job coordinates, shapes
 * and job marks are appended, and `close_svg` ends the drawing and adds the legend. Everything is
 * appended to one string, and since SVG paints in document order, later pieces lie over earlier
 * ones. The record fates are worked out once per picture and feed both the facts line and the
 * marks, so the words and the picture agree.
 */
#include "zv_view.h"

#include "zv_draw.h"

#include "record_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace zub3;

namespace {

// Formats one short piece onto `out`. The buffer holds 255 characters and the terminator;
// `snprintf` returns the length it wanted, so the `min` keeps the append inside the buffer when
// the text was cut. Text of open length, such as names, titles and tooltips, is therefore joined
// with `+=` and does not go through here. The arguments reach `snprintf` unchecked, so each type
// has to match its conversion.
void add(std::string& out, const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n > 0) {
        out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    }
}

// Stroke widths stay in screen pixels whatever the job's size. Records the
// plot does not carry as the job says are drawn larger and thicker than the
// others, in red (not converted) or purple (written straight), to be found.
const char svg_style[] = "<style>"
                         "path,circle,rect{vector-effect:non-scaling-stroke;stroke-width:1.2}"
                         ".kind2{fill:#c8dcf0;fill-opacity:0.55;fill-rule:evenodd;stroke:#1d4f91}"
                         ".kind3{fill:none;stroke:#1d4f91}"
                         ".kind1,.kind0{fill:none;stroke:#5a5a5a}"
                         ".contour{fill:none;stroke:#1d4f91}"
                         ".jp-start{fill:#1d4f91;stroke:none}"
                         ".jp-line{fill:none;stroke:#2a8a2a}"
                         ".jp-arc{fill:none;stroke:#c06000}"
                         ".jp-circle{fill:none;stroke:#1d4f91;stroke-dasharray:4 3}"
                         ".jp-dropped{fill:none;stroke:#d00000;stroke-width:2.5}"
                         ".jp-ignored{fill:none;stroke:#d00000;stroke-width:2.5}"
                         ".jp-far{fill:none;stroke:#e07000;stroke-width:2.5}"
                         ".jp-straight{fill:none;stroke:#8a2be2;stroke-width:2;"
                         "stroke-dasharray:3 2}"
                         ".title{font:bold 15px sans-serif;fill:#000}"
                         ".facts{font:13px sans-serif;fill:#222}"
                         ".warning{font:bold 13px sans-serif;fill:#c00000}"
                         ".legend{font:12px sans-serif;fill:#333}"
                         "</style>\n";

using BOX = ZV_BOX;

// A legend entry: a mark drawn as the picture draws it, and its words.
struct LEGEND_ITEM {
    // A class from `svg_style`, the same one the drawing uses, so a colour changed there changes
    // in the legend too.
    const char* cls;
    char shape; // 'f' area, 'l' line, 's' square, 'o' ring, 'c' dashed circle, 'x' cross
    const char* words;
};

// Shown with every titled picture; the job's items follow only when job records are drawn.
constexpr LEGEND_ITEM plot_legend[] = {
    {"kind2", 'f', "filled area"},
    {"kind3", 'l', "open contour"},
    {"kind1", 'l', "other feature"},
};
constexpr LEGEND_ITEM job_legend[] = {
    {"jp-start", 's', "contour start"},
    {"jp-line", 's', "straight point"},
    {"jp-arc", 'o', "arc point"},
    {"jp-circle", 'c', "circle"},
    {"jp-ignored", 'x', "not converted: ignored type"},
    {"jp-dropped", 'o', "not converted: dropped as too near"},
    {"jp-straight", 'o', "written straight, not curved"},
    {"jp-far", 'o', "a curve far outside the job"},
};

constexpr int legend_row = 18;

// Legend items left to right, a new row where the width ends; text is
// taken at 7 pixels a character.
struct LEGEND {
    // Each item with its x and y in pixels, y counted from the legend's own top. Empty means that
    // no legend is drawn. The pointers refer to the constant tables above, which outlive any
    // layout.
    std::vector<std::pair<const LEGEND_ITEM*, std::pair<long, long>>> at;
    long height = 0;
};

// Places the items without drawing them, because the outer frame needs the legend's height before
// anything below it is written. For example, at width 560 the three plot items end at x = 358 and
// "contour start" takes 125 more, to 483; "straight point" needs 132, which would reach 615, so it
// starts a new row at x = 4, y = 18.
LEGEND lay_out(bool with_job, long width) {
    LEGEND l;
    long x = 4, y = 0;
    const auto put = [&](const LEGEND_ITEM& it) {
        const long w = 22 + 7 * static_cast<long>(std::string(it.words).size()) + 12;
        // The test for `x > 4` keeps an item wider than the whole legend on the row it begins,
        // where wrapping would only leave an empty row before it.
        if (x > 4 && x + w > width) {
            x = 4;
            y += legend_row;
        }
        l.at.push_back({&it, {x, y}});
        x += w;
    };
    // Taken by reference on purpose: `put` stores the item's address, and a copy made by the loop
    // would be gone when the legend is drawn.
    for (const LEGEND_ITEM& it : plot_legend) {
        put(it);
    }
    if (with_job) {
        for (const LEGEND_ITEM& it : job_legend) {
            put(it);
        }
    }
    // `y` is the top of the last row, so that row's own height is added, and 6 pixels below it.
    l.height = y + legend_row + 6;
    return l;
}

// Draws in the outer frame's pixels, with `top` added to each stored y. The words are written as
// they stand, so the tables must hold no characters that XML would need escaped.
void draw_legend(std::string& out, const LEGEND& l, long top) {
    out += "<g class=\"key\">\n";
    for (const auto& [it, xy] : l.at) {
        const double x = static_cast<double>(xy.first);
        const double y = static_cast<double>(top + xy.second) + 9; // the row's middle
        switch (it->shape) {
        case 'f':
            add(out, "<rect class=\"lg %s\" x=\"%g\" y=\"%g\" width=\"16\" height=\"10\"/>",
                it->cls, x, y - 5);
            break;
        case 'l':
            add(out, "<path class=\"lg %s\" d=\"M %g %g h 16\"/>", it->cls, x, y);
            break;
        case 's':
            add(out, "<rect class=\"lg %s\" x=\"%g\" y=\"%g\" width=\"8\" height=\"8\"/>", it->cls,
                x + 4, y - 4);
            break;
        case 'x':
            add(out, "<path class=\"lg %s\" d=\"M %g %g l 10 10 M %g %g l 10 -10\"/>", it->cls,
                x + 3, y - 5, x + 3, y + 5);
            break;
        // Both ring shapes come here; the dashed circle gets radius 7 and the others 5, so that
        // the dashes have room to show.
        default:
            add(out, "<circle class=\"lg %s\" cx=\"%g\" cy=\"%g\" r=\"%d\"/>", it->cls, x + 8, y,
                it->shape == 'c' ? 7 : 5);
        }
        add(out, "<text class=\"legend\" x=\"%g\" y=\"%g\">", x + 22, y + 4);
        out += std::string(it->words) + "</text>\n";
    }
    out += "</g>\n";
}

// Outer frame in pixels, scaling to its container: the title lines, the
// drawing, the legend. The drawing's own box flips y by writing every
// coordinate negated.
void open_svg(std::string& out, const BOX& box, int pixels, const std::string& heading_xml,
              const std::string& facts_xml, bool title, bool with_job,
              const std::string& warning_xml, LEGEND& legend, long& legend_top) {
    // A box without width or height, such as a single point or a level line, still gets one unit
    // each way. This avoids a division by zero below and a `viewBox` of size zero, which SVG does
    // not render.
    const int64_t w = std::max<int64_t>(1, box.x1 - box.x0);
    const int64_t h = std::max<int64_t>(1, box.y1 - box.y0);
    // The longer side gets `pixels`, the shorter follows in proportion. A box of 2000 by 1000 at
    // 800 pixels has scale 0.4 and is drawn 800 by 400.
    const double scale =
        static_cast<double>(std::max(1, pixels)) / static_cast<double>(std::max(w, h));
    const long pw = std::max(1L, std::lround(static_cast<double>(w) * scale));
    const long ph = std::max(1L, std::lround(static_cast<double>(h) * scale));
    const long fw = title ? std::max(pw, 560L) : pw; // room for the title and the legend
    // Room above the drawing for text with baselines at 17 and 36, and at 56 when there is a
    // warning. Without a title the drawing starts at 0 and a warning is not shown.
    const long top = title ? (warning_xml.empty() ? 44 : 64) : 0;
    legend = title ? lay_out(with_job, fw) : LEGEND{};
    legend_top = top + ph + 4;
    // The height adds up the title, drawing and legend. The 800 by 400 drawing with a title, no
    // warning and only the plot's items needs 44 + 400 + 24 + 4 = 472. The heading and facts go
    // into the markup unchanged from here on, so callers must pass them already escaped.
    add(out,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%%\" viewBox=\"0 0 %ld %ld\" "
        "preserveAspectRatio=\"xMinYMin meet\">\n",
        fw, ph + top + (title ? legend.height + 4 : 0));
    out += "<title>" + heading_xml + ": " + facts_xml + "</title>\n";
    out += svg_style;
    if (title) {
        out += "<text class=\"title\" x=\"4\" y=\"17\">" + heading_xml + "</text>\n";
        out += "<text class=\"facts\" x=\"4\" y=\"36\">" + facts_xml + "</text>\n";
        if (!warning_xml.empty()) {
            out += "<text class=\"warning\" x=\"4\" y=\"56\">" + warning_xml + "</text>\n";
        }
    }
    // Since y is written negated, the top edge is `-y1`: a box from y = 0 to 1000 is seen through
    // -1000 to 0. This element stays open, and `close_svg` must follow once the shapes are in.
    add(out,
        "<svg x=\"0\" y=\"%ld\" width=\"%ld\" height=\"%ld\" viewBox=\"%lld %lld %lld %lld\">\n",
        top, pw, ph, static_cast<long long>(box.x0), static_cast<long long>(-box.y1),
        static_cast<long long>(w), static_cast<long long>(h));
}

// The inner drawing is closed before the legend is written; otherwise the legend's pixel positions
// would be read as job coordinates.
void close_svg(std::string& out, const LEGEND& legend, long legend_top) {
    out += "</svg>\n";
    if (!legend.at.empty()) {
        draw_legend(out, legend, legend_top);
    }
    out += "</svg>\n";
}

// The job's records as marks, each with its --dump line as a tooltip:
// starts filled, straight points as squares, arc-family points as rings,
// circles as dashed circles; what the plot does not carry as the job says
// on top, larger.
void job_marks(std::string& out, const ZV_JOB& job, const std::vector<ZV_RECORD_FATE>& fates,
               double s) {
    // `fates` runs parallel to the job's records, one entry for each index, so both must come from
    // the same job.
    for (size_t i = 0; i < job.records().size(); ++i) {
        const JOB_REC& r = job.records()[i];
        const double x = r.iRec_x;
        const double y = -static_cast<double>(r.iRec_y);
        out += "<g><title>" + zv_xml_escape(zv_record_text(job, i, fates[i])) + "</title>";
        // The cross replaces the ordinary mark, and it closes the record's group itself before
        // going on to the next record.
        if (fates[i].fate == ZV_FATE::ignored) {
            const double b = 2.5 * s;
            add(out, "<path class=\"jp-ignored\" d=\"M %g %g L %g %g M %g %g L %g %g\"/></g>\n",
                x - b, y - b, x + b, y + b, x - b, y + b, x + b, y - b);
            continue;
        }
        // These rings go around the ordinary mark, which is still drawn below. With s = 4 the mark
        // reaches 4 units from its centre and this ring has radius 10. The far ring is tested
        // apart from the fate and has radius 14, so a record with both shows two separate rings.
        if (fates[i].fate == ZV_FATE::dropped) {
            add(out, "<circle class=\"jp-dropped\" cx=\"%g\" cy=\"%g\" r=\"%g\"/>", x, y, s * 2.5);
        } else if (fates[i].fate == ZV_FATE::straight) {
            add(out, "<circle class=\"jp-straight\" cx=\"%g\" cy=\"%g\" r=\"%g\"/>", x, y, s * 2.5);
        }
        if (fates[i].far > 0) {
            add(out, "<circle class=\"jp-far\" cx=\"%g\" cy=\"%g\" r=\"%g\"/>", x, y, s * 3.5);
        }
        const RecordKind& kind = record_kind(r.cRec_type);
        // The circle is drawn at its real size, not scaled by `s`. Its radius is taken without
        // sign because SVG allows no negative one. The centre mark is half as wide as a contour
        // start, which tells the two apart.
        if (kind.role == RecordRole::circle) {
            add(out, "<circle class=\"jp-circle\" cx=\"%g\" cy=\"%g\" r=\"%d\"/>", x, y,
                std::abs(static_cast<int>(r.iRec_radius)));
            add(out, "<rect class=\"jp-start\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>",
                x - s / 2, y - s / 2, s, s);
        } else if (kind.role == RecordRole::contour_start) {
            add(out, "<rect class=\"jp-start\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>",
                x - s, y - s, 2 * s, 2 * s);
        } else if (kind.arc_point()) {
            add(out, "<circle class=\"jp-arc\" cx=\"%g\" cy=\"%g\" r=\"%g\"/>", x, y, s);
        } else {
            add(out, "<rect class=\"jp-line\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>",
                x - s, y - s, 2 * s, 2 * s);
        }
        out += "</g>\n";
    }
}

// The size of a mark in job units, 1/250 of the box's longer side. That side is drawn `pixels`
// wide, so marks look alike in small and large jobs: a span of 5000 gives 20 units, which is 4
// pixels in a 1000-pixel picture. The lower limit of 1 keeps marks visible when the box is tiny.
double mark_size(const BOX& box) {
    const int64_t span = std::max(box.x1 - box.x0, box.y1 - box.y0);
    return std::max(1.0, static_cast<double>(span) / 250.0);
}

// The name in curly quotes, given as UTF-8 bytes. The result is already escaped, and escaping it
// again would show the entities as text.
std::string job_name_xml(const ZV_JOB& job) {
    return job.name_len() == 0
               ? std::string("(no name)")
               : "\xE2\x80\x9C" + zv_xml_escape_cp437(job.name_bytes(), job.name_len()) +
                     "\xE2\x80\x9D";
}

// "5 records not converted, 2 written straight, 1 curve far outside", or "".
std::string fates_words(const std::vector<ZV_RECORD_FATE>& fates) {
    // `far` is counted apart from the fate, so a record written straight that also lies far
    // outside appears in two of the counts. The three numbers need not add up to the number of
    // records touched.
    int lost = 0, straight = 0, far = 0;
    for (const ZV_RECORD_FATE& f : fates) {
        lost += f.fate == ZV_FATE::ignored || f.fate == ZV_FATE::dropped ? 1 : 0;
        straight += f.fate == ZV_FATE::straight ? 1 : 0;
        far += f.far > 0 ? 1 : 0;
    }
    std::string s;
    if (lost > 0) {
        s = std::to_string(lost) + (lost == 1 ? " record" : " records") + " not converted";
    }
    if (straight > 0) {
        s += (s.empty() ? "" : ", ") + std::to_string(straight) + " written straight";
    }
    if (far > 0) {
        s += (s.empty() ? "" : ", ") + std::to_string(far) + (far == 1 ? " curve" : " curves") +
             " far outside";
    }
    return s;
}

BOX plot_box(const Plot& plot) {
    return zv_plot_extent(plot);
}

} // namespace

// Short form for a plain plot picture: the label and warning stay at the defaults of `ZV_PICTURE`.
std::string zv_plot_svg(const Plot& plot, const ZV_JOB* overlay, int pixels, bool title,
                        ZV_DRAWN* drawn) {
    ZV_PICTURE p;
    p.overlay = overlay;
    p.title = title;
    return zv_plot_picture(plot, p, pixels, drawn);
}

std::string zv_plot_picture(const Plot& plot, const ZV_PICTURE& picture, int pixels,
                            ZV_DRAWN* drawn) {
    const bool title = picture.title;
    const BOX box = plot_box(plot);
    ZV_DRAWN count;
    // The shapes are built in a string of their own, because the facts line that stands above them
    // needs counts known only after the whole plot has been walked.
    std::string body;
    for (const PlotFeature& f : plot.features) {
        // Point and control coordinates are offsets from the feature's origin. The sum is made in
        // 64 bits so that a large origin cannot overflow it.
        const int64_t ox = f.hdr.lOrg_x;
        const int64_t oy = f.hdr.lOrg_y;
        add(body, "<path class=\"feature kind%u\" d=\"", static_cast<unsigned>(f.hdr.cKind));
        bool have_point = false;
        for (const PlotPoint& p : f.points) {
            const long long x = ox + p.x;
            const long long y = -(oy + p.y);
            // Later first points open another subpath within the same path element. Under the
            // even-odd rule set for `kind2`, a contour inside another is thus left open as a hole,
            // which separate path elements would not do.
            if (!have_point || p.type == PT_FIRST) {
                // A path needs a current point; a record other than a first
                // point only starts one in a damaged feature.
                add(body, "%sM %lld %lld", have_point ? " " : "", x, y);
            } else if (p.type == PT_CURVE) {
                // A cubic curve from the current point: two control points, then the end. A curve
                // that opens a feature has no current point, so it was written as a move above and
                // is not counted as a curve.
                add(body, " C %lld %lld %lld %lld %lld %lld", ox + p.ctl.iC1x, -(oy + p.ctl.iC1y),
                    ox + p.ctl.iC2x, -(oy + p.ctl.iC2y), x, y);
                ++count.curves;
            } else {
                add(body, " L %lld %lld", x, y);
            }
            have_point = true;
            ++count.points;
        }
        body += "\"/>\n";
        ++count.features;
    }

    // The title in plain words: whose plot, what it holds, what is missing.
    std::string head = picture.label.empty() ? "Plot" : zv_xml_escape(picture.label);
    // Raises an ASCII small letter only, 32 being its distance from the capital. A label that
    // begins with an escaped character or a byte outside ASCII stays as it is.
    if (head.size() > 0 && head[0] >= 'a' && head[0] <= 'z') {
        head[0] = static_cast<char>(head[0] - 32);
    }
    std::vector<ZV_RECORD_FATE> fates;
    // Without an overlay `fates` stays empty, so it may only be used under this same condition.
    if (picture.overlay != nullptr) {
        head += " " + job_name_xml(*picture.overlay);
        fates = zv_job_fates(*picture.overlay);
    }
    std::string facts = std::to_string(count.features) + " features, " +
                        std::to_string(count.points) + " points, " + std::to_string(count.curves) +
                        " curves; measure " +
                        zv_format_measure(zv_get_double(plot.header.bytes + PH_JOB_MEASURE));
    if (picture.overlay != nullptr) {
        facts += "; " + std::to_string(picture.overlay->records().size()) + " job records";
        const std::string missing = fates_words(fates);
        if (!missing.empty()) {
            facts += ", " + missing;
        }
    }

    std::string out;
    LEGEND legend;
    long legend_top = 0;
    open_svg(out, box, pixels, head, facts, title, picture.overlay != nullptr,
             zv_xml_escape(picture.warning), legend, legend_top);
    out += body;
    // Comes after the body so that the marks lie over the filled areas and their tooltips can be
    // reached.
    if (picture.overlay != nullptr) {
        job_marks(out, *picture.overlay, fates, mark_size(box));
    }
    close_svg(out, legend, legend_top);
    if (drawn != nullptr) {
        *drawn = count;
    }
    return out;
}

// Draws the job from its records alone, without converting it to a plot for the shapes. A job
// without records still gives a valid picture: the box stays at 0, and the margin makes it 20 by
// 20.
std::string zv_job_svg(const ZV_JOB& job, int pixels, bool title) {
    BOX box{0, 0, 0, 0};
    bool first = true;
    const auto take = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        // The first record replaces the starting box. Merging with it would pull the point (0, 0)
        // into the picture and shrink a job that lies far from it.
        if (first) {
            box = {x0, y0, x1, y1};
            first = false;
            return;
        }
        box = {std::min(box.x0, x0), std::min(box.y0, y0), std::max(box.x1, x1),
               std::max(box.y1, y1)};
    };
    for (const JOB_REC& r : job.records()) {
        // A circle record holds only its centre, so the box is widened by the radius. Without
        // `abs` a negative radius would turn the box inside out.
        const int64_t rr = record_kind(r.cRec_type).role == RecordRole::circle
                               ? std::abs(static_cast<int>(r.iRec_radius))
                               : 0;
        take(r.iRec_x - rr, r.iRec_y - rr, r.iRec_x + rr, r.iRec_y + rr);
    }
    // Five percent of the longer side plus 10 units all round, so 2000 by 1000 gets a margin of
    // 110. The fixed part gives a single point some area.
    const int64_t margin = std::max(box.x1 - box.x0, box.y1 - box.y0) / 20 + 10;
    box = {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};

    const std::vector<ZV_RECORD_FATE> fates = zv_job_fates(job);
    std::string facts =
        std::to_string(job.records().size()) + " records, as the job file holds them";
    const std::string missing = fates_words(fates);
    if (!missing.empty()) {
        facts += "; " + missing;
    }
    std::string out;
    LEGEND legend;
    long legend_top = 0;
    open_svg(out, box, pixels, "Job " + job_name_xml(job), facts, title, true, "", legend,
             legend_top);

    // The raw contours: start records begin one, every other carried point
    // joins the last one in job order.
    std::string d;
    // Only ignored records and circles are left out; dropped ones stay in the line, since this
    // shows the job and not its conversion. A start at (10, 20) and a point at (30, 20) give "M 10
    // -20 L 30 -20".
    for (size_t i = 0; i < job.records().size(); ++i) {
        const JOB_REC& r = job.records()[i];
        const RecordKind& kind = record_kind(r.cRec_type);
        if (fates[i].fate == ZV_FATE::ignored || kind.role == RecordRole::circle) {
            continue;
        }
        // The first point is a move even when it is not a start record, because path data must
        // begin with one.
        add(d, "%s%c %d %d", d.empty() ? "" : " ",
            (kind.role == RecordRole::contour_start || d.empty()) ? 'M' : 'L', r.iRec_x,
            -static_cast<int>(r.iRec_y));
    }
    out += "<path class=\"contour\" d=\"" + d + "\"/>\n";
    job_marks(out, job, fates, mark_size(box));
    close_svg(out, legend, legend_top);
    return out;
}

// Describes the first difference found, or returns "" when none of the three checks finds one,
// which does not prove that the files match. The text is plain, not escaped for XML.
std::string zv_overlay_mismatch(const Plot& plot, const std::string& plot_path, const ZV_JOB& job,
                                const std::string& job_path) {
    const long pn = zv_job_number(std::filesystem::path(plot_path).stem().string());
    const long jn = zv_job_number(std::filesystem::path(job_path).stem().string());
    // The numbers count only when both file names yield one; a negative result on either side
    // leaves the decision to the contents.
    if (pn >= 0 && jn >= 0 && pn != jn) {
        return "the job file is job " + std::to_string(jn) + ", the plot file job " +
               std::to_string(pn);
    }
    // Converts the job in memory and reads the result back, so that two plots are compared by the
    // same measures. The feature count is checked first, then the extent, where a difference in a
    // single edge is enough.
    const std::vector<uint8_t> bytes = zv_job_plot(job);
    Plot own;
    PlotError fault;
    read_plot(bytes, own, fault);
    if (own.features.size() != plot.features.size()) {
        return "the job converts to " + std::to_string(own.features.size()) +
               " features, the plot has " + std::to_string(plot.features.size());
    }
    const BOX a = plot_box(own);
    const BOX b = plot_box(plot);
    if (a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1) {
        return zv_printf("the job's extent (%lld, %lld)-(%lld, %lld) is not the plot's (%lld, "
                         "%lld)-(%lld, %lld)",
                         static_cast<long long>(a.x0), static_cast<long long>(a.y0),
                         static_cast<long long>(a.x1), static_cast<long long>(a.y1),
                         static_cast<long long>(b.x0), static_cast<long long>(b.y0),
                         static_cast<long long>(b.x1), static_cast<long long>(b.y1));
    }
    return "";
}
