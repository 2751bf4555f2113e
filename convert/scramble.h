// The plot file's byte scrambler. Applying it twice with the same seed
// restores the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace zub3 {

void SCRAMBLE(uint16_t seed, uint8_t* buffer, int16_t count);

// The first bytes of the key stream for each start state (the sum of the
// seed's two bytes), filled when the program is built.
constexpr int SCRAMBLE_PREFIX = 8;
extern const std::array<std::array<uint8_t, SCRAMBLE_PREFIX>, 0xFF + 0xFF + 1> kScramble_prefixes;

// SCRAMBLE (seed, record, 5) for a contour record held as its first four
// bytes (little-endian) and its fifth, inline: one is written for every
// point.
inline void scramble_contour_record(uint16_t seed, uint32_t& head, uint8_t& tail) {
    const std::array<uint8_t, SCRAMBLE_PREFIX>& key =
        kScramble_prefixes[(seed >> 8) + (seed & 0xFF)];
    uint32_t head_key;
    std::memcpy(&head_key, key.data(), sizeof head_key);
    head ^= head_key;
    tail ^= key[4];
}

// The same on the five bytes at record.
inline void scramble_contour_record(uint16_t seed, uint8_t* record) {
    uint32_t head;
    std::memcpy(&head, record, sizeof head);
    scramble_contour_record(seed, head, record[4]);
    std::memcpy(record, &head, sizeof head);
}

} // namespace zub3
