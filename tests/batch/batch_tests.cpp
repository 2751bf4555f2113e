// The program in batch mode and mkjob, run as processes.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Outcome = test_support::ProcessResult;

std::string slurp(const fs::path& p) {
    return test_support::read_text(p);
}

void spit(const fs::path& p, const std::string& s) {
    test_support::write_text(p, s);
}

// Every directory of this program lies in one scratch directory, removed
// when the program ends; open to other users, since one test runs the
// program as an unprivileged one.
const test_support::ScratchDir& scratch() {
    // Made on the first call and kept until exit, so each test shares it. A function-local static
    // is destroyed at normal program end, which is when the directory is removed.
    static const test_support::ScratchDir dir("zub-batch");
    // The static flag makes the mode change happen once, on the first call. The result is
    // rwxr-xr-x: without the search bit for others, a run as nobody could not reach a job or plot
    // below this directory.
    static const bool opened = [] {
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        return true;
    }();
    (void)opened;
    return dir;
}

// Anything left under the same name is wiped first, so each test needs a name of its own, and the
// entry counts the tests make start from an empty directory.
fs::path fresh_dir(const std::string& name) {
    fs::path d = scratch() / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Runs a program with its output caught; file_limit > 0 caps the size of
// files it may write (writes fail with EFBIG); as_nobody runs it, as root,
// as the unprivileged user nobody.
Outcome run(const std::vector<std::string>& args, long file_limit = 0, bool as_nobody = false) {
    test_support::ProcessSetup setup;
    setup.file_limit = file_limit;
    setup.as_nobody = as_nobody;
    return test_support::run_process(args, setup);
}

// A job of many small features, several kilobytes of plot file.
fs::path make_job(const fs::path& dir, int features = 200) {
    // Three records a feature: the default 200 give 600 records, and a job of 314 + 600 * 12 =
    // 7514 bytes.
    std::string listing = "name big job\nmeasure 2500\n";
    for (int i = 0; i < features; ++i) {
        // Coordinates must fit a signed 16-bit field. The last of 200 features reaches x = 199 *
        // 20 + 10 = 3990; from 1639 features on, x + 10 would be 32770 and mkjob would refuse the
        // listing.
        const int x = i * 20;
        listing += "16 0 " + std::to_string(x) + " 0\n41 0 " + std::to_string(x + 10) +
                   " 6\n43 0 " + std::to_string(x) + " 12\n";
    }
    // The listing stays beside the job, so a directory given to this function holds two files
    // before any plot is made; the entry counts below include both.
    spit(dir / "big.txt", listing);
    const fs::path job = dir / "big.job";
    const Outcome r = run({MKJOB, (dir / "big.txt").string(), job.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return job;
}

// Counts hidden names too, so a leftover temporary file raises the number whatever it is called.
// Subdirectories count as one entry and are not entered.
size_t entries(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Batch, ExitStatusAndFiles) {
    const fs::path dir = fresh_dir("status");
    const fs::path job = make_job(dir, 3);
    const fs::path plot = dir / "0001.plt";

    // The converter reports 1 for a plot written and 0 for a failure, the reverse of mkjob, where
    // 0 is success.
    const Outcome missing = run({ZUB3TOTD, (dir / "none.job").string(), plot.string()});
    EXPECT_EQ(missing.status, 0);
    EXPECT_FALSE(fs::exists(plot));

    const Outcome no_dir = run({ZUB3TOTD, job.string(), (dir / "no" / "0001.plt").string()});
    EXPECT_EQ(no_dir.status, 0);

    // Long old content shows up a plot written over it without truncation: the leftover x bytes
    // would make it differ from the fresh one.
    spit(plot, std::string(7000, 'x'));
    const Outcome replaced = run({ZUB3TOTD, job.string(), plot.string()});
    EXPECT_EQ(replaced.status, 1);
    const Outcome fresh = run({ZUB3TOTD, job.string(), (dir / "fresh.plt").string()});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(slurp(plot), slurp(dir / "fresh.plt"));

    for (const Outcome* r : {&missing, &no_dir, &replaced}) {
        EXPECT_EQ(r->out, "");
        EXPECT_EQ(r->err, "");
    }
    // Job, listing, two plot files: nothing left behind.
    EXPECT_EQ(entries(dir), 4u);
}

// A write that fails part-way leaves the old plot file byte for byte.
TEST(Batch, FailedWriteKeepsTheOldPlotFile) {
    const fs::path dir = fresh_dir("efbig");
    const fs::path job = make_job(dir);
    const fs::path plot = dir / "0002.plt";
    const std::string old(3000, 'o');
    spit(plot, old);
    // The limit must lie below the size of the plot, or the write would succeed; hence the
    // full-size job here rather than the three features used elsewhere.
    const Outcome r = run({ZUB3TOTD, job.string(), plot.string()}, 4096);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(plot), old);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(entries(dir), 3u);
}

// Replacing by rename must not get round a plot file the user may not write.
TEST(Batch, ReadOnlyPlotFileIsNotReplaced) {
    const fs::path dir = fresh_dir("readonly");
    const fs::path job = make_job(dir, 3);
    const fs::path plot = dir / "0004.plt";
    const std::string old(50, 'o');
    spit(plot, old);
    fs::permissions(plot, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // With the directory writable by everyone, a rename over the plot would be allowed, so the
    // mode of the plot file itself is all that can make this run fail.
    fs::permissions(dir, fs::perms::all);
    fs::permissions(job, fs::perms::all);
    // The unprivileged user must be able to reach the directory at all.
    for (fs::path up = dir.parent_path(); !up.empty() && up != up.root_path();
         up = up.parent_path()) {
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
            GTEST_SKIP() << up << " is closed to other users; set TMPDIR to an open directory";
        }
    }
    const Outcome r = run({ZUB3TOTD, job.string(), plot.string()}, 0, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(plot), old);
    EXPECT_EQ(entries(dir), 3u);
}

TEST(Batch, FullFileSystemKeepsTheOldPlotFile) {
    const fs::path dir = fresh_dir("enospc");
    const fs::path job = make_job(dir);
    const fs::path mnt = dir / "mnt";
    fs::create_directory(mnt);
    // The mount is tried only as root. With 4 KB pages the 8 KB hold two: the old 100-byte file
    // takes one, which leaves a single page for a new plot.
    if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=8k") != 0) {
        GTEST_SKIP() << "a small tmpfs needs root";
    }
    const std::string old(100, 'o');
    spit(mnt / "0003.plt", old);
    const Outcome r = run({ZUB3TOTD, job.string(), (mnt / "0003.plt").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(mnt / "0003.plt"), old);
    // Count before unmounting, since afterwards the path shows the empty directory underneath. The
    // checks are EXPECT, not ASSERT, so that a failed one still reaches umount; a live mount would
    // block removal of the scratch directory.
    EXPECT_EQ(entries(mnt), 1u);
    umount(mnt.c_str());
}

TEST(Mkjob, WritesTheJobLayout) {
    const fs::path dir = fresh_dir("mkjob");
    spit(dir / "a.txt", "# a comment\nname  Square job  \nmeasure 1234\n\n"
                        "16 0 100 -100   # start\n17 1 -32768 32767\n64 0 5 6 77\n");
    ASSERT_EQ(run({MKJOB, (dir / "a.txt").string(), (dir / "a.job").string()}).status, 0);
    const std::string b = slurp(dir / "a.job");
    // A 314-byte header and 12 bytes a record, 350 in all. Numbers are little-endian: the record
    // count 3 at offset 282, and the measure 1234 = 0x04D2 at 294 as D2 04.
    ASSERT_EQ(b.size(), 314u + 3 * 12);
    EXPECT_EQ(b.substr(0, 10), "Square job");
    EXPECT_EQ(b[10], '\0');
    EXPECT_EQ(b.substr(282, 2), std::string("\x03\x00", 2));
    EXPECT_EQ(b.substr(294, 2), std::string("\xD2\x04", 2));
    // The second record starts at 326: type 17, flag 1, then x = -32768 as 00 80 and y = 32767 as
    // FF 7F. With no radius given the remaining bytes are zero. Explicit string lengths keep the
    // embedded zeros.
    const std::string rec2 = b.substr(314 + 12, 12);
    EXPECT_EQ(rec2, std::string("\x11\x01\x00\x80\xFF\x7F\0\0\0\0\0\0", 12));
    EXPECT_EQ(b.substr(314 + 24 + 10, 2), std::string("\x4D\x00", 2));

    const Outcome help = run({MKJOB, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("TYPE FLAG X Y [RADIUS]"), std::string::npos);
}

TEST(Mkjob, BadListingsNameTheLine) {
    struct Case {
        const char* listing;
        const char* where;
    };
    // Line numbers start at 1, and each listing has one fault. Values too large for their field
    // are refused, not cut: 70000 for the 16-bit measure, 300 for the one-byte type, 40000 for a
    // signed coordinate. "1O" ends in a letter, and the long name has 27 characters.
    const Case cases[] = {
        {"measure 5\n", ":1:"},
        {"name x\n16 0 0 0\n", ":2:"},
        {"name x\nmeasure 70000\n", ":2:"},
        {"name x\nmeasure 1\n16 0 0\n", ":3:"},
        {"name x\nmeasure 1\n16 0 0 0\n300 0 0 0\n", ":4:"},
        {"name x\nmeasure 1\n17 0 40000 0\n", ":3:"},
        {"name x\nmeasure 1\n17 0 1O 0\n", ":3:"},
        {"name x\nmeasure 1\n16 0 0 0 0 9\n", ":3:"},
        {"name 123456789012345678901234567\nmeasure 1\n", ":1:"},
        {"name x\nmeasure 1\n16 0 0 0\ncount 3\n", ":4:"},
    };
    const fs::path dir = fresh_dir("mkjob_bad");
    for (const Case& c : cases) {
        spit(dir / "bad.txt", c.listing);
        const Outcome r = run({MKJOB, (dir / "bad.txt").string(), (dir / "bad.job").string()});
        EXPECT_EQ(r.status, 1) << c.listing;
        EXPECT_NE(r.err.find(std::string("bad.txt") + c.where), std::string::npos)
            << c.listing << " gave: " << r.err;
        // The directory is shared by the cases, so a job file wrongly left by one would fail the
        // later ones too.
        EXPECT_FALSE(fs::exists(dir / "bad.job")) << c.listing;
    }
}

// Every bundled example is what its listing makes, and converts.
TEST(Examples, MatchTheirListingsAndConvert) {
    const fs::path dir = fresh_dir("examples");
    const fs::path src = fs::path(EXAMPLES_DIR) / "src";
    size_t seen = 0;
    for (const auto& e : fs::directory_iterator(src)) {
        if (e.path().extension() != ".txt") {
            continue;
        }
        ++seen;
        const std::string stem = e.path().stem().string();
        const fs::path built = dir / (stem + ".job");
        ASSERT_EQ(run({MKJOB, e.path().string(), built.string()}).status, 0) << stem;
        EXPECT_EQ(slurp(built), slurp(fs::path(EXAMPLES_DIR) / (stem + ".job"))) << stem;
        const Outcome r = run({ZUB3TOTD, built.string(), (dir / (stem + ".plt")).string()});
        EXPECT_EQ(r.status, 1) << stem;
    }
    // Without a minimum, a directory with no listings would pass with nothing checked.
    EXPECT_GE(seen, 4u);
}

} // namespace
