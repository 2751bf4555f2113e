// A JSON reader for the report's lines and its provenance: one value with
// its members, nested at most a few levels (a hostile report nested deeper
// is refused, never a deep recursion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JsonMember;

struct JsonValue {
    enum class Type : uint8_t { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    std::string text; // a string's UTF-8, a number's digits as written
    std::vector<JsonValue> items;
    // Not pairs: a pair of a type not yet complete is not allowed.
    std::vector<JsonMember> members;

    // A member of an object; null when there is none.
    const JsonValue* find(std::string_view key) const;
    // A whole number, when the value is one.
    std::optional<int64_t> integer() const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Parses text as one JSON value with nothing but white space after it;
// false with "column N: why".
bool parse_json(std::string_view text, JsonValue& value, std::string& error, int max_depth = 8);

// The exact bytes of a text field that the writer may have given as
// NAME_b64 beside it (report_fields.h); nothing when neither is a string.
std::optional<std::string> exact_text(const JsonValue& object, const std::string& key);
// A list of texts (JsonObject::texts), each with its exact bytes where the
// writer gave them in base64 beside it; empty when there is none.
std::vector<std::string> exact_texts(const JsonValue& object, const std::string& key);

// How a string is read where the two readers of the report differ: the
// migration tool holds a report to the JSON its writer gives; the viewer
// takes what a report edited by hand may hold.
enum class JsonStringRules : uint8_t {
    strict,  // a raw control byte or an unknown escape is a fault; \u0000 is NUL
    lenient, // a control byte is kept, "\x" is 'x', \u0000 is U+FFFD (no path holds NUL)
};

enum class JsonStringFault : uint8_t {
    none,
    unterminated,    // the text ends before the closing quote
    control_byte,    // strict only
    unknown_escape,  // strict only
    short_escape,    // fewer than four characters after \u
    not_hexadecimal, // a character of a \u escape
};

// Decodes the JSON string whose opening quote is text[at], appending it to
// out as UTF-8: a surrogate pair is one character, a lone surrogate U+FFFD,
// and bytes that are not UTF-8 stay as they are (a name's exact bytes come
// beside it in base64). at ends past the closing quote, or just past the
// byte at fault (at the four characters of a \u escape cut short).
JsonStringFault decode_json_string(std::string_view text, size_t& at, std::string& out,
                                   JsonStringRules rules);

// Base64 as report_fields.h writes it; false, and bytes as they were, for
// text that is not.
bool from_base64(std::string_view text, std::string& bytes);
