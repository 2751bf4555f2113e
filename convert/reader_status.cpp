/*
 * Turns a reader's error into a public Status that keeps its message. The two overloads work
 * alike: a switch picks the public kind, and one return at the end adds the byte offset. The
 * switches have no default label, so a compiler that warns about unhandled enumerators can point
 * at a new kind left out here.
 */
#include "reader_status.h"

namespace zub3::detail {

Status status_of(const JobError& error) {
    using Kind = JobError::Kind;
    ErrorKind kind = ErrorKind::none;
    switch (error.kind) {
    case Kind::none:
        return {};
    case Kind::cannot_open:
        // Returns early because this fault carries a system error and no byte offset; the others
        // have an offset and a system error of 0.
        return {ErrorKind::cannot_open, 0, error.sys_error, error.message()};
    case Kind::short_header:
        kind = ErrorKind::short_header;
        break;
    case Kind::short_parameters:
        kind = ErrorKind::short_parameters;
        break;
    case Kind::count_too_large:
        kind = ErrorKind::count_too_large;
        break;
    case Kind::records_cut_short:
        kind = ErrorKind::records_cut_short;
        break;
    }
    return {kind, error.offset, 0, error.message()};
}

Status status_of(const PlotError& error) {
    using Kind = PlotError::Kind;
    ErrorKind kind = ErrorKind::none;
    switch (error.kind) {
    case Kind::none:
        return {};
    case Kind::short_header:
        // Both readers have a short_header kind; the public one differs, so a caller can tell a
        // short plot from a short job.
        kind = ErrorKind::plot_short_header;
        break;
    case Kind::bad_header:
        kind = ErrorKind::bad_header;
        break;
    case Kind::no_closing_block:
        kind = ErrorKind::no_closing_block;
        break;
    case Kind::short_feature_header:
        kind = ErrorKind::short_feature_header;
        break;
    case Kind::block_cut_short:
        kind = ErrorKind::block_cut_short;
        break;
    case Kind::short_contour_record:
        kind = ErrorKind::short_contour_record;
        break;
    case Kind::bad_point_type:
        kind = ErrorKind::bad_point_type;
        break;
    case Kind::short_control_record:
        kind = ErrorKind::short_control_record;
        break;
    case Kind::trailing_bytes:
        kind = ErrorKind::trailing_bytes;
        break;
    }
    return {kind, error.offset, 0, error.message()};
}

} // namespace zub3::detail
