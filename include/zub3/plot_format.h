// The plot file as the target design system reads it: a 256-byte header,
// one block per feature (scrambled 32-byte feature header, then scrambled
// 5-byte contour records and plain 8-byte control records), and a closing
// block of a zero feature header. Little-endian, packed.
#pragma once

#include <cstdint>
#include <cstring>

namespace zub3 {

constexpr int PLOT_HDR_SIZE = 256;
constexpr int FEAT_HDR_SIZE = 32;
constexpr int CONTOUR_REC_SIZE = 5;
constexpr int CTL_REC_SIZE = 8;

// Seed of every feature header, the closing block's included. The reader of
// the plot files must use the same value; changing it makes every plot file
// written so far unreadable.
constexpr uint16_t FEAT_HDR_SEED = 0x2A17;

// Contour record point types.
constexpr uint8_t PT_FIRST = 0x00;
constexpr uint8_t PT_LINE = 0x01;
constexpr uint8_t PT_CURVE = 0x11;

// Plot header offsets.
constexpr int PH_MARK_0 = 0; // int16 4: with the marks at 2, 46 and 80, what tells a plot apart
constexpr int PH_MARK_2 = 2; // int16 0
constexpr int PH_EXT_MIN_X = 4;
constexpr int PH_EXT_MIN_Y = 8;
constexpr int PH_EXT_MAX_X = 12;
constexpr int PH_EXT_MAX_Y = 16;
constexpr int PH_JOB_MEASURE = 20; // double
constexpr int PH_FEATURE_COUNT = 44;
constexpr int PH_MARK_46 = 46; // int16 4
constexpr int PH_MAX_X_RAW = 56;
constexpr int PH_VIEW_X = 64;
constexpr int PH_VIEW_Y = 68;
constexpr int PH_VIEW_W = 72;
constexpr int PH_VIEW_H = 76;
constexpr int PH_MARK_80 = 80; // int16 1

// The constant fields of every plot header, as the writer sets them once.
struct PlotHeaderMark {
    int offset;
    int16_t value;
};
constexpr PlotHeaderMark PLOT_HEADER_MARKS[] = {
    {PH_MARK_0, 4}, {PH_MARK_2, 0}, {PH_MARK_46, 4}, {PH_MARK_80, 1}};

#pragma pack(push, 1)
struct FEAT_HDR {
    uint8_t cKind;   // 1, 2 (closed) or 3 (open); 0 in the empty feature
    uint8_t cConst1; // 2
    int16_t iConst2; // 128
    int16_t iZero4;
    int16_t iZero6;
    int16_t iConst8; // 1
    int16_t iZero10;
    int32_t lOrg_x;
    int32_t lOrg_y;
    int16_t iNum_points;
    int16_t iMin_x;
    int16_t iMin_y;
    int16_t iMax_x;
    int16_t iMax_y;
    int16_t iData_len; // low 16 bits of the data length; read it unsigned
};

struct CONTOUR_REC {
    uint8_t cPt_type;
    int16_t iPt_x;
    int16_t iPt_y;
};

struct CTL_REC {
    int16_t iC1x;
    int16_t iC1y;
    int16_t iC2x;
    int16_t iC2y;
};
#pragma pack(pop)

static_assert(sizeof(FEAT_HDR) == FEAT_HDR_SIZE);
static_assert(sizeof(CONTOUR_REC) == CONTOUR_REC_SIZE);
static_assert(sizeof(CTL_REC) == CTL_REC_SIZE);

// The 256-byte plot header with readers of its little-endian fields.
struct PlotHeader {
    uint8_t bytes[PLOT_HDR_SIZE];

    int16_t get16(int offset) const {
        int16_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    int32_t get32(int offset) const {
        int32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    double get_double(int offset) const {
        double v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
};

} // namespace zub3
