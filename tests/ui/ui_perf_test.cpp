// The figures for a full job directory: 9999 job files of 100 records each.
// Opening the list must take under 0.5 s and the range run under 5 s,
// screen updates (on the memory console) included.
#include "range_run.h"
#include "ui_fixture.h"

#include <chrono>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(UiTest, FullJobDirectory) {
    if (!test_support::timed_tests_wanted()) {
        GTEST_SKIP() << "a timed test; ZUB_PERF_TESTS=1 runs it";
    }
    fs::create_directories(jobs());
    fs::create_directories(drive_c / "out");
    std::vector<unsigned char> bytes = simple_job_bytes("A job of a full directory", 100);
    for (int n = 1; n <= 9999; ++n) {
        char file[16];
        std::snprintf(file, sizeof file, "%04d.job", n);
        write_bytes(jobs() / file, bytes);
    }

    auto t0 = std::chrono::steady_clock::now();
    NameList list;
    make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
    double list_s = seconds_since(t0);
    EXPECT_EQ(list.iLi_num_names(), 9999);
    EXPECT_STREQ(list.find_name(0)->cName, "0001");
    EXPECT_STREQ(list.find_name(9998)->cName, "9999");
    list.free_fnames();

    settings.iWarn_first = 0;
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(convert_jobs(ui, "C:", "C:\\out", 1, 9999), RunEnd::completed);
    double run_s = seconds_since(t0);
    EXPECT_TRUE(fs::exists(drive_c / "out" / "9999.plt"));
    EXPECT_EQ(con.disk_reports, 0);

    std::printf("make_f_list of 9999 jobs with headers: %.3f s\n", list_s);
    std::printf("range run over 9999 jobs of 100 records: %.3f s\n", run_s);
    EXPECT_LT(list_s, 0.5);
    EXPECT_LT(run_s, 5.0);
}

} // namespace
