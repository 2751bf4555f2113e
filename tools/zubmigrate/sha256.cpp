/*
 * Finishes the hash and writes each digest byte as two digits, high half first, so 0xAF becomes
 * "af".
 */
#include "sha256.h"

std::string Sha256::hex() {
    std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&ctx_, digest.size(), digest.data());
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(2 * digest.size(), '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = DIGITS[digest[i] >> 4];
        text[2 * i + 1] = DIGITS[digest[i] & 0xF];
    }
    return text;
}
