// zubmigrate run as a user runs it: an archive with duplicates, damaged
// jobs, notes and a target that cannot be written; the report files; the
// options that change what is written; the usage errors.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_text;

namespace {

// Reference jobs with a known fate.
const std::string GOOD = "0001.job";    // converted
// Used where a plot must be told apart from GOOD's: its plot differs and its status is "converted
// with notes", so a test can see which of two sources a target came from.
const std::string NOTES = "0010.job";   // 4 records of an unknown type
const std::string DAMAGED = "0041.job"; // its last record cut short
const std::string FAR = "0184.job";     // a curve far outside its points, nothing else

// Makes the parent directories as needed and replaces a job that is already there.
// AListBelowABaseMirrorsAsTheSourcesDo puts 0002.job twice to change it between two runs; without
// overwrite_existing the second copy would throw.
void put_job(const fs::path& file, const std::string& golden) {
    fs::create_directories(file.parent_path());
    fs::copy_file(GOLDEN / "batch" / golden, file, fs::copy_options::overwrite_existing);
}

// Takes the name of a reference job, not of its plot: plot_of gives the plot's name, and the bytes
// come from the same batch directory as the job.
std::vector<uint8_t> golden_plot(const std::string& job) {
    return read_bytes(GOLDEN / "batch" / plot_of(job));
}

// As sha256sum prints it.
std::string sha256_of(const fs::path& file) {
    // The checksum comes from a program other than zubmigrate, so the report's hash columns are
    // checked against an independent result.
    const auto r = test_support::run_process({test_support::on_path("sha256sum"), file.string()});
    // A SHA-256 is 32 bytes, printed as 64 hex digits; the rest of the line is the file name.
    return r.out.substr(0, 64);
}

// Two machines' job directories, nested, with everything an old archive has.
struct Archive {
    // Must stay the first member: a, b and out are built from it, and members are initialized in
    // the order they are declared.
    ScratchDir dir{"zub-migrate"};
    fs::path a = dir / "archive/siteA/jobs";
    fs::path b = dir / "archive/siteB/jobs";
    fs::path out = dir / "out";

    // Eight jobs in all, six below siteA and two below siteB. In a run into out, three convert
    // (0001, 0005.JOB, 0004), two convert with notes (siteA's 0002, siteB's 0001) and three fail
    // (0003, 0005.job, 0006). Tests below count on these numbers, so a job added here changes
    // them.
    Archive() {
        put_job(a / "0001.job", GOOD);
        put_job(a / "0002.job", NOTES);
        put_job(a / "0003.job", DAMAGED);
        // The two 0005 jobs differ in content on purpose: the bytes of 0005.plt then show which of
        // them was written.
        put_job(a / "0005.JOB", GOOD);
        put_job(a / "0005.job", NOTES); // the same plot name as 0005.JOB
        put_job(a / "old/1999/0004.job", GOOD);
        // Not counted among the jobs by default; AllFilesTriesEveryFile expects it as the seventh
        // below siteA.
        write_text(a / "readme.txt", "not a job\n");
        put_job(b / "0001.job", NOTES); // the same name as siteA's, another target
        put_job(b / "0006.job", GOOD);
        // Where 0006's plot goes stands a directory: that write fails.
        fs::create_directories(out / "archive/siteB/jobs/0006.plt");
    }
    std::string src(const fs::path& p) const { return p.string(); }
};

// stderr without the timing (" in 0.4 s (2946 jobs/s)"), which differs from
// run to run.
std::string without_time(std::string err) {
    // Both searches go backwards, so the " in " of an earlier line, such as "notes in 2 jobs", is
    // left alone. "3 failed in 0.4 s (2946 jobs/s)" becomes "3 failed": the erased part runs from
    // " in " to the end of " jobs/s)", which is 8 characters long. Text without a rate comes back
    // unchanged.
    const size_t end = err.rfind(" jobs/s)");
    const size_t start = end == std::string::npos ? end : err.rfind(" in ", end);
    if (start != std::string::npos) {
        err.erase(start, end + 8 - start);
    }
    return err;
}

// Every occurrence of from replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself holds from is not
    // replaced again. from must not be empty: an empty string is found at every position and the
    // loop would not end.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// One run over the whole archive, checked from every side: exit status, messages, files on disk,
// plot bytes and report rows. Three threads are used, yet messages and rows are expected in source
// order.
TEST(MigrateCli, ArchiveGetsAResultForEveryJobInSourceOrder) {
    Archive ar;
    // The source is the archive directory itself, so its name and everything below it are kept
    // under out. That keeps siteA's and siteB's 0001.job apart; the next test names the two jobs
    // directories instead and gets a collision.
    const auto r = zubmigrate({(ar.dir / "archive").string(), "-o", ar.out.string(), "--report",
                               (ar.dir / "r.csv").string(), "-j", "3"});
    // 1 means that the run went through but some jobs failed; a usage error gives 2.
    EXPECT_EQ(r.status, 1);
    const std::string A = ar.a.string() + "/";
    const std::string B = ar.b.string() + "/";
    const std::string T = (ar.out / "archive/siteB/jobs/0006.plt").string();
    // The whole of stderr, line by line: one line for each failed job, then the notes, then the
    // totals. The 8 ignored records are 4 in each of the two copies of NOTES, and 3 + 2 + 3 makes
    // the 8 jobs.
    const std::vector<std::string> want = {
        "zubmigrate: " + A + "0003.job: failed: record 3 of 3 is cut short at byte 349",
        "zubmigrate: " + A + "0005.job: failed: target " +
            (ar.out / "archive/siteA/jobs/0005.plt").string() + " belongs to " + A +
            "0005.JOB, the first source in walk order",
        "zubmigrate: " + B + "0006.job: failed: cannot write " + T + ": Is a directory",
        "zubmigrate: notes in 2 jobs: 8 ignored-type (2 jobs); -v names each job",
        "zubmigrate: 8 jobs: 3 converted, 2 converted with notes, 3 failed",
    };
    EXPECT_EQ(lines_of(without_time(r.err)), want) << r.err;
    const fs::path out = ar.out / "archive";
    // Five plots for the 3 + 2 jobs that converted. The damaged job, the second 0005 and the
    // blocked 0006 must leave no file, not even a partial or temporary one.
    EXPECT_EQ(files_below(out),
              (std::vector<std::string>{"siteA/jobs/0001.plt", "siteA/jobs/0002.plt",
                                        "siteA/jobs/0005.plt", "siteA/jobs/old/1999/0004.plt",
                                        "siteB/jobs/0001.plt"}));
    EXPECT_EQ(read_bytes(out / "siteA/jobs/0005.plt"), golden_plot(GOOD)); // the first one won
    EXPECT_EQ(read_bytes(out / "siteB/jobs/0001.plt"), golden_plot(NOTES));
    EXPECT_EQ(read_bytes(out / "siteA/jobs/old/1999/0004.plt"), golden_plot(GOOD));

    const auto csv = lines_of(read_text(ar.dir / "r.csv"));
    // A header and eight jobs, so csv[n] is the n-th job in walk order. An ASSERT, because the
    // rows are indexed below and a short report would be read past its end.
    ASSERT_EQ(csv.size(), 9u) << read_text(ar.dir / "r.csv");
    EXPECT_EQ(csv[0],
              "kind,source,target,status,reason_code,reason,offset,job_name,job_number,"
              "directory,records,records_converted,features,ignored-type,dropped-near,"
              "straight-near-start,straight-fit-failed,first-segment-straight,curve-far-outside,"
              "written,"
              "kept_state,job_sha256,plot_sha256,plot_bytes,ordinal");
    const std::string sha_notes = sha256_of(GOLDEN / "batch" / NOTES);
    // The three empty fields after the status are reason_code, reason and offset, which a job that
    // converted leaves blank. Then come 37 records, all 37 converted, 2 features, and the six note
    // counts, of which ignored-type is 4.
    EXPECT_EQ(csv[2], "job," + A + "0002.job," + (out / "siteA/jobs/0002.plt").string() +
                          ",converted with notes,,,,JOB 3/9 ignored,2," + ar.a.string() +
                          ",37,37,2,4,0,0,0,0,0,yes,no," + sha_notes + "," +
                          sha256_of(GOLDEN / "batch" / plot_of(NOTES)) + ",725,2");
    // A damaged job: its declared count, name and number known, nothing converted.
    EXPECT_EQ(csv[3], "job," + A + "0003.job," + (out / "siteA/jobs/0003.plt").string() +
                          ",failed,records-cut-short,record 3 of 3 is cut short at byte 349,349,"
                          "JOB 3/40 malformed,3," +
                          ar.a.string() + ",3,,,,,,,,,no,no," +
                          sha256_of(GOLDEN / "batch" / DAMAGED) + ",,,3");
    // Row 5 is siteA's 0005.job, the later of the pair; row 8 is siteB's 0006.job, whose target is
    // a directory.
    EXPECT_EQ(column(csv, 5, "reason_code"), "target-collision");
    EXPECT_EQ(column(csv, 8, "reason_code"), "cannot-write");
    // The job itself is good, but a plot that could not be written gets no checksum.
    EXPECT_EQ(column(csv, 8, "plot_sha256"), "");
}

// The same sources are run with one thread and with eight, and both the messages and the report
// must come out identical, order included.
TEST(MigrateCli, ResultsDoNotDependOnTheThreads) {
    Archive ar;
    std::vector<std::string> errs;
    std::vector<std::string> reports;
    for (const char* threads : {"1", "8"}) {
        // Each run gets a fresh destination, so the second does not meet the plots of the first.
        // The directory that blocks 0006 stands in ar.out, so here that job converts.
        const fs::path out = ar.dir / (std::string("out") + threads);
        const fs::path report = ar.dir / (std::string("r") + threads + ".jsonl");
        const auto r = zubmigrate({ar.a.string(), ar.b.string(), "-o", out.string(), "-j", threads,
                                   "--report", report.string()});
        EXPECT_EQ(r.status, 1);
        // The two destinations differ in name, and that name appears in messages and targets. It
        // is replaced by OUT in both, as the timing is cut out, so that what remains can be
        // compared byte for byte.
        errs.push_back(replaced(without_time(r.err), out.string(), "OUT"));
        reports.push_back(replaced(read_text(report), out.string(), "OUT"));
    }
    EXPECT_EQ(errs[0], errs[1]);
    EXPECT_EQ(reports[0], reports[1]);
    // Both sources are called jobs: siteB's 0001 meets siteA's under OUT/jobs.
    EXPECT_NE(errs[0].find(ar.b.string() +
                           "/0001.job: failed: target OUT/jobs/0001.plt belongs "
                           "to " +
                           ar.a.string() + "/0001.job, the first source in walk order"),
              std::string::npos)
        << errs[0];
    const auto lines = lines_of(reports[0]);
    // Eight jobs and eight lines: JSON Lines has no header row, so lines[1] is the second job,
    // where the CSV report has it at index 2.
    ASSERT_EQ(lines.size(), 8u);
    // The same job as csv[2] in the test above, with the same values. Fields that are empty in CSV
    // are null here, and the note counts sit in an object of their own.
    EXPECT_EQ(lines[1], "{\"kind\":\"job\",\"source\":\"" + ar.a.string() +
                            "/0002.job\",\"target\":\"OUT/jobs/0002.plt\",\"status\":\"converted "
                            "with notes\",\"reason_code\":null,\"reason\":null,\"offset\":null,"
                            "\"job_name\":\"JOB 3/9 ignored\",\"job_number\":2,\"directory\":\"" +
                            ar.a.string() +
                            "\",\"records\":37,\"records_converted\":37,\"features\":2,"
                            "\"notes\":{\"ignored-type\":4,\"dropped-near\":0,"
                            "\"straight-near-start\":0,\"straight-fit-failed\":0,"
                            "\"first-segment-straight\":0,\"curve-far-outside\":0},\"written\":"
                            "true,\"kept_state\":false,"
                            "\"job_sha256\":\"" +
                            sha256_of(GOLDEN / "batch" / NOTES) + "\",\"plot_sha256\":\"" +
                            sha256_of(GOLDEN / "batch" / plot_of(NOTES)) +
                            "\",\"plot_bytes\":725,\"ordinal\":2}");
}

// Names in Latin-1, with 0xFF bytes, with newlines: every line of the JSON
// Lines report is JSON, and each name comes back exactly (from NAME_b64
// where it is not UTF-8), as a JSON reader other than ours reads them; the
// tree they make is proven.
TEST(MigrateCli, JsonLinesStayValidAndNamesRoundTrip) {
    ScratchDir dir("zub-migrate");
    const std::vector<std::string> names = {"M\xfcller.job", "\xff\xfe.job", "two\nlines.job",
                                            "ok \xc3\xbc.job", "tab\tand \"quote\".job"};
    for (const std::string& n : names) {
        put_job(dir / "jobs" / n, GOOD);
    }
    // Fails on purpose, so that the report also holds a row with written false, below a directory
    // whose name is not UTF-8. This is why the run ends with status 1.
    put_job(dir / "jobs" / "sub\xe9" / "0001.job", DAMAGED);
    const fs::path report = dir / "r.jsonl";
    const auto r =
        zubmigrate({(dir / "jobs").string(), "-o", (dir / "out").string(), "-R", report.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    // The names are handled as bytes throughout, so nothing is lost in decoding. A source must
    // exist, and a target must exist exactly when its row says it was written. The names are
    // printed with a NUL after each, since a path may hold a newline but never a NUL.
    write_text(dir / "check.py", R"(import base64, json, os, sys
names = set()
for line in open(sys.argv[1], "rb"):
    row = json.loads(line)
    for key in ("source", "target"):
        exact = (base64.b64decode(row[key + "_b64"]) if key + "_b64" in row
                 else row[key].encode("utf-8"))
        names.add(exact)
        assert os.path.lexists(exact) == (key == "source" or row["written"]), exact
for name in sorted(names):
    sys.stdout.buffer.write(name + b"\0")
)");
    const std::string python =
        fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : test_support::on_path("python3");
    const auto check =
        test_support::run_process({python, (dir / "check.py").string(), report.string()});
    ASSERT_EQ(check.status, 0) << check.err;
    std::set<std::string> read_back;
    // Relies on the NUL after the last name too: without it find gives npos, npos + 1 wraps to 0
    // and the loop would start over without end.
    for (size_t at = 0; at < check.out.size();) {
        const size_t end = check.out.find('\0', at);
        read_back.insert(check.out.substr(at, end - at));
        at = end + 1;
    }
    std::set<std::string> want;
    for (const std::string& n : names) {
        want.insert((dir / "jobs" / n).string());
        want.insert((dir / "out/jobs" / plot_of(n)).string());
    }
    // The damaged job's target belongs in the set although no plot was written: a failed row still
    // names where the plot would have gone. With the five names above that makes twelve paths.
    want.insert((dir / "jobs/sub\xe9/0001.job").string());
    want.insert((dir / "out/jobs/sub\xe9/0001.plt").string());
    EXPECT_EQ(read_back, want);
    // The report contains a failed job, yet verifying ends with 0: the status says whether the
    // report matches the files, not whether all jobs converted.
    const auto verified = zubmigrate({"--verify", report.string()});
    EXPECT_EQ(verified.status, 0) << verified.err;
}

// A curve far outside the job is a note like the others: its line, its
// status, its column in both report forms; the plot is the reference plot.
TEST(MigrateCli, AFarCurveIsANoteOfItsOwnKind) {
    ScratchDir dir("zub-migrate-far");
    put_job(dir / "in" / "0184.job", FAR);
    for (const char* form : {"csv", "jsonl"}) {
        SCOPED_TRACE(form);
        const fs::path out = dir / (std::string("out-") + form);
        const fs::path report = dir / (std::string("r.") + form);
        const auto r =
            zubmigrate({(dir / "in").string(), "-o", out.string(), "--report", report.string()});
        // Notes alone do not make a run fail.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(without_time(r.err)),
                  (std::vector<std::string>{
                      "zubmigrate: notes in 1 job: 1 curve-far-outside (1 job); -v names each job",
                      "zubmigrate: 1 job: 0 converted, 1 converted with notes, 0 failed"}));
        EXPECT_EQ(read_bytes(out / "in/0184.plt"), golden_plot(FAR));
        const std::string text = read_text(report);
        // The text looked for depends on the form: in CSV the status, three empty reason fields,
        // then the job's name and number; in JSON the count with the closing brace, as this kind
        // of note is the last in the object.
        EXPECT_NE(text.find(std::string(form) == "csv"
                                ? ",converted with notes,,,,JOB 3/185 odd,184,"
                                : "\"curve-far-outside\":1}"),
                  std::string::npos)
            << text;
        if (std::string(form) == "csv") {
            EXPECT_EQ(column(lines_of(text), 1, "curve-far-outside"), "1");
        }
    }
}

TEST(MigrateCli, AllFilesTriesEveryFile) {
    Archive ar;
    const auto r = zubmigrate({ar.a.string(), "-o", ar.out.string(), "--all-files"});
    // Only the file's name is checked, not the reason given, and the colon shows that a message is
    // about it.
    EXPECT_NE(r.err.find(ar.a.string() + "/readme.txt: "), std::string::npos) << r.err;
    // The six jobs below siteA and readme.txt.
    EXPECT_NE(r.err.find("7 jobs: "), std::string::npos) << r.err;
}

TEST(MigrateCli, DryRunReportsAndWritesNothing) {
    Archive ar;
    // ar.out will not do here: the fixture has already made it, so its presence would say nothing
    // about the run.
    const fs::path out = ar.dir / "fresh";
    const auto r = zubmigrate(
        {ar.a.string(), "-o", out.string(), "--dry-run", "--report", (ar.dir / "r.csv").string()});
    EXPECT_EQ(r.status, 1); // the damaged job and the duplicate
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(r.err.find("dry run, nothing written: 6 jobs: 3 converted, 1 converted with notes, "
                         "2 failed"),
              std::string::npos)
        << r.err;
    // The report is written even in a dry run, with a header and a row for each of the six jobs.
    EXPECT_EQ(lines_of(read_text(ar.dir / "r.csv")).size(), 7u);
}

// An up-to-date job keeps its status of record and only its plot file is
// left alone; a plot newer than its job that is not what the job converts
// to is named and written again.
TEST(MigrateCli, UpdateLeavesUpToDatePlotsAndReportsEveryJobAsAFullRun) {
    // Three copies of one job, so their rows should agree, and each is then given another state:
    // 0001 untouched, 0002 with a newer job, 0003 with a damaged plot.
    ScratchDir dir("zub-migrate");
    for (const char* n : {"0001.job", "0002.job", "0003.job"}) {
        put_job(dir / "jobs" / n, NOTES);
    }
    const fs::path out = dir / "out";
    ASSERT_EQ(zubmigrate({(dir / "jobs").string(), "-o", out.string(), "--report",
                          (dir / "full.csv").string()})
                  .status,
              0);
    // 0002: its job is changed after the plot; 0003: its plot is broken.
    const auto later = fs::last_write_time(out / "jobs/0001.plt") + std::chrono::seconds(5);
    // The times are set rather than waited for: five seconds after the plot is clear even on a
    // file system with coarse time stamps.
    fs::last_write_time(dir / "jobs/0002.job", later);
    auto broken = golden_plot(NOTES);
    broken.resize(broken.size() - 7);
    test_support::write_bytes(out / "jobs/0003.plt", broken);
    // The broken plot is made clearly newer than its job. By time alone it would pass as up to
    // date; only comparing its bytes with the conversion shows that 7 are missing.
    fs::last_write_time(out / "jobs/0003.plt", later + std::chrono::seconds(5));
    const auto r = zubmigrate({(dir / "jobs").string(), "-o", out.string(), "--update", "--report",
                               (dir / "r.csv").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto csv = lines_of(read_text(dir / "r.csv"));
    const auto full = lines_of(read_text(dir / "full.csv"));
    ASSERT_EQ(csv.size(), 4u);
    ASSERT_EQ(full.size(), 4u);
    // Every column but written, as the full run gave them (0003 adds why it
    // was written again).
    const auto but_written = [](const std::vector<std::string>& rows, size_t i) {
        // Finds the column by its name in the header, so the comparison still holds if columns are
        // added or moved. The header must have a written column, or the erase would go past the
        // last field.
        auto f = fields_of(rows[i]);
        const auto header = fields_of(rows[0]);
        f.erase(f.begin() + (std::find(header.begin(), header.end(), "written") - header.begin()));
        return f;
    };
    EXPECT_EQ(but_written(csv, 1), but_written(full, 1));
    EXPECT_EQ(but_written(csv, 2), but_written(full, 2));
    EXPECT_EQ(column(csv, 1, "written"), "no");
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(column(csv, i, "status"), "converted with notes") << csv[i];
        EXPECT_EQ(column(csv, i, "ignored-type"), "4") << csv[i];
        EXPECT_EQ(column(csv, i, "plot_sha256"), column(full, i, "plot_sha256")) << csv[i];
    }
    EXPECT_EQ(column(csv, 2, "written"), "yes");
    EXPECT_EQ(column(csv, 3, "written"), "yes");
    // A reason code does not mean failure: this job's status is still "converted with notes", and
    // the run ends with 0.
    EXPECT_EQ(column(csv, 3, "reason_code"), "stale-plot");
    EXPECT_NE(r.err.find("/jobs/0003.job: rewritten: the plot file was newer than its job but "
                         "held other bytes than the job converts to\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; 2 plot files written, 1 already up to date"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(out / "jobs/0003.plt"), golden_plot(NOTES));
}

TEST(MigrateCli, FilesFromMirrorsEachListedPath) {
    ScratchDir dir("zub-migrate");
    put_job(dir / "m1/jobs/0001.job", GOOD);
    put_job(dir / "m2/jobs/0001.job", NOTES);
    const fs::path out = dir / "out";
    // Two jobs of the same name in different directories, a path that climbs out with .., and the
    // scratch directory itself, which contains the destination. The last two are refused one by
    // one and the first two still convert, hence status 1 and not 2.
    write_text(dir / "list", (dir / "m1/jobs/0001.job").string() + "\n" +
                                 (dir / "m2/jobs/0001.job").string() + "\n../outside.job\n" +
                                 dir.path().string() + "\n");
    const auto r = zubmigrate({"--files-from", "-", "-o", out.string()}, dir / "list");
    EXPECT_EQ(r.status, 1);
    // An absolute path is mirrored without its root: /x/m1/jobs/0001.job goes to
    // out/x/m1/jobs/0001.plt. So the two files named 0001.job do not meet.
    const fs::path mirror = out / fs::path(dir.path()).relative_path();
    EXPECT_EQ(read_bytes(mirror / "m1/jobs/0001.plt"), golden_plot(GOOD));
    EXPECT_EQ(read_bytes(mirror / "m2/jobs/0001.plt"), golden_plot(NOTES));
    EXPECT_NE(r.err.find("zubmigrate: ../outside.job: failed: a listed path must stay below"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zubmigrate: " + dir.path().string() +
                         ": failed: the destination lies inside this source"),
              std::string::npos)
        << r.err;
}

// The README's two ways land in one tree: the sources named, then a list
// of the jobs changed since, from find in the archive's directory, ended by
// NUL bytes so that a name may hold a newline.
TEST(MigrateCli, AListBelowABaseMirrorsAsTheSourcesDo) {
    ScratchDir dir("zub-migrate");
    const fs::path archive = dir / "archive";
    put_job(archive / "siteA/jobs/0001.job", GOOD);
    put_job(archive / "siteB/jobs/0002.job", GOOD);
    const fs::path plots = dir / "plots";
    ASSERT_EQ(zubmigrate({(archive / "siteA").string(), (archive / "siteB").string(), "-o",
                          plots.string()})
                  .status,
              0);
    write_text(dir / "stamp", "");
    // Both jobs are dated five seconds after the stamp, so that find -newer is sure to pick them;
    // 0001.job was written before the stamp and is left out.
    const auto later = fs::last_write_time(dir / "stamp") + std::chrono::seconds(5);
    put_job(archive / "siteB/jobs/0002.job", NOTES);
    put_job(archive / "siteB/jobs/new\nline.job", GOOD);
    fs::last_write_time(archive / "siteB/jobs/0002.job", later);
    fs::last_write_time(archive / "siteB/jobs/new\nline.job", later);
    // find runs inside the archive and prints names such as ./siteB/jobs/0002.job, and --base says
    // which directory they are relative to. So they land at plots/siteB/jobs, where the first run,
    // given siteB as a source, put them.
    const std::string line =
        "cd " + archive.string() + " && find . -name '*.job' -newer ../stamp -print0 | " +
        ZUBMIGRATE_BIN + " -0 -T - --base " + archive.string() + " -o " + plots.string();
    const auto r = test_support::run_process({test_support::on_path("sh"), "-c", line});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 jobs: 1 converted, 1 converted with notes"), std::string::npos)
        << r.err;
    // siteA's plot is still the one from the first run: a run from a list leaves alone the plots
    // of jobs that are not on it.
    EXPECT_EQ(files_below(plots),
              (std::vector<std::string>{"siteA/jobs/0001.plt", "siteB/jobs/0002.plt",
                                        "siteB/jobs/new\nline.plt"}));
    EXPECT_EQ(read_bytes(plots / "siteB/jobs/0002.plt"), golden_plot(NOTES));
}

TEST(MigrateCli, StandardInputIsOneJob) {
    ScratchDir dir("zub-migrate");
    put_job(dir / "j.job", GOOD);
    const auto r = zubmigrate({"-", "-o", (dir / "out").string(), "-q"}, dir / "j.job");
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard input has no file name, so the plot is called stdin.plt and goes directly into the
    // destination.
    EXPECT_EQ(read_bytes(dir / "out/stdin.plt"), golden_plot(GOOD));
}

// Without -L a link to a directory is passed over, as cp -r and find pass it;
// with -L a loop is reported, sets the status, and the rest is converted.
TEST(MigrateCli, SymbolicLinkLoopIsReportedAndTheRestConverted) {
    ScratchDir dir("zub-migrate");
    put_job(dir / "jobs/a/0001.job", GOOD);
    // The link is relative to the directory it stands in, so up leads back to jobs, and following
    // it would give jobs/a/up/a/up and so on.
    fs::create_directory_symlink("..", dir / "jobs/a/up");
    const auto plain = zubmigrate({(dir / "jobs").string(), "-o", (dir / "plain").string()});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("loop"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("1 job: 1 converted, 0 converted with notes, 0 failed in "),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("; 1 link to directories not followed (-L follows them)\n"),
              std::string::npos)
        << plain.err;
    const auto r = zubmigrate({"-L", (dir / "jobs").string(), "-o", (dir / "out").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find((dir / "jobs/a/up").string() + ": failed: symbolic link loop"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; 1 symbolic link loop not entered"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir / "out/jobs/a/0001.plt"), golden_plot(GOOD));
}

TEST(MigrateCli, UnreadableDirectoryIsReportedAndTheRestConverted) {
    ScratchDir dir("zub-migrate");
    put_job(dir / "jobs/a/0001.job", GOOD);
    put_job(dir / "jobs/locked/0001.job", GOOD);
    fs::permissions(dir / "jobs/locked", fs::perms::none);
    std::vector<std::string> argv = {ZUBMIGRATE_BIN, (dir / "jobs").string(), "-o",
                                     (dir / "out").string()};
    if (geteuid() == 0) {
        // Root reads every directory: run as nobody.
        if (!fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "root without setpriv";
        }
        fs::permissions(dir.path(), fs::perms::all);
        // Made beforehand and opened to all, so that the process can write its plots there after
        // it has given up root.
        fs::create_directory(dir / "out");
        fs::permissions(dir / "out", fs::perms::all);
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const auto r = test_support::run_process(argv);
    // Given back before the checks: without these rights an ordinary user can neither list nor
    // empty the directory, and the scratch tree could not be removed.
    fs::permissions(dir / "jobs/locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find((dir / "jobs/locked").string() +
                         ": failed: cannot read directory: Permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 job: 1 converted"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir / "out/jobs/a/0001.plt"), golden_plot(GOOD));
}

// A file system of a few plot files' room: the run stops at the first full
// write and leaves only whole plot files.
TEST(MigrateCli, FullFileSystemStopsTheRunAndSaysSo) {
    ScratchDir dir("zub-migrate");
    const fs::path out = dir / "small";
    fs::create_directory(out);
    // Mounted on the destination alone, so jobs and report, which lie beside it, are not short of
    // room. Mounting needs privileges that a test run often lacks, hence the skip.
    if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    // Far more than fit: each plot takes at least one memory page, and 64 KiB is 16 pages of 4
    // KiB.
    for (int i = 1; i <= 400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.job", i);
        put_job(dir / "jobs" / name, GOOD);
    }
    const auto r = zubmigrate({(dir / "jobs").string(), "-o", out.string(), "-j", "4", "--report",
                               (dir / "r.csv").string()});
    const auto files = files_below(out);
    // Read while the tmpfs is still mounted, as its files are gone afterwards. The checks up to
    // umount are EXPECTs: a failed ASSERT would leave the test with the file system still mounted.
    for (const auto& f : files) {
        EXPECT_EQ(read_bytes(out / f), golden_plot(GOOD)) << f;
    }
    umount(out.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_GT(files.size(), 0u);
    EXPECT_LT(files.size(), 100u);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zubmigrate: stopped: no space left on the device of "), std::string::npos)
        << r.err;
    // Far fewer failures than jobs: the run did not go on writing.
    EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 20) << r.err;
    // The jobs that have no row are the jobs never examined, all of them.
    const size_t rows = lines_of(read_text(dir / "r.csv")).size() - 1;
    // Rows and jobs never examined must add up to 400: with 30 rows the message has to say 370.
    EXPECT_NE(r.err.find("; " + std::to_string(400 - rows) + " jobs were never examined\n"),
              std::string::npos)
        << rows << " rows\n"
        << r.err;
}

struct UsageCase {
    std::vector<std::string> args;
    const char* err;
};

// A destination directory that a run writes into loses what writers that
// are gone left there; a live writer's file stays, and so does a leftover
// in a directory the run does not write.
TEST(MigrateCli, LeftoversOfGoneWritersAreRemovedWhereTheRunWrites) {
    ScratchDir dir("zub-migrate");
    put_job(dir / "src/jobs/0001.job", GOOD);
    put_job(dir / "src/jobs/0002.job", GOOD);
    const fs::path out = dir / "out";
    const std::string gone = test_support::temporary_name(test_support::gone_pid());
    const std::string live = test_support::temporary_name(getpid());
    // The same two leftovers go into a directory the run writes to and into one it does not, so
    // four files are there beforehand and only jobs/ with the gone writer's name may disappear.
    for (const fs::path& d : {out / "jobs", out / "other"}) {
        write_text(d / gone, "left");
        write_text(d / live, "left");
    }
    const auto r = zubmigrate({(dir / "src/jobs").string(), "-o", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want = {"jobs/" + live, "jobs/0001.plt", "jobs/0002.plt",
                                     "other/" + gone, "other/" + live};
    // Where the temporary names fall among the plots is not known beforehand, so the list is
    // sorted before it is compared.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files_below(out), want);
}

TEST(MigrateCli, UsageErrorsEndWithStatusTwo) {
    ScratchDir dir("zub-migrate");
    put_job(dir / "jobs/0001.job", GOOD);
    const std::string jobs = (dir / "jobs").string();
    // Each row has one thing wrong and the text its message must contain. The jobs directory does
    // exist, so no row fails for want of a source. Naming the source as the destination counts as
    // lying inside it.
    const UsageCase cases[] = {
        {{jobs}, "no destination"},
        {{"-o", (dir / "out").string()}, "no source given"},
        {{jobs, "-o", (dir / "out").string(), "-j", "0"}, "invalid number of threads"},
        {{jobs, "-o", (dir / "out").string(), "--report", "r.txt"}, "a report is .csv or .jsonl"},
        {{jobs, "-o", (dir / "out").string(), "--bogus"}, "unrecognized option"},
        {{jobs, "-o", (dir / "jobs/out").string()}, "the destination lies inside this source"},
        {{jobs, "-o", jobs}, "the destination lies inside this source"},
        {{jobs, "-o", (dir / "out").string(), "--base", jobs}, "--base goes with --files-from"},
        {{jobs, "-o", (dir / "out").string(), "-0"}, "--null goes with --files-from"},
        {{"-", "-T", "-", "-o", (dir / "out").string()}, "standard input cannot be both"},
        {{"-T", "-", "--base", jobs, "-o", (dir / "jobs/x").string()},
         "the destination lies inside"},
    };
    for (const auto& c : cases) {
        const auto r = zubmigrate(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Checked after all the cases: an error in usage must be found before anything is created,
    // even the destination directory.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "jobs/out"));
}

TEST(MigrateCli, HelpAndVersionOnStandardOutput) {
    const auto help = zubmigrate({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 tries no place but the start, so this asks whether the output begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("usage: zubmigrate [OPTION]... SOURCE... -o DEST\n", 0), 0u);
    EXPECT_TRUE(help.err.empty());
    const auto version = zubmigrate({"--version"});
    EXPECT_EQ(version.status, 0);
    // The first line with its newline. If there were no newline, npos + 1 would be 0, the piece
    // would be empty and the comparison would fail.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1),
              std::string("zubmigrate ") + ZUB_VERSION + "\n");
}

} // namespace
