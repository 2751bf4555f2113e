// Jobs exported for other programs: DXF with true arcs, SVG for exchange
// and PDF, each from the geometry the conversion itself draws (drawing.h),
// and a PDF book of many jobs, one a page. docs/export.md says what each
// format holds.
//
// One-shot calls for a single job, an Exporter to reuse for many (its
// buffers are allocated once; use one per thread), and the writers of a
// recorded Drawing for a run that converts each job once for its plot and
// its exports alike. Nothing here keeps state between calls but the objects
// the caller owns.
#pragma once

#include "drawing.h"
#include "job_reader.h"
#include "output_file.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zub3 {

enum class ExportFormat : uint8_t { dxf, svg, pdf };

// "dxf", "svg" or "pdf": the name users type and the file extension.
const char* export_format_name(ExportFormat format);
// The format a user named, in any case; false for anything else.
bool parse_export_format(std::string_view name, ExportFormat& format);

// What a file says about its job beyond the job file itself.
struct ExportInfo {
    long number = -1;   // the job's number, from its file name; -1 when unknown
    std::string date;   // e.g. "2024-05-31", shown on a PDF page; "" when unknown
    std::string folder; // a book's outline groups its pages by this (bytes, '/' between names)
};

// The job number of a file name's stem of digits ("0042.job" is 42), else -1.
long export_job_number(std::string_view file_name);
// A file's modification date as ExportInfo::date wants it, in local time.
std::string export_date(int64_t unix_seconds);

// The bytes of a file of format for a recorded drawing, appended to out.
ExportResult write_drawing(const Drawing& drawing, ExportFormat format, const ExportInfo& info,
                           std::vector<uint8_t>& out);

// A job, converted as batch mode converts it, as the bytes of a file of
// format; not ok with the reason when it cannot be exported.
ExportResult export_job(const Job& job, ExportFormat format, std::vector<uint8_t>& out,
                        const ExportInfo& info = {});
// The same from the bytes of a job file.
ExportResult export_job(std::span<const uint8_t> job_file, ExportFormat format,
                        std::vector<uint8_t>& out, const ExportInfo& info = {});

// For many jobs: a converter, a drawing and the file's buffer, reused.
class Exporter {
  public:
    Exporter();
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Converts job (with a converter of its own, fresh for each job as in
    // batch mode) into drawing().
    ExportResult record(const Job& job);
    const Drawing& drawing() const { return *drawing_; }

    // job as a file of format; the bytes stay valid until the next call.
    ExportResult export_job(const Job& job, ExportFormat format, const ExportInfo& info,
                            std::span<const uint8_t>& bytes);
    // job as a file of format at path, through write_output_file: the
    // target is replaced whole or not at all.
    ExportResult write_file(const char* path, const Job& job, ExportFormat format,
                            const ExportInfo& info, const OutputOptions& options = {});

  private:
    std::unique_ptr<detail::Converter> converter_;
    std::unique_ptr<Drawing> drawing_;
    DrawingRecorder recorder_;
    std::vector<uint8_t> bytes_;
};

// A PDF of many jobs, one a page, written to its file as the pages come so
// that its memory does not grow with the pages; an outline entry for each
// folder, holding one for each of its jobs. The file appears complete at
// close(), or not at all.
class PdfBook {
  public:
    PdfBook();
    ~PdfBook(); // without close(), nothing is published
    PdfBook(const PdfBook&) = delete;
    PdfBook& operator=(const PdfBook&) = delete;

    ExportResult open(const char* path, const OutputOptions& options = {});
    // job (converted as batch mode converts it) as the next page.
    ExportResult add_job(const Job& job, const ExportInfo& info);
    // A drawing recorded elsewhere as the next page.
    ExportResult add_page(const Drawing& drawing, const ExportInfo& info);
    ExportResult close();
    int pages() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zub3
