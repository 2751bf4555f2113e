// Where a job's plot file lands: the names and roots the walk derives.
#include "migrate_walk.h"

#include <gtest/gtest.h>

namespace {

TEST(MigrateNames, PlotNameReplacesTheLastExtensionOfTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"0001.job", "0001.plt"},
        {"0001.JOB", "0001.plt"},
        {"a/b.c/0001.job", "a/b.c/0001.plt"},
        {"a/b.c/noext", "a/b.c/noext.plt"},
        {"x.tar.job", "x.tar.plt"},
        {".job", ".job.plt"},
    };
    for (const auto& [job, plot] : cases) {
        EXPECT_EQ(plot_name_for(job), plot) << job;
    }
}

TEST(MigrateNames, SourceLandsUnderItsLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"archive/siteA", "D/siteA"},
        {"archive/siteA/", "D/siteA"},
        {"/abs/jobs", "D/jobs"},
        {"0001.job", "D/0001.job"},
        {".", "D"},
        {"..", "D"},
        {"/", "D"},
    };
    for (const auto& [source, root] : cases) {
        EXPECT_EQ(target_root_for("D", source), root) << source;
    }
}

TEST(MigrateNames, ListedPathsMirrorAsWrittenAndNeverClimbOut) {
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"siteA/jobs/0001.job", true, "siteA/jobs/0001.job"},
        {"./siteA//jobs/0001.job", true, "siteA/jobs/0001.job"},
        {"/abs/jobs/0001.job", true, "abs/jobs/0001.job"},
        {"a/../b/0001.job", true, "b/0001.job"},
        {"../0001.job", false, ""},
        {"a/../../0001.job", false, ""},
    };
    for (const auto& [path, ok, rel] : cases) {
        std::string got;
        EXPECT_EQ(mirrored_relative(path, got), ok) << path;
        if (ok) {
            EXPECT_EQ(got, rel) << path;
        }
    }
}

TEST(MigrateNames, RootsOverlapWhenOneHoldsAnother) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"D/siteA", "D/siteB"}, false}, {{"D/jobs", "D/jobs"}, true}, {{"D/a", "D/a/b"}, true},
        {{"D/a", "D/ab"}, false},        {{"D/a/", "D/./a"}, true},    {{"D"}, false},
    };
    for (const auto& [roots, overlap] : cases) {
        EXPECT_EQ(roots_overlap(roots), overlap) << roots[0];
    }
}

} // namespace

// The split of --shard may never change: FNV-1a 64 of the plot's path
// below DEST (its directory's in a range run), checked against the
// function's published test vectors.
TEST(ShardOf, IsFnv1a64OfThePathBelowDest) {
    constexpr uint64_t fnv_a = 0xaf63dc4c8601ec8cULL;      // "a"
    constexpr uint64_t fnv_foobar = 0x85944171f73967e8ULL; // "foobar"
    for (const int n : {1, 2, 3, 7, 1000, 1000000}) {
        const int a = static_cast<int>(fnv_a % static_cast<uint64_t>(n)) + 1;
        const int foobar = static_cast<int>(fnv_foobar % static_cast<uint64_t>(n)) + 1;
        EXPECT_EQ(shard_of("out", "out/a", false, n), a) << n;
        EXPECT_EQ(shard_of("out/", "out/a", false, n), a) << n;
        EXPECT_EQ(shard_of("/srv/x/out", "/srv/x/out/a", false, n), a) << n;
        EXPECT_EQ(shard_of("out", "out/foobar/0001.plt", true, n), foobar) << n;
        EXPECT_EQ(shard_of("out", "out/foobar", false, n), foobar) << n;
    }
    // A DEST that is only a prefix of the name is no parent of it: the
    // whole path is the key, as for any target outside DEST.
    for (const int n : {7, 1000000}) {
        EXPECT_EQ(shard_of("out/a", "out/ab", false, n), shard_of("elsewhere", "out/ab", false, n));
        EXPECT_EQ(shard_of("", "out/ab", false, n), shard_of("elsewhere", "out/ab", false, n));
    }
}
