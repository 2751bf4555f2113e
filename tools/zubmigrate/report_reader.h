// The report files zubmigrate writes, read back one row at a time (CSV with
// its header row, or JSON Lines), so that a report of any size is read in
// bounded memory: what --verify proves a tree against.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// One export of a row's job: its status ("exported", "failed", or "" for
// none), size and SHA-256.
struct ReportExport {
    std::string status;
    std::optional<int64_t> bytes;
    std::string sha256;
};

// A row as written; names with their exact bytes.
struct ReportRow {
    std::string kind, source, target, status, reason_code, reason;
    std::string job_sha256, plot_sha256;
    std::optional<int64_t> plot_bytes;
    bool written = false;
    bool kept_state = false;
    std::optional<uint64_t> ordinal; // none in a report older than the column
    // The formats the run made ("plt dxf"); none in a report from before
    // --format, whose runs made plots only.
    std::optional<std::string> formats;
    std::array<ReportExport, 3> exports; // dxf, svg, pdf

    bool has_plot() const { return !formats || formats->find("plt") != std::string::npos; }
};

struct JsonValue;

// The provenance beside a report (REPORT.provenance.json) parsed; false with
// error for one that cannot be read or parsed, and with found false (error
// empty) for one that is not there.
bool read_provenance(const std::string& report, JsonValue& value, bool& found, std::string& error);

class ReportReader {
  public:
    // A row longer than this is no row of ours: refused, not held.
    static constexpr size_t MAX_ROW = 1 << 20;

    ReportReader() = default;
    ~ReportReader();
    ReportReader(const ReportReader&) = delete;
    ReportReader& operator=(const ReportReader&) = delete;

    // false with "PATH: why".
    bool open(const std::string& path, std::string& error);
    // The next row; false at the end, or with error set ("PATH:LINE: why").
    bool next(ReportRow& row, std::string& error);
    // The last row as it stands in the file, without its line end; after
    // open, the CSV header row.
    const std::string& text() const { return text_; }
    bool jsonl() const { return jsonl_; }

  private:
    bool line(std::string& out, bool csv, bool& too_long);
    bool csv_row(ReportRow& row, std::string& error);
    bool json_row(ReportRow& row, std::string& error);

    std::FILE* file_ = nullptr;
    std::string path_;
    bool jsonl_ = false;
    uint64_t line_no_ = 0;
    std::vector<std::string> header_;
    std::string text_;
    std::vector<std::string> fields_;
};
