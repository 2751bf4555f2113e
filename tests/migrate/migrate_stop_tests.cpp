// How a run ends when it cannot finish: stop signals, a kill, and limits on
// threads and memory. A FIFO named as a SOURCE holds the run at a known
// job; the report must always be the previous one or a true one, and the
// program must never abort.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_text;

namespace {

constexpr int BEFORE = 40; // jobs ahead of the held one
constexpr int AFTER = 40;  // and behind it

const std::string OLD_REPORT = "source,target\nold,report\n";

struct Held {
    ScratchDir dir{"zub-stop"};
    fs::path fifo = dir / "held.job";
    fs::path report = dir / "r.csv";
    fs::path err = dir / "err";
    std::vector<uint8_t> job = read_bytes(GOLDEN / "batch/0001.job");
    pid_t pid = -1;

    Held() {
        for (int i = 1; i <= BEFORE + AFTER; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.job", i);
            test_support::write_bytes(dir / (i <= BEFORE ? "a" : "b") / name, job);
        }
        mkfifo(fifo.c_str(), 0600);
        write_text(report, OLD_REPORT);
        write_text(dir / "in", "");
    }
    ~Held() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Started; true once it waits at the held job.
    bool start() {
        pid = fork();
        if (pid == 0) {
            const int in = open((dir / "in").c_str(), O_RDONLY);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(e, 1);
            dup2(e, 2);
            execl(ZUBMIGRATE_BIN, ZUBMIGRATE_BIN, "-j", "2", (dir / "a").c_str(), fifo.c_str(),
                  (dir / "b").c_str(), "-o", (dir / "out").c_str(), "--report", report.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The run opens the FIFO once the jobs before it are out.
        for (int i = 0; i < 500; ++i) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                writer = fd;
                return true;
            }
            usleep(10 * 1000);
        }
        return false;
    }
    // The jobs ahead of the held one all done: a worker may open the FIFO
    // while another still converts them.
    bool wait_ahead() const {
        for (int i = 0; i < 1000; ++i) {
            if (files_below(dir / "out/a").size() == static_cast<size_t>(BEFORE)) {
                return true;
            }
            usleep(10 * 1000);
        }
        return false;
    }
    void feed() {
        fcntl(writer, F_SETFL, 0);
        ASSERT_EQ(write(writer, job.data(), job.size()), static_cast<ssize_t>(job.size()));
        close(writer);
        writer = -1;
    }
    // The wait status, within a bound.
    int wait_end() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            usleep(10 * 1000);
        }
        return -1;
    }
    // Every row's target exists and is the whole plot.
    void expect_rows_true(const std::vector<std::string>& csv) {
        const auto plot = read_bytes(GOLDEN / "batch/0001.plt");
        for (size_t i = 1; i < csv.size(); ++i) {
            EXPECT_EQ(read_bytes(column(csv, i, "target")), plot) << csv[i];
        }
    }
    int writer = -1;
};

TEST(MigrateStop, FirstTermFinishesTheJobInHandAndReportsWhatWasDone) {
    Held h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_ahead());
    kill(h.pid, SIGTERM);
    usleep(100 * 1000);
    h.feed();
    const int status = h.wait_end();
    ASSERT_TRUE(WIFEXITED(status)) << status << read_text(h.err);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const auto csv = lines_of(read_text(h.report));
    ASSERT_GE(csv.size(), static_cast<size_t>(BEFORE + 2)) << read_text(h.err);
    h.expect_rows_true(csv);
    const std::string err = read_text(h.err);
    // A worker's run of a directory's jobs is in hand as a whole: as few as
    // one job may be left, "1 job was not converted".
    const size_t left = BEFORE + AFTER + 1 - (csv.size() - 1);
    EXPECT_NE(err.find("zubmigrate: interrupted; " + std::to_string(left) +
                       (left == 1 ? " job was" : " jobs were") + " not converted\n"),
              std::string::npos)
        << err;
}

TEST(MigrateStop, SecondTermEndsAtOnceWithATrueReport) {
    Held h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_ahead());
    kill(h.pid, SIGTERM);
    usleep(200 * 1000);
    kill(h.pid, SIGTERM);
    const int status = h.wait_end();
    ASSERT_TRUE(WIFSIGNALED(status)) << status << read_text(h.err);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The jobs before the held one, each with its plot; the held one and
    // those after it are not in the report, and the summary says so.
    const auto csv = lines_of(read_text(h.report));
    EXPECT_EQ(csv.size(), static_cast<size_t>(BEFORE + 1)) << read_text(h.err);
    h.expect_rows_true(csv);
    const std::string err = read_text(h.err);
    EXPECT_NE(err.find("interrupted again, the jobs in hand given up; " +
                       std::to_string(AFTER + 1) + " jobs were not converted\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::to_string(BEFORE) + " jobs: " + std::to_string(BEFORE) + " converted"),
              std::string::npos)
        << err;
}

// A run that dies leaves the previous report as it was, and nothing beside it.
TEST(MigrateStop, AKilledRunKeepsThePreviousReport) {
    Held h;
    ASSERT_TRUE(h.start());
    kill(h.pid, SIGKILL);
    const int status = h.wait_end();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_text(h.report), OLD_REPORT);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(h.dir.path())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "err", "held.job", "in", "out", "r.csv"}));
}

// Limits on threads are those of one user: each test runs as an id of its
// own, so that other tests, as nobody or as each other, do not use them up.
test_support::ProcessResult limited(const char* id, const std::vector<std::string>& limit,
                                    const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test_support::on_path("prlimit")};
    argv.insert(argv.end(), limit.begin(), limit.end());
#ifdef ZUB_SANITIZED
    // The leak check at the end needs a thread of its own, which the limit
    // may not leave.
    argv.insert(argv.end(), {test_support::on_path("env"), "ASAN_OPTIONS=detect_leaks=0"});
#endif
    if (geteuid() == 0) {
        // Root is not held by RLIMIT_NPROC.
        argv.insert(argv.end(), {test_support::on_path("setpriv"), std::string("--reuid=") + id,
                                 std::string("--regid=") + id, "--clear-groups"});
    }
    argv.push_back(ZUBMIGRATE_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_process(argv);
}

struct Jobs {
    ScratchDir dir{"zub-limits"};
    Jobs() {
        for (int i = 1; i <= 50; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.job", i);
            fs::create_directories(dir / "jobs");
            fs::copy_file(GOLDEN / "batch/0001.job", dir / "jobs" / name);
        }
        fs::create_directories(dir / "out");
        write_text(dir / "out/r.csv", OLD_REPORT);
        for (const fs::path& p : {dir.path(), dir / "jobs", dir / "out"}) {
            fs::permissions(p, fs::perms::all);
        }
        fs::permissions(dir / "out/r.csv", fs::perms::all);
    }
    std::vector<std::string> args() const {
        return {"-q",       "-j",
                "8",        (dir / "jobs").string(),
                "-o",       (dir / "out/plots").string(),
                "--report", (dir / "out/r.csv").string()};
    }
};

TEST(MigrateLimits, FewerThreadsThanAskedStillConvertEveryJob) {
    Jobs jobs;
    // The program, the walk and one worker; one more when the walk has
    // ended by the time the second is started.
    const auto r = limited("54321", {"--nproc=3"}, jobs.args());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    int started = 0;
    int went_on = 0;
    EXPECT_EQ(std::sscanf(r.err.c_str(),
                          "zubmigrate: %d of 8 threads could be started (Resource temporarily "
                          "unavailable); the run went on with %d\n",
                          &started, &went_on),
              2)
        << r.err;
    EXPECT_TRUE(started >= 1 && started < 8 && went_on == started) << r.err;
    EXPECT_NE(r.err.find("50 jobs: 50 converted"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(read_text(jobs.dir / "out/r.csv")).size(), 51u);
}

TEST(MigrateLimits, NoThreadAtAllIsAClearErrorAndThePreviousReportStays) {
    Jobs jobs;
    const auto r = limited("54322", {"--nproc=1"}, jobs.args());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_NE(r.err.find("zubmigrate: stopped: cannot start a thread: Resource temporarily "
                         "unavailable; "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_text(jobs.dir / "out/r.csv"), OLD_REPORT);
}

#ifndef ZUB_SANITIZED
// Too little address space for the threads asked for and their memory:
// whatever gives out first, the run says so and ends with a status.
TEST(MigrateLimits, AnAddressSpaceLimitIsNeverAnAbort) {
    Jobs jobs;
    for (const char* limit : {"--as=100000000", "--as=200000000", "--as=400000000"}) {
        SCOPED_TRACE(limit);
        std::vector<std::string> args = jobs.args();
        args[2] = "15";
        const auto r = limited("54323", {limit}, args);
        EXPECT_EQ(r.signal, 0) << r.err;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        const std::string report = read_text(jobs.dir / "out/r.csv");
        if (r.status == 1) {
            EXPECT_TRUE(r.err.find("out of memory") != std::string::npos ||
                        r.err.find("cannot start a thread") != std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(lines_of(report).size(), 51u) << r.err;
        }
        // The report is the old one or a whole one: a header and a row a job.
        EXPECT_TRUE(report == OLD_REPORT || report.rfind("kind,source,target,status,", 0) == 0)
            << report;
    }
}
#endif

} // namespace
