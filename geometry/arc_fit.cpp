// Circle fitting and arc-to-cubic control points. The formulas keep their
// order of operations: the control points in the plot files depend on it, to
// the last bit.
#include "arc_fit.h"

#include "arc_choice_lanes.h"
#include "arc_fit_constants.h"

#include <bit>
#include <cmath>

namespace zub3 {

namespace {

using namespace arc_fit_constants;

// The turn by the angles of Q1 - Q0 and Q2 - Q0, normalised with the bound
// below pi.
int16_t turn_by_angles(double dx01, double dy01, double dx02, double dy02) {
    const double a02 =
        (std::fabs(dx02) <= dEps && std::fabs(dy02) <= dEps) ? dNo_angle : std::atan2(dy02, dx02);
    const double a01 =
        (std::fabs(dx01) <= dEps && std::fabs(dy01) <= dEps) ? dNo_angle : std::atan2(dy01, dx01);
    const double delta = a02 - a01;
    int16_t dir = delta < 0 ? -1 : 1;
    if (delta > dPi_bound || delta < -dPi_bound) {
        dir = static_cast<int16_t>(-dir);
    }
    return dir;
}

bool whole_difference(double v) {
    return std::fabs(v) <= dMax_diff && static_cast<double>(static_cast<int32_t>(v)) == v;
}

// The same turn without atan2 where the sign of the exact cross product c of
// D = Q1 - Q0 and E = Q2 - Q0 provably decides alike: D and E whole with
// components within +-65535 (any two 16-bit points), and c != 0. Then
// - the true angle t from D to E has |sin t| = |c| / (|D| |E|), at least
//   1 / (2 * 65535^2) > 1.16e-10, so 1.16e-10 < |t| < pi - 1.16e-10;
// - each atan2 lies in [-pi, pi] (signed zeros included), so the exact
//   difference of the two is t or, for c > 0, t - 2 pi, below -pi - 1.16e-10
//   (for c < 0 mirrored: t + 2 pi);
// - the bound is 8.98e-11 below pi and the computed difference is off by
//   less than 1e-14, far inside the margins to 0 and to the bound: for c > 0
//   it gives +1 directly or -1 negated to +1, for c < 0 -1 either way.
// c = 0 and non-whole or wider differences keep the angles.
int16_t turn_of(double dx01, double dy01, double dx02, double dy02) {
    if (whole_difference(dx01) && whole_difference(dy01) && whole_difference(dx02) &&
        whole_difference(dy02)) {
        const int64_t c = int64_t{static_cast<int32_t>(dx01)} * static_cast<int32_t>(dy02) -
                          int64_t{static_cast<int32_t>(dy01)} * static_cast<int32_t>(dx02);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return turn_by_angles(dx01, dy01, dx02, dy02);
}

bool same_bits(const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) {
            return false;
        }
    }
    return true;
}

// CL_CALARC into a record that starts as all zeros, through the memo.
CL_ARC fit_arc(const double* q, int16_t kind, ArcMemo* memo) {
    const int16_t on = kind != 0 ? 1 : 0;
    if (memo != nullptr && memo->bValid && memo->iTan_kind == kind && memo->iTan_on == on &&
        same_bits(memo->dPoints, q, 6)) {
        return memo->stArc;
    }
    CL_ARC arc{0.0, 0.0, 0.0, 0};
    CL_CALARC(q, kind, on, &arc);
    if (memo != nullptr) {
        for (int i = 0; i < 6; ++i) {
            memo->dPoints[i] = q[i];
        }
        memo->iTan_kind = kind;
        memo->iTan_on = on;
        memo->stArc = arc;
        memo->bValid = true;
    }
    return arc;
}

struct Point {
    double x;
    double y;
};

double square_distance(Point a, Point b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// A point one unit from p toward q along the axis of the larger difference
// (y on a tie). Only called for points the arc fit accepted as distinct.
Point unit_point_toward(Point p, Point q) {
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    if (std::fabs(dx) > std::fabs(dy)) {
        if (p.x < q.x) {
            return {p.x + dUnit, p.y + dy / dx};
        }
        return {p.x - dUnit, p.y - dy / dx};
    }
    if (q.y > p.y) {
        return {p.x + dx / dy, p.y + dUnit};
    }
    return {p.x - dx / dy, p.y - dUnit};
}

// The point of the circle on the chord's perpendicular bisector that lies on
// the arc from p1 to p2 away from the reference point r. Inlined, as is
// control_pair: out of line, the points went through the stack as halves
// read back whole, and the stalled loads cost a fifth of the fit.
[[gnu::always_inline]] inline Point arc_midpoint(const CL_ARC& arc, Point p1, Point p2, Point m,
                                                 Point r) {
    const double xc = arc.dXc;
    const double yc = arc.dYc;
    const double rad = arc.dRadius;
    if (std::fabs(m.x - xc) <= dEps && std::fabs(m.y - yc) <= dEps) {
        // A diameter: no side to choose, P1 turned a quarter turn in travel.
        const double u = p1.x - xc;
        const double v = p1.y - yc;
        if (arc.iDir == -1) {
            return {xc + v, yc - u};
        }
        return {xc - v, yc + u};
    }
    if (std::fabs(m.x - xc) <= dEps) {
        return {xc, m.y > yc ? yc + rad : yc - rad};
    }
    // The circle meets the line from the centre through M where u^2 +
    // (s u)^2 = r^2, so |u| = r / sqrt(s^2 + 1); |v| = |s u|, taken from r^2 - u^2.
    const double s = (m.y - yc) / (m.x - xc);
    double u;
    double v;
    if (std::fabs(s) <= dEps) {
        // Toward M as in the general case: without the sign a vertical chord
        // left of the centre would start from the far side, and over short
        // chords the reference test below does not turn it back.
        u = rad;
        if (m.x < xc) {
            u = -u;
        }
        v = dNo_off;
    } else {
        u = std::sqrt(rad * rad / (s * s + dUnit));
        if (m.x < xc) {
            u = -u;
        }
        v = std::sqrt(rad * rad - u * u);
        if (m.y < yc) {
            v = -v;
        }
    }
    // Seen from the midpoint of the arc away from R, R lies farther round
    // the circle than either end, and chords grow with the angle: an end
    // farther than R means t is the midpoint of the other arc.
    Point t{xc + u, yc + v};
    const double to_ref = square_distance(t, r);
    if (square_distance(t, p1) > to_ref || square_distance(t, p2) > to_ref) {
        t = {xc - u, yc - v};
    }
    return t;
}

// Inner control points c1, c2 of the cubic from p1 to p2 tangent to the circle
// at both ends and through q at t = 1/2.
[[gnu::always_inline]] inline void control_pair(const CL_ARC& arc, Point q, Point p1, Point p2,
                                                Point& c1, Point& c2) {
    const double xc = arc.dXc;
    const double yc = arc.dYc;
    // The cubic at t = 1/2 is (P1 + 3 C1 + 3 C2 + P2) / 8: through q when
    // C1 + C2 = S = (8 q - P1 - P2) / 3.
    const double sx = (dMid_weight * q.x - p2.x - p1.x) * dThird;
    const double sy = (dMid_weight * q.y - p2.y - p1.y) * dThird;
    const bool vertical1 = std::fabs(p1.y - yc) <= dEps;
    const bool vertical2 = std::fabs(p2.y - yc) <= dEps;
    // The tangent at Pi is perpendicular to the radius (xi - xc, yi - yc),
    // hence its slope. A vertical tangent has no slope; its k is never read.
    const double k1 = vertical1 ? 0.0 : (xc - p1.x) / (p1.y - yc);
    const double k2 = vertical2 ? 0.0 : (xc - p2.x) / (p2.y - yc);

    if (arc.iDir == 0) {
        // Control points at the thirds make the cubic the straight segment.
        c1 = {(dTwo * p1.x + p2.x) * dThird, (dTwo * p1.y + p2.y) * dThird};
        c2 = {(dTwo * p2.x + p1.x) * dThird, (dTwo * p2.y + p1.y) * dThird};
    } else if (vertical1 && vertical2) {
        // A half circle: the handle 4/3 tan(theta / 4) r at theta = pi is 4/3 r,
        // straight up or down from both ends, toward q.
        const double h = dHandle * arc.dRadius;
        const double w = q.y > yc ? yc + h : yc - h;
        c1 = {p1.x, w};
        c2 = {p2.x, w};
    } else if (vertical2) {
        // C2 on the vertical through P2 gives C1x by the sum; C1y then lies
        // on P1's tangent and C2y follows from the sum.
        c2.x = p2.x;
        c1.x = sx - p2.x;
        c1.y = p1.y + k1 * (c1.x - p1.x);
        c2.y = sy - c1.y;
    } else if (vertical1) {
        c1.x = p1.x;
        c2.x = sx - p1.x;
        c2.y = p2.y + k2 * (c2.x - p2.x);
        c1.y = sy - c2.y;
    } else if (std::fabs(k1 - k2) > dEps) {
        // C2 = S - C1 put on the tangent at P2, with C1 on the one at P1,
        // leaves (k2 - k1) C1x = k2 (Sx - x2) - k1 x1 + y1 + y2 - Sy, here
        // with S's third multiplied through.
        c1.x = ((dMid_weight * q.x - dFour * p2.x - p1.x) * k2 - dThree * k1 * p1.x +
                dFour * (p1.y + p2.y) - dMid_weight * q.y) /
               (k2 - k1) * dThird;
        c1.y = p1.y + k1 * (c1.x - p1.x);
        c2.x = sx - c1.x;
        c2.y = sy - c1.y;
    } else {
        // Parallel tangents: a half circle, its handles 4/3 r long (as above)
        // along q - centre, the radius to the arc's midpoint.
        const double hx = dHandle * (q.x - xc);
        const double hy = dHandle * (q.y - yc);
        c1 = {p1.x + hx, p1.y + hy};
        c2 = {p2.x + hx, p2.y + hy};
    }
}

} // namespace

int16_t CL_CALARC(const double* pdPoints, int16_t iTan_kind, int16_t iTan_on, CL_ARC* pArc) {
    const double x0 = pdPoints[0];
    const double y0 = pdPoints[1];
    const double x1 = pdPoints[2];
    const double y1 = pdPoints[3];
    const double x2 = pdPoints[4];
    const double y2 = pdPoints[5];
    const bool kind1_on = iTan_kind == 1 && iTan_on != 0;
    const bool kind2_on = iTan_kind == 2 && iTan_on != 0;

    const double dx01 = x1 - x0;
    const double dy01 = y1 - y0;
    const double dx02 = x2 - x0;
    const double dy02 = y2 - y0;

    if ((std::fabs(dx01) <= dEps && std::fabs(dy01) <= dEps) ||
        (std::fabs(dx02) <= dEps && std::fabs(dy02) <= dEps) ||
        (std::fabs(x2 - x1) <= dEps && std::fabs(y2 - y1) <= dEps)) {
        pArc->iDir = 0;
        return 0;
    }

    // The centre lies on the perpendicular bisector of each chord; a line
    // perpendicular to (dx, dy) has slope -dx / dy, so m1 belongs to chord
    // Q0Q1 and m2 to Q1Q2. In a tangent mode the same slope gives the normal
    // at Q1 to the tangent chord, through Q1 instead of the midpoint. Each
    // slope is used only on the paths whose tests guarantee it was computed.
    double m1 = 0.0;
    double m2 = 0.0;
    if (dy01 != 0.0) {
        m1 = -dx01 / dy01;
    }
    if (std::fabs(y1 - y2) > dEps) {
        m2 = (x2 - x1) / (y1 - y2);
    }

    const bool flat01 = std::fabs(y0 - y1) <= dEps;
    const bool flat12 = std::fabs(y1 - y2) <= dEps;
    if ((flat01 && flat12) || (!flat01 && !flat12 && std::fabs(m1 - m2) <= dEps)) {
        pArc->iDir = 0;
        return 0;
    }

    int16_t dir = turn_of(dx01, dy01, dx02, dy02);

    // Each line is y = m x + b through a point (x, y) of it, b = y - m x; the
    // centre is where the two meet. A horizontal chord's bisector is the
    // vertical through its midpoint (or, kind on, through Q1), so the centre
    // takes that x and the other line's y.
    double xc;
    double yc;
    if (flat01) {
        xc = kind2_on ? x1 : (x1 + x0) * dHalf;
        const double b = kind1_on ? y1 - x1 * m2 : ((y2 + y1) - (x2 + x1) * m2) * dHalf;
        yc = xc * m2 + b;
    } else if (std::fabs(y2 - y1) <= dEps) {
        xc = kind1_on ? x1 : (x2 + x1) * dHalf;
        const double b = kind2_on ? y1 - x1 * m1 : ((y1 + y0) - (x1 + x0) * m1) * dHalf;
        yc = xc * m1 + b;
    } else {
        const double b1 = kind2_on ? y1 - x1 * m1 : ((y1 + y0) - (x1 + x0) * m1) * dHalf;
        const double b2 = kind1_on ? y1 - x1 * m2 : ((y2 + y1) - (x2 + x1) * m2) * dHalf;
        xc = (b2 - b1) / (m1 - m2);
        yc = xc * m1 + b1;
    }
    const double radius = std::hypot(x1 - xc, y1 - yc);

    // The flatness chord follows the tangent kind even when the tangent rule is off.
    double cdx;
    double cdy;
    if (iTan_kind == 1) {
        cdx = dx01;
        cdy = dy01;
    } else if (iTan_kind == 2) {
        cdx = x2 - x1;
        cdy = y2 - y1;
    } else {
        cdx = dx02;
        cdy = dy02;
    }
    // A + B / 2 (A the larger difference) estimates the chord c without a
    // root, a little over it. Beyond 20 chords of radius the arc bows about
    // c^2 / 8r, at most about c / 160, off its chord: too flat to be a curve.
    const double adx = std::fabs(cdx);
    const double ady = std::fabs(cdy);
    const double big = adx > ady ? adx : ady;
    const double small = adx > ady ? ady : adx;
    if ((dHalf * small + big) * dFlat_ratio < radius) {
        dir = 0;
    }

    pArc->dXc = xc;
    pArc->dYc = yc;
    pArc->dRadius = radius;
    pArc->iDir = dir;
    return dir;
}

namespace {

// CL_BZCTL, the circles it fits written to circles where that is not null.
[[gnu::always_inline]] inline int16_t fit_controls(int16_t iNeighbours, int16_t iTangents,
                                                   const double* pdPrev, const double* pdPoints,
                                                   double* pdCtl, ArcMemo* pMemo, CL_ARC* circles) {
    // pdPrev may point into pdPoints: everything is read before pdCtl is written.
    const Point p0{pdPrev[0], pdPrev[1]};
    const Point p1{pdPoints[0], pdPoints[1]};
    const Point p2{pdPoints[2], pdPoints[3]};
    const Point p3{pdPoints[4], pdPoints[5]};
    const bool use_behind = iNeighbours != 1;
    const bool use_ahead = iNeighbours != 0;

    CL_ARC arc_a{0.0, 0.0, 0.0, 0};
    CL_ARC arc_b{0.0, 0.0, 0.0, 0};
    if (use_behind) {
        const double q[6] = {p0.x, p0.y, p1.x, p1.y, p2.x, p2.y};
        arc_a = fit_arc(q, iTangents == 2 ? 2 : 0, pMemo);
    }
    if (use_ahead) {
        const double q[6] = {p1.x, p1.y, p2.x, p2.y, p3.x, p3.y};
        arc_b = fit_arc(q, iTangents == 1 ? 1 : 0, pMemo);
    }
    if (circles != nullptr) {
        circles[0] = arc_a;
        circles[1] = arc_b;
    }

    if (iNeighbours == 0 && arc_a.iDir == 0) {
        return 0;
    }
    if (iNeighbours == 1 && arc_b.iDir == 0) {
        return 0;
    }
    if (use_behind && use_ahead && arc_a.iDir == 0 && arc_b.iDir == 0) {
        return 0;
    }

    const Point m{(p2.x + p1.x) * dHalf, (p2.y + p1.y) * dHalf};
    Point ca1{};
    Point ca2{};
    Point cb1{};
    Point cb2{};
    if (use_behind) {
        Point ta = m;
        if (arc_a.iDir != 0) {
            const Point ra = iTangents == 2 ? unit_point_toward(p1, p0) : p0;
            ta = arc_midpoint(arc_a, p1, p2, m, ra);
        }
        control_pair(arc_a, ta, p1, p2, ca1, ca2);
    }
    if (use_ahead) {
        Point tb = m;
        if (arc_b.iDir != 0) {
            const Point rb = iTangents == 1 ? unit_point_toward(p2, p3) : p3;
            tb = arc_midpoint(arc_b, p1, p2, m, rb);
        }
        control_pair(arc_b, tb, p1, p2, cb1, cb2);
    }

    Point c1 = ca1;
    Point c2 = cb2;
    if (iNeighbours == 0) {
        c2 = ca2;
    } else if (iNeighbours == 1) {
        c1 = cb1;
    }
    pdCtl[0] = c1.x;
    pdCtl[1] = c1.y;
    pdCtl[2] = c2.x;
    pdCtl[3] = c2.y;
    return 1;
}

} // namespace

int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl) {
    return fit_controls(iNeighbours, iTangents, pdPrev, pdPoints, pdCtl, nullptr, nullptr);
}

int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl, ArcMemo* pMemo) {
    return fit_controls(iNeighbours, iTangents, pdPrev, pdPoints, pdCtl, pMemo, nullptr);
}

int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl, ArcMemo* pMemo, CL_ARC* pCircles) {
    return fit_controls(iNeighbours, iTangents, pdPrev, pdPoints, pdCtl, pMemo, pCircles);
}

void fitted_arcs(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, ArcMemo* pMemo, CL_ARC* pBehind, CL_ARC* pAhead) {
    *pBehind = CL_ARC{0.0, 0.0, 0.0, 0};
    *pAhead = CL_ARC{0.0, 0.0, 0.0, 0};
    const double behind[6] = {pdPrev[0],   pdPrev[1],   pdPoints[0],
                              pdPoints[1], pdPoints[2], pdPoints[3]};
    // Behind first: it is the circle ahead of the segment before, the one
    // the memo holds from there.
    if (iNeighbours != 1) {
        *pBehind = fit_arc(behind, iTangents == 2 ? 2 : 0, pMemo);
    }
    if (iNeighbours != 0) {
        *pAhead = fit_arc(pdPoints, iTangents == 1 ? 1 : 0, pMemo);
    }
}

ChosenArc choose_arc(int16_t iNeighbours, const double* pdPoints, const double* pdCtl,
                     const CL_ARC& stBehind, const CL_ARC& stAhead) {
    // The lanes' rules at a width of one: the same formulas as fit_run's.
    using L = lanes::Lanes1;
    using V = lanes::Vec<L>;
    const auto d = [](double v) { return L::D{v}; };
    const auto mask = [](bool b) { return L::M{b ? -1LL : 0}; };
    const auto circle = [&](const CL_ARC& c) {
        return lanes::Circle<L>{d(c.dXc), d(c.dYc), d(c.dRadius), d(c.iDir)};
    };
    const lanes::ArcChoice<L> c = lanes::choose_arc<L>(
        mask(iNeighbours != 1), mask(iNeighbours != 0), V{d(pdPoints[0]), d(pdPoints[1])},
        V{d(pdPoints[2]), d(pdPoints[3])}, V{d(pdCtl[0]), d(pdCtl[1])}, V{d(pdCtl[2]), d(pdCtl[3])},
        circle(stBehind), circle(stAhead));
    return {c.xc[0],
            c.yc[0],
            c.r[0],
            c.bulge[0],
            c.exists[0] != 0,
            c.ahead[0] != 0,
            from_both_neighbours(iNeighbours)};
}

} // namespace zub3
