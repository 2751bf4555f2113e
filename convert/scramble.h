// The plot file's byte scrambler. Applying it twice with the same seed
// restores the bytes.
#pragma once

#include <cstdint>

namespace zub3 {

void SCRAMBLE(uint16_t seed, uint8_t* buffer, int16_t count);

} // namespace zub3
