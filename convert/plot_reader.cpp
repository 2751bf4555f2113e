/*
 * Decodes a plot held in memory in one forward pass that stops at the first structural fault.
 * walk_plot does the parsing and hands each unscrambled feature header, then its points, to a
 * visitor; read_plot gives it a visitor that stores them in a Plot, check_plot one that drops
 * them. A fault leaves through fail, which fills the error in the same statement that ends the
 * walk. No state outlives a call, and the input bytes are not changed.
 */
#include "plot_reader.h"

#include "scramble.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zub3 {

namespace {

// Copies instead of casting because p may be unaligned: a contour record's x starts at its byte 1.
// The value is taken in the host's byte order.
int16_t get16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string words(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 199 characters is cut, not overrun.
std::string words(const char* fmt, ...) {
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

bool fail(PlotError& error, PlotError::Kind kind, size_t offset, std::string expected) {
    error.kind = kind;
    error.offset = offset;
    error.expected = std::move(expected);
    return false;
}

} // namespace

std::string PlotError::message() const {
    return "offset " + std::to_string(offset) + ": expected " + expected;
}

// Compares only the constant marks, so true does not mean that walk_plot would accept the bytes.
bool looks_like_plot(std::span<const uint8_t> bytes) {
    if (bytes.size() < static_cast<size_t>(PH_MARK_80) + 2) {
        return false;
    }
    for (const PlotHeaderMark& m : PLOT_HEADER_MARKS) {
        if (get16(bytes.data() + m.offset) != m.value) {
            return false;
        }
    }
    return true;
}

bool walk_plot(std::span<const uint8_t> bytes, PlotVisitor& visitor, PlotError& error,
               size_t* closing_offset, uint16_t seed) {
    using Kind = PlotError::Kind;
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    error = PlotError{};
    if (size < PLOT_HDR_SIZE) {
        return fail(error, Kind::short_header, size,
                    words("a 256-byte plot header, the file ends after %zu bytes", size));
    }
    for (const PlotHeaderMark& m : PLOT_HEADER_MARKS) {
        const int16_t v = get16(data + m.offset);
        if (v != m.value) {
            return fail(error, Kind::bad_header, static_cast<size_t>(m.offset),
                        words("int16 %d in the plot header, found %d", m.value, v));
        }
    }

    size_t p = PLOT_HDR_SIZE;
    for (;;) {
        // Cannot wrap: p starts at a header known to be there and moves only to block ends already
        // checked against size.
        const size_t left = size - p;
        if (left == 0) {
            return fail(error, Kind::no_closing_block, p,
                        "the closing block (a zero feature header), the file ends");
        }
        if (left < FEAT_HDR_SIZE) {
            return fail(error, Kind::short_feature_header, p,
                        words("a 32-byte feature header, the file ends after %zu bytes", left));
        }
        // Unscrambled in a copy, since the input is read-only. Every feature header uses the same
        // seed, unlike the contour records.
        uint8_t raw[FEAT_HDR_SIZE];
        std::memcpy(raw, data + p, FEAT_HDR_SIZE);
        SCRAMBLE(seed, raw, FEAT_HDR_SIZE);
        // The closing block is zero only after unscrambling; in the file its bytes are the bare
        // key stream.
        bool zero = true;
        for (const uint8_t b : raw) {
            zero = zero && b == 0;
        }
        if (zero) {
            // Set before the trailing-bytes test, so that a caller learns where the plot closed
            // even when that test fails.
            if (closing_offset != nullptr) {
                *closing_offset = p;
            }
            if (left != FEAT_HDR_SIZE) {
                return fail(error, Kind::trailing_bytes, p + FEAT_HDR_SIZE,
                            words("the end of the file after the closing block, found %zu "
                                  "trailing bytes",
                                  left - FEAT_HDR_SIZE));
            }
            return true;
        }
        FEAT_HDR hdr;
        std::memcpy(&hdr, raw, FEAT_HDR_SIZE);
        // The field holds the length's low 16 bits; a job's largest block
        // stays below 65536.
        const auto data_len = static_cast<uint16_t>(hdr.iData_len);
        // Called before the length is checked: a block cut short still shows its header to the
        // visitor, but none of its points.
        visitor.feature(p, hdr, data_len);
        const size_t start = p + FEAT_HDR_SIZE;
        if (data_len > left - FEAT_HDR_SIZE) {
            return fail(error, Kind::block_cut_short, start,
                        words("%u data bytes of the block at offset %zu, the file ends after %zu",
                              static_cast<unsigned>(data_len), p, left - FEAT_HDR_SIZE));
        }
        // Within a block a straight point takes 5 bytes and a curve point 5 + 8. With p = 256 and
        // 18 data bytes, a line record lies at 288, a curve record at 293 and its control record
        // at 298, and q ends at 306, which is end. A length of 0 skips the loop.
        const size_t end = start + data_len;
        size_t q = start;
        uint16_t index = 0; // scramble seed: the record's place among the block's contour records
        while (q < end) {
            if (end - q < CONTOUR_REC_SIZE) {
                return fail(error, Kind::short_contour_record, q,
                            words("a 5-byte contour record, the block's data end after %zu bytes",
                                  end - q));
            }
            uint8_t rec[CONTOUR_REC_SIZE];
            std::memcpy(rec, data + q, CONTOUR_REC_SIZE);
            SCRAMBLE(index, rec, CONTOUR_REC_SIZE);
            PlotPoint pt;
            pt.offset = q;
            pt.type = rec[0];
            pt.x = get16(rec + 1);
            pt.y = get16(rec + 3);
            // Tested before the type is used to decide whether a control record follows; a wrong
            // guess there would misplace every later record of the block.
            if (pt.type != PT_FIRST && pt.type != PT_LINE && pt.type != PT_CURVE) {
                return fail(error, Kind::bad_point_type, q,
                            words("a contour record of type 0, 1 or 0x11 (record %u of the "
                                  "block), found 0x%02X",
                                  static_cast<unsigned>(index), pt.type));
            }
            q += CONTOUR_REC_SIZE;
            if (pt.type == PT_CURVE) {
                if (end - q < CTL_REC_SIZE) {
                    return fail(error, Kind::short_control_record, q,
                                words("the 8-byte control record after the 0x11 record at "
                                      "offset %zu, the block's data end after %zu bytes",
                                      pt.offset, end - q));
                }
                pt.has_ctl = true;
                pt.ctl_offset = q;
                // The control record is stored plain; only the contour record before it is
                // scrambled.
                std::memcpy(&pt.ctl, data + q, CTL_REC_SIZE);
                q += CTL_REC_SIZE;
            }
            // Handed over only when complete, so a visitor does not see a curve point without its
            // control record.
            visitor.point(pt);
            // Control records do not count. At most 65535 / 5 = 13107 records fit in a block, so
            // the index cannot wrap.
            ++index;
        }
        p = end;
    }
}

namespace {

// Keeps what the walk meets.
class PlotCollector : public PlotVisitor {
  public:
    explicit PlotCollector(Plot& plot) : plot_(plot) {}
    void feature(size_t offset, const FEAT_HDR& hdr, uint16_t data_len) override {
        PlotFeature& feat = plot_.features.emplace_back();
        feat.offset = offset;
        feat.hdr = hdr;
        feat.data_len = data_len;
    }
    // back() needs a feature to be there: walk_plot calls feature before any point of that block.
    void point(const PlotPoint& point) override { plot_.features.back().points.push_back(point); }

  private:
    Plot& plot_;
};

class PlotCheck : public PlotVisitor {
  public:
    void feature(size_t, const FEAT_HDR&, uint16_t) override {}
    void point(const PlotPoint&) override {}
};

} // namespace

bool check_plot(std::span<const uint8_t> bytes, PlotError& error) {
    PlotCheck check;
    return walk_plot(bytes, check, error);
}

// Whatever plot held is dropped first. Its size is set even for a file too short to have its
// header copied.
bool read_plot(std::span<const uint8_t> bytes, Plot& plot, PlotError& error, uint16_t seed) {
    plot = Plot{};
    plot.size = bytes.size();
    if (bytes.size() >= PLOT_HDR_SIZE) {
        std::memcpy(plot.header.bytes, bytes.data(), PLOT_HDR_SIZE);
    }
    PlotCollector collect(plot);
    size_t closing = 0;
    const bool ok = walk_plot(bytes, collect, error, &closing, seed);
    // Trailing bytes are found only after the closing block, so the plot counts as closed although
    // the result is false. After any other fault closing was not set and is not passed on.
    if (ok || error.kind == PlotError::Kind::trailing_bytes) {
        plot.closed = true;
        plot.closing_offset = closing;
    }
    return ok;
}

} // namespace zub3
