#include "plot_format.h"

#include "int16.h"

#include <bit>

namespace zub3::detail {

static_assert(std::endian::native == std::endian::little,
              "the job and plot files are little-endian and copied as they stand");

void PlotHeader::start() {
    std::memset(bytes, 0, sizeof bytes);
    for (const PlotHeaderMark& m : PLOT_HEADER_MARKS) {
        put16(m.offset, m.value);
    }
    put16(PH_FEATURE_COUNT, 1);
}

void PlotHeader::finish() {
    put32(48, 0);
    put32(52, 0);
    put32(60, 0);
    put32(PH_MAX_X_RAW, get32(PH_EXT_MAX_X));
    // 32-bit sums of 16-bit values: no overflow is possible.
    put32(PH_EXT_MAX_X, get32(PH_EXT_MAX_X) + 200);
    put32(PH_EXT_MAX_Y, get32(PH_EXT_MAX_Y) + 200);
    put32(PH_VIEW_X, get32(PH_EXT_MIN_X) - 500);
    put32(PH_VIEW_Y, get32(PH_EXT_MIN_Y) - 500);
    put32(PH_VIEW_W, get32(PH_EXT_MAX_X) - get32(PH_EXT_MIN_X) + 500);
    put32(PH_VIEW_H, get32(PH_EXT_MAX_Y) - get32(PH_EXT_MIN_Y) + 500);
}

void PlotHeader::extend_job_extent(int32_t x, int32_t y) {
    const int32_t min_x = get32(PH_EXT_MIN_X);
    const int32_t min_y = get32(PH_EXT_MIN_Y);
    const int32_t max_x = get32(PH_EXT_MAX_X);
    const int32_t max_y = get32(PH_EXT_MAX_Y);
    put32(PH_EXT_MIN_X, wrap16(x < min_x ? x : min_x));
    put32(PH_EXT_MIN_Y, wrap16(y < min_y ? y : min_y));
    put32(PH_EXT_MAX_X, wrap16(x > max_x ? x : max_x));
    put32(PH_EXT_MAX_Y, wrap16(y > max_y ? y : max_y));
}

} // namespace zub3::detail
