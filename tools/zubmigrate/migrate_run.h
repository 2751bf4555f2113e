// The run: the walk on one thread, the conversions on a pool of workers, the
// results handed back in the order of the sources whatever order they finish
// in. At most a fixed window of jobs is in flight, so memory does not grow
// with the archive. A counting pass walks the sources once more ahead of the
// conversions, holding nothing but its count, so that the total is known
// long before the work is done.
#pragma once

#include "migrate_types.h"
#include "migrate_walk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct RunProgress {
    uint64_t done = 0;    // jobs with a result
    uint64_t found = 0;   // jobs the walk has handed on so far
    uint64_t counted = 0; // jobs the counting pass has found so far
    bool walk_done = false;
    bool count_done = false;

    bool total_known() const { return walk_done || count_done; }
    // Every job of the run once total_known(); until then, those seen.
    uint64_t total() const {
        return walk_done ? found : (count_done ? counted : std::max(found, counted));
    }
};

struct RunOutcome {
    bool interrupted = false; // a stop signal came
    // A second one: the jobs in hand were given up and their threads may
    // still run, so the caller ends the process without returning from main.
    bool abandoned = false;
    bool no_space = false; // a write met a full file system
    std::string no_space_target;
    std::string failure;      // what else stopped the run ("out of memory"), or ""
    int threads = 0;          // workers that could be started
    std::string thread_error; // why no more could be, or ""
    RunProgress progress;     // at the end
    uint64_t links_not_followed = 0;
    int list_error = 0; // errno of a list that could not be read to its end
    int sync_error = 0; // errno of a sync of the destination during the run
};

class MigrationRun {
  public:
    using Deliver = std::function<void(const JobResult&)>;
    using Tick = std::function<void(const RunProgress&)>;

    // stop_count: raised from a signal handler once for each stop signal;
    // the first ends the run after the jobs in hand, the second at once.
    // dest_fd: the destination directory, open before anything is written
    // (or -1), synced now and then during a run whose workers leave the
    // write-back to the closing sync.
    MigrationRun(const MigrateOptions& options, const std::atomic<int>* stop_count,
                 int dest_fd = -1);

    // deliver gets every result in source order on the calling thread; tick
    // is called there too, about ten times a second. Throws std::bad_alloc
    // when the calling thread runs out of memory, after the others stopped.
    RunOutcome run(const MigrateSources& sources, const Deliver& deliver, const Tick& tick);

  private:
    const MigrateOptions& options_;
    const std::atomic<int>* stop_count_;
    const int dest_fd_;
};
