#include "scramble.h"

namespace zub3 {

void SCRAMBLE(uint16_t seed, uint8_t* buffer, int16_t count) {
    // Only the sum of the seed's two bytes counts: seeds 1 and 256 agree.
    uint32_t state = static_cast<uint32_t>((seed >> 8) + (seed & 0xFF));
    for (int16_t i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        buffer[i] ^= static_cast<uint8_t>(state >> 16);
    }
}

} // namespace zub3
