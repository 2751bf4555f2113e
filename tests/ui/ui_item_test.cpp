#include "ui_fixture.h"

#include <cctype>

namespace {

// Stable test names from the cases' descriptions.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

std::vector<int> typed(const std::string& text, std::initializer_list<int> then = {}) {
    std::vector<int> k(text.begin(), text.end());
    k.insert(k.end(), then);
    return k;
}

struct LongCase {
    const char* what;
    int32_t before;
    std::vector<int> keys;
    int32_t after;
    int key;
    int bells;
    int cursor_col; // where the cursor stood when the last key was read
};

class EditLong : public UiTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(EditLong, KeysGiveNumberCursorAndKey) {
    const LongCase& c = GetParam();
    settings.lStart_job = c.before;
    for (int k : c.keys) {
        con.push_key(k);
    }
    int key = get_item(screen, &stItem[0], 1);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(settings.lStart_job, c.after);
    EXPECT_EQ(con.bells(), c.bells);
    EXPECT_EQ(con.keys_missing(), 0);
    ASSERT_FALSE(con.reads.empty());
    EXPECT_EQ(con.reads.back().row, 3);
    EXPECT_EQ(con.reads.back().col, c.cursor_col);
    EXPECT_EQ(con.reads.back().shape, CURSOR_UNDERLINE);
    EXPECT_EQ(con.cursor_shape(), CURSOR_HIDDEN);
    // Drawn back in normal video, plain decimal.
    EXPECT_EQ(row(3, 52, 4), pad(std::to_string(c.after), 4)) << con.dump();
    EXPECT_EQ(con.row_colours(3, 52, 4), "....");
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditLong,
    ::testing::Values(
        LongCase{"enter keeps", 42, {KEY_ENTER}, 42, KEY_ENTER, 0, 52},
        LongCase{"esc keeps typed away", 42, typed("12", {KEY_ESC}), 42, KEY_ESC, 0, 54},
        LongCase{"digits", 42, typed("12", {KEY_ENTER}), 12, KEY_ENTER, 0, 54},
        LongCase{"sign alone is 0", 42, typed("-", {KEY_ENTER}), 0, KEY_ENTER, 0, 53},
        LongCase{"plus sign", 42, typed("+7", {KEY_ENTER}), 7, KEY_ENTER, 0, 54},
        LongCase{"below smallest raised", 42, typed("-5", {KEY_ENTER}), 0, KEY_ENTER, 1, 54},
        LongCase{"fifth digit refused", 0, typed("12345", {KEY_ENTER}), 1234, KEY_ENTER, 1, 56},
        LongCase{"sign takes a place", 0, typed("-1234", {KEY_ENTER}), 0, KEY_ENTER, 2, 56},
        LongCase{"sign after digit refused", 0, typed("1+2", {KEY_ENTER}), 12, KEY_ENTER, 1, 54},
        LongCase{"letter refused", 0, typed("1a", {KEY_ENTER}), 1, KEY_ENTER, 1, 53},
        LongCase{"backspace first refused", 42, {KEY_BACKSPACE, KEY_ENTER}, 42, KEY_ENTER, 1, 52},
        LongCase{"backspace", 0, typed("12", {KEY_BACKSPACE, '3', KEY_ENTER}), 13, KEY_ENTER, 0,
                 54},
        LongCase{"all typed away", 42, typed("1", {KEY_BACKSPACE, KEY_ENTER}), 42, KEY_ENTER, 0,
                 52},
        LongCase{"question mark ends", 0, typed("5?"), 5, '?', 0, 53},
        LongCase{"down ends", 0, typed("5", {KEY_DOWN}), 5, KEY_DOWN, 0, 53},
        LongCase{"up is no end key here", 0, typed("5", {KEY_UP, KEY_ENTER}), 5, KEY_ENTER, 1, 53}),
    case_name<LongCase>);

TEST_F(UiTest, EditLongShowsTypingInInverseOverAClearedArea) {
    screen.cv_message(3, 52, 0, 4, "%s", "1234");
    con.push_keys({'5', KEY_ENTER});
    int32_t v = 1234;
    EXPECT_EQ(edit_long(screen, 3, 52, &v, 4, stJob_limits.iEnd_keys), KEY_ENTER);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(row(3, 52, 4), "5   ");
    EXPECT_EQ(con.row_colours(3, 52, 4), "I...");

    // A refused first key leaves the old value standing.
    screen.cv_message(3, 52, 0, 4, "%s", "1234");
    con.push_keys({KEY_BACKSPACE, 'x', KEY_ESC});
    EXPECT_EQ(edit_long(screen, 3, 52, &v, 4, stJob_limits.iEnd_keys), KEY_ESC);
    EXPECT_EQ(row(3, 52, 4), "1234");
    EXPECT_EQ(v, 5);

    // Backspace blanks its cell in inverse video.
    con.push_keys({'1', '2', KEY_BACKSPACE, KEY_ENTER});
    EXPECT_EQ(edit_long(screen, 3, 52, &v, 4, stJob_limits.iEnd_keys), KEY_ENTER);
    EXPECT_EQ(row(3, 52, 4), "1   ");
    EXPECT_EQ(con.row_colours(3, 52, 4), "II..");
}

struct StringCase {
    const char* what;
    const char* before;
    std::vector<int> keys;
    const char* after;
    int key;
    int bells;
    int cursor; // index of the cursor when the last key was read
};

class EditString : public UiTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(EditString, KeysGiveTextCursorAndKey) {
    const StringCase& c = GetParam();
    std::strcpy(settings.cTarget_dir, c.before);
    for (int k : c.keys) {
        con.push_key(k);
    }
    int key = get_item(screen, &stItem[2], 1);
    EXPECT_EQ(key, c.key);
    EXPECT_STREQ(settings.cTarget_dir, c.after);
    EXPECT_EQ(con.bells(), c.bells);
    EXPECT_EQ(con.keys_missing(), 0);
    ASSERT_FALSE(con.reads.empty());
    EXPECT_EQ(con.reads.back().row, 6);
    EXPECT_EQ(con.reads.back().col, 52 + c.cursor);
    EXPECT_EQ(row(6, 52, 25), pad(c.after, 25));
    EXPECT_EQ(con.row_colours(6, 52, 25), std::string(25, '.'));
    EXPECT_EQ(con.cursor_shape(), CURSOR_HIDDEN);
}

const char k25[] = "abcdefghijklmnopqrstuvwxy";

INSTANTIATE_TEST_SUITE_P(
    Table, EditString,
    ::testing::Values(
        StringCase{"first key replaces", "\\jobs", typed("x", {KEY_ENTER}), "x", KEY_ENTER, 0, 1},
        StringCase{"end then type appends", "\\jobs", typed("", {KEY_END, 'x', KEY_ENTER}),
                   "\\jobsx", KEY_ENTER, 0, 6},
        StringCase{"home then overwrite", "\\jobs", typed("", {KEY_HOME, 'x', KEY_ENTER}), "xjobs",
                   KEY_ENTER, 0, 1},
        StringCase{"right then overwrite", "\\jobs", typed("", {KEY_RIGHT, 'x', KEY_ENTER}),
                   "\\xobs", KEY_ENTER, 0, 2},
        StringCase{"insert keeps old text", "\\jobs", typed("", {KEY_INS, 'x', 'y', KEY_ENTER}),
                   "xy\\jobs", KEY_ENTER, 0, 2},
        StringCase{"refused first key clears fresh", "\\jobs", typed(" x", {KEY_ENTER}), "xjobs",
                   KEY_ENTER, 1, 1},
        StringCase{"del", "abc", typed("", {KEY_END, KEY_LEFT, KEY_LEFT, KEY_DEL, KEY_ENTER}), "ac",
                   KEY_ENTER, 0, 1},
        StringCase{"del at end does nothing", "abc", typed("", {KEY_END, KEY_DEL, KEY_ENTER}),
                   "abc", KEY_ENTER, 0, 3},
        StringCase{"backspace", "abc", typed("", {KEY_END, KEY_BACKSPACE, KEY_ENTER}), "ab",
                   KEY_ENTER, 0, 2},
        StringCase{"backspace at 0 silent", "abc", typed("", {KEY_BACKSPACE, KEY_ENTER}), "abc",
                   KEY_ENTER, 0, 0},
        StringCase{"left at 0, right at end silent", "ab",
                   typed("", {KEY_LEFT, KEY_END, KEY_RIGHT, KEY_ENTER}), "ab", KEY_ENTER, 0, 2},
        StringCase{"ctrl end cuts", "abcd", typed("", {KEY_RIGHT, KEY_CTRL_END, KEY_ENTER}), "a",
                   KEY_ENTER, 0, 1},
        StringCase{"overwrite last keeps length", "abc",
                   typed("", {KEY_END, KEY_LEFT, 'x', KEY_HOME, KEY_END, KEY_ENTER}), "abx",
                   KEY_ENTER, 0, 3},
        StringCase{"refused characters", "ab",
                   typed("", {KEY_END, ' ', ':', '/', 0x82, KEY_F1, '\\', '.', '~', KEY_ENTER}),
                   "ab\\.~", KEY_ENTER, 5, 5},
        StringCase{"insert into full field drops silently", k25,
                   typed("", {KEY_INS, KEY_HOME, 'z', KEY_ENTER}), k25, KEY_ENTER, 0, 0},
        StringCase{"overwrite at width beeps", k25, typed("", {KEY_END, 'z', KEY_ENTER}), k25,
                   KEY_ENTER, 1, 25},
        StringCase{"ctrl left and right without blanks", "\\a.b",
                   typed("", {KEY_CTRL_RIGHT, KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_ENTER}), "\\a.b",
                   KEY_ENTER, 0, 4},
        StringCase{"esc keeps old text", "abc", typed("", {KEY_END, 'x', KEY_ESC}), "abc", KEY_ESC,
                   0, 4},
        StringCase{"up ends and keeps", "abc", typed("", {KEY_END, 'x', KEY_UP}), "abcx", KEY_UP, 0,
                   4},
        StringCase{"down ends and keeps", "abc", typed("q", {KEY_DOWN}), "q", KEY_DOWN, 0, 1}),
    case_name<StringCase>);

struct WordCase {
    int start_end; // 1: start behind the text
    std::vector<int> moves;
    int cursor;
};

TEST_F(UiTest, EditStringWordMotionsOverBlanks) {
    // The directory cannot hold blanks, but the editor's word motions can.
    const WordCase cases[] = {
        {1, {KEY_CTRL_LEFT}, 7},
        {1, {KEY_CTRL_LEFT, KEY_CTRL_LEFT}, 4},
        {1, {KEY_CTRL_LEFT, KEY_CTRL_LEFT, KEY_CTRL_LEFT}, 0},
        {1, {KEY_CTRL_LEFT, KEY_CTRL_LEFT, KEY_CTRL_LEFT, KEY_CTRL_LEFT}, 0},
        {0, {KEY_CTRL_RIGHT}, 4},
        {0, {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT}, 7},
        {0, {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_RIGHT}, 9},
        {0, {KEY_RIGHT, KEY_CTRL_RIGHT}, 4},
        {0, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_CTRL_RIGHT}, 4}, // from a blank
        {0, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_CTRL_LEFT}, 0},
        {0, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_CTRL_LEFT}, 4},
    };
    for (const WordCase& c : cases) {
        con.reads.clear();
        char text[32] = "ab  cd\tef";
        if (c.start_end) {
            con.push_key(KEY_END);
        }
        for (int k : c.moves) {
            con.push_key(k);
        }
        con.push_key(KEY_ENTER);
        EXPECT_EQ(edit_string(screen, 10, 5, text, 20, "", stDir_limits.iEnd_keys), KEY_ENTER);
        EXPECT_EQ(con.reads.back().col, 5 + c.cursor) << "case of " << c.moves.size() << " moves";
        EXPECT_STREQ(text, "ab  cd\tef");
    }
}

TEST_F(UiTest, EditStringCursorShapes) {
    char text[8] = "ab";
    con.push_keys({KEY_INS, KEY_INS, KEY_ENTER});
    edit_string(screen, 10, 5, text, 5, "", stDir_limits.iEnd_keys);
    ASSERT_EQ(con.reads.size(), 3u);
    EXPECT_EQ(con.reads[0].shape, CURSOR_UNDERLINE);
    EXPECT_EQ(con.reads[1].shape, CURSOR_BLOCK);
    EXPECT_EQ(con.reads[2].shape, CURSOR_UNDERLINE);
    EXPECT_EQ(con.cursor_shape(), CURSOR_HIDDEN);
    // Left at the start of the field.
    EXPECT_EQ(con.cursor_row(), 10);
    EXPECT_EQ(con.cursor_col(), 5);
}

TEST_F(UiTest, EditStringShowsWorkingCopyInInverseWhileEditing) {
    std::strcpy(settings.cTarget_dir, "\\jobs");
    std::vector<std::string> seen;
    con.on_key = [&](const MemoryConsole& m) {
        seen.push_back(m.row_text(6, 52, 25) + "|" + m.row_colours(6, 52, 6));
    };
    con.push_keys({KEY_END, 'x', KEY_ESC});
    EXPECT_EQ(get_item(screen, &stItem[2], 1), KEY_ESC);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], pad("\\jobs", 25) + "|IIIIII");
    EXPECT_EQ(seen[2], pad("\\jobsx", 25) + "|IIIIII");
    EXPECT_EQ(row(6, 52, 25), pad("\\jobs", 25));
}

TEST_F(UiTest, GetItemModeZeroDrawsLabelAndValueOnly) {
    settings.lEnd_job = 77;
    EXPECT_EQ(get_item(screen, &stItem[1], 0), KEY_ENTER);
    EXPECT_EQ(con.reads.size(), 0u);
    EXPECT_EQ(row(4, 0, 50), pad("3  Ending Job Number", 50));
    EXPECT_EQ(row(4, 52, 4), "77  ");
}

TEST_F(UiTest, LabelOnlyFieldBlanksItsValueArea) {
    int32_t v = 1234;
    ITEM label_only = {ITEM_LABEL_ONLY, 1, 2, "Label", 1, 10, 4, ITEM_LONG, &stJob_limits, &v};
    screen.cv_message(1, 10, 0, 4, "%s", "xxxx");
    EXPECT_EQ(get_item(screen, &label_only, 1), KEY_ENTER);
    EXPECT_EQ(row(1, 0, 16), "  Label   " + std::string("    ") + "  ");
    EXPECT_EQ(con.reads.size(), 0u);
    disp_label(screen, &label_only, 1);
    EXPECT_EQ(con.row_colours(1, 2, 6), "IIIII.");
}

TEST_F(UiTest, UnknownValueTypeReportsOnTheErrorLine) {
    int32_t v = 0;
    ITEM bad = {ITEM_EDIT, 1, 0, "Bad", 1, 10, 4, 7, &stJob_limits, &v};
    // disp_field waits for one key straight from the console.
    con.push_keys({'z', 'q'});
    EXPECT_EQ(get_item(screen, &bad, 1), KEY_ESC);
    EXPECT_EQ(con.keys_left(), 1u);
    EXPECT_EQ(row(20), pad("internal error: (get_item) unknown type 7", 80));
    // It stays until the next key read through getkey.
    EXPECT_EQ(screen.cError_on_screen, 1);
    screen.getkey();
    EXPECT_EQ(row(20), std::string(80, ' '));

    con.push_key('z');
    disp_field(screen, &bad, 0);
    EXPECT_EQ(con.keys_left(), 0u);
    EXPECT_EQ(row(20), pad("internal error: (disp_field) unknown type 7", 80));
}

} // namespace
