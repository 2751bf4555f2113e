// Test-only reader of plot files: undoes the scrambling and checks that every
// block is well-formed while it splits it into records.
#pragma once

#include "plot_format.h"
#include "scramble.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zub3 {

struct DecodedPoint {
    uint8_t type;
    int16_t x, y;
    bool has_ctl;
    CTL_REC ctl; // the curve from the previous point to this one
};

struct DecodedFeature {
    FEAT_HDR hdr;
    uint32_t data_len; // bytes that actually follow the header
    std::vector<DecodedPoint> pts;
    size_t controls() const {
        size_t n = 0;
        for (const auto& p : pts) {
            n += p.has_ctl ? 1 : 0;
        }
        return n;
    }
};

struct DecodedPlot {
    std::vector<uint8_t> raw;
    std::vector<DecodedFeature> features; // the closing block not included
    bool closed_properly = false;
    std::string error; // empty when well-formed

    int16_t hdr16(int off) const {
        int16_t v;
        std::memcpy(&v, raw.data() + off, 2);
        return v;
    }
    int32_t hdr32(int off) const {
        int32_t v;
        std::memcpy(&v, raw.data() + off, 4);
        return v;
    }
    double hdr_double(int off) const {
        double v;
        std::memcpy(&v, raw.data() + off, 8);
        return v;
    }
};

// Walks the blocks. A block's data is read record by record: a contour record
// (descrambled with its running index), and after a 0x11 record its plain
// control record. The data must end exactly where iData_len (unsigned, low 16
// bits of the true length) and the next block say.
inline DecodedPlot decode_plot(const std::vector<uint8_t>& bytes) {
    DecodedPlot out;
    out.raw = bytes;
    if (bytes.size() < PLOT_HDR_SIZE) {
        out.error = "shorter than the header";
        return out;
    }
    size_t pos = PLOT_HDR_SIZE;
    while (pos + FEAT_HDR_SIZE <= bytes.size()) {
        uint8_t h[FEAT_HDR_SIZE];
        std::memcpy(h, bytes.data() + pos, FEAT_HDR_SIZE);
        SCRAMBLE(FEAT_HDR_SEED, h, FEAT_HDR_SIZE);
        pos += FEAT_HDR_SIZE;
        bool zero = true;
        for (uint8_t b : h) {
            zero = zero && b == 0;
        }
        if (zero) {
            out.closed_properly = pos == bytes.size();
            if (!out.closed_properly) {
                out.error = "bytes after the closing block";
            }
            return out;
        }
        DecodedFeature f{};
        std::memcpy(&f.hdr, h, FEAT_HDR_SIZE);
        const size_t start = pos;
        int16_t index = 0;
        // The data length is known only modulo 65536: read records while they
        // are there and the count of points allows.
        for (int i = 0; i < f.hdr.iNum_points; ++i) {
            if (pos + CONTOUR_REC_SIZE > bytes.size()) {
                out.error = "contour record cut off";
                return out;
            }
            uint8_t r[CONTOUR_REC_SIZE];
            std::memcpy(r, bytes.data() + pos, CONTOUR_REC_SIZE);
            SCRAMBLE(static_cast<uint16_t>(index++), r, CONTOUR_REC_SIZE);
            pos += CONTOUR_REC_SIZE;
            DecodedPoint p{};
            p.type = r[0];
            std::memcpy(&p.x, r + 1, 2);
            std::memcpy(&p.y, r + 3, 2);
            if (p.type != PT_FIRST && p.type != PT_LINE && p.type != PT_CURVE) {
                out.error = "bad point type " + std::to_string(p.type);
                return out;
            }
            if (p.type == PT_CURVE) {
                if (pos + CTL_REC_SIZE > bytes.size()) {
                    out.error = "control record cut off";
                    return out;
                }
                p.has_ctl = true;
                std::memcpy(&p.ctl, bytes.data() + pos, CTL_REC_SIZE);
                pos += CTL_REC_SIZE;
            }
            f.pts.push_back(p);
        }
        f.data_len = static_cast<uint32_t>(pos - start);
        if ((f.data_len & 0xFFFF) != static_cast<uint16_t>(f.hdr.iData_len)) {
            out.error = "iData_len " + std::to_string(static_cast<uint16_t>(f.hdr.iData_len)) +
                        " but the records take " + std::to_string(f.data_len);
            return out;
        }
        out.features.push_back(f);
    }
    out.error = "no closing block";
    return out;
}

} // namespace zub3
