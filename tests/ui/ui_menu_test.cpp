/*
 * Runs the main menu with queued keys and checks its screen, its settings and the disk helpers
 * behind it: drive probing and cycling, directory creation and the job number range. Keys are
 * queued before jtx_menu is called, and each run ends with an Esc that leaves the menu. Hooks on
 * the console copy parts of the screen just before a key is read, which catches prompts that are
 * gone by the time the menu returns. Settings and console counters persist within a test, so the
 * looping tests reset them or compare differences.
 */
#include "ui_fixture.h"

namespace {

// Builds the 25 rows of 80 cells expected for a menu whose settings are still the fresh ones,
// starting from blanks so that a stray character anywhere on the screen fails the comparison.
std::vector<std::string> menu_layout(const MessageTable& text) {
    std::vector<std::string> rows(25, std::string(80, ' '));
    auto put = [&](int r, int c, const std::string& text) {
        // Replaces as many cells as the text is long, so a row keeps its 80 cells only if the text
        // ends within it.
        rows[r].replace(c, text.size(), text);
    };
    put(0, 0, pad(std::string(text.cTitle) + "    " + text.cRevision + "B1.00", 79));
    const char* lines[] = {"1  ZUB 3 Drive",
                           "2  Starting Job Number",
                           "3  Ending Job Number",
                           "4  Tolvane Designdesk Drive",
                           "5  Tolvane Designdesk Directory",
                           "6  Warn Before Replacing Files"};
    for (int i = 0; i < 6; ++i) {
        // Labels take columns 0 to 49 of rows 2 to 7, and the values start at column 52.
        put(2 + i, 0, pad(lines[i], 50));
    }
    put(2, 52, "C");
    put(3, 52, "0   ");
    put(4, 52, "0   ");
    put(5, 52, "C");
    put(6, 52, pad("\\jobs", 25));
    put(7, 52, "YES   ");
    put(9, 0, pad("0  Start Converter", 50));
    put(21, 0, pad("Use numbers to make selections, press 0 when done.", 64));
    put(24, 0, pad(cNotice, 55));
    return rows;
}

TEST_F(UiTest, MenuRowsFollowTheLayout) {
    con.push_key(keys::esc);
    jtx_menu(ui);
    std::vector<std::string> want = menu_layout(text);
    for (int r = 0; r < 25; ++r) {
        // Compared after the menu has returned, so leaving it must not clear the screen.
        EXPECT_EQ(row(r), want[r]) << "row " << r << "\n" << con.dump();
    }
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(std::string(text.cTitle).rfind("ZUB 3 to Tolvane Designdesk Job Converter", 0), 0u);
    EXPECT_EQ(con.keys_missing(), 0);
}

TEST_F(UiTest, MenuKeysChangeOnlyTheirCells) {
    // Drive D lies beside the scratch directory and not inside it, so the test removes it itself
    // further down.
    fs::create_directories(drive_c.parent_path() / (drive_c.filename().string() + "_d"));
    drives.map_drive('D', drive_c.string() + "_d");
    // Has to follow the mapping, because the last drive is found by probing which drives exist.
    init_disk_info(settings, drives);
    std::vector<std::string> seen;
    con.on_key = [&](const MemoryConsole& m) {
        // The two drive letters and the six cells of the warning answer, joined into one string
        // for each key read.
        seen.push_back(m.row_text(2, 52, 1) + m.row_text(5, 52, 1) + m.row_text(7, 52, 6));
    };
    con.push_keys({'1', '1', '1', '4', '6', '6', 'x', keys::f1, keys::esc});
    jtx_menu(ui);
    fs::remove_all(drive_c.string() + "_d");
    // One entry for each key, showing the screen before it acts. Three presses of '1' take the job
    // drive from C to D, A and back to C, '4' moves the target drive to D, and '6' switches the
    // warning off and on. 'x' and F1 change nothing and ring the two bells.
    const std::vector<std::string> want = {"CCYES   ", "DCYES   ", "ACYES   ",
                                           "CCYES   ", "CDYES   ", "CDNO    ",
                                           "CDYES   ", "CDYES   ", "CDYES   "};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(con.bells(), 2);
    EXPECT_EQ(settings.iWarn_first, 1);
    EXPECT_EQ(settings.cJob_drive, 'C');
    EXPECT_EQ(settings.cTarget_drive, 'D');
}

TEST_F(UiTest, DriveCyclingTable) {
    struct Case {
        int floppies;
        char last;
        char start;
        const char* sequence;
    };
    // After the last drive the cycle returns to A, and with one floppy it steps over B: from A
    // with last drive D it gives C, D, A, C. With one floppy and last drive B only A is left. From
    // F, behind last drive D, the next step is A.
    const Case cases[] = {
        {1, 'D', 'A', "CDAC"}, {2, 'D', 'A', "BCDA"}, {2, 'B', 'A', "BABA"},
        {1, 'B', 'A', "AAAA"}, {1, 'D', 'F', "ACDA"}, // a current drive behind a gap
    };
    for (const Case& c : cases) {
        settings.iNum_floppies = static_cast<int16_t>(c.floppies);
        settings.cLast_drive = c.last;
        std::string got;
        char d = c.start;
        for (int i = 0; i < 4; ++i) {
            d = next_drive(settings, d);
            got += d;
        }
        EXPECT_EQ(got, c.sequence) << c.floppies << " floppies, last " << c.last;
    }
}

TEST_F(UiTest, InitDiskInfoProbesFromCWithoutGaps) {
    struct Case {
        const char* mapped; // drive letters mapped to existing directories
        char current;
        char last;
        int floppies;
    };
    // The probe starts at C and stops at the first letter missing: "CDF" ends at D, and "D" alone
    // ends at B because C is already missing. A mapped B counts as the second floppy. The current
    // drive is taken as it is, even an F behind the gap.
    const Case cases[] = {
        {"C", 'C', 'C', 1},   {"CDE", 'C', 'E', 1}, {"CDF", 'C', 'D', 1}, {"BC", 'C', 'C', 2},
        {"CDF", 'F', 'D', 1}, {"D", 'D', 'B', 1},   {"AC", 'A', 'C', 1},
    };
    for (const Case& c : cases) {
        // Also drops the drive C mapped by the fixture, so only the letters of this case exist.
        drives.clear();
        for (const char* p = c.mapped; *p; ++p) {
            fs::path dir = drive_c / std::string(1, *p);
            fs::create_directories(dir);
            drives.map_drive(*p, dir.string());
        }
        drives.set_current_drive(c.current);
        init_disk_info(settings, drives);
        EXPECT_EQ(settings.cJob_drive, c.current) << c.mapped;
        EXPECT_EQ(settings.cTarget_drive, c.current) << c.mapped;
        EXPECT_EQ(settings.cLast_drive, c.last) << c.mapped;
        EXPECT_EQ(settings.iNum_floppies, c.floppies) << c.mapped;
    }
}

TEST_F(UiTest, ExistsTestsTheTypeBits) {
    fs::create_directories(drive_c / "jobs");
    write_bytes(drive_c / "jobs" / "0001.job", {1, 2, 3});
    // The path must exist and also be of the type asked for; a missing file and an unmapped drive
    // both give false.
    EXPECT_TRUE(exists(drives, "C:\\jobs", DOS_MODE_DIR));
    EXPECT_FALSE(exists(drives, "C:\\jobs", DOS_MODE_FILE));
    EXPECT_TRUE(exists(drives, "C:\\jobs\\0001.job", DOS_MODE_FILE));
    EXPECT_FALSE(exists(drives, "C:\\jobs\\0001.job", DOS_MODE_DIR));
    EXPECT_FALSE(exists(drives, "C:\\jobs\\0002.job", DOS_MODE_FILE));
    EXPECT_FALSE(exists(drives, "Q:\\", DOS_MODE_DIR));
}

TEST_F(UiTest, MakePathCreatesEveryLevel) {
    struct Case {
        const char* path;
        const char* host; // made below drive C
    };
    // The path without a drive letter is made on the current drive, which the fixture sets to C.
    const Case cases[] = {
        {"C:\\a\\b\\c", "a/b/c"}, {"\\top\\sub", "top/sub"}, {"C:\\jobs", "jobs"}};
    for (const Case& c : cases) {
        char path[32];
        // make_path takes a writable buffer, and the text in it must be the same afterwards.
        std::strcpy(path, c.path);
        EXPECT_EQ(make_path(ui, path), PathMade::exists) << c.path;
        EXPECT_STREQ(path, c.path);
        EXPECT_TRUE(fs::is_directory(drive_c / c.host)) << c.path;
    }
    char again[] = "C:\\a\\b\\c";
    // A path that is already complete gives the same result as one just made.
    EXPECT_EQ(make_path(ui, again), PathMade::exists);
    EXPECT_EQ(con.bells(), 0);
}

TEST_F(UiTest, MakePathReportsBaddirForTheLevelAndTheWholePath) {
    // A plain file stands where a directory is needed, so nothing can be made below it.
    write_bytes(drive_c / "blk", {1});
    char path[] = "C:\\blk\\x\\y";
    std::vector<std::string> shown;
    con.on_key = [&](const MemoryConsole& m) { shown.push_back(m.row_text(20)); };
    con.push_keys({'a', 'b', 'c'});
    EXPECT_EQ(make_path(ui, path), PathMade::failed);
    const std::string baddir = pad("*** ERROR *** Could not make directory.", 80);
    // Both reports are caught at the moment each waits for its key, before the line is cleared.
    EXPECT_EQ(shown, (std::vector<std::string>{baddir, baddir}));
    EXPECT_STREQ(path, "C:\\blk\\x\\y");
    EXPECT_EQ(con.bells(), 2);
    EXPECT_EQ(con.keys_left(), 1u); // each report waited for a key
    // The second key acknowledged a line that was still flagged: blank.
    EXPECT_EQ(row(20), std::string(80, ' '));
    EXPECT_FALSE(fs::exists(drive_c / "blk" / "x"));
}

TEST_F(UiTest, TargetDirectoryQuestion) {
    struct Case {
        int answer;
        bool created;
    };
    // Only 'y' and 'Y' create the directory. 256 + 'Y' is a key code whose low byte is 'Y', so a
    // comparison cut to eight bits would wrongly take it for a yes.
    const Case cases[] = {{'y', true},  {'Y', true},        {keys::enter, false},
                          {'n', false}, {keys::esc, false}, {256 + 'Y', false}};
    for (const Case& c : cases) {
        // Each case starts without the directory, or the question would not be asked.
        fs::remove_all(drive_c / "new");
        std::strcpy(settings.cTarget_dir, "\\jobs");
        con.reads.clear();
        std::string question;
        con.on_key = [&](const MemoryConsole& m) {
            // The question is on row 11 only while its answer is awaited, so it is copied here
            // when that key is read.
            if (m.row_text(11, 0, 9) == "Directory") {
                question = m.row_text(11);
            }
        };
        int bells = con.bells();
        // The backslash is the first key in the editor and so replaces the old "\jobs". Enter
        // brings up the question, the next key answers it, and the last Esc leaves the menu.
        con.push_keys({'5', '\\', 'n', 'e', 'w', keys::enter, c.answer, keys::esc});
        jtx_menu(ui);
        EXPECT_EQ(fs::is_directory(drive_c / "new"), c.created) << c.answer;
        // The typed directory is kept as the setting even when the answer was no.
        EXPECT_STREQ(settings.cTarget_dir, "\\new");
        EXPECT_EQ(question,
                  pad("Directory does not exist.  Create (Y/N)?", 53) + std::string(27, ' '));
        EXPECT_EQ(row(11), std::string(80, ' '));
        EXPECT_EQ(row(6, 52, 25), pad("\\new", 25));
        // The bell count runs on through all cases, so only the increase is checked: one bell for
        // the question.
        EXPECT_EQ(con.bells() - bells, 1);
        EXPECT_EQ(con.keys_missing(), 0);
        // The hook refers to a string that ends with this pass of the loop.
        con.on_key = nullptr;
    }
    // No question for an existing directory, nor after Esc in the editor.
    fs::create_directories(drive_c / "new");
    int bells = con.bells();
    // End keeps the old text, so the first edit confirms the existing "\new". The second types 'z'
    // and is abandoned, and the last Esc leaves the menu.
    con.push_keys({'5', keys::end, keys::enter, '5', 'z', keys::esc, keys::esc});
    jtx_menu(ui);
    EXPECT_EQ(con.bells(), bells);
    EXPECT_STREQ(settings.cTarget_dir, "\\new");
    EXPECT_EQ(con.keys_missing(), 0);
}

TEST_F(UiTest, JobNumberDefaultsFromTheJobDirectory) {
    // Starting at 3 makes the lowest job different from 0 and from the 1 that an empty directory
    // gives.
    for (int n = 3; n <= 120; ++n) {
        make_job(n);
    }
    struct Case {
        std::vector<int> keys;
        int32_t start;
        int32_t end;
    };
    // A number left at 0 is replaced when the edit ends with Enter or Down: the start by the
    // lowest job, 3, and the end by the highest, 120. Esc leaves it at 0.
    const Case cases[] = {
        {{'2', '0', keys::enter}, 3, 0},
        {{'2', keys::enter}, 3, 0},
        {{'3', keys::enter}, 0, 120},
        {{'3', keys::down}, 0, 120},
        {{'2', keys::esc}, 0, 0},
        {{'2', '5', '0', '0', keys::enter}, 500, 0}, // no such job: kept as typed
        {{'2', '7', keys::enter, '3', '9', keys::enter}, 7, 9},
    };
    for (const Case& c : cases) {
        settings.lStart_job = settings.lEnd_job = 0;
        std::string help;
        con.on_key = [&](const MemoryConsole& m) {
            // Rows 3 and 4 hold the two number fields, so the help line is copied only while one
            // of them is being edited.
            if (m.cursor_row() == 3 || m.cursor_row() == 4) {
                help = m.row_text(21);
            }
        };
        for (int k : c.keys) {
            con.push_key(k);
        }
        con.push_key(keys::esc);
        jtx_menu(ui);
        EXPECT_EQ(settings.lStart_job, c.start);
        EXPECT_EQ(settings.lEnd_job, c.end);
        EXPECT_EQ(help, pad("Type ? for a list of existing jobs.", 80));
        EXPECT_EQ(row(3, 52, 4), pad(std::to_string(c.start), 4));
        EXPECT_EQ(row(4, 52, 4), pad(std::to_string(c.end), 4));
        EXPECT_EQ(row(21), pad("Use numbers to make selections, press 0 when done.", 80));
        EXPECT_EQ(con.keys_missing(), 0);
        // The names gathered to find the range must be freed again.
        EXPECT_EQ(job_list.head(), nullptr);
        con.on_key = nullptr;
    }
}

TEST_F(UiTest, JobRange) {
    struct Case {
        std::vector<const char*> files;
        int32_t low;
        int32_t high;
    };
    // No files at all gives 1 and 1. The range comes from the first and last names in sorted
    // order, so "zz" stands last and, not being a number, gives a high of 0.
    const Case cases[] = {
        {{}, 1, 1},
        {{"0120.job", "0003.job", "0050.JOB"}, 3, 120},
        {{"0007.job"}, 7, 7},
        {{"0002.job", "zz.job"}, 2, 0}, // last name not numeric
    };
    for (const Case& c : cases) {
        fs::remove_all(jobs());
        fs::create_directories(jobs());
        for (const char* f : c.files) {
            write_bytes(jobs() / f, simple_job_bytes("j"));
        }
        // Neither bound can come out as -1 in these cases, so a value that was never written is
        // noticed.
        int32_t low = -1;
        int32_t high = -1;
        find_job_range(ui, "C:", &low, &high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(job_list.head(), nullptr);
        EXPECT_EQ(job_list.iLi_num_names(), 0);
    }
}

} // namespace
