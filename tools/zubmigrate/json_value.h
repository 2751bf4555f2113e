// A JSON reader for the report's lines and its provenance: one value with
// its members, nested at most a few levels (a hostile report nested deeper
// is refused, never a deep recursion).
#pragma once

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

// Base64 as report_fields.h writes it; false, and bytes as they were, for
// text that is not.
bool from_base64(std::string_view text, std::string& bytes);
