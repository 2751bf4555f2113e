#include "zv_view.h"

#include "quote_name.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

using namespace zub3;

namespace {

// Field names, statuses and note kinds are matched in one spelling: lower
// case with '-' for '_' and ' ', so "Ignored_Type" finds "ignored-type".
std::string fold(std::string s) {
    for (char& c : s) {
        c = c == '_' || c == ' ' ? '-'
                                 : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool status_of(const std::string& text, ZV_STATUS& status) {
    const std::string s = fold(text);
    if (s == "converted" || s == "ok") {
        status = ZV_STATUS::converted;
    } else if (s == "notes" || s == "converted-with-notes" || s == "with-notes") {
        status = ZV_STATUS::notes;
    } else if (s == "failed" || s == "error") {
        status = ZV_STATUS::failed;
    } else if (s == "skipped") {
        status = ZV_STATUS::skipped;
    } else {
        return false;
    }
    return true;
}

long number_of(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? -1 : v;
}

// One field into the row; false for a status the contract does not know.
bool take(ZV_REPORT_ROW& row, const std::string& name, const std::string& value) {
    std::string key = fold(name);
    if (key.rfind("notes-", 0) == 0) {
        key = key.substr(6);
    }
    if (key == "source") {
        row.source = value;
    } else if (key == "target") {
        row.target = value;
    } else if (key == "status") {
        return status_of(value, row.status);
    } else if (key == "reason") {
        row.reason = value;
    } else if (key == "records") {
        row.records = number_of(value);
    } else if (key == "features") {
        row.features = number_of(value);
    } else {
        for (int k = 0; k < NOTE_KINDS; ++k) {
            if (key == note_kind_name(static_cast<NoteKind>(k))) {
                row.notes[static_cast<size_t>(k)] = std::max(0L, number_of(value));
            }
        }
    }
    return true;
}

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line
// breaks. false at the end of the text.
bool csv_record(const std::string& text, size_t& at, std::vector<std::string>& fields) {
    fields.clear();
    if (at >= text.size()) {
        return false;
    }
    std::string field;
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c == '"' && at < text.size() && text[at] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    fields.push_back(field);
    return true;
}

// A JSON reader for one line's object: strings, numbers and literals as
// text; a nested object's members are taken as fields of their own (notes
// by kind); arrays are skipped.
class JSON_LINE {
  public:
    explicit JSON_LINE(const std::string& s) : s_(s) {}

    bool object(ZV_REPORT_ROW& row, std::string& error) {
        space();
        if (!eat('{')) {
            return fail(error, "expected '{'");
        }
        space();
        if (eat('}')) {
            return true;
        }
        for (;;) {
            std::string key, value;
            space();
            if (!string(key)) {
                return fail(error, "expected a field name");
            }
            space();
            if (!eat(':')) {
                return fail(error, "expected ':'");
            }
            space();
            if (peek() == '{') {
                if (!object(row, error)) {
                    return false;
                }
            } else if (peek() == '[') {
                if (!skip_array()) {
                    return fail(error, "unterminated array");
                }
            } else if (!scalar(value)) {
                return fail(error, "expected a value");
            } else if (!take(row, key, value)) {
                return fail(error, "unknown status \"" + value + "\"");
            }
            space();
            if (eat('}')) {
                return true;
            }
            if (!eat(',')) {
                return fail(error, "expected ',' or '}'");
            }
        }
    }

  private:
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool eat(char c) {
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }
    void space() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])) != 0) {
            ++at_;
        }
    }
    bool fail(std::string& error, const std::string& what) const {
        if (error.empty()) {
            error = "column " + std::to_string(at_ + 1) + ": " + what;
        }
        return false;
    }
    bool string(std::string& out) {
        if (!eat('"')) {
            return false;
        }
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) {
                return false;
            }
            const char e = s_[at_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
            case 'b':
            case 'f':
                break;
            case 'u': {
                if (at_ + 4 > s_.size()) {
                    return false;
                }
                const unsigned long cp = std::strtoul(s_.substr(at_, 4).c_str(), nullptr, 16);
                at_ += 4;
                zv_put_utf8(out, static_cast<uint32_t>(cp));
                break;
            }
            default:
                out += e;
            }
        }
        return false;
    }
    bool scalar(std::string& out) {
        if (peek() == '"') {
            return string(out);
        }
        const size_t from = at_;
        while (at_ < s_.size() && std::string(",}] \t\r").find(s_[at_]) == std::string::npos) {
            ++at_;
        }
        out = s_.substr(from, at_ - from);
        if (out == "null") {
            out.clear();
        }
        return at_ > from;
    }
    bool skip_array() {
        int depth = 0;
        bool in_string = false;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (in_string) {
                if (c == '\\') {
                    ++at_;
                } else if (c == '"') {
                    in_string = false;
                }
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    const std::string& s_;
    size_t at_ = 0;
};

} // namespace

bool zv_read_report(const std::string& path, std::vector<ZV_REPORT_ROW>& rows, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!zv_load_file(path, bytes, error)) {
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    rows.clear();
    const size_t first = text.find_first_not_of(" \t\r\n");
    // JSON Lines by content: a CSV header cannot start with '{'.
    if (first != std::string::npos && text[first] == '{') {
        size_t at = 0;
        for (int line = 1; at < text.size(); ++line) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string one = text.substr(at, end - at);
            at = end + 1;
            if (one.find_first_not_of(" \t\r") == std::string::npos) {
                continue;
            }
            ZV_REPORT_ROW row;
            std::string why;
            if (!JSON_LINE(one).object(row, why)) {
                error = zub3::quote_name(path) + ":" + std::to_string(line) + ": " + why;
                return false;
            }
            rows.push_back(std::move(row));
        }
        return true;
    }
    size_t at = 0;
    std::vector<std::string> header, fields;
    if (!csv_record(text, at, header)) {
        error = zub3::quote_name(path) + ": empty report";
        return false;
    }
    if (std::find_if(header.begin(), header.end(),
                     [](const std::string& h) { return fold(h) == "status"; }) == header.end()) {
        error = zub3::quote_name(path) + ":1: expected a header row with a status field";
        return false;
    }
    for (int line = 2; csv_record(text, at, fields); ++line) {
        if (fields.size() == 1 && fields[0].empty()) {
            continue;
        }
        ZV_REPORT_ROW row;
        for (size_t i = 0; i < fields.size() && i < header.size(); ++i) {
            if (!take(row, header[i], fields[i])) {
                error =
                    path + ":" + std::to_string(line) + ": unknown status \"" + fields[i] + "\"";
                return false;
            }
        }
        rows.push_back(std::move(row));
    }
    return true;
}
