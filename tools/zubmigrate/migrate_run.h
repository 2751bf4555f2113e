// The run: the walk on one thread, the conversions on a pool of workers, the
// results handed back in the order of the sources whatever order they finish
// in. At most a fixed window of units is in flight, so memory does not grow
// with the archive.
#pragma once

#include "migrate_types.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct MigrateSources {
    // A source with the root its tree is mirrored under.
    std::vector<std::pair<std::string, std::string>> roots;
    // --files-from: one job path a line, each mirrored as given; may be null.
    std::FILE* list = nullptr;
    std::string list_name;
};

struct RunProgress {
    uint64_t done = 0;  // jobs with a result
    uint64_t found = 0; // jobs the walk has found so far
    bool walk_done = false;
};

struct RunOutcome {
    bool interrupted = false; // the stop flag was raised
    bool no_space = false;    // a write met a full file system
    std::string no_space_target;
    uint64_t dropped = 0; // jobs found but not converted because of a stop
};

class MigrationRun {
  public:
    using Deliver = std::function<void(const JobResult&)>;
    using Tick = std::function<void(const RunProgress&)>;

    // stop_flag: raised from a signal handler to end the run between jobs.
    MigrationRun(const MigrateOptions& options, const volatile std::sig_atomic_t* stop_flag);

    // deliver gets every result in source order on the calling thread; tick
    // is called there too, about ten times a second.
    RunOutcome run(MigrateSources& sources, const Deliver& deliver, const Tick& tick);

  private:
    const MigrateOptions& options_;
    const volatile std::sig_atomic_t* stop_flag_;
};
