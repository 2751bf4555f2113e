// The interactive program in a terminal: menu, job picker, target directory
// and range run, read back from the screen after each key.
#include "e2e_ui_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

TEST_F(E2eUi, MenuAndPicker) {
    // 40 jobs: 1 to 41 without 7.
    std::vector<int> listed;
    for (int n = 1; n <= 41; ++n) {
        if (n != 7) {
            write_file(job_file(n), simple_job_bytes("Job " + std::to_string(n)));
            listed.push_back(n);
        }
    }
    start();
    const char* lines[] = {"1  ZUB 3 Drive",
                           "2  Starting Job Number",
                           "3  Ending Job Number",
                           "4  Tolvane Designdesk Drive",
                           "5  Tolvane Designdesk Directory",
                           "6  Warn Before Replacing Files"};
    const char* values[] = {"C", "0", "0", "C", "\\jobs", "YES"};
    EXPECT_EQ(s.text_at(0, 0, 41), "ZUB 3 to Tolvane Designdesk Job Converter");
    EXPECT_NE(s.row(0).find("Revision  B1.00"), std::string::npos) << s.screen();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.row(2 + i), pad(pad(lines[i], 52) + values[i])) << s.screen();
    }
    EXPECT_EQ(s.row(9), pad("0  Start Converter"));
    EXPECT_EQ(s.row(21), pad("Use numbers to make selections, press 0 when done."));
    for (int r : {1, 8, 10, 11, 12, 13, 20, 22, 23}) {
        EXPECT_EQ(s.row(r), pad("")) << r << s.screen();
    }

    // The list opens on the last job for a field at 0.
    s.send_keys({"2"});
    ASSERT_TRUE(s.wait_for_row(21, "Type ? for a list of existing jobs."));
    s.send_text("?");
    ASSERT_TRUE(s.wait_for_row(7, "Job #     Job Name"));
    EXPECT_EQ(s.row(8), pad("--------  ------------------------"));
    auto entry = [&](size_t i) {
        char cell[80];
        std::snprintf(cell, sizeof cell, "%04d      Job %d", listed[i], listed[i]);
        return pad(cell);
    };
    ASSERT_TRUE(s.wait_for_row(9, entry(30).substr(0, 20)));
    EXPECT_EQ(s.row(18), entry(39));
    EXPECT_EQ(s.attributes(18).substr(0, 5), "IIII.") << s.screen();
    EXPECT_EQ(s.text_at(3, 52, 4), "41  ");
    EXPECT_EQ(s.row(20), pad("")) << s.screen(); // the error line is covered

    // PgUp: a page back; Up scrolls at the top row.
    s.send_keys({"PageUp"});
    ASSERT_TRUE(s.wait_for_row(9, entry(15).substr(0, 20)));
    EXPECT_EQ(s.attributes(18).substr(0, 5), "IIII.") << s.screen();
    EXPECT_EQ(s.text_at(3, 52, 4), "26  ");
    for (int i = 0; i < 10; ++i) {
        s.send_keys({"Up"});
    }
    ASSERT_TRUE(s.wait_for_row(9, entry(14).substr(0, 20)));
    EXPECT_EQ(s.attributes(9).substr(0, 5), "IIII.") << s.screen();
    EXPECT_EQ(s.text_at(3, 52, 4), "16  ");

    // Esc: the field's value when the list opened, rows 6 to 23 redrawn.
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_no_text("Job #"));
    ASSERT_TRUE(s.wait_for_row(21, "Use numbers"));
    EXPECT_EQ(s.text_at(3, 52, 4), "0   ");
    EXPECT_EQ(s.row(6), pad(pad(lines[4], 52) + "\\jobs"));
    EXPECT_EQ(s.row(9), pad("0  Start Converter"));
    for (int r = 10; r <= 20; ++r) {
        EXPECT_EQ(s.row(r), pad("")) << r << s.screen();
    }

    // Defaults from the job directory.
    s.send_keys({"2", "Enter"});
    ASSERT_TRUE(s.wait_for_row(3, pad(lines[1], 52) + "1   "));
    s.send_keys({"3"});
    s.send_text("0");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(4, pad(lines[2], 52) + "41  "));

    // Drive cycling: one floppy, D mapped to nothing ends the probe at C.
    s.send_keys({"1"});
    ASSERT_TRUE(s.wait_for_row(2, pad(lines[0], 52) + "A"));
    // On the unmapped drive A the list is empty: fifteen blank rows.
    s.send_keys({"3"});
    s.send_text("?");
    ASSERT_TRUE(s.wait_for_row(7, "Job #"));
    for (int r = 9; r <= 23; ++r) {
        EXPECT_EQ(s.row(r), pad("")) << r << s.screen();
    }
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_no_text("Job #"));
    s.send_keys({"1"});
    ASSERT_TRUE(s.wait_for_row(2, pad(lines[0], 52) + "C"));
    s.send_keys({"6"});
    ASSERT_TRUE(s.wait_for_row(7, pad(lines[5], 52) + "NO"));
    quit();
}

TEST_F(E2eUi, RangeRunWritesWhatTheLibraryWrites) {
    // The bundled jobs 1, 2 and 4; number 3 is missing from the range.
    for (int n : {1, 2, 4}) {
        char src[64];
        std::snprintf(src, sizeof src, "/%04d.job", n);
        write_file(job_file(n), test_support::read_bytes(std::string(EXAMPLE_JOBS) + src));
    }
    start();

    // A target directory that does not exist: not created on No.
    s.send_keys({"5"});
    s.send_text("\\out\\plots");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(11, "Directory does not exist.  Create (Y/N)?"));
    s.send_text("n");
    ASSERT_TRUE(s.wait_for_row(11, pad("")));
    EXPECT_EQ(s.text_at(6, 52, 25), pad("\\out\\plots", 25));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    s.send_keys({"5", "Enter"});
    ASSERT_TRUE(s.wait_for_row(11, "Directory does not exist."));
    s.send_text("Y");
    ASSERT_TRUE(s.wait_for_row(11, pad("")));
    ASSERT_TRUE(fs::is_directory(dir.path() / "out" / "plots"));
    const fs::path out = dir.path() / "out" / "plots";
    test_support::write_text(out / "0002.plt", "old");

    s.send_keys({"2"});
    s.send_text("1");
    s.send_keys({"Enter", "3"});
    s.send_text("4");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(4, "4   "));
    s.send_keys({"0"});
    ASSERT_TRUE(s.wait_for_row(
        21, pad("*** WARNING *** file 'C:\\out\\plots\\0002.plt' exists.  Overwrite? (Y/n)", 79)));
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(21, "Use numbers"));
    ASSERT_TRUE(s.wait_for_row(3, "1   "));
    for (int r : {11, 12, 13, 20}) {
        EXPECT_EQ(s.row(r), pad("")) << r << s.screen();
    }

    // The same jobs in the same order through the library in one process.
    const fs::path ref = dir.path() / "ref";
    fs::create_directories(ref);
    std::string cmd = std::string(CONVERT_IN_ORDER) + " " + ref.string();
    for (int n : {1, 2, 4}) {
        cmd += " " + root() + "/" + job_file(n);
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* f : {"0001.plt", "0002.plt", "0004.plt"}) {
        ASSERT_TRUE(fs::exists(out / f)) << f;
        EXPECT_EQ(test_support::read_bytes(out / f), test_support::read_bytes(ref / f)) << f;
    }
    EXPECT_FALSE(fs::exists(out / "0003.plt"));
    quit();
}

// Past the 16-bit name count: 0 in either field gives the lowest or highest
// job, and the list pages to its end and back.
class LargeDirectory : public E2eUi, public ::testing::WithParamInterface<long> {};

TEST_P(LargeDirectory, DefaultsAndPaging) {
    const long count = GetParam();
    const std::vector<std::string> stems = test_support::large_job_stems(count);
    std::vector<std::string> files;
    for (auto it = stems.rbegin(); it != stems.rend(); ++it) {
        files.push_back(*it + ".job");
    }
    test_support::write_linked_files(dir / "jobs", files, simple_job_bytes("Large"));
    start();
    s.send_keys({"2"});
    s.send_text("0");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(3, pad("2  Starting Job Number", 52) + "1   ", 20000));
    s.send_keys({"3"});
    s.send_text("0");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_row(4, pad("3  Ending Job Number", 52) + "9999", 20000));

    // The list on job 1, then PgDn until the last page and once more.
    auto entry = [&](long pos) {
        std::string cell = stems[static_cast<size_t>(pos)];
        cell.resize(std::max<size_t>(cell.size(), 7), ' ');
        return pad(cell + "   Large");
    };
    s.send_keys({"2"});
    s.send_text("?");
    ASSERT_TRUE(s.wait_for_row(9, entry(0), 20000));
    EXPECT_EQ(s.attributes(9).substr(0, 5), "IIII.") << s.screen();
    const long presses = (count - 15 + 14) / 15;
    s.send_key_times("PageDown", static_cast<int>(presses + 1));
    ASSERT_TRUE(s.wait_for_row(23, entry(count - 1), 60000));
    for (int r = 9; r <= 23; ++r) {
        EXPECT_EQ(s.row(r), entry(count - 24 + r)) << r << s.screen();
    }
    const long selected = std::min(15 * presses, count - 1);
    const int selected_row = static_cast<int>(selected - (count - 15) + 9);
    EXPECT_EQ(s.attributes(selected_row).substr(0, 5), "IIII.") << s.screen();
    EXPECT_EQ(s.text_at(3, 52, 4), selected == count - 1 ? "9999" : "5000");

    s.send_key_times("PageUp", static_cast<int>(presses + 1));
    ASSERT_TRUE(s.wait_for_row(9, entry(0), 60000));
    ASSERT_TRUE(s.wait_for_row(3, pad("2  Starting Job Number", 52) + "1   "));
    EXPECT_EQ(s.row(10), entry(1));
    EXPECT_EQ(s.attributes(9).substr(0, 5), "IIII.") << s.screen();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_no_text("Job #"));
    quit();
}

INSTANTIATE_TEST_SUITE_P(Names, LargeDirectory, ::testing::Values(40000L, 110000L));

// A plot write past the file size limit ends the program by SIGXFSZ: the
// terminal is put back, the writer leaves no temporary file, no plot.
TEST_F(E2eUi, FileSizeLimitDuringARangeRun) {
    write_file(job_file(1), test_support::read_bytes(std::string(EXAMPLE_JOBS) + "/0004.job"));
    start("ulimit -f 2"); // 1 KiB: the plot of this job is larger
    s.send_keys({"6"});
    ASSERT_TRUE(s.wait_for_row(7, "NO"));
    s.send_keys({"0"});
    int status = -1;
    ASSERT_TRUE(s.wait_for_exit(status, 10000));
    EXPECT_EQ(status, 128 + SIGXFSZ);
    EXPECT_TRUE(tmux_e2e::terminal_as_found(s, root(), "ZUB 3"));
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "jobs")) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"0001.job"});
}

} // namespace
