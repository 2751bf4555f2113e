#include "job_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zub3 {

std::string JobError::message() const {
    char text[160];
    switch (kind) {
    case Kind::none:
        return "no fault";
    case Kind::cannot_open:
        return std::strerror(sys_error);
    case Kind::short_header:
        std::snprintf(text, sizeof text,
                      "the file ends at byte %zu, inside the name and header blocks (%d bytes)",
                      offset, JOB_PARAM_OFFSET);
        break;
    case Kind::short_parameters:
        std::snprintf(text, sizeof text,
                      "the file ends at byte %zu, inside the parameter block (bytes %d to %d)",
                      offset, JOB_PARAM_OFFSET, JOB_RECS_OFFSET - 1);
        break;
    case Kind::count_too_large:
        std::snprintf(text, sizeof text, "record count %d at byte %zu is above %d", count, offset,
                      MAX_JOB_RECS);
        break;
    case Kind::records_cut_short:
        std::snprintf(text, sizeof text, "record %d of %d is cut short at byte %zu", records + 1,
                      count, offset);
        break;
    }
    return text;
}

namespace {

// Takes the name and the parameter block from the first bytes of a job file
// of size bytes (header holds min(size, JOB_RECS_OFFSET) of them) and checks
// the count against the records there are. kept: the whole records to keep
// from the file, also on records_cut_short (a listing or a salvage reads
// them); the caller puts them in place and zeroes the rest.
bool take_header(const uint8_t* header, size_t size, Job& job, JobError& error, size_t& kept) {
    error = JobError{};
    kept = 0;
    if (size < JOB_PARAM_OFFSET) {
        error.kind = JobError::Kind::short_header;
        error.offset = size;
        return false;
    }
    std::memcpy(job.cName, header, JOB_NAME_SIZE);
    if (size < JOB_RECS_OFFSET) {
        error.kind = JobError::Kind::short_parameters;
        error.offset = size;
        return false;
    }
    std::memcpy(&job.stParam, header + JOB_PARAM_OFFSET, sizeof job.stParam);
    const int16_t count = job.stParam.iRec_count;
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t present = (size - JOB_RECS_OFFSET) / JOB_REC_SIZE;
    kept = std::min({present, wanted, static_cast<size_t>(MAX_JOB_RECS)});
    if (count > MAX_JOB_RECS) {
        error.kind = JobError::Kind::count_too_large;
        error.offset = JOB_PARAM_OFFSET;
        error.count = count;
        error.records =
            static_cast<int16_t>(std::min(present, static_cast<size_t>(MAX_JOB_RECS) + 1));
        error.size = size;
        return false;
    }
    if (present < wanted) {
        error.kind = JobError::Kind::records_cut_short;
        error.count = count;
        error.records = static_cast<int16_t>(present);
        error.offset = size;
        error.size = size;
        return false;
    }
    return true;
}

bool records_taken(bool ok, const JobError& error) {
    return ok || error.kind == JobError::Kind::records_cut_short ||
           error.kind == JobError::Kind::count_too_large;
}

} // namespace

bool read_job(std::span<const uint8_t> bytes, Job& job, JobError& error) {
    size_t kept = 0;
    const bool ok = take_header(bytes.data(), bytes.size(), job, error, kept);
    if (records_taken(ok, error)) {
        std::memcpy(job.pcArray, bytes.data() + JOB_RECS_OFFSET, kept * JOB_REC_SIZE);
        std::memset(job.pcArray + kept, 0, (MAX_JOB_RECS - kept) * JOB_REC_SIZE);
    }
    return ok;
}

bool salvageable(const JobError& error) {
    return error.kind == JobError::Kind::records_cut_short ||
           (error.kind == JobError::Kind::count_too_large && error.records <= MAX_JOB_RECS);
}

bool salvage_job(const JobError& error, Job& job) {
    if (!salvageable(error)) {
        return false;
    }
    // The records are in place and zero past them: only the count changes.
    job.stParam.iRec_count = error.records;
    return true;
}

std::string salvage_message(const JobError& error) {
    char text[96];
    std::snprintf(text, sizeof text, "kept %d of %d records, the file ends at byte %zu",
                  error.records, error.count, error.size);
    return text;
}

bool looks_like_job(std::span<const uint8_t> bytes) {
    if (bytes.size() < static_cast<size_t>(JOB_RECS_OFFSET)) {
        return false;
    }
    int16_t count;
    std::memcpy(&count, bytes.data() + JOB_PARAM_OFFSET, sizeof count);
    if (count > MAX_JOB_RECS) {
        return false;
    }
    return count <= 0 ||
           static_cast<size_t>(count) <= (bytes.size() - JOB_RECS_OFFSET) / JOB_REC_SIZE;
}

bool read_job_file(const char* path, Job& job, JobError& error) {
    error = JobError{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error.kind = JobError::Kind::cannot_open;
        error.sys_error = errno;
        return false;
    }
    const bool ok = read_job_descriptor(fd, job, error);
    close(fd);
    return ok;
}

bool read_job_descriptor(int fd, Job& job, JobError& error) {
    error = JobError{};
    // The header on the stack, the records straight into the job: a buffer
    // of the largest job file (43 KB) on the stack broke batch mode under a
    // small stack limit. Bytes past the largest job are never read.
    uint8_t header[JOB_RECS_OFFSET];
    auto* const records = reinterpret_cast<uint8_t*>(job.pcArray);
    constexpr size_t total = JOB_RECS_OFFSET + sizeof job.pcArray;
    static_assert(total == MAX_JOB_FILE_SIZE);
    size_t got = 0;
    while (got < total) {
        iovec iov[2];
        int parts = 0;
        if (got < JOB_RECS_OFFSET) {
            iov[parts++] = {header + got, JOB_RECS_OFFSET - got};
            iov[parts++] = {records, sizeof job.pcArray};
        } else {
            iov[parts++] = {records + (got - JOB_RECS_OFFSET), total - got};
        }
        const ssize_t n = readv(fd, iov, parts);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error.kind = JobError::Kind::cannot_open;
            error.sys_error = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got == total) {
        // A count above the format's: whether the file holds more records
        // than it can decides whether it can be salvaged.
        int16_t count;
        std::memcpy(&count, header + JOB_PARAM_OFFSET, sizeof count);
        uint8_t more[JOB_REC_SIZE];
        size_t extra = 0;
        while (count > MAX_JOB_RECS && extra < sizeof more) {
            const ssize_t n = read(fd, more + extra, sizeof more - extra);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            extra += static_cast<size_t>(n);
        }
        got += extra;
    }
    size_t kept = 0;
    const bool ok = take_header(header, got, job, error, kept);
    if (records_taken(ok, error)) {
        // The records are in place; past them zero, whatever the file held.
        std::memset(job.pcArray + kept, 0, (MAX_JOB_RECS - kept) * JOB_REC_SIZE);
    }
    return ok;
}

} // namespace zub3
