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
#include <string>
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

// What a salvaging read did with a job whose records end before its count
// says.
struct Salvage {
    bool salvaged = false; // false for a whole job
    Status damage;         // the fault read_job gives: records_cut_short or count_too_large
    int declared = 0;      // the count the file gives
    int kept = 0;          // the whole records kept, now the job's count
    std::string message;   // "kept 3 of 5 records, the file ends at byte 350"
};

// As read_job, but a job whose records end before its count says (a count
// larger than the records present, a record cut short) is salvaged: its
// whole records kept and its count set to them, so that it converts exactly
// as the same file with that count would. A job cut short in its header or
// parameter block, or with a count above 3600 and more records than that,
// still fails. Give the whole file: a count above 3600 is salvaged only when
// the bytes show that no more than 3600 records follow.
[[nodiscard]] ZUB3_API Status read_job_salvaging(std::span<const uint8_t> bytes, Job& into,
                                                 Salvage& salvage);

} // namespace zub3
