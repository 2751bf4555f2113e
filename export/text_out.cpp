/*
 * Writes doubles as text into the TextOut buffer and turns strings of uncertain bytes into text
 * the exported formats can hold. clean_utf8 walks its input with decode_at, whose length of 0
 * marks a malformed sequence, and encodes each result again through append_utf8. xml_escaped is a
 * separate pass that expects UTF-8 already and touches only five ASCII characters.
 */
#include "text_out.h"

#include "cp437.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zub3 {

namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;

// The code point of the well-formed UTF-8 sequence at s[i] and its length,
// or length 0: overlong forms, surrogates and values past U+10FFFF are not.
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = 0;
    if (b < 0x80) {
        len = 1;
        return b;
    }
    size_t n;
    uint32_t c;
    // The smallest value that needs n bytes: E0 80 80 decodes to 0, below 0x800, and is refused as
    // overlong.
    uint32_t least;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is malformed; this also keeps the loop's reads
    // inside s.
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (t & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    len = n;
    return c;
}

} // namespace

TextOut& TextOut::number(double v) {
    if (v == 0) {
        v = 0; // no "-0"
    }
    constexpr size_t longest = 32; // the longest shortest form of a double
    char* at = room(longest);
    const auto r = std::to_chars(at, at + longest, v);
    used_ += static_cast<size_t>(r.ptr - at);
    return *this;
}

std::string clean_utf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t len = 0;
        const uint32_t c = decode_at(bytes, i, len);
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
        append_utf8(out, len == 0 || control ? REPLACEMENT : c);
        // A malformed sequence costs one byte, so decoding resumes at the next: E2 41 gives
        // U+FFFD, then 'A'.
        i += len == 0 ? 1 : len;
    }
    return out;
}

std::string xml_escaped(std::string_view utf8) {
    std::string out;
    // Bytewise is enough: bytes of multi-byte sequences are 0x80 and above and match no case.
    for (const char c : utf8) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace zub3
