// The public readers, over the library's own.
#include "reader_status.h"

#include <zub3/job.h>
#include <zub3/plot.h>

namespace zub3 {

Result<Job> read_job(std::span<const uint8_t> bytes) {
    Result<Job> job{Job{}};
    JobError error;
    // This is the library's own overload, told apart by its JobError argument; it returns a bool
    // and leaves the details in the error.
    if (!read_job(bytes, *job, error)) {
        return detail::status_of(error);
    }
    return job;
}

Status read_job(std::span<const uint8_t> bytes, Job& into) {
    JobError error;
    if (!read_job(bytes, into, error)) {
        return detail::status_of(error);
    }
    return {};
}

// Returns success for a salvaged job too, so callers must check salvage.salvaged to learn of the
// damage.
Status read_job_salvaging(std::span<const uint8_t> bytes, Job& into, Salvage& salvage) {
    // Cleared first, so nothing from an earlier job survives a clean read or a failure.
    salvage = Salvage{};
    JobError error;
    if (read_job(bytes, into, error)) {
        return {};
    }
    // Works on what the failed read left in both the error and the job, so neither may be reset in
    // between.
    if (!salvage_job(error, into)) {
        return detail::status_of(error);
    }
    salvage.salvaged = true;
    salvage.damage = detail::status_of(error);
    salvage.declared = error.count;
    salvage.kept = error.records;
    salvage.message = salvage_message(error);
    return {};
}

Result<Job> read_job(const std::filesystem::path& path) {
    Result<Job> job{Job{}};
    JobError error;
    if (!read_job_file(path.c_str(), *job, error)) {
        return detail::status_of(error);
    }
    return job;
}

Result<Plot> read_plot(std::span<const uint8_t> bytes) {
    Plot plot;
    PlotError error;
    if (!read_plot(bytes, plot, error)) {
        return detail::status_of(error);
    }
    return plot;
}

} // namespace zub3
