// The plot file's layout is part of the public API; what the converter does
// to a header while it fills one is the library's own.
#pragma once

#include <zub3/plot_format.h>

namespace zub3::detail {

struct PlotHeader : zub3::PlotHeader {
    void put16(int offset, int16_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
    void put32(int offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
    void put_double(int offset, double v) { std::memcpy(bytes + offset, &v, sizeof v); }

    // Zeros with the constant fields, and a job extent of the point (0, 0).
    void start();
    // The fields derived from the extent, once every block is written.
    void finish();
    // Widens the job extent by one point; stored as 16-bit values.
    void extend_job_extent(int32_t x, int32_t y);
};

} // namespace zub3::detail
