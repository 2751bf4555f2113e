#include "zv_view.h"

#include "json_value.h"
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
    } else if (s == "salvaged") {
        status = ZV_STATUS::salvaged;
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
    // A name that is not UTF-8 comes as text and then exactly, in base64.
    if (key == "source") {
        row.source = value;
    } else if (key == "source-b64") {
        from_base64(value, row.source); // kept as it was when not base64
    } else if (key == "target") {
        row.target = value;
    } else if (key == "target-b64") {
        from_base64(value, row.target);
    } else if (key == "reason-code") {
        row.reason_code = value;
    } else if (key == "written") {
        row.up_to_date = value == "no" || value == "false";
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

// One line's object: its scalars as text, and the members of an object
// nested in it (notes by kind) as fields of their own; arrays are passed
// over. The reader is zubmigrate's, which refuses a report nested deeper
// than a few levels rather than recurse through it.
bool json_row(const std::string& line, ZV_REPORT_ROW& row, std::string& error) {
    JsonValue v;
    if (!parse_json(line, v, error)) {
        return false;
    }
    if (v.type != JsonValue::Type::object) {
        error = "column 1: expected '{'";
        return false;
    }
    const auto scalar = [](const JsonValue& x) {
        return x.type == JsonValue::Type::boolean ? std::string(x.boolean ? "true" : "false")
                                                  : x.text;
    };
    for (const auto& [key, value] : v.members) {
        if (value.type == JsonValue::Type::object) {
            for (const auto& [inner, field] : value.members) {
                take(row, inner, scalar(field));
            }
        } else if (value.type != JsonValue::Type::array && !take(row, key, scalar(value))) {
            error = "unknown status \"" + scalar(value) + "\"";
            return false;
        }
    }
    return true;
}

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
            if (!json_row(one, row, why)) {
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
