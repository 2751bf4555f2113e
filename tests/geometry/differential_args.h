// The command line of the differential tests: [COUNT [SEED]].
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace differential_args {

struct Args {
    long long count;
    uint64_t seed;
};

// false, with the reason on standard error, for anything but up to two
// numbers, the first positive.
inline bool parse(int argc, char** argv, long long default_count, uint64_t default_seed,
                  Args& args) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s [COUNT [SEED]]\n", argv[0]);
        return false;
    }
    char* end = nullptr;
    args.count = argc > 1 ? std::strtoll(argv[1], &end, 10) : default_count;
    if (args.count <= 0 || (argc > 1 && *end != '\0')) {
        std::fprintf(stderr, "%s: COUNT must be a positive number\n", argv[0]);
        return false;
    }
    args.seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : default_seed;
    return true;
}

} // namespace differential_args
