/*
 * Reads JSON text by recursive descent into a JsonValue tree and gets exact bytes back out of it.
 * parse_json clears the target and runs a Parser, whose value picks a reader by the first byte;
 * object and array call value again one level deeper. The readers share one position, at_, and one
 * reason, why_, and a false goes straight up to document, which words the message. Strings go
 * through decode_json_string, which also works without a Parser. exact_text and exact_texts prefer
 * a base64 member, decoded by nettle, to the plain one beside it.
 */
#include "json_value.h"

#include "cp437.h"

#include <cstdlib>
#include <nettle/base64.h>
#include <utility>

namespace {

// Holds a view, so the text must outlive the parser. at_ is not reset, so one Parser reads one
// document.
class Parser {
  public:
    Parser(std::string_view s, int max_depth) : s_(s), max_depth_(max_depth) {}

    bool document(JsonValue& v, std::string& error) {
        if (!value(v, 0)) {
            // at_ counts bytes from 0 and the message from 1: "[1 2]" stops at index 3, the '2',
            // and reports column 4.
            error = "column " + std::to_string(at_ + 1) + ": " + why_;
            return false;
        }
        space();
        if (at_ != s_.size()) {
            error = "column " + std::to_string(at_ + 1) + ": text after the value";
            return false;
        }
        return true;
    }

  private:
    // Keeps the pointer, not a copy, so why must be a string literal or live as long as the
    // parser.
    bool fail(const char* why) {
        why_ = why;
        return false;
    }
    // The end of the text reads as NUL, a byte no caller passes to eat, so eat cannot step past
    // the end.
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool eat(char c) {
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }
    void space() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n')) {
            ++at_;
        }
    }
    bool literal(std::string_view word) {
        // Text that ends early gives a shorter piece, which is unequal. "truex" passes here and is
        // refused by the caller at the 'x'.
        if (s_.substr(at_, word.size()) != word) {
            return fail("expected a value");
        }
        at_ += word.size();
        return true;
    }

    bool value(JsonValue& v, int depth) {
        space();
        const char c = peek();
        if (c == '{' || c == '[') {
            // depth is the number of containers already open. With a limit of 8, eight nested
            // arrays are read and the ninth bracket is refused before any recursion into it.
            if (depth >= max_depth_) {
                return fail("nested too deep");
            }
            return c == '{' ? object(v, depth) : array(v, depth);
        }
        if (c == '"') {
            v.type = JsonValue::Type::string;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.type = JsonValue::Type::boolean;
            v.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.type = JsonValue::Type::null;
            return literal("null");
        }
        // The end of the text and an unknown first byte land here too: number takes nothing and
        // reports "expected a value".
        return number(v);
    }

    bool object(JsonValue& v, int depth) {
        v.type = JsonValue::Type::object;
        ++at_;
        space();
        if (eat('}')) {
            return true;
        }
        for (;;) {
            space();
            std::string key;
            // A fault inside the name gets this wording instead of its own, but at_ stays where
            // decoding stopped. A comma must be followed by a name, so {"a":1,} fails here.
            if (peek() != '"' || !string(key)) {
                return fail("expected a member's name");
            }
            space();
            if (!eat(':')) {
                return fail("expected ':'");
            }
            // The member is stored first and filled in place. The recursion grows the child's own
            // vectors, not v.members, so the reference from back() holds. A repeated name adds a
            // second member.
            v.members.push_back(JsonMember{std::move(key), JsonValue{}});
            if (!value(v.members.back().value, depth + 1)) {
                return false;
            }
            space();
            if (eat('}')) {
                return true;
            }
            if (!eat(',')) {
                return fail("expected ',' or '}'");
            }
        }
    }

    bool array(JsonValue& v, int depth) {
        v.type = JsonValue::Type::array;
        ++at_;
        space();
        if (eat(']')) {
            return true;
        }
        for (;;) {
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) {
                return false;
            }
            space();
            if (eat(']')) {
                return true;
            }
            if (!eat(',')) {
                return fail("expected ',' or ']'");
            }
        }
    }

    bool number(JsonValue& v) {
        const size_t from = at_;
        eat('-');
        while (at_ < s_.size() &&
               std::string_view("0123456789.eE+-").find(s_[at_]) != std::string_view::npos) {
            ++at_;
        }
        // Nothing taken, or a lone '-', is no number. Otherwise the characters are kept as
        // written, and integer() converts them on request.
        if (at_ == from || (at_ == from + 1 && s_[from] == '-')) {
            return fail("expected a value");
        }
        v.type = JsonValue::Type::number;
        v.text = std::string(s_.substr(from, at_ - from));
        return true;
    }

    bool string(std::string& out) {
        // Decoding appends, and both callers pass an empty string. at_ moves along by reference,
        // so the column of a fault is where decoding stopped.
        const JsonStringFault fault = decode_json_string(s_, at_, out, JsonStringRules::strict);
        return fault == JsonStringFault::none || fail(fault_words(fault));
    }

    static const char* fault_words(JsonStringFault fault) {
        switch (fault) {
        case JsonStringFault::none:
            break;
        case JsonStringFault::unterminated:
            return "a string without its closing quote";
        case JsonStringFault::control_byte:
            return "a control character in a string";
        case JsonStringFault::unknown_escape:
            return "an unknown escape in a string";
        case JsonStringFault::short_escape:
            return "a \\u escape cut short";
        case JsonStringFault::not_hexadecimal:
            return "a \\u escape with a character that is not hexadecimal";
        }
        return "";
    }

    std::string_view s_;
    int max_depth_;
    size_t at_ = 0;
    const char* why_ = "";
};

// Four hexadecimal digits at text[at]; at moves past them, or past the
// first that is not one.
JsonStringFault hex4(std::string_view text, size_t& at, uint32_t& cp) {
    // Needs at <= text.size(), or the unsigned difference wraps round. A short escape leaves at
    // where it was.
    if (text.size() - at < 4) {
        return JsonStringFault::short_escape;
    }
    cp = 0;
    for (int i = 0; i < 4; ++i) {
        const char h = text[at++];
        const int d = h >= '0' && h <= '9'   ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
        if (d < 0) {
            return JsonStringFault::not_hexadecimal;
        }
        // Each digit shifts the earlier ones up four bits: "00e9" gives 0, 0, 0xe, then 0xe9.
        cp = cp << 4 | static_cast<uint32_t>(d);
    }
    return JsonStringFault::none;
}

} // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
    // The first of several equal names wins. A value that is no object has no members and gives
    // null. The pointer holds only while members is unchanged.
    for (const auto& [name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<int64_t> JsonValue::integer() const {
    // Without the test for empty text, strtoll would stop at once on the closing NUL and the
    // result would be 0.
    if (type != Type::number || text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up: "42" gives 42, while "1.5" stops at the '.' and "1e3" at the
    // 'e', and both give nothing.
    return *end == '\0' ? std::optional<int64_t>(n) : std::nullopt;
}

bool parse_json(std::string_view text, JsonValue& value, std::string& error, int max_depth) {
    // The parser appends to text, items and members, so anything left from an earlier parse would
    // mix with the new value. After a failure, value may hold the part read so far.
    value = JsonValue{};
    return Parser(text, max_depth).document(value, error);
}

JsonStringFault decode_json_string(std::string_view text, size_t& at, std::string& out,
                                   JsonStringRules rules) {
    const bool strict = rules == JsonStringRules::strict;
    ++at; // the opening quote
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"') {
            return JsonStringFault::none;
        }
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative
        // and count as control bytes.
        if (strict && static_cast<unsigned char>(c) < 0x20) {
            return JsonStringFault::control_byte;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte leaves the loop and counts as unterminated. The breaks
        // inside the switch leave just the switch.
        if (at >= text.size()) {
            break;
        }
        const char e = text[at++];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            uint32_t cp = 0;
            if (const JsonStringFault f = hex4(text, at, cp); f != JsonStringFault::none) {
                return f;
            }
            if (cp >= 0xD800 && cp <= 0xDBFF && text.substr(at, 2) == "\\u") {
                const size_t back = at;
                at += 2;
                uint32_t low = 0;
                if (const JsonStringFault f = hex4(text, at, low); f != JsonStringFault::none) {
                    return f;
                }
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    at = back; // a lone high surrogate, U+FFFD from append_utf8
                }
            }
            zub3::append_utf8(out, cp == 0 && !strict ? 0xFFFD : cp);
            break;
        }
        case '"':
        case '\\':
        case '/':
            out += e;
            break;
        default:
            if (strict) {
                return JsonStringFault::unknown_escape;
            }
            out += e;
        }
    }
    return JsonStringFault::unterminated;
}

bool from_base64(std::string_view text, std::string& bytes) {
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // The size is an upper limit, cut to the real count below: "QUI=" has room for 3 bytes and
    // decodes to 2. The separate buffer leaves bytes untouched on failure.
    std::string decoded(BASE64_DECODE_LENGTH(text.size()), '\0');
    size_t n = decoded.size();
    // update refuses characters that are not base64; final refuses text that ends in the middle of
    // a group.
    if (base64_decode_update(&ctx, &n, reinterpret_cast<uint8_t*>(decoded.data()), text.size(),
                             text.data()) == 0 ||
        base64_decode_final(&ctx) == 0) {
        return false;
    }
    decoded.resize(n);
    bytes = std::move(decoded);
    return true;
}

std::optional<std::string> exact_text(const JsonValue& object, const std::string& key) {
    const JsonValue* b64 = object.find(key + "_b64");
    std::string bytes;
    // A _b64 member that is missing, no string or not decodable falls through to the plain text.
    if (b64 != nullptr && b64->type == JsonValue::Type::string && from_base64(b64->text, bytes)) {
        return bytes;
    }
    const JsonValue* v = object.find(key);
    if (v != nullptr && v->type == JsonValue::Type::string) {
        return v->text;
    }
    return std::nullopt;
}

std::vector<std::string> exact_texts(const JsonValue& object, const std::string& key) {
    std::vector<std::string> out;
    const JsonValue* list = object.find(key);
    const JsonValue* exact = object.find(key + "_b64");
    if (list == nullptr || list->type != JsonValue::Type::array) {
        return out;
    }
    for (size_t i = 0; i < list->items.size(); ++i) {
        std::string bytes = list->items[i].text;
        // The two lists pair up by index. A shorter second list, or one that is no array, leaves
        // the remaining plain texts, and so does an item that fails to decode.
        if (exact != nullptr && i < exact->items.size()) {
            from_base64(exact->items[i].text, bytes);
        }
        out.push_back(std::move(bytes));
    }
    return out;
}
