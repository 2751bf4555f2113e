// zubmigrate --verify: the reference set migrated and then proven; every
// byte flipped in a plot found, a plot gone, a stray plot and a writer's
// leftover named; a range run proven through its kept state; a tree moved;
// a job changed; a report edited; and what is trouble rather than a finding.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_bytes;
using test_support::write_text;

namespace {

// The reference set's jobs in a directory of their own: all of them, or
// those named in only.
void put_golden(const fs::path& dir, const std::vector<std::string>& only = {}) {
    fs::create_directories(dir);
    for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
        // An empty list takes the whole manifest; a name the manifest lacks copies nothing and
        // raises no error.
        if (only.empty() || std::find(only.begin(), only.end(), row[0]) != only.end()) {
            fs::copy_file(GOLDEN / "batch" / row[0], dir / row[0]);
        }
    }
}

// "zubmigrate: PATH: not proven: ..." and the like: the reason code of each
// finding, from the verification's own report.
std::multiset<std::string> codes_of(const fs::path& findings) {
    const auto csv = lines_of(read_text(findings));
    // A multiset keeps repeats, so comparing with it checks how often a code comes up as well as
    // which codes do: 100 spoiled plots must give 100 entries.
    std::multiset<std::string> codes;
    for (size_t i = 1; i < csv.size(); ++i) {
        if (column(csv, i, "status") == "not proven") {
            codes.insert(column(csv, i, "reason_code"));
        }
    }
    return codes;
}

// A finished batch run in a scratch directory of its own, for a test to alter and then verify. The
// constructor runs the migration, verify() writes its findings to v.csv and findings() reads that
// file back, so findings() speaks of the latest verify() and needs one before it.
struct Migrated {
    // Declared first because the paths below are built from it and members are initialised in
    // order of declaration; it is also destroyed last.
    ScratchDir dir{"zub-verify"};
    fs::path jobs = dir / "jobs";
    fs::path out = dir / "out";
    fs::path report = dir / "r.csv";

    explicit Migrated(const std::vector<std::string>& extra = {},
                      const std::vector<std::string>& only = {}) {
        put_golden(jobs, only);
        std::vector<std::string> args = {jobs.string(),   "-o", out.string(), "-R",
                                         report.string(), "-q", "-j",         "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = zubmigrate(args);
        // Status 1 is the expected end for a short list too, so a list passed in only must hold a
        // failing job, as 0041.job is below. EXPECT is used since a fatal assertion cannot stand
        // in a constructor.
        EXPECT_EQ(r.status, 1) << "the reference set holds failing jobs: " << r.err;
    }
    test_support::ProcessResult verify(const std::vector<std::string>& extra = {}) const {
        // No destination is passed: the tree is found through the provenance beside the report,
        // unless extra brings -o.
        std::vector<std::string> args = {"--verify", report.string(), "-R",
                                         (dir / "v.csv").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return zubmigrate(args);
    }
    std::multiset<std::string> findings() const { return codes_of(dir / "v.csv"); }
};

TEST(MigrateVerify, TheReferenceSetIsProvenAndEveryFlippedByteFound) {
    const Migrated m;
    const auto proven = m.verify();
    EXPECT_EQ(proven.status, 0) << proven.err;
    EXPECT_NE(proven.err.find("zubmigrate: verify: 1135 plots: 1135 proven, 0 not proven; 0 stray "
                              "plots, 0 leftovers, 0 unexpected plots; 49 failed jobs without a "
                              "plot, as the report says"),
              std::string::npos)
        << proven.err;
    EXPECT_TRUE(m.findings().empty());

    // One random byte of each of 100 plots, each flipped to another value.
    std::vector<std::string> plots = files_below(m.out / "jobs");
    ASSERT_EQ(plots.size(), 1135u);
    // The fixed seed repeats the same choice of plots and bytes under one standard library;
    // std::shuffle may order differently under another.
    std::mt19937 random(20);
    std::shuffle(plots.begin(), plots.end(), random);
    plots.resize(100);
    for (const std::string& p : plots) {
        auto bytes = read_bytes(m.out / "jobs" / p);
        const size_t at = random() % bytes.size();
        // The mask is 1 plus 0 to 254, so never 0, and XOR with it is bound to change the byte:
        // 0x41 with mask 0x03 becomes 0x42. A mask of 0 would leave a plot intact and the count
        // below one short.
        bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 + random() % 255));
        write_bytes(m.out / "jobs" / p, bytes);
    }
    // Both modes must stop at the checksum: a changed plot gives one finding and no second one
    // from the conversion.
    for (const bool reconvert : {true, false}) {
        SCOPED_TRACE(reconvert ? "reconverting" : "--no-reconvert");
        const auto r = reconvert ? m.verify() : m.verify({"--no-reconvert"});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> each(plots.size(), "checksum-differs");
        EXPECT_EQ(m.findings(), std::multiset<std::string>(each.begin(), each.end()));
        for (const std::string& p : plots) {
            EXPECT_NE(r.err.find("zubmigrate: " + (m.out / "jobs" / p).string() +
                                 ": not proven: SHA-256 "),
                      std::string::npos)
                << p;
        }
        EXPECT_NE(r.err.find("1135 plots: 1035 proven, 100 not proven"), std::string::npos)
            << r.err;
    }
}

TEST(MigrateVerify, APlotGoneAStrayAndALeftoverAreOneFindingEach) {
    const Migrated m;
    fs::remove(m.out / "jobs/0001.plt");
    // The upper-case extension must still count as a plot, or a stray one would pass unseen.
    fs::copy_file(m.out / "jobs/0002.plt", m.out / "jobs/extra.PLT");
    const std::string leftover = test_support::temporary_name(test_support::gone_pid());
    fs::copy_file(m.out / "jobs/0003.plt", m.out / "jobs" / leftover);
    write_text(m.out / "notes.txt", "not a plot: passed over\n");
    const auto r = m.verify();
    EXPECT_EQ(r.status, 1) << r.err;
    // The exact set also proves that notes.txt brought no finding and that the leftover is not
    // counted as a stray plot as well.
    EXPECT_EQ(m.findings(),
              (std::multiset<std::string>{"plot-missing", "stray-plot", "leftover-temporary"}));
    EXPECT_NE(r.err.find((m.out / "jobs/extra.PLT").string() +
                         ": stray plot: no row of the report names it"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find((m.out / "jobs" / leftover).string() +
                         ": leftover: a writer's temporary file, not a plot"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 stray plot, 1 leftover"), std::string::npos) << r.err;
}

// Byte offset of a job record's x.
size_t x_of_record(int i) {
    // The first record starts at offset 314, each takes 12 bytes, and x lies 2 bytes in: record 3
    // gives 314 + 36 + 2 = 352.
    return 314 + 12 * static_cast<size_t>(i) + 2;
}

void put16(const fs::path& file, size_t at, int16_t v) {
    auto bytes = read_bytes(file);
    std::memcpy(bytes.data() + at, &v, sizeof v);
    write_bytes(file, bytes);
}

// Sets columns of the row whose source ends with job (a row without quoted
// fields), as a hand edit would.
void edit_row(const fs::path& report, const std::string& job,
              const std::map<std::string, std::string>& values) {
    auto lines = lines_of(read_text(report));
    const auto header = fields_of(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        auto f = fields_of(lines[i]);
        // The slash makes the match take a whole file name: 0001.job does not match a source
        // ending in 10001.job.
        if (!column(lines, i, "source").ends_with("/" + job)) {
            continue;
        }
        for (const auto& [name, value] : values) {
            // A column's position in the header is its position in the row, so each name must be a
            // column the report has.
            f[static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin())] =
                value;
        }
        std::string line;
        for (const std::string& field : f) {
            line += (line.empty() ? "" : ",") + field;
        }
        lines[i] = line;
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    write_text(report, text);
}

std::string sha256_of(const fs::path& file) {
    // sha256sum prints 64 hex digits before the file name, so the first 64 characters are the
    // digest. An outside tool computes it, which keeps the expected value independent of
    // zubmigrate.
    return test_support::run_process({test_support::on_path("sha256sum"), file.string()})
        .out.substr(0, 64);
}

// The row of 0001 made to describe the plot file as it now is, and the
// provenance, which would name the edit, gone: what only the plot's reader
// or the conversion can find.
void describe_plot_as_it_is(const Migrated& m) {
    const fs::path plot = m.out / "jobs/0001.plt";
    // Checksum and size are taken from the file as it stands now, so the plot must be altered
    // before this call. Afterwards row and plot agree, and the checks of size and checksum have
    // nothing to find.
    edit_row(
        m.report, "0001.job",
        {{"plot_sha256", sha256_of(plot)}, {"plot_bytes", std::to_string(fs::file_size(plot))}});
    fs::remove(m.report.string() + ".provenance.json");
}

// Each finding of a row, by what was done to the tree after the run.
TEST(MigrateVerify, EachFindingHasItsCode) {
    struct Case {
        const char* name;
        std::function<void(const Migrated&)> change;
        const char* code;
        const char* words;
    };
    const Case cases[] = {
        {"a plot cut short",
         [](const Migrated& m) { fs::resize_file(m.out / "jobs/0001.plt", 300); }, "size-differs",
         ": not proven: 300 bytes, the report says 741"},
        {"a job changed",
         [](const Migrated& m) { put16(m.jobs / "0001.job", x_of_record(3), 999); }, "job-changed",
         ": not proven: the job's SHA-256 is "},
        {"a job gone", [](const Migrated& m) { fs::remove(m.jobs / "0001.job"); }, "cannot-open",
         ": not proven: the job: cannot read: No such file or directory"},
        {"a job now damaged", [](const Migrated& m) { fs::resize_file(m.jobs / "0001.job", 200); },
         "short-header", ": not proven: the job: the file ends at byte 200"},
        {"a plot where a job failed",
         [](const Migrated& m) { fs::copy_file(m.out / "jobs/0001.plt", m.out / "jobs/0041.plt"); },
         "unexpected-plot", ": not proven: the report says the job failed"},
        {"the report edited",
         [](const Migrated& m) {
             // The provenance stays, so its checksum of the report no longer fits; the other cases
             // that edit a row remove it to get past this check.
             edit_row(m.report, "0001.job", {{"job_name", "edited"}});
         },
         "report-changed", ": not proven: its SHA-256 is not the one its provenance gives"},
        {"a row without a checksum",
         [](const Migrated& m) {
             edit_row(m.report, "0001.job", {{"plot_sha256", ""}});
             fs::remove(m.report.string() + ".provenance.json");
         },
         "no-checksum", ": not proven: the report gives no SHA-256"},
        {"another job's plot, the row edited to it",
         [](const Migrated& m) {
             fs::copy_file(m.out / "jobs/0002.plt", m.out / "jobs/0001.plt",
                           fs::copy_options::overwrite_existing);
             describe_plot_as_it_is(m);
         },
         "reconversion-differs", ": not proven: the conversion gives "},
        {"a plot without its closing block, the row edited to it",
         [](const Migrated& m) {
             // The closing block is the last 32 bytes: 741 - 32 = 709, the offset the message must
             // name.
             fs::resize_file(m.out / "jobs/0001.plt", 741 - 32);
             describe_plot_as_it_is(m);
         },
         "no-closing-block", ": not proven: offset 709: expected the closing block"},
    };
    // The jobs the cases change, a failing one among them: the whole set is
    // proven clean above, and nine runs of it took most of this test's time.
    const std::vector<std::string> jobs = {"0001.job", "0002.job", "0003.job", "0041.job"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Migrated m({}, jobs);
        c.change(m);
        // Looked at after the change, because some cases delete the provenance. Without it the
        // report does not tell where the tree is, and the verification would end as trouble, so -o
        // names the tree.
        const bool with_dest = !fs::exists(m.report.string() + ".provenance.json");
        const auto r = with_dest ? m.verify({"-o", m.out.string()}) : m.verify();
        EXPECT_EQ(r.status, 1) << r.err;
        // Exactly one finding: the failed job 0041 must add none of its own, and one fault must
        // not be reported under two codes.
        EXPECT_EQ(m.findings(), std::multiset<std::string>{c.code}) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
}

// A range run's plots differ from batch mode's where a job inherits from the
// one before it: proven only by converting through the same kept state.
TEST(MigrateVerify, ARangeRunIsProvenThroughItsKeptState) {
    ScratchDir dir("zub-verify");
    const auto rows = read_table(GOLDEN / "range/sequence.tsv");
    for (const auto& row : rows) {
        fs::create_directories(dir / "jobs");
        // row[0] is the name in the range directory and row[1] the batch job copied under it, so
        // the table and not the batch names sets which job follows which.
        fs::copy_file(GOLDEN / "batch" / row[1], dir / "jobs" / row[0]);
    }
    const fs::path report = dir / "r.jsonl";
    ASSERT_EQ(zubmigrate({"--range", (dir / "jobs").string(), "-o", (dir / "out").string(), "-R",
                          report.string(), "-j", "3"})
                  .status,
              0);
    const auto r = zubmigrate({"--verify", report.string(), "-j", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::to_string(rows.size()) + " plots: " + std::to_string(rows.size()) +
                         " proven"),
              std::string::npos)
        << r.err;
}

// Moved, the tree is proven where it is now; salvaged plots and plots an
// --update run left alone are proven as any other.
TEST(MigrateVerify, AMovedTreeAndSalvagedAndUpToDatePlotsAreProven) {
    // Salvage adds plots for 22 jobs that have none otherwise, 1135 + 22 = 1157, yet the run still
    // ends with status 1.
    const Migrated m({"--salvage"});
    // A second report over the same tree, in the other format. Its own run writes no plot, so it
    // has to describe 1157 plots made by the first.
    const auto update = zubmigrate({m.jobs.string(), "-o", m.out.string(), "-R",
                                    (m.dir / "u.jsonl").string(), "--update", "--salvage", "-q"});
    EXPECT_EQ(update.status, 1) << update.err;
    EXPECT_NE(update.err.find("0 plot files written, 1157 already up to date"), std::string::npos)
        << update.err;
    // Only the plots move. The jobs stay where both reports name them, so they can still be read
    // for the conversion.
    fs::rename(m.out, m.dir / "moved");
    for (const char* report : {"r.csv", "u.jsonl"}) {
        SCOPED_TRACE(report);
        const auto r =
            zubmigrate({"--verify", (m.dir / report).string(), "-o", (m.dir / "moved").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("1157 plots: 1157 proven"), std::string::npos) << r.err;
    }
}

TEST(MigrateVerify, AJobFromStandardInputCannotBeConvertedAgain) {
    ScratchDir dir("zub-verify");
    fs::copy_file(GOLDEN / "batch/0001.job", dir / "j.job");
    const fs::path report = dir / "r.csv";
    // The source is "-" and the second argument is the file fed to standard input, so the report
    // holds no path from which to read the job again.
    ASSERT_EQ(
        zubmigrate({"-", "-o", (dir / "out").string(), "-R", report.string(), "-q"}, dir / "j.job")
            .status,
        0);
    const auto r = zubmigrate({"--verify", report.string(), "-R", (dir / "v.csv").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(codes_of(dir / "v.csv"), std::multiset<std::string>{"job-not-rereadable"});
    // The checksum alone still proves the plot, since this mode does not need the job.
    EXPECT_EQ(zubmigrate({"--verify", report.string(), "--no-reconvert"}).status, 0);
}

TEST(MigrateVerify, TroubleIsStatusTwo) {
    const Migrated m;
    fs::copy_file(m.report, m.dir / "bare.csv");
    write_text(m.dir / "bad.jsonl", "{\"kind\":\"job\",\"source\":\n");
    write_text(m.dir / "old.csv", "source,target,status,reason\na.job,a.plt,converted,\n");
    // A source whose bytes stop at a NUL would name another file.
    std::string nul = read_text(m.report);
    const size_t at = nul.find(".job,", nul.find('\n'));
    ASSERT_NE(at, std::string::npos);
    // The length 2 is needed: built from the literal alone, the string would end at the NUL and
    // insert nothing. The first source then ends in a NUL followed by x.job.
    nul.insert(at, std::string("\0x", 2));
    write_text(m.dir / "nul.csv", nul);
    // Where a report has no provenance beside it, -o is given so that the run gets past the search
    // for the destination and fails for the reason under test; bare.csv goes without it to fail at
    // that very search.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--verify", (m.dir / "none.csv").string()}, "No such file or directory"},
        {{"--verify", (m.dir / "bare.csv").string()}, "not found: give -o DEST"},
        {{"--verify", m.report.string(), "-o", (m.dir / "nowhere").string()}, "not a directory"},
        {{"--verify", (m.dir / "bad.jsonl").string(), "-o", m.out.string()}, "bad.jsonl:1: "},
        {{"--verify", (m.dir / "nul.csv").string(), "-o", m.out.string()},
         "nul.csv:2: a path with a NUL byte"},
        {{"--verify", (m.dir / "old.csv").string(), "-o", m.out.string()},
         "no kind column: a report of zubmigrate 1.1.0 or earlier cannot be verified"},
        {{"--verify", m.report.string(), m.jobs.string()}, "--verify takes REPORT"},
        {{"--verify", m.report.string(), "--range"}, "--verify takes REPORT"},
        {{m.jobs.string(), "-o", m.out.string(), "--no-reconvert"},
         "--no-reconvert goes with --verify"},
    };
    for (const auto& [args, words] : cases) {
        const auto r = zubmigrate(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    }
}

} // namespace
