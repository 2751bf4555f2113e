// CL_BZCTL for the consecutive segments of a run of points, computed ahead
// of their use and many at once. Each fit depends only on its four points and
// its two mode arguments, so a contour's fits need not wait for the
// conversion to reach them; the arc ahead of one segment is the arc behind
// the next and is fitted once. The results are CL_BZCTL's, bit for bit.
#pragma once

#include "arc_fit.h"

#include <cstdint>

namespace zub3 {

struct FitRun {
    // The most segments of one run.
    static constexpr int MAX_SEGMENTS = 64;
    // Room past the last point for the lanes of partly filled vectors.
    static constexpr int PAD = 32;

    // Segment k goes from point k + 1 to point k + 2, with point k before it
    // and point k + 3 after it: CL_BZCTL (iNeighbours[k], iTangents[k],
    // point k, points k + 1 to k + 3).
    int count = 0; // segments, 0 to MAX_SEGMENTS (fit_run cuts a larger one to it)
    double dX[MAX_SEGMENTS + PAD];
    double dY[MAX_SEGMENTS + PAD];
    int16_t iNeighbours[MAX_SEGMENTS];
    int16_t iTangents[MAX_SEGMENTS];

    // CL_BZCTL's return for each segment, and where that is 1 its four
    // doubles: dCtl[0][k], dCtl[1][k], dCtl[2][k], dCtl[3][k] for segment k.
    int16_t iResult[MAX_SEGMENTS];
    double dCtl[4][MAX_SEGMENTS];

    // Segments fitted one at a time by CL_BZCTL itself in the latest
    // fit_run: those with points the lanes do not take (not whole 16-bit
    // numbers), or a turn the cross product cannot decide. For tests.
    int iRedone = 0;
    // Arcs whose radius the lanes left to std::hypot, for tests.
    int iHypot_redone = 0;

    // With bKeep_arcs (an export watching the conversion), the arc the
    // export draws each segment as, chosen in the same lanes from the
    // segment's circles and control points, bit for bit choose_arc's (also
    // for a segment CL_BZCTL redid); read it with chosen_arc(k). Of no
    // meaning where iResult[k] is 0.
    bool bKeep_arcs = false;
    double dChosen[4][MAX_SEGMENTS]; // the centre's x and y, radius, bulge
    long long iChosen[MAX_SEGMENTS]; // CHOSEN_EXISTS, CHOSEN_AHEAD, CHOSEN_TWO_CIRCLES
    static constexpr long long CHOSEN_EXISTS = 1;
    static constexpr long long CHOSEN_AHEAD = 2;
    static constexpr long long CHOSEN_TWO_CIRCLES = 4;

    ChosenArc chosen_arc(int k) const {
        const long long f = iChosen[k];
        return {dChosen[0][k],
                dChosen[1][k],
                dChosen[2][k],
                dChosen[3][k],
                (f & CHOSEN_EXISTS) != 0,
                (f & CHOSEN_AHEAD) != 0,
                (f & CHOSEN_TWO_CIRCLES) != 0};
    }
};

// Fills iResult and dCtl for run.count segments, in lanes of width doubles
// (0: the widest this processor has; see lanes_available). The lanes take
// points whose coordinates are whole numbers from -32768 to 32767, as the
// converter's are; a segment with any other point is fitted by CL_BZCTL
// alone.
void fit_run(FitRun& run, int width = 0);

// Whether fit_run and hypot_lanes can run lanes of width doubles here: 2
// everywhere, 4 on x86-64 processors with AVX2, 8 on those with AVX-512.
bool lanes_available(int width);
// The widest of those.
int widest_lanes();

} // namespace zub3
