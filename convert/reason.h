// The reason codes by value, for the programs that report them; the one
// table of their names and words is reason_codes() (zub3/reason_codes.h).
#pragma once

#include <zub3/reason_codes.h>
#include <zub3/result.h>

#include <cstdint>

namespace zub3 {

// The first values are those of ErrorKind, so that a reader's fault is its
// own reason.
enum class Reason : uint8_t {
    none,
    cannot_open,
    short_header,
    short_parameters,
    count_too_large,
    records_cut_short,
    plot_short_header,
    bad_header,
    no_closing_block,
    short_feature_header,
    block_cut_short,
    short_contour_record,
    bad_point_type,
    short_control_record,
    trailing_bytes,
    cannot_write,
    plot_too_large,
    out_of_memory,
    invalid_argument,
    // The walk of the sources.
    target_collision,
    symlink_loop,
    not_a_job,
    cannot_read_directory,
    source_missing,
    listed_path_refused,
    destination_inside,
    // --update.
    stale_plot,
    // --verify.
    plot_missing,
    size_differs,
    checksum_differs,
    reconversion_differs,
    job_changed,
    no_checksum,
    job_not_rereadable,
    unexpected_plot,
    stray_plot,
    leftover_temporary,
    report_changed,
    // --format.
    cannot_export,
};
constexpr int REASONS = static_cast<int>(Reason::cannot_export) + 1;

static_assert(static_cast<int>(Reason::invalid_argument) ==
              static_cast<int>(ErrorKind::invalid_argument));

constexpr Reason reason_of(ErrorKind kind) {
    return static_cast<Reason>(kind);
}

// "records-cut-short"; "" for none.
const char* reason_code(Reason reason) noexcept;

// The reason of a code's name; false for a name that is none.
bool reason_named(std::string_view code, Reason& reason) noexcept;

} // namespace zub3
