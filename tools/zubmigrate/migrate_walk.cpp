/*
 * Turns the sources of a run, roots and an optional list, into work units of jobs and refusals,
 * each job paired with the path of its plot file. walk_sources feeds each source to
 * SourceWalker::walk, whose callback sorts what zub3::walk_tree reports into held jobs, refusals
 * and passed-over names. Fresh jobs gather in run_unit_ and numbered ones of a range run in
 * range_unit_; both must be flushed before the walk enters another directory and once more at its
 * end. Units leave through deliver, which gives out ordinals, applies the shard filter and calls
 * emit. A false from emit travels back up through each caller and ends the run.
 */
#include "migrate_walk.h"

#include "ascii_case.h"
#include "open_below.h"
#include "quote_name.h"
#include "tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using zub3::lies_below;
using zub3::quote_name;
using zub3::WalkEntry;
using zub3::WalkEvent;

namespace {

// Five characters at least, so a file named just ".job", which has no stem, does not count as a
// job.
bool ends_with_job(std::string_view name) {
    return name.size() >= 5 && zub3::ascii_iequal(name.substr(name.size() - 4), ".job");
}

// A range run's job: four digits and .job, as the interactive run names them.
bool is_numbered_job(std::string_view name) {
    return name.size() == 8 && ends_with_job(name) &&
           std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

// An empty dir gives the name alone, not "/name", which would turn a relative path into an
// absolute one.
std::string join(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Names the winner and the rule, so that a person can tell which plot file
// they have.
std::string collision(const std::string& target, const std::string& winner) {
    return "target " + quote_name(target) + " belongs to " + quote_name(winner) +
           ", the first source in walk order";
}

uint64_t hash_path(std::string_view path) {
    // FNV-1a 64: stable across runs, versions and machines, so results do
    // not depend on the library's seed. --shard's split is made of it and
    // must never change.
    uint64_t h = 14695981039346656037ULL; // the standard offset basis
    for (const char c : path) {
        // The cast matters: where char is signed, a byte above 127 would be sign-extended and flip
        // the high bits of h, so a non-ASCII path would hash differently from one machine to
        // another.
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    }
    return h;
}

// Works on the text alone, without touching the disk: "out/./a" and "out//a" both give "out/a",
// while links stay unresolved.
std::string normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

} // namespace

int shard_of(const std::string& dest, const std::string& target, bool range, int count) {
    std::string_view key = target;
    std::string_view prefix = dest;
    // Trailing slashes go, so that "out" and "out/" split alike; a dest of "/" keeps its one
    // slash.
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.remove_suffix(1);
    }
    // The prefix must end at a component boundary: for dest "out", "out/a/b.plt" becomes
    // "a/b.plt", but "output/b.plt" is left whole.
    if (!prefix.empty() && key.starts_with(prefix) && key.size() > prefix.size() &&
        (prefix.back() == '/' || key[prefix.size()] == '/')) {
        key.remove_prefix(prefix.size());
        while (!key.empty() && key.front() == '/') {
            key.remove_prefix(1);
        }
    }
    // A range run hashes the directory alone, so "a/0001.plt" and "a/0002.plt" both hash "a" and
    // stay together. A plot directly below dest hashes the empty string.
    if (range) {
        const size_t slash = key.rfind('/');
        key = slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
    }
    // The modulo is taken unsigned, before the narrowing to int, so the result stays within 1 to
    // count. count must not be zero.
    return static_cast<int>(hash_path(key) % static_cast<uint64_t>(count)) + 1;
}

std::string plot_name_for(const std::string& job_name) {
    const size_t slash = job_name.rfind('/');
    const size_t dot = job_name.rfind('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts as an extension only after the first character of the last component. In
    // "a.b/job" the dot is at 1 and base is 4, so the result is "a.b/job.plt"; ".job" gives
    // ".job.plt".
    if (dot == std::string::npos || dot <= base) {
        return job_name + ".plt";
    }
    return job_name.substr(0, dot) + ".plt";
}

bool mirrored_relative(const std::string& path, std::string& relative) {
    // Normalizing comes first, so "a/../b" passes as "b" and only a ".." that cannot be cancelled
    // is refused. relative_path drops a leading slash: "/x/y" is mirrored as "x/y".
    std::filesystem::path rel = std::filesystem::path(path).lexically_normal().relative_path();
    for (const auto& part : rel) {
        if (part == "..") {
            return false;
        }
    }
    relative = rel.string();
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return true;
}

std::string target_root_for(const std::string& dest, const std::string& source) {
    if (source == "-") {
        return join(dest, "stdin");
    }
    const std::filesystem::path p = std::filesystem::path(source).lexically_normal();
    // A trailing slash leaves no filename, so the name comes from the parent: "/a/b/" gives "b".
    // Sources such as "/", "." or ".." have no name of their own, and their contents land directly
    // in dest.
    std::string name =
        p.has_filename() ? p.filename().string() : p.parent_path().filename().string();
    if (name.empty() || name == "." || name == "..") {
        return dest;
    }
    return join(dest, name);
}

bool lies_inside(const std::string& dest, const std::string& source) {
    std::error_code ec;
    const auto src = std::filesystem::canonical(source, ec);
    if (ec) {
        return false;
    }
    // The destination may not exist yet, which canonical would report as an error;
    // weakly_canonical resolves the part that exists and keeps the rest as text.
    const auto dst = std::filesystem::weakly_canonical(dest, ec);
    if (ec) {
        return false;
    }
    // With src "/a/b", a dst of "/a/b/out" gives "out" and one equal to src gives ".", both
    // inside; "/a/c" gives "../c", which is outside.
    const auto rel = dst.lexically_relative(src);
    return !rel.empty() && *rel.begin() != "..";
}

bool roots_overlap(std::vector<std::string> roots) {
    for (auto& r : roots) {
        r = normal(r);
        // The closing slash keeps "out/a" from passing as a prefix of "out/ab/".
        if (r.back() != '/') {
            r += '/';
        }
    }
    std::sort(roots.begin(), roots.end());
    // Comparing neighbours is enough: in sorted order whatever stands between a root and a path
    // below it also begins with that root, so the entry right after a containing root shows the
    // overlap.
    for (size_t i = 1; i < roots.size(); ++i) {
        if (roots[i].compare(0, roots[i - 1].size(), roots[i - 1]) == 0) {
            return true;
        }
    }
    return false;
}

PathList::PathList(int fd, char separator, bool own_offset, std::function<bool()> stopping)
    : fd_(fd), separator_(separator), own_offset_(own_offset), stopping_(std::move(stopping)) {
    struct stat st {};
    // Anything but a regular file, or a descriptor fstat cannot judge, is polled before it is
    // read, since a read on it could block and hide a stop.
    waits_ = !(fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
    buffer_.resize(16384);
}

// Replaces the whole buffer, so it may be called only once next has used up what was there. A stop
// returns false with error_ still 0, which is how it differs from a failed read. End of input
// returns true with eof_ set and an empty buffer.
bool PathList::fill() {
    start_ = end_ = 0;
    for (;;) {
        if (stopping_ && stopping_()) {
            return false;
        }
        if (waits_) {
            pollfd p{fd_, POLLIN, 0};
            // The wait ends after 100 ms at most, and a timeout goes back to the top of the loop,
            // where stopping_ is asked again.
            const int ready = poll(&p, 1, 100);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready < 0) {
                error_ = errno;
                return false;
            }
        }
        const ssize_t n = own_offset_ ? pread(fd_, buffer_.data(), buffer_.size(), offset_)
                                      : read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            error_ = errno;
            return false;
        }
        eof_ = n == 0;
        offset_ += n;
        end_ = static_cast<size_t>(n);
        return true;
    }
}

bool PathList::next(std::string& entry, bool& too_long) {
    entry.clear();
    too_long = false;
    for (;;) {
        if (start_ == end_) {
            // A last entry without its separator is still handed out. The next call finds the
            // buffer empty and eof_ set, and returns false.
            if (eof_) {
                return !entry.empty() || too_long;
            }
            if (!fill()) {
                return false;
            }
            continue;
        }
        const char* from = buffer_.data() + start_;
        const size_t n = end_ - start_;
        const auto* hit = static_cast<const char*>(std::memchr(from, separator_, n));
        const size_t take = hit != nullptr ? static_cast<size_t>(hit - from) : n;
        // An entry may span several fills, so the room left is counted from what it already holds.
        // At 65536 bytes it is still whole; one byte more sets too_long, and the rest is skipped
        // up to the separator without being stored.
        const size_t room = MAX_ENTRY - std::min(entry.size(), MAX_ENTRY);
        too_long = too_long || take > room;
        entry.append(from, std::min(take, room));
        start_ += take;
        if (hit != nullptr) {
            ++start_;
            if (!entry.empty() || too_long) {
                return true;
            }
        }
    }
}

SourceWalker::SourceWalker(const MigrateOptions& options, bool targets_can_meet, Emit emit)
    : options_(options), targets_can_meet_(targets_can_meet), emit_(std::move(emit)) {}

bool SourceWalker::deliver(WorkUnit&& unit) {
    // Ordinals are given before the shard filter, so a row has the same number in whichever shard
    // it ends up. With next_ordinal_ at 7, a unit of three jobs takes 7, 8 and 9 and the next
    // starts at 10, even if this shard drops all three.
    uint64_t ordinal = next_ordinal_;
    next_ordinal_ += unit.decided.size() + unit.jobs.size();
    for (JobResult& r : unit.decided) {
        r.ordinal = ordinal++;
    }
    for (JobTask& task : unit.jobs) {
        task.ordinal = ordinal++;
    }
    if (options_.shards > 1) {
        // Rows about no plot file (a directory, a source, a FIFO) go with
        // shard 1, so that merged shards give each once.
        const auto mine = [&](const std::string& target) {
            return (target.empty() ? 1
                                   : shard_of(options_.dest, target, options_.range,
                                              options_.shards)) == options_.shard;
        };
        // Units of kept state and units of refusals are kept or dropped whole, judged by their
        // first row: in a range run shard_of looks at the directory, which the jobs of a kept
        // state share. The front() calls need a unit that is not empty, which the flush methods
        // see to. A dropped unit returns true, so the walk goes on.
        if (!unit.jobs.empty() && !unit.kept_state) {
            // A run of fresh jobs: each goes with its own target's shard.
            std::erase_if(unit.jobs, [&](const JobTask& t) { return !mine(t.target); });
            if (unit.jobs.empty()) {
                return true;
            }
        } else if (!mine(unit.jobs.empty() ? unit.decided.front().target
                                           : unit.jobs.front().target)) {
            return true;
        }
    }
    return emit_(std::move(unit));
}

bool SourceWalker::is_job_name(std::string_view name) const {
    return options_.all_files || ends_with_job(name);
}

// Flushes run_unit_ but not range_unit_: numbered jobs stay held until their directory ends, so a
// refusal met among them gets a lower ordinal than they do.
bool SourceWalker::emit_problem(const std::string& source, const std::string& target,
                                ResultKind kind, zub3::Reason code, const std::string& reason) {
    // After the jobs before it, which may still be held.
    if (!flush_run()) {
        return false;
    }
    WorkUnit unit;
    JobResult r;
    r.source = source;
    r.target = target;
    r.status = JobStatus::failed;
    r.reason_code = code;
    r.reason = reason;
    r.kind = kind;
    unit.decided.push_back(std::move(r));
    return deliver(std::move(unit));
}

// A target met before is refused here, in walk order, so that which of two
// sources wins never depends on the threads.
bool SourceWalker::emit_job(std::vector<JobTask>& unit, JobTask task) {
    if (targets_can_meet_) {
        // try_emplace leaves an existing entry alone, so the first source keeps the target and is
        // the one named in each later refusal. Normalizing first makes two spellings of one path
        // meet.
        const auto [taken, fresh] =
            seen_targets_.try_emplace(hash_path(normal(task.target)), task.source);
        if (!fresh) {
            return emit_problem(task.source, task.target, ResultKind::job,
                                zub3::Reason::target_collision,
                                collision(task.target, taken->second));
        }
    }
    unit.push_back(std::move(task));
    return true;
}

bool SourceWalker::emit_one(JobTask task) {
    if (!flush_run()) {
        return false;
    }
    std::vector<JobTask> one;
    if (!emit_job(one, std::move(task))) {
        return false;
    }
    // True from emit_job does not mean the job was queued: a refused one has already gone out as a
    // problem row, and there is nothing left to deliver.
    if (one.empty()) {
        return true;
    }
    WorkUnit unit;
    unit.jobs = std::move(one);
    return deliver(std::move(unit));
}

// A job of fresh state, handed on with the others of its directory.
bool SourceWalker::emit_run_job(JobTask task) {
    if (!emit_job(run_unit_, std::move(task))) {
        return false;
    }
    // A book's drawings are held until it binds them: one job a unit there.
    return run_unit_.size() < (options_.pdf_book ? 1 : RUN_JOBS) || flush_run();
}

bool SourceWalker::flush_run() {
    if (run_unit_.empty()) {
        return true;
    }
    WorkUnit unit;
    unit.jobs = std::move(run_unit_);
    run_unit_.clear();
    return deliver(std::move(unit));
}

// The numbered jobs keep one state in number order; the others of their
// directory went before them, each fresh, which the kept state never sees.
bool SourceWalker::flush_range() {
    if (range_unit_.empty()) {
        return true;
    }
    WorkUnit unit;
    unit.jobs = std::move(range_unit_);
    unit.kept_state = true;
    range_unit_.clear();
    return deliver(std::move(unit));
}

bool SourceWalker::walk(const std::string& source, const std::string& target_root, bool named) {
    if (named && source == "-") {
        // The root "out/stdin" becomes "out/stdin.plt". A "-" read from a list is not named and is
        // walked as an ordinary path.
        return emit_one(JobTask{source, plot_name_for(target_root), true});
    }
    zub3::WalkOptions walk_options;
    walk_options.follow_links = options_.follow_links;
    std::string target_dir = target_root;
    here_.clear();
    // Starts again from the run's own roots, so that what one listed source widened does not carry
    // over to the next.
    walk_roots_ = roots_;
    const bool done = zub3::walk_tree(source, walk_options, [&](const WalkEntry& e) {
        const std::string path(e.path);
        const std::string_view name = last_component(e.path);
        switch (e.event) {
        case WalkEvent::missing:
            return emit_problem(path, "", ResultKind::source, zub3::Reason::source_missing,
                                zub3::walk_fault(e));
        case WalkEvent::directory:
            // The directory before this one is finished here, fresh jobs first and numbered ones
            // after. This must come before here_ and target_dir change, and it relies on a
            // directory's files arriving before the next directory event.
            if (!flush_run() || !flush_range()) {
                return false;
            }
            if (e.root && !named && roots_) {
                widen_roots(path);
            }
            here_.clear();
            target_dir = e.relative.empty() ? target_root : join(target_root, e.relative);
            return true;
        case WalkEvent::file:
        case WalkEvent::special:
            if (e.root) {
                // A name given on its own is tried whatever its extension.
                if (e.event == WalkEvent::special && !named) {
                    return emit_problem(path, "", ResultKind::file, zub3::Reason::not_a_job,
                                        zub3::walk_fault(e));
                }
                JobTask task{path, plot_name_for(target_root), named};
                // A named file gets no roots and so is not confined; a listed one is confined to
                // the run's roots, with its own directory added where widened_roots allows it.
                if (!named && roots_) {
                    widen_roots(std::filesystem::path(path).parent_path().string());
                    task.roots = walk_roots_;
                }
                return emit_one(std::move(task));
            }
            // Other names are passed over without a row, special files among them.
            if (!is_job_name(name)) {
                return true;
            }
            if (e.event == WalkEvent::special) {
                return emit_problem(path, "", ResultKind::file, zub3::Reason::not_a_job,
                                    zub3::walk_fault(e));
            } else {
                const std::string plot = plot_name_for(std::string(name));
                std::string target = join(target_dir, plot);
                // Checked even when targets_can_meet_ is false, since two names in one directory
                // can still give one plot: with all_files, "a.job" and "a.txt" both make "a.plt".
                const auto [taken, fresh] = here_.try_emplace(plot, path);
                if (!fresh) {
                    return emit_problem(path, target, ResultKind::job,
                                        zub3::Reason::target_collision,
                                        collision(target, taken->second));
                }
                JobTask task{path, std::move(target), false};
                task.roots = walk_roots_;
                // Numbered jobs are held without a size limit, because splitting them over two
                // units would break the state they share.
                if (options_.range && is_numbered_job(name)) {
                    return emit_job(range_unit_, std::move(task));
                }
                return emit_run_job(std::move(task));
            }
        case WalkEvent::directory_link:
            ++links_not_followed_;
            return true;
        case WalkEvent::unreadable:
            // emit_problem would flush the fresh jobs by itself; the numbered ones are flushed
            // here too, so that all jobs found earlier come before this row.
            return flush_run() && flush_range() &&
                   emit_problem(path, "", e.root ? ResultKind::source : ResultKind::directory,
                                zub3::Reason::cannot_read_directory, zub3::walk_fault(e));
        case WalkEvent::loop:
            return flush_run() && flush_range() &&
                   emit_problem(path, "", ResultKind::directory, zub3::Reason::symlink_loop,
                                zub3::walk_fault(e));
        }
        return true;
    });
    // No directory event follows the last directory, so without these flushes its held jobs would
    // be lost.
    return done && flush_run() && flush_range();
}

void SourceWalker::widen_roots(const std::string& dir) {
    walk_roots_ = widened_roots(roots_, dir);
}

std::shared_ptr<const std::vector<std::string>>
widened_roots(const std::shared_ptr<const std::vector<std::string>>& roots,
              const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path listed = fs::absolute(dir.empty() ? "." : dir, ec).lexically_normal();
    const fs::path real = fs::canonical(dir.empty() ? "." : dir, ec);
    // Expects roots not to be null, as both callers check. A directory that cannot be resolved, or
    // that already lies below a root, adds nothing.
    if (ec || lies_below(real.string(), *roots)) {
        return roots;
    }
    // Normalizing keeps a trailing slash and canonical gives none, so "/data/b/" would otherwise
    // look like a link to "/data/b".
    std::string lexical = listed.string();
    while (lexical.size() > 1 && lexical.back() == '/') {
        lexical.pop_back();
    }
    if (lexical != real.string()) {
        return roots;
    }
    // A new list is made instead of extending the old one, which jobs already handed on may still
    // share.
    auto wider = std::make_shared<std::vector<std::string>>(*roots);
    wider->push_back(real.string());
    return wider;
}

std::vector<std::string> source_roots(const std::vector<std::string>& sources, bool listed,
                                      const std::string& base, const std::string& cwd) {
    namespace fs = std::filesystem;
    std::vector<std::string> roots;
    std::error_code ec;
    const fs::path from = cwd.empty() ? fs::current_path(ec) : fs::path(cwd);
    const auto add = [&](const std::string& path) {
        std::error_code bad;
        // An absolute path replaces from in the join, so cwd matters to relative ones alone.
        const fs::path real = fs::canonical(from / path, bad);
        if (!bad) {
            roots.push_back(real.string());
        }
    };
    for (const std::string& source : sources) {
        if (source != "-") {
            add(source);
        }
    }
    if (listed && !base.empty()) {
        add(base);
    }
    return roots;
}

bool walk_sources(const MigrateOptions& options, const MigrateSources& sources,
                  SourceWalker& walker, PathList* list, int& list_error) {
    list_error = 0;
    // When links are followed confine is not called, the walker's roots stay null and no job is
    // tied to a source tree.
    if (!options.follow_links) {
        std::vector<std::string> named;
        for (const auto& [source, root] : sources.roots) {
            named.push_back(source);
        }
        walker.confine(std::make_shared<const std::vector<std::string>>(
            source_roots(named, list != nullptr, sources.base, "")));
    }
    for (const auto& [source, root] : sources.roots) {
        if (!walker.walk(source, root, true)) {
            return false;
        }
    }
    if (list == nullptr) {
        return true;
    }
    std::string entry;
    bool too_long = false;
    while (list->next(entry, too_long)) {
        if (sources.list_separator == '\n') {
            // Lists with CRLF line ends lose the CR here. In a NUL-separated list a CR can be part
            // of the name and stays.
            while (!entry.empty() && entry.back() == '\r') {
                entry.pop_back();
            }
        }
        if (too_long) {
            if (!walker.refuse(entry.substr(0, 64) + "...", zub3::Reason::listed_path_refused,
                               "a listed path longer than " + std::to_string(PathList::MAX_ENTRY) +
                                   " bytes")) {
                return false;
            }
            continue;
        }
        if (entry.empty()) {
            continue;
        }
        std::string rel;
        // An entry such as "/" leaves nothing to mirror and is refused like one that climbs out.
        if (!mirrored_relative(entry, rel) || rel.empty()) {
            if (!walker.refuse(entry, zub3::Reason::listed_path_refused,
                               "a listed path must stay below its directory to be mirrored")) {
                return false;
            }
            continue;
        }
        // With base "in", the entry "/a/x.job" is read from "in/a/x.job"; without one it is read
        // as written. Either way its root is "a/x.job" below dest, which walk turns into
        // "a/x.plt".
        const std::string path = sources.base.empty() ? entry : join(sources.base, rel);
        if (lies_inside(options.dest, path)) {
            if (!walker.refuse(path, zub3::Reason::destination_inside,
                               "the destination lies inside this source")) {
                return false;
            }
            continue;
        }
        if (!walker.walk(path, join(options.dest, rel), false)) {
            return false;
        }
    }
    // next returns false alike for the end, a stop and a read error, so the result is true even
    // for a list that broke off; the caller must look at list_error as well.
    list_error = list->error();
    return true;
}
