// The arc an export draws a fitted curve as, for any width of lanes.h: one
// copy of the rules, for the lanes of fit_run and, at width 1, for
// choose_arc (arc_fit.cpp). Every path is computed in every lane and the
// lane's own chosen by selects, each expression in one order, so that a
// lane's bits are those of the one-at-a-time choice.
//
// The curve leaves P1 toward C1 along the circle behind and reaches P2 from
// C2 along the circle ahead. An arc on either runs the way the curve does
// there; of two, the one that passes nearer the cubic's middle is taken.
//
// Local to the file that includes it, as lanes.h is.
#pragma once

#include "lanes.h"

namespace zub3::lanes {
namespace {

// One lane: the choice made one curve at a time with the lanes' formulas.
struct Lanes1 {
    static constexpr int W = 1;
    typedef double D __attribute__((vector_size(8)));
    typedef long long M __attribute__((vector_size(8)));

    static D sqrt(D v) { return D{__builtin_sqrt(v[0])}; }
    static bool any(M m) { return m[0] != 0; }
};

template <class L> struct Vec {
    typename L::D x;
    typename L::D y;
};

template <class L> Vec<L> operator-(Vec<L> a, Vec<L> b) {
    return {a.x - b.x, a.y - b.y};
}

template <class L> typename L::D cross(Vec<L> a, Vec<L> b) {
    return a.x * b.y - a.y * b.x;
}

template <class L> typename L::D dot(Vec<L> a, Vec<L> b) {
    return a.x * b.x + a.y * b.y;
}

// A circle as CL_CALARC leaves it, its direction -1, 0 or +1.
template <class L> struct Circle {
    typename L::D xc;
    typename L::D yc;
    typename L::D r;
    typename L::D dir;
};

// The segment an arc is fitted to: its chord measured once for both circles.
template <class L> struct Chord {
    Vec<L> p1;
    Vec<L> p2;
    Vec<L> along; // p2 - p1
    typename L::D length;
};

template <class L> typename L::M finite(typename L::D v) {
    return abs<L>(v) <= splat<L>(0x1.fffffffffffffp+1023);
}

// The arc from p1 to p2 on circle c, the way a curve tangent to it at `at`
// with the handle `handle` (a control point less its end) travels: its
// bulge from the chord's half h and the centre's distance d from the chord,
// h / (r + d) for less than half a circle and (r + d) / h for more. Lanes
// with no such arc (no usable circle, no way round to tell, a bulge beyond
// the doubles) are cleared in the mask returned.
template <class L>
[[gnu::always_inline]] inline typename L::M arc_on(const Circle<L>& c, const Chord<L>& chord,
                                                   Vec<L> at, Vec<L> handle, typename L::D& bulge) {
    using D = typename L::D;
    using M = typename L::M;
    const D zero = splat<L>(0.0);
    const Vec<L> centre{c.xc, c.yc};
    const D turn = cross<L>(at - centre, handle);
    const M anticlockwise = turn > zero;
    // Anticlockwise, a centre left of the chord makes the shorter arc.
    const D side = cross<L>(chord.along, centre - chord.p1);
    const D d = abs<L>(side) / chord.length;
    const D h = chord.length / splat<L>(2.0);
    const M shorter = ~((side > zero) ^ anticlockwise);
    const D size = select<L>(shorter, h / (c.r + d), (c.r + d) / h);
    bulge = select<L>(anticlockwise, size, -size);
    return (c.dir != zero) & finite<L>(c.r) & (turn != zero) & (chord.length != zero) &
           finite<L>(size);
}

// Whether x is on the side of the chord from `from` an arc with this bulge
// lies on: an arc lies wholly on one side of its chord, anticlockwise on
// the right of it.
template <class L>
typename L::M on_arc_side(Vec<L> from, Vec<L> to, typename L::D bulge, Vec<L> x) {
    using D = typename L::D;
    using M = typename L::M;
    const D zero = splat<L>(0.0);
    const D side = cross<L>(to - from, x - from);
    const M right = side < zero;
    const M left = side > zero;
    return select<L>(bulge > zero, right, left);
}

// How far q is from the arc from p1 to p2 on a circle: from the point of
// the circle nearest q where that is on the arc, else from an end.
template <class L>
[[gnu::always_inline]] inline typename L::D distance_to_arc(const Circle<L>& c, typename L::D bulge,
                                                            Vec<L> p1, Vec<L> p2, Vec<L> q) {
    using D = typename L::D;
    using M = typename L::M;
    const Vec<L> r{q.x - c.xc, q.y - c.yc};
    const D from_centre = L::sqrt(dot<L>(r, r));
    const D k = c.r / from_centre;
    const M on_circle = (from_centre > splat<L>(0.0)) &
                        on_arc_side<L>(p1, p2, bulge, Vec<L>{c.xc + r.x * k, c.yc + r.y * k});
    const Vec<L> to1 = q - p1;
    const Vec<L> to2 = q - p2;
    const D end1 = dot<L>(to1, to1);
    const D end2 = dot<L>(to2, to2);
    // std::min's choice: the second only when it is smaller.
    const D nearer_end = select<L>(end2 < end1, end2, end1);
    return select<L>(on_circle, abs<L>(from_centre - c.r), L::sqrt(nearer_end));
}

// The arcs of W curves: where `exists`, the arc on the circle ahead where
// `ahead`, else on the circle behind. The rest of a lane without an arc is
// of no meaning.
template <class L> struct ArcChoice {
    typename L::D xc;
    typename L::D yc;
    typename L::D r;
    typename L::D bulge;
    typename L::M exists;
    typename L::M ahead;
};

// The choice for curves from p1 to p2 with inner control points c1 and c2,
// fitted on the circle behind where use_behind and on the one ahead where
// use_ahead; a circle not used may hold anything.
template <class L>
[[gnu::always_inline]] inline ArcChoice<L>
choose_arc(typename L::M use_behind, typename L::M use_ahead, Vec<L> p1, Vec<L> p2, Vec<L> c1,
           Vec<L> c2, const Circle<L>& behind, const Circle<L>& ahead) {
    using D = typename L::D;
    using M = typename L::M;
    const Vec<L> along = p2 - p1;
    const Chord<L> chord{p1, p2, along, L::sqrt(dot<L>(along, along))};
    D bulge_behind;
    D bulge_ahead;
    const M has_behind = use_behind & arc_on<L>(behind, chord, p1, c1 - p1, bulge_behind);
    const M has_ahead = use_ahead & arc_on<L>(ahead, chord, p2, p2 - c2, bulge_ahead);
    M on_ahead = has_ahead & ~has_behind;
    const M both = has_behind & has_ahead;
    if (L::any(both)) {
        // Where the cubic is at t = 1/2: (P1 + 3 C1 + 3 C2 + P2) / 8.
        const D three = splat<L>(3.0);
        const D eighth = splat<L>(0.125);
        const Vec<L> mid{(p1.x + three * c1.x + three * c2.x + p2.x) * eighth,
                         (p1.y + three * c1.y + three * c2.y + p2.y) * eighth};
        const M nearer_ahead = distance_to_arc<L>(ahead, bulge_ahead, p1, p2, mid) <
                               distance_to_arc<L>(behind, bulge_behind, p1, p2, mid);
        on_ahead = on_ahead | (both & nearer_ahead);
    }
    return {select<L>(on_ahead, ahead.xc, behind.xc),
            select<L>(on_ahead, ahead.yc, behind.yc),
            select<L>(on_ahead, ahead.r, behind.r),
            select<L>(on_ahead, bulge_ahead, bulge_behind),
            has_behind | has_ahead,
            on_ahead};
}

} // namespace
} // namespace zub3::lanes
