/*
 * Runs ranges of job files through convert_jobs on a scratch drive C and a memory console, then
 * checks the plot files left behind, the screen rows, the bells and the keys used. Input comes
 * either from keys queued before the call or from con.on_key, which runs at a key read and can
 * push the answer at that moment. Most tests call convert_jobs directly and compare its RunEnd.
 * The last two enter through jtx_menu, which fills in the default range and creates the target
 * directory before the run.
 */
#include "range_run.h"
#include "ui_fixture.h"

namespace {

class RangeRun : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // convert_jobs does not create its target: a missing directory ends the run with
        // write_failed, so the tests need this one in place first.
        fs::create_directories(out());
    }
    fs::path out() const { return drive_c / "out"; }
    fs::path plot(int n) const {
        char file[16];
        // Four digits with leading zeros, so plot(2) is 0002.plt, the stem of job file 0002.job.
        std::snprintf(file, sizeof file, "%04d.plt", n);
        return out() / file;
    }
    // Which of the plot files 1..n exist, e.g. ".2.4".
    std::string plots(int n) const {
        std::string s;
        for (int i = 1; i <= n; ++i) {
            // One character per job, so this reads as a digit for n up to 9.
            s += fs::exists(plot(i)) ? static_cast<char>('0' + i) : '.';
        }
        return s;
    }
};

TEST_F(RangeRun, ConvertsOnlyExistingJobsOfTheRange) {
    make_job(2);
    make_job(4);
    make_job(6);
    EXPECT_EQ(convert_jobs(ui, "C:", "C:\\out", 1, 5), RunEnd::completed);
    // Jobs 1, 3 and 5 do not exist and are passed over without a report; job 6 exists but lies
    // past the end of the range, so its place stays a dot.
    EXPECT_EQ(plots(6), ".2.4..");
    EXPECT_GT(fs::file_size(plot(2)), 256u);
    EXPECT_EQ(row(12), std::string(80, ' '));
    EXPECT_EQ(row(13), std::string(80, ' '));
    EXPECT_EQ(con.reads.size(), 0u);
    EXPECT_EQ(con.bells(), 0);

    EXPECT_EQ(convert_jobs(ui, "C:", "C:\\out", 6, 5), RunEnd::completed); // last below first
    // Job 6 exists, so a run that took the first number anyway would have left a 6 here.
    EXPECT_EQ(plots(6), ".2.4..");
}

TEST_F(RangeRun, OverwriteQuestion) {
    struct Case {
        int answer;
        bool replaced;
        const char* after; // plot files 1..3 afterwards
    };
    const Case cases[] = {
        {'Y', true, "123"},        {'y', true, "123"},        {keys::enter, true, "123"},
        {'N', false, "123"},       {'n', false, "123"},       {' ', false, "123"},
        {keys::esc, false, ".2."}, {256 + 'Y', false, "123"},
    };
    make_job(1);
    make_job(2);
    make_job(3);
    for (const Case& c : cases) {
        fs::remove_all(out());
        fs::create_directories(out());
        // Plot 2 alone exists beforehand, so one question is due; plot 3 then tells whether the
        // run went on after the answer.
        write_bytes(plot(2), {'o', 'l', 'd'});
        std::string question;
        // The answer is typed once the question is on screen.
        con.on_key = [&](MemoryConsole& m) {
            question = m.row_text(21);
            m.push_key(c.answer);
        };
        // The console's count runs on over the cases, so each one compares against its own start.
        int bells = con.bells();
        EXPECT_EQ(convert_jobs(ui, "C:", "C:\\out", 2, 3),
                  c.answer == keys::esc ? RunEnd::stopped : RunEnd::completed)
            << c.answer;
        if (fs::exists(plot(3))) {
            // job 1 is outside the range
            EXPECT_FALSE(fs::exists(plot(1)));
        }
        std::string expect_after = c.after;
        // The table writes job 1 as present, but the range starts at 2 and its plot is not made:
        // "123" becomes ".23", and ".2." stays as it is.
        expect_after[0] = '.';
        EXPECT_EQ(plots(3), expect_after) << c.answer;
        EXPECT_EQ(read_text(plot(2)) != "old", c.replaced) << c.answer;
        EXPECT_EQ(question,
                  pad("*** WARNING *** file 'C:\\out\\0002.plt' exists.  Overwrite? (Y/n)", 79) +
                      " ");
        EXPECT_EQ(row(21), std::string(80, ' '));
        EXPECT_EQ(con.bells() - bells, 1);
        EXPECT_EQ(con.keys_missing(), 0);
    }
    // The handler refers to locals of the loop body that are gone by now, so it must be removed
    // before another key is read.
    con.on_key = nullptr;
}

TEST_F(RangeRun, NoQuestionWithoutWarningOrWithoutJob) {
    make_job(1);
    write_bytes(plot(1), {'o', 'l', 'd'});
    write_bytes(plot(2), {'o', 'l', 'd'}); // no job 2
    // With the warning on, an existing plot raises no question when its job is missing, and the
    // plot is left alone.
    settings.iWarn_first = 1;
    convert_jobs(ui, "C:", "C:\\out", 2, 2);
    EXPECT_EQ(read_text(plot(2)), "old");
    settings.iWarn_first = 0;
    convert_jobs(ui, "C:", "C:\\out", 1, 2);
    EXPECT_NE(read_text(plot(1)), "old");
    EXPECT_EQ(con.reads.size(), 0u);
    EXPECT_EQ(con.bells(), 0);
}

TEST_F(RangeRun, EscBetweenJobsOtherKeysDropped) {
    struct Case {
        std::vector<int> keys; // waiting before the jobs in turn
        const char* after;
        RunEnd done;
    };
    // The run takes one waiting key before each job. With 'x' then Esc, 'x' is dropped before job
    // 1, and Esc stops the run before job 2, giving "1..". Had the queue been emptied at the
    // start, Esc would have given "...".
    const Case cases[] = {{{keys::esc}, "...", RunEnd::stopped},
                          {{'x', keys::esc}, "1..", RunEnd::stopped},
                          {{'x', 'y', keys::esc}, "12.", RunEnd::stopped},
                          {{'x', 'y'}, "123", RunEnd::completed}};
    for (int n = 1; n <= 3; ++n) {
        make_job(n);
    }
    for (const Case& c : cases) {
        fs::remove_all(out());
        fs::create_directories(out());
        for (int k : c.keys) {
            con.push_key(k);
        }
        const RunEnd done = convert_jobs(ui, "C:", "C:\\out", 1, 3);
        EXPECT_EQ(plots(3), c.after);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(con.keys_left(), 0u);
        EXPECT_EQ(con.keys_missing(), 0);
    }
}

TEST_F(RangeRun, FirstWriteFailureEndsTheRun) {
    for (int n = 1; n <= 3; ++n) {
        make_job(n);
    }
    struct Case {
        const char* target;
    };
    // A missing directory, and a drive that is not mapped.
    for (const char* target : {"C:\\missing", "Q:\\out"}) {
        con.disk_reports = 0;
        std::vector<std::string> at_report;
        con.on_key = [&](MemoryConsole& m) {
            // Copied while the report waits for its key, as the report on row 20 may be gone once
            // the call returns.
            at_report = {m.row_text(12), m.row_text(13), m.row_text(20)};
            m.push_key('k');
        };
        EXPECT_EQ(convert_jobs(ui, "C:", target, 1, 3), RunEnd::write_failed);
        // All three jobs exist, so a single report shows that the run ended at job 1 instead of
        // failing once per job.
        EXPECT_EQ(con.disk_reports, 1) << target;
        // Stops here if no key was read, since the vector would be empty and the indexing below
        // invalid.
        ASSERT_EQ(at_report.size(), 3u);
        EXPECT_EQ(at_report[0], pad("Converting job      'C:\\jobs\\0001.job' ", 80));
        EXPECT_EQ(at_report[1],
                  pad(std::string("to plot file        '") + target + "\\0001.plt'", 80));
        EXPECT_EQ(at_report[2], pad("Disk Error", 80));
        // The rows stay on screen after the run.
        EXPECT_EQ(row(12), at_report[0]);
        EXPECT_EQ(row(13), at_report[1]);
        EXPECT_EQ(con.keys_missing(), 0);
    }
    con.on_key = nullptr;
}

// Once a run, the plot directory loses what writers that are gone left in
// it (a SIGKILL between naming a plot and renaming it); a live writer's
// file stays.
TEST_F(RangeRun, LeftoversOfGoneWritersAreRemoved) {
    make_job(1);
    const std::string gone = test_support::temporary_name(test_support::gone_pid());
    // The test's own process id belongs to a running process, so this name counts as a live
    // writer's.
    const std::string live = test_support::temporary_name(getpid(), "ff00");
    write_bytes(out() / gone, {'o', 'l', 'd'});
    write_bytes(out() / live, {'o', 'l', 'd'});
    EXPECT_EQ(convert_jobs(ui, "C:", "C:\\out", 1, 1), RunEnd::completed);
    EXPECT_EQ(plots(1), "1");
    EXPECT_FALSE(fs::exists(out() / gone));
    EXPECT_TRUE(fs::exists(out() / live));
}

TEST_F(RangeRun, UnreadableJobIsPassedOver) {
    make_job(1);
    write_bytes(jobs() / "0002.job", {'s', 'h', 'o', 'r', 't'});
    make_job(3);
    // The reader's report waits for a key.
    con.on_key = [](MemoryConsole& m) { m.push_key('k'); };
    // A job that cannot be read costs one report and one key, and the run still counts as
    // completed; a failed write, by contrast, ends it.
    EXPECT_EQ(convert_jobs(ui, "C:", "C:\\out", 1, 3), RunEnd::completed);
    EXPECT_EQ(con.disk_reports, 1);
    con.on_key = nullptr;
    EXPECT_EQ(plots(3), "1.3");
}

TEST_F(RangeRun, MenuStartConvertsTheDefaultRangeIntoANewDirectory) {
    make_job(2);
    make_job(5);
    std::strcpy(settings.cTarget_dir, "\\new\\plots");
    // Esc typed ahead would stop the run: it comes once the menu waits again.
    con.on_key = [](MemoryConsole& m) {
        if (m.keys_left() == 0) {
            m.push_key(keys::esc);
        }
    };
    con.push_key('0');
    jtx_menu(ui);
    EXPECT_TRUE(fs::exists(drive_c / "new" / "plots" / "0002.plt"));
    EXPECT_TRUE(fs::exists(drive_c / "new" / "plots" / "0005.plt"));
    // The range was left open, so the menu start stores the lowest and highest existing job, 2 and
    // 5, in the settings, and the redrawn fields show them.
    EXPECT_EQ(settings.lStart_job, 2);
    EXPECT_EQ(settings.lEnd_job, 5);
    EXPECT_EQ(row(3, 52, 4), "2   ");
    EXPECT_EQ(row(4, 52, 4), "5   ");
    EXPECT_EQ(row(21, 0, 10), "Use number"); // the menu drawn again
    EXPECT_EQ(con.keys_missing(), 0);

    // A start above the end converts nothing and says nothing.
    fs::remove_all(drive_c / "new");
    // Both ends are set, so the defaults do not replace them, and the reversed range reaches the
    // run as it is.
    settings.lStart_job = 5;
    settings.lEnd_job = 2;
    int bells = con.bells();
    con.push_key('0');
    jtx_menu(ui);
    EXPECT_FALSE(fs::exists(drive_c / "new" / "plots" / "0002.plt"));
    // The target directory is made even though no job is converted.
    EXPECT_TRUE(fs::is_directory(drive_c / "new" / "plots"));
    EXPECT_EQ(con.bells(), bells);
    // Row 20 is where a disk error would be shown.
    EXPECT_EQ(row(20), std::string(80, ' '));
    EXPECT_EQ(con.keys_missing(), 0);
    con.on_key = nullptr;
}

TEST_F(RangeRun, MenuStartWithoutJobsRangeIsOneToOne) {
    con.on_key = [](MemoryConsole& m) {
        if (m.keys_left() == 0) {
            m.push_key(keys::esc);
        }
    };
    con.push_key('0');
    jtx_menu(ui);
    // There is no job to take a lowest or highest number from, so both ends fall back to 1.
    EXPECT_EQ(settings.lStart_job, 1);
    EXPECT_EQ(settings.lEnd_job, 1);
    EXPECT_TRUE(fs::is_directory(drive_c / "jobs"));
    con.on_key = nullptr;
}

} // namespace
