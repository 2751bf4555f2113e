// The job record types: what each one is, how the segment ending at a point
// of that type is drawn, and how it moves the curve modes the fitting reads.
// The converter, the viewer and mkjob's help all read this one table: no
// other code tests a type number.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zub3 {

// Bits of a type byte that the conversion reads besides the table.
constexpr uint8_t TYPE_CONTINUATION = 0x01; // adds a point to the current contour
constexpr uint8_t TYPE_CLOSED = 0x02;       // in a feature's last record: the feature is closed
constexpr uint8_t TYPE_ARC_FAMILY = 0x20;   // in the job's last record: the first segment is an arc

enum class RecordRole : uint8_t {
    contour_start, // begins a contour at its point
    circle,        // a whole circle: centre and radius
    point,         // adds a point to the current contour
    ignored,       // any type not in the table: produces nothing
};

// What a converted point means to the points after it.
enum class ArcRun : uint8_t {
    none,
    opens, // 37: a following 43 curves
    holds, // 41: a following 43 or 47 curves; a near-rule point after it is dropped when
           // near, and otherwise ends the curve it owes fitted from the circle behind
};

// How the segment that ends at a point is drawn.
enum class SegmentRule : uint8_t {
    none,                    // starts and circles end no segment
    straight,                // 17, 19
    curve,                   // 33, 41, 45
    curve_unless_near_start, // 37: straight when right after a contour start and within 2 units
    curve_after_run,         // 43: a curve after a point whose run opens or holds
    curve_after_holding_run, // 47: a curve after a point whose run holds
};

// The fitting's two modes (CL_BZCTL's iNeighbours and iTangents), kept by
// the converter from point to point and read one point later.
namespace curve_mode {
// Neighbours: which circle shapes the curve.
constexpr uint8_t BEHIND = 0;     // the circle through the point before, start and end
constexpr uint8_t AHEAD = 1;      // the circle through start, end and the point after
constexpr uint8_t BOTH = 2;       // C1 from the circle behind, C2 from the one ahead
constexpr uint8_t BOTH_FRESH = 3; // both, after a straight point
// Tangents: which circle only touches its outer point's line.
constexpr uint8_t THROUGH = 0;      // both circles pass through their three points
constexpr uint8_t TOUCH_AHEAD = 1;  // the circle ahead touches the line through end and after
constexpr uint8_t TOUCH_BEHIND = 2; // the circle behind touches the line through before and start
constexpr uint8_t KEEP = 0xFF;      // tangents as earlier records left them
} // namespace curve_mode

// A point's step of the curve modes: the new neighbours value for each old
// one (0 to 3), and the new tangents value or curve_mode::KEEP.
struct CurveModeStep {
    std::array<uint8_t, 4> neighbours;
    uint8_t tangents;
    const char* name; // the step in words, for listings
};

struct RecordKind {
    uint8_t type;
    RecordRole role;
    SegmentRule rule;
    ArcRun run;
    // A point of this type right after a point whose run holds: dropped when
    // within 2 units of it, unless it is the job's last record.
    bool near_rule;
    CurveModeStep modes;
    const char* summary; // a few words for listings and help

    bool starts_feature() const {
        return role == RecordRole::contour_start || role == RecordRole::circle;
    }
    // A contour point whose segment can be a curve.
    bool arc_point() const { return role == RecordRole::point && rule != SegmentRule::straight; }
};

// Every converted type, in rising order.
std::span<const RecordKind> record_kinds();

// The entry of each type byte, the "ignored" entry for a type the converter
// does not know; filled when the program is built.
extern const std::array<const RecordKind*, 256> kRecord_kind_index;

// The entry of a type; the "ignored" entry for a type the converter does
// not know. Inline: the converter asks for every record, twice or more.
inline const RecordKind& record_kind(uint8_t type) {
    return *kRecord_kind_index[type];
}

// Moves the curve modes over a point of type: what the segment ending at
// it is fitted with, one point later.
inline void next_curve_mode(uint8_t type, uint8_t& neighbours, uint8_t& tangents) {
    const CurveModeStep& step = record_kind(type).modes;
    neighbours = step.neighbours[neighbours & 3];
    if (step.tangents != curve_mode::KEEP) {
        tangents = step.tangents;
    }
}

} // namespace zub3
