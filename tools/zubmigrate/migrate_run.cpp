#include "migrate_run.h"

#include "job_migrator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Jobs in flight for each worker, those being converted included: a few
// units of a directory each, enough to keep every worker busy while a slow
// one holds back the results behind it.
constexpr uint64_t WINDOW_PER_THREAD = 4 * RUN_JOBS;
// With --pdf-book each result holds its job's drawing (up to some 230 KB)
// until the one thread that binds the book has drawn it, and that thread
// sets the pace: a few jobs a worker keep them busy (the walk then hands on
// one job a unit).
constexpr uint64_t BOOK_WINDOW_PER_THREAD = 4;

// After a stop, how long the counting pass may go on so that the summary
// can say how many jobs were left.
constexpr auto COUNT_GRACE = 2s;

// A signal raises the stop flag without waking anyone: every wait looks at
// it again this often.
constexpr auto POLL = 100ms;

const char OUT_OF_MEMORY[] = "out of memory";

// Jobs delivered between the syncs of the file system while the run goes on.
constexpr uint64_t SYNC_EVERY = 1024;

// The results of one unit, in the unit's order; an entry stays empty for a
// job that a stop left unconverted.
struct Slot {
    size_t pending = 0;  // jobs not yet finished by a worker
    uint64_t weight = 0; // its share of the window
    std::vector<std::optional<JobResult>> results;
    std::vector<JobResult> decided;
};

// A worker's share of a unit: jobs [offset, offset + jobs.size()) of it.
struct Chunk {
    uint64_t seq = 0;
    size_t offset = 0;
    bool kept_state = false;
    std::vector<JobTask> jobs;
};

struct QueuedUnit {
    uint64_t seq = 0;
    WorkUnit unit;
    size_t taken = 0; // jobs handed to workers so far
};

// What the walk, the workers, the counting pass and the reporting thread
// share. Held by each thread, so that threads given up after a second stop
// signal never outlive it.
class RunState {
  public:
    RunState(uint64_t window, int workers, const std::atomic<int>* stop_count)
        : window_(window), workers_(static_cast<size_t>(workers)), stop_count_(stop_count) {}

    bool stopping() const { return *stop_count_ != 0 || halted_.load(); }

    // The walk: false once the run is stopping.
    bool push(WorkUnit&& unit) {
        std::unique_lock lock(m_);
        while (in_flight_ >= window_ && !stopping()) {
            space_.wait_for(lock, POLL);
        }
        if (stopping()) {
            return false;
        }
        const size_t jobs = unit.jobs.size();
        // Made whole before it is put in line: running out of memory here
        // changes nothing.
        Slot slot;
        slot.weight = std::max<uint64_t>(1, jobs > 0 ? jobs : unit.decided.size());
        slot.pending = jobs;
        if (jobs == 0) {
            slot.decided = std::move(unit.decided);
        } else {
            slot.results.resize(jobs);
        }
        slots_.push_back(std::move(slot));
        in_flight_ += slots_.back().weight;
        const uint64_t seq = next_++;
        for (const JobResult& r : slots_.back().decided) {
            found_ += r.is_job() ? 1 : 0;
        }
        found_ += jobs;
        if (jobs == 0) {
            done_.notify_one();
            return true;
        }
        try {
            queue_.push_back(QueuedUnit{seq, std::move(unit), 0});
        } catch (...) {
            slots_.back().pending = 0; // never converted, never waited for
            throw;
        }
        queued_jobs_ += jobs;
        work_.notify_one();
        return true;
    }

    // complete: every source was walked to its end.
    void walk_ended(bool complete, uint64_t links_not_followed, int list_error) {
        std::lock_guard lock(m_);
        walk_ended_ = true;
        walk_complete_ = complete;
        links_not_followed_ = links_not_followed;
        list_error_ = list_error;
        work_.notify_all();
        done_.notify_one();
    }

    // A worker: the next chunk, false when there is no more work. A unit of
    // kept state goes whole to one worker; the others are shared out in
    // chunks that shrink as the queue runs short, so that the last jobs of a
    // run, or a run of one directory, still keep every worker busy.
    bool pop(Chunk& chunk) {
        std::unique_lock lock(m_);
        while (queue_.empty() && !walk_ended_ && !stopping()) {
            work_.wait_for(lock, POLL);
        }
        if (queue_.empty()) {
            return false;
        }
        QueuedUnit& q = queue_.front();
        std::vector<JobTask>& jobs = q.unit.jobs;
        const size_t left = jobs.size() - q.taken;
        const size_t share = (queued_jobs_ + workers_ - 1) / workers_;
        const size_t n = q.unit.kept_state ? left : std::min(left, std::max<size_t>(1, share));
        chunk.seq = q.seq;
        chunk.offset = q.taken;
        chunk.kept_state = q.unit.kept_state;
        const bool unit_done = q.taken + n == jobs.size();
        chunk.jobs.clear();
        if (n > chunk.jobs.capacity() && q.taken == 0 && unit_done) {
            // A unit of kept state longer than the room the worker reserved:
            // its own vector becomes the chunk's, so that taking it still asks
            // for no memory, and the room only grows.
            chunk.jobs.swap(jobs);
        } else {
            for (size_t i = q.taken; i < q.taken + n; ++i) {
                chunk.jobs.push_back(std::move(jobs[i]));
            }
        }
        q.taken += n;
        queued_jobs_ -= n;
        if (unit_done) {
            queue_.pop_front();
        }
        if (!queue_.empty()) {
            work_.notify_one();
        }
        return true;
    }

    // The results of the first results.size() jobs of chunk: a stop may
    // have left the rest unconverted.
    void finish(const Chunk& chunk, std::vector<JobResult>& results) {
        std::lock_guard lock(m_);
        Slot& slot = slots_[chunk.seq - base_];
        for (size_t i = 0; i < results.size(); ++i) {
            // A task that proved to be no job when opened (a link out of the
            // sources) is no longer one of the jobs found.
            found_ -= results[i].is_job() ? 0 : 1;
            slot.results[chunk.offset + i] = std::move(results[i]);
        }
        slot.pending -= chunk.jobs.size();
        if (slot.pending == 0) {
            done_.notify_one();
        }
    }

    // Ends the run for all: the first reason is kept.
    void halt(const char* reason, const std::string* no_space_target = nullptr) {
        std::lock_guard lock(m_);
        if (!halted_.load()) {
            halt_reason_ = reason;
            if (no_space_target != nullptr) {
                no_space_target_ = *no_space_target;
            }
            halted_.store(true);
        }
        space_.notify_all();
        work_.notify_all();
    }

    // The results ready at the head, in order; false once everything is out.
    bool take(std::vector<JobResult>& out, RunProgress& progress) {
        std::unique_lock lock(m_);
        const auto over = [&] { return (walk_ended_ || stopping()) && slots_.empty(); };
        const auto ready = [&] { return !slots_.empty() && slots_.front().pending == 0; };
        done_.wait_for(lock, POLL, [&] { return ready() || over(); });
        while (ready()) {
            Slot& slot = slots_.front();
            for (JobResult& r : slot.decided) {
                out.push_back(std::move(r));
            }
            for (std::optional<JobResult>& r : slot.results) {
                if (r) {
                    out.push_back(std::move(*r));
                }
            }
            in_flight_ -= slot.weight;
            slots_.pop_front();
            ++base_;
        }
        space_.notify_all();
        progress.found = found_;
        progress.walk_done = walk_complete_;
        return !over();
    }

    void outcome(RunOutcome& o) {
        std::lock_guard lock(m_);
        o.failure = halt_reason_ == nullptr ? "" : halt_reason_;
        o.no_space = !no_space_target_.empty();
        o.no_space_target = no_space_target_;
        if (o.no_space) {
            o.failure.clear();
        }
        o.links_not_followed = links_not_followed_;
        o.list_error = list_error_;
    }

    // The counting pass's, read by the reporting thread.
    std::atomic<uint64_t> counted{0};
    std::atomic<bool> count_done{false};  // every source counted
    std::atomic<bool> count_ended{false}; // the pass is over, done or not
    std::atomic<bool> count_abandon{false};

  private:
    std::mutex m_;
    std::condition_variable space_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<QueuedUnit> queue_;
    std::deque<Slot> slots_; // from sequence base_ on
    uint64_t base_ = 0;
    uint64_t next_ = 0;
    uint64_t in_flight_ = 0; // the weights of slots_
    size_t queued_jobs_ = 0; // in queue_, not yet handed out
    uint64_t found_ = 0;
    bool walk_ended_ = false;
    bool walk_complete_ = false;
    uint64_t links_not_followed_ = 0;
    int list_error_ = 0;
    const uint64_t window_;
    const size_t workers_;
    const std::atomic<int>* stop_count_;
    std::atomic<bool> halted_{false};
    const char* halt_reason_ = nullptr;
    std::string no_space_target_;
};

void convert_units(const MigrateOptions& options, RunState& state) {
    std::unique_ptr<JobMigrator> migrator;
    Chunk chunk;
    try {
        migrator = std::make_unique<JobMigrator>(options);
        // Room for a run's jobs: taking a chunk then asks for no memory, so
        // a memory limit cannot end the process there.
        chunk.jobs.reserve(RUN_JOBS);
    } catch (const std::bad_alloc&) {
        state.halt(OUT_OF_MEMORY);
    }
    std::vector<JobResult> results;
    while (state.pop(chunk)) {
        results.clear();
        // A stop drops the units not begun and the rest of a chunk: every
        // job is either done whole or not at all.
        try {
            if (migrator != nullptr && !state.stopping()) {
                results.reserve(chunk.jobs.size());
                for (const JobTask& task : chunk.jobs) {
                    const bool after_previous = chunk.kept_state && !results.empty();
                    if (!after_previous) {
                        migrator->fresh_state(); // each job as batch mode converts it
                    }
                    int write_error = 0;
                    results.push_back(migrator->migrate(task, after_previous, write_error));
                    if (write_error == ENOSPC || write_error == EDQUOT) {
                        state.halt("no space", &task.target);
                    }
                    if (state.stopping()) {
                        break;
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            state.halt(OUT_OF_MEMORY);
        }
        state.finish(chunk, results);
    }
}

bool can_meet(const MigrateSources& sources) {
    // Paths from a list may repeat or meet the others anywhere.
    std::vector<std::string> roots;
    for (const auto& [source, root] : sources.roots) {
        roots.push_back(root);
    }
    return sources.list_fd >= 0 || roots_overlap(roots);
}

void walk_body(const MigrateOptions& options, const MigrateSources& sources, RunState& state) {
    try {
        SourceWalker walker(options, can_meet(sources),
                            [&](WorkUnit&& unit) { return state.push(std::move(unit)); });
        std::optional<PathList> list;
        if (sources.list_fd >= 0) {
            list.emplace(sources.list_fd, sources.list_separator, false,
                         [&] { return state.stopping(); });
        }
        int list_error = 0;
        const bool ended =
            walk_sources(options, sources, walker, list ? &*list : nullptr, list_error);
        state.walk_ended(ended && !state.stopping(), walker.links_not_followed(), list_error);
    } catch (const std::bad_alloc&) {
        state.halt(OUT_OF_MEMORY);
        state.walk_ended(false, 0, 0);
    }
}

// The same walk with nothing converted and nothing kept: its count of jobs
// is the walk's own.
void count_body(const MigrateOptions& options, const MigrateSources& sources, RunState& state) {
    try {
        SourceWalker walker(options, false, [&](WorkUnit&& unit) {
            uint64_t n = unit.jobs.size();
            for (const JobResult& r : unit.decided) {
                n += r.is_job() ? 1 : 0;
            }
            state.counted.fetch_add(n);
            return !state.count_abandon.load();
        });
        std::optional<PathList> list;
        if (sources.list_fd >= 0) {
            list.emplace(sources.list_fd, sources.list_separator, true,
                         [&] { return state.count_abandon.load(); });
        }
        int list_error = 0;
        if (walk_sources(options, sources, walker, list ? &*list : nullptr, list_error) &&
            list_error == 0 && !state.count_abandon.load()) {
            state.count_done.store(true);
        }
    } catch (const std::bad_alloc&) {
        // No count: the progress shows what the walk has seen.
    }
    state.count_ended.store(true);
}

// A list can be counted ahead only when it can be read twice.
bool countable(const MigrateSources& sources) {
    struct stat st {};
    return sources.list_fd < 0 || (fstat(sources.list_fd, &st) == 0 && S_ISREG(st.st_mode));
}

// Where the workers leave write-back to the closing sync, a sync of the
// file system now and then while the run goes on: the kernel's flusher
// writes the plots out on whatever cores are free while the thread that
// asked only waits, and the closing sync finds less left. One at a time;
// the first error is kept for the run's own.
class InterimSync {
  public:
    explicit InterimSync(int fd) : fd_(fd) {}
    InterimSync(const InterimSync&) = delete;
    InterimSync& operator=(const InterimSync&) = delete;
    ~InterimSync() { finish(); }

    // After results were delivered: done jobs so far.
    void after(uint64_t done) {
        if (fd_ < 0 || done < next_ || shared_->busy.load()) {
            return;
        }
        next_ = done + SYNC_EVERY;
        if (thread_.joinable()) {
            thread_.join();
        }
        shared_->busy.store(true);
        try {
            thread_ = std::thread([shared = shared_, fd = fd_] {
                if (syncfs(fd) != 0) {
                    int none = 0;
                    shared->error.compare_exchange_strong(none, errno);
                }
                shared->busy.store(false);
            });
        } catch (const std::exception&) {
            shared_->busy.store(false); // the closing sync does it all
        }
    }

    // errno of the first sync that failed, or 0, once none is running.
    int finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return shared_->error.load();
    }

    // After a second stop signal: nobody waits for the disk.
    void abandon() {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

  private:
    struct Shared {
        std::atomic<bool> busy{false};
        std::atomic<int> error{0};
    };
    const int fd_;
    uint64_t next_ = SYNC_EVERY;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
};

std::string thread_error(const std::exception& e) {
    const auto* sys = dynamic_cast<const std::system_error*>(&e);
    return sys != nullptr ? sys->code().message() : OUT_OF_MEMORY;
}

void refresh_count(const RunState& state, RunProgress& progress) {
    progress.counted = state.counted.load();
    progress.count_done = state.count_done.load();
}

// The workers' results handed on in the walk's order as they come, until
// the last or a second stop (abandoned); true when memory ran out.
bool deliver_all(RunState& state, const std::atomic<int>& stop_count, RunOutcome& outcome,
                 InterimSync& interim, const MigrationRun::Deliver& deliver,
                 const MigrationRun::Tick& tick) {
    RunProgress& progress = outcome.progress;
    try {
        std::vector<JobResult> ready;
        for (;;) {
            if (stop_count >= 2) {
                outcome.abandoned = true;
                return false;
            }
            ready.clear();
            const bool more = state.take(ready, progress);
            refresh_count(state, progress);
            for (const JobResult& r : ready) {
                progress.done += r.is_job() ? 1 : 0;
                deliver(r);
            }
            interim.after(progress.done);
            tick(progress);
            if (!more) {
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        state.halt(OUT_OF_MEMORY);
        return true;
    }
}

// A stopped run says how many jobs it left: the count may finish, for a
// while, unless a second stop abandons the run.
void end_count(std::thread& count, RunState& state, const std::atomic<int>& stop_count,
               RunOutcome& outcome) {
    if (!count.joinable()) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + COUNT_GRACE;
    while (!outcome.abandoned && !outcome.progress.walk_done && !state.count_ended.load() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        outcome.abandoned = stop_count >= 2;
    }
    state.count_abandon.store(true);
    if (outcome.abandoned) {
        count.detach();
    } else {
        count.join();
    }
}

} // namespace

MigrationRun::MigrationRun(const MigrateOptions& options, const std::atomic<int>* stop_count,
                           int dest_fd)
    : options_(options), stop_count_(stop_count), dest_fd_(dest_fd) {}

RunOutcome MigrationRun::run(const MigrateSources& sources, const Deliver& deliver,
                             const Tick& tick) {
    RunOutcome outcome;
    const int threads = options_.threads < 1 ? 1 : options_.threads;
    const auto state = std::make_shared<RunState>(
        (options_.pdf_book ? BOOK_WINDOW_PER_THREAD : WINDOW_PER_THREAD) *
            static_cast<uint64_t>(threads),
        threads, stop_count_);
    const MigrateOptions& options = options_;
    std::thread walk;
    try {
        walk = std::thread([state, &options, &sources] { walk_body(options, sources, *state); });
    } catch (const std::exception& e) {
        outcome.failure = "cannot start a thread: " + thread_error(e);
        return outcome;
    }
    // Fewer workers than asked for is still a run: as many as the limits allow.
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<size_t>(threads));
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([state, &options] { convert_units(options, *state); });
        }
    } catch (const std::exception& e) {
        outcome.thread_error = thread_error(e);
    }
    outcome.threads = static_cast<int>(workers.size());
    if (workers.empty()) {
        state->halt("cannot start a thread");
        walk.join();
        outcome.failure = "cannot start a thread: " + outcome.thread_error;
        return outcome;
    }
    std::thread count;
    if (countable(sources)) {
        try {
            count =
                std::thread([state, &options, &sources] { count_body(options, sources, *state); });
        } catch (const std::exception&) {
            // Without it the progress counts what the walk has seen.
        }
    }

    InterimSync interim(options.early_writeback || options.dry_run ? -1 : dest_fd_);
    const bool out_of_memory = deliver_all(*state, *stop_count_, outcome, interim, deliver, tick);
    if (!outcome.abandoned) {
        walk.join();
        for (std::thread& t : workers) {
            t.join();
        }
    }
    end_count(count, *state, *stop_count_, outcome);
    if (outcome.abandoned) {
        interim.abandon();
        // The jobs in hand may wait on a FIFO for ever: left to the end of
        // the process, with the state they hold.
        if (walk.joinable()) {
            walk.detach();
        }
        for (std::thread& t : workers) {
            if (t.joinable()) {
                t.detach();
            }
        }
    } else {
        outcome.sync_error = interim.finish();
    }
    refresh_count(*state, outcome.progress);
    state->outcome(outcome);
    outcome.interrupted = *stop_count_ != 0;
    if (out_of_memory) {
        throw std::bad_alloc();
    }
    return outcome;
}
