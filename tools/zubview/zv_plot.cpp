/*
 * Recognises a plot file by a few fixed header fields and parses it into a ZV_PLOT. After the
 * header come blocks, each a scrambled feature header followed by its contour data, until a header
 * that unscrambles to all zeros closes the file. The reader walks them with byte offsets into the
 * caller's buffer and checks the bytes left before each read. On a fault it keeps what was parsed
 * so far, so a caller can still show the part before it.
 */
#include "scramble.h"
#include "zv_view.h"

#include <cstdio>
#include <cstring>

using namespace zub3;

namespace {

// Header offsets the writer sets once and never derives.
constexpr int PH_CONST46 = 46;
constexpr int PH_CONST80 = 80;

struct MARK {
    int offset;
    int16_t value;
};

// The constant fields that tell a plot header apart.
constexpr MARK plot_marks[] = {{0, 4}, {2, 0}, {PH_CONST46, 4}, {PH_CONST80, 1}};

} // namespace

bool zv_is_plot(const uint8_t* data, size_t size) {
    // The last mark takes two bytes at offset 80, so 82 bytes are enough to read every mark.
    if (size < PH_CONST80 + 2) {
        return false;
    }
    for (const MARK& m : plot_marks) {
        if (zv_get16(data + m.offset) != m.value) {
            return false;
        }
    }
    return true;
}

bool zv_read_plot(const uint8_t* data, size_t size, ZV_PLOT& plot, ZV_FAULT& fault) {
    // Clears results of an earlier read, since the features below are appended.
    plot = ZV_PLOT{};
    plot.size = size;
    if (size < PLOT_HDR_SIZE) {
        return zv_fail(fault, size,
                       zv_printf("a 256-byte plot header, the file ends after %zu bytes", size));
    }
    std::memcpy(plot.header, data, PLOT_HDR_SIZE);
    for (const MARK& m : plot_marks) {
        const int16_t v = zv_get16(data + m.offset);
        if (v != m.value) {
            return zv_fail(fault, m.offset,
                           zv_printf("int16 %d in the plot header, found %d", m.value, v));
        }
    }

    size_t p = PLOT_HDR_SIZE;
    for (;;) {
        // p never passes size, because a block's length is checked before p moves beyond it; the
        // unsigned subtraction cannot wrap.
        const size_t left = size - p;
        if (left == 0) {
            return zv_fail(fault, p, "the closing block (a zero feature header), the file ends");
        }
        if (left < FEAT_HDR_SIZE) {
            return zv_fail(
                fault, p,
                zv_printf("a 32-byte feature header, the file ends after %zu bytes", left));
        }
        uint8_t raw[FEAT_HDR_SIZE];
        // SCRAMBLE works in place, so it gets a copy and the input stays const.
        std::memcpy(raw, data + p, FEAT_HDR_SIZE);
        SCRAMBLE(FEAT_HDR_SEED, raw, FEAT_HDR_SIZE);
        bool zero = true;
        for (const uint8_t b : raw) {
            zero = zero && b == 0;
        }
        if (zero) {
            // Set before the check for trailing bytes: a file with extra data still counts as
            // closed, though the read reports a fault.
            plot.closed = true;
            plot.closing_offset = p;
            if (left != FEAT_HDR_SIZE) {
                return zv_fail(fault, p + FEAT_HDR_SIZE,
                               zv_printf("the end of the file after the closing block, found %zu "
                                         "trailing bytes",
                                         left - FEAT_HDR_SIZE));
            }
            return true;
        }

        ZV_FEATURE feat;
        feat.offset = p;
        std::memcpy(&feat.hdr, raw, FEAT_HDR_SIZE);
        // The field holds the length's low 16 bits; a job's largest block
        // stays below 65536.
        feat.data_len = static_cast<uint16_t>(feat.hdr.iData_len);
        const size_t start = p + FEAT_HDR_SIZE;
        if (feat.data_len > left - FEAT_HDR_SIZE) {
            // The feature is kept with its header but no points. It has been moved from here on,
            // so the message takes the length from features.back().
            plot.features.push_back(std::move(feat));
            return zv_fail(
                fault, start,
                zv_printf("%u data bytes of the block at offset %zu, the file ends after "
                          "%zu",
                          static_cast<unsigned>(plot.features.back().data_len), p,
                          left - FEAT_HDR_SIZE));
        }
        const size_t end = start + feat.data_len;
        size_t q = start;
        uint16_t index = 0; // scramble seed: the record's place among the block's contour records
        while (q < end) {
            if (end - q < CONTOUR_REC_SIZE) {
                plot.features.push_back(std::move(feat));
                return zv_fail(fault, q,
                               zv_printf("a 5-byte contour record, the block's data end after %zu "
                                         "bytes",
                                         end - q));
            }
            uint8_t rec[CONTOUR_REC_SIZE];
            std::memcpy(rec, data + q, CONTOUR_REC_SIZE);
            // The seed restarts at 0 in each block and counts contour records only; control
            // records are read unscrambled and do not advance it.
            SCRAMBLE(index, rec, CONTOUR_REC_SIZE);
            ZV_POINT pt;
            pt.offset = q;
            pt.type = rec[0];
            pt.x = zv_get16(rec + 1);
            pt.y = zv_get16(rec + 3);
            if (pt.type != PT_FIRST && pt.type != PT_LINE && pt.type != PT_CURVE) {
                // Keeps the points before the bad record; the record itself is not added.
                plot.features.push_back(std::move(feat));
                return zv_fail(fault, q,
                               zv_printf("a contour record of type 0, 1 or 0x11 (record %u of the "
                                         "block), found 0x%02X",
                                         static_cast<unsigned>(index), pt.type));
            }
            q += CONTOUR_REC_SIZE;
            if (pt.type == PT_CURVE) {
                // A curve takes 5 + 8 = 13 bytes. In a block of 10, 5 remain after the contour
                // record, so it fails here and the curve's point is not added.
                if (end - q < CTL_REC_SIZE) {
                    plot.features.push_back(std::move(feat));
                    return zv_fail(fault, q,
                                   zv_printf("the 8-byte control record after the 0x11 record at "
                                             "offset %zu, the block's data end after %zu bytes",
                                             pt.offset, end - q));
                }
                pt.has_ctl = true;
                pt.ctl_offset = q;
                pt.ctl.iC1x = zv_get16(data + q);
                pt.ctl.iC1y = zv_get16(data + q + 2);
                pt.ctl.iC2x = zv_get16(data + q + 4);
                pt.ctl.iC2y = zv_get16(data + q + 6);
                q += CTL_REC_SIZE;
            }
            feat.points.push_back(pt);
            ++index;
        }
        plot.features.push_back(std::move(feat));
        // The records filled the block exactly, so the next header starts at end. A block without
        // data also moves p on, by its header.
        p = end;
    }
}
