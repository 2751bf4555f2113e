// A job file read into memory, and the reader that gives one.
#pragma once

#include <zub3/export.h>
#include <zub3/job_format.h>
#include <zub3/result.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>

namespace zub3 {

// A job as the converter reads it: the file's name, parameter block and
// records as they stand. The records past the count are zero. About 43 KB:
// keep one and reuse it rather than making one a job on a small stack.
struct Job {
    uint8_t cName[JOB_NAME_SIZE]{};
    JOB_PARAM stParam{};
    JOB_REC pcArray[MAX_JOB_RECS]{};

    // The records the converter walks: none for a negative count.
    int16_t record_count() const { return stParam.iRec_count < 0 ? 0 : stParam.iRec_count; }
    std::span<const JOB_REC> records() const {
        return {pcArray, static_cast<std::size_t>(record_count())};
    }
    // The name up to its first zero byte (code page 437).
    std::string_view name() const {
        const void* end = std::memchr(cName, 0, sizeof cName);
        const std::size_t n =
            end != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(end) - cName)
                           : sizeof cName;
        return {reinterpret_cast<const char*>(cName), n};
    }
    uint16_t measure() const { return stParam.uJob_measure; }
};

// Reads a job from the bytes of a job file; bytes past the last record are
// ignored. A failure names the first fault and its byte.
[[nodiscard]] ZUB3_API Result<Job> read_job(std::span<const uint8_t> bytes);
// The same into a Job kept by the caller, which it overwrites whole.
[[nodiscard]] ZUB3_API Status read_job(std::span<const uint8_t> bytes, Job& into);
// Reads a job file, opened once and read up to the largest size the format
// can describe (so a pipe or a device will do).
[[nodiscard]] ZUB3_API Result<Job> read_job(const std::filesystem::path& path);

} // namespace zub3
