// Code page 437, the character set of every screen cell: each byte drawn as
// its glyph, so that no byte of a job or message file can act as a terminal
// control sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub3 {

// The Unicode character of a cell byte. 0x01-0x1F and 0x7F are their glyphs
// (0x1B is U+2190); 0x00 is a blank.
uint32_t cp437_to_unicode(unsigned char byte);
// A printable ASCII stand-in (0x20-0x7E) for terminals without UTF-8.
char cp437_to_ascii(unsigned char byte);
// The cell byte of a typed character, or -1 when code page 437 has none.
// Below 0x80 the character is its own byte.
int unicode_to_cp437(uint32_t ch);
// A character appended to out as UTF-8; a surrogate or a value above
// U+10FFFF as U+FFFD.
void append_utf8(std::string& out, uint32_t ch);
// Bytes of code page 437 as UTF-8, each byte its cell's character.
std::string cp437_to_utf8(std::string_view bytes);

} // namespace zub3
