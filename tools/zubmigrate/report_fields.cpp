/*
 * Turns single values into the text of a CSV cell or a JSON field, and takes job numbers and
 * directories out of paths. The JSON builder appends each field to one growing string through a
 * shared step that writes the comma and the key, so fields come out in call order and a repeated
 * name is written twice. Text that may not be UTF-8 is checked first, and invalid bytes add a
 * second, base64 field.
 */
#include "report_fields.h"

#include "quote_name.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nettle/base64.h>

std::string csv_field(std::string_view s) {
    if (s.find_first_of(",\"\n\r") == std::string_view::npos) {
        return std::string(s);
    }
    std::string out = "\"";
    for (const char c : s) {
        // A quote inside a quoted field is doubled: a"b comes out as "a""b".
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

std::string csv_number(std::optional<int64_t> n) {
    return n ? std::to_string(*n) : std::string();
}

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20; the cast lets UTF-8 sequences through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string base64(std::string_view bytes) {
    // The length counts the padding but no NUL: 4 bytes give 8 characters.
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return out;
}

void JsonObject::key(const char* key) {
    // The string starts as a lone brace, so a longer one already holds a field and needs a comma.
    // The key is written unescaped and must hold no quote, backslash or control character.
    if (out_.size() > 1) {
        out_ += ',';
    }
    out_ += '"';
    out_ += key;
    out_ += "\":";
}

JsonObject& JsonObject::text(const char* name, std::string_view bytes) {
    if (zub3::valid_utf8(bytes)) {
        return words(name, bytes);
    }
    words(name, zub3::utf8_replacing(bytes));
    return words((std::string(name) + "_b64").c_str(), base64(bytes));
}

JsonObject& JsonObject::words(const char* name, std::string_view utf8) {
    key(name);
    out_ += json_string(utf8);
    return *this;
}

JsonObject& JsonObject::text_or_null(const char* name, std::string_view bytes) {
    return bytes.empty() ? null(name) : text(name, bytes);
}

JsonObject& JsonObject::words_or_null(const char* name, std::string_view utf8) {
    return utf8.empty() ? null(name) : words(name, utf8);
}

JsonObject& JsonObject::number(const char* name, std::optional<int64_t> n) {
    key(name);
    out_ += n ? std::to_string(*n) : "null";
    return *this;
}

JsonObject& JsonObject::boolean(const char* name, bool b) {
    key(name);
    out_ += b ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::null(const char* name) {
    key(name);
    out_ += "null";
    return *this;
}

JsonObject& JsonObject::texts(const char* name, const std::vector<std::string>& items) {
    const auto list = [&](auto&& item) {
        std::string json = "[";
        for (const std::string& s : items) {
            json += (json.size() > 1 ? "," : "") + item(s);
        }
        return json + "]";
    };
    raw(name, list([](const std::string& s) { return json_string(zub3::utf8_replacing(s)); }));
    // One invalid item has the whole list encoded, so both arrays keep the same length and order.
    // An empty list gives just [].
    if (!std::all_of(items.begin(), items.end(),
                     [](const std::string& s) { return zub3::valid_utf8(s); })) {
        raw((std::string(name) + "_b64").c_str(),
            list([](const std::string& s) { return json_string(base64(s)); }));
    }
    return *this;
}

JsonObject& JsonObject::raw(const char* name, std::string_view json) {
    key(name);
    out_ += json;
    return *this;
}

std::string iso_time(int64_t unix_ms) {
    const time_t seconds = static_cast<time_t>(unix_ms / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unix_ms % 1000));
    return text;
}

std::optional<int64_t> job_number_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot is no extension: ".5" stays whole and then fails the digit test, while
    // "0042.job" is cut to "0042".
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t n = 0;
    for (const char c : name) {
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The root keeps its slash: "/a" gives "/", "a/b" gives "a".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}
