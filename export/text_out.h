// Text for the exported files: numbers that read back as the same double,
// and names (code page 437 bytes, cp437.h, or a host's file names in any
// bytes) turned into text each format can hold whatever the bytes are.
#pragma once

#include "cp437.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zub3 {

namespace detail {

// "00" to "99": two digits a division.
inline constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

inline constexpr uint32_t POWERS_OF_TEN[10] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};

} // namespace detail

// The decimal digits of u at at, as std::to_chars writes them, returning
// their end: up to 10 characters. A vertex's coordinates are most of a
// DXF's integers and mostly of a few digits: their length found at once,
// and written from the end two at a time.
inline char* put_decimal(char* at, uint32_t u) {
    // floor(log10) from the bit width (1233 / 4096 just above log10(2)),
    // one too many below the next power of ten; 0 has the one digit of 1.
    const uint32_t odd = u | 1u;
    const auto guess = static_cast<size_t>((std::bit_width(odd) * 1233) >> 12);
    char* const end = at + guess + (odd < detail::POWERS_OF_TEN[guess] ? 0 : 1);
    char* p = end;
    while (u >= 100) {
        const uint32_t rest = u % 100;
        u /= 100;
        p -= 2;
        std::memcpy(p, &detail::DIGIT_PAIRS[2 * rest], 2);
    }
    if (u >= 10) {
        std::memcpy(p - 2, &detail::DIGIT_PAIRS[2 * u], 2);
    } else {
        p[-1] = static_cast<char>('0' + u);
    }
    return end;
}

// With its sign: up to 11 characters.
inline char* put_decimal(char* at, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    if (v < 0) {
        *at++ = '-';
        u = 0u - u;
    }
    return put_decimal(at, u);
}

// Text appended to a byte vector through a buffer of its own: a vertex is
// a handful of short pieces, and a piece a call of the vector's would cost
// more than the numbers' formatting.
class TextOut {
  public:
    explicit TextOut(std::vector<uint8_t>& out) : out_(out) {}
    ~TextOut() { flush(); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& put(std::string_view text) {
        if (text.size() > sizeof buf_ - used_) {
            flush();
            if (text.size() > sizeof buf_) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                out_.insert(out_.end(), bytes, bytes + text.size());
                return *this;
            }
        }
        std::memcpy(buf_ + used_, text.data(), text.size());
        used_ += text.size();
        return *this;
    }
    TextOut& put(char c) {
        if (used_ == sizeof buf_) {
            flush();
        }
        buf_[used_++] = static_cast<uint8_t>(c);
        return *this;
    }
    // The shortest decimal that reads back as the same double: with an
    // exponent where that is shorter, as DXF and SVG numbers may have.
    TextOut& number(double v);
    TextOut& integer(long long v) {
        char* at = room(24);
        used_ += static_cast<size_t>((v >= INT32_MIN && v <= INT32_MAX
                                          ? put_decimal(at, static_cast<int32_t>(v))
                                          : std::to_chars(at, at + 24, v).ptr) -
                                     at);
        return *this;
    }
    // Up to most bytes that write(char* at) puts at at, returning their end:
    // a file's bulk in one piece rather than one call a number.
    template <class Write> TextOut& piece(size_t most, Write write) {
        char* at = room(most);
        used_ += static_cast<size_t>(write(at) - at);
        return *this;
    }
    void flush() {
        out_.insert(out_.end(), buf_, buf_ + used_);
        used_ = 0;
    }

  private:
    // Room for the longest number.
    char* room(size_t n) {
        if (n > sizeof buf_ - used_) {
            flush();
        }
        return reinterpret_cast<char*>(buf_ + used_);
    }

    std::vector<uint8_t>& out_;
    uint8_t buf_[16384];
    size_t used_ = 0;
};

// Bytes meant as UTF-8 (a file name): invalid sequences and control
// characters become U+FFFD.
std::string clean_utf8(std::string_view bytes);
// UTF-8 made safe inside XML text and attribute values.
std::string xml_escaped(std::string_view utf8);
// Each code point of valid UTF-8.
template <class F> void for_each_code_point(std::string_view utf8, F f) {
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
        for (int k = 1; k < n && i + static_cast<size_t>(k) < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3Fu);
        }
        f(c);
        i += static_cast<size_t>(n);
    }
}

} // namespace zub3
