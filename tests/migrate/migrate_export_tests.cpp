// zubmigrate --format and --pdf-book: the exports beside each plot are the
// bytes zubview exports for the job, each with its status, size and SHA-256
// in the row; plots stay as a run of plots alone writes them; a job its plot
// cannot hold is not exported and says why; a file that cannot be written
// fails its format alone; --update leaves exports that are up to date;
// --verify proves exported files and finds what changed; the book has a page
// a job and an entry a folder.
#include "migrate_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sys/stat.h>

using namespace migrate_test;
using test_support::read_bytes;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_bytes;
using test_support::write_text;

namespace {

const char* const FORMATS[] = {"dxf", "svg", "pdf"};

// The jobs the tests below name: changed, made stray, not exported.
const std::set<std::string> NAMED_JOBS = {"0001.job", "0002.job", "0003.job", "0005.job",
                                          "0007.job", "0044.job", "0099.job"};

// The reference set in two folders, for the book's outline: the jobs whose
// number is even in one, the others in the other. every: each every-th job
// of the set and the named ones, else all of it.
void put_golden(const fs::path& dir, int every = 1) {
    size_t at = 0;
    for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
        if (at++ % static_cast<size_t>(every) != 0 && NAMED_JOBS.count(row[0]) == 0) {
            continue;
        }
        const int number = std::stoi(row[0]);
        const fs::path to = dir / (number % 2 == 0 ? "even" : "odd");
        fs::create_directories(to);
        fs::copy_file(GOLDEN / "batch" / row[0], to / row[0]);
    }
}

// What a run over such a share of the reference set gives: its summary, and
// each format's exports. All of it is slow to check (CI, label slow); make
// test takes every eighth job.
struct Share {
    int every;
    int jobs, converted, with_notes, failed; // the summary
    int exported, not_exported;              // each format
    int checked_alone;                       // more exports than this checked against zubview's
    int plots() const { return converted + with_notes; }
    std::string summary() const {
        return std::to_string(jobs) + " jobs: " + std::to_string(converted) + " converted, " +
               std::to_string(with_notes) + " converted with notes, " + std::to_string(failed) +
               " failed in ";
    }
    std::string exports(const std::vector<std::string>& formats) const {
        std::string line;
        for (const std::string& f : formats) {
            line += "; " + f + ": " + std::to_string(exported) + " exported, " +
                    std::to_string(not_exported) + " failed";
        }
        return line;
    }
};
const Share EVERY_EIGHTH{8, 154, 104, 43, 7, 144, 3, 70};
const Share ALL_JOBS{1, 1184, 755, 380, 49, 1099, 36, 80};

void PrintTo(const Share& share, std::ostream* os) {
    *os << "every " << share.every << " job";
}

class MigrateExportShare : public ::testing::TestWithParam<Share> {};

struct Exported {
    ScratchDir dir{"zub-export"};
    fs::path jobs = dir / "jobs";
    fs::path out = dir / "out";
    fs::path report = dir / "r.csv";
    test_support::ProcessResult run;
    std::vector<std::string> csv;

    // only: these jobs of the reference set, else a share of it (every:
    // each every-th job and the named ones) in two folders.
    explicit Exported(const std::vector<std::string>& extra,
                      const std::vector<std::string>& only = {}, int every = 1) {
        if (only.empty()) {
            put_golden(jobs, every);
        }
        fs::create_directories(jobs);
        for (const std::string& j : only) {
            fs::copy_file(GOLDEN / "batch" / j, jobs / j);
        }
        std::vector<std::string> args = {jobs.string(),   "-o", out.string(), "-R",
                                         report.string(), "-q", "-j",         "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        run = zubmigrate(args);
        csv = lines_of(read_text(report));
    }
    std::string get(size_t row, const std::string& name) const { return column(csv, row, name); }
    test_support::ProcessResult verify(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"--verify", report.string(), "-R",
                                         (dir / "v.csv").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return zubmigrate(args);
    }
    // The verification's findings: reason code by file name.
    std::multimap<std::string, std::string> findings() const {
        const auto v = lines_of(read_text(dir / "v.csv"));
        std::multimap<std::string, std::string> found;
        for (size_t i = 1; i < v.size(); ++i) {
            if (column(v, i, "status") == "not proven") {
                found.emplace(fs::path(column(v, i, "path")).filename().string(),
                              column(v, i, "reason_code"));
            }
        }
        return found;
    }
};

// Each file's SHA-256 as sha256sum prints it, from one run of it.
std::map<std::string, std::string> sha256_of(const std::vector<std::string>& files) {
    std::vector<std::string> args = {test_support::on_path("sha256sum")};
    args.insert(args.end(), files.begin(), files.end());
    const auto r = test_support::run_process(args);
    std::map<std::string, std::string> sums;
    for (const std::string& line : lines_of(r.out)) {
        sums[line.substr(66)] = line.substr(0, 64);
    }
    return sums;
}

std::string with_extension(const std::string& target, const char* ext) {
    return target.substr(0, target.size() - 3) + ext;
}

TEST_P(MigrateExportShare, EachFormatBesideItsPlotAsZubviewExportsIt) {
    const Share& share = GetParam();
    const Exported plain({}, {}, share.every);
    ASSERT_EQ(plain.run.status, 1) << plain.run.err;
    const Exported e({"--format", "plt,DXF", "--format", "svg,pdf"}, {}, share.every);
    EXPECT_EQ(e.run.status, 1) << e.run.err;
    EXPECT_NE(e.run.err.find(share.summary()), std::string::npos) << e.run.err;
    EXPECT_NE(e.run.err.find(share.exports({"dxf", "svg", "pdf"})), std::string::npos) << e.run.err;

    // The plots are those of a run of plots alone, byte for byte.
    for (const std::string& f : files_below(plain.out)) {
        ASSERT_EQ(read_bytes(e.out / f), read_bytes(plain.out / f)) << f;
    }
    ASSERT_EQ(e.csv.size(), static_cast<size_t>(share.jobs + 1));
    EXPECT_EQ(fields_of(e.csv[0]).size(), fields_of(plain.csv[0]).size() + 1 + 15);
    int checked = 0;
    int refused = 0;
    std::map<std::string, std::string> sums; // what the report says of each file
    for (size_t row = 1; row < e.csv.size(); ++row) {
        const std::string target = e.get(row, "target");
        SCOPED_TRACE(target);
        EXPECT_EQ(e.get(row, "formats"), "plt dxf svg pdf");
        for (const char* f : FORMATS) {
            const fs::path file = with_extension(target, f);
            const std::string status = e.get(row, std::string(f) + "_status");
            if (e.get(row, "status") == "failed") {
                EXPECT_EQ(status, "");
                EXPECT_FALSE(fs::exists(file));
            } else if (status == "failed") {
                ++refused;
                EXPECT_EQ(e.get(row, std::string(f) + "_reason_code"), "cannot-export");
                EXPECT_NE(e.get(row, std::string(f) + "_reason").find("than the plot can hold"),
                          std::string::npos);
                EXPECT_EQ(e.get(row, std::string(f) + "_sha256"), "");
                EXPECT_FALSE(fs::exists(file));
            } else {
                ASSERT_EQ(status, "exported");
                EXPECT_EQ(e.get(row, std::string(f) + "_bytes"),
                          std::to_string(fs::file_size(file)));
                sums[file.string()] = e.get(row, std::string(f) + "_sha256");
                // Some jobs against zubview's export of each alone: about
                // thirty, whatever the share.
                if (row % static_cast<size_t>(40 / share.every) == 1) {
                    const fs::path alone = e.dir / (std::string("alone.") + f);
                    const auto z = test_support::run_process(
                        {ZUBVIEW_BIN, e.get(row, "source"), "--format", f, "-o", alone.string()});
                    ASSERT_EQ(z.status, 0) << z.err;
                    EXPECT_EQ(read_bytes(file), read_bytes(alone));
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(refused, 3 * share.not_exported);
    EXPECT_GT(checked, share.checked_alone);
    std::vector<std::string> files;
    for (const auto& [file, sum] : sums) {
        files.push_back(file);
    }
    EXPECT_EQ(sha256_of(files), sums);
    // One line for each job not exported, its formats named together.
    EXPECT_NE(e.run.err.find("0044.job: failed: dxf, svg, pdf not exported: record 0: its circle "
                             "is wider than the plot can hold (radius above 16383)\n"),
              std::string::npos)
        << e.run.err;
}

TEST_P(MigrateExportShare, ExportsAloneMakeNoPlotsAndAreProven) {
    const Share& share = GetParam();
    Exported e({"--format", "dxf", "--format=svg"}, {}, share.every);
    EXPECT_EQ(e.run.status, 1) << e.run.err;
    for (const std::string& f : files_below(e.out)) {
        EXPECT_TRUE(f.ends_with(".dxf") || f.ends_with(".svg")) << f;
    }
    EXPECT_EQ(files_below(e.out).size(), 2u * static_cast<size_t>(share.exported));
    EXPECT_EQ(e.get(1, "formats"), "dxf svg");
    EXPECT_EQ(e.get(1, "written"), "no");
    EXPECT_EQ(column(e.csv, 1, "pdf_status"), "<no pdf_status>");
    const auto v = e.verify();
    EXPECT_EQ(v.status, 0) << v.err;
    const std::string files = std::to_string(2 * share.exported);
    EXPECT_NE(v.err.find("verify: 0 plots: 0 proven, 0 not proven; " + files +
                         " exported files: " + files + " proven, 0 not proven; 0 stray plots"),
              std::string::npos)
        << v.err;
    // A plot there now is a stray: the run made none.
    write_bytes(e.out / "jobs/even/0002.plt", {1, 2, 3});
    const auto s = e.verify({"--no-reconvert"});
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_EQ(e.findings(), (std::multimap<std::string, std::string>{{"0002.plt", "stray-plot"}}));
}

TEST_P(MigrateExportShare, VerifyFindsEachChangeToAnExportedFile) {
    const Share& share = GetParam();
    Exported e({"--format", "plt,dxf,svg,pdf"}, {}, share.every);
    ASSERT_EQ(e.run.status, 1) << e.run.err;
    const auto proven = e.verify();
    EXPECT_EQ(proven.status, 0) << proven.err;
    const std::string plots = std::to_string(share.plots());
    const std::string files = std::to_string(3 * share.exported);
    EXPECT_NE(proven.err.find(plots + " plots: " + plots + " proven, 0 not proven; " + files +
                              " exported files: " + files + " proven, 0 not proven; 0 stray plots"),
              std::string::npos)
        << proven.err;

    const fs::path odd = e.out / "jobs/odd";
    auto dxf = read_bytes(odd / "0001.dxf");
    dxf[dxf.size() / 2] ^= 1;
    write_bytes(odd / "0001.dxf", dxf);
    auto svg = read_bytes(odd / "0003.svg");
    svg.push_back('\n');
    write_bytes(odd / "0003.svg", svg);
    fs::remove(odd / "0005.pdf");
    fs::copy_file(odd / "0007.svg", odd / "9999.svg");
    write_text(odd / "0099.dxf", "0\nEOF\n"); // 0099 is not exported: its point is too far
    // The job changed with its exports rewritten to match: the report's
    // SHA-256 of the job no longer holds.
    const auto r = e.verify();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(e.findings(), (std::multimap<std::string, std::string>{
                                {"0001.dxf", "checksum-differs"},
                                {"0003.svg", "size-differs"},
                                {"0005.pdf", "plot-missing"},
                                {"9999.svg", "stray-plot"},
                                {"0099.dxf", "unexpected-plot"},
                            }));
}

TEST(MigrateExport, AReexportThatDiffersIsFound) {
    // The file and the report agree, but the job exports to other bytes:
    // its modification date, on the PDF page, moved to another day.
    const Exported e({"--format", "pdf"}, {"0001.job"});
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.verify().status, 0);
    const auto t = fs::last_write_time(e.jobs / "0001.job");
    fs::last_write_time(e.jobs / "0001.job", t - std::chrono::hours(24 * 40));
    const auto r = e.verify();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(e.findings(),
              (std::multimap<std::string, std::string>{{"0001.pdf", "reconversion-differs"}}));
    EXPECT_NE(r.err.find("the job file's modification time"), std::string::npos) << r.err;
    EXPECT_EQ(e.verify({"--no-reconvert"}).status, 0);
}

TEST(MigrateExport, AnExportThatCannotBeWrittenFailsItsFormatAlone) {
    ScratchDir d("zub-export-write");
    fs::create_directories(d / "jobs");
    fs::copy_file(GOLDEN / "batch/0001.job", d / "jobs/0001.job");
    fs::copy_file(GOLDEN / "batch/0002.job", d / "jobs/0002.job");
    fs::create_directories(d / "out/jobs/0001.svg"); // a directory where the file goes
    fs::create_directories(d / "out/jobs/0002.plt"); // and where a plot goes
    const auto r = zubmigrate({(d / "jobs").string(), "-o", (d / "out").string(), "-R",
                               (d / "r.jsonl").string(), "-q", "--format", "plt,svg,dxf"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("0001.job: failed: svg not exported: cannot write "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("0002.job: failed: cannot write "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 converted, 0 converted with notes, 1 failed in "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; dxf: 2 exported, 0 failed; svg: 1 exported, 1 failed"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(d / "out/jobs/0001.plt"));
    EXPECT_TRUE(fs::exists(d / "out/jobs/0001.dxf"));
    EXPECT_TRUE(fs::exists(d / "out/jobs/0002.dxf"));
    // Each file the report says was made is proven, the exports of the job
    // whose plot could not be written among them; then a changed one found.
    const auto v = zubmigrate({"--verify", (d / "r.jsonl").string()});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_NE(v.err.find("1 plot: 1 proven, 0 not proven; 3 exported files: 3 proven"),
              std::string::npos)
        << v.err;
    write_text(d / "out/jobs/0002.dxf", "0\nEOF\n");
    const auto changed = zubmigrate({"--verify", (d / "r.jsonl").string()});
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_NE(changed.err.find("0002.dxf: not proven: "), std::string::npos) << changed.err;
    const auto lines = lines_of(read_text(d / "r.jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\"status\":\"failed\",\"reason_code\":\"cannot-write\""),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\"dxf_status\":\"exported\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[0].find("\"status\":\"converted\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"svg_status\":\"failed\",\"svg_reason_code\":\"cannot-write\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"svg_bytes\":null,\"svg_sha256\":null"), std::string::npos);
    EXPECT_EQ(lines[0].find("pdf_"), std::string::npos) << "a format not asked has no columns";
}

TEST(MigrateExport, UpdateLeavesExportsThatAreUpToDate) {
    ScratchDir d("zub-export-update");
    fs::create_directories(d / "jobs");
    for (const char* j : {"0001.job", "0002.job", "0041.job"}) {
        fs::copy_file(GOLDEN / "batch" / j, d / "jobs" / j);
    }
    const std::vector<std::string> args = {
        (d / "jobs").string(), "-o", (d / "out").string(), "-q", "--format", "dxf,svg"};
    auto full = args;
    full.insert(full.end(), {"-R", (d / "full.csv").string()});
    ASSERT_EQ(zubmigrate(full).status, 1); // 0041 is damaged
    const auto before = fs::last_write_time(d / "out/jobs/0001.dxf");
    write_text(d / "out/jobs/0002.svg", "edited"); // newer than its job, other bytes
    auto update = args;
    update.insert(update.end(), {"-u", "-R", (d / "update.csv").string()});
    ASSERT_EQ(zubmigrate(update).status, 1);
    EXPECT_EQ(fs::last_write_time(d / "out/jobs/0001.dxf"), before);
    EXPECT_NE(read_text(d / "out/jobs/0002.svg"), "edited");
    // The report of record: the same as the full run's, but for written.
    const auto a = lines_of(read_text(d / "full.csv"));
    const auto b = lines_of(read_text(d / "update.csv"));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i], b[i]);
    }
}

TEST_P(MigrateExportShare, TheBookHasAPageAJobAndAnEntryAFolder) {
    const Share& share = GetParam();
    ScratchDir d("zub-export-book");
    put_golden(d / "jobs", share.every);
    const fs::path book = d / "archive.pdf";
    const auto r = zubmigrate({(d / "jobs").string(), "-o", (d / "out").string(), "-q", "--format",
                               "pdf", "--pdf-book", book.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto check =
        test_support::run_process({test_support::on_path("qpdf"), "--check", book.string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const auto pages =
        test_support::run_process({test_support::on_path("qpdf"), "--show-npages", book.string()});
    EXPECT_EQ(pages.out, std::to_string(share.exported) + "\n");
    const auto outline = test_support::run_process(
        {test_support::on_path("qpdf"), "--json", "--json-key=outlines", book.string()});
    // The folders under DEST: jobs, and under it even and odd.
    EXPECT_NE(outline.out.find("\"title\": \"jobs\""), std::string::npos) << outline.out;
    EXPECT_NE(outline.out.find("\"title\": \"even\""), std::string::npos);
    EXPECT_NE(outline.out.find("\"title\": \"odd\""), std::string::npos);
}

TEST(MigrateExport, TheIndexReadsAReportWithExports) {
    // Its own columns as ever, the exports' passed over: the failed job
    // (no plot) is known from the report alone.
    for (const char* report : {"r.csv", "r.jsonl"}) {
        SCOPED_TRACE(report);
        ScratchDir d("zub-export-index");
        fs::create_directories(d / "jobs");
        for (const char* j : {"0001.job", "0002.job", "0041.job"}) {
            fs::copy_file(GOLDEN / "batch" / j, d / "jobs" / j);
        }
        ASSERT_EQ(zubmigrate({(d / "jobs").string(), "-o", (d / "out").string(), "-q", "-R",
                              (d / report).string(), "--format", "plt,dxf,svg"})
                      .status,
                  1);
        const auto r =
            test_support::run_process({ZUBVIEW_BIN, "--index", (d / "out").string(), "--report",
                                       (d / report).string(), "-o", (d / "site").string() + "/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("3 jobs: 2 converted, 0 with notes, 0 salvaged, 1 failed"),
                  std::string::npos)
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, MigrateExportShare, ::testing::Values(EVERY_EIGHTH, ALL_JOBS),
                         [](const auto& info) {
                             return "Every" + std::to_string(info.param.every);
                         });

TEST(MigrateExport, UsageErrors) {
    ScratchDir d("zub-export-usage");
    const std::string out = (d / "out").string();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--format", "dwg", "x", "-o", out}, "unknown format 'dwg': plt, dxf, svg or pdf"},
        {{"--format", "dxf,", "x", "-o", out}, "unknown format '': plt, dxf, svg or pdf"},
        {{"--pdf-book", "b.pdf", "--format", "dxf", "x", "-o", out},
         "--pdf-book goes with --format pdf"},
        {{"--verify", "r.csv", "--format", "dxf"}, "--verify takes REPORT and only"},
    };
    for (const auto& c : cases) {
        const auto r = zubmigrate(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(d / "out"));
}

} // namespace

// Shards of a run that exports merge into the report of one whole run: the
// merge reads the formats from each shard's provenance, so the export
// columns are the run's own, and the merged report proves the tree.
TEST(MigrateExport, ShardsOfARunThatExportsMergeIntoOneRun) {
    for (const char* form : {"csv", "jsonl"}) {
        SCOPED_TRACE(form);
        // The first 60 reference jobs, 0041 among them damaged: every
        // shard holds rows, and one a failed job's.
        std::vector<std::string> jobs;
        for (const auto& row : read_table(GOLDEN / "batch/manifest.tsv")) {
            if (jobs.size() < 60) {
                jobs.push_back(row[0]);
            }
        }
        Exported whole({"--format", "plt,dxf"}, jobs);
        ASSERT_EQ(whole.run.status, 1) << whole.run.err;
        const fs::path one = whole.dir / (std::string("one.") + form);
        ASSERT_EQ(zubmigrate({whole.jobs.string(), "-o", whole.out.string(), "-R", one.string(),
                              "-q", "--format", "plt,dxf"})
                      .status,
                  1);
        fs::remove_all(whole.out);
        std::vector<std::string> merge = {
            "-q", "--merge-reports=" + (whole.dir / (std::string("m.") + form)).string()};
        for (int k = 1; k <= 3; ++k) {
            const fs::path shard_report = whole.dir / ("s" + std::to_string(k) + "." + form);
            ASSERT_EQ(zubmigrate({whole.jobs.string(), "-o", whole.out.string(), "-R",
                                  shard_report.string(), "-q", "--format", "plt,dxf",
                                  "--shard=" + std::to_string(k) + "/3"})
                          .status,
                      1);
            merge.push_back(shard_report.string());
        }
        const auto merged = zubmigrate(merge);
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(read_text(whole.dir / (std::string("m.") + form)), read_text(one));
        const auto verified =
            zubmigrate({"-q", "--verify", (whole.dir / (std::string("m.") + form)).string()});
        EXPECT_EQ(verified.status, 0) << verified.err;
    }
}
