/*
 * Reads a report back as rows, from CSV or JSON Lines, and the provenance JSON that goes with it.
 * open looks at the first character that is no blank to choose the format and, for CSV, checks the
 * header; it must succeed before next is called. next pulls one record through line into text_ and
 * hands it to csv_row or json_row, which both fill the row through take, so a field name means the
 * same in either format. One record is held at a time, in buffers the next call reuses.
 */
#include "report_reader.h"

#include "json_value.h"
#include "migrate_report.h"
#include "quote_name.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The whole text must be a number: "12" gives 12, while "12x" and the empty text give none.
std::optional<int64_t> number_of(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' ? std::optional<int64_t>(n) : std::nullopt;
}

// The CSV record in text from at; false when it is cut short by the end
// of text inside a quoted field.
bool split_csv(const std::string& text, std::vector<std::string>& fields) {
    // Starts with one empty field, and each comma outside quotes opens another, so a,,b gives
    // three fields and a trailing comma a last, empty one.
    fields.assign(1, std::string());
    bool quoted = false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a ""b""" gives a "b". The second is
            // skipped so that it does not end the field.
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                fields.back() += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r' && c != '\n') {
            fields.back() += c;
        }
    }
    return !quoted;
}

// Sets the field of row that name stands for; an unknown name is passed over, so a report with
// further columns still reads.
void take(ReportRow& row, const std::string& name, const std::string& value) {
    if (name == "kind") {
        row.kind = value;
    } else if (name == "source") {
        row.source = value;
    } else if (name == "target") {
        row.target = value;
    } else if (name == "status") {
        row.status = value;
    } else if (name == "reason_code") {
        row.reason_code = value;
    } else if (name == "reason") {
        row.reason = value;
    } else if (name == "job_sha256") {
        row.job_sha256 = value;
    } else if (name == "plot_sha256") {
        row.plot_sha256 = value;
    } else if (name == "plot_bytes") {
        row.plot_bytes = number_of(value);
    } else if (name == "written") {
        row.written = value == "yes" || value == "true";
    } else if (name == "kept_state") {
        row.kept_state = value == "yes" || value == "true";
    } else if (name == "ordinal") {
        const std::optional<int64_t> n = number_of(value);
        // An ordinal counts from 1: zero, a negative number or no number leaves it unset, which
        // also keeps the cast to unsigned in range.
        if (n && *n > 0) {
            row.ordinal = static_cast<uint64_t>(*n);
        }
    } else if (name == "formats") {
        row.formats = value;
    } else if (name.size() > 4 && name[3] == '_') {
        // dxf_status, svg_bytes, pdf_sha256, ...
        const std::string_view format = std::string_view(name).substr(0, 3);
        const std::string_view field = std::string_view(name).substr(4);
        // An unknown prefix gets index 3, one past the exports, which the size checks below turn
        // away; dxf_bytes gives index 0 and the field bytes.
        const size_t i = format == "dxf" ? 0 : format == "svg" ? 1 : format == "pdf" ? 2 : 3;
        if (i < row.exports.size() && field == "status") {
            row.exports[i].status = value;
        } else if (i < row.exports.size() && field == "bytes") {
            row.exports[i].bytes = number_of(value);
        } else if (i < row.exports.size() && field == "sha256") {
            row.exports[i].sha256 = value;
        }
    }
}

} // namespace

bool read_provenance(const std::string& report, JsonValue& value, bool& found, std::string& error) {
    const std::string path = provenance_path(report);
    found = false;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) {
        if (errno == ENOENT) {
            return false;
        }
        error = zub3::quote_name(path) + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t n = 0;
    // Holds at most 1 MiB: after 256 full chunks of 4096 bytes the size test ends the loop, and
    // what follows is not parsed.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20)) {
        text.append(chunk, n);
    }
    std::fclose(f);
    std::string why;
    if (!parse_json(text, value, why) || value.type != JsonValue::Type::object) {
        error = zub3::quote_name(path) + ": " + (why.empty() ? "expected an object" : why);
        return false;
    }
    found = true;
    return true;
}

ReportReader::~ReportReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool ReportReader::open(const std::string& path, std::string& error) {
    path_ = path;
    // For "-" a duplicate of descriptor 0 is opened, so the destructor's fclose leaves standard
    // input itself open.
    file_ = path == "-" ? fdopen(dup(0), "r") : std::fopen(path.c_str(), "re");
    if (file_ == nullptr) {
        error = zub3::quote_name(path) + ": " + std::strerror(errno);
        return false;
    }
    int c = 0;
    while ((c = std::fgetc(file_)) == ' ' || c == '\t' || c == '\r' || c == '\n') {
    }
    if (c == EOF) {
        error = zub3::quote_name(path) + ": an empty report";
        return false;
    }
    // Puts back the character that told the format, so that line gets the first record whole.
    std::ungetc(c, file_);
    // JSON Lines by content: a CSV header cannot start with '{'.
    jsonl_ = c == '{';
    if (jsonl_) {
        return true;
    }
    bool too_long = false;
    if (!line(text_, true, too_long) || too_long || !split_csv(text_, header_)) {
        error = zub3::quote_name(path) + ":1: expected a header row";
        return false;
    }
    for (const char* needed : {"kind", "source", "target", "status"}) {
        bool found = false;
        for (const std::string& h : header_) {
            found = found || h == needed;
        }
        if (!found) {
            error = zub3::quote_name(path) + ":1: no " + needed +
                    " column: a report of zubmigrate 1.1.0 or earlier cannot be verified";
            return false;
        }
    }
    return true;
}

// One line; for CSV, one record, whose quoted fields may hold line breaks.
bool ReportReader::line(std::string& out, bool csv, bool& too_long) {
    out.clear();
    too_long = false;
    bool quoted = false;
    int c = 0;
    while ((c = getc_unlocked(file_)) != EOF) {
        if (csv && c == '"') {
            // A doubled quote flips this twice and so changes nothing; a line break ends the
            // record only while this is false.
            quoted = !quoted;
        }
        if (c == '\n' && !quoted) {
            ++line_no_;
            return true;
        }
        if (c == '\n') {
            ++line_no_;
        }
        // Past the limit the characters are dropped but still read, so memory stays bounded and
        // line_no_ is right for the message.
        if (out.size() < MAX_ROW) {
            out += static_cast<char>(c);
        } else {
            too_long = true;
        }
    }
    // A last line without a line break is still a record. A quote left open runs on to here, and
    // split_csv then refuses the record.
    if (!out.empty()) {
        ++line_no_;
    }
    return !out.empty();
}

bool ReportReader::csv_row(ReportRow& row, std::string& error) {
    if (!split_csv(text_, fields_)) {
        error = "a quoted field without its closing quote";
        return false;
    }
    // Fields are paired with header_ by position, so one too many or too few would give values to
    // wrong names or index past the end.
    if (fields_.size() != header_.size()) {
        error = std::to_string(fields_.size()) + " fields where the header has " +
                std::to_string(header_.size());
        return false;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        take(row, header_[i], fields_[i]);
    }
    return true;
}

bool ReportReader::json_row(ReportRow& row, std::string& error) {
    JsonValue v;
    if (!parse_json(text_, v, error)) {
        return false;
    }
    if (v.type != JsonValue::Type::object) {
        error = "expected an object";
        return false;
    }
    for (const auto& [name, value] : v.members) {
        if (name.ends_with("_b64")) {
            continue;
        }
        if (value.type == JsonValue::Type::string) {
            take(row, name, exact_text(v, name).value_or(""));
        } else if (value.type == JsonValue::Type::number) {
            // Numbers and booleans go to take as text, so they are converted just as in CSV; null,
            // arrays and nested objects leave the row's default.
            take(row, name, value.text);
        } else if (value.type == JsonValue::Type::boolean) {
            take(row, name, value.boolean ? "true" : "false");
        }
    }
    return true;
}

bool ReportReader::next(ReportRow& row, std::string& error) {
    // Cleared first, so that false with an empty error can mean the end of the report.
    error.clear();
    for (;;) {
        bool too_long = false;
        if (!line(text_, !jsonl_, too_long)) {
            if (std::ferror(file_) != 0) {
                error = zub3::quote_name(path_) + ": " + std::strerror(errno);
            }
            return false;
        }
        if (too_long) {
            error = zub3::quote_name(path_) + ":" + std::to_string(line_no_) +
                    ": a row longer than " + std::to_string(MAX_ROW) + " bytes";
            return false;
        }
        if (text_.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        // A fresh row, so a member missing from this record does not keep the value of the record
        // before.
        row = ReportRow{};
        std::string why;
        const bool parsed = jsonl_ ? json_row(row, why) : csv_row(row, why);
        // No file name holds a NUL: such a path would open the file named by
        // its bytes before the NUL, another file than the row's.
        if (parsed && (row.source.find('\0') != std::string::npos ||
                       row.target.find('\0') != std::string::npos)) {
            why = "a path with a NUL byte, which no file name holds";
        }
        if (!parsed || !why.empty()) {
            error = zub3::quote_name(path_) + ":" + std::to_string(line_no_) + ": " + why;
            return false;
        }
        return true;
    }
}
