// The walk of the sources: job files found one directory at a time, in name
// order, each with the place of its plot file under the destination. Only
// the directories on the way down are held, never the whole tree.
#pragma once

#include "migrate_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The plot file of a job: its name with the extension replaced by .plt.
std::string plot_name_for(const std::string& job_name);

// A path from a list, mirrored as given under the destination: false for
// one that climbs out of it with "..".
bool mirrored_relative(const std::string& path, std::string& relative);

// Where a source given on the command line lands: its last component under
// the destination, as a recursive copy places it; standard input ("-") as
// stdin.plt.
std::string target_root_for(const std::string& dest, const std::string& source);

// True when dest is source or lies below it, with links resolved: a run
// would convert what it writes.
bool lies_inside(const std::string& dest, const std::string& source);

// True when two of the roots are one another's or one lies in the other, so
// that two sources can meet on one target.
bool roots_overlap(std::vector<std::string> roots);

// The shard, 1 to count, that --shard gives a plot: FNV-1a 64 of the bytes of
// its path below dest (in a range run, of its directory's path below dest),
// modulo count, plus 1. The path's bytes are all it depends on, so every
// version on every machine splits an archive alike, and two jobs that meet
// on one plot file, or share a directory's kept state, share a shard.
int shard_of(const std::string& dest, const std::string& target, bool range, int count);

// The entries of a --files-from list, read as they come: one a line, or
// ended by NUL bytes with -0. A list from a pipe or a terminal is waited on
// in short steps, so that a stop is seen while it is silent.
class PathList {
  public:
    // An entry longer than this is no path: it is refused, not held.
    static constexpr size_t MAX_ENTRY = 65536;

    // own_offset: read with pread from the start, leaving the descriptor's
    // offset to another reader (a regular file only).
    PathList(int fd, char separator, bool own_offset, std::function<bool()> stopping);

    // The next entry, empty ones passed over; false at the end, on a stop or
    // on a read error (error() then says which). too_long is set for an
    // entry cut at MAX_ENTRY bytes.
    bool next(std::string& entry, bool& too_long);
    int error() const { return error_; }

  private:
    bool fill();

    int fd_;
    char separator_;
    bool own_offset_;
    bool waits_;
    std::function<bool()> stopping_;
    std::vector<char> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    off_t offset_ = 0;
    bool eof_ = false;
    int error_ = 0;
};

// The sources of a run: the roots named on the command line and the list.
struct MigrateSources {
    // A source with the root its tree is mirrored under.
    std::vector<std::pair<std::string, std::string>> roots;
    // --files-from: the list's descriptor, or -1.
    int list_fd = -1;
    std::string list_name;
    char list_separator = '\n'; // '\0' with -0
    // --base: listed paths are read below it and mirrored as they stand
    // below it; "" mirrors each as written.
    std::string base;
};

class SourceWalker {
  public:
    // emit gets each unit in order; false from it ends the walk.
    using Emit = std::function<bool(WorkUnit&&)>;
    SourceWalker(const MigrateOptions& options, bool targets_can_meet, Emit emit);

    // A job file or a directory searched below; false when emit ended it.
    // named: given on the command line, so read whatever kind of file it is.
    bool walk(const std::string& source, const std::string& target_root, bool named);

    // A source that is not walked, with the reason.
    bool refuse(const std::string& source, zub3::Reason code, const std::string& reason) {
        return emit_problem(source, "", ResultKind::source, code, reason);
    }

    // Links to directories passed over (without -L).
    uint64_t links_not_followed() const { return links_not_followed_; }

    // The real paths of the run's sources, which a job found in a walk must
    // lie below as it is opened; null (the default, and with -L): anywhere.
    void confine(std::shared_ptr<const std::vector<std::string>> roots) {
        roots_ = std::move(roots);
    }

  private:
    // Every unit goes out here: its rows numbered in the order of the whole
    // run, then kept only when it belongs to this run's shard.
    bool deliver(WorkUnit&& unit);
    bool emit_job(std::vector<JobTask>& unit, JobTask task);
    bool emit_one(JobTask task);
    bool emit_problem(const std::string& source, const std::string& target, ResultKind kind,
                      zub3::Reason code, const std::string& reason);
    bool emit_run_job(JobTask task);
    bool flush_run();
    bool flush_range();
    bool is_job_name(std::string_view name) const;
    void widen_roots(const std::string& dir);

    const MigrateOptions& options_;
    bool targets_can_meet_;
    Emit emit_;
    // The jobs of fresh state of the directory in hand, not yet handed on.
    std::vector<JobTask> run_unit_;
    // The numbered jobs of the directory in hand, for --range.
    std::vector<JobTask> range_unit_;
    // The plot names of the directory in hand, each with the job that took
    // it: 0001.job and 0001.JOB meet.
    std::unordered_map<std::string, std::string> here_;
    // Every target so far, by a hash, with the source that took it; only
    // where sources can meet.
    std::unordered_map<uint64_t, std::string> seen_targets_;
    uint64_t links_not_followed_ = 0;
    uint64_t next_ordinal_ = 1;
    std::shared_ptr<const std::vector<std::string>> roots_;
    // roots_, or for a listed directory that lies outside them, roots_ and it.
    std::shared_ptr<const std::vector<std::string>> walk_roots_;
};

// A listed directory, or the directory of a listed file, is a source of its
// own when no link leads to it (its real path is the path as listed): roots
// and it. One reached through a link is read only where it lies below roots.
std::shared_ptr<const std::vector<std::string>>
widened_roots(const std::shared_ptr<const std::vector<std::string>>& roots, const std::string& dir);

// The real paths of the trees a run reads: each SOURCE, and with a list its
// --base (without one, each listed path widens them on its own). Relative
// paths are taken from cwd ("": the process's); a source that cannot be
// reached is left out.
std::vector<std::string> source_roots(const std::vector<std::string>& sources, bool listed,
                                      const std::string& base, const std::string& cwd);

// Every source in order through walker: the roots, then the list. false
// when the walker's emit ended it; list_error gets the errno of a list that
// could not be read to its end.
bool walk_sources(const MigrateOptions& options, const MigrateSources& sources,
                  SourceWalker& walker, PathList* list, int& list_error);
