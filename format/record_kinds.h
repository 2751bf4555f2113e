// The job record types: what each one is, and how the segment ending at a
// point of that type is drawn. The converter, the viewer and mkjob's help
// all read this one table.
#pragma once

#include <cstdint>
#include <span>

namespace zub3 {

enum class RecordRole : uint8_t {
    contour_start, // begins a contour at its point
    circle,        // a whole circle: centre and radius
    point,         // adds a point to the current contour
    ignored,       // any type not in the table: produces nothing
};

// How the segment that ends at a point is drawn.
enum class SegmentRule : uint8_t {
    none,                    // starts and circles end no segment
    straight,                // 17, 19
    curve,                   // 33, 41, 45
    curve_unless_near_start, // 37: straight when right after a start and within 2 units of it
    curve_after_41_or_37,    // 43
    curve_after_41,          // 47
};

struct RecordKind {
    uint8_t type;
    RecordRole role;
    SegmentRule rule;
    // A point of this type within 2 units of a type-41 record just before it
    // is dropped, unless it is the job's last record.
    bool dropped_near_41;
    const char* summary; // a few words for listings and help
};

// Every converted type, in rising order.
std::span<const RecordKind> record_kinds();

// The entry of a type; the "ignored" entry for a type the converter does
// not know.
const RecordKind& record_kind(uint8_t type);

} // namespace zub3
