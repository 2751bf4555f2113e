/*
 * XORs a buffer with the key stream of a linear congruential generator started from the sum of the
 * seed's two bytes. Runs of up to 8 bytes take their key from a table built at compile time,
 * longer ones step the generator; both give the same stream.
 */
#include "scramble.h"

#include <array>

namespace zub3 {

namespace {

constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;

// Only the sum of the seed's two bytes counts: seeds 1 and 256 agree.
constexpr uint32_t start_state(uint16_t seed) {
    return static_cast<uint32_t>((seed >> 8) + (seed & 0xFF));
}

constexpr int kPrefix = SCRAMBLE_PREFIX;
// Two bytes add up to 0 through 510, which makes 511 start states.
constexpr int kStates = 0xFF + 0xFF + 1;

constexpr std::array<std::array<uint8_t, kPrefix>, kStates> make_prefixes() {
    std::array<std::array<uint8_t, kPrefix>, kStates> keys{};
    for (uint32_t s = 0; s < kStates; ++s) {
        uint32_t state = s;
        for (int i = 0; i < kPrefix; ++i) {
            // The 32-bit wrap-around is part of the generator. From state 0 the first step gives
            // 2531011, whose key byte is 38.
            state = state * kMultiplier + kIncrement;
            keys[s][i] = static_cast<uint8_t>(state >> 16);
        }
    }
    return keys;
}

} // namespace

// A contour record (5 bytes) takes its key whole.
constexpr std::array<std::array<uint8_t, kPrefix>, kStates> kScramble_prefixes = make_prefixes();

void SCRAMBLE(uint16_t seed, uint8_t* buffer, int16_t count) {
    uint32_t state = start_state(seed);
    // A count of zero or less also comes here and changes nothing.
    if (count <= kPrefix) {
        const std::array<uint8_t, kPrefix>& key = kScramble_prefixes[state];
        for (int16_t i = 0; i < count; ++i) {
            buffer[i] ^= key[i];
        }
        return;
    }
    for (int16_t i = 0; i < count; ++i) {
        state = state * kMultiplier + kIncrement;
        buffer[i] ^= static_cast<uint8_t>(state >> 16);
    }
}

} // namespace zub3
