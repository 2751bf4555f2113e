// The exports of a migration (--format dxf, svg, pdf): each beside its job's
// plot file under its own extension, drawn from the job's one conversion,
// and reported in the job's row with a status, size and SHA-256 a format.
#pragma once

#include "job_export.h"
#include "migrate_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// "plt", then "dxf", "svg", "pdf" by zub3::ExportFormat value.
const char* output_format_name(int format);
constexpr zub3::ExportFormat export_format_at(int i) {
    return static_cast<zub3::ExportFormat>(i);
}

// Parses --format's value: names in any case, separated by commas; false
// with the name that is none.
bool parse_formats(std::string_view list, MigrateOptions& options, std::string& bad);

// The formats of a run as its report names them, e.g. "plt dxf".
std::string formats_text(const MigrateOptions& options);

// The file of format i beside a plot target: its ".plt" replaced.
std::string export_target(const std::string& plot_target, int format);

// What a job's exports say of themselves, as --verify and the index read
// them: "exported", "failed", or "" for a format not asked for or a job
// that did not convert.
const char* export_status_name(const ExportOutcome& e);

// The bytes of a job's exports, one format at a time, into a buffer kept
// from job to job.
class ExportMaker {
  public:
    // The bytes of drawing as format i, valid until the next call; not ok
    // with the reason when the drawing cannot be exported.
    zub3::ExportResult make(const zub3::Drawing& drawing, const zub3::ExportResult& recorded,
                            int format, const zub3::ExportInfo& info,
                            std::span<const uint8_t>& bytes);

  private:
    std::vector<uint8_t> bytes_;
};

// Whether the regular file at path holds exactly bytes, read in pieces.
bool same_file_bytes(const std::string& path, std::span<const uint8_t> bytes);
