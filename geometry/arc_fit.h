// Circle fitting through three points and the inner control points of a
// cubic Bezier segment that follows such an arc. Pure functions: no state
// is kept between calls except in a memo the caller owns and passes in.
#pragma once

#include <cstdint>

namespace zub3 {

struct CL_ARC {
    double dXc;     // centre x
    double dYc;     // centre y
    double dRadius; // distance from the centre to the middle point
    int16_t iDir;   // +1 counter-clockwise, -1 clockwise, 0 no usable arc
};

// Circle through Q0, Q1, Q2 (pdPoints: x0 y0 x1 y1 x2 y2) in travel order.
// iTan_kind 2: tangent at Q1 to the line Q0-Q1; 1: tangent at Q1 to the line
// Q1-Q2; 0: plain circle. The tangent rule applies only when iTan_on != 0.
// Returns the direction it stored in pArc->iDir.
int16_t CL_CALARC(const double* pdPoints, int16_t iTan_kind, int16_t iTan_on, CL_ARC* pArc);

// Control points C1, C2 of the cubic from P1 to P2 (pdPoints: P1 P2 P3,
// pdPrev: P0). Writes pdCtl (C1x C1y C2x C2y) and returns 1, or returns 0
// and leaves pdCtl untouched. pdPrev may alias pdPoints.
int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl);

// The arc fitted last, with the arguments it was fitted from. Along a contour
// a segment's arc ahead is the next segment's arc behind; it is reused only
// when points and tangent arguments match bit for bit, so a stale memo costs
// a refit, never a different result.
struct ArcMemo {
    double dPoints[6];
    int16_t iTan_kind;
    int16_t iTan_on;
    bool bValid = false;
    CL_ARC stArc; // as CL_CALARC leaves a record that started as all zeros

    void forget() { bValid = false; }
};

// CL_BZCTL with the memo: the same results, bit for bit.
int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl, ArcMemo* pMemo);

// The same, also handing on the two circles it fitted, as fitted_arcs gives
// them (pCircles[0] behind, pCircles[1] ahead, all zeros where not fitted),
// whether or not the fit succeeds: for an export that would otherwise fit
// them again.
int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl, ArcMemo* pMemo, CL_ARC* pCircles);

// The circles CL_BZCTL fits for the same arguments: behind (P0 P1 P2, the
// tangent rule when iTangents is 2) unless iNeighbours is 1, ahead (P1 P2
// P3, the tangent rule when iTangents is 1) unless it is 0; one not fitted
// is all zeros. For an export that draws the circles of each fit, with a
// memo of its own (from one segment to the next, the circle ahead is the
// circle behind); CL_BZCTL itself never calls this.
void fitted_arcs(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, ArcMemo* pMemo, CL_ARC* pBehind, CL_ARC* pAhead);

// The arc an export draws a fitted curve as, relative to the points: on a
// circle of the fit, travelled the way the curve leaves it (the circle
// behind) or reaches it (the circle ahead). A curve fitted from both
// neighbours leaves its start along one circle and reaches its end along
// the other, so no one circle carries it: it takes the one that passes
// nearer the cubic's middle.
struct ChosenArc {
    double centre_x;
    double centre_y;
    double radius;
    // tan(sweep / 4), the sweep from the start to the end round the centre:
    // positive anticlockwise, above 1 in size for more than half a circle.
    double bulge;
    bool exists;      // false: neither circle is usable, the curve is drawn straight
    bool ahead;       // on the circle ahead, else on the one behind
    bool two_circles; // fitted from both neighbours
};

// Whether CL_BZCTL fits a curve with iNeighbours from both circles.
constexpr bool from_both_neighbours(int16_t iNeighbours) {
    return iNeighbours != 0 && iNeighbours != 1;
}

// The choice for the curve from P1 to P2 (pdPoints: P1 P2) with the control
// points pdCtl (C1x C1y C2x C2y) that CL_BZCTL fitted with iNeighbours, and
// the circles it fitted (fitted_arcs's; one not used is not read).
ChosenArc choose_arc(int16_t iNeighbours, const double* pdPoints, const double* pdCtl,
                     const CL_ARC& stBehind, const CL_ARC& stAhead);

} // namespace zub3
