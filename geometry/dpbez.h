// Integer stepping along a cubic Bezier segment. One walk at a time: the
// coefficients live in this module between DP_CALCBEZ and the last
// DP_NXTBEZPT.
#pragma once

#include <cstdint>

struct DP_POINT {
    uint8_t cKind; // not read here
    int16_t iX;
    int16_t iY;
};

struct DP_BEZ {
    DP_POINT stStart;
    DP_POINT stEnd;
    int16_t iC1x, iC1y;
    int16_t iC2x, iC2y;
    int16_t iX, iY;   // point delivered by the latest DP_NXTBEZPT
    int16_t iMore;    // 1 while DP_NXTBEZPT is to be called
    int16_t iDivisor; // at least 1
};

// Size tolerance for the point count; never negative.
extern int16_t TOLER;

// (t, t^2, t^3) * 65536 for t = n/32, n = 1..31.
extern const uint16_t iWeights[31][3];

void DP_CALCBEZ(DP_BEZ* pBez);
void DP_NXTBEZPT(DP_BEZ* pBez);
