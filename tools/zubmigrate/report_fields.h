// The fields of the report files, as their readers expect them: CSV as RFC
// 4180 quotes it, with every name's exact bytes; JSON Lines that are always
// valid JSON, a name that is not UTF-8 given as text with U+FFFD in place
// of its invalid bytes and beside it exactly, in base64 (NAME_b64), as
// line-oriented JSON tools give such names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A field quoted where it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);
// "" for a value that does not apply.
std::string csv_number(std::optional<int64_t> n);

// A JSON string literal of valid UTF-8 text.
std::string json_string(std::string_view utf8);

std::string base64(std::string_view bytes);

// One JSON object built field by field, in the order given.
class JsonObject {
  public:
    // A name or other text from outside: with NAME_b64 when not UTF-8.
    JsonObject& text(const char* key, std::string_view bytes);
    // Text known to be UTF-8 (the program's own words, a decoded name).
    JsonObject& words(const char* key, std::string_view utf8);
    // The same, null for "": a value that does not apply.
    JsonObject& text_or_null(const char* key, std::string_view bytes);
    JsonObject& words_or_null(const char* key, std::string_view utf8);
    // null for a value that does not apply.
    JsonObject& number(const char* key, std::optional<int64_t> n);
    JsonObject& boolean(const char* key, bool b);
    JsonObject& null(const char* key);
    // Texts from outside, with NAME_b64 when any is not UTF-8.
    JsonObject& texts(const char* key, const std::vector<std::string>& items);
    // A value already in JSON (a nested object).
    JsonObject& raw(const char* key, std::string_view json);
    std::string done() { return out_ + "}"; }

  private:
    void key(const char* key);
    std::string out_ = "{";
};

// "2026-03-14T09:26:53.589Z": UTC, to the millisecond.
std::string iso_time(int64_t unix_ms);
// The job number a file name gives: its stem, one to nine digits ("0042"
// is job 42); nothing for any other name.
std::optional<int64_t> job_number_of(std::string_view path);
// The directory a path names its file in: "." for a bare name.
std::string directory_of(const std::string& path);
