#include "zv_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

void add(std::string& out, const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n > 0) {
        out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    }
}

// Stroke widths stay in screen pixels whatever the job's size.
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
                         ".jp-dropped{fill:none;stroke:#d00000;stroke-width:2}"
                         ".jp-ignored{fill:none;stroke:#d00000}"
                         ".title{font:14px sans-serif;fill:#000}"
                         "</style>\n";

struct BOX {
    int64_t x0, y0, x1, y1; // job units, y upwards
};

// Outer frame: an optional title line above the drawing; y is flipped by
// writing every coordinate negated.
void open_svg(std::string& out, const BOX& box, int pixels, const std::string& title_xml,
              bool title) {
    const int64_t w = std::max<int64_t>(1, box.x1 - box.x0);
    const int64_t h = std::max<int64_t>(1, box.y1 - box.y0);
    const double scale =
        static_cast<double>(std::max(1, pixels)) / static_cast<double>(std::max(w, h));
    const long pw = std::max(1L, std::lround(static_cast<double>(w) * scale));
    const long ph = std::max(1L, std::lround(static_cast<double>(h) * scale));
    const long top = title ? 24 : 0;
    add(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%ld\" height=\"%ld\">\n", pw,
        ph + top);
    out += "<title>" + title_xml + "</title>\n";
    out += svg_style;
    if (title) {
        out += "<text class=\"title\" x=\"4\" y=\"17\">" + title_xml + "</text>\n";
    }
    add(out,
        "<svg x=\"0\" y=\"%ld\" width=\"%ld\" height=\"%ld\" viewBox=\"%lld %lld %lld %lld\">\n",
        top, pw, ph, static_cast<long long>(box.x0), static_cast<long long>(-box.y1),
        static_cast<long long>(w), static_cast<long long>(h));
}

void close_svg(std::string& out) {
    out += "</svg>\n</svg>\n";
}

bool is_start(uint8_t t) {
    return t == 16 || t == 18;
}
bool is_arc(uint8_t t) {
    return (t & 1) != 0 && (t & 0x20) != 0;
}

// The job's records as marks: starts filled, straight points as squares,
// arc-family points as rings, circles as dashed circles, records the
// converter does not carry in red.
void job_marks(std::string& out, const ZV_JOB& job, double s) {
    const std::vector<ZV_RECORD_FATE> fates = zv_job_fates(job);
    for (size_t i = 0; i < job.records.size(); ++i) {
        const JOB_REC& r = job.records[i];
        const double x = r.iRec_x;
        const double y = -static_cast<double>(r.iRec_y);
        if (fates[i].fate == ZV_FATE::ignored) {
            add(out, "<path class=\"jp-ignored\" d=\"M %g %g L %g %g M %g %g L %g %g\"/>\n", x - s,
                y - s, x + s, y + s, x - s, y + s, x + s, y - s);
            continue;
        }
        if (fates[i].fate == ZV_FATE::dropped) {
            add(out, "<circle class=\"jp-dropped\" cx=\"%g\" cy=\"%g\" r=\"%g\"/>\n", x, y,
                s * 1.6);
        }
        if (r.cRec_type == 64) {
            add(out, "<circle class=\"jp-circle\" cx=\"%g\" cy=\"%g\" r=\"%d\"/>\n", x, y,
                std::abs(static_cast<int>(r.iRec_radius)));
            add(out, "<rect class=\"jp-start\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>\n",
                x - s / 2, y - s / 2, s, s);
        } else if (is_start(r.cRec_type)) {
            add(out, "<rect class=\"jp-start\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>\n",
                x - s, y - s, 2 * s, 2 * s);
        } else if (is_arc(r.cRec_type)) {
            add(out, "<circle class=\"jp-arc\" cx=\"%g\" cy=\"%g\" r=\"%g\"/>\n", x, y, s);
        } else {
            add(out, "<rect class=\"jp-line\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>\n",
                x - s, y - s, 2 * s, 2 * s);
        }
    }
}

double mark_size(const BOX& box) {
    const int64_t span = std::max(box.x1 - box.x0, box.y1 - box.y0);
    return std::max(1.0, static_cast<double>(span) / 250.0);
}

} // namespace

std::string zv_plot_svg(const ZV_PLOT& plot, const ZV_JOB* overlay, int pixels, bool title,
                        ZV_DRAWN* drawn) {
    // The header's job extent. Its maxima carry the writer's 200-unit margin;
    // the same margin on the minima keeps strokes at the extent's edge visible.
    constexpr int64_t margin = 200;
    const BOX box{int64_t{zv_get32(plot.header + PH_EXT_MIN_X)} - margin,
                  int64_t{zv_get32(plot.header + PH_EXT_MIN_Y)} - margin,
                  zv_get32(plot.header + PH_EXT_MAX_X), zv_get32(plot.header + PH_EXT_MAX_Y)};
    std::string head = "job measure " +
                       zv_format_measure(zv_get_double(plot.header + PH_JOB_MEASURE)) + ", " +
                       std::to_string(plot.features.size()) + " features";
    std::string title_xml = zv_xml_escape(head);
    if (overlay != nullptr) {
        title_xml += ", job points of " + zv_xml_escape_cp437(overlay->name, overlay->name_len);
    }
    std::string out;
    open_svg(out, box, pixels, title_xml, title);

    ZV_DRAWN count;
    for (const ZV_FEATURE& f : plot.features) {
        const int64_t ox = f.hdr.lOrg_x;
        const int64_t oy = f.hdr.lOrg_y;
        add(out, "<path class=\"feature kind%u\" d=\"", static_cast<unsigned>(f.hdr.cKind));
        bool have_point = false;
        for (const ZV_POINT& p : f.points) {
            const long long x = ox + p.x;
            const long long y = -(oy + p.y);
            if (!have_point || p.type == PT_FIRST) {
                // A path needs a current point; a record other than a first
                // point only starts one in a damaged feature.
                add(out, "%sM %lld %lld", have_point ? " " : "", x, y);
            } else if (p.type == PT_CURVE) {
                add(out, " C %lld %lld %lld %lld %lld %lld", ox + p.ctl.iC1x, -(oy + p.ctl.iC1y),
                    ox + p.ctl.iC2x, -(oy + p.ctl.iC2y), x, y);
                ++count.curves;
            } else {
                add(out, " L %lld %lld", x, y);
            }
            have_point = true;
            ++count.points;
        }
        out += "\"/>\n";
        ++count.features;
    }
    if (overlay != nullptr) {
        job_marks(out, *overlay, mark_size(box));
    }
    close_svg(out);
    if (drawn != nullptr) {
        *drawn = count;
    }
    return out;
}

std::string zv_job_svg(const ZV_JOB& job, int pixels, bool title) {
    BOX box{0, 0, 0, 0};
    bool first = true;
    const auto take = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        if (first) {
            box = {x0, y0, x1, y1};
            first = false;
            return;
        }
        box = {std::min(box.x0, x0), std::min(box.y0, y0), std::max(box.x1, x1),
               std::max(box.y1, y1)};
    };
    for (const JOB_REC& r : job.records) {
        const int64_t rr = r.cRec_type == 64 ? std::abs(static_cast<int>(r.iRec_radius)) : 0;
        take(r.iRec_x - rr, r.iRec_y - rr, r.iRec_x + rr, r.iRec_y + rr);
    }
    const int64_t margin = std::max(box.x1 - box.x0, box.y1 - box.y0) / 20 + 10;
    box = {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};

    std::string name = zv_xml_escape_cp437(job.name, job.name_len);
    if (job.name_len == 0) {
        name = "(no name)";
    }
    std::string out;
    open_svg(out, box, pixels, name, title);

    // The raw contours: start records begin one, every other carried point
    // joins the last one in job order.
    const std::vector<ZV_RECORD_FATE> fates = zv_job_fates(job);
    std::string d;
    for (size_t i = 0; i < job.records.size(); ++i) {
        const JOB_REC& r = job.records[i];
        if (fates[i].fate == ZV_FATE::ignored || r.cRec_type == 64) {
            continue;
        }
        add(d, "%s%c %d %d", d.empty() ? "" : " ", (is_start(r.cRec_type) || d.empty()) ? 'M' : 'L',
            r.iRec_x, -static_cast<int>(r.iRec_y));
    }
    out += "<path class=\"contour\" d=\"" + d + "\"/>\n";
    job_marks(out, job, mark_size(box));
    close_svg(out);
    return out;
}
