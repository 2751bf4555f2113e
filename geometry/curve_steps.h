// Integer stepping along a cubic Bezier segment. A stepper walks one curve
// at a time: its coefficients live in it between DP_CALCBEZ and the last
// DP_NXTBEZPT.
#pragma once

#include <cstdint>

namespace zub3 {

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

namespace curve_steps_detail {

constexpr int32_t lWeight_scale = 65536;
constexpr int32_t lWeight_half = 32768;
constexpr int16_t iEnd_index = 31; // table index past the last row: the end point is next

// Offset times 65536 back to units, halves away from zero, so that a curve
// mirrored about its start gives mirrored points.
inline int32_t unscale(int64_t v) {
    if (v < 0) {
        return static_cast<int32_t>(-((-v + lWeight_half) / lWeight_scale));
    }
    return static_cast<int32_t>((v + lWeight_half) / lWeight_scale);
}

} // namespace curve_steps_detail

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

// Inline: the extent walk calls it for every point, from another library.
inline void CurveStepper::DP_NXTBEZPT(DP_BEZ* pBez) {
    using namespace curve_steps_detail;
    if (iNext >= iEnd_index) {
        pBez->iMore = 0;
        pBez->iX = pBez->stEnd.iX;
        pBez->iY = pBez->stEnd.iY;
        return;
    }
    const int64_t w1 = uint32_t{iWeights[iNext][0]};
    const int64_t w2 = uint32_t{iWeights[iNext][1]};
    const int64_t w3 = uint32_t{iWeights[iNext][2]};
    // 64 bits: a curve between 16-bit points can be offset by up to 65535 from
    // its start, which times 65536 no longer fits 32 bits. Within +-32767 the
    // result equals the 32-bit sum.
    const int64_t x = lX1 * w1 + lX2 * w2 + lX3 * w3;
    const int64_t y = lY1 * w1 + lY2 * w2 + lY3 * w3;
    // The curve lies within the hull of its 16-bit points, so the sums fit.
    pBez->iX = static_cast<int16_t>(pBez->stStart.iX + unscale(x));
    pBez->iY = static_cast<int16_t>(pBez->stStart.iY + unscale(y));
    iNext = static_cast<int16_t>(iNext + iStep);
}

} // namespace zub3
