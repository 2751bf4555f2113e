// CL_BZCTL for the consecutive segments of a run of points, computed ahead
// of their use and many at once. Each fit depends only on its four points and
// its two mode arguments, so a contour's fits need not wait for the
// conversion to reach them; the arc ahead of one segment is the arc behind
// the next and is fitted once. The results are CL_BZCTL's, bit for bit.
#pragma once

#include <cstdint>

namespace zub3 {

struct FitRun {
    // The most segments of one run.
    static constexpr int MAX_SEGMENTS = 64;
    // Room past the last point for the lanes of a partly filled vector.
    static constexpr int PAD = 8;

    // Segment k goes from point k + 1 to point k + 2, with point k before it
    // and point k + 3 after it: CL_BZCTL (iNeighbours[k], iTangents[k],
    // point k, points k + 1 to k + 3).
    int count = 0; // segments, 0 to MAX_SEGMENTS
    double dX[MAX_SEGMENTS + 3 + PAD];
    double dY[MAX_SEGMENTS + 3 + PAD];
    int16_t iNeighbours[MAX_SEGMENTS];
    int16_t iTangents[MAX_SEGMENTS];

    // CL_BZCTL's return for each segment, and its four doubles where that
    // is 1.
    int16_t iResult[MAX_SEGMENTS];
    double dCtl[MAX_SEGMENTS][4];

    // Segments fitted one at a time by CL_BZCTL itself in the latest
    // fit_run: those with points the lanes do not take (not whole 16-bit
    // numbers), or a turn the cross product cannot decide. For tests.
    int iRedone = 0;
    // Arcs whose radius the lanes left to std::hypot, for tests.
    int iHypot_redone = 0;
};

// Fills iResult and dCtl for run.count segments. The lanes take points whose
// coordinates are whole numbers from -32768 to 32767, as the converter's
// are; a segment with any other point is fitted by CL_BZCTL alone.
void fit_run(FitRun& run);

} // namespace zub3
