// What a conversion did not carry over as the job says: each note names the
// job record (its index in the job) and why. A job with no notes is drawn
// exactly as its records describe it.
#pragma once

#include <zub3/export.h>
#include <zub3/job_format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace zub3 {

enum class NoteKind : uint8_t {
    ignored_type,           // a type the converter does not know: nothing drawn
    dropped_near,           // within 2 units of the type-41 record before it: left out
    straight_near_start,    // an arc point within 2 units of its start: drawn straight
    straight_fit_failed,    // a curve that no arc fits: drawn straight
    first_segment_straight, // a contour's first curve that no arc fits: drawn straight
    curve_far_outside,      // a curve drawn as the job says, but a control point of it lies far
                            // outside the job's points: a spike no point of the job explains
};
constexpr int NOTE_KINDS = 6;

// A short name for listings and reports, e.g. "dropped-near".
ZUB3_API const char* note_kind_name(NoteKind kind) noexcept;

struct ConversionNote {
    NoteKind kind;
    uint8_t type;   // the record's type
    int16_t record; // index in the job
    int16_t by;     // dropped_near: the type-41 record it is near; else -1
    // curve_far_outside: how far the farthest control point lies outside the
    // box of the job's points, in job units, 65535 for that or more; else 0.
    // Sixteen bits: the note has no padding, so that notes compare as bytes.
    uint16_t distance = 0;
};
static_assert(std::has_unique_object_representations_v<ConversionNote>, "no padding");

// Fixed in size (one note a record at most): filling one allocates nothing.
class ConversionReport {
  public:
    void clear() {
        size_ = 0;
        by_kind_ = {};
    }
    void add(NoteKind kind, int16_t record, uint8_t type, int16_t by = -1, uint16_t distance = 0) {
        // At most one note a record (a far curve is a curve, which the
        // conversion notes nothing of); the bound holds for any job.
        if (size_ < notes_.size()) {
            notes_[size_++] = ConversionNote{kind, type, record, by, distance};
            ++by_kind_[static_cast<size_t>(kind)];
        }
    }
    std::span<const ConversionNote> notes() const { return {notes_.data(), size_}; }
    int count(NoteKind kind) const { return by_kind_[static_cast<size_t>(kind)]; }
    bool empty() const { return size_ == 0; }

  private:
    std::array<ConversionNote, MAX_JOB_RECS> notes_{};
    size_t size_ = 0;
    std::array<int, NOTE_KINDS> by_kind_{};
};

} // namespace zub3
