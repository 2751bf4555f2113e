// The job file reader: a job from its bytes or from a file, with the first
// fault said by what is wrong and at which byte.
#pragma once

#include "job_format.h"

#include <zub3/job.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zub3 {

struct JobError {
    enum class Kind {
        none,
        cannot_open,       // the file could not be opened or read; errno in sys_error
        short_header,      // fewer bytes than the name and the unused blocks
        short_parameters,  // the parameter block is cut short
        count_too_large,   // a record count above 3600
        records_cut_short, // fewer records than the count
    };
    Kind kind = Kind::none;
    size_t offset = 0; // where the fault is: the byte the reader needed next
    int sys_error = 0; // cannot_open only
    int16_t count = 0; // count_too_large, records_cut_short
    // records_cut_short, count_too_large: the whole records there are (for
    // count_too_large at most MAX_JOB_RECS + 1: more than the format holds).
    int16_t records = 0;
    size_t size = 0; // records_cut_short, count_too_large: the file's size

    // One line in plain words, e.g. "record 12 of 40 is cut short at byte 458".
    std::string message() const;
};

// Reads a job from the bytes of a job file. Bytes past the last record are
// ignored. false with the first fault; on records_cut_short and
// count_too_large the job holds its name, its parameters (the count as
// stored) and the whole records there are (at most MAX_JOB_RECS), the rest
// zero.
bool read_job(std::span<const uint8_t> bytes, Job& job, JobError& error);

// Whether a fault is one that salvage mends: records that end before the
// count says (records_cut_short, or count_too_large with no more whole
// records present than the format holds). A job cut short in its header or
// parameter block is never salvaged.
bool salvageable(const JobError& error);

// Salvages a job that read_job or read_job_descriptor left with a
// salvageable fault: its count becomes the whole records present, so that
// it converts exactly as the same file with that count would. false, and
// the job unchanged, for any other fault.
bool salvage_job(const JobError& error, Job& job);

// "kept 3 of 5 records, the file ends at byte 350", for a salvaged job.
std::string salvage_message(const JobError& error);

// A job by content: a parameter block with a count that its size can hold.
bool looks_like_job(std::span<const uint8_t> bytes);

// Reads a job file with one open and at most the bytes the format can hold.
bool read_job_file(const char* path, Job& job, JobError& error);

// The same from a descriptor the caller opened and closes: a caller that
// must see what it opens before it reads (a regular file, not a FIFO).
bool read_job_descriptor(int fd, Job& job, JobError& error);

} // namespace zub3
