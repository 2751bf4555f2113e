// The plot file's layout is part of the public API; what the converter does
// to a header while it fills one is the library's own.
#pragma once

#include "int16.h"

#include <zub3/plot_format.h>

namespace zub3::detail {

// The header's int32 fields that hold 0 in every plot; the format knows
// them only by their offsets, and so do their names.
constexpr int PH_ZERO_48 = 48;
constexpr int PH_ZERO_52 = 52;
constexpr int PH_ZERO_60 = 60;

// Added to the job extent's maximum corner (offsets 12 and 16; offset 56
// keeps the maximum x without it).
constexpr int32_t EXTENT_MARGIN = 200;
// The view box starts this far before the extent's minimum corner and is
// this much larger than the margined extent: its width is the job's plus 700.
constexpr int32_t VIEW_MARGIN = 500;

// The header's job measure: the job's uJob_measure over 1000 in integer
// arithmetic, so the remainder is dropped before it becomes a double (4999
// gives 4.0). The target system reads a whole number there; a fraction
// would be a different plot.
constexpr double plot_job_measure(uint16_t job_measure) {
    return static_cast<double>(job_measure / 1000u);
}

struct PlotHeader : zub3::PlotHeader {
    void put16(int offset, int16_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
    void put32(int offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
    void put_double(int offset, double v) { std::memcpy(bytes + offset, &v, sizeof v); }

    // Zeros with the constant fields, and a job extent of the point (0, 0).
    void start();
    // The fields derived from the extent, once every block is written.
    void finish();
    // Widens the job extent by one point; stored as 16-bit values. Inline:
    // the converter widens it for every record.
    void extend_job_extent(int32_t x, int32_t y) {
        const int32_t min_x = get32(PH_EXT_MIN_X);
        const int32_t min_y = get32(PH_EXT_MIN_Y);
        const int32_t max_x = get32(PH_EXT_MAX_X);
        const int32_t max_y = get32(PH_EXT_MAX_Y);
        put32(PH_EXT_MIN_X, wrap16(x < min_x ? x : min_x));
        put32(PH_EXT_MIN_Y, wrap16(y < min_y ? y : min_y));
        put32(PH_EXT_MAX_X, wrap16(x > max_x ? x : max_x));
        put32(PH_EXT_MAX_Y, wrap16(y > max_y ? y : max_y));
    }
};

} // namespace zub3::detail
