// The reference jobs migrated, then indexed from the migration's own report
// in both of its forms: every job listed once, with the migration's counts.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using test_support::read_text;
using test_support::run_process;
using test_support::ScratchDir;

namespace {

TEST(MigrateIndex, TheViewerReadsTheMigrationReport) {
    ScratchDir dir("zub-migrate-index");
    const std::string jobs = std::string(ZUB_GOLDEN_DIR) + "/batch";
    for (const char* form : {"csv", "jsonl"}) {
        SCOPED_TRACE(form);
        const std::string out = (dir / (std::string("plots-") + form)).string();
        const std::string report = (dir / (std::string("report.") + form)).string();
        const auto migrated =
            run_process({ZUBMIGRATE_BIN, "-q", jobs, "-o", out, "--report", report});
        ASSERT_EQ(migrated.status, 1) << "the reference set holds failing jobs";
        const std::string site = (dir / (std::string("site-") + form)).string() + "/";
        const auto indexed =
            run_process({ZUBVIEW_BIN, "--index", out, "--job-dir", std::string(ZUB_GOLDEN_DIR),
                         "--report", report, "-o", site});
        ASSERT_EQ(indexed.status, 0) << indexed.err;
        // 15 jobs are converted with one note only: a curve far outside.
        EXPECT_NE(indexed.err.find("1184 jobs: 755 converted, 380 with notes, 0 salvaged, 49 "
                                   "failed, 0 skipped, 0 damaged plots"),
                  std::string::npos)
            << indexed.err;
        const std::string first = read_text(site + "index.html");
        // A failed job is listed with the reader's reason.
        EXPECT_NE(first.find("is cut short at byte"), std::string::npos);
    }
}

// The index of a tree that --salvage made and --update left alone: salvaged
// jobs as salvaged, up-to-date ones with their status of record, every
// entry's reason code for the filter, and a writer's leftover named as a
// leftover, never listed as a plot.
TEST(MigrateIndex, SalvagedUpToDateAndLeftoversAsTheyAre) {
    ScratchDir dir("zub-migrate-index");
    const std::string jobs = std::string(ZUB_GOLDEN_DIR) + "/batch";
    const std::string out = (dir / "plots").string();
    ASSERT_EQ(run_process({ZUBMIGRATE_BIN, "-q", "--salvage", jobs, "-o", out}).status, 1);
    const std::string report = (dir / "u.jsonl").string();
    ASSERT_EQ(
        run_process({ZUBMIGRATE_BIN, "-q", "--salvage", "--update", jobs, "-o", out, "-R", report})
            .status,
        1);
    const std::string leftover = test_support::temporary_name(test_support::gone_pid());
    std::filesystem::copy_file(out + "/batch/0001.plt", out + "/batch/" + leftover);
    const std::string site = (dir / "site").string() + "/";
    const auto indexed = run_process(
        {ZUBVIEW_BIN, "--index", out, "--job-dir", ZUB_GOLDEN_DIR, "--report", report, "-o", site});
    EXPECT_EQ(indexed.status, 1) << "the leftover is a fault: " << indexed.err;
    EXPECT_NE(
        indexed.err.find("1184 jobs: 755 converted, 380 with notes, 22 salvaged, 27 failed, 0 "
                         "skipped, 0 damaged plots"),
        std::string::npos)
        << indexed.err;
    EXPECT_NE(indexed.err.find("zubview: " + out + "/batch/" + leftover +
                               ": a leftover temporary file of a writer (process "),
              std::string::npos)
        << indexed.err;
    std::string pages;
    for (int s = 1; s <= 5; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "sheet-%03d.html", s);
        pages += read_text(site + name);
    }
    EXPECT_EQ(pages.find(leftover), std::string::npos);
    EXPECT_NE(pages.find("data-status=\"salvaged\" data-code=\"records-cut-short\""),
              std::string::npos);
    EXPECT_NE(pages.find("data-status=\"failed\" data-code=\"short-header\""), std::string::npos);
    EXPECT_NE(pages.find("converted (up to date: not written by this run)"), std::string::npos);
}

// One reader a format: every damaged reference job is described in the same
// words, at the same byte, by the migration and by the viewer's dump.
TEST(MigrateIndex, DamagedJobsInTheSameWordsInEveryTool) {
    ScratchDir dir("zub-migrate-words");
    const std::string jobs = std::string(ZUB_GOLDEN_DIR) + "/batch";
    const auto migrated = run_process({ZUBMIGRATE_BIN, "-q", jobs, "-o", (dir / "out").string()});
    ASSERT_EQ(migrated.status, 1);
    // "zubmigrate: PATH: failed: REASON" for each failure.
    std::map<std::string, std::string> reasons;
    std::istringstream lines(migrated.err);
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "zubmigrate: " + jobs + "/";
        const size_t colon = line.find(": failed: ", prefix.size());
        if (line.rfind(prefix, 0) == 0 && colon != std::string::npos) {
            reasons[line.substr(prefix.size(), colon - prefix.size())] = line.substr(colon + 10);
        }
    }
    std::ifstream manifest(jobs + "/manifest.tsv");
    int failures = 0;
    for (std::string row; std::getline(manifest, row);) {
        std::istringstream fields(row);
        std::string job, status;
        if (row.empty() || row[0] == '#' || !(fields >> job >> status) || status != "0") {
            continue;
        }
        ++failures;
        const std::string path = jobs + "/" + job;
        const auto dumped = run_process({ZUBVIEW_BIN, "--dump", path});
        EXPECT_EQ(dumped.status, 1) << job;
        ASSERT_TRUE(reasons.count(job)) << job << " has no line in\n" << migrated.err;
        EXPECT_EQ(dumped.err, "zubview: " + path + ": " + reasons[job] + "\n") << job;
    }
    EXPECT_EQ(failures, 49);
}

} // namespace
