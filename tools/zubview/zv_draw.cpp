#include "zv_draw.h"

#include "plot_format.h"
#include "record_kinds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace zub3;

ZV_BOX zv_plot_extent(const Plot& plot) {
    // The header's maxima carry the writer's margin; the same on the minima.
    constexpr int64_t margin = detail::EXTENT_MARGIN;
    return {int64_t{zv_get32(plot.header.bytes + PH_EXT_MIN_X)} - margin,
            int64_t{zv_get32(plot.header.bytes + PH_EXT_MIN_Y)} - margin,
            zv_get32(plot.header.bytes + PH_EXT_MAX_X), zv_get32(plot.header.bytes + PH_EXT_MAX_Y)};
}

bool zv_job_extent(const ZV_JOB& job, ZV_BOX& box) {
    bool any = false;
    for (const JOB_REC& r : job.records()) {
        const RecordRole role = record_kind(r.cRec_type).role;
        if (role == RecordRole::ignored) {
            continue;
        }
        const int64_t reach =
            role == RecordRole::circle ? std::abs(static_cast<int64_t>(r.iRec_radius)) : 0;
        const ZV_BOX b{r.iRec_x - reach, r.iRec_y - reach, r.iRec_x + reach, r.iRec_y + reach};
        box = any ? ZV_BOX{std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
                           std::max(box.y1, b.y1)}
                  : b;
        any = true;
    }
    return any;
}

ZV_FRAME::ZV_FRAME(const ZV_BOX& b, int grid) : box(b) {
    const int64_t w = std::max<int64_t>(1, b.x1 - b.x0);
    const int64_t h = std::max<int64_t>(1, b.y1 - b.y0);
    scale = std::max(1, grid) / static_cast<double>(std::max(w, h));
}

long ZV_FRAME::width() const {
    return std::lround(static_cast<double>(std::max<int64_t>(1, box.x1 - box.x0)) * scale);
}

long ZV_FRAME::height() const {
    return std::lround(static_cast<double>(std::max<int64_t>(1, box.y1 - box.y0)) * scale);
}

void zv_draw_plot(const Plot& plot, const ZV_FRAME& frame, ZV_DRAWING& out) {
    out.clear();
    for (const PlotFeature& f : plot.features) {
        const double ox = f.hdr.lOrg_x;
        const double oy = f.hdr.lOrg_y;
        const uint8_t kind = f.hdr.cKind == 2 || f.hdr.cKind == 3 ? f.hdr.cKind : 1;
        for (const PlotPoint& p : f.points) {
            const double x = frame.x(ox + p.x);
            const double y = frame.y(oy + p.y);
            // A record other than a first point only starts a contour in a
            // damaged feature.
            if (p.type == PT_FIRST || out.empty() || out.back().kind != kind ||
                &p == f.points.data()) {
                out.push_back({kind, x, y, {}});
                continue;
            }
            ZV_SEG s{x, y};
            if (p.type == PT_CURVE) {
                s.curve = true;
                s.c1x = frame.x(ox + p.ctl.iC1x);
                s.c1y = frame.y(oy + p.ctl.iC1y);
                s.c2x = frame.x(ox + p.ctl.iC2x);
                s.c2y = frame.y(oy + p.ctl.iC2y);
            }
            out.back().segs.push_back(s);
        }
    }
}

void zv_draw_job(const ZV_JOB& job, const ZV_FRAME& frame, ZV_DRAWING& out) {
    out.clear();
    // A quarter circle's control points lie this far along its end tangents,
    // in radii.
    constexpr double kappa = 0.5522847498;
    bool open = false;
    for (const JOB_REC& r : job.records()) {
        const RecordKind& kind = record_kind(r.cRec_type);
        const double x = frame.x(r.iRec_x);
        const double y = frame.y(r.iRec_y);
        if (kind.role == RecordRole::ignored) {
            continue;
        }
        if (kind.role == RecordRole::circle) {
            const double rr = std::abs(static_cast<double>(r.iRec_radius)) * frame.scale;
            const double k = kappa * rr;
            ZV_CONTOUR c{1, x + rr, y, {}};
            // Counter-clockwise on the page from the rightmost point.
            c.segs.push_back({x, y - rr, true, x + rr, y - k, x + k, y - rr});
            c.segs.push_back({x - rr, y, true, x - k, y - rr, x - rr, y - k});
            c.segs.push_back({x, y + rr, true, x - rr, y + k, x - k, y + rr});
            c.segs.push_back({x + rr, y, true, x + k, y + rr, x + rr, y + k});
            out.push_back(std::move(c));
            open = false;
            continue;
        }
        if (kind.role == RecordRole::contour_start || !open) {
            out.push_back({1, x, y, {}});
            open = true;
            continue;
        }
        out.back().segs.push_back({x, y});
    }
}

namespace {

struct PT {
    double x, y;
};

// A unit vector from a towards b, or {0, 0} when they meet.
PT direction(double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len = std::sqrt(dx * dx + dy * dy);
    return len > 0 ? PT{dx / len, dy / len} : PT{0, 0};
}

// One curve for a run of curves, from its start a along the first one's
// tangent to the last one's end along its tangent. The control points lie as
// far out as on a circular arc turning through the angle between the two
// tangents.
ZV_SEG fitted(const PT& a, const ZV_SEG* first, const ZV_SEG* last, const PT& before_last) {
    PT t0 = direction(a.x, a.y, first->c1x, first->c1y);
    if (t0.x == 0 && t0.y == 0) {
        t0 = direction(a.x, a.y, first->c2x, first->c2y);
    }
    PT t1 = direction(last->c2x, last->c2y, last->x, last->y);
    if (t1.x == 0 && t1.y == 0) {
        t1 = direction(last->c1x, last->c1y, last->x, last->y);
    }
    if (t1.x == 0 && t1.y == 0) {
        t1 = direction(before_last.x, before_last.y, last->x, last->y);
    }
    const double cx = last->x - a.x, cy = last->y - a.y;
    const double chord = std::sqrt(cx * cx + cy * cy);
    const double cos_turn = std::clamp(t0.x * t1.x + t0.y * t1.y, -1.0, 1.0);
    // cos^2 of a quarter of the turn, from its cosine.
    const double cos_quarter2 = (1 + std::sqrt((1 + cos_turn) / 2)) / 2;
    const double k = chord / (3 * cos_quarter2);
    return {last->x,           last->y, true, a.x + t0.x * k, a.y + t0.y * k, last->x - t1.x * k,
            last->y - t1.y * k};
}

// The worst squared distance (times the chord's squared length) of the
// points strictly inside run [a, b] and of its curves' control points from
// the chord from pa along (dx, dy), or from pa where the chord is a point;
// split: the first point at the worst. One loop for each case, so that the
// scan tests nothing but the curves.
template <bool chord>
void worst_off(const ZV_CONTOUR& c, const PT& pa, double dx, double dy, size_t a, size_t b,
               double& worst, double& worst_any, size_t& split) {
    const auto off = [&](double x, double y) {
        const double px = x - pa.x, py = y - pa.y;
        if constexpr (chord) {
            const double cross = dy * px - dx * py;
            return cross * cross;
        } else {
            return px * px + py * py;
        }
    };
    const ZV_SEG* const segs = c.segs.data();
    for (size_t i = a + 1; i < b; ++i) {
        const ZV_SEG& s = segs[i - 1];
        const double d = off(s.x, s.y);
        if (d > worst) {
            worst = d;
            split = i;
        }
        if (s.curve) {
            // The curve lies within the hull of its control points: their
            // distance bounds its bulge, at no cost of evaluating it.
            worst_any = std::max({worst_any, off(s.c1x, s.c1y), off(s.c2x, s.c2y)});
        }
    }
    const ZV_SEG& last = segs[b - 1];
    if (last.curve) {
        worst_any = std::max({worst_any, off(last.c1x, last.c1y), off(last.c2x, last.c2y)});
    }
}

// Ramer-Douglas-Peucker over the contour's points with an explicit stack:
// a run stays one segment when every point inside it, and every curve's
// control points, lie within tol of its chord. Squared distances against the squared
// chord length: one division a run, not one a point.
void simplify(ZV_CONTOUR& c, double tol, std::vector<uint8_t>& keep,
              std::vector<std::pair<size_t, size_t>>& runs, std::vector<ZV_SEG>& out) {
    const size_t n = c.segs.size();
    if (n < 2) {
        return;
    }
    const auto at = [&](size_t i) {
        return i == 0 ? PT{c.x, c.y} : PT{c.segs[i - 1].x, c.segs[i - 1].y};
    };
    keep.assign(n + 1, 0);
    keep[0] = keep[n] = 1;
    runs.clear();
    runs.emplace_back(0, n);
    const double tol2 = tol * tol;
    while (!runs.empty()) {
        const auto [a, b] = runs.back();
        runs.pop_back();
        if (b - a < 2) {
            continue;
        }
        const PT pa = at(a), pb = at(b);
        const double dx = pb.x - pa.x, dy = pb.y - pa.y;
        const double len2 = dx * dx + dy * dy;
        const double limit = len2 > 0 ? tol2 * len2 : tol2;
        double worst = -1, worst_any = -1;
        size_t split = a + 1;
        // A closed run's chord is a point: distance from it instead.
        if (len2 > 0) {
            worst_off<true>(c, pa, dx, dy, a, b, worst, worst_any, split);
        } else {
            worst_off<false>(c, pa, dx, dy, a, b, worst, worst_any, split);
        }
        if (std::max(worst, worst_any) > limit) {
            keep[split] = 1;
            runs.emplace_back(a, split);
            runs.emplace_back(split, b);
        }
    }
    out.clear();
    size_t a = 0;
    for (size_t b = 1; b <= n; ++b) {
        if (keep[b] == 0) {
            continue;
        }
        if (b == a + 1) {
            out.push_back(c.segs[a]);
        } else {
            bool curves = true;
            for (size_t i = a; i < b && curves; ++i) {
                curves = c.segs[i].curve;
            }
            const PT pa = at(a);
            if (curves && (pa.x != c.segs[b - 1].x || pa.y != c.segs[b - 1].y)) {
                out.push_back(fitted(pa, &c.segs[a], &c.segs[b - 1], at(b - 1)));
            } else {
                out.push_back({c.segs[b - 1].x, c.segs[b - 1].y});
            }
        }
        a = b;
    }
    c.segs.swap(out);
}

size_t cost(const ZV_CONTOUR& c) {
    size_t n = 1;
    for (const ZV_SEG& s : c.segs) {
        n += s.curve ? 3 : 1;
    }
    return n;
}

// Integers for the path text: a coordinate's rounding is kept, so that steps
// add up to where the point lies. Written through a cursor into room the
// caller made (see most_of), not appended a number at a time.
struct PEN {
    char* at;
    long x = 0, y = 0;
    char last = 0;

    void command(char c) {
        if (c != last) {
            *at++ = c;
        }
        last = c;
    }
    void number(long v, bool first) {
        // A command letter or a minus sign separates; else a space.
        if (!first && v >= 0) {
            *at++ = ' ';
        }
        at = std::to_chars(at, at + long_digits, v).ptr;
    }
    // A long's most characters, its sign included.
    static constexpr size_t long_digits = std::numeric_limits<long>::digits10 + 2;
};

// The most a contour's path text can take: its move, each segment's command
// and six numbers with their separators, and the dot of a small one.
size_t most_of(const ZV_CONTOUR& c) {
    constexpr size_t number = 1 + PEN::long_digits;
    return 1 + 2 * number + c.segs.size() * (1 + 6 * number) + 2;
}

} // namespace

void zv_simplify(ZV_DRAWING& drawing, int max_points, double grid) {
    const size_t budget = static_cast<size_t>(std::max(2, max_points));
    std::vector<uint8_t> keep;
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<ZV_SEG> out;
    // Each round thins the last one's result, coarser each time. The first
    // tolerance and each step follow from how far the drawing is over the
    // budget: a curve's points go with the square root of the tolerance.
    size_t total = 0;
    for (const ZV_CONTOUR& c : drawing) {
        total += cost(c);
    }
    const auto step = [&](size_t n) {
        const double over = static_cast<double>(n) / static_cast<double>(budget);
        return std::clamp(over * std::sqrt(over), 1.4, 4.0);
    };
    for (double tol = total > budget ? 0.5 * step(total) / 1.4 : 0; total > budget && tol <= grid;
         tol *= step(total)) {
        total = 0;
        for (ZV_CONTOUR& c : drawing) {
            simplify(c, tol, keep, runs, out);
            total += cost(c);
        }
    }
    // What still does not fit: filled areas first, then open contours.
    size_t left = budget;
    for (const uint8_t kind : {uint8_t{2}, uint8_t{3}, uint8_t{1}}) {
        for (ZV_CONTOUR& c : drawing) {
            const uint8_t k = c.kind == 2 || c.kind == 3 ? c.kind : 1;
            if (k != kind || c.kind == 0) {
                continue;
            }
            const size_t n = cost(c);
            if (n > left) {
                c.kind = 0; // left out
            } else {
                left -= n;
            }
        }
    }
}

std::string zv_path_data(const ZV_DRAWING& drawing, uint8_t kind) {
    std::string d;
    for (const ZV_CONTOUR& c : drawing) {
        if (c.kind != kind) {
            continue;
        }
        const size_t used = d.size();
        d.resize(used + most_of(c));
        PEN pen{d.data() + used};
        pen.x = std::lround(c.x);
        pen.y = std::lround(c.y);
        pen.command('M');
        pen.number(pen.x, true);
        pen.number(pen.y, false);
        bool moved = false;
        for (const ZV_SEG& s : c.segs) {
            const long nx = std::lround(s.x), ny = std::lround(s.y);
            if (s.curve) {
                const long ax = std::lround(s.c1x), ay = std::lround(s.c1y);
                const long bx = std::lround(s.c2x), by = std::lround(s.c2y);
                if (nx == pen.x && ny == pen.y && ax == pen.x && ay == pen.y && bx == pen.x &&
                    by == pen.y) {
                    continue;
                }
                const bool fresh = pen.last != 'c';
                pen.command('c');
                pen.number(ax - pen.x, fresh);
                pen.number(ay - pen.y, false);
                pen.number(bx - pen.x, false);
                pen.number(by - pen.y, false);
                pen.number(nx - pen.x, false);
                pen.number(ny - pen.y, false);
            } else {
                if (nx == pen.x && ny == pen.y) {
                    continue;
                }
                const bool fresh = pen.last != 'l';
                pen.command('l');
                pen.number(nx - pen.x, fresh);
                pen.number(ny - pen.y, false);
            }
            pen.x = nx;
            pen.y = ny;
            moved = true;
        }
        if (!moved) {
            // A contour below a unit still shows as a dot.
            *pen.at++ = 'h';
            *pen.at++ = '1';
        }
        d.resize(static_cast<size_t>(pen.at - d.data()));
    }
    return d;
}

void zv_rescale(ZV_DRAWING& drawing, double factor) {
    for (ZV_CONTOUR& c : drawing) {
        c.x *= factor;
        c.y *= factor;
        for (ZV_SEG& s : c.segs) {
            s.x *= factor;
            s.y *= factor;
            s.c1x *= factor;
            s.c1y *= factor;
            s.c2x *= factor;
            s.c2y *= factor;
        }
    }
}

std::string zv_plot_thumb(const Plot& plot, int pixels, int max_points) {
    const int grid = 2 * std::max(1, pixels);
    const ZV_FRAME frame(zv_plot_extent(plot), grid);
    ZV_DRAWING drawing;
    zv_draw_plot(plot, frame, drawing);
    return zv_thumb_svg(drawing, frame, max_points);
}

std::string zv_thumb_svg(ZV_DRAWING& drawing, const ZV_FRAME& frame, int max_points) {
    zv_simplify(drawing, max_points, static_cast<double>(std::max(frame.width(), frame.height())));
    char head[160];
    std::snprintf(
        head, sizeof head,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"thumb\" viewBox=\"0 0 %ld %ld\">",
        frame.width(), frame.height());
    std::string out = head;
    for (const uint8_t kind : {uint8_t{2}, uint8_t{3}, uint8_t{1}}) {
        const std::string d = zv_path_data(drawing, kind);
        if (!d.empty()) {
            out += "<path class=\"k" + std::to_string(kind) + "\" d=\"" + d + "\"/>";
        }
    }
    return out + "</svg>";
}
