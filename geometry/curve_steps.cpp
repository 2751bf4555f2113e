// Integer stepping along a cubic: the walk needs no floating point, the powers
// of t come from a table scaled by 65536.
#include "curve_steps.h"

#include <array>

namespace zub3 {

// Row n - 1 is (2048 n, 64 n^2, 2 n^3): t, t^2, t^3 times 65536 for t = n / 32.
constexpr uint16_t iWeights[31][3] = {
    {2048, 64, 2},         // n = 1
    {4096, 256, 16},       // n = 2
    {6144, 576, 54},       // n = 3
    {8192, 1024, 128},     // n = 4
    {10240, 1600, 250},    // n = 5
    {12288, 2304, 432},    // n = 6
    {14336, 3136, 686},    // n = 7
    {16384, 4096, 1024},   // n = 8
    {18432, 5184, 1458},   // n = 9
    {20480, 6400, 2000},   // n = 10
    {22528, 7744, 2662},   // n = 11
    {24576, 9216, 3456},   // n = 12
    {26624, 10816, 4394},  // n = 13
    {28672, 12544, 5488},  // n = 14
    {30720, 14400, 6750},  // n = 15
    {32768, 16384, 8192},  // n = 16
    {34816, 18496, 9826},  // n = 17
    {36864, 20736, 11664}, // n = 18
    {38912, 23104, 13718}, // n = 19
    {40960, 25600, 16000}, // n = 20
    {43008, 28224, 18522}, // n = 21
    {45056, 30976, 21296}, // n = 22
    {47104, 33856, 24334}, // n = 23
    {49152, 36864, 27648}, // n = 24
    {51200, 40000, 31250}, // n = 25
    {53248, 43264, 35152}, // n = 26
    {55296, 46656, 39366}, // n = 27
    {57344, 50176, 43904}, // n = 28
    {59392, 53824, 48778}, // n = 29
    {61440, 57600, 54000}, // n = 30
    {63488, 61504, 59582}, // n = 31
};

namespace {

constexpr int16_t iFirst_step = 16; // 2 points; halved down to 1 (32 points)
constexpr int16_t iNo_points = 32;  // the first DP_NXTBEZPT delivers the end point

int32_t abs32(int32_t v) {
    return v < 0 ? -v : v;
}

// The larger difference plus half the smaller: a size without square roots.
int32_t size_estimate(int32_t a, int32_t b) {
    return b < a ? a + (b >> 1) : b + (a >> 1);
}

} // namespace

void CurveStepper::DP_CALCBEZ(DP_BEZ* pBez) {
    pBez->iMore = 0;
    const int32_t dX = int32_t{pBez->stEnd.iX} - pBez->stStart.iX;
    const int32_t dY = int32_t{pBez->stEnd.iY} - pBez->stStart.iY;
    if (dX == 0 && dY == 0) {
        return;
    }
    pBez->iMore = 1;
    iNext = iNo_points;

    // The cubic in powers of t about its start, A1, A2 and D the control
    // points and the end less the start: B(t) - P0 = 3 A1 t + 3 (A2 - 2 A1)
    // t^2 + (3 (A1 - A2) + D) t^3. 16-bit inputs keep every coefficient
    // within +-2^20: no 32-bit overflow.
    const int32_t a1x = int32_t{pBez->iC1x} - pBez->stStart.iX;
    const int32_t a1y = int32_t{pBez->iC1y} - pBez->stStart.iY;
    const int32_t a2x = int32_t{pBez->iC2x} - pBez->stStart.iX;
    const int32_t a2y = int32_t{pBez->iC2y} - pBez->stStart.iY;
    lX1 = 3 * a1x;
    lY1 = 3 * a1y;
    lX2 = 3 * (a2x - 2 * a1x);
    lY2 = 3 * (a2y - 2 * a1y);
    lX3 = 3 * (a1x - a2x) + dX;
    lY3 = 3 * (a1y - a2y) + dY;

    const int32_t l0 = size_estimate(abs32(dX), abs32(dY));
    // The bulge: B(1/2) - P0 from the power form (t, t^2, t^3 are 1/2, 1/4,
    // 1/8) less half the chord, how far the curve's middle stands off the
    // chord's midpoint. Arithmetic shifts (toward minus infinity) on
    // purpose: they decide the count.
    const int32_t mx = (lX3 >> 3) + (lX2 >> 2) + (lX1 >> 1);
    const int32_t my = (lY2 >> 2) + (lY3 >> 3) + (lY1 >> 1);
    const int32_t ex = mx - (dX >> 1);
    const int32_t ey = my - (dY >> 1);
    const int32_t l1 = size_estimate(abs32(ex), abs32(ey));

    int32_t n = (l0 > l1 ? l0 : l1) / pBez->iDivisor;
    if (n == 0) {
        return;
    }
    // The points double (the step halves) each time the size, halved as
    // often, is still above TOLER: 2 points at first, 32 at most, where the
    // step stays 1.
    iStep = iFirst_step;
    while (n > TOLER) {
        n = n / 2;
        iStep = static_cast<int16_t>(iStep - iStep / 2);
    }
    iNext = static_cast<int16_t>(iStep - 1);
}

namespace {

constexpr std::array<std::array<double, 6>, 31> make_weight_lanes() {
    std::array<std::array<double, 6>, 31> w{};
    for (int n = 0; n < 31; ++n) {
        for (int j = 0; j < 3; ++j) {
            w[n][2 * j] = iWeights[n][j];
            w[n][2 * j + 1] = iWeights[n][j];
        }
    }
    return w;
}

} // namespace

// Filled when the program is built.
constexpr std::array<std::array<double, 6>, 31> dWeight_lanes = make_weight_lanes();

} // namespace zub3
