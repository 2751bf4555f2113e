// The progress line's text at every width: never past the last column but
// one, the share done and the time left kept longest, the bar only where
// there is room, and no per cent while the total is not known.
#include "migrate_report.h"

#include <gtest/gtest.h>

namespace {

RunProgress progress(uint64_t done, uint64_t total, bool known) {
    RunProgress p;
    p.done = done;
    p.found = known ? total : total / 2;
    p.counted = total;
    p.count_done = known;
    return p;
}

TEST(MigrateProgressLine, FitsEveryWidthAndKeepsWhatMattersLongest) {
    struct Case {
        RunProgress p;
        uint64_t failed;
        double seconds;
        int columns;
        const char* line; // "" where only the bounds are checked
    };
    const Case cases[] = {
        {progress(12345, 40000, true), 3, 2.0, 40, " 30% 12345/40000 0:04 left 3 failed"},
        {progress(12345, 40000, true), 3, 2.0, 80,
         " 30% 12345/40000 [########.....................] 6172 jobs/s 0:04 left 3 failed"},
        {progress(0, 40000, true), 0, 0.1, 40, "  0% 0/40000 -:-- left 0 failed"},
        {progress(39999, 40000, true), 0, 10.0, 40, " 99% 39999/40000 0:00 left 0 failed"},
        {progress(40000, 40000, true), 0, 10.0, 40, "100% 40000/40000 0:00 left 0 failed"},
        {progress(12345, 40000, false), 0, 2.0, 40, "12345/40000+ so far 0 failed"},
        {progress(100, 3600000, true), 12, 1.0, 40, "  0% 100/3600000 9:59:59 left 12 failed"},
        {progress(5, 9, true), 0, 1.0, 12, " 55% 5/9"},
        {progress(5, 9, true), 0, 1.0, 2, " "},
        {progress(123456789, 987654321, true), 1234567, 100.0, 40, ""},
        {progress(50, 40, true), 0, 1.0, 40, ""}, // the tree grew under the run
    };
    for (const Case& c : cases) {
        const std::string line = ProgressLine::text(c.p, c.failed, c.seconds, c.columns);
        EXPECT_LE(line.size(), static_cast<size_t>(c.columns > 1 ? c.columns - 1 : 0)) << line;
        if (*c.line != '\0') {
            EXPECT_EQ(line, c.line) << c.columns;
        }
    }
}

TEST(MigrateProgressLine, TheBarTakesTheRestOfAWideTerminal) {
    for (const int columns : {80, 120, 200, 300}) {
        const std::string line = ProgressLine::text(progress(20000, 40000, true), 0, 2.0, columns);
        EXPECT_EQ(line.size(), static_cast<size_t>(columns - 1)) << line;
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        ASSERT_NE(close, std::string::npos) << line;
        const std::string bar = line.substr(open + 1, close - open - 1);
        // Half done: half the bar, to the cell.
        EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), static_cast<long>(bar.size() / 2))
            << line;
    }
}

TEST(MigrateProgressLine, JobsLeftSayWhetherTheCountHadEnded) {
    EXPECT_EQ(jobs_left(progress(10, 40, true), "not converted"), "30 jobs were not converted");
    EXPECT_EQ(jobs_left(progress(39, 40, true), "never examined"), "1 job was never examined");
    EXPECT_EQ(jobs_left(progress(10, 40, false), "not converted"),
              "at least 30 jobs were not converted (the count of the sources had not ended)");
    EXPECT_EQ(jobs_left(progress(40, 40, false), "never examined"),
              "the jobs not yet found were never examined");
}

} // namespace
