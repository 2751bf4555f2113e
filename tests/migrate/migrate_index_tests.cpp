// The reference jobs migrated, then indexed from the migration's own report
// in both of its forms: every job listed once, with the migration's counts.
#include "test_support.h"

#include <gtest/gtest.h>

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
            run_process({ZUBVIEW_BIN, "--index", out, "--jobs", std::string(ZUB_GOLDEN_DIR),
                         "--report", report, "-o", site});
        ASSERT_EQ(indexed.status, 0) << indexed.err;
        EXPECT_NE(indexed.err.find("1184 jobs: 770 converted, 365 with notes, 49 failed, 0 "
                                   "skipped, 0 damaged plots"),
                  std::string::npos)
            << indexed.err;
        const std::string first = read_text(site + "index.html");
        // A failed job is listed with the reader's reason.
        EXPECT_NE(first.find("is cut short at byte"), std::string::npos);
    }
}

} // namespace
