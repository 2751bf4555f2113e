#include "zv_view.h"

#include "ascii_case.h"
#include "json_value.h"
#include "quote_name.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zub3;

namespace {

// Field names, statuses and note kinds are matched in one spelling: lower
// case with '-' for '_' and ' ', so "Ignored_Type" finds "ignored-type".
std::string fold(std::string s) {
    for (char& c : s) {
        c = c == '_' || c == ' ' ? '-' : ascii_lower(c);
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

// The report's columns, one row a column: a new one is a name and what it
// sets. false only for a value the contract does not allow.
struct COLUMN {
    const char* name;
    bool (*set)(ZV_REPORT_ROW& row, const std::string& value);
};
constexpr COLUMN columns[] = {
    {"source",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.source = v;
         return true;
     }},
    {"target",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.target = v;
         return true;
     }},
    {"status", [](ZV_REPORT_ROW& r, const std::string& v) { return status_of(v, r.status); }},
    {"reason",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.reason = v;
         return true;
     }},
    {"records",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.records = number_of(v);
         return true;
     }},
    {"features",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.features = number_of(v);
         return true;
     }},
    {"reason-code",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.reason_code = v;
         return true;
     }},
    {"written",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         r.up_to_date = v == "no" || v == "false";
         return true;
     }},
    // A name that is not UTF-8 comes as text, then exactly in base64: the
    // exact bytes win (a value that is not base64 leaves the text).
    {"source-b64",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         from_base64(v, r.source);
         return true;
     }},
    {"target-b64",
     [](ZV_REPORT_ROW& r, const std::string& v) {
         from_base64(v, r.target);
         return true;
     }},
};
constexpr int COLUMNS = static_cast<int>(std::size(columns));
constexpr int STATUS_COLUMN = 2;

// A field's column: one of the table, a note kind after them ("notes-"
// before a kind's name allowed), or -1 for one this reader does not know.
int column_of(const std::string& name) {
    std::string key = fold(name);
    for (int c = 0; c < COLUMNS; ++c) {
        if (key == columns[c].name) {
            return c;
        }
    }
    if (key.rfind("notes-", 0) == 0) {
        key = key.substr(6);
    }
    for (int k = 0; k < NOTE_KINDS; ++k) {
        if (key == note_kind_name(static_cast<NoteKind>(k))) {
            return COLUMNS + k;
        }
    }
    return -1;
}

bool take(ZV_REPORT_ROW& row, int column, const std::string& value) {
    if (column < 0) {
        return true;
    }
    if (column < COLUMNS) {
        return columns[column].set(row, value);
    }
    row.notes[static_cast<size_t>(column - COLUMNS)] = std::max(0L, number_of(value));
    return true;
}

// One line's object of JSON Lines. Strings, numbers and literals are taken
// as text; the members of an object inside the line's object are fields of
// their own (notes by kind); anything nested deeper, and every array, is
// skipped with a stack of its own, so that no depth of nesting can exhaust
// the program's stack.
class JSON_LINE {
  public:
    JSON_LINE(const std::string& s, std::vector<char>& nesting) : s_(s), nesting_(nesting) {}

    bool parse(ZV_REPORT_ROW& row, std::string& error) {
        space();
        if (!eat('{')) {
            return fail(error, "expected '{'");
        }
        if (!members(row, error, true)) {
            return false;
        }
        space();
        return at_ == s_.size() ? true : fail(error, "expected the end of the line");
    }

  private:
    // After the '{': members up to the matching '}'; top: the line's own
    // object, whose object members are read one level down and no further.
    bool members(ZV_REPORT_ROW& row, std::string& error, bool top) {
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
            if (peek() == '{' && top) {
                ++at_;
                if (!members(row, error, false)) {
                    return false;
                }
            } else if (peek() == '{' || peek() == '[') {
                if (!skip_nested()) {
                    return fail(error, "unterminated array or object");
                }
            } else if (!scalar(value)) {
                return fail(error, "expected a value");
            } else if (!take(row, column_of(key), value)) {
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

    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool eat(char c) {
        if (at_ >= s_.size() || s_[at_] != c) {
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
        return peek() == '"' &&
               decode_json_string(s_, at_, out, JsonStringRules::lenient) == JsonStringFault::none;
    }
    bool scalar(std::string& out) {
        if (peek() == '"') {
            return string(out);
        }
        const size_t from = at_;
        while (at_ < s_.size() && std::strchr(",}] \t\r\n", s_[at_]) == nullptr) {
            ++at_;
        }
        out = s_.substr(from, at_ - from);
        if (out == "null") {
            out.clear();
        }
        return at_ > from;
    }
    // A whole array or object, brackets matched on a stack on the heap.
    bool skip_nested() {
        nesting_.clear();
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') {
                --at_;
                std::string ignored;
                if (!string(ignored)) {
                    return false;
                }
            } else if (c == '[' || c == '{') {
                nesting_.push_back(c == '[' ? ']' : '}');
            } else if (c == ']' || c == '}') {
                if (nesting_.empty() || nesting_.back() != c) {
                    return false;
                }
                nesting_.pop_back();
                if (nesting_.empty()) {
                    return true;
                }
            }
        }
        return false;
    }

    const std::string& s_;
    std::vector<char>& nesting_;
    size_t at_ = 0;
};

} // namespace

ZV_REPORT_READER::~ZV_REPORT_READER() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool ZV_REPORT_READER::open(const std::string& path, std::string& error) {
    name_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        error = quote_name(path) + ": " + std::strerror(errno);
        return false;
    }
    buffer_.resize(65536);
    return true;
}

void ZV_REPORT_READER::open_bytes(std::span<const uint8_t> bytes, const std::string& name,
                                  size_t chunk) {
    name_ = name;
    bytes_ = bytes;
    buffer_.resize(std::max<size_t>(1, chunk));
}

int ZV_REPORT_READER::get() {
    if (at_ == end_) {
        if (file_ != nullptr) {
            end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            read_error_ = read_error_ || std::ferror(file_) != 0;
        } else {
            end_ = std::min(buffer_.size(), bytes_.size());
            std::memcpy(buffer_.data(), bytes_.data(), end_);
            bytes_ = bytes_.subspan(end_);
        }
        at_ = 0;
        if (end_ == 0) {
            return -1;
        }
    }
    return buffer_[at_++];
}

void ZV_REPORT_READER::unget() {
    // Only after a byte get() returned, which stays in the buffer.
    --at_;
}

bool ZV_REPORT_READER::fault(std::string& error, int line, const std::string& what) {
    error = quote_name(name_) + ":" + std::to_string(line) + ": " + what;
    failed_ = true;
    return false;
}

bool ZV_REPORT_READER::read_error(std::string& error) {
    if (!read_error_) {
        return false;
    }
    error = quote_name(name_) + ": read error";
    failed_ = true;
    return true;
}

// RFC 4180: a quoted field may hold commas, doubled quotes and line breaks.
// Each field goes to the row as soon as it ends; columns: the header's, or
// nullptr while the header itself is read into header_.
bool ZV_REPORT_READER::csv_record(ZV_REPORT_ROW* row, bool& blank, std::string& error) {
    const int first_line = line_;
    std::string field;
    size_t size = 0;
    int column = 0;
    bool quoted = false, any = false;
    blank = false;
    const auto end_field = [&](bool last) {
        if (last && column == 0 && field.empty() && !any) {
            blank = true; // an empty line between records
            return true;
        }
        if (row == nullptr) {
            if (header_.size() >= ZV_REPORT_MAX_FIELDS) {
                return fault(error, first_line, "more than 1024 fields in the header");
            }
            header_.push_back(column_of(field));
        } else if (static_cast<size_t>(column) < header_.size() &&
                   !take(*row, header_[static_cast<size_t>(column)], field)) {
            return fault(error, first_line, "unknown status \"" + field + "\"");
        }
        ++column;
        field.clear();
        any = false;
        return true;
    };
    for (int c; (c = get()) >= 0;) {
        if (++size > ZV_REPORT_MAX_RECORD) {
            return fault(error, first_line, "a record longer than 1 MiB");
        }
        if (c == '\n') {
            ++line_;
        }
        if (quoted) {
            if (c == '"') {
                const int n = get();
                if (n == '"') {
                    field += '"';
                    continue;
                }
                if (n >= 0) {
                    unget();
                }
                quoted = false;
            } else {
                field += static_cast<char>(c);
            }
        } else if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            if (!end_field(false)) {
                return false;
            }
        } else if (c == '\n') {
            return end_field(true);
        } else if (c != '\r') {
            field += static_cast<char>(c);
        }
    }
    return !read_error(error) && end_field(true);
}

bool ZV_REPORT_READER::next(ZV_REPORT_ROW& row, std::string& error) {
    error.clear();
    if (failed_) {
        return false;
    }
    row = ZV_REPORT_ROW{};
    if (form_ == FORM::unknown) {
        // JSON Lines by content: a CSV header cannot start with '{'. Blank
        // lines before either are passed over.
        int c;
        while ((c = get()) >= 0 && std::isspace(c) != 0) {
            line_ += c == '\n' ? 1 : 0;
        }
        if (read_error(error)) {
            return false;
        }
        if (c < 0) {
            error = quote_name(name_) + ": empty report";
            failed_ = true;
            return false;
        }
        unget();
        form_ = c == '{' ? FORM::jsonl : FORM::csv;
        if (form_ == FORM::csv) {
            bool blank = false;
            const int at = line_;
            if (!csv_record(nullptr, blank, error)) {
                return false;
            }
            if (std::find(header_.begin(), header_.end(), STATUS_COLUMN) == header_.end()) {
                return fault(error, at, "expected a header row with a status field");
            }
        }
    }
    for (;;) {
        if (!more()) {
            read_error(error);
            return false; // the end, or error says why not
        }
        const int at = line_;
        if (form_ == FORM::csv) {
            bool blank = false;
            if (!csv_record(&row, blank, error)) {
                return false;
            }
            if (!blank) {
                return true;
            }
            continue;
        }
        line_buf_.clear();
        int c;
        while ((c = get()) >= 0 && c != '\n') {
            if (line_buf_.size() >= ZV_REPORT_MAX_RECORD) {
                return fault(error, at, "a line longer than 1 MiB");
            }
            line_buf_ += static_cast<char>(c);
        }
        ++line_;
        if (read_error(error)) {
            return false;
        }
        if (line_buf_.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        std::string why;
        if (!JSON_LINE(line_buf_, nesting_).parse(row, why)) {
            return fault(error, at, why);
        }
        return true;
    }
}

bool ZV_REPORT_READER::more() {
    const int c = get();
    if (c < 0) {
        return false;
    }
    unget();
    return true;
}

bool zv_read_report(const std::string& path, std::vector<ZV_REPORT_ROW>& rows, std::string& error) {
    rows.clear();
    ZV_REPORT_READER reader;
    if (!reader.open(path, error)) {
        return false;
    }
    ZV_REPORT_ROW row;
    while (reader.next(row, error)) {
        rows.push_back(std::move(row));
    }
    return error.empty();
}
