// The progress line under tmux on a 40,000-job archive at 40, 80 and 200
// columns, the terminal resized under a running run: the share shown is
// the share of plot files written, the time left is shown, the line is one
// whole line below the failures printed above it, and Ctrl+C's count of
// jobs not converted is the rows the report lacks. It measures what the
// screen shows against the files written at that moment, so it runs alone
// (label perf) and not at a sanitizer's pace.
#include "migrate_fixture.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_text;
using test_support::ScratchDir;
using tmux_e2e::shell_quote;
using tmux_e2e::TmuxSession;

namespace {

// A 100,000-job archive of hard links to one scratch job (made in a few
// seconds), with a damaged job every 2,000 so that failures come up above
// the line; large enough that one thread is still at work, several seconds
// in, when the last width is read and Ctrl+C comes.
struct BigArchive {
    static constexpr int DIRS = 100;
    static constexpr int PER_DIR = 1000;
    static constexpr int TOTAL = DIRS * PER_DIR;
    ScratchDir dir{"zub-progress"};
    fs::path root = dir / "archive";
    fs::path out = dir / "out";

    BigArchive() {
        fs::copy_file(GOLDEN / "batch/0041.job", dir / "bad.job");
        for (int d = 0; d < DIRS; ++d) {
            char sub[16];
            std::snprintf(sub, sizeof sub, "s%03d", d);
            fs::create_directories(root / sub);
            // A file takes at most 65,000 links on ext4: a copy every 50,000 jobs.
            const fs::path good = dir / ("good" + std::to_string(d / 50) + ".job");
            if (!fs::exists(good)) {
                fs::copy_file(GOLDEN / "batch/0001.job", good);
            }
            for (int j = 0; j < PER_DIR; ++j) {
                char name[16];
                std::snprintf(name, sizeof name, "%04d.job", j);
                const bool bad = (d * PER_DIR + j) % 2000 == 1999;
                fs::create_hard_link(bad ? dir / "bad.job" : good, root / sub / name);
            }
        }
    }
    size_t plots() const {
        size_t n = 0;
        for (int d = 0; d < DIRS; ++d) {
            char sub[16];
            std::snprintf(sub, sizeof sub, "archive/s%03d", d);
            std::error_code ec;
            for (auto it = fs::directory_iterator(out / sub, ec);
                 !ec && it != fs::directory_iterator(); it.increment(ec)) {
                n += it->path().extension() == ".plt" ? 1 : 0;
            }
        }
        return n;
    }
};

std::string rstrip(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The progress line, the last row written; every other row holds none of it.
::testing::AssertionResult progress_row(TmuxSession& s, std::string& line) {
    const auto rows = s.screen_rows();
    int last = static_cast<int>(rows.size()) - 1;
    while (last >= 0 && rstrip(rows[static_cast<size_t>(last)]).empty()) {
        --last;
    }
    if (last < 0) {
        return ::testing::AssertionFailure() << "nothing shown\n" << s.screen();
    }
    line = rstrip(rows[static_cast<size_t>(last)]);
    for (int r = 0; r < last; ++r) {
        if (rows[static_cast<size_t>(r)].find("/100000") != std::string::npos) {
            return ::testing::AssertionFailure() << "a progress line left on row " << r << "\n"
                                                 << s.screen();
        }
    }
    if (static_cast<int>(line.size()) > s.cols() - 1 || line.find('%') == std::string::npos ||
        line.size() < 6 || line.compare(line.size() - 6, 6, "failed") != 0) {
        return ::testing::AssertionFailure() << "not one whole line: '" << line << "'\n"
                                             << s.screen();
    }
    return ::testing::AssertionSuccess();
}

TEST(MigrateProgress, TellsTheTruthAtEveryWidthAndWhenStopped) {
    if (!test_support::timed_tests_wanted()) {
        GTEST_SKIP() << "a timed test; ZUB_PERF_TESTS=1 runs it";
    }
    BigArchive ar;
    TmuxSession s{40, 12};
    ASSERT_TRUE(s.start_shell(
        shell_quote(ZUBMIGRATE_BIN) + " -j 1 " + shell_quote(ar.root.string()) + " -o " +
        shell_quote(ar.out.string()) + " --report " + shell_quote((ar.dir / "r.csv").string())));
    const auto started = std::chrono::steady_clock::now();
    usleep(1100 * 1000);
    for (const int cols : {40, 80, 200}) {
        SCOPED_TRACE(cols);
        if (cols != s.cols()) {
            s.resize(cols, 12);
            usleep(300 * 1000);
        }
        // The truth while the screen is read: between the plots written
        // before and after.
        const size_t before = ar.plots();
        std::string line;
        ASSERT_TRUE(progress_row(s, line));
        const size_t after = ar.plots();
        ASSERT_NE(line.find(" left"), std::string::npos) << line;
        int percent = -1;
        unsigned long done = 0;
        unsigned long total = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d%% %lu/%lu", &percent, &done, &total), 3) << line;
        EXPECT_EQ(total, static_cast<unsigned long>(BigArchive::TOTAL)) << line;
        EXPECT_GE(percent, static_cast<int>(before * 100 / BigArchive::TOTAL) - 5)
            << line << "\n"
            << before << " plots written before";
        EXPECT_LE(percent, static_cast<int>(after * 100 / BigArchive::TOTAL) + 5)
            << line << "\n"
            << after << " plots written after";
        int m = 0;
        int sec = 0;
        EXPECT_EQ(std::sscanf(line.c_str() + line.find(" left") - 5, "%d:%d", &m, &sec), 2) << line;
        if (cols >= 80) {
            EXPECT_NE(line.find(" jobs/s "), std::string::npos) << line;
            EXPECT_NE(line.find(" [#"), std::string::npos) << line;
        }
        if (cols == 200) {
            EXPECT_EQ(static_cast<int>(line.size()), cols - 1) << line;
        }
    }
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    s.send_keys({"C-c"});
    int status = -1;
    ASSERT_TRUE(s.wait_for_exit(status, 10000));
    EXPECT_EQ(status, 130) << s.screen();
    const std::string screen = s.screen();
    const size_t at = screen.find("zubmigrate: interrupted; ");
    ASSERT_NE(at, std::string::npos) << screen;
    const long left = std::atol(screen.c_str() + at + 25);
    const auto rows = lines_of(read_text(ar.dir / "r.csv"));
    ASSERT_GT(rows.size(), 1u);
    EXPECT_LT(rows.size() - 1, static_cast<size_t>(BigArchive::TOTAL)) << "the run was not stopped";
    EXPECT_EQ(left, static_cast<long>(BigArchive::TOTAL - (rows.size() - 1))) << screen;
}

} // namespace
