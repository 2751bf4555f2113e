// CL_BZCTL along a run of points, lanes::W segments at a time. Every path of
// CL_CALARC and CL_BZCTL is computed in every lane and the lane's own chosen
// by selects, each expression in the scalar code's order: there are no
// branches on a lane's values to mispredict, and a lane's bits are those of
// the one-at-a-time fit. Two things the lanes leave to the scalar code: a
// radius off glibc's common path (std::hypot redoes that lane alone), and a
// turn the cross product cannot decide (CL_BZCTL redoes the segment).
#include "fit_run.h"

#include "arc_fit.h"
#include "arc_fit_constants.h"
#include "lanes.h"

#include <cmath>

namespace zub3 {

namespace {

using namespace arc_fit_constants;
using lanes::D;
using lanes::M;
using lanes::W;

constexpr int kSlots = FitRun::MAX_SEGMENTS + FitRun::PAD; // segments, triples, rounded up
static_assert(FitRun::MAX_SEGMENTS % W == 0 && FitRun::PAD >= 2 * W);

// The arcs of the run's triples in lanes: triple i is points i, i + 1, i + 2.
struct Arcs {
    double dXc[kSlots];
    double dYc[kSlots];
    double dRadius[kSlots];
    double dDir[kSlots]; // -1, 0 or +1
    long long iRedo[kSlots];
};

// Whole numbers from -32768 to 32767: the differences of two of them are
// whole and within +-65535, so the turn is the sign of the cross product (see
// turn_of in arc_fit.cpp), which doubles give exactly: each product is below
// 2^32 and their difference below 2^33. Adding and taking away 1.5 * 2^52
// rounds a number of that size to a whole one and leaves a whole one as it is.
M whole16(D v) {
    const D magic = lanes::splat(0x1.8p52);
    return (v >= lanes::splat(-32768.0)) & (v <= lanes::splat(32767.0)) &
           ((v + magic) - magic == v);
}

// CL_CALARC for triples first..first + W - 1, into a record that starts as
// all zeros, as fit_arc gives it to CL_BZCTL. Lanes from limit on are only
// padding.
[[gnu::always_inline]] inline void arcs_at(const FitRun& run, const long long* point_ok,
                                           const int8_t* kinds, int first, int limit, Arcs& out,
                                           int& hypot_redone) {
    const D eps = lanes::splat(dEps);
    const D half = lanes::splat(dHalf);
    const D zero = lanes::splat(0.0);
    const D x0 = lanes::load(run.dX + first);
    const D y0 = lanes::load(run.dY + first);
    const D x1 = lanes::load(run.dX + first + 1);
    const D y1 = lanes::load(run.dY + first + 1);
    const D x2 = lanes::load(run.dX + first + 2);
    const D y2 = lanes::load(run.dY + first + 2);
    const M whole = lanes::load_mask(point_ok + first) & lanes::load_mask(point_ok + first + 1) &
                    lanes::load_mask(point_ok + first + 2);
    // The tangent rule is on exactly when the kind is not 0, as CL_BZCTL asks.
    const M kind1_on = lanes::equal_to(kinds + first, 1);
    const M kind2_on = lanes::equal_to(kinds + first, 2);

    const D dx01 = x1 - x0;
    const D dy01 = y1 - y0;
    const D dx02 = x2 - x0;
    const D dy02 = y2 - y0;
    const D dx12 = x2 - x1;
    const D dy12 = y2 - y1;
    const M coincident = ((lanes::abs(dx01) <= eps) & (lanes::abs(dy01) <= eps)) |
                         ((lanes::abs(dx02) <= eps) & (lanes::abs(dy02) <= eps)) |
                         ((lanes::abs(dx12) <= eps) & (lanes::abs(dy12) <= eps));

    const D m1 = lanes::select(dy01 != zero, -dx01 / dy01, zero);
    const D m2 = lanes::select(lanes::abs(y1 - y2) > eps, dx12 / (y1 - y2), zero);
    const M flat12 = lanes::abs(y1 - y2) <= eps;
    const M flat01 = lanes::abs(y0 - y1) <= eps;
    const M collinear = (flat01 & flat12) | (~flat01 & ~flat12 & (lanes::abs(m1 - m2) <= eps));
    const M refused = coincident | collinear;

    const D cross = dx01 * dy02 - dy01 * dx02;
    lanes::store_mask(out.iRedo + first, ~refused & (~whole | (cross == zero)));

    // Centre: chord Q0Q1 horizontal, chord Q1Q2 horizontal, or neither. The
    // first case's b is b2 and the second's b1.
    const D b1 = lanes::select(kind2_on, y1 - x1 * m1, ((y1 + y0) - (x1 + x0) * m1) * half);
    const D b2 = lanes::select(kind1_on, y1 - x1 * m2, ((y2 + y1) - (x2 + x1) * m2) * half);
    const D xc_flat01 = lanes::select(kind2_on, x1, (x1 + x0) * half);
    const D xc_flat12 = lanes::select(kind1_on, x1, (x2 + x1) * half);
    const D xc_general = (b2 - b1) / (m1 - m2);
    const D xc = lanes::select(flat01, xc_flat01, lanes::select(flat12, xc_flat12, xc_general));
    const D yc = lanes::select(flat01, xc * m2 + b2, xc * m1 + b1);

    const D hx = x1 - xc;
    const D hy = y1 - yc;
    M rare;
    D radius = lanes::hypot(hx, hy, rare);
    if (lanes::any(rare)) {
        for (int lane = 0; lane < W && first + lane < limit; ++lane) {
            if (rare[lane] != 0) {
                radius[lane] = std::hypot(hx[lane], hy[lane]);
                ++hypot_redone;
            }
        }
    }

    // Flatness: the chord by the tangent kind.
    const D cdx = lanes::select(kind1_on, dx01, lanes::select(kind2_on, dx12, dx02));
    const D cdy = lanes::select(kind1_on, dy01, lanes::select(kind2_on, dy12, dy02));
    const D adx = lanes::abs(cdx);
    const D ady = lanes::abs(cdy);
    const M x_larger = adx > ady;
    const D big = lanes::select(x_larger, adx, ady);
    const D small = lanes::select(x_larger, ady, adx);
    const M too_flat = (half * small + big) * lanes::splat(dFlat_ratio) < radius;

    const D turn = lanes::select(cross < zero, lanes::splat(-1.0), lanes::splat(1.0));
    // A refused arc keeps the zeros it started with.
    lanes::store(out.dXc + first, lanes::select(refused, zero, xc));
    lanes::store(out.dYc + first, lanes::select(refused, zero, yc));
    lanes::store(out.dRadius + first, lanes::select(refused, zero, radius));
    lanes::store(out.dDir + first, lanes::select(refused | too_flat, zero, turn));
}

struct Point {
    D x;
    D y;
};

// CL_BZCTL's unit point from p toward q.
[[gnu::always_inline]] inline Point unit_point_toward(Point p, Point q) {
    const D unit = lanes::splat(dUnit);
    const D dx = q.x - p.x;
    const D dy = q.y - p.y;
    const M x_larger = lanes::abs(dx) > lanes::abs(dy);
    const D ratio = lanes::select(x_larger, dy, dx) / lanes::select(x_larger, dx, dy);
    const M forward_x = p.x < q.x;
    const M forward_y = q.y > p.y;
    const Point along_x{lanes::select(forward_x, p.x + unit, p.x - unit),
                        lanes::select(forward_x, p.y + ratio, p.y - ratio)};
    const Point along_y{lanes::select(forward_y, p.x + ratio, p.x - ratio),
                        lanes::select(forward_y, p.y + unit, p.y - unit)};
    return {lanes::select(x_larger, along_x.x, along_y.x),
            lanes::select(x_larger, along_x.y, along_y.y)};
}

struct Arc {
    D xc;
    D yc;
    D r;
    D dir;
};

Arc arc_at(const Arcs& arcs, int first) {
    return {lanes::load(arcs.dXc + first), lanes::load(arcs.dYc + first),
            lanes::load(arcs.dRadius + first), lanes::load(arcs.dDir + first)};
}

// arc_midpoint of arc_fit.cpp, every case in every lane.
[[gnu::always_inline]] inline Point arc_midpoint(const Arc& a, Point p1, Point p2, Point m,
                                                 Point r) {
    const D eps = lanes::splat(dEps);
    const D dmx = m.x - a.xc;
    const D dmy = m.y - a.yc;
    const M bisector_vertical = lanes::abs(dmx) <= eps;
    const M diameter = bisector_vertical & (lanes::abs(dmy) <= eps);

    const D u0 = p1.x - a.xc;
    const D v0 = p1.y - a.yc;
    const M clockwise = a.dir == lanes::splat(-1.0);
    const Point quarter{lanes::select(clockwise, a.xc + v0, a.xc - v0),
                        lanes::select(clockwise, a.yc - u0, a.yc + u0)};
    const Point on_vertical{a.xc, lanes::select(m.y > a.yc, a.yc + a.r, a.yc - a.r)};

    const D s = dmy / dmx;
    const M left = m.x < a.xc;
    const D u_flat = lanes::select(left, -a.r, a.r);
    D u = lanes::sqrt(a.r * a.r / (s * s + lanes::splat(dUnit)));
    u = lanes::select(left, -u, u);
    D v = lanes::sqrt(a.r * a.r - u * u);
    v = lanes::select(m.y < a.yc, -v, v);
    const M flat = lanes::abs(s) <= eps;
    u = lanes::select(flat, u_flat, u);
    v = lanes::select(flat, lanes::splat(dNo_off), v);
    const Point t{a.xc + u, a.yc + v};
    const D to_ref = (t.x - r.x) * (t.x - r.x) + (t.y - r.y) * (t.y - r.y);
    const M flip = ((t.x - p1.x) * (t.x - p1.x) + (t.y - p1.y) * (t.y - p1.y) > to_ref) |
                   ((t.x - p2.x) * (t.x - p2.x) + (t.y - p2.y) * (t.y - p2.y) > to_ref);
    const Point general{lanes::select(flip, a.xc - u, t.x), lanes::select(flip, a.yc - v, t.y)};

    return {lanes::select(diameter, quarter.x,
                          lanes::select(bisector_vertical, on_vertical.x, general.x)),
            lanes::select(diameter, quarter.y,
                          lanes::select(bisector_vertical, on_vertical.y, general.y))};
}

// control_pair of arc_fit.cpp, every case in every lane; the first case that
// applies is chosen last.
[[gnu::always_inline]] inline void control_pair(const Arc& a, Point q, Point p1, Point p2,
                                                Point& c1, Point& c2) {
    const D eps = lanes::splat(dEps);
    const D zero = lanes::splat(0.0);
    const D mid = lanes::splat(dMid_weight);
    const D third = lanes::splat(dThird);
    const D two = lanes::splat(dTwo);
    const D three = lanes::splat(dThree);
    const D four = lanes::splat(dFour);
    const D handle = lanes::splat(dHandle);
    const D sx = (mid * q.x - p2.x - p1.x) * third;
    const D sy = (mid * q.y - p2.y - p1.y) * third;
    const M vertical1 = lanes::abs(p1.y - a.yc) <= eps;
    const M vertical2 = lanes::abs(p2.y - a.yc) <= eps;
    const D k1 = lanes::select(vertical1, zero, (a.xc - p1.x) / (p1.y - a.yc));
    const D k2 = lanes::select(vertical2, zero, (a.xc - p2.x) / (p2.y - a.yc));

    // Neither tangent vertical, not parallel.
    Point g1;
    Point g2;
    g1.x = ((mid * q.x - four * p2.x - p1.x) * k2 - three * k1 * p1.x + four * (p1.y + p2.y) -
            mid * q.y) /
           (k2 - k1) * third;
    g1.y = p1.y + k1 * (g1.x - p1.x);
    g2.x = sx - g1.x;
    g2.y = sy - g1.y;
    // Parallel tangents.
    const D hx = handle * (q.x - a.xc);
    const D hy = handle * (q.y - a.yc);
    const M apart = lanes::abs(k1 - k2) > eps;
    c1 = {lanes::select(apart, g1.x, p1.x + hx), lanes::select(apart, g1.y, p1.y + hy)};
    c2 = {lanes::select(apart, g2.x, p2.x + hx), lanes::select(apart, g2.y, p2.y + hy)};
    // Only the tangent at P1 vertical.
    {
        const D c2x = sx - p1.x;
        const D c2y = p2.y + k2 * (c2x - p2.x);
        const D c1y = sy - c2y;
        c1 = {lanes::select(vertical1, p1.x, c1.x), lanes::select(vertical1, c1y, c1.y)};
        c2 = {lanes::select(vertical1, c2x, c2.x), lanes::select(vertical1, c2y, c2.y)};
    }
    // Only the tangent at P2 vertical.
    {
        const D c1x = sx - p2.x;
        const D c1y = p1.y + k1 * (c1x - p1.x);
        const D c2y = sy - c1y;
        c1 = {lanes::select(vertical2, c1x, c1.x), lanes::select(vertical2, c1y, c1.y)};
        c2 = {lanes::select(vertical2, p2.x, c2.x), lanes::select(vertical2, c2y, c2.y)};
    }
    // Both vertical.
    {
        const D h = handle * a.r;
        const D w = lanes::select(q.y > a.yc, a.yc + h, a.yc - h);
        const M both = vertical1 & vertical2;
        c1 = {lanes::select(both, p1.x, c1.x), lanes::select(both, w, c1.y)};
        c2 = {lanes::select(both, p2.x, c2.x), lanes::select(both, w, c2.y)};
    }
    // No usable circle: the straight segment's thirds.
    {
        const M none = a.dir == zero;
        c1 = {lanes::select(none, (two * p1.x + p2.x) * third, c1.x),
              lanes::select(none, (two * p1.y + p2.y) * third, c1.y)};
        c2 = {lanes::select(none, (two * p2.x + p1.x) * third, c2.x),
              lanes::select(none, (two * p2.y + p1.y) * third, c2.y)};
    }
}

// CL_BZCTL for segments first..first + W - 1: A the arcs behind, B ahead.
[[gnu::always_inline]] inline void controls_at(FitRun& run, const int8_t* neighbours,
                                               const int8_t* tangents, const Arcs& behind,
                                               const Arcs& ahead, int first, bool touching,
                                               long long* redo) {
    const D zero = lanes::splat(0.0);
    const D half = lanes::splat(dHalf);
    const Point p0{lanes::load(run.dX + first), lanes::load(run.dY + first)};
    const Point p1{lanes::load(run.dX + first + 1), lanes::load(run.dY + first + 1)};
    const Point p2{lanes::load(run.dX + first + 2), lanes::load(run.dY + first + 2)};
    const Point p3{lanes::load(run.dX + first + 3), lanes::load(run.dY + first + 3)};
    const M behind_only = lanes::equal_to(neighbours + first, 0);
    const M ahead_only = lanes::equal_to(neighbours + first, 1);
    const Arc a = arc_at(behind, first);
    const Arc b = arc_at(ahead, first + 1);
    const M a_none = a.dir == zero;
    const M b_none = b.dir == zero;
    const M fails = (behind_only & a_none) | (ahead_only & b_none) |
                    (~behind_only & ~ahead_only & a_none & b_none);
    lanes::store_mask(redo + first, (~ahead_only & lanes::load_mask(behind.iRedo + first)) |
                                        (~behind_only & lanes::load_mask(ahead.iRedo + first + 1)));

    const Point m{(p2.x + p1.x) * half, (p2.y + p1.y) * half};
    Point ra = p0;
    Point rb = p3;
    if (touching) {
        const M touch_behind = lanes::equal_to(tangents + first, 2);
        const M touch_ahead = lanes::equal_to(tangents + first, 1);
        const Point ua = unit_point_toward(p1, p0);
        const Point ub = unit_point_toward(p2, p3);
        ra = {lanes::select(touch_behind, ua.x, p0.x), lanes::select(touch_behind, ua.y, p0.y)};
        rb = {lanes::select(touch_ahead, ub.x, p3.x), lanes::select(touch_ahead, ub.y, p3.y)};
    }
    const Point ta_fit = arc_midpoint(a, p1, p2, m, ra);
    const Point tb_fit = arc_midpoint(b, p1, p2, m, rb);
    const Point ta{lanes::select(a_none, m.x, ta_fit.x), lanes::select(a_none, m.y, ta_fit.y)};
    const Point tb{lanes::select(b_none, m.x, tb_fit.x), lanes::select(b_none, m.y, tb_fit.y)};
    Point ca1;
    Point ca2;
    Point cb1;
    Point cb2;
    control_pair(a, ta, p1, p2, ca1, ca2);
    control_pair(b, tb, p1, p2, cb1, cb2);
    const Point c1{lanes::select(ahead_only, cb1.x, ca1.x),
                   lanes::select(ahead_only, cb1.y, ca1.y)};
    const Point c2{lanes::select(behind_only, ca2.x, cb2.x),
                   lanes::select(behind_only, ca2.y, cb2.y)};
    const int lanes_here = run.count - first < W ? run.count - first : W;
    for (int lane = 0; lane < lanes_here; ++lane) {
        const int k = first + lane;
        run.iResult[k] = fails[lane] != 0 ? 0 : 1;
        run.dCtl[k][0] = c1.x[lane];
        run.dCtl[k][1] = c1.y[lane];
        run.dCtl[k][2] = c2.x[lane];
        run.dCtl[k][3] = c2.y[lane];
    }
}

} // namespace

void fit_run(FitRun& run) {
    const int count = run.count;
    run.iRedone = 0;
    run.iHypot_redone = 0;
    if (count <= 0) {
        return;
    }
    // Lanes past the run read points and modes that are there, if unused.
    const int points = count + 3;
    for (int i = points; i < count + FitRun::PAD; ++i) {
        run.dX[i] = 0.0;
        run.dY[i] = 0.0;
    }
    int8_t neighbours[kSlots];
    int8_t tangents[kSlots];
    int8_t kinds_behind[kSlots]; // triple i as the arc behind segment i
    int8_t kinds_ahead[kSlots];  // triple i as the arc ahead of segment i - 1
    bool touching = false;
    for (int k = 0; k < kSlots; ++k) {
        const int16_t n = k < count ? run.iNeighbours[k] : 0;
        const int16_t t = k < count ? run.iTangents[k] : 0;
        neighbours[k] = static_cast<int8_t>(n == 0 ? 0 : n == 1 ? 1 : 2);
        tangents[k] = static_cast<int8_t>(t == 1 ? 1 : t == 2 ? 2 : 0);
        touching = touching || tangents[k] != 0;
        kinds_behind[k] = static_cast<int8_t>(tangents[k] == 2 ? 2 : 0);
        kinds_ahead[k] = static_cast<int8_t>(k > 0 && tangents[k - 1] == 1 ? 1 : 0);
    }
    long long point_ok[kSlots + 2];
    for (int i = 0; i < count + FitRun::PAD; i += W) {
        lanes::store_mask(point_ok + i,
                          whole16(lanes::load(run.dX + i)) & whole16(lanes::load(run.dY + i)));
    }

    Arcs behind;
    Arcs ahead_own;
    int hypot_redone = 0;
    // Every lane of the segments' vectors reads its two arcs.
    const int triples = count + 1;
    for (int i = 0; i < count + W; i += W) {
        arcs_at(run, point_ok, kinds_behind, i, triples, behind, hypot_redone);
    }
    // Without a tangent rule the arc ahead of a segment is the arc behind the
    // next one.
    const Arcs* ahead = &behind;
    if (touching) {
        for (int i = 0; i < count + W; i += W) {
            arcs_at(run, point_ok, kinds_ahead, i, triples, ahead_own, hypot_redone);
        }
        ahead = &ahead_own;
    }
    run.iHypot_redone = hypot_redone;

    long long redo[kSlots];
    for (int k = 0; k < count; k += W) {
        controls_at(run, neighbours, tangents, behind, *ahead, k, touching, redo);
    }
    for (int k = 0; k < count; ++k) {
        if (redo[k] != 0) {
            const double prev[2] = {run.dX[k], run.dY[k]};
            const double pts[6] = {run.dX[k + 1], run.dY[k + 1], run.dX[k + 2],
                                   run.dY[k + 2], run.dX[k + 3], run.dY[k + 3]};
            run.iResult[k] = CL_BZCTL(run.iNeighbours[k], run.iTangents[k], prev, pts, run.dCtl[k]);
            ++run.iRedone;
        }
    }
}

} // namespace zub3
