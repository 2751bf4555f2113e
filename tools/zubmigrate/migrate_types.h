// What a migration works on and what it gives back: a job with its plot
// file's place, a unit of work, and the result of each job.
#pragma once

#include "conversion_report.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class JobStatus : uint8_t { converted, converted_with_notes, failed, skipped };

const char* job_status_name(JobStatus status);

struct JobResult {
    std::string source;
    std::string target; // empty when there is none (a directory that cannot be read)
    JobStatus status = JobStatus::converted;
    std::string reason;
    int records = 0;
    int features = 0;
    std::array<int, zub3::NOTE_KINDS> notes{};
    bool is_job = true; // false for a directory's problem, which counts no job
};

struct JobTask {
    std::string source;
    std::string target;
};

// Jobs converted one after the other by one worker. Through one kept state
// for a directory's numbered jobs in a range run; otherwise each fresh.
// A unit the walk already decided (a duplicate target, an unreadable
// directory) carries its result and no work.
struct WorkUnit {
    std::vector<JobTask> jobs;
    bool kept_state = false;
    std::vector<JobResult> decided;
};

struct MigrateOptions {
    std::string dest;
    bool all_files = false;
    bool range = false;
    bool update = false;
    bool dry_run = false;
    int threads = 1;
};
