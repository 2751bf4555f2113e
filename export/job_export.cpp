/*
 * Takes a job to the bytes of a DXF, SVG or PDF file, and on request to a file on disk. The job
 * runs through the converter with its plot output dropped, while a recorder listening to the run
 * fills a Drawing; the writer for the chosen format then works from that Drawing alone. An
 * Exporter keeps all of these between calls, and the free functions make one for a single job.
 * Each step's failure comes back as an ExportResult and stops the steps after it.
 */
#include "job_export.h"

#include "writers.h"

#include <cstring>
#include <ctime>

namespace zub3 {

namespace {

// The conversion's blocks are not wanted, only what it tells the recorder.
class DroppingSink final : public PlotSink {
  public:
    bool write_block(std::span<const uint8_t>) override { return true; }
    bool write_header(const PlotHeader&) override { return true; }
};

// error is an errno value when a system call failed, and stays 0 for reasons that have none, such
// as an unreadable job.
ExportResult failed(std::string reason, int error = 0) {
    ExportResult r;
    r.ok = false;
    r.reason = std::move(reason);
    r.error = error;
    return r;
}

} // namespace

const char* export_format_name(ExportFormat format) {
    switch (format) {
    case ExportFormat::dxf:
        return "dxf";
    case ExportFormat::svg:
        return "svg";
    case ExportFormat::pdf:
        break;
    }
    return "pdf";
}

bool parse_export_format(std::string_view name, ExportFormat& format) {
    for (const ExportFormat f : {ExportFormat::dxf, ExportFormat::svg, ExportFormat::pdf}) {
        const char* want = export_format_name(f);
        // Equal lengths keep want[i] in range below and stop a prefix such as "pd" from matching.
        if (name.size() != std::strlen(want)) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i) {
            const char c =
                name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
            same = same && c == want[i];
        }
        if (same) {
            format = f;
            return true;
        }
    }
    return false;
}

long export_job_number(std::string_view file_name) {
    const size_t slash = file_name.find_last_of('/');
    std::string_view stem =
        slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    // The last dot counts: "jobs/0042.job" gives "0042" and so 42, but "0042.old.job" leaves
    // "0042.old", which is refused for its dot.
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string_view::npos) {
        stem = stem.substr(0, dot);
    }
    // Job numbers have four digits; a longer run is not one.
    if (stem.empty() || stem.size() > 9) {
        return -1;
    }
    // At most nine digits get here, so n ends no higher than 999999999 and fits even a 32-bit
    // long.
    long n = 0;
    for (const char c : stem) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string export_date(int64_t unix_seconds) {
    const time_t t = static_cast<time_t>(unix_seconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return "";
    }
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return std::string(buf, n);
}

ExportResult write_drawing(const Drawing& drawing, ExportFormat format, const ExportInfo& info,
                           std::vector<uint8_t>& out) {
    switch (format) {
    case ExportFormat::dxf:
        write_dxf(drawing, info, out);
        return {};
    case ExportFormat::svg:
        write_svg(drawing, info, out);
        return {};
    case ExportFormat::pdf:
        break;
    }
    // Only the PDF writer can report a failure; the other two return nothing, so their result is
    // the default, ok.
    return write_pdf(drawing, info, out);
}

Exporter::Exporter()
    : converter_(std::make_unique<detail::Converter>()), drawing_(std::make_unique<Drawing>()),
      recorder_(*drawing_) {}

Exporter::~Exporter() = default;

ExportResult Exporter::record(const Job& job) {
    // As batch mode: nothing carried over from a job before.
    converter_->forget_previous_job();
    // The recorder must begin before the conversion and finish after it; finish gives the verdict
    // on the job.
    recorder_.begin(job);
    DroppingSink sink;
    converter_->convert(job, sink, nullptr, &recorder_);
    return recorder_.finish();
}

ExportResult Exporter::export_job(const Job& job, ExportFormat format, const ExportInfo& info,
                                  std::span<const uint8_t>& bytes) {
    // Emptied first because the writers append, and so that a failure hands back no bytes of an
    // earlier job.
    bytes_.clear();
    bytes = {};
    ExportResult r = record(job);
    if (r.ok) {
        r = write_drawing(*drawing_, format, info, bytes_);
    }
    // Tested again: a PDF that fails midway may leave part of itself in bytes_, which the caller
    // must not get.
    if (r.ok) {
        bytes = bytes_;
    }
    return r;
}

ExportResult Exporter::write_file(const char* path, const Job& job, ExportFormat format,
                                  const ExportInfo& info, const OutputOptions& options) {
    std::span<const uint8_t> bytes;
    const ExportResult r = export_job(job, format, info, bytes);
    if (!r.ok) {
        return r;
    }
    const OutputResult w = write_output_file(path, bytes, options);
    return w.ok ? ExportResult{} : failed(std::strerror(w.error), w.error);
}

ExportResult export_job(const Job& job, ExportFormat format, std::vector<uint8_t>& out,
                        const ExportInfo& info) {
    Exporter exporter;
    std::span<const uint8_t> bytes;
    const ExportResult r = exporter.export_job(job, format, info, bytes);
    // Copied while exporter lives, since bytes views its buffer; after a failure the span is empty
    // and so is out.
    out.assign(bytes.begin(), bytes.end());
    return r;
}

ExportResult export_job(std::span<const uint8_t> job_file, ExportFormat format,
                        std::vector<uint8_t>& out, const ExportInfo& info) {
    const auto job = std::make_unique<Job>();
    JobError error;
    if (!read_job(job_file, *job, error)) {
        out.clear();
        return failed(error.message());
    }
    return export_job(*job, format, out, info);
}

} // namespace zub3
