// Curves far outside the job: the conversion draws some arcs as curves whose
// control points lie far from every point of the job, a long spike that the
// job does not explain. They are found after the conversion, from the plot's
// control records against the job's own points, so that the conversion's
// work and every byte it writes stay as they are.
#pragma once

#include "conversion_report.h"
#include "job_reader.h"

#include <cstdint>
#include <span>

namespace zub3 {

// A control point is far when it lies outside the box of the job's points
// by more than the box's larger side, and by more than this many units. A
// true arc's control points stay within a third of its radius of the box.
// 55 of the 1,135 reference jobs that read have a control point beyond the
// bound; 9 in 10 of the others keep theirs within a third of the side.
constexpr int32_t FAR_CURVE_MIN_DISTANCE = 20;

// Adds a curve_far_outside note to report for each record whose curves have
// a far control point, once a record, with the distance of the farthest.
// report holds the conversion's notes for plot, job's conversion: a record
// it says was ignored or dropped has no point in the plot. A plot that does
// not match the job's records gets no note.
void note_far_curves(const Job& job, std::span<const uint8_t> plot, ConversionReport& report);

} // namespace zub3
