/*
 * Holds the behaviour of the record types as data: a role, a segment rule, an arc run and a
 * curve-mode step for each type byte. make_index spreads the table over all 256 byte values at
 * compile time, with kIgnored wherever the table has no entry. A lookup by byte therefore gives a
 * valid pointer without a search or a null test.
 */
#include "record_kinds.h"

namespace zub3 {

namespace {

using namespace curve_mode;

// The curve-mode steps, indexed by the neighbours value before the point.
constexpr CurveModeStep KEEP_MODES = {{BEHIND, AHEAD, BOTH, BOTH_FRESH}, KEEP, "modes kept"};
// Whatever came before, the value becomes 3, from which AFTER_41 counts: 41s in a row then give 1,
// 0, 2 and stay at 2.
constexpr CurveModeStep AFTER_STRAIGHT = {
    {BOTH_FRESH, BOTH_FRESH, BOTH_FRESH, BOTH_FRESH}, THROUGH, "both circles, through the points"};
constexpr CurveModeStep AFTER_33 = {
    {BOTH, BOTH, BOTH, BOTH}, TOUCH_BEHIND, "both circles, the one behind touching"};
constexpr CurveModeStep AFTER_37 = {{AHEAD, AHEAD, AHEAD, AHEAD}, THROUGH, "the circle ahead"};
// 3 becomes 1, 1 becomes 0, 0 becomes 2, 2 stays.
constexpr CurveModeStep AFTER_41 = {
    {BOTH, BEHIND, BOTH, AHEAD}, THROUGH, "ahead after straight, then behind, then both"};
// 2 becomes 0, any other value stays.
constexpr CurveModeStep AFTER_43_47 = {
    {BEHIND, AHEAD, BEHIND, BOTH_FRESH}, THROUGH, "both becomes behind"};
// Leaves the same neighbours value as AFTER_33; only the touching side differs.
constexpr CurveModeStep AFTER_45 = {
    {BOTH, BOTH, BOTH, BOTH}, TOUCH_AHEAD, "both circles, the one ahead touching"};

// Each type may appear once, since make_index lets a later entry replace an earlier one. 43 and 47
// share a curve-mode step and differ in their segment rule alone.
constexpr std::array<RecordKind, 11> kKinds = {{
    {16, RecordRole::contour_start, SegmentRule::none, ArcRun::none, false, KEEP_MODES,
     "contour start"},
    {17, RecordRole::point, SegmentRule::straight, ArcRun::none, true, AFTER_STRAIGHT,
     "straight point"},
    {18, RecordRole::contour_start, SegmentRule::none, ArcRun::none, false, KEEP_MODES,
     "contour start"},
    {19, RecordRole::point, SegmentRule::straight, ArcRun::none, true, AFTER_STRAIGHT,
     "straight point"},
    {33, RecordRole::point, SegmentRule::curve, ArcRun::none, false, AFTER_33, "arc point"},
    {37, RecordRole::point, SegmentRule::curve_unless_near_start, ArcRun::opens, true, AFTER_37,
     "arc point"},
    {41, RecordRole::point, SegmentRule::curve, ArcRun::holds, false, AFTER_41, "arc point"},
    {43, RecordRole::point, SegmentRule::curve_after_run, ArcRun::none, false, AFTER_43_47,
     "arc point"},
    {45, RecordRole::point, SegmentRule::curve, ArcRun::none, false, AFTER_45, "arc point"},
    {47, RecordRole::point, SegmentRule::curve_after_holding_run, ArcRun::none, false, AFTER_43_47,
     "arc point"},
    {64, RecordRole::circle, SegmentRule::none, ArcRun::none, false, KEEP_MODES, "circle"},
}};

// Shared by every unlisted byte, so its type of 0 is not the byte looked up: index 20 also leads
// to an entry of type 0.
constexpr RecordKind kIgnored = {0,     RecordRole::ignored, SegmentRule::none, ArcRun::none,
                                 false, KEEP_MODES,          "ignored type"};

// A lookup by type byte, built at compile time.
constexpr std::array<const RecordKind*, 256> make_index() {
    // Filled with kIgnored first, then overwritten for the listed types, so that no null pointer
    // remains.
    std::array<const RecordKind*, 256> index{};
    for (const RecordKind*& k : index) {
        k = &kIgnored;
    }
    for (const RecordKind& k : kKinds) {
        index[k.type] = &k;
    }
    return index;
}

} // namespace

// The pointers stay valid throughout the program, as kKinds and kIgnored have static storage.
constexpr std::array<const RecordKind*, 256> kRecord_kind_index = make_index();

// A view of the table itself, in ascending type order and without kIgnored.
std::span<const RecordKind> record_kinds() {
    return kKinds;
}

} // namespace zub3
