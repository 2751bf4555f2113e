#include "hypot_lanes.h"

#include "lanes.h"

#include <cmath>

namespace zub3 {

int hypot_lanes(const double* x, const double* y, double* out, int n) {
    using lanes::W;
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
        lanes::M rare;
        const lanes::D h = lanes::hypot(lanes::load(xs), lanes::load(ys), rare);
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

} // namespace zub3
