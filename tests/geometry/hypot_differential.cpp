// hypot_lanes against the C library's hypot, bit for bit, on pairs drawn from
// the classes where a port of it would go wrong first: any bit pattern,
// subnormals, zeros of both signs, equal arguments, ratios around 2^-54 where
// the library stops correcting, magnitudes around its scaling bounds 2^511 and
// 2^-459, the boundary between its two corrections (the larger argument
// sqrt(3) times the smaller), and the radii the arc fit asks for.
//
// hypot_differential [COUNT [SEED]]: COUNT pairs (1000000 by default). Exit
// status 0 when every result matched and every class occurred with results
// from the lanes and from the library, 1 at the first mismatch, 2 on bad
// arguments or a class left uncovered.
#include "differential_args.h"
#include "fit_run.h"
#include "hypot_lanes.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gnu/libc-version.h>
#include <random>

using namespace zub3;

namespace {

enum Class {
    any_bits,       // every double, NaNs and infinities among them
    any_magnitude,  // exponents across the whole range, both signs
    near_magnitude, // within 2^60 of each other: mostly the common path
    subnormal,      // one or both below 2^-1022
    zero,           // +0 or -0 against anything
    equal,          // |x| = |y|
    ratio_edge,     // the smaller within a few units of 2^-54 times the larger
    large_edge,     // the larger around 2^511
    tiny_edge,      // the smaller around 2^-459
    branch_edge,    // the larger about sqrt(3) times the smaller
    fit_radius,     // a 16-bit point less a centre with a fraction
    class_count
};

const char* const kClass_names[class_count] = {
    "any bits",    "any magnitude", "near magnitude", "subnormal",     "zero",       "equal",
    "ratio 2^-54", "around 2^511",  "around 2^-459",  "sqrt(3) ratio", "fit radius",
};

class Pairs {
  public:
    explicit Pairs(uint64_t seed) : rng_(seed) {}

    Class draw(double& x, double& y) {
        const auto c = static_cast<Class>(below(class_count));
        switch (c) {
        case any_bits:
            x = std::bit_cast<double>(rng_());
            y = std::bit_cast<double>(rng_());
            break;
        case any_magnitude:
            x = magnitude(-1074, 1023);
            y = magnitude(-1074, 1023);
            break;
        case near_magnitude:
            x = magnitude(-520, 520);
            y = signed_(std::ldexp(std::fabs(x), -whole(0, 60)) * (1.0 + fraction()));
            break;
        case subnormal:
            x = signed_(std::bit_cast<double>(rng_() & 0x000fffffffffffffULL));
            y = chance(2) ? signed_(std::bit_cast<double>(rng_() & 0x000fffffffffffffULL))
                          : magnitude(-1074, 1023);
            break;
        case zero:
            x = chance(2) ? 0.0 : -0.0;
            y = chance(4) ? (chance(2) ? 0.0 : -0.0) : magnitude(-1074, 1023);
            break;
        case equal:
            x = magnitude(-1074, 1023);
            y = signed_(std::fabs(x));
            break;
        case ratio_edge:
            x = magnitude(-400, 400);
            y = signed_(ulps_from(std::ldexp(std::fabs(x), -54), 4));
            break;
        case large_edge:
            x = signed_(ulps_from(0x1p511, 4));
            y = chance(2) ? signed_(ulps_from(0x1p511, 4)) : magnitude(400, 511);
            break;
        case tiny_edge:
            x = magnitude(-500, -400);
            y = signed_(ulps_from(0x1p-459, 4));
            break;
        case branch_edge:
            y = magnitude(-300, 300);
            x = signed_(ulps_from(std::fabs(y) * 1.7320508075688772, 1 << 20));
            break;
        case fit_radius: {
            const double centre_x = whole(-40000, 40000) + fraction();
            const double centre_y = whole(-40000, 40000) + fraction();
            x = whole(-32768, 32767) - centre_x;
            y = whole(-32768, 32767) - (chance(8) ? std::trunc(centre_y) : centre_y);
            break;
        }
        case class_count:
            break;
        }
        if (chance(2)) {
            std::swap(x, y);
        }
        return c;
    }

  private:
    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool chance(int one_in) { return below(one_in) == 0; }
    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double fraction() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    double signed_(double v) { return chance(2) ? -v : v; }
    // A random mantissa at a random exponent in [lo, hi], either sign.
    double magnitude(int lo, int hi) {
        const double m = 1.0 + fraction();
        return signed_(std::ldexp(m, whole(lo, hi)));
    }
    // v moved by up to spread units in the last place, up or down.
    double ulps_from(double v, int spread) {
        auto bits = std::bit_cast<int64_t>(v);
        bits += whole(-spread, spread);
        return std::bit_cast<double>(bits);
    }

    std::mt19937_64 rng_;
};

} // namespace

int main(int argc, char** argv) {
    differential_args::Args args;
    if (!differential_args::parse(argc, argv, 1000000, 20261225, args)) {
        return 2;
    }
    const long long count = args.count;
    const uint64_t seed = args.seed;
    std::printf("C library %s; the lanes follow %s; lanes of 2%s\n", gnu_get_libc_version(),
                HYPOT_LANES_LIBRARY,
                lanes_available(8)   ? ", 4 and 8"
                : lanes_available(4) ? " and 4"
                                     : "");

    constexpr int kBatch = 4096;
    static_assert(kBatch % 2 == 0);
    Pairs pairs(seed);
    int64_t drawn[class_count] = {};
    int64_t from_library[class_count] = {};
    int64_t redone_total = 0;
    double x[kBatch];
    double y[kBatch];
    double got[kBatch];
    Class cls[kBatch];
    for (long long done = 0; done < count;) {
        const int n = count - done < kBatch ? static_cast<int>(count - done) : kBatch;
        for (int i = 0; i < n; ++i) {
            cls[i] = pairs.draw(x[i], y[i]);
            ++drawn[cls[i]];
        }
        for (const int width : {2, 4, 8}) {
            if (!lanes_available(width)) {
                continue;
            }
            redone_total += hypot_lanes(x, y, got, n, width);
            for (int i = 0; i < n; ++i) {
                const double want = std::hypot(x[i], y[i]);
                if (std::bit_cast<uint64_t>(want) != std::bit_cast<uint64_t>(got[i])) {
                    std::fprintf(stderr,
                                 "hypot differs (%s, lanes of %d): x %a y %a\n  library %a\n"
                                 "  lanes   %a\n",
                                 kClass_names[cls[i]], width, x[i], y[i], want, got[i]);
                    return 1;
                }
            }
        }
        // Which pairs the lanes left to the library, by the same tests,
        // taken one pair at a time.
        for (int i = 0; i < n; ++i) {
            double one;
            from_library[cls[i]] += hypot_lanes(&x[i], &y[i], &one, 1, 2);
        }
        done += n;
    }

    std::printf("seed %" PRIu64 ": %lld pairs all equal at every width; %" PRId64
                " results from the library\n",
                seed, count, redone_total);
    bool covered = true;
    for (int c = 0; c < class_count; ++c) {
        std::printf("  %-14s %10" PRId64 " drawn, %10" PRId64 " from the library\n",
                    kClass_names[c], drawn[c], from_library[c]);
        covered = covered && drawn[c] > 0;
    }
    // Both ways through must have been taken, and the classes meant for each.
    covered =
        covered && from_library[zero] > 0 && from_library[ratio_edge] > 0 &&
        from_library[large_edge] > 0 && from_library[tiny_edge] > 0 &&
        from_library[fit_radius] < drawn[fit_radius] &&
        from_library[near_magnitude] < drawn[near_magnitude] &&
        from_library[branch_edge] < drawn[branch_edge] && from_library[equal] < drawn[equal] &&
        redone_total < count * (1 + (lanes_available(4) ? 1 : 0) + (lanes_available(8) ? 1 : 0));
    if (!covered) {
        std::fprintf(stderr, "some class or path never occurred: raise COUNT\n");
        return 2;
    }
    return 0;
}
