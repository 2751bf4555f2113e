// Inputs for the arc fit's differential tests: points drawn in the shapes
// that reach the fit's hard cases. Every shape but not_whole gives whole
// 16-bit numbers, as the converter's relative coordinates are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

namespace arc_inputs {

constexpr int kMin16 = -32768;
constexpr int kMax16 = 32767;

// How the points of one input are drawn.
enum Shape {
    uniform,        // anywhere in the 16-bit square
    cluster,        // within a few units: repeats, collinear, tiny circles
    collinear,      // exactly on one line
    near_collinear, // one unit off a line
    repeated,       // one point copied onto another
    edges,          // the square's edges and corners, and around zero
    unit_cross,     // long chords with cross product +-1: the closest calls
    not_whole,      // fractions, signed zeros, beyond 16 bits, within 1e-06
    shape_count
};

const char* const kShape_names[shape_count] = {
    "uniform",  "cluster", "collinear",          "near collinear",
    "repeated", "edges",   "unit cross product", "not whole",
};

class Inputs {
  public:
    explicit Inputs(uint64_t seed) : rng_(seed) {}

    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int coordinate() { return whole(kMin16, kMax16); }
    bool chance(int one_in) { return whole(0, one_in - 1) == 0; }

    // n points (x then y) into p; returns the shape drawn.
    Shape points(double* p, int n) {
        Shape shape = static_cast<Shape>(whole(0, shape_count - 1));
        if (shape == unit_cross && n < 3) {
            shape = uniform;
        }
        switch (shape) {
        case uniform:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = coordinate();
            }
            break;
        case cluster: {
            const int bx = coordinate();
            const int by = coordinate();
            for (int i = 0; i < n; ++i) {
                p[2 * i] = clamp16(bx + whole(-4, 4));
                p[2 * i + 1] = clamp16(by + whole(-4, 4));
            }
            break;
        }
        case collinear:
        case near_collinear: {
            const int bx = whole(-19000, 19000);
            const int by = whole(-19000, 19000);
            const int dx = whole(-64, 64);
            const int dy = whole(-64, 64);
            for (int i = 0; i < n; ++i) {
                const int k = whole(-200, 200);
                p[2 * i] = bx + k * dx;
                p[2 * i + 1] = by + k * dy;
            }
            if (shape == near_collinear) {
                const int i = whole(0, 2 * n - 1);
                p[i] = clamp16(static_cast<int>(p[i]) + (chance(2) ? 1 : -1));
            }
            break;
        }
        case repeated:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = coordinate();
            }
            for (int r = whole(1, 2); r > 0; --r) {
                const int from = whole(0, n - 1);
                const int to = whole(0, n - 1);
                p[2 * to] = p[2 * from];
                p[2 * to + 1] = p[2 * from + 1];
            }
            break;
        case edges: {
            static const int kEdge[] = {kMin16, kMin16 + 1, -1, 0, 1, kMax16 - 1, kMax16};
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = chance(2) ? kEdge[whole(0, 6)] : coordinate();
            }
            break;
        }
        case unit_cross:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = coordinate();
            }
            unit_cross_triple(p + 2 * whole(0, n - 3));
            break;
        case not_whole:
            for (int i = 0; i < 2 * n; ++i) {
                p[i] = odd_value();
            }
            break;
        case shape_count:
            break;
        }
        return shape;
    }

  private:
    static int clamp16(int v) { return v < kMin16 ? kMin16 : v > kMax16 ? kMax16 : v; }

    // Q0, Q1, Q2 with Q1 - Q0 and Q2 - Q0 long, nearly parallel or nearly
    // opposite, and their cross product exactly +-1; left as drawn when no
    // such triple fits the square after a few tries.
    void unit_cross_triple(double* q) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int64_t a = whole(1, 65535);
            const int64_t b = whole(1, 65535);
            int64_t r;
            int64_t s;
            if (gcd_solution(a, b, r, s)) {
                // a s - b r = 1; r, s plus any multiple of (a, b) keeps it.
                const int64_t t = whole(-2, 2);
                int64_t ex = r + t * a;
                int64_t ey = s + t * b;
                int64_t dx = a;
                int64_t dy = b;
                if (chance(2)) {
                    dx = -dx;
                    dy = -dy;
                }
                if (chance(2)) {
                    std::swap(dx, ex);
                    std::swap(dy, ey);
                }
                const int64_t lo_x = std::max<int64_t>({int64_t{kMin16}, kMin16 - dx, kMin16 - ex});
                const int64_t hi_x = std::min<int64_t>({int64_t{kMax16}, kMax16 - dx, kMax16 - ex});
                const int64_t lo_y = std::max<int64_t>({int64_t{kMin16}, kMin16 - dy, kMin16 - ey});
                const int64_t hi_y = std::min<int64_t>({int64_t{kMax16}, kMax16 - dy, kMax16 - ey});
                if (lo_x <= hi_x && lo_y <= hi_y) {
                    const int64_t x0 = whole(static_cast<int>(lo_x), static_cast<int>(hi_x));
                    const int64_t y0 = whole(static_cast<int>(lo_y), static_cast<int>(hi_y));
                    const double v[6] = {double(x0),      double(y0),      double(x0 + dx),
                                         double(y0 + dy), double(x0 + ex), double(y0 + ey)};
                    std::memcpy(q, v, sizeof v);
                    ++unit_cross_made;
                    return;
                }
            }
        }
    }

    // r, s with a s - b r = 1 when a and b are coprime.
    static bool gcd_solution(int64_t a, int64_t b, int64_t& r, int64_t& s) {
        // Extended Euclid on (a, b): x a + y b = g.
        int64_t old_r = a, cur_r = b, old_x = 1, cur_x = 0, old_y = 0, cur_y = 1;
        while (cur_r != 0) {
            const int64_t k = old_r / cur_r;
            const int64_t nr = old_r - k * cur_r;
            old_r = cur_r;
            cur_r = nr;
            const int64_t nx = old_x - k * cur_x;
            old_x = cur_x;
            cur_x = nx;
            const int64_t ny = old_y - k * cur_y;
            old_y = cur_y;
            cur_y = ny;
        }
        if (old_r != 1) {
            return false;
        }
        s = old_x;
        r = -old_y;
        return true;
    }

    double odd_value() {
        switch (whole(0, 6)) {
        case 0:
            return coordinate() + 0.5;
        case 1:
            return chance(2) ? 0.0 : -0.0;
        case 2:
            return whole(-70000, 70000);
        case 3:
            return coordinate() + (chance(2) ? 5e-7 : -5e-7);
        case 4:
            return std::uniform_real_distribution<double>(-40000.0, 40000.0)(rng_);
        case 5:
            return whole(-8, 8) * 0.25;
        default:
            return coordinate();
        }
    }

    std::mt19937_64 rng_;

  public:
    int64_t unit_cross_made = 0;
};

} // namespace arc_inputs
