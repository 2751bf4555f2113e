// Integer stepping along a cubic Bezier segment. A stepper walks one curve
// at a time: its coefficients live in it between DP_CALCBEZ and the last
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

// (t, t^2, t^3) * 65536 for t = n/32, n = 1..31.
extern const uint16_t iWeights[31][3];

// The size tolerance every conversion starts with.
constexpr int16_t TOLER_DEFAULT = 2;

class CurveStepper {
  public:
    // toler: the size tolerance for the point count; never negative.
    explicit CurveStepper(int16_t toler = TOLER_DEFAULT) : TOLER(toler) {}

    void DP_CALCBEZ(DP_BEZ* pBez);
    void DP_NXTBEZPT(DP_BEZ* pBez);

    int16_t tolerance() const { return TOLER; }

  private:
    int16_t TOLER;
    // The coefficients of start + l1 t + l2 t^2 + l3 t^3.
    int32_t lX1 = 0, lY1 = 0, lX2 = 0, lY2 = 0, lX3 = 0, lY3 = 0;
    int16_t iStep = 0;
    int16_t iNext = 0;
};
