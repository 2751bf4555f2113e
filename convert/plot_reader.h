// The plot file reader: a plot's header, features, contour records and
// control records decoded from its bytes, with the first structural fault
// said by what was expected and at which byte. Every tool that reads a plot
// reads it here, so a damaged file gives the same words everywhere.
#pragma once

#include "plot_format.h"

#include <zub3/plot.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zub3 {

struct PlotError {
    enum class Kind {
        none,
        short_header,         // fewer than 256 bytes
        bad_header,           // a constant header field differs
        no_closing_block,     // the file ends where a feature header or the closing block belongs
        short_feature_header, // fewer than 32 bytes where a feature header belongs
        block_cut_short,      // a block's data length runs past the file's end
        short_contour_record, // a block's data end inside a contour record
        bad_point_type,       // a contour record of a type other than 0, 1 and 0x11
        short_control_record, // a block's data end inside a control record
        trailing_bytes,       // bytes after the closing block
    };
    Kind kind = Kind::none;
    size_t offset = 0;
    std::string expected; // what the reader needed there, in words

    // "offset 256: expected a 32-byte feature header, the file ends after 10 bytes"
    std::string message() const;
};

// The constant fields of a plot header: a file with them is a plot by content.
bool looks_like_plot(std::span<const uint8_t> bytes);

// What a walk over a plot file meets, in file order: each feature header
// (unscrambled), then its points, each curve point with its control record.
class PlotVisitor {
  public:
    virtual ~PlotVisitor() = default;
    virtual void feature(size_t offset, const FEAT_HDR& hdr, uint16_t data_len) = 0;
    virtual void point(const PlotPoint& point) = 0;
};

// Validates a plot file, handing what it finds to visitor as it goes, so
// that a reader that keeps nothing allocates nothing. false with the first
// fault; the visitor has then seen what came before it. closing_offset: of
// the closing block, when one was found.
// seed: the feature-header seed; another than the format's only to read a
// plot written with another.
bool walk_plot(std::span<const uint8_t> bytes, PlotVisitor& visitor, PlotError& error,
               size_t* closing_offset = nullptr, uint16_t seed = FEAT_HDR_SEED);

// Decodes and validates a plot file. false with the first fault; plot then
// holds what was read before it.
bool read_plot(std::span<const uint8_t> bytes, Plot& plot, PlotError& error,
               uint16_t seed = FEAT_HDR_SEED);

// Validates a plot file, keeping nothing and allocating nothing.
bool check_plot(std::span<const uint8_t> bytes, PlotError& error);

} // namespace zub3
