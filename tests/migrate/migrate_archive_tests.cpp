// A hostile archive through both tools that walk it, zubmigrate and
// zubview --index: a symlinked site, a loop, an unreadable folder, a FIFO
// and a scratch device named as jobs, names with control bytes and invalid
// UTF-8, a missing SOURCE. Both count what find counts, say every fault in
// the same words and set their status by it, never hang on a FIFO, and never
// let a link structure multiply the work. Run as nobody when the test is
// root, who could read the locked folder.
#include "migrate_fixture.h"
#include "quote_name.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace migrate_test;
using test_support::ProcessResult;
using test_support::ProcessSetup;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_bytes;
using test_support::write_text;

namespace {

const std::string GOOD = "0001.job";
const std::string NOTES = "0010.job";
const std::string DAMAGED = "0041.job"; // its last record cut short

// ESC ] ... BEL would retitle a terminal, the newline would forge a line,
// 0xFF is no UTF-8.
const std::string ODD = "bad\033]0;owned\007\n\xff";

ProcessResult as_nobody(std::vector<std::string> argv) {
    ProcessSetup setup;
    setup.as_nobody = true;
    return test_support::run_process(argv, setup);
}

// find's count of the files a name pattern matches, as nobody sees them.
size_t find_count(const fs::path& root, bool follow, const char* pattern) {
    // In the C locale, so that a name that is no UTF-8 still matches.
    const auto r =
        as_nobody({test_support::on_path("env"), "LC_ALL=C", "find", follow ? "-L" : "-P",
                   root.string(), "-iname", pattern, follow ? "-type" : "-xtype", "f", "-print0"});
    return static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\0'));
}

// "N" of the last line "TOOL: N jobs: ...".
long summary_jobs(const std::string& err, const std::string& tool) {
    const size_t at = err.rfind(tool + ": ");
    return at == std::string::npos ? -1 : std::atol(err.c_str() + at + tool.size() + 2);
}

// zubmigrate's line for a failure, "PATH: failed: WORDS", of "PATH: WORDS".
std::string failed_line(const std::string& path_and_words) {
    const size_t sep = path_and_words.find(": ");
    return path_and_words.substr(0, sep) + ": failed: " + path_and_words.substr(sep + 2);
}

// What the walk says, without the program's name and zubmigrate's tag of a
// failure: the same set from both.
std::set<std::string> walk_faults(const std::string& err, const std::string& tool) {
    std::set<std::string> faults;
    for (const std::string& line : lines_of(err)) {
        for (const char* words : {": cannot read directory: ", ": symbolic link loop",
                                  ": not a regular file: ", ": a symbolic link that leads"}) {
            if (line.find(words) != std::string::npos && line.rfind(tool + ": ", 0) == 0) {
                std::string fault = line.substr(tool.size() + 2);
                const size_t tag = fault.find(": failed: ");
                if (tag != std::string::npos) {
                    fault.erase(tag + 2, 8);
                }
                faults.insert(fault);
            }
        }
    }
    return faults;
}

// Every line the program wrote is its own, and no byte in it moves a
// terminal or breaks UTF-8.
void expect_printable(const std::string& err, const std::string& tool) {
    for (const std::string& line : lines_of(err)) {
        EXPECT_EQ(line.rfind(tool + ": ", 0), 0u) << "a line not of " << tool << ": " << line;
        EXPECT_TRUE(zub3::plain_name(line)) << line;
    }
}

// A directory nobody may enter, the rest open to all.
void open_to_all(const fs::path& dir) {
    fs::permissions(dir, fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_directory() && !e.is_symlink()) {
            fs::permissions(e.path(), fs::perms::all);
        }
    }
}

struct Archive {
    ScratchDir dir{"zub-hostile"};
    fs::path root = dir / "archive";
    fs::path odd_job = root / "siteA/jobs" / (ODD + ".job");
    bool device = false;

    static void put(const fs::path& to, const std::string& golden, bool plot_too) {
        fs::create_directories(to.parent_path());
        fs::copy_file(GOLDEN / "batch" / golden, to);
        if (plot_too) {
            fs::copy_file(GOLDEN / "batch" / plot_of(golden), plot_of(to.string()));
        }
    }

    Archive() {
        const fs::path a = root / "siteA/jobs";
        put(a / "0001.job", GOOD, true);
        put(a / "0002.job", NOTES, true);
        put(odd_job, DAMAGED, false);
        auto cut = read_bytes(GOLDEN / "batch" / plot_of(GOOD));
        cut.resize(cut.size() - 7);
        write_bytes(plot_of(odd_job.string()), cut);
        fs::create_symlink("0001.job", a / "link.job");
        fs::create_symlink("0001.plt", a / "link.plt");
        fs::create_directory_symlink("..", a / "loop");
        mkfifo((a / "fifo.job").c_str(), 0666);
        // A scratch device of the test's own, never the machine's.
        device = mknod((a / "null.job").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        put(root / "siteB/jobs/0001.job", GOOD, true);
        fs::create_directory_symlink("../siteA", root / "siteB/shared");
        put(root / "siteC/locked/0001.job", GOOD, true);
        fs::create_directories(dir / "out");
        open_to_all(dir.path());
        fs::permissions(root / "siteC/locked", fs::perms::none);
    }
};

TEST(HostileArchive, BothToolsCountWhatFindCountsAndSayTheSameFaults) {
    Archive ar;
    const std::string root = ar.root.string();
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "-L" : "without -L");
        const std::string tag = follow ? "L" : "P";
        std::vector<std::string> m = {ZUBMIGRATE_BIN, root,
                                      "-o",           (ar.dir / "out" / tag).string(),
                                      "--report",     (ar.dir / "out" / (tag + ".csv")).string()};
        std::vector<std::string> v = {ZUBVIEW_BIN, "--index", root, "-o",
                                      (ar.dir / "out" / ("site" + tag)).string() + "/"};
        if (follow) {
            m.push_back("-L");
            v.push_back("-L");
        }
        const auto migrated = as_nobody(m);
        const auto viewed = as_nobody(v);
        EXPECT_EQ(migrated.status, 1) << migrated.err;
        EXPECT_EQ(viewed.status, 1) << viewed.err;
        EXPECT_EQ(summary_jobs(migrated.err, "zubmigrate"),
                  static_cast<long>(find_count(ar.root, follow, "*.job")))
            << migrated.err;
        EXPECT_EQ(summary_jobs(viewed.err, "zubview"),
                  static_cast<long>(find_count(ar.root, follow, "*.plt")))
            << viewed.err;

        std::set<std::string> want = {
            root + "/siteC/locked: cannot read directory: Permission denied",
            root + "/siteA/jobs/fifo.job: not a regular file: a FIFO",
        };
        if (ar.device) {
            want.insert(root + "/siteA/jobs/null.job: not a regular file: a character device");
        }
        if (follow) {
            want.insert(root + "/siteA/jobs/loop: symbolic link loop: a directory above it again");
            want.insert(root + "/siteB/shared/jobs/loop: symbolic link loop: a directory above "
                               "it again");
            want.insert(root + "/siteB/shared/jobs/fifo.job: not a regular file: a FIFO");
            if (ar.device) {
                want.insert(root +
                            "/siteB/shared/jobs/null.job: not a regular file: a character device");
            }
        }
        EXPECT_EQ(walk_faults(migrated.err, "zubmigrate"), want) << migrated.err;
        EXPECT_EQ(walk_faults(viewed.err, "zubview"), want) << viewed.err;

        // The odd name: quoted on the terminal in both, exact in the report.
        const std::string quoted = zub3::quote_name(ar.odd_job.string());
        EXPECT_NE(
            migrated.err.find("zubmigrate: " + quoted + ": failed: record 3 of 3 is cut short"),
            std::string::npos)
            << migrated.err;
        EXPECT_NE(viewed.err.find("zubview: " + zub3::quote_name(plot_of(ar.odd_job.string()))),
                  std::string::npos)
            << viewed.err;
        expect_printable(migrated.err, "zubmigrate");
        expect_printable(viewed.err, "zubview");
        EXPECT_NE(read_text(ar.dir / "out" / (tag + ".csv")).find("\"" + ar.odd_job.string()),
                  std::string::npos);
    }
}

struct FaultCase {
    const char* name;
    bool follow;
    int status; // of both tools
    std::string words;
};

// Each fault on its own beside one good job: in both tools' output, in the
// same words, and in both exit statuses; the tree without it is clean.
TEST(HostileArchive, EachFaultAloneSetsBothToolsStatus) {
    const FaultCase cases[] = {
        {"none", false, 0, ""},
        {"unreadable", false, 1, "s/locked: cannot read directory: Permission denied"},
        {"loop", false, 0, ""},
        {"loop", true, 1, "s/up: symbolic link loop: a directory above it again"},
        {"fifo", false, 1, "s/f.job: not a regular file: a FIFO"},
        {"device", false, 1, "s/null.job: not a regular file: a character device"},
        {"dangling", false, 1,
         "s/d.job: a symbolic link that leads nowhere: No such file or directory"},
        {"missing", false, 1, "missing: No such file or directory"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.follow ? " -L" : ""));
        ScratchDir dir("zub-fault");
        const fs::path root = dir / "root";
        Archive::put(root / "s/0001.job", GOOD, true);
        const std::string name = c.name;
        std::vector<std::string> extra_source;
        if (name == "unreadable") {
            Archive::put(root / "s/locked/0002.job", GOOD, true);
        } else if (name == "loop") {
            fs::create_directory_symlink("..", root / "s/up");
        } else if (name == "fifo") {
            mkfifo((root / "s/f.job").c_str(), 0666);
        } else if (name == "device" &&
                   mknod((root / "s/null.job").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            continue; // no scratch device here
        } else if (name == "dangling") {
            fs::create_symlink("nowhere", root / "s/d.job");
        }
        fs::create_directories(dir / "out");
        open_to_all(dir.path());
        if (name == "unreadable") {
            fs::permissions(root / "s/locked", fs::perms::none);
        }
        std::vector<std::string> m = {ZUBMIGRATE_BIN, root.string(), "-o",
                                      (dir / "out/m").string()};
        std::vector<std::string> v = {ZUBVIEW_BIN, "--index", root.string(), "-o",
                                      (dir / "out/site").string() + "/"};
        if (name == "missing") {
            m.push_back((dir / "missing").string());
            v.insert(v.begin() + 3, {"--jobs", (dir / "missing").string()});
        }
        if (c.follow) {
            m.push_back("-L");
            v.push_back("-L");
        }
        const auto migrated = as_nobody(m);
        const auto viewed = as_nobody(v);
        EXPECT_EQ(migrated.status, c.status) << migrated.err;
        EXPECT_EQ(viewed.status, c.status) << viewed.err;
        const std::string at = (name == "missing" ? dir.path() : root).string() + "/" + c.words;
        if (!c.words.empty()) {
            EXPECT_NE(migrated.err.find("zubmigrate: " + failed_line(at) + "\n"), std::string::npos)
                << migrated.err;
            EXPECT_NE(viewed.err.find("zubview: " + at + "\n"), std::string::npos) << viewed.err;
        }
        // A fault is never a job: the one good job is all there is.
        EXPECT_EQ(summary_jobs(migrated.err, "zubmigrate"), 1) << migrated.err;
    }
}

// Directories s0 to s15 each hold two links to the next; only s0 lies in
// the tree, the rest elsewhere. Followed, that is 2^15 paths to the job in
// s15: the old walk converted it 32,768 times.
TEST(HostileArchive, LinksToDirectoriesNeverMultiplyTheWork) {
    ScratchDir dir("zub-links");
    const fs::path root = dir / "root";
    Archive::put(root / "s0/0001.job", GOOD, false);
    for (int i = 1; i <= 16; ++i) {
        fs::create_directories(dir / "store" / ("s" + std::to_string(i)));
    }
    Archive::put(dir / "store/s15/0002.job", GOOD, false);
    for (int i = 0; i < 16; ++i) {
        const fs::path from = i == 0 ? root / "s0" : dir / "store" / ("s" + std::to_string(i));
        const fs::path to = dir / "store" / ("s" + std::to_string(i + 1));
        fs::create_directory_symlink(to, from / "a");
        fs::create_directory_symlink(to, from / "b");
    }
    const auto r = zubmigrate({root.string(), "-o", (dir / "out").string(), "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("dry run, nothing written: 1 job: 1 converted"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; 2 links to directories not followed"), std::string::npos) << r.err;
}

} // namespace

// A link to a job is followed only to a regular file below the sources,
// whoever runs it: the secret outside is readable by the user running in
// the nobody run, so only the rule keeps it out. -L follows it (the user
// asked), yet never to a FIFO.
TEST(HostileArchive, LinksToJobsLeadOnlyIntoTheSources) {
    const std::string SECRET = "TOPSECRET-kept-outside-SRC"; // a job name's 26 bytes
    struct LinkCase {
        const char* job;
        bool read;          // a job row with the job's name, and its plot
        const char* reason; // of a row not read; "" for one that is
    };
    const std::string link_out = "a link out of the sources, not followed (-L follows it)";
    const LinkCase cases[] = {
        {"in.job", true, ""},
        {"chain.job", true, ""},
        {"out.job", false, link_out.c_str()},
        {"prefix.job", false, link_out.c_str()},
        {"dangling.job", false, "a symbolic link that leads nowhere: No such file or directory"},
        {"fifo.job", false, "not a regular file: a link to a FIFO"},
    };
    for (const bool nobody : {false, true}) {
        SCOPED_TRACE(nobody ? "as nobody" : "as the test's user");
        ScratchDir dir("zub-linkout");
        const fs::path src = dir / "SRC";
        Archive::put(src / "other/b.job", GOOD, false);
        Archive::put(src / "a/real.job", GOOD, false);
        // A job in every byte but its name, so that reading it would show.
        auto secret = read_bytes(GOLDEN / "batch" / GOOD);
        std::copy(SECRET.begin(), SECRET.end(), secret.begin());
        write_bytes(dir / "secret", secret);
        fs::create_directories(dir / "SRC2");
        write_bytes(dir / "SRC2/s.job", secret);
        mkfifo((dir / "fifo").c_str(), 0666);
        fs::create_symlink("../other/b.job", src / "a/in.job");
        fs::create_symlink(dir / "hop", src / "a/chain.job");
        fs::create_symlink(src / "other/b.job", dir / "hop");
        fs::create_symlink(dir / "secret", src / "a/out.job");
        fs::create_symlink("../../SRC2/s.job", src / "a/prefix.job");
        fs::create_symlink("../nowhere.job", src / "a/dangling.job");
        fs::create_symlink(dir / "fifo", src / "a/fifo.job");
        fs::create_directories(dir / "out");
        open_to_all(dir.path());
        fs::permissions(dir / "secret", nobody ? fs::perms(0644) : fs::perms(0600));

        for (const bool follow : {false, true}) {
            SCOPED_TRACE(follow ? "-L" : "without -L");
            const std::string tag = follow ? "L" : "P";
            const fs::path dest = dir / "out" / tag;
            const fs::path report = dir / "out" / (tag + ".csv");
            std::vector<std::string> argv = {ZUBMIGRATE_BIN, src.string(), "-o",
                                             dest.string(),  "--report",   report.string()};
            if (follow) {
                argv.push_back("-L");
            }
            const auto r = nobody ? as_nobody(argv) : test_support::run_process(argv);
            EXPECT_EQ(r.status, 1) << r.err;
            const auto csv = lines_of(read_text(report));
            for (const LinkCase& c : cases) {
                SCOPED_TRACE(c.job);
                const std::string path = (src / "a" / c.job).string();
                size_t row = 0;
                for (size_t i = 1; i < csv.size(); ++i) {
                    row = column(csv, i, "source") == path ? i : row;
                }
                ASSERT_NE(row, 0u) << read_text(report);
                // -L reads the link out as the job it names; the others as without.
                const bool out = c.reason == link_out;
                const bool read = c.read || (follow && out);
                EXPECT_EQ(column(csv, row, "kind"), read ? "job" : "file");
                EXPECT_EQ(column(csv, row, "reason_code"), read ? "" : "not-a-job");
                EXPECT_EQ(column(csv, row, "reason"), read ? "" : c.reason) << r.err;
                EXPECT_EQ(column(csv, row, "job_name"),
                          !read ? "" : (out ? SECRET : "JOB 3/0 mixed")); // GOOD's name
                EXPECT_EQ(fs::exists(dest / "SRC/a" / plot_of(c.job)), read);
                if (!read) {
                    EXPECT_NE(r.err.find(zub3::quote_name(path) + ": failed: " + c.reason),
                              std::string::npos)
                        << r.err;
                }
            }
            if (!follow) {
                // Nowhere a byte of the secret: not in the report, on the
                // terminal, or in any file made.
                EXPECT_EQ(read_text(report).find(SECRET), std::string::npos);
                EXPECT_EQ(r.err.find(SECRET), std::string::npos);
                for (const std::string& made : files_below(dest)) {
                    EXPECT_EQ(read_text(dest / made).find("TOPSECRET"), std::string::npos) << made;
                }
                EXPECT_NE(r.err.find("; 2 links out of the sources not followed"),
                          std::string::npos)
                    << r.err;
                // The rows of the links not followed verify; a job read
                // through a link that has since been turned to lead out is
                // not read again.
                const std::vector<std::string> verify = {ZUBMIGRATE_BIN, "--verify",
                                                         report.string()};
                const auto clean = nobody ? as_nobody(verify) : test_support::run_process(verify);
                EXPECT_EQ(clean.status, 0) << clean.err;
                fs::remove(src / "a/in.job");
                fs::create_symlink(dir / "secret", src / "a/in.job");
                const auto turned = nobody ? as_nobody(verify) : test_support::run_process(verify);
                EXPECT_EQ(turned.status, 1) << turned.err;
                EXPECT_NE(turned.err.find(zub3::quote_name((dest / "SRC/a/in.plt").string()) +
                                          ": not proven: the job: " + link_out),
                          std::string::npos)
                    << turned.err;
                EXPECT_EQ(turned.out.find(SECRET), std::string::npos);
                EXPECT_EQ(turned.err.find(SECRET), std::string::npos);
                fs::remove(src / "a/in.job");
                fs::create_symlink("../other/b.job", src / "a/in.job");
                // A list below --base: the same rule, with --base the tree.
                write_text(dir / "out/list", "a/in.job\na/out.job\n");
                const fs::path listed = dir / "out/listed.csv";
                const std::vector<std::string> by_list = {
                    ZUBMIGRATE_BIN, "-T", (dir / "out/list").string(), "--base",
                    src.string(),   "-o", (dir / "out/T").string(),    "--report",
                    listed.string()};
                const auto l = nobody ? as_nobody(by_list) : test_support::run_process(by_list);
                EXPECT_EQ(l.status, 1) << l.err;
                const auto rows = lines_of(read_text(listed));
                ASSERT_EQ(rows.size(), 3u) << read_text(listed);
                EXPECT_EQ(column(rows, 1, "job_name"), "JOB 3/0 mixed");
                EXPECT_EQ(column(rows, 2, "reason"), link_out);
                EXPECT_EQ(read_text(listed).find(SECRET), std::string::npos);
            }
        }
    }
}
