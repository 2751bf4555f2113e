// The interactive program over a full job directory: 9999 jobs listed and
// converted through the terminal, timed against the limit of the plain
// build (the perf label keeps the sanitizer run away from it).
#include "e2e_ui_fixture.h"

namespace {

TEST_F(E2eUi, FullDirectoryRangeRunTime) {
    if (!test_support::timed_tests_wanted()) {
        GTEST_SKIP() << "a timed test; ZUB_PERF_TESTS=1 runs it";
    }
    for (int n = 1; n <= 9999; ++n) {
        write_file(job_file(n), simple_job_bytes("A job of a full directory", 100));
    }
    start();
    s.send_keys({"6"});
    ASSERT_TRUE(s.wait_for_row(7, "NO"));
    auto t0 = std::chrono::steady_clock::now();
    s.send_keys({"3"});
    s.send_text("?");
    ASSERT_TRUE(s.wait_for_row(9, "9991"));
    double list_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(4, "9999"));
    t0 = std::chrono::steady_clock::now();
    s.send_keys({"0"});
    const fs::path last = dir.path() / "jobs" / "9999.plt";
    bool done = false;
    while (!done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
        done = fs::exists(last) && s.row(12) == pad("") && s.row(21).find("Use numbers") == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(done) << s.screen();
    double run_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(fs::exists(dir.path() / "jobs" / "9999.plt"));
    std::printf("tmux: list of 9999 jobs opened in %.3f s (keys and screen polling included)\n",
                list_s);
    std::printf("tmux: range run over 9999 jobs of 100 records in %.3f s\n", run_s);
    EXPECT_LT(run_s, 5.0);
    quit();
}

} // namespace
