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

// What a result is about. Only jobs count as jobs; the others are faults of
// the sources that a run reports beside them.
enum class ResultKind : uint8_t {
    job,       // a job file, read or not
    directory, // a directory that cannot be read
    loop,      // a directory that is one of those above it: not entered
    source,    // a SOURCE or a listed path that cannot be reached
    not_a_job, // a FIFO, socket or device named as a job: never opened
};

struct JobResult {
    std::string source;
    std::string target; // empty when there is none (a directory that cannot be read)
    JobStatus status = JobStatus::converted;
    std::string reason;
    int records = 0;
    int features = 0;
    std::array<int, zub3::NOTE_KINDS> notes{};
    ResultKind kind = ResultKind::job;

    bool is_job() const { return kind == ResultKind::job; }
};

struct JobTask {
    std::string source; // "-": standard input
    std::string target;
    // Named on the command line: read whatever kind of file it is (a FIFO
    // too); any other job is read only while it is a regular file.
    bool named = false;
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
    bool follow_links = false; // -L
    int threads = 1;
};
