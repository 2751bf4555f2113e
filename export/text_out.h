// Text for the exported files: numbers that read back as the same double,
// and names (code page 437 bytes, or a host's file names in any bytes)
// turned into text each format can hold whatever the bytes are.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zub3 {

class TextOut {
  public:
    explicit TextOut(std::vector<uint8_t>& out) : out_(out) {}

    TextOut& put(std::string_view text) {
        out_.insert(out_.end(), text.begin(), text.end());
        return *this;
    }
    TextOut& put(char c) {
        out_.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    // The shortest decimal that reads back as the same double, without an
    // exponent (every reader of every format takes that form).
    TextOut& number(double v);
    TextOut& integer(long long v);

  private:
    std::vector<uint8_t>& out_;
};

// Code page 437 bytes as UTF-8, each byte its glyph (a control byte too, so
// that nothing in a name acts on a reader); a zero byte is a blank.
std::string cp437_utf8(std::string_view bytes);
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
