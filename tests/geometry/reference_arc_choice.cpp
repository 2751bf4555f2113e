// The export's arc choice as it stood, one curve at a time with branches,
// kept literally but for its input and result records: the oracle the
// lanes' choice and choose_arc are held to, bit for bit. Do not tune it.
#include "reference_arc_choice.h"

#include <algorithm>
#include <cmath>

using zub3::CL_ARC;

namespace reference {

namespace {

// Picks the circular arc that stands for a cubic between P1 and P2, from one or two candidate
// circles. Each circle is turned into a signed bulge over the chord, its direction taken from the
// control handle at its own end. When both give an arc, the one nearer the curve's midpoint wins.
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

// An anticlockwise arc (positive bulge) lies to the right of its chord, hence the negative cross
// product; a point on the chord line counts as off the arc.
bool on_arc_side(Vec from, Vec to, double bulge, Vec x) {
    const double side = cross(to - from, x - from);
    return bulge > 0 ? side < 0 : side > 0;
}

struct Chord {
    Vec p1;
    Vec p2;
    Vec along; // p2 - p1
    double length;
};

bool arc_on(const CL_ARC& c, const Chord& chord, Vec at, Vec handle, bool ahead, ChosenArc& arc) {
    if (c.iDir == 0 || !std::isfinite(c.dRadius)) {
        return false;
    }
    const Vec centre{c.dXc, c.dYc};
    const double turn = cross(at - centre, handle);
    if (turn == 0 || chord.length == 0) {
        return false; // no way round to tell
    }
    const bool anticlockwise = turn > 0;
    const double side = cross(chord.along, centre - chord.p1);
    const double d = std::fabs(side) / chord.length;
    const double h = chord.length / 2;
    const bool shorter = (side > 0) == anticlockwise;
    // The tangent of a quarter of the arc's angle, or its reciprocal for the longer way round:
    // chord 6, radius 5, d = 4 give 3/9 = 1/3 or 9/3 = 3. A centre on the chord gives 1 either way
    // when h equals the radius.
    const double size = shorter ? h / (c.dRadius + d) : (c.dRadius + d) / h;
    arc = {true, centre.x, centre.y, c.dRadius, anticlockwise ? size : -size, ahead, false};
    return std::isfinite(size);
}

double distance_to_arc(const ChosenArc& a, Vec p1, Vec p2, Vec q) {
    const Vec r{q.x - a.centre_x, q.y - a.centre_y};
    const double from_centre = std::sqrt(dot(r, r));
    if (from_centre > 0) {
        const double k = a.radius / from_centre;
        if (on_arc_side(p1, p2, a.bulge, {a.centre_x + r.x * k, a.centre_y + r.y * k})) {
            return std::fabs(from_centre - a.radius);
        }
    }
    // Reached when q is the centre itself or its projection falls off the arc: the nearer end
    // point then counts.
    const Vec to1 = q - p1;
    const Vec to2 = q - p2;
    return std::sqrt(std::min(dot(to1, to1), dot(to2, to2)));
}

} // namespace

ChosenArc arc_of_fit(int16_t iNeighbours, const double* pdPoints, const double* pdCtl,
                     const CL_ARC& stBehind, const CL_ARC& stAhead) {
    const Vec p1{pdPoints[0], pdPoints[1]};
    const Vec p2{pdPoints[2], pdPoints[3]};
    const Vec along = p2 - p1;
    const Chord chord{p1, p2, along, std::sqrt(dot(along, along))};
    const Vec c1{pdCtl[0], pdCtl[1]};
    const Vec c2{pdCtl[2], pdCtl[3]};
    ChosenArc on_behind;
    ChosenArc on_ahead;
    const bool has_behind =
        iNeighbours != 1 && arc_on(stBehind, chord, p1, c1 - p1, false, on_behind);
    const bool has_ahead = iNeighbours != 0 && arc_on(stAhead, chord, p2, p2 - c2, true, on_ahead);
    // Must follow both arc_on calls, which overwrite the whole record with this flag false.
    on_behind.two_circles = on_ahead.two_circles = iNeighbours != 0 && iNeighbours != 1;
    if (has_behind && has_ahead) {
        const Vec mid{(p1.x + 3 * c1.x + 3 * c2.x + p2.x) * 0.125,
                      (p1.y + 3 * c1.y + 3 * c2.y + p2.y) * 0.125};
        // The strict comparison gives a tie to the circle behind.
        return distance_to_arc(on_ahead, p1, p2, mid) < distance_to_arc(on_behind, p1, p2, mid)
                   ? on_ahead
                   : on_behind;
    }
    if (has_behind || has_ahead) {
        return has_behind ? on_behind : on_ahead;
    }
    return ChosenArc{};
}

} // namespace reference
