// File names as a person reads them on a terminal or in a log line. A name
// from an archive is bytes: it may hold escape sequences, newlines or bytes
// that are not UTF-8, which printed raw would move the cursor, retitle the
// window or forge a line of output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub3 {

// True when text is valid UTF-8 (control characters included).
bool valid_utf8(std::string_view text);

// text with every byte that is not part of valid UTF-8 replaced by U+FFFD,
// as a reader that decodes with replacement shows it.
std::string utf8_replacing(std::string_view text);

// True when name can be printed as it stands: valid UTF-8 with no control
// character (C0, DEL, C1).
bool plain_name(std::string_view name);

// The name itself when plain_name says so; otherwise quoted as a shell reads
// it back, as `ls` quotes such names: printable runs in single quotes and
// each other byte as $'\ooo', e.g. 'a'$'\033''[2Jb' for "a\x1b[2Jb".
std::string quote_name(std::string_view name);

} // namespace zub3
