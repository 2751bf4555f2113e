// The reference set through zubmigrate: every plot byte for byte as batch
// mode writes it, and a range sequence as the interactive range run writes
// it, whatever the number of threads.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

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

// After 10 jobs are touched, an --update run's report is a full run's in
// every column but written, which names the 10 jobs it wrote again.
TEST(MigrateGolden, UpdateAfterTouchingTenJobsReportsAsAFullRun) {
    ScratchDir dir("zub-migrate");
    fs::create_directories(dir / "jobs");
    for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
        fs::copy_file(GOLDEN / "batch" / row[0], dir / "jobs" / row[0]);
    }
    const auto run = [&](const char* report, std::vector<std::string> extra) {
        std::vector<std::string> args = {(dir / "jobs").string(),
                                         "-o",
                                         (dir / "out").string(),
                                         "-R",
                                         (dir / report).string(),
                                         "-q",
                                         "-j",
                                         "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        return zubmigrate(args);
    };
    ASSERT_EQ(run("full.csv", {}).status, 1);
    const auto full = lines_of(read_text(dir / "full.csv"));
    // Ten jobs that convert, touched after their plots were written.
    std::set<std::string> touched;
    const auto later = fs::last_write_time(dir / "out/jobs/0001.plt") + std::chrono::seconds(5);
    for (size_t i = 1; i < full.size() && touched.size() < 10; i += 97) {
        if (column(full, i, "written") == "yes") {
            touched.insert(column(full, i, "source"));
            fs::last_write_time(column(full, i, "source"), later);
        }
    }
    ASSERT_EQ(touched.size(), 10u);
    const auto r = run("update.csv", {"--update"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("; 10 plot files written, 1125 already up to date"), std::string::npos)
        << r.err;
    const auto update = lines_of(read_text(dir / "update.csv"));
    ASSERT_EQ(update.size(), full.size());
    EXPECT_EQ(update[0], full[0]);
    const auto header = fields_of(full[0]);
    const size_t written =
        static_cast<size_t>(std::find(header.begin(), header.end(), "written") - header.begin());
    for (size_t i = 1; i < full.size(); ++i) {
        auto a = fields_of(full[i]);
        auto b = fields_of(update[i]);
        const bool again = touched.count(column(full, i, "source")) != 0;
        EXPECT_EQ(b.at(written), again ? "yes" : "no") << update[i];
        a.erase(a.begin() + static_cast<long>(written));
        b.erase(b.begin() + static_cast<long>(written));
        EXPECT_EQ(a, b) << full[i];
    }
}

// The damaged rows of docs/bad-input.md, built as its test builds them.
std::vector<uint8_t> bad_input_job(int16_t count, int records, size_t keep) {
    std::vector<uint8_t> b(314 + 12 * static_cast<size_t>(records), 0);
    std::memcpy(b.data(), "BADINPUT", 8);
    const auto put16 = [&](size_t at, int16_t v) { std::memcpy(b.data() + at, &v, sizeof v); };
    put16(282, count);
    put16(294, 25400);
    for (int i = 0; i < records; ++i) {
        const size_t at = 314 + 12 * static_cast<size_t>(i);
        b[at] = i == 0 ? 16 : 17;
        put16(at + 2, static_cast<int16_t>((i % 60) * 100));
        put16(at + 4, static_cast<int16_t>((i / 60) * 100));
    }
    b.resize(std::min(b.size(), keep));
    return b;
}

// --salvage over every damaged job of the reference set and of
// docs/bad-input.md: each salvaged plot is what batch mode writes for the
// same job with its count rewritten to the records kept; a job cut short
// before its records, or with more records than the format holds, still
// fails; and without --salvage nothing is salvaged.
TEST(MigrateGolden, SalvagedPlotsAreTheJobsWithTheirCountRewritten) {
    ScratchDir dir("zub-migrate");
    const fs::path jobs = dir / "jobs";
    fs::create_directories(jobs);
    for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
        if (row[1] == "0") {
            fs::copy_file(GOLDEN / "batch" / row[0], jobs / row[0]);
        }
    }
    const std::pair<const char*, std::vector<uint8_t>> bad_input[] = {
        {"b1.job", bad_input_job(1, 1, 314)},          // count 1: record missing
        {"b2.job", bad_input_job(2, 2, 314 + 12 + 6)}, // second record cut to 6 bytes
        {"b3.job", bad_input_job(2, 2, 337)},          // last byte of the second missing
        {"b4.job", bad_input_job(5, 5, 314 + 36)},     // count 5, 3 records
        {"b5.job", bad_input_job(32767, 10, 314 + 120)},
        {"b6.job", bad_input_job(3601, 3601, SIZE_MAX)}, // more records than the format holds
    };
    for (const auto& [name, bytes] : bad_input) {
        test_support::write_bytes(jobs / name, bytes);
    }
    const fs::path report = dir / "r.csv";
    const auto plain = zubmigrate({jobs.string(), "-o", (dir / "plain").string(), "-q"});
    EXPECT_NE(plain.err.find(" 0 converted with notes, 55 failed in "), std::string::npos)
        << plain.err;
    EXPECT_TRUE(files_below(dir / "plain").empty());
    const auto r = zubmigrate(
        {jobs.string(), "-o", (dir / "out").string(), "--salvage", "-R", report.string(), "-q"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("55 jobs: 0 converted, 0 converted with notes, 27 salvaged, 28 failed"),
              std::string::npos)
        << r.err;
    const auto csv = lines_of(read_text(report));
    int salvaged = 0;
    for (size_t i = 1; i < csv.size(); ++i) {
        const std::string source = column(csv, i, "source");
        SCOPED_TRACE(source);
        const std::string code = column(csv, i, "reason_code");
        if (column(csv, i, "status") != "salvaged") {
            EXPECT_TRUE(code == "short-header" || code == "short-parameters" ||
                        source.ends_with("/b6.job"))
                << csv[i];
            continue;
        }
        EXPECT_TRUE(code == "records-cut-short" || code == "count-too-large") << csv[i];
        auto job = read_bytes(source);
        const auto kept = static_cast<int16_t>(std::stoi(column(csv, i, "records_converted")));
        EXPECT_LT(kept, std::stoi(column(csv, i, "records")));
        std::memcpy(job.data() + 282, &kept, sizeof kept);
        const fs::path rewritten = dir / "rewritten.job";
        test_support::write_bytes(rewritten, job);
        const fs::path batch = dir / "batch.plt";
        ASSERT_EQ(
            test_support::run_process({ZUB3TOTD_BIN, rewritten.string(), batch.string()}).status,
            1);
        EXPECT_EQ(read_bytes(column(csv, i, "target")), read_bytes(batch));
        ++salvaged;
    }
    EXPECT_EQ(salvaged, 27);
}

INSTANTIATE_TEST_SUITE_P(Threads, GoldenThreads, ::testing::Values(1, 7));

// Every EVERY-th converting job of the reference set: one process a job makes
// the whole set slow, so make test takes every eighth and CI (label slow)
// all of them.
class BatchProgram : public ::testing::TestWithParam<int> {};

TEST_P(BatchProgram, WritesTheSameBytes) {
    // The promise is batch mode's bytes, not only the reference's: ask it.
    ScratchDir dir("zub-migrate");
    fs::create_directories(dir / "jobs");
    fs::create_directories(dir / "batch");
    int n = 0;
    for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
        if (row[1] != "1" || n++ % GetParam() != 0) {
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

INSTANTIATE_TEST_SUITE_P(EveryNth, BatchProgram, ::testing::Values(8, 1),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
