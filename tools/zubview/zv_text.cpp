/*
 * Helpers that turn raw file bytes into numbers and into text fit for a page or a listing. The
 * zv_get functions assemble little-endian values byte by byte, so neither alignment nor the host's
 * byte order matters. The two XML escapers differ in how they take bytes from 0x80 up, as CP437
 * glyphs or as UTF-8 to be validated, and share one routine for the markup characters. Nothing is
 * kept between calls.
 */
#include "zv_view.h"

#include "ascii_case.h"
#include "cp437.h"
#include "quote_name.h"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace zub3;

void zv_put_utf8(std::string& out, uint32_t c) {
    append_utf8(out, c);
}

std::string zv_lower(std::string s) {
    for (char& c : s) {
        c = ascii_lower(c);
    }
    return s;
}

long zv_job_number(const std::string& stem) {
    // The limit of nine digits keeps std::stol from throwing: 999999999 fits even a 32-bit long.
    if (stem.empty() || stem.size() > 9 ||
        stem.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stol(stem);
}

namespace {

// Writes the entity and returns true, or leaves out alone and returns false so that the caller
// appends the character itself. Both kinds of quote are covered, so the result also fits inside a
// quoted attribute.
bool put_xml_special(std::string& out, char c) {
    switch (c) {
    case '&':
        out += "&amp;";
        return true;
    case '<':
        out += "&lt;";
        return true;
    case '>':
        out += "&gt;";
        return true;
    case '"':
        out += "&quot;";
        return true;
    case '\'':
        out += "&#39;";
        return true;
    default:
        return false;
    }
}

} // namespace

int16_t zv_get16(const uint8_t* p) {
    // The bytes FE FF give 0xFFFE, which the signed cast turns into -2.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t zv_get32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

double zv_get_double(const uint8_t* p) {
    uint64_t v = 0;
    // Runs from p[7] down, so the last byte ends up on top: six zero bytes, then F0 3F, give
    // 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return std::bit_cast<double>(v);
}

std::string zv_xml_escape_cp437(const uint8_t* text, size_t len) {
    // Job names are arbitrary bytes; their glyphs are what the old system
    // showed on its screen.
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = text[i];
        if (b == 0) {
            // NUL has no glyph; XML 1.0 cannot carry it even as a reference.
            zv_put_utf8(out, 0xFFFD);
        } else if (b < 0x20 || b >= 0x7F) {
            zv_put_utf8(out, cp437_to_unicode(b));
        } else if (!put_xml_special(out, static_cast<char>(b))) {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
static size_t utf8_len(const std::string& s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t c = 0;
    // C0 and C1 could only begin overlong forms and are left out here, which is why the overlong
    // test below needs no case for two bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < n) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (t & 0x3F);
    }
    // E0 80 80 has the right shape but decodes to 0, below the 0x800 where three-byte forms begin.
    // Surrogates, U+FFFE and U+FFFF are refused as well, since XML 1.0 does not allow them as
    // characters.
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    const bool bad =
        overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || c == 0xFFFE || c == 0xFFFF;
    return bad ? 0 : n;
}

std::string zv_xml_escape(const std::string& utf8) {
    // File names and messages: malformed UTF-8 and control bytes become
    // U+FFFD, so the page stays well-formed.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0x80) {
            const size_t n = utf8_len(utf8, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Skips just the one bad byte, so what follows is judged afresh: E2 41 becomes
                // U+FFFD and then "A".
                ++i;
            } else {
                out.append(utf8, i, n);
                i += n;
            }
            continue;
        }
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else if (!put_xml_special(out, static_cast<char>(b))) {
            out += static_cast<char>(b);
        }
        ++i;
    }
    return out;
}

std::string zv_c_escape(const uint8_t* text, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = text[i];
        if (b == '\\' || b == '"') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string zv_printf(const char* fmt, ...) {
    char buf[200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

std::string zv_format_measure(double measure) {
    char buf[40];
    // Fifteen significant digits hide binary rounding noise: 0.1 prints as "0.1".
    std::snprintf(buf, sizeof buf, "%.15g", measure);
    return buf;
}

// The path "-" reads standard input, which is left open. bytes is emptied only once the file is
// open, and after a later failure it holds what was read so far.
bool zv_load_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    // Far beyond the largest plot or job file (about 50 KB); keeps a wrong
    // argument from filling the memory.
    constexpr long max_size = 64L * 1024 * 1024;
    const bool from_stdin = path == "-";
    std::FILE* f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = zub3::quote_name(path) + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Tested after each chunk, so bytes passes the limit by at most one chunk of 64 KiB.
        if (static_cast<long>(bytes.size()) > max_size) {
            if (!from_stdin) {
                std::fclose(f);
            }
            error = zub3::quote_name(path) + ": larger than 64 MiB, not a plot or job file";
            return false;
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    const bool bad = std::ferror(f) != 0;
    if (!from_stdin) {
        std::fclose(f);
    }
    if (bad) {
        error = zub3::quote_name(path) + ": read error";
        return false;
    }
    return true;
}
