#include "quote_name.h"

#include <cstdint>

namespace zub3 {

namespace {

// The length of the valid UTF-8 sequence at s[i], with its code point in
// cp; 0 for an invalid one.
size_t sequence_at(std::string_view s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    cp = c;
    if (c < 0x80) {
        return 1;
    }
    size_t n = 0;
    uint32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0; // a continuation byte or an invalid lead
    }
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Overlong forms and surrogates.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return 0;
    }
    return n;
}

// The length of the UTF-8 sequence at s[i] when it is valid and prints (no
// control character: C0, DEL, or the C1 controls a terminal may obey), else 0.
size_t printable_at(std::string_view s, size_t i) {
    uint32_t cp = 0;
    const size_t n = sequence_at(s, i, cp);
    return n == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ? 0 : n;
}

} // namespace

bool valid_utf8(std::string_view text) {
    uint32_t cp = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequence_at(text, i, cp);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string utf8_replacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    uint32_t cp = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequence_at(text, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

bool plain_name(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        const size_t n = printable_at(name, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string quote_name(std::string_view name) {
    if (plain_name(name)) {
        return std::string(name);
    }
    std::string out;
    bool in_quotes = false;
    for (size_t i = 0; i < name.size();) {
        const size_t n = printable_at(name, i);
        if (n != 0) {
            if (!in_quotes) {
                out += '\'';
                in_quotes = true;
            }
            if (name[i] == '\'') {
                out += "'\\''"; // close, an escaped quote, reopen
            } else {
                out.append(name, i, n);
            }
            i += n;
            continue;
        }
        if (in_quotes) {
            out += '\'';
            in_quotes = false;
        }
        const auto c = static_cast<uint8_t>(name[i]);
        out += "$'\\";
        out += static_cast<char>('0' + (c >> 6));
        out += static_cast<char>('0' + ((c >> 3) & 7));
        out += static_cast<char>('0' + (c & 7));
        out += '\'';
        ++i;
    }
    if (in_quotes) {
        out += '\'';
    }
    return out;
}

} // namespace zub3
