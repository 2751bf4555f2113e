// Text for the exported files: numbers that read back as the same double,
// and names (code page 437 bytes, cp437.h, or a host's file names in any
// bytes) turned into text each format can hold whatever the bytes are.
#pragma once

#include "cp437.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zub3 {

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
    TextOut& integer(long long v);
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
