/*
 * Sums the control points of cubics fitted to circular arcs along a run of points. Each segment is
 * fitted twice, from the circle through the point before it and from the one through the point
 * after it, giving its first and second control point in turn. Slopes are plain quotients, so the
 * points must keep the divisors away from zero.
 */
#include "maths_floor.h"

#include <cmath>

namespace zub3_bench {

namespace {

struct Circle {
    double xc;
    double yc;
    double r;
};

// The circle through three points whose chords are neither horizontal nor
// parallel.
Circle circle_through(double x0, double y0, double x1, double y1, double x2, double y2) {
    // The two perpendicular bisectors meet at the centre: (1,0), (0,1), (-1,0) give slopes 1 and
    // -1 and intercepts 0, so centre (0,0) and radius 1.
    const double m1 = -(x1 - x0) / (y1 - y0);
    const double m2 = (x2 - x1) / (y1 - y2);
    const double b1 = ((y1 + y0) - (x1 + x0) * m1) * 0.5;
    const double b2 = ((y2 + y1) - (x2 + x1) * m2) * 0.5;
    const double xc = (b2 - b1) / (m1 - m2);
    const double yc = xc * m1 + b1;
    return {xc, yc, std::hypot(x1 - xc, y1 - yc)};
}

struct Pair {
    double c1x;
    double c1y;
    double c2x;
    double c2y;
};

// The arc's midpoint on the chord's bisector, its side chosen against the
// reference point, then the control pair through it.
Pair controls(const Circle& c, double x1, double y1, double x2, double y2, double rx, double ry) {
    const double mx = (x2 + x1) * 0.5;
    const double my = (y2 + y1) * 0.5;
    const double s = (my - c.yc) / (mx - c.xc);
    double u = std::sqrt(c.r * c.r / (s * s + 1.0));
    u = mx < c.xc ? -u : u;
    double v = std::sqrt(c.r * c.r - u * u);
    v = my < c.yc ? -v : v;
    const double tx0 = c.xc + u;
    const double ty0 = c.yc + v;
    const double to_ref = (tx0 - rx) * (tx0 - rx) + (ty0 - ry) * (ty0 - ry);
    // A candidate farther from either end than from the reference point is taken to lie on the
    // wrong arc, and the opposite point of the circle replaces it.
    const bool flip = (tx0 - x1) * (tx0 - x1) + (ty0 - y1) * (ty0 - y1) > to_ref ||
                      (tx0 - x2) * (tx0 - x2) + (ty0 - y2) * (ty0 - y2) > to_ref;
    const double qx = flip ? c.xc - u : tx0;
    const double qy = flip ? c.yc - v : ty0;
    // A cubic's midpoint is (P1 + 3*C1 + 3*C2 + P2) / 8, which fixes the sum C1 + C2.
    const double sx = (8.0 * qx - x2 - x1) * 0.3333333333333333;
    const double sy = (8.0 * qy - y2 - y1) * 0.3333333333333333;
    const double k1 = (c.xc - x1) / (y1 - c.yc);
    const double k2 = (c.xc - x2) / (y2 - c.yc);
    // Solves for C1 on the tangent at point 1 with C2, the sum less C1, on the tangent at point 2.
    const double c1x =
        ((8.0 * qx - 4.0 * x2 - x1) * k2 - 3.0 * k1 * x1 + 4.0 * (y1 + y2) - 8.0 * qy) / (k2 - k1) *
        0.3333333333333333;
    const double c1y = y1 + k1 * (c1x - x1);
    return {c1x, c1y, sx - c1x, sy - c1y};
}

} // namespace

double maths_floor(const double* xs, const double* ys, int count) {
    double sum = 0.0;
    // A segment needs a neighbour on both sides: four points give one, five give two.
    if (count < 4) {
        return sum;
    }
    Circle behind = circle_through(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]);
    for (int i = 3; i < count; ++i) {
        const Circle ahead =
            circle_through(xs[i - 2], ys[i - 2], xs[i - 1], ys[i - 1], xs[i], ys[i]);
        const Pair a =
            controls(behind, xs[i - 2], ys[i - 2], xs[i - 1], ys[i - 1], xs[i - 3], ys[i - 3]);
        const Pair b = controls(ahead, xs[i - 2], ys[i - 2], xs[i - 1], ys[i - 1], xs[i], ys[i]);
        sum += a.c1x + a.c1y + b.c2x + b.c2y;
        behind = ahead;
    }
    return sum;
}

} // namespace zub3_bench
