// The archive index against a hostile archive, through the program alone: a
// job file that leads out of the tree, a report that names a file outside
// it, a report nested or sized to exhaust the reader, a report that claims a
// plot that is not there. As root and, where a case needs it, as nobody.
#include "job_reader.h"
#include "plot_fixture.h"
#include "plot_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zub3;
using zubview_test::plot_of;

namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::ScratchDir;

// What no page may show: it lies outside the archive.
constexpr const char* SECRET = "TOPSECRET passphrase 42";

std::vector<uint8_t> square_job(const std::string& name) {
    return test_support::job_bytes(name, {{16, 0, 0, 0}, {17, 0, 100, 0}, {17, 0, 100, 100}});
}

// Everything the index wrote, as one text.
std::string written(const fs::path& out) {
    std::string all;
    std::error_code ec;
    if (fs::is_regular_file(out, ec)) {
        return test_support::read_text(out);
    }
    for (const auto& e : fs::recursive_directory_iterator(out, ec)) {
        if (e.is_regular_file()) {
            all += test_support::read_text(e.path());
        }
    }
    return all;
}

ProcessResult zubview(const std::vector<std::string>& args, bool as_nobody = false) {
    std::vector<std::string> argv{ZUBVIEW_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::ProcessSetup setup;
    setup.as_nobody = as_nobody;
    return test_support::run_process(argv, setup);
}

// A tree nobody can read and write in, when the test runs as root.
void open_to_all(const fs::path& dir) {
    fs::permissions(dir, fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_symlink()) {
            fs::permissions(e.path(), e.is_directory()
                                          ? fs::perms::all
                                          : fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::others_read);
        }
    }
}

// A job's name is read only from a regular file under the trees the index
// reads: a *.job link beside a plot that leads out of them, and a report
// row's source outside them, are not read, whoever runs the index and
// whatever the file's mode. Main's index showed the first 26 bytes.
TEST(IndexFaults, NoJobNameFromOutsideTheTree) {
    for (const bool as_nobody : {false, true}) {
        SCOPED_TRACE(as_nobody ? "as nobody" : "as the caller");
        if (as_nobody && geteuid() != 0) {
            continue; // already unprivileged
        }
        ScratchDir tmp("zubview-faults");
        const fs::path plots = tmp / "plots";
        std::vector<uint8_t> secret(SECRET, SECRET + std::char_traits<char>::length(SECRET));
        secret.resize(400, ' '); // long enough to pass for a job's head
        test_support::write_bytes(tmp / "secret", secret);
        test_support::write_bytes(plots / "a" / "0001.plt", plot_of(square_job("Plate 1")));
        fs::create_symlink(tmp / "secret", plots / "a" / "0001.job");
        // A job file inside the tree still gives its name, through a link too.
        test_support::write_bytes(plots / "b" / "0002.plt", plot_of(square_job("Plate 2")));
        test_support::write_bytes(plots / "b" / "real.job", square_job("Plate 2"));
        fs::create_symlink("real.job", plots / "b" / "0002.job");
        test_support::write_text(tmp / "report.csv",
                                 "source,target,status,reason\n" + (tmp / "secret").string() + "," +
                                     (plots / "c" / "0003.plt").string() + ",failed,cut short\n");
        if (as_nobody) {
            open_to_all(tmp.path());
        } else {
            fs::permissions(tmp / "secret", fs::perms::owner_read | fs::perms::owner_write);
        }
        const struct {
            std::vector<std::string> args;
            fs::path out;
        } runs[] = {
            {{"--index", plots.string(), "--report", (tmp / "report.csv").string(), "-o",
              (tmp / "site").string() + "/"},
             tmp / "site"},
            {{"--index", (plots / "a").string(), "-o", (tmp / "one.html").string()},
             tmp / "one.html"},
        };
        for (const auto& run : runs) {
            const ProcessResult r = zubview(run.args, as_nobody);
            EXPECT_EQ(r.signal, 0);
            EXPECT_TRUE(fs::exists(run.out)) << r.err;
            const std::string pages = written(run.out);
            EXPECT_EQ(pages.find("TOPSECRET"), std::string::npos) << run.out;
            if (run.out.filename() == "site") {
                EXPECT_NE(pages.find("Plate 2"), std::string::npos) << "a link inside the tree";
            }
        }
    }
}

// The report reader neither exhausts the stack on deep nesting (main's
// index died of SIGSEGV at 100,000 levels) nor refuses a report over 64 MiB
// (main said "larger than 64 MiB, not a plot or job file").
TEST(IndexFaults, AReportOfAnyDepthOrSize) {
    ScratchDir tmp("zubview-faults");
    const fs::path plots = tmp / "plots";
    test_support::write_bytes(plots / "0001.plt", plot_of(square_job("Plate 1")));
    std::string deep = "{\"source\":\"/a/0002.job\",\"target\":\"/p/0002.plt\",\"status\":"
                       "\"failed\",\"reason\":\"deep\",\"x\":";
    for (int i = 0; i < 100000; ++i) {
        deep += "{\"y\":";
    }
    deep += "1" + std::string(100000, '}') + "}\n";
    test_support::write_text(tmp / "deep.jsonl", deep);
    {
        // 1,200 rows of 60 KB: 72 MB.
        std::FILE* f = std::fopen((tmp / "big.jsonl").c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string pad(60000, 'p');
        for (int i = 2; i < 1202; ++i) {
            std::fprintf(f,
                         "{\"source\":\"/a/%04d.job\",\"target\":\"/p/%04d.plt\",\"status\":"
                         "\"skipped\",\"pad\":\"%s\"}\n",
                         i, i, pad.c_str());
        }
        ASSERT_EQ(std::fclose(f), 0);
    }
    ASSERT_GT(fs::file_size(tmp / "big.jsonl"), 64u << 20);
    const struct {
        const char* report;
        const char* summary;
    } cases[] = {
        {"deep.jsonl",
         "zubview: 2 jobs: 1 converted, 0 with notes, 0 salvaged, 1 failed, 0 skipped"},
        {"big.jsonl",
         "zubview: 1201 jobs: 1 converted, 0 with notes, 0 salvaged, 0 failed, 1200 skipped"},
    };
    for (const auto& c : cases) {
        const ProcessResult r =
            zubview({"--index", plots.string(), "--report", (tmp / c.report).string(), "-o",
                     (tmp / (std::string("site-") + c.report)).string() + "/"});
        EXPECT_EQ(r.signal, 0) << c.report;
        EXPECT_EQ(r.status, 0) << c.report << ": " << r.err;
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << c.report << ": " << r.err;
    }
}

// A job the report says was converted and whose plot is not there is a
// damaged one, and sets the exit status with a line of its own (main
// counted it and exited 0).
TEST(IndexFaults, AConvertedJobWithoutItsPlotIsAFault) {
    ScratchDir tmp("zubview-faults");
    const fs::path plots = tmp / "plots";
    test_support::write_bytes(plots / "0001.plt", plot_of(square_job("Plate 1")));
    test_support::write_text(tmp / "report.csv",
                             "source,target,status\n/a/0001.job," + (plots / "0001.plt").string() +
                                 ",converted\n/a/0002.job," + (plots / "0002.plt").string() +
                                 ",converted\n");
    const ProcessResult r =
        zubview({"--index", plots.string(), "--report", (tmp / "report.csv").string(), "-o",
                 (tmp / "site").string() + "/"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("zubview: " + (plots / "0002.plt").string() + ": "), std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find(
            "2 jobs: 1 converted, 0 with notes, 0 salvaged, 0 failed, 0 skipped, 1 damaged plots"),
        std::string::npos)
        << r.err;
}

// An OUT whose parent the user cannot write: the index is built inside OUT
// and moved into place file by file, again and again, leaving nothing else.
TEST(IndexFaults, AnIndexWhoseParentCannotBeWritten) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run as nobody in a directory nobody cannot write";
    }
    ScratchDir tmp("zubview-faults");
    const fs::path plots = tmp / "plots";
    test_support::write_bytes(plots / "0001.plt", plot_of(square_job("Plate 1")));
    test_support::write_bytes(plots / "0002.plt", plot_of(square_job("Plate 2")));
    fs::create_directory(tmp / "out");
    open_to_all(tmp.path());
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            fs::remove(plots / "0002.plt");
        }
        const ProcessResult r =
            zubview({"--index", plots.string(), "-o", (tmp / "out").string() + "/"}, true);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) {
            names.push_back(e.path().lexically_relative(tmp / "out").generic_string());
        }
        std::sort(names.begin(), names.end());
        const std::vector<std::string> want =
            run == 0 ? std::vector<std::string>{".zubview-index", "d",          "d/000001.html",
                                                "d/000002.html",  "index.html", "report.html",
                                                "sheet-001.html"}
                     : std::vector<std::string>{".zubview-index", "d",           "d/000001.html",
                                                "index.html",     "report.html", "sheet-001.html"};
        EXPECT_EQ(names, want) << run;
    }
}

} // namespace
