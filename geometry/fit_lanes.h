// The lanes of fit_run, for any width of lanes.h: CL_CALARC and CL_BZCTL with
// every path computed in every lane that may take it and the lane's own
// chosen by selects, each expression in the scalar code's order, so that a
// lane's bits are those of the one-at-a-time fit. The rare paths are worked
// out only when some lane of the vector takes them: one well-predicted
// branch a vector instead of one a case and a lane. Two things the lanes leave
// to the scalar code: a radius off glibc's common path (std::hypot redoes that
// lane alone), and a segment with a point that is not a whole 16-bit number,
// whose turn only the angles decide (CL_BZCTL redoes the segment).
//
// Local to the file that includes it, as lanes.h is.
#pragma once

#include "arc_choice_lanes.h"
#include "arc_fit.h"
#include "arc_fit_constants.h"
#include "fit_run.h"
#include "lanes.h"

#include <cmath>

namespace zub3::lanes {
namespace {

using namespace arc_fit_constants;

// Segments and triples of a run, with room for the lanes of a last vector.
constexpr int kSlots = FitRun::MAX_SEGMENTS + FitRun::PAD;

// What the setup of a run gives its lanes: per segment, masks of its modes;
// per point, whether it is a whole 16-bit number.
struct RunMasks {
    long long behind_only[kSlots];  // neighbours 0
    long long ahead_only[kSlots];   // neighbours 1
    long long touch_behind[kSlots]; // tangents 2: the arc behind touches at P1
    long long touch_ahead[kSlots];  // tangents 1: the arc ahead touches at P2
    // By triple: the tangent kind each arc is fitted with.
    long long kind2_behind[kSlots]; // triple i behind segment i
    long long kind1_ahead[kSlots];  // triple i ahead of segment i - 1
    long long point_ok[kSlots];
    bool touching; // some segment with tangents 1 or 2
};

// The arcs of the run's triples: triple i is points i, i + 1, i + 2, fitted
// into a record that starts as all zeros, as CL_BZCTL's are.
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
template <class L> typename L::M whole16(typename L::D v) {
    using D = typename L::D;
    const D magic = splat<L>(0x1.8p52);
    return (v >= splat<L>(-32768.0)) & (v <= splat<L>(32767.0)) & ((v + magic) - magic == v);
}

// CL_CALARC for triples first..first + W - 1 with the tangent kind of each
// (kind1 and kind2 the masks of kinds 1 and 2, null when none has it). Lanes
// from limit on are only padding.
template <class L>
[[gnu::always_inline]] inline void arcs_at(const FitRun& run, const RunMasks& masks,
                                           const long long* kind1, const long long* kind2,
                                           int first, int limit, Arcs& out, int& hypot_redone) {
    using D = typename L::D;
    using M = typename L::M;
    const D eps = splat<L>(dEps);
    const D half = splat<L>(dHalf);
    const D zero = splat<L>(0.0);
    const D x0 = load<L>(run.dX + first);
    const D y0 = load<L>(run.dY + first);
    const D x1 = load<L>(run.dX + first + 1);
    const D y1 = load<L>(run.dY + first + 1);
    const D x2 = load<L>(run.dX + first + 2);
    const D y2 = load<L>(run.dY + first + 2);
    const M whole = load_mask<L>(masks.point_ok + first) &
                    load_mask<L>(masks.point_ok + first + 1) &
                    load_mask<L>(masks.point_ok + first + 2);

    const D dx01 = x1 - x0;
    const D dy01 = y1 - y0;
    const D dx02 = x2 - x0;
    const D dy02 = y2 - y0;
    const D dx12 = x2 - x1;
    const D dy12 = y2 - y1;
    const M coincident = ((abs<L>(dx01) <= eps) & (abs<L>(dy01) <= eps)) |
                         ((abs<L>(dx02) <= eps) & (abs<L>(dy02) <= eps)) |
                         ((abs<L>(dx12) <= eps) & (abs<L>(dy12) <= eps));

    // The slopes and the centre as CL_CALARC derives them (arc_fit.cpp).
    const D m1 = select<L>(dy01 != zero, -dx01 / dy01, zero);
    const D m2 = select<L>(abs<L>(y1 - y2) > eps, dx12 / (y1 - y2), zero);
    const M flat01 = abs<L>(y0 - y1) <= eps;
    const M flat12 = abs<L>(y1 - y2) <= eps;
    const M collinear = (flat01 & flat12) | (~flat01 & ~flat12 & (abs<L>(m1 - m2) <= eps));
    const M refused = coincident | collinear;

    // A zero product never gets here from whole points (they are collinear,
    // refused above); the test keeps the lanes from ever guessing a turn.
    const D cross = dx01 * dy02 - dy01 * dx02;
    store_mask<L>(out.iRedo + first, ~refused & (~whole | (cross == zero)));

    // Centre: chord Q0Q1 horizontal, chord Q1Q2 horizontal, or neither. The
    // first case's b is b2 and the second's b1.
    D b1 = ((y1 + y0) - (x1 + x0) * m1) * half;
    D b2 = ((y2 + y1) - (x2 + x1) * m2) * half;
    M kind1_on{};
    M kind2_on{};
    if (kind1 != nullptr) {
        kind1_on = load_mask<L>(kind1 + first);
        b2 = select<L>(kind1_on, y1 - x1 * m2, b2);
    }
    if (kind2 != nullptr) {
        kind2_on = load_mask<L>(kind2 + first);
        b1 = select<L>(kind2_on, y1 - x1 * m1, b1);
    }
    D xc = (b2 - b1) / (m1 - m2);
    D yc;
    if (L::any(flat01 | flat12)) {
        const D xc_flat01 = select<L>(kind2_on, x1, (x1 + x0) * half);
        const D xc_flat12 = select<L>(kind1_on, x1, (x2 + x1) * half);
        xc = select<L>(flat01, xc_flat01, select<L>(flat12, xc_flat12, xc));
        yc = select<L>(flat01, xc * m2 + b2, xc * m1 + b1);
    } else {
        yc = xc * m1 + b1;
    }

    const D hx = x1 - xc;
    const D hy = y1 - yc;
    M rare;
    D radius = hypot<L>(hx, hy, rare);
    if (L::any(rare)) {
        for (int lane = 0; lane < L::W && first + lane < limit; ++lane) {
            if (rare[lane] != 0) {
                radius[lane] = std::hypot(hx[lane], hy[lane]);
                ++hypot_redone;
            }
        }
    }

    // Flatness: the chord by the tangent kind.
    const D cdx = select<L>(kind1_on, dx01, select<L>(kind2_on, dx12, dx02));
    const D cdy = select<L>(kind1_on, dy01, select<L>(kind2_on, dy12, dy02));
    const D adx = abs<L>(cdx);
    const D ady = abs<L>(cdy);
    const M x_larger = adx > ady;
    const D big = select<L>(x_larger, adx, ady);
    const D small = select<L>(x_larger, ady, adx);
    const M too_flat = (half * small + big) * splat<L>(dFlat_ratio) < radius;

    const D turn = select<L>(cross < zero, splat<L>(-1.0), splat<L>(1.0));
    // A refused arc keeps the zeros it started with.
    store<L>(out.dXc + first, select<L>(refused, zero, xc));
    store<L>(out.dYc + first, select<L>(refused, zero, yc));
    store<L>(out.dRadius + first, select<L>(refused, zero, radius));
    store<L>(out.dDir + first, select<L>(refused | too_flat, zero, turn));
}

template <class L> using Point = Vec<L>;

template <class L> Point<L> select_point(typename L::M m, Point<L> a, Point<L> b) {
    return {select<L>(m, a.x, b.x), select<L>(m, a.y, b.y)};
}

// CL_BZCTL's unit point from p toward q.
template <class L>
[[gnu::always_inline]] inline Point<L> unit_point_toward(Point<L> p, Point<L> q) {
    using D = typename L::D;
    using M = typename L::M;
    const D unit = splat<L>(dUnit);
    const D dx = q.x - p.x;
    const D dy = q.y - p.y;
    const M x_larger = abs<L>(dx) > abs<L>(dy);
    const D ratio = select<L>(x_larger, dy, dx) / select<L>(x_larger, dx, dy);
    const M forward_x = p.x < q.x;
    const M forward_y = q.y > p.y;
    const Point<L> along_x{select<L>(forward_x, p.x + unit, p.x - unit),
                           select<L>(forward_x, p.y + ratio, p.y - ratio)};
    const Point<L> along_y{select<L>(forward_y, p.x + ratio, p.x - ratio),
                           select<L>(forward_y, p.y + unit, p.y - unit)};
    return select_point<L>(x_larger, along_x, along_y);
}

template <class L> using Arc = Circle<L>;

template <class L> Arc<L> arc_at(const Arcs& arcs, int first) {
    return {load<L>(arcs.dXc + first), load<L>(arcs.dYc + first), load<L>(arcs.dRadius + first),
            load<L>(arcs.dDir + first)};
}

// arc_midpoint of arc_fit.cpp.
template <class L>
[[gnu::always_inline]] inline Point<L> arc_midpoint(const Arc<L>& a, Point<L> p1, Point<L> p2,
                                                    Point<L> m, Point<L> r) {
    using D = typename L::D;
    using M = typename L::M;
    const D eps = splat<L>(dEps);
    const D dmx = m.x - a.xc;
    const D dmy = m.y - a.yc;
    const M left = m.x < a.xc;
    const D s = dmy / dmx;
    D u = L::sqrt(a.r * a.r / (s * s + splat<L>(dUnit)));
    u = select<L>(left, -u, u);
    D v = L::sqrt(a.r * a.r - u * u);
    v = select<L>(m.y < a.yc, -v, v);
    const M bisector_vertical = abs<L>(dmx) <= eps;
    const M flat = abs<L>(s) <= eps;
    if (L::any(flat)) {
        u = select<L>(flat, select<L>(left, -a.r, a.r), u);
        v = select<L>(flat, splat<L>(dNo_off), v);
    }
    const Point<L> t{a.xc + u, a.yc + v};
    const D to_ref = (t.x - r.x) * (t.x - r.x) + (t.y - r.y) * (t.y - r.y);
    const M flip = ((t.x - p1.x) * (t.x - p1.x) + (t.y - p1.y) * (t.y - p1.y) > to_ref) |
                   ((t.x - p2.x) * (t.x - p2.x) + (t.y - p2.y) * (t.y - p2.y) > to_ref);
    Point<L> mid = select_point<L>(flip, Point<L>{a.xc - u, a.yc - v}, t);
    if (L::any(bisector_vertical)) {
        // On the bisector, and for a diameter P1 turned a quarter turn.
        const M diameter = bisector_vertical & (abs<L>(dmy) <= eps);
        const Point<L> on_vertical{a.xc, select<L>(m.y > a.yc, a.yc + a.r, a.yc - a.r)};
        const D u0 = p1.x - a.xc;
        const D v0 = p1.y - a.yc;
        const M clockwise = a.dir == splat<L>(-1.0);
        const Point<L> quarter{select<L>(clockwise, a.xc + v0, a.xc - v0),
                               select<L>(clockwise, a.yc - u0, a.yc + u0)};
        mid = select_point<L>(diameter, quarter,
                              select_point<L>(bisector_vertical, on_vertical, mid));
    }
    return mid;
}

// control_pair of arc_fit.cpp; the first case that applies is chosen last.
template <class L>
[[gnu::always_inline]] inline void control_pair(const Arc<L>& a, Point<L> q, Point<L> p1,
                                                Point<L> p2, Point<L>& c1, Point<L>& c2) {
    using D = typename L::D;
    using M = typename L::M;
    const D eps = splat<L>(dEps);
    const D zero = splat<L>(0.0);
    const D mid = splat<L>(dMid_weight);
    const D third = splat<L>(dThird);
    const D sx = (mid * q.x - p2.x - p1.x) * third;
    const D sy = (mid * q.y - p2.y - p1.y) * third;
    const M vertical1 = abs<L>(p1.y - a.yc) <= eps;
    const M vertical2 = abs<L>(p2.y - a.yc) <= eps;
    const D k1 = select<L>(vertical1, zero, (a.xc - p1.x) / (p1.y - a.yc));
    const D k2 = select<L>(vertical2, zero, (a.xc - p2.x) / (p2.y - a.yc));

    // Neither tangent vertical, not parallel: the solve control_pair derives.
    c1.x = ((mid * q.x - splat<L>(dFour) * p2.x - p1.x) * k2 - splat<L>(dThree) * k1 * p1.x +
            splat<L>(dFour) * (p1.y + p2.y) - mid * q.y) /
           (k2 - k1) * third;
    c1.y = p1.y + k1 * (c1.x - p1.x);
    c2.x = sx - c1.x;
    c2.y = sy - c1.y;

    const M apart = abs<L>(k1 - k2) > eps;
    const M none = a.dir == zero;
    if (!L::any(~apart | vertical1 | vertical2 | none)) {
        return;
    }
    const D handle = splat<L>(dHandle);
    const D two = splat<L>(dTwo);
    // Parallel tangents.
    {
        const D hx = handle * (q.x - a.xc);
        const D hy = handle * (q.y - a.yc);
        c1 = select_point<L>(apart, c1, Point<L>{p1.x + hx, p1.y + hy});
        c2 = select_point<L>(apart, c2, Point<L>{p2.x + hx, p2.y + hy});
    }
    // Only the tangent at P1 vertical.
    {
        const D c2x = sx - p1.x;
        const D c2y = p2.y + k2 * (c2x - p2.x);
        c1 = select_point<L>(vertical1, Point<L>{p1.x, sy - c2y}, c1);
        c2 = select_point<L>(vertical1, Point<L>{c2x, c2y}, c2);
    }
    // Only the tangent at P2 vertical.
    {
        const D c1x = sx - p2.x;
        const D c1y = p1.y + k1 * (c1x - p1.x);
        c1 = select_point<L>(vertical2, Point<L>{c1x, c1y}, c1);
        c2 = select_point<L>(vertical2, Point<L>{p2.x, sy - c1y}, c2);
    }
    // Both vertical.
    {
        const D h = handle * a.r;
        const D w = select<L>(q.y > a.yc, a.yc + h, a.yc - h);
        const M both = vertical1 & vertical2;
        c1 = select_point<L>(both, Point<L>{p1.x, w}, c1);
        c2 = select_point<L>(both, Point<L>{p2.x, w}, c2);
    }
    // No usable circle: the straight segment's thirds.
    c1 = select_point<L>(none, Point<L>{(two * p1.x + p2.x) * third, (two * p1.y + p2.y) * third},
                         c1);
    c2 = select_point<L>(none, Point<L>{(two * p2.x + p1.x) * third, (two * p2.y + p1.y) * third},
                         c2);
}

// CL_BZCTL for segments first..first + W - 1, from the arcs behind and ahead;
// with kChoose the arcs an export draws them as too.
template <class L, bool kChoose>
[[gnu::always_inline]] inline void controls_at(FitRun& run, const RunMasks& masks,
                                               const Arcs& behind, const Arcs& ahead, int first) {
    using D = typename L::D;
    using M = typename L::M;
    const D zero = splat<L>(0.0);
    const D half = splat<L>(dHalf);
    const Point<L> p0{load<L>(run.dX + first), load<L>(run.dY + first)};
    const Point<L> p1{load<L>(run.dX + first + 1), load<L>(run.dY + first + 1)};
    const Point<L> p2{load<L>(run.dX + first + 2), load<L>(run.dY + first + 2)};
    const Point<L> p3{load<L>(run.dX + first + 3), load<L>(run.dY + first + 3)};
    const M behind_only = load_mask<L>(masks.behind_only + first);
    const M ahead_only = load_mask<L>(masks.ahead_only + first);
    const Arc<L> a = arc_at<L>(behind, first);
    const Arc<L> b = arc_at<L>(ahead, first + 1);
    const M a_none = a.dir == zero;
    const M b_none = b.dir == zero;
    const M fails = (behind_only & a_none) | (ahead_only & b_none) |
                    (~behind_only & ~ahead_only & a_none & b_none);

    const Point<L> m{(p2.x + p1.x) * half, (p2.y + p1.y) * half};
    Point<L> ra = p0;
    Point<L> rb = p3;
    if (masks.touching) {
        ra = select_point<L>(load_mask<L>(masks.touch_behind + first), unit_point_toward<L>(p1, p0),
                             p0);
        rb = select_point<L>(load_mask<L>(masks.touch_ahead + first), unit_point_toward<L>(p2, p3),
                             p3);
    }
    const Point<L> ta = select_point<L>(a_none, m, arc_midpoint<L>(a, p1, p2, m, ra));
    const Point<L> tb = select_point<L>(b_none, m, arc_midpoint<L>(b, p1, p2, m, rb));
    Point<L> ca1;
    Point<L> ca2;
    Point<L> cb1;
    Point<L> cb2;
    control_pair<L>(a, ta, p1, p2, ca1, ca2);
    control_pair<L>(b, tb, p1, p2, cb1, cb2);
    const Point<L> c1 = select_point<L>(ahead_only, cb1, ca1);
    const Point<L> c2 = select_point<L>(behind_only, ca2, cb2);
    store<L>(run.dCtl[0] + first, c1.x);
    store<L>(run.dCtl[1] + first, c1.y);
    store<L>(run.dCtl[2] + first, c2.x);
    store<L>(run.dCtl[3] + first, c2.y);
    for (int lane = 0; lane < L::W; ++lane) {
        run.iResult[first + lane] = fails[lane] != 0 ? 0 : 1;
    }
    if constexpr (kChoose) {
        const ArcChoice<L> arc = choose_arc<L>(~ahead_only, ~behind_only, p1, p2, c1, c2, a, b);
        store<L>(run.dChosen[0] + first, arc.xc);
        store<L>(run.dChosen[1] + first, arc.yc);
        store<L>(run.dChosen[2] + first, arc.r);
        store<L>(run.dChosen[3] + first, arc.bulge);
        store_mask<L>(run.iChosen + first,
                      (arc.exists & (M{} + FitRun::CHOSEN_EXISTS)) |
                          (arc.ahead & (M{} + FitRun::CHOSEN_AHEAD)) |
                          (~behind_only & ~ahead_only & (M{} + FitRun::CHOSEN_TWO_CIRCLES)));
    }

    const M redo = (~ahead_only & load_mask<L>(behind.iRedo + first)) |
                   (~behind_only & load_mask<L>(ahead.iRedo + first + 1));
    if (L::any(redo)) {
        for (int lane = 0; lane < L::W && first + lane < run.count; ++lane) {
            if (redo[lane] != 0) {
                const int k = first + lane;
                const double prev[2] = {run.dX[k], run.dY[k]};
                const double pts[6] = {run.dX[k + 1], run.dY[k + 1], run.dX[k + 2],
                                       run.dY[k + 2], run.dX[k + 3], run.dY[k + 3]};
                double ctl[4];
                run.iResult[k] = CL_BZCTL(run.iNeighbours[k], run.iTangents[k], prev, pts, ctl);
                for (int j = 0; j < 4; ++j) {
                    run.dCtl[j][k] = ctl[j];
                }
                if constexpr (kChoose) {
                    // Rare enough to fit the circles again.
                    CL_ARC behind;
                    CL_ARC ahead;
                    fitted_arcs(run.iNeighbours[k], run.iTangents[k], prev, pts, nullptr, &behind,
                                &ahead);
                    const ChosenArc arc = choose_arc(run.iNeighbours[k], pts, ctl, behind, ahead);
                    run.dChosen[0][k] = arc.centre_x;
                    run.dChosen[1][k] = arc.centre_y;
                    run.dChosen[2][k] = arc.radius;
                    run.dChosen[3][k] = arc.bulge;
                    run.iChosen[k] = (arc.exists ? FitRun::CHOSEN_EXISTS : 0) |
                                     (arc.ahead ? FitRun::CHOSEN_AHEAD : 0) |
                                     (arc.two_circles ? FitRun::CHOSEN_TWO_CIRCLES : 0);
                }
                ++run.iRedone;
            }
        }
    }
}

template <class L> void fit_run_in(FitRun& run) {
    constexpr int W = L::W;
    static_assert(FitRun::MAX_SEGMENTS % W == 0 && FitRun::PAD > 3 * W);
    // A count past the arrays is cut to them: no lane writes past its end.
    if (run.count > FitRun::MAX_SEGMENTS) {
        run.count = FitRun::MAX_SEGMENTS;
    }
    const int count = run.count;
    run.iRedone = 0;
    run.iHypot_redone = 0;
    if (count <= 0) {
        return;
    }
    // The vectors of segments end within W - 1 past the last one, their arcs
    // ahead within 2 W - 2, the points of those within 2 W: the lanes past
    // the run read points and masks that are there, if unused.
    for (int i = count + 3; i < count + FitRun::PAD; ++i) {
        run.dX[i] = 0.0;
        run.dY[i] = 0.0;
    }
    RunMasks masks;
    masks.touching = false;
    for (int k = 0; k < count + 2 * W; ++k) {
        const int16_t n = k < count ? run.iNeighbours[k] : 0;
        const int16_t t = k < count ? run.iTangents[k] : 0;
        const int16_t t_before = k > 0 && k <= count ? run.iTangents[k - 1] : 0;
        masks.behind_only[k] = n == 0 ? -1 : 0;
        masks.ahead_only[k] = n == 1 ? -1 : 0;
        masks.touch_behind[k] = t == 2 ? -1 : 0;
        masks.touch_ahead[k] = t == 1 ? -1 : 0;
        masks.kind2_behind[k] = t == 2 ? -1 : 0;
        masks.kind1_ahead[k] = t_before == 1 ? -1 : 0;
        masks.touching = masks.touching || t == 1 || t == 2;
    }
    for (int i = 0; i < count + 2 * W + 1; i += W) {
        store_mask<L>(masks.point_ok + i,
                      whole16<L>(load<L>(run.dX + i)) & whole16<L>(load<L>(run.dY + i)));
    }

    Arcs behind;
    Arcs ahead_own;
    int hypot_redone = 0;
    const int triples = count + 1;
    const long long* kind2 = masks.touching ? masks.kind2_behind : nullptr;
    for (int i = 0; i < count + W; i += W) {
        arcs_at<L>(run, masks, nullptr, kind2, i, triples, behind, hypot_redone);
    }
    // Without a tangent rule the arc ahead of a segment is the arc behind the
    // next one.
    const Arcs* ahead = &behind;
    if (masks.touching) {
        for (int i = 0; i < count + W; i += W) {
            arcs_at<L>(run, masks, masks.kind1_ahead, nullptr, i, triples, ahead_own, hypot_redone);
        }
        ahead = &ahead_own;
    }
    run.iHypot_redone = hypot_redone;
    if (run.bKeep_arcs) [[unlikely]] {
        for (int k = 0; k < count; k += W) {
            controls_at<L, true>(run, masks, behind, *ahead, k);
        }
    } else {
        for (int k = 0; k < count; k += W) {
            controls_at<L, false>(run, masks, behind, *ahead, k);
        }
    }
}

} // namespace
} // namespace zub3::lanes
