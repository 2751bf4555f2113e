// Case in the DOS sense: only the 26 ASCII letters have one. The C
// library's tolower and toupper follow the locale and may fold bytes above
// 127, which DOS names and the screen's code page keep as they are.
#pragma once

#include <concepts>
#include <string_view>

namespace zub3 {

// c with a small letter made capital; any other value (a byte, a key value
// of 256 and above, a negative char) as it is.
template <std::integral T> constexpr T ascii_upper(T c) {
    return c >= 'a' && c <= 'z' ? static_cast<T>(c - 'a' + 'A') : c;
}

// c with a capital made small; any other value as it is.
template <std::integral T> constexpr T ascii_lower(T c) {
    return c >= 'A' && c <= 'Z' ? static_cast<T>(c - 'A' + 'a') : c;
}

// a and b the same but for the case of their letters.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace zub3
