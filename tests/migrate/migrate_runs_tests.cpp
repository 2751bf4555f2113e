// A directory's jobs go to the workers in runs, shared out when the queue
// runs short; plots in a directory a worker made are named without a look
// first. Neither may show: the report and the tree are one worker's
// whatever the threads, and a tree that was there before still gets every
// check of the writer.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;

namespace {

std::vector<uint8_t> golden_job(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.job", n);
    return read_bytes(GOLDEN / "batch" / name);
}

// Every file below dir with its bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> tree_of(const fs::path& dir) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tree;
    for (const std::string& f : files_below(dir)) {
        tree.emplace_back(f, read_bytes(dir / f));
    }
    return tree;
}

std::string with(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// One directory of more jobs than a run holds, with what breaks a run up in
// its middle: two jobs that meet on one plot, a FIFO, a job cut short, files
// that are no jobs, a directory below; a second directory of a few.
struct RunArchive {
    ScratchDir dir{"zub-runs"};
    fs::path src = dir / "archive";
    bool fifo_made = false;

    RunArchive() {
        const fs::path big = src / "big";
        for (int i = 1; i <= 300; ++i) {
            if (i == 130) {
                continue; // the FIFO's
            }
            char name[16];
            std::snprintf(name, sizeof name, "%04d.job", i);
            test_support::write_bytes(big / name, golden_job(1 + i % 40));
        }
        test_support::write_bytes(big / "0150.JOB", golden_job(3)); // meets 0150.job
        std::vector<uint8_t> cut = golden_job(5);
        cut.resize(cut.size() / 2);
        test_support::write_bytes(big / "0200.job", cut);
        fifo_made = mkfifo((big / "0130.job").c_str(), 0600) == 0; // never opened
        test_support::write_text(big / "notes.txt", "no job");
        test_support::write_bytes(big / "deeper/0001.job", golden_job(7));
        for (int i = 1; i <= 5; ++i) {
            test_support::write_bytes(src / "small" / ("000" + std::to_string(i) + ".job"),
                                      golden_job(10 + i));
        }
    }
};

TEST(MigrateRuns, ARunSharedOutAmongWorkersGivesOneWorkersReportAndTree) {
    RunArchive ar;
    ASSERT_TRUE(ar.fifo_made);
    std::vector<std::string> reports;
    std::vector<std::vector<std::pair<std::string, std::vector<uint8_t>>>> trees;
    for (const char* threads : {"1", "3", "16"}) {
        for (const bool range : {false, true}) {
            const fs::path out = ar.dir / (std::string("out") + threads + (range ? "r" : ""));
            const fs::path report =
                ar.dir / (std::string("r") + threads + (range ? "r" : "") + ".csv");
            std::vector<std::string> args{ar.src.string(), "-o",       out.string(),   "-j",
                                          threads,         "--report", report.string()};
            if (range) {
                args.push_back("--range");
            }
            const auto r = zubmigrate(args);
            EXPECT_EQ(r.status, 1) << r.err; // the collision, the FIFO and the cut job
            reports.push_back(with(read_text(report), out.string(), "OUT"));
            trees.push_back(tree_of(out));
        }
    }
    for (size_t i = 2; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i], reports[i % 2]) << "run " << i;
        EXPECT_TRUE(trees[i] == trees[i % 2]) << "run " << i;
    }
    // Source order: the problems in the middle of the run stand where their
    // jobs stand.
    const auto csv = lines_of(reports[0]);
    ASSERT_EQ(csv.size(), 1u + 301u + 1u + 5u); // header, big, big/deeper, small
    const std::string big = (ar.src / "big").string() + "/";
    EXPECT_EQ(column(csv, 129, "source"), big + "0129.job");
    EXPECT_EQ(column(csv, 130, "source"), big + "0130.job");
    EXPECT_EQ(column(csv, 130, "kind"), "file");
    EXPECT_EQ(column(csv, 150, "source"), big + "0150.JOB");
    EXPECT_EQ(column(csv, 151, "source"), big + "0150.job");
    EXPECT_EQ(column(csv, 151, "reason_code"), "target-collision");
    EXPECT_EQ(column(csv, 201, "source"), big + "0200.job");
    EXPECT_EQ(column(csv, 201, "status"), "failed");
    EXPECT_EQ(column(csv, 301, "source"), big + "0300.job");
    EXPECT_EQ(column(csv, 302, "source"), big + "deeper/0001.job");
    EXPECT_EQ(column(csv, 303, "source"), (ar.src / "small/0001.job").string());
    // Every plot is the reference bytes of its job.
    for (const int i : {1, 128, 129, 131, 256, 300}) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.plt", i);
        char golden[16];
        std::snprintf(golden, sizeof golden, "%04d.plt", 1 + i % 40);
        EXPECT_EQ(read_bytes(ar.dir / "out16/archive/big" / name),
                  read_bytes(GOLDEN / "batch" / golden))
            << name;
    }
}

// A tree that was there before the run, of another owner, sticky and open to
// all as a shared spool is: a link a third user planted at a plot's name is
// not followed out of it, a file of that user's is replaced keeping its
// owner and mode, and the other plots land as ever.
TEST(MigrateRuns, AnExistingTreeOfAnotherOwnerKeepsTheWritersChecks) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "files of other users need root";
    }
    ScratchDir dir("zub-runs");
    const fs::path src = dir / "jobs";
    for (int i = 1; i <= 3; ++i) {
        test_support::write_bytes(src / ("000" + std::to_string(i) + ".job"), golden_job(i));
    }
    const fs::path spool = dir / "out/jobs";
    fs::create_directories(spool);
    ASSERT_EQ(chown(spool.c_str(), 1, 1), 0); // daemon's
    ASSERT_EQ(chmod(spool.c_str(), 01777), 0);
    test_support::write_text(dir / "outside", "not a plot");
    fs::create_symlink(dir / "outside", spool / "0001.plt");
    ASSERT_EQ(lchown((spool / "0001.plt").c_str(), 65534, 65534), 0);
    test_support::write_text(spool / "0002.plt", "nobody's");
    ASSERT_EQ(chown((spool / "0002.plt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((spool / "0002.plt").c_str(), 0444), 0);

    const auto r = zubmigrate(
        {src.string(), "-o", (dir / "out").string(), "--report", (dir / "r.csv").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_text(dir / "outside"), "not a plot");
    EXPECT_TRUE(fs::is_symlink(spool / "0001.plt"));
    const auto csv = lines_of(read_text(dir / "r.csv"));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(column(csv, 1, "reason_code"), "cannot-write");
    EXPECT_NE(column(csv, 1, "reason").find("Permission denied"), std::string::npos);
    EXPECT_EQ(column(csv, 2, "status"), "converted");
    EXPECT_EQ(read_bytes(spool / "0002.plt"), read_bytes(GOLDEN / "batch/0002.plt"));
    struct stat st {};
    ASSERT_EQ(stat((spool / "0002.plt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u); // the replaced file's owner and mode kept
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(read_bytes(spool / "0003.plt"), read_bytes(GOLDEN / "batch/0003.plt"));
}

// Where too few workers run at once, a plot's write-back is left to the
// syncs of the file system (one after each 1,024 jobs and the closing one):
// started in the worker it costs more than it saves. The cores are the ones
// the process may use, not the machine's.
TEST(MigrateRuns, WriteBackStartsEarlyOnlyWithThreeWorkersOnThreeCores) {
    const std::string strace = test_support::on_path("strace");
    const std::string taskset = test_support::on_path("taskset");
    if (access(strace.c_str(), X_OK) != 0 || access(taskset.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace or taskset is not installed";
    }
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            cpus.push_back(c);
        }
    }
    ScratchDir dir("zub-writeback");
    // A few jobs, and more than a sync's worth: removing synced files is
    // slow where the file system discards, so the large one runs once.
    const auto archive = [&](const std::string& name, int jobs) {
        std::vector<std::string> names;
        for (int i = 1; i <= jobs; ++i) {
            char file[16];
            std::snprintf(file, sizeof file, "%04d.job", i);
            names.emplace_back(file);
        }
        fs::create_directories(dir / name / "jobs");
        test_support::write_linked_files(dir / name / "jobs", names, golden_job(1));
        return dir / name;
    };
    constexpr int FEW = 12;
    constexpr int MANY = 1100;
    const fs::path few = archive("few", FEW);
    const fs::path many = archive("many", MANY);
    struct Case {
        size_t cores;
        const char* threads; // nullptr: the default
        int jobs;
        bool early;
        int syncs;
    };
    const Case cases[] = {
        {2, "2", FEW, false, 1},  {2, "8", FEW, false, 1},    {3, "2", FEW, false, 1},
        {3, "3", FEW, true, 1},   {3, nullptr, FEW, true, 1}, {1, nullptr, FEW, false, 1},
        {2, "2", MANY, false, 2},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, -j " + (c.threads ? c.threads : "default") +
                     ", " + std::to_string(c.jobs) + " jobs");
        if (cpus.size() < c.cores) {
            continue; // the cases of fewer cores still run
        }
        std::string list;
        for (size_t i = 0; i < c.cores; ++i) {
            list += (i > 0 ? "," : "") + std::to_string(cpus[i]);
        }
        const fs::path out = dir / ("out" + std::to_string(++run));
        const fs::path trace = dir / ("trace" + std::to_string(run));
        // --seccomp-bpf: only the calls counted stop the program.
        std::vector<std::string> args{taskset,
                                      "-c",
                                      list,
                                      strace,
                                      "-f",
                                      "-qq",
                                      "--seccomp-bpf",
                                      "-e",
                                      "trace=sync_file_range,syncfs",
                                      "-o",
                                      trace.string(),
                                      ZUBMIGRATE_BIN,
                                      "-q",
                                      (c.jobs == FEW ? few : many).string(),
                                      "-o",
                                      out.string()};
        if (c.threads != nullptr) {
            args.insert(args.end(), {"-j", c.threads});
        }
        const auto r = test_support::run_process(args);
        if (r.status != 0 && r.err.find("ptrace") != std::string::npos) {
            // LeakSanitizer, for one, refuses to run under ptrace.
            GTEST_SKIP() << "the program does not run under strace here: " << r.err;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(files_below(out).size(), static_cast<size_t>(c.jobs));
        const std::string calls = read_text(trace);
        EXPECT_EQ(test_support::count_of(calls, "sync_file_range("), c.early ? c.jobs : 0);
        EXPECT_EQ(test_support::count_of(calls, "syncfs("), c.syncs);
    }
}

} // namespace
