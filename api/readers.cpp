// The public readers, over the library's own.
#include "reader_status.h"

#include <zub3/job.h>
#include <zub3/plot.h>

namespace zub3 {

const char* error_kind_name(ErrorKind kind) noexcept {
    switch (kind) {
    case ErrorKind::none:
        return "none";
    case ErrorKind::cannot_open:
        return "cannot-open";
    case ErrorKind::short_header:
        return "short-header";
    case ErrorKind::short_parameters:
        return "short-parameters";
    case ErrorKind::count_too_large:
        return "count-too-large";
    case ErrorKind::records_cut_short:
        return "records-cut-short";
    case ErrorKind::plot_short_header:
        return "plot-short-header";
    case ErrorKind::bad_header:
        return "bad-header";
    case ErrorKind::no_closing_block:
        return "no-closing-block";
    case ErrorKind::short_feature_header:
        return "short-feature-header";
    case ErrorKind::block_cut_short:
        return "block-cut-short";
    case ErrorKind::short_contour_record:
        return "short-contour-record";
    case ErrorKind::bad_point_type:
        return "bad-point-type";
    case ErrorKind::short_control_record:
        return "short-control-record";
    case ErrorKind::trailing_bytes:
        return "trailing-bytes";
    case ErrorKind::cannot_write:
        return "cannot-write";
    case ErrorKind::plot_too_large:
        return "plot-too-large";
    case ErrorKind::out_of_memory:
        return "out-of-memory";
    case ErrorKind::invalid_argument:
        return "invalid-argument";
    }
    return "unknown";
}

Result<Job> read_job(std::span<const uint8_t> bytes) {
    Result<Job> job{Job{}};
    JobError error;
    if (!read_job(bytes, *job, error)) {
        return detail::status_of(error);
    }
    return job;
}

Status read_job(std::span<const uint8_t> bytes, Job& into) {
    JobError error;
    if (!read_job(bytes, into, error)) {
        return detail::status_of(error);
    }
    return {};
}

Result<Job> read_job(const std::filesystem::path& path) {
    Result<Job> job{Job{}};
    JobError error;
    if (!read_job_file(path.c_str(), *job, error)) {
        return detail::status_of(error);
    }
    return job;
}

Result<Plot> read_plot(std::span<const uint8_t> bytes) {
    Plot plot;
    PlotError error;
    if (!read_plot(bytes, plot, error)) {
        return detail::status_of(error);
    }
    return plot;
}

} // namespace zub3
