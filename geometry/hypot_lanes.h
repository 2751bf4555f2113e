// std::hypot as the C library computes it, with the common case in vector
// lanes (lanes.h), for many pairs at once. The arc fit's lanes use the same
// port; this form is what its differential test checks against the library.
#pragma once

namespace zub3 {

// The C library whose hypot the lanes follow, operation for operation, and
// whose results the reference plots hold.
constexpr const char* HYPOT_LANES_LIBRARY = "glibc 2.36";

// out[i] = std::hypot(x[i], y[i]) for i < n, bit for bit, in lanes of width
// doubles (0: the widest this processor has; see lanes_available in
// fit_run.h). Returns how many pairs left the lanes' common path and were
// computed by std::hypot itself.
int hypot_lanes(const double* x, const double* y, double* out, int n, int width = 0);

} // namespace zub3
