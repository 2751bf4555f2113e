// The conversion core's floor: the arithmetic of the arc fits of a run of
// points, and nothing else, as a plain loop.
#pragma once

namespace zub3_bench {

// For each point i from 3 on, the cubic from point i-2 to point i-1 fitted
// from the circle behind (points i-3 to i-1) and the one ahead (i-2 to i),
// the circle ahead of one segment being the one behind of the next: the
// divisions, square roots and the hypot of the fit's common path, in its
// order and with its dependencies, but none of its tests. Returns the sum of
// the control points, so that none of them can be left out.
double maths_floor(const double* xs, const double* ys, int count);

} // namespace zub3_bench
