#include "ui_fixture.h"

#include <algorithm>

namespace {

// What the picker showed when a key was read.
struct PickView {
    std::string top;      // name on the first list row
    std::string selected; // name on the inverse list row, "" when none
    std::string field;    // the job number field
};

class Picker : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        for (int n = 1; n <= 40; ++n) {
            make_job(n);
        }
        con.on_key = [this](const MemoryConsole& m) {
            PickView v{m.row_text(9, 0, 4), "", m.row_text(3, 52, 4)};
            for (int r = 9; r <= 23; ++r) {
                if (m.cell(r, 0).inverse) {
                    v.selected = m.row_text(r, 0, 4);
                }
            }
            views.push_back(v);
        };
    }
    std::vector<PickView> views;
};

struct MoveCase {
    int32_t opened;
    std::vector<int> keys; // from the first key of the field
    int32_t value;
    const char* top;      // at the last key read
    const char* selected; // at the last key read
};

TEST_F(Picker, MovementTable) {
    const int E = keys::enter;
    const MoveCase cases[] = {
        {0, {'?', E}, 40, "0031", "0040"}, // not in the list: the last job
        {12, {'?', E}, 12, "0001", "0012"},
        {20, {'?', E}, 20, "0016", "0020"}, // its page
        {1, {'?', keys::up, E}, 1, "0001", "0001"},
        {40, {'?', keys::down, E}, 40, "0031", "0040"},
        {3, {'?', keys::down, keys::down, E}, 5, "0001", "0005"},
        {15, {'?', keys::down, E}, 16, "0002", "0016"}, // scrolls by one line
        {16, {'?', keys::up, E}, 15, "0015", "0015"},
        {37, {'?', keys::down, keys::down, keys::down, keys::down, E}, 40, "0031", "0040"},
        {1, {'?', keys::pgup, E}, 1, "0001", "0001"},
        {1, {'?', keys::pgdn, E}, 16, "0016", "0016"},
        {1, {'?', keys::pgdn, keys::pgdn, E}, 31, "0026", "0031"}, // 25 to 39 shown
        {1, {'?', keys::pgdn, keys::pgdn, keys::pgdn, E}, 31, "0026", "0031"},
        {38, {'?', keys::pgdn, E}, 38, "0031", "0038"},
        {1, {'?', keys::pgdn, keys::pgdn, keys::pgup, E}, 16, "0011", "0016"},
        {1,
         {'?', keys::pgdn, keys::pgdn, keys::down, keys::down, keys::down, keys::down, keys::down,
          keys::down, keys::down, keys::down, keys::down, keys::down, E},
         40,
         "0026",
         "0040"}, // the last page's bottom row: no scroll past the end
        {3, {'?', keys::pgdn, keys::pgup, E}, 3, "0001", "0003"},
        {0, {'1', '2', '?', E}, 12, "0001", "0012"},
        {0, {'9', '9', '?', keys::up, keys::esc}, 99, "0031", "0039"}, // Esc restores typed 99
        {5, {'?', keys::down, keys::esc}, 5, "0001", "0006"},
        {0, {'?', keys::up, keys::esc}, 0, "0031", "0039"},     // Esc: no default either
        {1, {'?', '2', '5', E}, 25, "0001", "0001"},            // typed and confirmed
        {1, {'?', '2', '5', keys::down, E}, 2, "0001", "0002"}, // replaced by the selection
        {20, {'?', '9', '9', '9', '9', keys::up, E}, 19, "0016", "0019"},
    };
    for (const MoveCase& c : cases) {
        views.clear();
        settings.lStart_job = c.opened;
        for (int k : c.keys) {
            con.push_key(k);
        }
        EXPECT_EQ(get_job_number(ui, &stItem[0], "C:", 0),
                  c.keys.back() == keys::esc ? EntryEnd::cancelled : EntryEnd::confirmed);
        EXPECT_EQ(settings.lStart_job, c.value) << c.opened << " +" << c.keys.size();
        ASSERT_FALSE(views.empty());
        EXPECT_EQ(views.back().top, c.top) << c.opened << " +" << c.keys.size() << "\n"
                                           << con.dump();
        EXPECT_EQ(views.back().selected, c.selected) << c.opened << " +" << c.keys.size();
        EXPECT_EQ(con.keys_left(), 0u);
        EXPECT_EQ(job_list.head(), nullptr);
        EXPECT_EQ(stItem[0].pvLimits, &stJob_limits);
    }
}

TEST_F(Picker, SelectionShowsInTheFieldAndTheList) {
    con.push_keys({'?', keys::down});
    views.clear();
    std::vector<std::string> screens;
    auto record = con.on_key;
    con.on_key = [&](MemoryConsole& m) {
        record(m);
        screens.push_back(m.dump());
    };
    con.push_key(keys::enter);
    settings.lStart_job = 2;
    get_job_number(ui, &stItem[0], "C:", 0);
    ASSERT_EQ(screens.size(), 3u);
    // The open list as the operator sees it after Down.
    EXPECT_EQ(views[2].field, "3   ");
    EXPECT_EQ(con.row_colours(3, 52, 4), "....");
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = screens[2].find('\n', p)) != std::string::npos; p = q + 1) {
        lines.push_back(screens[2].substr(p, q - p));
    }
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[6], std::string(80, ' '));
    EXPECT_EQ(lines[7], pad("Job #     Job Name", 80));
    EXPECT_EQ(lines[8], pad("--------  ------------------------", 80));
    EXPECT_EQ(lines[9], pad("0001      Job 1", 80));
    EXPECT_EQ(lines[11], pad("0003      Job 3", 80));
    EXPECT_EQ(lines[23], pad("0015      Job 15", 80));
    EXPECT_EQ(lines[20], pad("0012      Job 12", 80)); // the error line is covered
    EXPECT_EQ(lines[21], pad("0013      Job 13", 80)); // so is the help line

    // After the list: rows 6 to 23 cleared, the covered menu rows back.
    EXPECT_EQ(settings.lStart_job, 3);
    EXPECT_EQ(row(6), pad(pad("5  Tolvane Designdesk Directory", 50) + "  \\jobs", 80));
    EXPECT_EQ(row(7), pad(pad("6  Warn Before Replacing Files", 50) + "  YES", 80));
    EXPECT_EQ(row(8), std::string(80, ' '));
    EXPECT_EQ(row(9), pad("0  Start Converter", 80));
    for (int r = 10; r <= 20; ++r) {
        EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    }
    EXPECT_EQ(row(21), pad("Use numbers to make selections, press 0 when done.", 80));
    EXPECT_EQ(row(22), std::string(80, ' '));
    EXPECT_EQ(row(23), std::string(80, ' '));
    EXPECT_EQ(row(24), pad(cNotice, 80));
    EXPECT_EQ(row(3, 0, 56), pad("2  Starting Job Number", 52) + "3   ");
}

TEST_F(UiTest, PickerOnAnEmptyJobDirectory) {
    std::vector<std::string> pages;
    con.on_key = [&](const MemoryConsole& m) {
        std::string page;
        for (int r = 9; r <= 23; ++r) {
            page += m.row_text(r) + m.row_colours(r);
        }
        pages.push_back(page);
    };
    con.push_keys({'?', keys::down, keys::up, keys::pgdn, keys::pgup, '7', keys::enter});
    EXPECT_EQ(get_job_number(ui, &stItem[1], "C:", 1), EntryEnd::confirmed);
    EXPECT_EQ(settings.lEnd_job, 7);
    ASSERT_EQ(pages.size(), 7u);
    const std::string blank = [] {
        std::string s;
        for (int r = 0; r < 15; ++r) {
            s += std::string(80, ' ') + std::string(80, '.');
        }
        return s;
    }();
    for (size_t i = 1; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i], blank) << i;
    }
    // Nothing picked and nothing typed: the default of an empty directory.
    con.push_keys({'?', keys::enter});
    settings.lEnd_job = 0;
    get_job_number(ui, &stItem[1], "C:", 1);
    EXPECT_EQ(settings.lEnd_job, 1);
    con.on_key = nullptr;
}

// Directories past the 16-bit count: 0 in either field gives the lowest or
// the highest job, and the list pages to its end and back.
class LargeJobDirectory : public UiTest, public ::testing::WithParamInterface<long> {};

TEST_P(LargeJobDirectory, Picker) {
    const long count = GetParam();
    fs::remove_all(jobs());
    const std::vector<std::string> stems = test_support::large_job_stems(count);
    std::vector<std::string> files;
    for (const std::string& stem : stems) {
        files.push_back(stem + ".job");
    }
    // Made from the end: the search gives no order to lean on.
    std::reverse(files.begin(), files.end());
    test_support::write_linked_files(jobs(), files, simple_job_bytes("Large"));

    settings = Settings{};
    con.push_keys({'0', keys::enter});
    EXPECT_EQ(get_job_number(ui, &stItem[0], "C:", 0), EntryEnd::confirmed);
    EXPECT_EQ(settings.lStart_job, 1);
    con.push_keys({'0', keys::enter});
    EXPECT_EQ(get_job_number(ui, &stItem[1], "C:", 1), EntryEnd::confirmed);
    EXPECT_EQ(settings.lEnd_job, 9999);
    EXPECT_EQ(job_list.head(), nullptr);

    // From the first page to the last and back: the page's first name
    // and the selected one at every key.
    std::vector<std::pair<std::string, std::string>> seen;
    con.on_key = [&](const MemoryConsole& m) {
        std::string selected;
        for (int r = 9; r <= 23; ++r) {
            if (m.cell(r, 0).inverse) {
                selected = m.row_text(r, 0, 12);
            }
        }
        seen.emplace_back(m.row_text(9, 0, 12), selected);
    };
    const long pages = (count - 15 + 14) / 15; // PgDn presses to the last page
    settings.lStart_job = 1;
    con.push_key('?');
    for (long i = 0; i < pages + 2; ++i) {
        con.push_key(keys::pgdn);
    }
    for (long i = 0; i < pages + 2; ++i) {
        con.push_key(keys::pgup);
    }
    con.push_key(keys::enter);
    EXPECT_EQ(get_job_number(ui, &stItem[0], "C:", 0), EntryEnd::confirmed);
    con.on_key = nullptr;
    EXPECT_EQ(con.keys_left(), 0u);
    ASSERT_EQ(seen.size(), static_cast<size_t>(2 * pages + 6));
    // The first 12 cells of the row of that position.
    auto at = [&](size_t pos) {
        std::string cell = stems[pos];
        cell.resize(std::max<size_t>(cell.size(), 7), ' ');
        return pad(cell + "   Large", 12);
    };
    const size_t last = static_cast<size_t>(count) - 1;
    EXPECT_EQ(seen[1], std::make_pair(at(0), at(0))); // opened on job 1
    EXPECT_EQ(seen[2], std::make_pair(at(15), at(15)));
    // The last page holds the last 15 names; further presses stay there.
    const size_t end = static_cast<size_t>(pages) + 1;
    const std::pair<std::string, std::string> last_page{
        at(last - 14), at(std::min<size_t>(15 * static_cast<size_t>(pages), last))};
    EXPECT_EQ(seen[end], last_page);
    EXPECT_EQ(seen[end + 2], last_page);
    EXPECT_EQ(seen[end + 3].first, at(last - 29));
    EXPECT_EQ(seen.back(), std::make_pair(at(0), at(0)));
    EXPECT_EQ(con.row_text(9, 0, 4), "0  S") << "the menu is back";
    EXPECT_EQ(settings.lStart_job, 1);
    EXPECT_EQ(job_list.head(), nullptr);
}

// 40000 passes the signed 16-bit count, 110000 the unsigned one and wraps to
// a negative signed one; the second runs under the slow label (CI).
INSTANTIATE_TEST_SUITE_P(Names, LargeJobDirectory, ::testing::Values(40000L, 110000L),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
