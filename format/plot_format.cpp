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
    put32(PH_ZERO_48, 0);
    put32(PH_ZERO_52, 0);
    put32(PH_ZERO_60, 0);
    put32(PH_MAX_X_RAW, get32(PH_EXT_MAX_X));
    // 32-bit sums of 16-bit values: no overflow is possible. The view's size
    // is taken after the margin is added, as the format has it.
    put32(PH_EXT_MAX_X, get32(PH_EXT_MAX_X) + EXTENT_MARGIN);
    put32(PH_EXT_MAX_Y, get32(PH_EXT_MAX_Y) + EXTENT_MARGIN);
    put32(PH_VIEW_X, get32(PH_EXT_MIN_X) - VIEW_MARGIN);
    put32(PH_VIEW_Y, get32(PH_EXT_MIN_Y) - VIEW_MARGIN);
    put32(PH_VIEW_W, get32(PH_EXT_MAX_X) - get32(PH_EXT_MIN_X) + VIEW_MARGIN);
    put32(PH_VIEW_H, get32(PH_EXT_MAX_Y) - get32(PH_EXT_MIN_Y) + VIEW_MARGIN);
}

} // namespace zub3::detail
