#include "drawing.h"

#include "arc_fit.h"
#include "int16.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zub3 {

namespace {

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

// The side of the chord from `from` an arc is on: an arc lies wholly on one
// side of its chord, anticlockwise on the right of it.
bool on_arc_side(Vec from, Vec to, double bulge, Vec x) {
    const double side = cross(to - from, x - from);
    return bulge > 0 ? side < 0 : side > 0;
}

// The arc's points where it is furthest left, right, down or up, where it
// passes them.
void take_arc(DrawingExtent& e, const DrawingVertex& from, const DrawingVertex& to) {
    const DrawingArc& a = to.arc;
    const Vec p1{static_cast<double>(from.x), static_cast<double>(from.y)};
    const Vec p2{static_cast<double>(to.x), static_cast<double>(to.y)};
    for (const Vec d : {Vec{1, 0}, Vec{-1, 0}, Vec{0, 1}, Vec{0, -1}}) {
        const Vec x{a.centre_x + d.x * a.radius, a.centre_y + d.y * a.radius};
        if (on_arc_side(p1, p2, a.bulge, x)) {
            take(e, x.x, x.y);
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

double arc_sweep(const DrawingArc& arc) {
    return 4 * std::atan(arc.bulge);
}

namespace {

// Field by field into the vertex's own record: a record made aside and
// copied in was read back whole across its separate stores, a stall a curve.
void put_arc(DrawingArc& arc, const ChosenArc& c) {
    arc.centre_x = c.centre_x;
    arc.centre_y = c.centre_y;
    arc.radius = c.radius;
    arc.bulge = c.bulge;
    arc.source = c.ahead ? ArcSource::circle_ahead : ArcSource::circle_behind;
    arc.two_circles = c.two_circles;
}

} // namespace

bool arc_of_fit(const CurveFit& fit, DrawingArc& arc) {
    const ChosenArc c =
        choose_arc(fit.iNeighbours, fit.dPoints, fit.dCtl, fit.stBehind, fit.stAhead);
    if (!c.exists) {
        return false;
    }
    put_arc(arc, c);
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
    d_.two_circle_arcs_ = 0;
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
    // Made in place: a vertex built aside and copied in cost a store of
    // its 56 bytes more a point.
    DrawingVertex& v = d_.vertices_.emplace_back();
    v.x = origin_x_ + x;
    v.y = origin_y_ + y;
    v.record = record;
    v.shape = type == PT_FIRST ? SegmentShape::start : SegmentShape::straight;
    ++f.vertex_count;
    // The plot holds a point as 16 bits from its feature's origin: further
    // away, its point is not the job's. A circle's own last point is
    // checked with its circle.
    const JOB_REC& rec = job_->pcArray[record];
    if (rec.cRec_type != 64 && (v.x != rec.iRec_x || v.y != rec.iRec_y)) {
        refuse(record, "its point is more than 32767 units from the origin of its feature, "
                       "more than the plot can hold");
    }
}

void DrawingRecorder::curve(int16_t pos, const CurveFit& fit) {
    DrawingVertex* v = vertex_at(pos);
    if (v == nullptr || v->shape == SegmentShape::start) {
        refuse(-1, "a curve without its points");
        return;
    }
    // The arc chosen with the fit where the conversion made it, else chosen
    // here from the circles.
    const bool exists = fit.bArc_chosen ? fit.stArc.exists : arc_of_fit(fit, v->arc);
    if (!exists) {
        v->shape = SegmentShape::straight;
        return;
    }
    if (fit.bArc_chosen) {
        put_arc(v->arc, fit.stArc);
    }
    v->arc.centre_x += origin_x_;
    v->arc.centre_y += origin_y_;
    v->shape = SegmentShape::arc;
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
}

ExportResult DrawingRecorder::finish() {
    if (in_feature_) {
        feature_end(d_.features_.empty() ? 0 : d_.features_.back().kind);
    }
    // Every vertex is in one feature's contour, in order, and none of them
    // starts with an arc: the box of the vertices and the arcs' counts in
    // one pass over them all.
    const std::span<const DrawingVertex> vs = d_.vertices_;
    DrawingExtent e;
    if (!vs.empty()) {
        int32_t min_x = vs[0].x;
        int32_t min_y = vs[0].y;
        int32_t max_x = vs[0].x;
        int32_t max_y = vs[0].y;
        int arcs = 0;
        int two_circle_arcs = 0;
        for (const DrawingVertex& v : vs) {
            min_x = std::min(min_x, v.x);
            min_y = std::min(min_y, v.y);
            max_x = std::max(max_x, v.x);
            max_y = std::max(max_y, v.y);
            const bool arc = v.shape == SegmentShape::arc;
            arcs += arc ? 1 : 0;
            two_circle_arcs += arc && v.arc.two_circles ? 1 : 0;
        }
        e = {false, double(min_x), double(min_y), double(max_x), double(max_y)};
        d_.arcs_ = arcs;
        d_.two_circle_arcs_ = two_circle_arcs;
        // An arc can reach past the box only where its circle does; what it
        // adds is the same whichever order the arcs and circles come in.
        if (arcs > 0) {
            const DrawingExtent box = e;
            for (size_t i = 1; i < vs.size(); ++i) {
                const DrawingArc& a = vs[i].arc;
                if (vs[i].shape == SegmentShape::arc &&
                    (a.centre_x - a.radius < box.min_x || a.centre_x + a.radius > box.max_x ||
                     a.centre_y - a.radius < box.min_y || a.centre_y + a.radius > box.max_y)) {
                    take_arc(e, vs[i - 1], vs[i]);
                }
            }
        }
    }
    for (const DrawingFeature& f : d_.features_) {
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
    r.record = refused_record_;
    r.reason = refused_record_ >= 0
                   ? "record " + std::to_string(refused_record_) + ": " + refused_why_
                   : std::string(refused_why_);
    return r;
}

} // namespace zub3
