// SHA-256 of plot and job files, as sha256sum prints it: nettle's, whose
// context is a plain value on the stack (nothing allocated, nothing shared
// between threads) and which uses the processor's SHA instructions where
// there are some.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

class Sha256 {
  public:
    Sha256() { sha256_init(&ctx_); }
    void add(std::span<const uint8_t> bytes) { sha256_update(&ctx_, bytes.size(), bytes.data()); }
    // The digest in lower-case hexadecimal; the object starts afresh.
    std::string hex();

  private:
    sha256_ctx ctx_;
};

inline std::string sha256_hex(std::span<const uint8_t> bytes) {
    Sha256 sha;
    sha.add(bytes);
    return sha.hex();
}
