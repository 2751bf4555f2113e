// libFuzzer driver: one binary per check, chosen by ZUB_FUZZ_CHECK.
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = ZUB_FUZZ_CHECK(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "property violated: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
