// hypot_lanes for any width of lanes.h; local to the file that includes it.
#pragma once

#include "lanes.h"

#include <cmath>

namespace zub3::lanes {
namespace {

template <class L> int hypot_lanes_in(const double* x, const double* y, double* out, int n) {
    constexpr int W = L::W;
    int redone = 0;
    for (int i = 0; i < n; i += W) {
        // A last vector only partly filled takes its pairs through a copy.
        double xs[W] = {};
        double ys[W] = {};
        const int here = n - i < W ? n - i : W;
        for (int lane = 0; lane < here; ++lane) {
            xs[lane] = x[i + lane];
            ys[lane] = y[i + lane];
        }
        typename L::M rare;
        const typename L::D h = hypot<L>(load<L>(xs), load<L>(ys), rare);
        for (int lane = 0; lane < here; ++lane) {
            if (rare[lane] != 0) {
                out[i + lane] = std::hypot(xs[lane], ys[lane]);
                ++redone;
            } else {
                out[i + lane] = h[lane];
            }
        }
    }
    return redone;
}

} // namespace
} // namespace zub3::lanes
