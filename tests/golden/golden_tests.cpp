// The reference conversions in tests/data/golden: every job converted and
// compared byte for byte with the plot file a correct conversion gives, one
// job at a time in a fresh state (batch), and a whole range sequence through
// one kept state (range run).
#include "golden_convert.h"
#include "golden_set.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zub3;

namespace fs = std::filesystem;
using test_support::first_difference;
using test_support::ManifestRow;
using test_support::plot_name;
using test_support::read_bytes;
using test_support::read_tsv;
using test_support::ScratchDir;

namespace {

const fs::path kGolden = ZUB_GOLDEN_DIR;

int run_batch_process(const fs::path& job, const fs::path& plot) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(ZUB3TOTD_BIN, ZUB3TOTD_BIN, job.c_str(), plot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Golden, ManifestsAreComplete) {
    const auto batch = read_tsv(kGolden / "batch" / "manifest.tsv", false);
    const auto range = read_tsv(kGolden / "range" / "sequence.tsv", true);
    EXPECT_EQ(batch.size(), 1184u);
    EXPECT_GT(range.size(), 1000u);
    int differing = 0;
    for (const ManifestRow& row : range) {
        differing += row.second == "yes" ? 1 : 0;
    }
    EXPECT_EQ(differing, 13);
}

// Each job as batch mode converts it: nothing inherited from the job before.
TEST(Golden, BatchJobsInAFreshState) {
    ScratchDir scratch("zub-golden");
    GoldenRun run;
    int checked = 0;
    for (const ManifestRow& row : read_tsv(kGolden / "batch" / "manifest.tsv", false)) {
        const fs::path out = scratch.path() / plot_name(row.job);
        const int status =
            golden_convert(run, kGolden / "batch" / row.job, out, GoldenState::fresh);
        ASSERT_EQ(status, row.status) << row.job << " (" << row.second << ")";
        if (row.status == 1) {
            const std::string diff = first_difference(
                read_bytes(kGolden / "batch" / plot_name(row.job)), read_bytes(out));
            ASSERT_EQ(diff, "") << row.job << " (" << row.second << ")";
            ++checked;
        } else {
            ASSERT_FALSE(fs::exists(out)) << row.job << ": a failed job wrote a plot file";
        }
    }
    EXPECT_EQ(checked, 1135);
}

// The range sequence in order through one kept state: 13 plot files differ
// from the batch conversion of their job.
TEST(Golden, RangeSequenceThroughOneKeptState) {
    ScratchDir scratch("zub-golden");
    GoldenRun run;
    for (const ManifestRow& row : read_tsv(kGolden / "range" / "sequence.tsv", true)) {
        const fs::path out = scratch.path() / plot_name(row.job);
        ASSERT_EQ(golden_convert(run, kGolden / "batch" / row.source, out, GoldenState::kept), 1)
            << row.job;
        const fs::path want = row.second == "yes" ? kGolden / "range" / plot_name(row.job)
                                                  : kGolden / "batch" / plot_name(row.source);
        ASSERT_EQ(first_difference(read_bytes(want), read_bytes(out)), "")
            << row.job << " (from " << row.source << ")";
    }
}

// Converters share nothing: the golden jobs on several threads at once give
// the bytes one at a time gives. Each thread takes every job, in its own
// place, so that different jobs are in flight together.
TEST(Golden, ThreadsShareNothing) {
    struct Entry {
        std::vector<uint8_t> job;
        std::vector<uint8_t> plot;
    };
    std::vector<Entry> entries;
    for (const ManifestRow& row : read_tsv(kGolden / "batch" / "manifest.tsv", false)) {
        if (row.status == 1) {
            entries.push_back({read_bytes(kGolden / "batch" / row.job),
                               read_bytes(kGolden / "batch" / plot_name(row.job))});
        }
    }
    constexpr int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&entries, &mismatches, t] {
            const auto job = std::make_unique<Job>();
            for (size_t k = 0; k < entries.size(); ++k) {
                const Entry& e = entries[(k + static_cast<size_t>(t) * entries.size() / kThreads) %
                                         entries.size()];
                JobError error;
                detail::Converter converter;
                if (!read_job(e.job, *job, error) || convert_to_bytes(converter, *job) != e.plot) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

// The program itself, as its callers run it: exit status and bytes.
TEST(Golden, BatchModeOfTheProgram) {
    ScratchDir scratch("zub-golden");
    for (const ManifestRow& row : read_tsv(kGolden / "batch" / "manifest.tsv", false)) {
        const fs::path out = scratch.path() / plot_name(row.job);
        ASSERT_EQ(run_batch_process(kGolden / "batch" / row.job, out), row.status) << row.job;
        if (row.status == 1) {
            ASSERT_EQ(first_difference(read_bytes(kGolden / "batch" / plot_name(row.job)),
                                       read_bytes(out)),
                      "")
                << row.job;
        } else {
            ASSERT_FALSE(fs::exists(out)) << row.job;
        }
    }
}

} // namespace
