/*
 * Maps a note's kind to a fixed label, a string literal the caller must not free.
 */
#include "conversion_report.h"

namespace zub3 {

const char* note_kind_name(NoteKind kind) noexcept {
    switch (kind) {
    case NoteKind::ignored_type:
        return "ignored-type";
    case NoteKind::dropped_near:
        return "dropped-near";
    case NoteKind::straight_near_start:
        return "straight-near-start";
    case NoteKind::straight_fit_failed:
        return "straight-fit-failed";
    case NoteKind::first_segment_straight:
        return "first-segment-straight";
    case NoteKind::curve_far_outside:
        return "curve-far-outside";
    }
    // A value that no case names, such as one cast from an integer, still gets a printable string.
    return "unknown";
}

} // namespace zub3
