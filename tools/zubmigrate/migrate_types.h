// What a migration works on and what it gives back: a job with its plot
// file's place, a unit of work, and the result of each job.
#pragma once

#include "conversion_report.h"
#include "drawing.h"
#include "reason.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The status of record of a job: what a full run gives it, whether or not
// this run wrote its plot file (--update, --dry-run).
enum class JobStatus : uint8_t { converted, converted_with_notes, salvaged, failed };
constexpr int JOB_STATUSES = 4;

const char* job_status_name(JobStatus status);

// What a report row is about. Only jobs count as jobs; the others are faults
// of the sources that a run reports beside them.
enum class ResultKind : uint8_t {
    job,       // a job file, read or not
    directory, // a directory not entered: it cannot be read, or it is a loop
    file,      // a FIFO, socket, device, dangling link or link out of the sources named
               // as a job: never opened
    source,    // a SOURCE or a listed path that cannot be reached or is refused
};
constexpr int RESULT_KINDS = 4;

const char* result_kind_name(ResultKind kind);

// The formats a job is exported to beside its plot, by zub3::ExportFormat
// value: dxf, svg, pdf.
constexpr int EXPORT_FORMATS = 3;

// What became of one export of a job that converted.
struct ExportOutcome {
    bool asked = false; // the run was asked for this format
    bool made = false;  // exported (and written, unless a dry run)
    zub3::Reason reason_code = zub3::Reason::none;
    std::string reason;
    std::optional<uint64_t> bytes;
    std::string sha256;
};

struct JobResult {
    std::string source;
    std::string target; // empty when there is none (a directory that cannot be read)
    ResultKind kind = ResultKind::job;
    JobStatus status = JobStatus::converted;
    zub3::Reason reason_code = zub3::Reason::none;
    std::string reason;
    std::optional<uint64_t> offset; // the byte of a reader's fault
    std::optional<std::string> job_name;
    std::optional<int> records;           // the count the job declares
    std::optional<int> records_converted; // the records converted (a salvage keeps fewer)
    std::optional<int> features;
    std::array<int, zub3::NOTE_KINDS> notes{}; // when records_converted is known
    bool written = false;                      // this run wrote the plot file
    bool kept_state = false; // converted after the job before it, through one kept state
    std::string job_sha256;  // of the job file, when it was read whole
    std::string plot_sha256; // of the plot the conversion gives
    std::optional<uint64_t> plot_bytes;
    // The row's place in the order of a whole run, from 1: a shard's rows
    // keep the places they have there, so that shard reports merge back
    // into that order.
    uint64_t ordinal = 0;
    std::array<ExportOutcome, EXPORT_FORMATS> exports{};
    // The job's drawing for a PDF book, in the run's order; null otherwise.
    std::shared_ptr<const zub3::Drawing> page;
    std::string date; // the job file's modification date, on its PDF page

    bool is_job() const { return kind == ResultKind::job; }
    int note_total() const {
        int n = 0;
        for (const int k : notes) {
            n += k;
        }
        return n;
    }
};

struct JobTask {
    std::string source; // "-": standard input
    std::string target;
    // Named on the command line: read whatever kind of file it is (a FIFO
    // too); any other job is read only while it is a regular file.
    bool named = false;
    uint64_t ordinal = 0; // its row's, as JobResult's
    // The real paths of the trees a job not named may be read from: a link
    // leading out of them is not followed. Null: anywhere (-L, or named).
    // One list shared by the jobs of a walk.
    std::shared_ptr<const std::vector<std::string>> roots = nullptr;
};

// The reason of a job that is a link out of the sources.
constexpr const char* LINK_OUT_OF_SOURCES =
    "a link out of the sources, not followed (-L follows it)";

// Jobs of one directory, in walk order. Through one kept state for a
// directory's numbered jobs in a range run, converted one after the other by
// one worker; otherwise each fresh, and the workers may share the unit out.
// A unit the walk already decided (a duplicate target, an unreadable
// directory) carries its result and no work.
struct WorkUnit {
    std::vector<JobTask> jobs;
    bool kept_state = false;
    std::vector<JobResult> decided;
};

// The most jobs of fresh state in one unit. A worker writing a run of jobs
// into one directory seldom meets another there: the kernel serialises the
// names made in a directory, and workers sharing one wait on each other.
constexpr size_t RUN_JOBS = 128;

// The most shards --shard splits an archive into.
constexpr int MAX_SHARDS = 1000000;

struct MigrateOptions {
    std::string dest;
    bool all_files = false;
    bool range = false;
    bool update = false;
    bool dry_run = false;
    bool salvage = false;
    bool follow_links = false; // -L
    int threads = 1;
    // Each plot's write-back starts in its worker as it is written, rather
    // than all of it in the run's closing sync (early_writeback_pays).
    bool early_writeback = false;
    // --shard K/N: this run converts shard K of N (from 1); 0 of 0 for all.
    int shard = 0;
    int shards = 0;
    bool plot = true;                           // --format plt, the default
    std::array<bool, EXPORT_FORMATS> exports{}; // --format dxf, svg, pdf
    bool pdf_book = false;                      // --pdf-book: each job's drawing kept for it
    bool formats_given = false;                 // a --format seen: the next adds to it

    bool any_export() const { return exports[0] || exports[1] || exports[2]; }
};
