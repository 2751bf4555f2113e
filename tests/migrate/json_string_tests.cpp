// The one JSON string decoder that zubmigrate's reader and the viewer's
// report reader share, under both rules.
#include "json_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using F = JsonStringFault;

struct OUTCOME {
    F fault;
    std::string out; // what was appended before the end or the fault
    size_t at;       // from the opening quote
};

// Each case is decoded from the middle of a line, after text of its own,
// into a string that already holds some: the decoder must start at its
// quote and only append.
OUTCOME decode(const std::string& text, JsonStringRules rules) {
    const std::string line = "{\"k\":" + text;
    size_t at = 5;
    std::string out = "<";
    const F fault = decode_json_string(line, at, out, rules);
    return {fault, out.substr(1), at - 5};
}

TEST(JsonString, DecodesUnderBothRules) {
    const struct {
        const char* name;
        std::string text;
        OUTCOME strict;
        std::optional<OUTCOME> lenient = std::nullopt; // where the rules differ
    } cases[] = {
        {"empty", "\"\"", {F::none, "", 2}},
        {"plain, text after", "\"abc\",1", {F::none, "abc", 5}},
        {"every short escape", R"("\"\\\/\b\f\n\r\t")", {F::none, "\"\\/\b\f\n\r\t", 18}},
        {"\\u in either case", R"("\u00e9\u20AC\u0041")", {F::none, "\u00e9\u20acA", 20}},
        {"a surrogate pair", R"("\ud83d\uDE00")", {F::none, "\U0001F600", 14}},
        {"a lone high surrogate last", R"("\ud800")", {F::none, "\uFFFD", 8}},
        {"a high one before another character", R"("\ud800\u0041")", {F::none, "\uFFFDA", 14}},
        {"a high one before a pair", R"("\ud800\ud83d\ude00")", {F::none, "\uFFFD\U0001F600", 20}},
        {"a lone low surrogate", R"("\udc00x")", {F::none, "\uFFFDx", 9}},
        {"a high one before text", R"("\ud800\\")", {F::none, "\uFFFD\\", 10}},
        {"bytes that are not UTF-8 stay", "\"\xff\xc3(\x80\"", {F::none, "\xff\xc3(\x80", 6}},
        {"DEL and a byte above it", "\"\x7f\xa0\"", {F::none, "\x7f\xa0", 4}},
        {"\\u0000",
         R"("a\u0000b")",
         {F::none, std::string("a\0b", 3), 10},
         OUTCOME{F::none, "a\uFFFDb", 10}},
        {"an unknown escape", R"("a\qb")", {F::unknown_escape, "a", 4}, OUTCOME{F::none, "aqb", 6}},
        {"\\x is not an escape",
         R"("\x41")",
         {F::unknown_escape, "", 3},
         OUTCOME{F::none, "x41", 6}},
        {"a raw tab", "\"a\tb\"", {F::control_byte, "a", 3}, OUTCOME{F::none, "a\tb", 5}},
        {"a raw escape byte",
         "\"\x1b]0;\"",
         {F::control_byte, "", 2},
         OUTCOME{F::none, "\x1b]0;", 6}},
        {"the last control byte, then a space",
         "\"\x1f \"",
         {F::control_byte, "", 2},
         OUTCOME{F::none, "\x1f ", 4}},
        {"no closing quote", "\"abc", {F::unterminated, "abc", 4}},
        {"a backslash last", "\"ab\\", {F::unterminated, "ab", 4}},
        {"a quote alone", "\"", {F::unterminated, "", 1}},
        {"\\u cut short", R"("\u12)", {F::short_escape, "", 3}},
        {"\\u and a quote inside four", R"("\u12")", {F::short_escape, "", 3}},
        {"\\u not hexadecimal", R"("\u12x4")", {F::not_hexadecimal, "", 6}},
        {"\\u with a sign", R"("\u+123")", {F::not_hexadecimal, "", 4}},
        {"a pair's low half cut short", R"("\ud83d\ude0)", {F::short_escape, "", 9}},
        {"a pair's low half not hexadecimal", R"("\ud83d\udg00")", {F::not_hexadecimal, "", 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const JsonStringRules rules : {JsonStringRules::strict, JsonStringRules::lenient}) {
            const bool strict = rules == JsonStringRules::strict;
            SCOPED_TRACE(strict ? "strict" : "lenient");
            const OUTCOME& want = strict || !c.lenient ? c.strict : *c.lenient;
            const OUTCOME got = decode(c.text, rules);
            EXPECT_EQ(got.fault, want.fault);
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(got.at, want.at);
        }
    }
}

// The migration tool's parser says which fault and where, in its words.
TEST(JsonString, ParserNamesTheFault) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"a":"x\qy"})", "column 10: an unknown escape in a string"},
        {"{\"a\":\"x\ty\"}", "column 9: a control character in a string"},
        {R"({"a":"\u00)", "column 9: a \\u escape cut short"},
        {R"({"a":"\u0g00"})", "column 11: a \\u escape with a character that is not hexadecimal"},
        {R"({"a":"x)", "column 8: a string without its closing quote"},
        {R"({"\q":1})", "column 5: expected a member's name"},
    };
    for (const auto& c : cases) {
        JsonValue v;
        std::string error;
        EXPECT_FALSE(parse_json(c.text, v, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    JsonValue v;
    std::string error;
    ASSERT_TRUE(parse_json(R"({"a":"\ud83d\ude00\u0000"})", v, error)) << error;
    EXPECT_EQ(v.find("a")->text, std::string("\U0001F600\0", 5));
}

} // namespace
