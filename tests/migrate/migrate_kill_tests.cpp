// zubmigrate killed at random moments by every terminating signal that can
// be caught, and by SIGKILL, over a tree of plots it replaces: every plot is
// the old one or the complete new one, the report the previous one or a
// complete new one, and no temporary file is left but a SIGKILLed writer's,
// which the next run into that tree removes. ZUB_KILL_RUNS sets the runs
// (39 here; 1000 under the long label).
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_bytes;
using test_support::write_text;

namespace {

constexpr int SITES = 3;
constexpr int JOBS_A_SITE = 40;

// Every file below dir that is one of the writer's temporary files.
std::vector<fs::path> leftovers(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (test_support::temporary_name_pid(e.path().filename().string()) > 0) {
            found.push_back(e.path());
        }
    }
    return found;
}

TEST(MigrateKill, KilledAtRandomMomentsLeavesNoTrace) {
    const char* runs_env = std::getenv("ZUB_KILL_RUNS");
    const int runs = runs_env != nullptr ? std::atoi(runs_env) : 39;
    ScratchDir dir("zub-migrate-kill");
    const fs::path src = dir / "src";
    const fs::path out = dir / "out";
    const fs::path report = dir / "report.csv";
    const std::vector<uint8_t> old{'O', 'L', 'D'};
    const std::string old_report = "source,target\nold,report\n";

    // The plots a whole run writes, and the report it gives.
    const std::vector<std::string> jobs = {"0001.job", "0004.job", "0010.job", "0100.job"};
    for (int s = 0; s < SITES; ++s) {
        for (int j = 0; j < JOBS_A_SITE; ++j) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.job", j + 1);
            write_bytes(src / ("site" + std::to_string(s)) / name,
                        read_bytes(GOLDEN / "batch" / jobs[static_cast<size_t>(j) % jobs.size()]));
        }
    }
    const fs::path whole = dir / "whole";
    const auto started = std::chrono::steady_clock::now();
    const auto first = zubmigrate({"-q", "-j", "4", src.string(), "-o", whole.string(), "--report",
                                   (dir / "whole.csv").string()});
    // The kills fall within a whole run's time on this machine, however fast
    // its disk: a fixed span would let most runs end first on a RAM disk.
    auto whole_run_us =
        std::max<long long>(1000, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
    ASSERT_EQ(first.status, 0) << first.err;
    std::map<std::string, std::vector<uint8_t>> reference;
    for (const std::string& rel : files_below(whole)) {
        reference[rel] = read_bytes(whole / rel);
    }
    ASSERT_EQ(reference.size(), static_cast<size_t>(SITES * JOBS_A_SITE));

    const int signals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGKILL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPIPE};
    std::mt19937 random(20261225);
    int ended_by_signal = 0;
    int sigkill_leftovers = 0;
    for (int run = 0; run < runs; ++run) {
        const int sig = signals[static_cast<size_t>(run) % std::size(signals)];
        SCOPED_TRACE("run " + std::to_string(run) + ", " + strsignal(sig));
        for (const auto& [rel, bytes] : reference) {
            write_bytes(out / rel, old);
        }
        write_text(report, old_report);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            const std::string null = (dir / "null").string();
            freopen(null.c_str(), "w", stderr);
            execl(ZUBMIGRATE_BIN, ZUBMIGRATE_BIN, "-q", "-j", "4", src.c_str(), "-o", out.c_str(),
                  "--report", report.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(random() % static_cast<unsigned long long>(whole_run_us)));
        int ws = 0;
        if (waitpid(pid, &ws, WNOHANG) == pid) {
            // Ended before its signal: on a machine whose speed swings under
            // load, the span of the kills follows the runs.
            whole_run_us = std::max<long long>(1000, whole_run_us * 3 / 4);
        } else {
            kill(pid, sig);
            waitpid(pid, &ws, 0);
        }
        ended_by_signal += WIFSIGNALED(ws) ? 1 : 0;

        for (const auto& [rel, bytes] : reference) {
            const std::vector<uint8_t> now = read_bytes(out / rel);
            ASSERT_TRUE(now == old || now == bytes) << rel << ": a partial plot";
        }
        const std::string now_report = read_text(report);
        ASSERT_TRUE(now_report == old_report || now_report.rfind("kind,", 0) == 0)
            << now_report.substr(0, 200);
        std::vector<fs::path> left = leftovers(dir.path());
        for (const fs::path& p : left) {
            EXPECT_EQ(sig, SIGKILL) << p << " left by a catchable signal";
            EXPECT_EQ(test_support::temporary_name_pid(p.filename().string()), pid) << p;
        }
        if (!left.empty()) {
            sigkill_leftovers += static_cast<int>(left.size());
            // The next run into the tree removes what the killed one left there.
            const auto next =
                zubmigrate({"-q", src.string(), "-o", out.string(), "--report", report.string()});
            EXPECT_EQ(next.status, 0) << next.err;
            for (const fs::path& p : leftovers(dir.path())) {
                ADD_FAILURE() << p << " survived the next run";
            }
        }
    }
    std::cout << runs << " runs, " << ended_by_signal << " ended by their signal, "
              << sigkill_leftovers << " SIGKILL leftovers removed by the next run\n";
    // Enough of the runs were caught mid-way to mean something.
    EXPECT_GT(ended_by_signal, runs / 4);
}

} // namespace
