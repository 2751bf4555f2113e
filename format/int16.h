// The files' 16-bit arithmetic: wrap-around done explicitly, never left to
// signed overflow.
#pragma once

#include <cstdint>

namespace zub3 {

constexpr int16_t wrap16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

constexpr int16_t min16(int16_t a, int16_t b) {
    return a < b ? a : b;
}

constexpr int16_t max16(int16_t a, int16_t b) {
    return a > b ? a : b;
}

} // namespace zub3
