// Doubles in vector lanes, for computing many independent fits at once. Only
// operations that IEEE 754 rounds exactly are used on the lanes (add,
// subtract, multiply, divide, square root, compare, sign changes and
// selects), each on its own: a lane gives the bits the scalar code gives for
// the same expression, as long as contraction stays off (-ffp-contract=off,
// set for the whole tree) and every expression keeps the scalar one's order.
//
// Everything here is local to the file that includes it: a file built for
// wider vectors (fit_run_avx2.cpp) compiles the same templates with other
// instructions, and no copy may stand in for another at link time.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zub3::lanes {
namespace {

// Two lanes: the width every x86-64 processor has (SSE2).
struct Lanes2 {
    static constexpr int W = 2;
    typedef double D __attribute__((vector_size(16)));
    typedef long long M __attribute__((vector_size(16))); // all ones or all zeros a lane

    static D sqrt(D v) {
#if defined(__SSE2__)
        return _mm_sqrt_pd(v);
#else
        return D{__builtin_sqrt(v[0]), __builtin_sqrt(v[1])};
#endif
    }
    static bool any(M m) {
        return (m[0] | m[1]) != 0;
    }
    // Toward zero, for magnitudes below 2^31.
    static D truncate(D v) {
#if defined(__SSE2__)
        return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
#else
        return D{__builtin_trunc(v[0]), __builtin_trunc(v[1])};
#endif
    }
};

#if defined(__AVX2__)
// Four lanes, for processors with AVX2 (fit_run_avx2.cpp).
struct Lanes4 {
    static constexpr int W = 4;
    typedef double D __attribute__((vector_size(32)));
    typedef long long M __attribute__((vector_size(32)));

    static D sqrt(D v) { return _mm256_sqrt_pd(v); }
    static bool any(M m) { return _mm256_movemask_pd((__m256d)m) != 0; }
    static D truncate(D v) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)); }
};
#endif

#if defined(__AVX512F__)
// Eight lanes, for processors with AVX-512 (wide_lanes_avx512.cpp).
struct Lanes8 {
    static constexpr int W = 8;
    typedef double D __attribute__((vector_size(64)));
    typedef long long M __attribute__((vector_size(64)));

    // The zero-masked forms: g++ 12 warns of the plain ones' undefined
    // pass-through value.
    static D sqrt(D v) { return _mm512_maskz_sqrt_pd(0xFF, v); }
    static bool any(M m) { return _mm512_test_epi64_mask((__m512i)m, (__m512i)m) != 0; }
    static D truncate(D v) {
        return _mm512_maskz_cvtepi32_pd(0xFF, _mm512_maskz_cvttpd_epi32(0xFF, v));
    }
};
#endif

template <class L> typename L::D load(const double* p) {
    typename L::D v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class L> void store(double* p, typename L::D v) {
    std::memcpy(p, &v, sizeof v);
}

template <class L> typename L::M load_mask(const long long* p) {
    typename L::M v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class L> void store_mask(long long* p, typename L::M v) {
    std::memcpy(p, &v, sizeof v);
}

template <class L> typename L::D splat(double v) {
    return typename L::D{} + v;
}

template <class L, class V> V select(typename L::M m, V a, V b) {
    return m ? a : b;
}

template <class L> typename L::D abs(typename L::D v) {
    // The sign bit cleared, as fabs does.
    using M = typename L::M;
    return (typename L::D)((M)v & (M{} + INT64_MAX));
}

// glibc 2.36's hypot (sysdeps/ieee754/dbl-64/e_hypot.c, built without FMA,
// as Debian 12's amd64 libm is), lane by lane, for the inputs of its common
// path: both finite, the larger at most 2^511, the smaller at least 2^-459
// and more than 2^-54 times the larger. The reference plots hold that
// library's results, so the port must round as it does: the same operations
// in the same order, both branches of its correction computed and one
// chosen. Lanes outside the common path are set in rare; the caller redoes
// them with std::hypot itself.
template <class L> typename L::D hypot(typename L::D x, typename L::D y, typename L::M& rare) {
    using D = typename L::D;
    using M = typename L::M;
    const D dbl_max = splat<L>(0x1.fffffffffffffp+1023);
    const D large_val = splat<L>(0x1p+511);
    const D tiny_val = splat<L>(0x1p-459);
    const D eps = splat<L>(0x1p-54);
    const D two = splat<L>(2.0);
    const D four = splat<L>(4.0);
    const D ax0 = abs<L>(x);
    const D ay0 = abs<L>(y);
    const M swap = ax0 < ay0;
    const D ax = select<L>(swap, ay0, ax0);
    const D ay = select<L>(swap, ax0, ay0);
    // NaNs fail the first two tests, infinities the first or the third.
    rare = ~((ax0 <= dbl_max) & (ay0 <= dbl_max)) | (ax > large_val) | (tiny_val > ay) |
           (eps * ax >= ay);
    const D h = L::sqrt(ax * ax + ay * ay);
    // h <= 2 ay
    const D near_delta = h - ay;
    const D near_t1 = ax * (two * near_delta - ax);
    const D near_t2 = (near_delta - two * (ax - ay)) * near_delta;
    // otherwise
    const D far_delta = h - ax;
    const D far_t1 = two * far_delta * (ax - two * ay);
    const D far_t2 = (four * far_delta - ay) * ay + far_delta * far_delta;
    const M near = h <= two * ay;
    const D t1 = select<L>(near, near_t1, far_t1);
    const D t2 = select<L>(near, near_t2, far_t2);
    return h - (t1 + t2) / (two * h);
}

} // namespace
} // namespace zub3::lanes
