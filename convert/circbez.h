// A whole circle (job record type 64) as a closed contour of five points
// joined by four cubic quarter arcs.
#pragma once

#include "jtx_read.h"

#include <cstdint>

// Running index of the circle's contour records, their scramble seed.
extern int16_t iCircle_index;

// Writes the circle's points and control records into the current block; the
// feature's origin (centre - radius) and box (0..2r) are already set.
void CircleBezierCntrlPts(const JOB_REC& record);
void put_circle_point();
void put_circle_control();
