// A plot file decoded: its header, its features with their contour and
// control records, each with the byte it was found at; and the reader that
// checks a plot's structure as it decodes it.
#pragma once

#include <zub3/export.h>
#include <zub3/plot_format.h>
#include <zub3/result.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zub3 {

// One contour record, and for a curve the control record after it.
struct PlotPoint {
    size_t offset = 0; // of the contour record
    uint8_t type = 0;  // PT_FIRST, PT_LINE or PT_CURVE
    int16_t x = 0;     // relative to the feature origin
    int16_t y = 0;
    bool has_ctl = false; // PT_CURVE: the control record that follows
    size_t ctl_offset = 0;
    CTL_REC ctl{};
};

// One feature: its header, unscrambled, and its points in file order.
struct PlotFeature {
    size_t offset = 0; // of the feature header
    FEAT_HDR hdr{};    // unscrambled
    uint16_t data_len = 0;
    std::vector<PlotPoint> points;
};

struct Plot {
    size_t size = 0;
    PlotHeader header{};
    std::vector<PlotFeature> features;
    bool closed = false; // the closing block was found
    size_t closing_offset = 0;
};

// Decodes and checks a plot file. A failure names the first structural
// fault and its byte, in the words zubview prints.
[[nodiscard]] ZUB3_API Result<Plot> read_plot(std::span<const uint8_t> bytes);

} // namespace zub3
