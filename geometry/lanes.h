// Doubles in vector lanes, for computing many independent fits at once. Only
// operations that IEEE 754 rounds exactly are used on the lanes (add,
// subtract, multiply, divide, square root, compare, sign changes and
// selects), each on its own: a lane gives the bits the scalar code gives for
// the same expression, as long as contraction stays off (-ffp-contract=off,
// set for the whole tree) and every expression keeps the scalar one's order.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zub3::lanes {

// Two lanes: the width every x86-64 processor has (SSE2).
constexpr int W = 2;
typedef double D __attribute__((vector_size(16)));
typedef long long M __attribute__((vector_size(16))); // all ones or all zeros a lane

inline D load(const double* p) {
    D v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, D v) {
    std::memcpy(p, &v, sizeof v);
}

inline M load_mask(const long long* p) {
    M v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_mask(long long* p, M v) {
    std::memcpy(p, &v, sizeof v);
}

inline D splat(double v) {
    return D{v, v};
}

// A lane's mask from a small integer per lane.
inline M equal_to(const int8_t* p, int value) {
    return M{p[0] == value ? -1LL : 0LL, p[1] == value ? -1LL : 0LL};
}

inline D select(M m, D a, D b) {
    return m ? a : b;
}

inline bool any(M m) {
    return (m[0] | m[1]) != 0;
}

inline D abs(D v) {
    // The sign bit cleared, as fabs does.
    const M magnitude = M{INT64_MAX, INT64_MAX};
    return (D)((M)v & magnitude);
}

inline D sqrt(D v) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return D{__builtin_sqrt(v[0]), __builtin_sqrt(v[1])};
#endif
}

// glibc 2.36's hypot (sysdeps/ieee754/dbl-64/e_hypot.c, built without FMA,
// as Debian 12's amd64 libm is), lane by lane, for the inputs of its common
// path: both finite, the larger at most 2^511, the smaller at least 2^-459
// and more than 2^-54 times the larger. The reference plots hold that
// library's results, so the port must round as it does: the same operations
// in the same order, both branches of its correction computed and one
// chosen. Lanes outside the common path are set in rare; the caller redoes
// them with std::hypot itself.
inline D hypot(D x, D y, M& rare) {
    const D dbl_max = splat(0x1.fffffffffffffp+1023);
    const D large_val = splat(0x1p+511);
    const D tiny_val = splat(0x1p-459);
    const D eps = splat(0x1p-54);
    const D two = splat(2.0);
    const D four = splat(4.0);
    const D ax0 = abs(x);
    const D ay0 = abs(y);
    const M swap = ax0 < ay0;
    const D ax = select(swap, ay0, ax0);
    const D ay = select(swap, ax0, ay0);
    // NaNs fail the first two tests, infinities the first or the third.
    rare = ~((ax0 <= dbl_max) & (ay0 <= dbl_max)) | (ax > large_val) | (tiny_val > ay) |
           (eps * ax >= ay);
    const D h = sqrt(ax * ax + ay * ay);
    // h <= 2 ay
    const D near_delta = h - ay;
    const D near_t1 = ax * (two * near_delta - ax);
    const D near_t2 = (near_delta - two * (ax - ay)) * near_delta;
    // otherwise
    const D far_delta = h - ax;
    const D far_t1 = two * far_delta * (ax - two * ay);
    const D far_t2 = (four * far_delta - ay) * ay + far_delta * far_delta;
    const M near = h <= two * ay;
    const D t1 = select(near, near_t1, far_t1);
    const D t2 = select(near, near_t2, far_t2);
    return h - (t1 + t2) / (two * h);
}

} // namespace zub3::lanes
