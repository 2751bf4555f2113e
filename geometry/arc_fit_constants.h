// The constants of the arc fit, named once for both of its forms (one fit at
// a time in arc_fit.cpp, many in lanes in fit_run.cpp). They keep their
// decimal forms (1.33333 is not 4/3, 3.1415926535 is not pi): the control
// points in the plot files depend on them to the last bit.
#pragma once

namespace zub3::arc_fit_constants {

constexpr double dEps = 1e-06;             // coordinates equal, tangent vertical, slopes parallel
constexpr double dHalf = 0.5;              // midpoints, half the smaller chord difference
constexpr double dPi_bound = 3.1415926535; // slightly below pi: direction normalisation
constexpr double dFlat_ratio = 20.0;       // largest radius per chord length
constexpr double dNo_angle = 0.0;          // angle of a zero-length difference
constexpr double dMid_weight = 8.0;        // the cubic at t = 1/2 is (P1 + 3C1 + 3C2 + P2) / 8
constexpr double dThird = 0.3333333333333333;
constexpr double dHandle = 1.33333; // half circles and parallel end tangents
constexpr double dTwo = 2.0;
constexpr double dThree = 3.0;
constexpr double dFour = 4.0;
constexpr double dUnit = 1.0;         // unit reference step; the 1 in s^2 + 1
constexpr double dNo_off = 0.0;       // offset across a horizontal bisector
constexpr double dMax_diff = 65535.0; // largest difference of two 16-bit coordinates

} // namespace zub3::arc_fit_constants
