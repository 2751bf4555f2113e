// The walk of the sources: job files found one directory at a time, in name
// order, each with the place of its plot file under the destination. Only
// the directories on the way down are held, never the whole tree.
#pragma once

#include "migrate_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

// The plot file of a job: its name with the extension replaced by .plt.
std::string plot_name_for(const std::string& job_name);

// A path from a list, mirrored as given under the destination: false for
// one that climbs out of it with "..".
bool mirrored_relative(const std::string& path, std::string& relative);

// Where a source given on the command line lands: its last component under
// the destination, as a recursive copy places it.
std::string target_root_for(const std::string& dest, const std::string& source);

// True when dest is source or lies below it, with links resolved: a run
// would convert what it writes.
bool lies_inside(const std::string& dest, const std::string& source);

// True when two of the roots are one another's or one lies in the other, so
// that two sources can meet on one target.
bool roots_overlap(std::vector<std::string> roots);

class SourceWalker {
  public:
    // emit gets each unit in order; false from it ends the walk.
    using Emit = std::function<bool(WorkUnit&&)>;
    SourceWalker(const MigrateOptions& options, bool targets_can_meet, Emit emit);

    // A job file or a directory searched below; false when emit ended it.
    bool walk(const std::string& source, const std::string& target_root);

  private:
    bool walk_directory(const std::string& dir, const std::string& target_dir, int fd,
                        const struct stat& st);
    bool emit_job(std::vector<JobTask>& unit, const std::string& source, const std::string& target);
    bool emit_problem(const std::string& source, const std::string& target, JobStatus status,
                      const std::string& reason, bool is_job);
    bool is_job_name(const std::string& name) const;

    const MigrateOptions& options_;
    bool targets_can_meet_;
    Emit emit_;
    // The directories on the way down, for symbolic link loops.
    std::vector<std::pair<dev_t, ino_t>> ancestors_;
    // Every target so far, as a hash, only where sources can meet.
    std::unordered_set<uint64_t> seen_targets_;
};
