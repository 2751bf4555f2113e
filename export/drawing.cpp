#include "drawing.h"

#include "arc_fit.h"
#include "int16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zub3 {

namespace {

constexpr double ON_CHORD = 1e-06; // the tolerance of every geometry test

struct Vec {
    double x;
    double y;
};

Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}

double cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}

double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}

void take(DrawingExtent& e, double x, double y) {
    if (e.empty) {
        e = {false, x, y, x, y};
        return;
    }
    e.min_x = std::min(e.min_x, x);
    e.min_y = std::min(e.min_y, y);
    e.max_x = std::max(e.max_x, x);
    e.max_y = std::max(e.max_y, y);
}

// The arc's points where it is furthest left, right, down or up, where it
// passes them.
void take_arc(DrawingExtent& e, const DrawingVertex& from, const DrawingArc& arc) {
    constexpr double two_pi = 2 * std::numbers::pi;
    const double start = std::atan2(from.y - arc.centre_y, from.x - arc.centre_x);
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double at = quarter * (std::numbers::pi / 2);
        // How far round from the start, in the arc's own direction.
        double along = arc.sweep >= 0 ? at - start : start - at;
        along = std::fmod(along, two_pi);
        if (along < 0) {
            along += two_pi;
        }
        if (along <= std::fabs(arc.sweep)) {
            const double dx = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
            const double dy = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
            take(e, arc.centre_x + dx * arc.radius, arc.centre_y + dy * arc.radius);
        }
    }
}

} // namespace

const char* drawing_layer_name(DrawingLayer layer) {
    switch (layer) {
    case DrawingLayer::closed_contour:
        return "closed_contour";
    case DrawingLayer::open_contour:
        return "open_contour";
    case DrawingLayer::circle:
        break;
    }
    return "circle";
}

Drawing::Drawing() {
    // Every record is at most one vertex, one circle or one feature (and the
    // feature of points before the first start one more): reserved once, so
    // that recording a job never allocates.
    features_.reserve(MAX_JOB_RECS + 1);
    vertices_.reserve(MAX_JOB_RECS);
    circles_.reserve(MAX_JOB_RECS);
}

bool arc_of_fit(const CurveFit& fit, DrawingArc& arc) {
    const Vec p1{fit.dPoints[0], fit.dPoints[1]};
    const Vec p2{fit.dPoints[2], fit.dPoints[3]};
    // Where the cubic is at t = 1/2: (P1 + 3 C1 + 3 C2 + P2) / 8. A curve
    // fitted from one circle passes that circle's arc midpoint there.
    const Vec mid{(p1.x + 3 * fit.dCtl[0] + 3 * fit.dCtl[2] + p2.x) * 0.125,
                  (p1.y + 3 * fit.dCtl[1] + 3 * fit.dCtl[3] + p2.y) * 0.125};
    Vec centre{};
    if (fit.iNeighbours == 0 || fit.iNeighbours == 1) {
        CL_ARC behind{};
        CL_ARC ahead{};
        fitted_arcs(fit.iNeighbours, fit.iTangents, fit.dPrev, fit.dPoints, &behind, &ahead);
        const CL_ARC& used = fit.iNeighbours == 0 ? behind : ahead;
        if (used.iDir == 0) {
            return false; // not a fit the converter accepts
        }
        centre = {used.dXc, used.dYc};
        arc.radius = used.dRadius;
        arc.source = fit.iNeighbours == 0 ? ArcSource::circle_behind : ArcSource::circle_ahead;
    } else {
        // The circle through P1, the midpoint and P2, from P1.
        const Vec a = p2 - p1;
        const Vec b = mid - p1;
        const double d = 2 * cross(a, b);
        if (d == 0) {
            return false;
        }
        const double aa = dot(a, a);
        const double bb = dot(b, b);
        const Vec u{(b.y * aa - a.y * bb) / d, (a.x * bb - b.x * aa) / d};
        centre = {p1.x + u.x, p1.y + u.y};
        arc.radius = std::hypot(u.x, u.y);
        arc.source = ArcSource::through_midpoint;
    }
    if (!std::isfinite(arc.radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
        return false;
    }
    const Vec chord = p2 - p1;
    const double side = cross(chord, mid - p1);
    // A middle within the geometry's tolerance of the chord is on it: such a
    // curve is straight (or an S that bends both ways about its chord).
    if (std::fabs(side) <= ON_CHORD * std::hypot(chord.x, chord.y)) {
        return false;
    }
    // The midpoint right of the chord means an anticlockwise arc; the centre
    // on the midpoint's side means more than half a circle.
    const bool anticlockwise = side < 0;
    const double centre_side = cross(chord, centre - p1);
    const bool large = centre_side != 0 && (centre_side < 0) == anticlockwise;
    const Vec r1 = p1 - centre;
    const Vec r2 = p2 - centre;
    const double between = std::atan2(std::fabs(cross(r1, r2)), dot(r1, r2));
    const double sweep = large ? 2 * std::numbers::pi - between : between;
    arc.sweep = anticlockwise ? sweep : -sweep;
    arc.centre_x = centre.x;
    arc.centre_y = centre.y;
    return true;
}

void DrawingRecorder::begin(const Job& job) {
    job_ = &job;
    d_.features_.clear();
    d_.vertices_.clear();
    d_.circles_.clear();
    d_.extent_ = DrawingExtent{};
    const std::string_view name = job.name();
    d_.name_len_ = std::min(name.size(), sizeof d_.name_);
    std::memcpy(d_.name_, name.data(), d_.name_len_);
    d_.arcs_ = 0;
    d_.fitted_arcs_ = 0;
    in_feature_ = false;
    refused_record_ = -1;
    refused_why_ = nullptr;
}

void DrawingRecorder::refuse(int16_t record, const char* why) {
    if (refused_why_ == nullptr) {
        refused_record_ = record;
        refused_why_ = why;
    }
}

void DrawingRecorder::feature_begin(int32_t origin_x, int32_t origin_y) {
    origin_x_ = origin_x;
    origin_y_ = origin_y;
    in_feature_ = true;
    if (d_.features_.size() < d_.features_.capacity()) {
        DrawingFeature f;
        f.first_vertex = static_cast<int32_t>(d_.vertices_.size());
        d_.features_.push_back(f);
    } else {
        refuse(-1, "more features than records");
    }
}

DrawingVertex* DrawingRecorder::vertex_at(int16_t pos) {
    if (d_.features_.empty()) {
        return nullptr;
    }
    const DrawingFeature& f = d_.features_.back();
    const int32_t at = f.first_vertex + (pos - first_pos_);
    if (pos < first_pos_ || at >= f.first_vertex + f.vertex_count) {
        return nullptr;
    }
    return &d_.vertices_[static_cast<size_t>(at)];
}

void DrawingRecorder::contour_point(int16_t pos, int16_t record, uint8_t type, int16_t x,
                                    int16_t y) {
    if (!in_feature_ || d_.vertices_.size() == d_.vertices_.capacity()) {
        refuse(record, "a point outside any feature");
        return;
    }
    DrawingFeature& f = d_.features_.back();
    if (type == PT_FIRST) {
        first_pos_ = pos;
    } else if (f.vertex_count == 0 || pos != first_pos_ + f.vertex_count) {
        refuse(record, "a point out of the order of its contour");
        return;
    }
    DrawingVertex v;
    v.x = origin_x_ + x;
    v.y = origin_y_ + y;
    v.record = record;
    v.shape = type == PT_FIRST ? SegmentShape::start : SegmentShape::straight;
    // The plot holds a point as 16 bits from its feature's origin: further
    // away, its point is not the job's. A circle's own last point is
    // checked with its circle.
    const JOB_REC& rec = job_->pcArray[record];
    if (rec.cRec_type != 64 && (v.x != rec.iRec_x || v.y != rec.iRec_y)) {
        refuse(record, "its point is more than 32767 units from the origin of its feature, "
                       "more than the plot can hold");
    }
    d_.vertices_.push_back(v);
    ++f.vertex_count;
}

void DrawingRecorder::curve(int16_t pos, const CurveFit& fit) {
    DrawingVertex* v = vertex_at(pos);
    if (v == nullptr || v->shape == SegmentShape::start) {
        refuse(-1, "a curve without its points");
        return;
    }
    DrawingArc arc;
    if (!arc_of_fit(fit, arc)) {
        v->shape = SegmentShape::straight;
        return;
    }
    arc.centre_x += origin_x_;
    arc.centre_y += origin_y_;
    v->shape = SegmentShape::arc;
    v->arc = arc;
}

void DrawingRecorder::straight(int16_t pos) {
    DrawingVertex* v = vertex_at(pos);
    if (v != nullptr && v->shape != SegmentShape::start) {
        v->shape = SegmentShape::straight;
    }
}

void DrawingRecorder::circle(int16_t record, int32_t centre_x, int32_t centre_y, int16_t radius) {
    if (d_.features_.empty() || d_.circles_.size() == d_.circles_.capacity()) {
        refuse(record, "a circle outside any feature");
        return;
    }
    // The plot's circle spans twice its radius in 16 bits.
    if (wrap16(2 * radius) != 2 * radius) {
        refuse(record, "its circle is wider than the plot can hold (radius above 16383)");
    }
    d_.features_.back().circle = static_cast<int32_t>(d_.circles_.size());
    d_.circles_.push_back(
        DrawingCircle{centre_x, centre_y, radius < 0 ? -int32_t{radius} : int32_t{radius}, record});
}

void DrawingRecorder::feature_end(uint8_t kind) {
    if (!in_feature_) {
        return;
    }
    in_feature_ = false;
    DrawingFeature& f = d_.features_.back();
    f.kind = kind;
    // A circle's last point that no point continues belongs to the circle.
    if (f.circle >= 0 && f.vertex_count == 1) {
        d_.vertices_.pop_back();
        f.vertex_count = 0;
    }
    for (const DrawingVertex& v : d_.contour(f)) {
        if (v.shape == SegmentShape::arc) {
            ++d_.arcs_;
            d_.fitted_arcs_ += v.arc.source != ArcSource::through_midpoint ? 1 : 0;
        }
    }
}

ExportResult DrawingRecorder::finish() {
    if (in_feature_) {
        feature_end(d_.features_.empty() ? 0 : d_.features_.back().kind);
    }
    DrawingExtent e;
    for (const DrawingFeature& f : d_.features_) {
        const std::span<const DrawingVertex> vs = d_.contour(f);
        for (size_t i = 0; i < vs.size(); ++i) {
            take(e, vs[i].x, vs[i].y);
            if (vs[i].shape == SegmentShape::arc && i > 0) {
                take_arc(e, vs[i - 1], vs[i].arc);
            }
        }
        if (f.circle >= 0) {
            const DrawingCircle& c = d_.circles_[static_cast<size_t>(f.circle)];
            const double cx = c.centre_x;
            const double cy = c.centre_y;
            take(e, cx - c.radius, cy - c.radius);
            take(e, cx + c.radius, cy + c.radius);
        }
    }
    d_.extent_ = e;
    if (refused_why_ == nullptr) {
        return {};
    }
    ExportResult r;
    r.ok = false;
    r.reason = refused_record_ >= 0
                   ? "record " + std::to_string(refused_record_) + ": " + refused_why_
                   : std::string(refused_why_);
    return r;
}

} // namespace zub3
