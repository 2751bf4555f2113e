#include "record_kinds.h"

#include <array>

namespace zub3 {

namespace {

constexpr std::array<RecordKind, 11> kKinds = {{
    {16, RecordRole::contour_start, SegmentRule::none, false, "contour start"},
    {17, RecordRole::point, SegmentRule::straight, true, "straight point"},
    {18, RecordRole::contour_start, SegmentRule::none, false, "contour start"},
    {19, RecordRole::point, SegmentRule::straight, true, "straight point"},
    {33, RecordRole::point, SegmentRule::curve, false, "arc point"},
    {37, RecordRole::point, SegmentRule::curve_unless_near_start, true, "arc point"},
    {41, RecordRole::point, SegmentRule::curve, false, "arc point"},
    {43, RecordRole::point, SegmentRule::curve_after_41_or_37, false, "arc point"},
    {45, RecordRole::point, SegmentRule::curve, false, "arc point"},
    {47, RecordRole::point, SegmentRule::curve_after_41, false, "arc point"},
    {64, RecordRole::circle, SegmentRule::none, false, "circle"},
}};

constexpr RecordKind kIgnored = {0, RecordRole::ignored, SegmentRule::none, false, "ignored type"};

// A lookup by type byte, built at compile time.
constexpr std::array<const RecordKind*, 256> make_index() {
    std::array<const RecordKind*, 256> index{};
    for (const RecordKind*& k : index) {
        k = &kIgnored;
    }
    for (const RecordKind& k : kKinds) {
        index[k.type] = &k;
    }
    return index;
}

constexpr std::array<const RecordKind*, 256> kIndex = make_index();

} // namespace

std::span<const RecordKind> record_kinds() {
    return kKinds;
}

const RecordKind& record_kind(uint8_t type) {
    return *kIndex[type];
}

} // namespace zub3
