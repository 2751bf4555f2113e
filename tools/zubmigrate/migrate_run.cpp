#include "migrate_run.h"

#include "job_migrator.h"
#include "migrate_walk.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Units in flight beyond those being converted: enough to keep every worker
// busy while a slow unit holds back the ones behind it.
constexpr uint64_t WINDOW_PER_THREAD = 64;

struct Slot {
    bool ready = false;
    std::vector<JobResult> results;
};

// What the walk, the workers and the reporting thread share.
class RunState {
  public:
    RunState(uint64_t window, const volatile std::sig_atomic_t* flag)
        : window_(window), flag_(flag) {}

    bool stopping() const { return *flag_ != 0 || no_space_.load(); }

    // The walk: false once the run is stopping.
    bool push(WorkUnit&& unit) {
        std::unique_lock lock(m_);
        space_.wait(lock, [&] { return next_ - base_ < window_ || stopping(); });
        if (stopping()) {
            return false;
        }
        const uint64_t seq = next_++;
        slots_.emplace_back();
        for (const JobResult& r : unit.decided) {
            found_ += r.is_job ? 1 : 0;
        }
        found_ += unit.jobs.size();
        if (unit.jobs.empty()) {
            slots_.back().results = std::move(unit.decided);
            slots_.back().ready = true;
            done_.notify_one();
        } else {
            queue_.emplace_back(seq, std::move(unit));
            work_.notify_one();
        }
        return true;
    }

    void walk_finished() {
        std::lock_guard lock(m_);
        walk_done_ = true;
        work_.notify_all();
        done_.notify_one();
    }

    // A worker: false when there is no more work.
    bool pop(uint64_t& seq, WorkUnit& unit) {
        std::unique_lock lock(m_);
        work_.wait(lock, [&] { return !queue_.empty() || walk_done_; });
        if (queue_.empty()) {
            return false;
        }
        seq = queue_.front().first;
        unit = std::move(queue_.front().second);
        queue_.pop_front();
        return true;
    }

    void finish(uint64_t seq, std::vector<JobResult>&& results) {
        std::lock_guard lock(m_);
        Slot& slot = slots_[seq - base_];
        slot.results = std::move(results);
        slot.ready = true;
        done_.notify_one();
    }

    void out_of_space(const std::string& target) {
        std::lock_guard lock(m_);
        if (!no_space_.exchange(true)) {
            no_space_target_ = target;
        }
        space_.notify_all();
    }

    // The results ready at the head, in order; false once everything is out.
    bool take(std::vector<JobResult>& out, RunProgress& progress) {
        std::unique_lock lock(m_);
        done_.wait_for(lock, std::chrono::milliseconds(100), [&] {
            return (!slots_.empty() && slots_.front().ready) || (walk_done_ && slots_.empty());
        });
        while (!slots_.empty() && slots_.front().ready) {
            for (JobResult& r : slots_.front().results) {
                out.push_back(std::move(r));
            }
            slots_.pop_front();
            ++base_;
        }
        space_.notify_all();
        progress.found = found_;
        progress.walk_done = walk_done_;
        return !(walk_done_ && slots_.empty());
    }

    std::string no_space_target() {
        std::lock_guard lock(m_);
        return no_space_target_;
    }
    uint64_t found() {
        std::lock_guard lock(m_);
        return found_;
    }

  private:
    std::mutex m_;
    std::condition_variable space_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::pair<uint64_t, WorkUnit>> queue_;
    std::deque<Slot> slots_; // from sequence base_ on
    uint64_t base_ = 0;
    uint64_t next_ = 0;
    uint64_t found_ = 0;
    bool walk_done_ = false;
    const uint64_t window_;
    const volatile std::sig_atomic_t* flag_;
    std::atomic<bool> no_space_{false};
    std::string no_space_target_;
};

void convert_units(const MigrateOptions& options, RunState& state) {
    JobMigrator migrator(options);
    uint64_t seq = 0;
    WorkUnit unit;
    while (state.pop(seq, unit)) {
        std::vector<JobResult> results;
        // A stop drops the units not begun and the rest of a range unit:
        // every job is either done whole or not at all.
        if (!state.stopping()) {
            migrator.fresh_state();
            for (const JobTask& task : unit.jobs) {
                int write_error = 0;
                results.push_back(migrator.migrate(task, unit.kept_state, write_error));
                if (write_error == ENOSPC || write_error == EDQUOT) {
                    state.out_of_space(task.target);
                }
                if (state.stopping()) {
                    break;
                }
            }
        }
        state.finish(seq, std::move(results));
    }
}

void walk_sources(const MigrateOptions& options, MigrateSources& sources, RunState& state) {
    std::vector<std::string> roots;
    for (const auto& [source, root] : sources.roots) {
        roots.push_back(root);
    }
    // Paths from a list may repeat or meet the others anywhere.
    const bool can_meet = sources.list != nullptr || roots_overlap(roots);
    SourceWalker walker(options, can_meet,
                        [&](WorkUnit&& unit) { return state.push(std::move(unit)); });
    bool go_on = true;
    for (const auto& [source, root] : sources.roots) {
        if (!(go_on = walker.walk(source, root))) {
            break;
        }
    }
    if (go_on && sources.list != nullptr) {
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n = 0;
        while (go_on && (n = getline(&line, &cap, sources.list)) > 0) {
            std::string path(line, static_cast<size_t>(n));
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
                path.pop_back();
            }
            if (path.empty()) {
                continue;
            }
            std::string rel;
            const char* refused = nullptr;
            if (!mirrored_relative(path, rel) || rel.empty()) {
                refused = "a listed path must stay below its directory to be mirrored";
            } else if (lies_inside(options.dest, path)) {
                refused = "the destination lies inside this source";
            }
            if (refused != nullptr) {
                WorkUnit unit;
                JobResult r;
                r.source = path;
                r.status = JobStatus::failed;
                r.reason = refused;
                unit.decided.push_back(std::move(r));
                go_on = state.push(std::move(unit));
                continue;
            }
            go_on = walker.walk(path, options.dest + "/" + rel);
        }
        std::free(line);
    }
    state.walk_finished();
}

} // namespace

MigrationRun::MigrationRun(const MigrateOptions& options,
                           const volatile std::sig_atomic_t* stop_flag)
    : options_(options), stop_flag_(stop_flag) {}

RunOutcome MigrationRun::run(MigrateSources& sources, const Deliver& deliver, const Tick& tick) {
    const int threads = options_.threads < 1 ? 1 : options_.threads;
    RunState state(WINDOW_PER_THREAD * static_cast<uint64_t>(threads), stop_flag_);
    std::thread walk([&] { walk_sources(options_, sources, state); });
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] { convert_units(options_, state); });
    }
    RunProgress progress;
    std::vector<JobResult> ready;
    bool more = true;
    while (more) {
        ready.clear();
        more = state.take(ready, progress);
        for (const JobResult& r : ready) {
            progress.done += r.is_job ? 1 : 0;
            deliver(r);
        }
        tick(progress);
    }
    walk.join();
    for (std::thread& t : workers) {
        t.join();
    }
    RunOutcome outcome;
    outcome.interrupted = *stop_flag_ != 0;
    outcome.no_space_target = state.no_space_target();
    outcome.no_space = !outcome.no_space_target.empty();
    const uint64_t found = state.found();
    outcome.dropped = found > progress.done ? found - progress.done : 0;
    return outcome;
}
