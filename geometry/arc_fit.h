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

// The circles CL_BZCTL fits for the same arguments: behind (P0 P1 P2, the
// tangent rule when iTangents is 2) unless iNeighbours is 1, ahead (P1 P2
// P3, the tangent rule when iTangents is 1) unless it is 0; one not fitted
// is all zeros. For an export that draws the circles of each fit, with a
// memo of its own (from one segment to the next, the circle ahead is the
// circle behind); CL_BZCTL itself never calls this.
void fitted_arcs(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, ArcMemo* pMemo, CL_ARC* pBehind, CL_ARC* pAhead);

} // namespace zub3
