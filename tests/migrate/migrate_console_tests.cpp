// zubmigrate on a terminal: the progress line, --quiet, and Ctrl+C in the
// middle of a run. A FIFO named as a SOURCE between two trees of jobs holds
// the run at a known place until the test feeds it (a FIFO inside a tree is
// never opened).
#include "migrate_fixture.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using tmux_e2e::shell_quote;
using tmux_e2e::TmuxSession;

namespace {

// More jobs after the held one than a run of two threads holds in flight.
constexpr int JOBS = 3000;
constexpr int HELD = 300; // the FIFO's number
const std::string HELD_LINE = " 299/" + std::to_string(JOBS) + " ";

struct HeldRun {
    ScratchDir dir{"zub-migrate"};
    fs::path jobs = dir / "jobs";
    fs::path more = dir / "more";
    fs::path out = dir / "out";
    fs::path fifo = dir / "0300.job";
    std::vector<uint8_t> job = read_bytes(GOLDEN / "batch/0001.job");
    bool ready = false;

    HeldRun() {
        for (int i = 1; i <= JOBS; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.job", i);
            if (i != HELD) {
                test_support::write_bytes((i < HELD ? jobs : more) / name, job);
            }
        }
        ready = mkfifo(fifo.c_str(), 0600) == 0;
    }
    // The FIFO's writing end once the run has opened it to read, or -1 after
    // 5 s: a fault never hangs the test.
    int open_held() const {
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                usleep(10 * 1000);
            }
        }
        return fd;
    }
    // Lets the held job through, whole.
    void feed(int fd = -1) const {
        if (fd < 0) {
            fd = open_held();
        }
        ASSERT_GE(fd, 0) << "the run never opened the held job";
        fcntl(fd, F_SETFL, 0);
        ASSERT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
        close(fd);
    }
    std::string command(const std::string& extra) const {
        return shell_quote(ZUBMIGRATE_BIN) + " -j 2 " + extra + " " + shell_quote(jobs.string()) +
               " " + shell_quote(fifo.string()) + " " + shell_quote(more.string()) + " -o " +
               shell_quote(out.string()) + " --report " + shell_quote((dir / "r.csv").string());
    }
};

class MigrateConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!run.ready) {
            GTEST_SKIP() << "cannot make a FIFO here";
        }
    }
    // Started and held at the FIFO: the line counts the jobs before it, of
    // all the jobs there are.
    ::testing::AssertionResult start_held() {
        const auto started = s.start_shell(run.command(""));
        return started ? s.wait_for_text(HELD_LINE) : started;
    }
    // "zubmigrate: interrupted...; N jobs were not converted": N.
    long not_converted() {
        const std::string screen = s.screen();
        const size_t at = screen.find("; ", screen.find("zubmigrate: interrupted"));
        return at == std::string::npos ? -1 : std::atol(screen.c_str() + at + 2);
    }
    // Every plot there is whole; nothing else was written.
    std::vector<std::string> whole_plots() {
        const auto want = read_bytes(GOLDEN / "batch/0001.plt");
        const auto plots = files_below(run.out);
        for (const auto& p : plots) {
            EXPECT_EQ(p.substr(p.size() - 4), ".plt") << p;
            EXPECT_EQ(read_bytes(run.out / p), want) << p;
        }
        return plots;
    }
    HeldRun run;
    TmuxSession s{100, 25};
};

TEST_F(MigrateConsole, CtrlCFinishesTheJobsInHandAndReportsWhatWasDone) {
    ASSERT_TRUE(start_held());
    EXPECT_TRUE(s.wait_for_text("jobs/s"));
    s.send_keys({"C-c"});
    run.feed();
    int status = -1;
    ASSERT_TRUE(s.wait_for_exit(status));
    EXPECT_EQ(status, 130) << s.screen();
    ASSERT_TRUE(s.wait_for_text("zubmigrate: interrupted; "));
    EXPECT_EQ(s.screen().find(HELD_LINE), std::string::npos) << "line left behind\n" << s.screen();

    const auto csv = lines_of(read_text(run.dir / "r.csv"));
    ASSERT_GT(csv.size(), static_cast<size_t>(HELD)); // the held job finished
    ASSERT_LT(csv.size(), static_cast<size_t>(JOBS + 1));
    EXPECT_EQ(whole_plots().size(), csv.size() - 1);
    // The count left is the rows the report lacks.
    EXPECT_EQ(not_converted(), static_cast<long>(JOBS + 1 - csv.size())) << s.screen();
    EXPECT_NE(csv.back().find(",converted,"), std::string::npos) << csv.back();
    EXPECT_NE(s.screen().find(std::to_string(csv.size() - 1) +
                              " jobs: " + std::to_string(csv.size() - 1) + " converted"),
              std::string::npos)
        << s.screen();
}

TEST_F(MigrateConsole, SecondCtrlCEndsAtOnceWithOnlyWholePlots) {
    ASSERT_TRUE(start_held());
    s.send_keys({"C-c"});
    // The held job never comes: only a second Ctrl+C ends the wait.
    usleep(300 * 1000);
    EXPECT_FALSE(s.ended()) << s.screen();
    s.send_keys({"C-c"});
    int status = -1;
    ASSERT_TRUE(s.wait_for_exit(status));
    EXPECT_EQ(status, 130) << s.screen();
    EXPECT_GE(whole_plots().size(), static_cast<size_t>(HELD - 1));
    // Still a summary and a report, of what was done before the held job.
    ASSERT_TRUE(s.wait_for_text("zubmigrate: interrupted again, the jobs in hand given up; "));
    const auto csv = lines_of(read_text(run.dir / "r.csv"));
    ASSERT_EQ(csv.size(), static_cast<size_t>(HELD)) << s.screen();
    EXPECT_NE(s.screen().find("299 jobs: 299 converted"), std::string::npos) << s.screen();
    EXPECT_EQ(not_converted(), JOBS - HELD + 1) << s.screen();
    for (size_t i = 1; i < csv.size(); ++i) {
        const std::string target = csv[i].substr(csv[i].find(',') + 1);
        EXPECT_TRUE(fs::exists(target.substr(0, target.find(',')))) << csv[i];
    }
}

TEST_F(MigrateConsole, QuietDrawsNoBar) {
    ASSERT_TRUE(s.start_shell(run.command("--quiet")));
    // Held at the FIFO, where a run without --quiet shows its bar, and then
    // long enough for a bar to have been drawn three times over.
    const int held = run.open_held();
    ASSERT_GE(held, 0) << "the run never opened the held job";
    usleep(300 * 1000);
    EXPECT_EQ(s.screen().find("jobs/s"), std::string::npos) << s.screen();
    EXPECT_EQ(s.screen().find("/" + std::to_string(JOBS)), std::string::npos) << s.screen();
    run.feed(held);
    int status = -1;
    ASSERT_TRUE(s.wait_for_exit(status));
    EXPECT_EQ(status, 0) << s.screen();
    const std::string all = std::to_string(JOBS);
    EXPECT_TRUE(s.wait_for_text(all + " jobs: " + all + " converted"));
}

} // namespace
