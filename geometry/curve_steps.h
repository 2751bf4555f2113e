// Integer stepping along a cubic Bezier segment. A stepper walks one curve
// at a time: its coefficients live in it between DP_CALCBEZ and the last
// DP_NXTBEZPT.
#pragma once

#include "lanes.h"

#include <array>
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
// The same as doubles, each twice: one load gives a weight in both lanes.
extern const std::array<std::array<double, 6>, 31> dWeight_lanes;

// The size tolerance every conversion starts with.
constexpr int16_t TOLER_DEFAULT = 2;

namespace curve_steps_detail {

constexpr int32_t lWeight_scale = 65536;
constexpr int32_t lWeight_half = 32768;
constexpr int16_t iEnd_index = 31; // table index past the last row: the end point is next

// Offset times 65536 back to units, halves away from zero, so that a curve
// mirrored about its start gives mirrored points. Without a branch: the
// magnitude rounded, its sign put back.
inline int32_t unscale(int64_t v) {
    const int64_t sign = v >> 63; // all ones for a negative v
    const int64_t magnitude = (v ^ sign) - sign;
    const int64_t units = (magnitude + lWeight_half) / lWeight_scale;
    return static_cast<int32_t>((units ^ sign) - sign);
}

} // namespace curve_steps_detail

class CurveStepper {
  public:
    // toler: the size tolerance for the point count; never negative.
    explicit CurveStepper(int16_t toler = TOLER_DEFAULT) : TOLER(toler) {}

    void DP_CALCBEZ(DP_BEZ* pBez);
    void DP_NXTBEZPT(DP_BEZ* pBez);
    // The rest of a walk at once: DP_NXTBEZPT called until it clears iMore,
    // every point delivered folded into the box min_x..max_y, and pBez and
    // the stepper left as that last call leaves them.
    void walk_box(DP_BEZ* pBez, int16_t& min_x, int16_t& min_y, int16_t& max_x, int16_t& max_y);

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

// The walk's sums are whole numbers below 2^38 (each coefficient within
// +-2^20, each weight below 2^16), so doubles hold them exactly, two points'
// coordinates at a time: the products and sums are exact, so is the
// magnitude over 65536 plus a half (38 significant bits), whose truncation is
// unscale's rounding; the curve lies within the hull of its 16-bit points, so
// the point is the 16-bit one DP_NXTBEZPT stores. The same numbers as the
// integer walk, without its 64-bit products a coordinate.
inline void CurveStepper::walk_box(DP_BEZ* pBez, int16_t& min_x, int16_t& min_y, int16_t& max_x,
                                   int16_t& max_y) {
    using namespace curve_steps_detail;
    using L = lanes::Lanes2;
    using D = L::D;
    using M = L::M;
    if (pBez->iMore == 0) {
        return;
    }
    const D c1{static_cast<double>(lX1), static_cast<double>(lY1)};
    const D c2{static_cast<double>(lX2), static_cast<double>(lY2)};
    const D c3{static_cast<double>(lX3), static_cast<double>(lY3)};
    const D start{static_cast<double>(pBez->stStart.iX), static_cast<double>(pBez->stStart.iY)};
    // The end point comes last, whatever came before it.
    const D end{static_cast<double>(pBez->stEnd.iX), static_cast<double>(pBez->stEnd.iY)};
    D lo{static_cast<double>(min_x), static_cast<double>(min_y)};
    D hi{static_cast<double>(max_x), static_cast<double>(max_y)};
    lo = lanes::select<L>(end < lo, end, lo);
    hi = lanes::select<L>(end > hi, end, hi);
    const D per_unit = lanes::splat<L>(1.0 / lWeight_scale);
    const D half = lanes::splat<L>(0.5);
    const M sign = M{} + INT64_MIN;
    int16_t next = iNext;
    for (; next < iEnd_index; next = static_cast<int16_t>(next + iStep)) {
        const double* w = dWeight_lanes[next].data();
        const D v =
            c1 * lanes::load<L>(w) + c2 * lanes::load<L>(w + 2) + c3 * lanes::load<L>(w + 4);
        const D units = L::truncate(lanes::abs<L>(v) * per_unit + half);
        const D p = start + (D)((M)units | ((M)v & sign));
        lo = lanes::select<L>(p < lo, p, lo);
        hi = lanes::select<L>(p > hi, p, hi);
    }
    iNext = next;
    pBez->iMore = 0;
    pBez->iX = pBez->stEnd.iX;
    pBez->iY = pBez->stEnd.iY;
    min_x = static_cast<int16_t>(lo[0]);
    min_y = static_cast<int16_t>(lo[1]);
    max_x = static_cast<int16_t>(hi[0]);
    max_y = static_cast<int16_t>(hi[1]);
}

} // namespace zub3
