// SVG 1.1 for exchange: the geometry alone, in job units, one group a layer,
// arcs as arc commands and circles as circles. SVG's y grows downwards, the
// job's upwards: every y is written negated, so that the picture stands as
// the job does and a program reading the paths gets the job's numbers back
// by negating y again (the viewBox is the extent, y negated likewise).
#include "text_out.h"
#include "writers.h"

#include <algorithm>
#include <cmath>

namespace zub3 {

namespace {

struct ViewBox {
    double x, y, w, h;
};

// The extent, y negated; a side of length 0 gets one unit, about its line,
// so that the box still shows it.
ViewBox view_box(const DrawingExtent& e) {
    if (e.empty) {
        return {0, 0, 1, 1};
    }
    ViewBox b{e.min_x, -e.max_y, e.max_x - e.min_x, e.max_y - e.min_y};
    if (b.w == 0) {
        b.x -= 0.5;
        b.w = 1;
    }
    if (b.h == 0) {
        b.y -= 0.5;
        b.h = 1;
    }
    return b;
}

void path(TextOut& t, std::span<const DrawingVertex> vs, bool closed) {
    t.put("<path d=\"M").integer(vs[0].x).put(' ').integer(-int64_t{vs[0].y});
    for (size_t i = 1; i < vs.size(); ++i) {
        const DrawingVertex& v = vs[i];
        if (v.shape == SegmentShape::arc) {
            // Anticlockwise in the job is clockwise once y is negated: the
            // sweep flag 0 (decreasing angle).
            const bool large = std::fabs(v.arc.bulge) > 1; // more than half a circle
            t.put('A').number(v.arc.radius).put(' ').number(v.arc.radius).put(" 0 ");
            t.put(large ? "1 " : "0 ").put(v.arc.bulge > 0 ? "0 " : "1 ");
        } else {
            t.put('L');
        }
        t.integer(v.x).put(' ').integer(-int64_t{v.y});
    }
    t.put(closed ? "Z\"/>\n" : "\"/>\n");
}

} // namespace

void write_svg(const Drawing& drawing, const ExportInfo& info, std::vector<uint8_t>& out) {
    TextOut t(out);
    const ViewBox b = view_box(drawing.extent());
    t.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"");
    t.number(b.x).put(' ').number(b.y).put(' ').number(b.w).put(' ').number(b.h).put("\">\n");
    t.put("<title>").put(xml_escaped(job_title_utf8(drawing, info))).put("</title>\n");
    t.put("<desc>ZUB 3 job");
    if (info.number >= 0) {
        t.put(' ').integer(info.number);
    }
    t.put(", exported by zub3totd: job units, y negated</desc>\n");

    // A line a five-hundredth of the drawing wide: only for looking.
    const double stroke = std::max(b.w, b.h) / 500;
    for (int layer = 0; layer < DRAWING_LAYERS; ++layer) {
        const auto l = static_cast<DrawingLayer>(layer);
        t.put("<g id=\"").put(drawing_layer_name(l)).put("\" fill=\"none\" stroke=\"#000000\" ");
        t.put("stroke-width=\"").number(stroke).put("\" stroke-linejoin=\"round\">\n");
        for (const DrawingFeature& f : drawing.features()) {
            if (l == DrawingLayer::circle) {
                if (f.circle >= 0) {
                    const DrawingCircle& c = drawing.circles()[static_cast<size_t>(f.circle)];
                    t.put("<circle cx=\"").integer(c.centre_x).put("\" cy=\"");
                    t.integer(-int64_t{c.centre_y}).put("\" r=\"").integer(c.radius).put("\"/>\n");
                }
                continue;
            }
            const bool closed = l == DrawingLayer::closed_contour;
            // A lone point draws nothing.
            if (f.vertex_count > 1 && f.closed() == closed) {
                path(t, drawing.contour(f), closed);
            }
        }
        t.put("</g>\n");
    }
    t.put("</svg>\n");
}

std::string job_title_utf8(const Drawing& drawing, const ExportInfo& info) {
    if (!drawing.name().empty()) {
        return cp437_to_utf8(drawing.name());
    }
    return info.number >= 0 ? "job " + std::to_string(info.number) : std::string("(no name)");
}

} // namespace zub3
