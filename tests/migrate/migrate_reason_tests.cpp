// Every reason code zubmigrate writes into its report, each from a fixture
// that produces it, and the row it gives: the table of docs/formats.md,
// which REASON_TABLE=FILE writes out from a run as markdown. Run as nobody
// when the test is root, who could read the unreadable job and folder.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_bytes;
using test_support::write_text;

namespace {

// One expected row of one run's report. The test finds it by run and source, compares kind,
// status, code and offset exactly, and the reason only by its beginning, so paths or details that
// follow may vary.
struct Fixture {
    const char* code;
    const char* what;   // the fixture, in words
    const char* source; // the row's source, below the scratch directory
    // Also the stem of the report's file name: "salvage" is looked up in salvage.csv, so a new
    // value here needs a run of that name in the test.
    const char* run;    // which run gives the row: "plain", "update", "salvage"
    const char* kind;
    const char* status;
    const char* offset; // "" where none applies
    const char* reason; // how the reason begins
};

// The order here is the order of the markdown table. Offsets follow from the job's layout: 3
// records end at byte 350 and 10 at 434, so a record takes 12 bytes and the first begins at 314. A
// count of 5 with 3 records therefore breaks off at record 4, byte 350. The same job may stand
// here twice under different runs: 0005.job fails in the plain run and is salvaged with --salvage.
const Fixture FIXTURES[] = {
    {"", "a whole job", "src/a/0001.job", "plain", "job", "converted", "", ""},
    {"cannot-open", "a job file its reader may not read (mode 000)", "src/a/0006.job", "plain",
     "job", "failed", "", "cannot read: Permission denied"},
    {"short-header", "a job file of 100 bytes", "src/a/0002.job", "plain", "job", "failed", "100",
     "the file ends at byte 100, inside the name and header blocks"},
    {"short-parameters", "a job file of 300 bytes", "src/a/0003.job", "plain", "job", "failed",
     "300", "the file ends at byte 300, inside the parameter block"},
    {"count-too-large", "a count of 4000 with 10 records", "src/a/0004.job", "plain", "job",
     "failed", "282", "record count 4000 at byte 282 is above 3600"},
    {"records-cut-short", "a count of 5 with 3 records", "src/a/0005.job", "plain", "job", "failed",
     "350", "record 4 of 5 is cut short at byte 350"},
    {"records-cut-short", "the same, with --salvage", "src/a/0005.job", "salvage", "job",
     "salvaged", "350", "kept 3 of 5 records, the file ends at byte 350"},
    {"count-too-large", "a count of 4000 with 10 records, with --salvage", "src/a/0004.job",
     "salvage", "job", "salvaged", "282", "kept 10 of 4000 records, the file ends at byte 434"},
    {"cannot-write", "a directory where the plot file goes", "src/a/0008.job", "plain", "job",
     "failed", "", "cannot write "},
    {"target-collision", "0007.JOB and 0007.job in one directory", "src/a/0007.job", "plain", "job",
     "failed", "", "target "},
    {"stale-plot", "--update over a plot file newer than its job but damaged", "src/a/0001.job",
     "update", "job", "converted", "",
     "the plot file was newer than its job but held other bytes than the job converts to"},
    {"not-a-job", "a FIFO named fifo.job", "src/a/fifo.job", "plain", "file", "failed", "",
     "not a regular file: a FIFO"},
    {"symlink-loop", "with -L, a link to the directory above", "src/a/up", "plain", "directory",
     "failed", "", "symbolic link loop: a directory above it again"},
    {"cannot-read-directory", "a directory its reader may not list (mode 000)", "src/locked",
     "plain", "directory", "failed", "", "cannot read directory: Permission denied"},
    {"source-missing", "a SOURCE that does not exist", "missing", "plain", "source", "failed", "",
     "No such file or directory"},
    {"listed-path-refused", "-T lists ../outside.job", "../outside.job", "plain", "source",
     "failed", "", "a listed path must stay below its directory to be mirrored"},
    {"destination-inside", "-T lists the directory that holds DEST", "", "plain", "source",
     "failed", "", "the destination lies inside this source"},
};

// A job with the given number of records, whose header claims count instead when one is passed:
// job_of(3, 5) claims 5 and holds 3. The coordinates must fit 16 bits, which i * 100 does up to i
// = 327, so at most 328 records keep their values.
std::vector<uint8_t> job_of(int records, std::optional<int16_t> count = {}) {
    std::vector<test_support::JobRecord> recs;
    for (int i = 0; i < records; ++i) {
        recs.push_back({static_cast<uint8_t>(i == 0 ? 16 : 17), 0, static_cast<int16_t>(i * 100),
                        static_cast<int16_t>(i * 50), 0});
    }
    return test_support::job_bytes("reason fixture", recs, 1000, count);
}

// The rows of a report by their source, as a path below dir.
std::map<std::string, std::vector<std::string>>
rows_by_source(const fs::path& report, const fs::path& dir, std::vector<std::string>& header) {
    const auto csv = lines_of(read_text(report));
    // at() throws on an empty report, so a run that wrote nothing ends the test here and not with
    // a misleading missing row.
    header = fields_of(csv.at(0));
    std::map<std::string, std::vector<std::string>> rows;
    for (size_t i = 1; i < csv.size(); ++i) {
        std::string source = column(csv, i, "source");
        const std::string prefix = dir.string() + "/";
        // The scratch path differs from run to run, so it is cut off: DIR/src/a/0001.job becomes
        // src/a/0001.job, and DIR itself the empty source of the destination-inside row. A source
        // not below DIR, such as ../outside.job, stays as the report has it.
        if (source.rfind(prefix, 0) == 0) {
            source = source.substr(prefix.size());
        } else if (source == dir.string()) {
            source = "";
        }
        // A later row with the same source replaces the earlier one, so a fixture needs a source
        // that gives a single row in its run.
        rows[source] = fields_of(csv[i]);
    }
    return rows;
}

std::string field(const std::vector<std::string>& header, const std::vector<std::string>& row,
                  const std::string& name) {
    const size_t i =
        static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    // An unknown column gives the index one past the header, and a row cut short may lack the
    // cell; both yield a text that names the column, so the comparison fails readably instead of
    // reading out of bounds.
    return i < row.size() ? row[i] : "<no " + name + ">";
}

TEST(MigrateReasons, EachCodeFromItsFixture) {
    ScratchDir dir("zub-reasons");
    const fs::path src = dir / "src";
    const fs::path a = src / "a";
    write_bytes(a / "0001.job", job_of(4));
    const auto whole = job_of(4);
    // A job of 4 records is 314 + 4 * 12 = 362 bytes, so both cuts, at 100 and at 300, fall before
    // the first record.
    write_bytes(a / "0002.job", std::vector<uint8_t>(whole.begin(), whole.begin() + 100));
    write_bytes(a / "0003.job", std::vector<uint8_t>(whole.begin(), whole.begin() + 300));
    write_bytes(a / "0004.job", job_of(10, 4000));
    write_bytes(a / "0005.job", job_of(3, 5));
    write_bytes(a / "0006.job", job_of(4));
    // Two names that differ only in the case of the extension map to the same plot file, 0007.plt.
    // This needs a file system that tells them apart.
    write_bytes(a / "0007.JOB", job_of(4));
    write_bytes(a / "0007.job", job_of(5));
    write_bytes(a / "0008.job", job_of(4));
    ASSERT_EQ(mkfifo((a / "fifo.job").c_str(), 0666), 0);
    // The link's target is relative to the directory holding it, so up leads to src, which is
    // above it; -L makes the run follow it.
    fs::create_directory_symlink("..", a / "up");
    write_bytes(src / "locked/0009.job", job_of(4));
    const fs::path out = dir / "out";
    // A directory already standing at the plot's path makes the write of 0008.plt fail, whoever
    // runs the test.
    fs::create_directories(out / "src/a/0008.plt");
    write_text(dir / "list", "../outside.job\n" + dir.path().string() + "\n");
    // Open to all, then the two things nobody may read.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        // Setting permissions follows a link to its target, and the target here, src, is visited
        // by the walk in its own right.
        if (!e.is_symlink()) {
            fs::permissions(e.path(), fs::perms::all);
        }
    }
    // The walk does not yield its own root, yet nobody must pass through it and write the reports
    // into it.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(a / "0006.job", fs::perms::none);
    fs::permissions(src / "locked", fs::perms::none);

    // Every run shares src and out, and writes its report to NAME.csv. Root passes over mode bits,
    // so without the change of user the two unreadable fixtures would simply be read.
    const auto run = [&](const char* name, std::vector<std::string> extra) {
        std::vector<std::string> argv = {ZUBMIGRATE_BIN,
                                         "-L",
                                         src.string(),
                                         "-o",
                                         out.string(),
                                         "-R",
                                         (dir / (std::string(name) + ".csv")).string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        test_support::ProcessSetup setup;
        setup.as_nobody = geteuid() == 0;
        return test_support::run_process(argv, setup);
    };
    const auto plain = run("plain", {(dir / "missing").string(), "-T", (dir / "list").string()});
    EXPECT_EQ(plain.status, 1) << plain.err;
    // 0001's plot damaged, and newer than its job.
    auto damaged = read_bytes(out / "src/a/0001.plt");
    // Flipping every bit of the last byte is sure to change it while the size stays the same, so
    // only the contents tell the plot is wrong.
    damaged.back() ^= 0xFF;
    write_bytes(out / "src/a/0001.plt", damaged);
    // Set after the write, which would itself renew the time. The 10 seconds make the plot plainly
    // newer than its job, so age alone gives --update no cause to rewrite it.
    fs::last_write_time(out / "src/a/0001.plt",
                        fs::last_write_time(a / "0001.job") + std::chrono::seconds(10));
    const auto update = run("update", {"--update"});
    const auto salvage = run("salvage", {"--salvage"});
    // The locked directory must be opened again before the scratch directory goes, since a user
    // other than root could not empty it.
    fs::permissions(src / "locked", fs::perms::owner_all);
    fs::permissions(a / "0006.job", fs::perms::owner_all);

    std::ofstream table;
    if (const char* file = std::getenv("REASON_TABLE"); file != nullptr) {
        table.open(file);
        table << "| Reason code | Fixture | kind | status | offset | reason |\n"
                 "|---|---|---|---|---|---|\n";
    }
    std::set<std::string> covered;
    for (const Fixture& f : FIXTURES) {
        SCOPED_TRACE(std::string(f.code) + ": " + f.what);
        std::vector<std::string> header;
        const auto rows = rows_by_source(dir / (std::string(f.run) + ".csv"), dir.path(), header);
        const auto row = rows.find(f.source);
        // This stops the test, as the row is dereferenced below; the checks after it go on, so one
        // run shows every field that differs.
        ASSERT_NE(row, rows.end()) << "no row for " << f.source;
        const auto get = [&](const char* name) { return field(header, row->second, name); };
        EXPECT_EQ(get("kind"), f.kind);
        EXPECT_EQ(get("status"), f.status);
        EXPECT_EQ(get("reason_code"), f.code);
        EXPECT_EQ(get("offset"), f.offset);
        EXPECT_EQ(get("reason").rfind(f.reason, 0), 0u) << get("reason");
        covered.insert(f.code);
        if (table.is_open()) {
            std::string reason = get("reason");
            const std::string d = dir.path().string();
            // The scratch path is random, so it is written as D to keep the table the same from
            // run to run. Each search starts afresh, and ends because D cannot contain the path.
            for (size_t at; (at = reason.find(d)) != std::string::npos;) {
                reason.replace(at, d.size(), "D");
            }
            table << "| " << (f.code[0] != '\0' ? "`" + std::string(f.code) + "`" : "(none)")
                  << " | " << f.what << " | " << get("kind") << " | " << get("status") << " | "
                  << get("offset") << " | " << reason << " |\n";
        }
    }
    // Every code zubmigrate's own runs emit has its fixture here.
    for (const char* code :
         {"cannot-open", "short-header", "short-parameters", "count-too-large", "records-cut-short",
          "cannot-write", "target-collision", "stale-plot", "not-a-job", "symlink-loop",
          "cannot-read-directory", "source-missing", "listed-path-refused", "destination-inside"}) {
        // A code is covered once its row was found, even if a field differed. A new code needs
        // both a fixture above and an entry in this list.
        EXPECT_TRUE(covered.count(code)) << code;
    }
    // The report was checked above; these two look at stderr, where the user is told of a
    // rewritten plot and of a salvaged job.
    EXPECT_NE(update.err.find("/src/a/0001.job: rewritten: the plot file was newer"),
              std::string::npos)
        << update.err;
    EXPECT_NE(salvage.err.find("/src/a/0005.job: salvaged: kept 3 of 5 records"), std::string::npos)
        << salvage.err;
}

} // namespace
