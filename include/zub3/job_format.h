// The job file of the older design system: a 26-byte name, four 64-byte
// blocks the converter does not use, a 32-byte parameter block with the
// record count, then up to 3600 fixed-size drawing records. Little-endian,
// packed.
#pragma once

#include <cstdint>

namespace zub3 {

constexpr int JOB_NAME_SIZE = 26;
constexpr int JOB_UNUSED_BLOCKS = 4;
constexpr int JOB_UNUSED_BLOCK_SIZE = 64;
constexpr int JOB_PARAM_OFFSET = 282;
constexpr int JOB_RECS_OFFSET = 314;
constexpr int MAX_JOB_RECS = 3600;

#pragma pack(push, 1)
struct JOB_REC {
    uint8_t cRec_type;
    uint8_t cRec_flag;
    int16_t iRec_x;
    int16_t iRec_y;
    uint8_t cUnused[4];
    int16_t iRec_radius;
};

struct JOB_PARAM {
    int16_t iRec_count;
    uint8_t cUnused2[10];
    uint16_t uJob_measure;
    uint8_t cUnused14[18];
};
#pragma pack(pop)

constexpr int JOB_REC_SIZE = 12;
static_assert(sizeof(JOB_REC) == JOB_REC_SIZE);
static_assert(sizeof(JOB_PARAM) == JOB_RECS_OFFSET - JOB_PARAM_OFFSET);
static_assert(JOB_NAME_SIZE + JOB_UNUSED_BLOCKS * JOB_UNUSED_BLOCK_SIZE == JOB_PARAM_OFFSET);
// The largest job file the format can describe; bytes past it are never read.
constexpr int MAX_JOB_FILE_SIZE = JOB_RECS_OFFSET + MAX_JOB_RECS * JOB_REC_SIZE;

} // namespace zub3
