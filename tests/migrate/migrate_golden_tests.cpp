// The reference set through zubmigrate: every plot byte for byte as batch
// mode writes it, and a range sequence as the interactive range run writes
// it, whatever the number of threads.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;

namespace {

class GoldenThreads : public ::testing::TestWithParam<int> {};

TEST_P(GoldenThreads, BatchPlotsAreTheReferenceBytesAndFailuresWriteNothing) {
    ScratchDir dir("zub-migrate");
    const auto rows = read_table(GOLDEN / "batch/manifest.tsv");
    ASSERT_FALSE(rows.empty());
    fs::create_directories(dir / "jobs");
    for (const auto& row : rows) {
        fs::copy_file(GOLDEN / "batch" / row[0], dir / "jobs" / row[0]);
    }
    const auto r = zubmigrate({(dir / "jobs").string(), "-o", (dir / "out").string(), "-j",
                               std::to_string(GetParam()), "-q"});
    int failures = 0;
    for (const auto& row : rows) {
        const fs::path plot = dir / "out/jobs" / plot_of(row[0]);
        if (row[1] == "1") {
            ASSERT_TRUE(fs::exists(plot)) << row[0];
            EXPECT_EQ(read_bytes(plot), read_bytes(GOLDEN / "batch" / plot_of(row[0]))) << row[0];
        } else {
            ++failures;
            EXPECT_FALSE(fs::exists(plot)) << row[0];
            EXPECT_NE(r.err.find("/jobs/" + row[0] + ": "), std::string::npos) << row[0];
        }
    }
    EXPECT_EQ(r.status, failures > 0 ? 1 : 0) << r.err;
    EXPECT_NE(r.err.find(std::to_string(failures) + " failed"), std::string::npos) << r.err;
}

TEST_P(GoldenThreads, RangeSequenceIsTheInteractiveRunsBytes) {
    ScratchDir dir("zub-migrate");
    const auto rows = read_table(GOLDEN / "range/sequence.tsv");
    ASSERT_FALSE(rows.empty());
    int kept_differs = 0;
    for (const auto& row : rows) {
        fs::create_directories(dir / "drive/jobs");
        fs::copy_file(GOLDEN / "batch" / row[1], dir / "drive/jobs" / row[0]);
        kept_differs += row[2] == "yes" ? 1 : 0;
    }
    ASSERT_GT(kept_differs, 0);
    // A second directory keeps a state of its own: its jobs start fresh.
    fs::create_directories(dir / "drive/other");
    fs::copy_file(GOLDEN / "batch" / rows[0][1], dir / "drive/other/0001.job");
    const auto r = zubmigrate({"--range", (dir / "drive").string(), "-o", (dir / "out").string(),
                               "-j", std::to_string(GetParam()), "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& row : rows) {
        const fs::path want = row[2] == "yes" ? GOLDEN / "range" / plot_of(row[0])
                                              : GOLDEN / "batch" / plot_of(row[1]);
        EXPECT_EQ(read_bytes(dir / "out/drive/jobs" / plot_of(row[0])), read_bytes(want)) << row[0];
    }
    EXPECT_EQ(read_bytes(dir / "out/drive/other/0001.plt"),
              read_bytes(GOLDEN / "batch" / plot_of(rows[0][1])));
}

TEST(MigrateGolden, RangeUpdateCarriesTheStateThroughJobsLeftAlone) {
    ScratchDir dir("zub-migrate");
    const auto rows = read_table(GOLDEN / "range/sequence.tsv");
    fs::create_directories(dir / "jobs");
    for (const auto& row : rows) {
        fs::copy_file(GOLDEN / "batch" / row[1], dir / "jobs" / row[0]);
    }
    const fs::path out = dir / "out/jobs";
    ASSERT_EQ(zubmigrate({"--range", (dir / "jobs").string(), "-o", (dir / "out").string()}).status,
              0);
    // The plots that inherit from the job before them, gone: only they are
    // written again, from the state the jobs left alone before them left.
    int removed = 0;
    for (const auto& row : rows) {
        if (row[2] == "yes") {
            fs::remove(out / plot_of(row[0]));
            ++removed;
        }
    }
    const auto r = zubmigrate(
        {"--range", "--update", (dir / "jobs").string(), "-o", (dir / "out").string(), "-j", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" 0 failed in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; " + std::to_string(removed) + " plot files written, " +
                         std::to_string(rows.size() - removed) + " already up to date"),
              std::string::npos)
        << r.err;
    for (const auto& row : rows) {
        if (row[2] == "yes") {
            EXPECT_EQ(read_bytes(out / plot_of(row[0])),
                      read_bytes(GOLDEN / "range" / plot_of(row[0])))
                << row[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, GoldenThreads, ::testing::Values(1, 7));

TEST(MigrateGolden, BatchProgramWritesTheSameBytes) {
    // The promise is batch mode's bytes, not only the reference's: ask it.
    ScratchDir dir("zub-migrate");
    fs::create_directories(dir / "jobs");
    fs::create_directories(dir / "batch");
    for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
        if (row[1] != "1") {
            continue;
        }
        fs::copy_file(GOLDEN / "batch" / row[0], dir / "jobs" / row[0]);
        const auto b = test_support::run_process({ZUB3TOTD_BIN, (dir / "jobs" / row[0]).string(),
                                                  (dir / "batch" / plot_of(row[0])).string()});
        ASSERT_EQ(b.status, 1) << row[0];
    }
    const auto r = zubmigrate({(dir / "jobs").string(), "-o", (dir / "out").string(), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto files = files_below(dir / "batch");
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files_below(dir / "out/jobs"), files);
    for (const auto& f : files) {
        EXPECT_EQ(read_bytes(dir / "out/jobs" / f), read_bytes(dir / "batch" / f)) << f;
    }
}

} // namespace
