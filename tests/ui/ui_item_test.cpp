/*
 * Drives the field editors with queued keys and checks the value, the key that ended the edit, the
 * bells, the cursor and the cells on screen. The two tables go through get_item and the menu's own
 * items, whose values live in settings; other tests call edit_long and edit_string directly to see
 * the cells before get_item draws them back in normal video. Keys have to be queued before the
 * call, since an editor keeps reading until it gets an end key. The console records the cursor at
 * each read, so the last record shows where the cursor stood when the edit ended.
 */
#include "ui_fixture.h"

#include <cctype>

namespace {

// Stable test names from the cases' descriptions.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    // The test framework accepts only letters, digits and underscores in a test name, so "sign
    // alone is 0" becomes "sign_alone_is_0". Names must also be unique within a table, so two
    // descriptions may not differ in punctuation alone.
    std::string name = info.param.what;
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

// Builds a key list from text followed by special keys, which have no character form: typed("12",
// {keys::enter}) gives '1', '2', Enter.
std::vector<int> typed(const std::string& text, std::initializer_list<int> then = {}) {
    std::vector<int> k(text.begin(), text.end());
    k.insert(k.end(), then);
    return k;
}

// One edit of the starting job number: the value before, the keys, and what must come out. The
// cursor column counts from the screen edge, and the field starts at 52, so 54 means two
// characters were typed.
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
    // The first menu item edits this setting in place, so the old value is put here and the result
    // is read back from here.
    settings.lStart_job = c.before;
    for (int k : c.keys) {
        con.push_key(k);
    }
    int key = get_item(screen, &stItem[0], ItemMode::edit);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(settings.lStart_job, c.after);
    EXPECT_EQ(con.bells(), c.bells);
    // The editor must not have asked for more keys than the case queued.
    EXPECT_EQ(con.keys_missing(), 0);
    ASSERT_FALSE(con.reads.empty());
    EXPECT_EQ(con.reads.back().row, 3);
    EXPECT_EQ(con.reads.back().col, c.cursor_col);
    // The cursor shows only during the edit: an underline at the last read, hidden once get_item
    // has returned.
    EXPECT_EQ(con.reads.back().shape, CURSOR_UNDERLINE);
    EXPECT_EQ(con.cursor_shape(), CURSOR_HIDDEN);
    // Drawn back in normal video, plain decimal.
    EXPECT_EQ(row(3, 52, 4), pad(std::to_string(c.after), 4)) << con.dump();
    EXPECT_EQ(con.row_colours(3, 52, 4), "....");
}

// The field has four places and a sign uses one. For "-1234" the '4' is refused with a bell, and
// the -123 that is left lies below the smallest value, so it is raised to 0 with a second bell.
// "12345" rings once and gives 1234. Typing everything away again is no entry at all, so the old
// 42 stays, whereas a sign alone counts as 0. A refused key leaves the edit running: "1+2" gives
// 12.
INSTANTIATE_TEST_SUITE_P(
    Table, EditLong,
    ::testing::Values(
        LongCase{"enter keeps", 42, {keys::enter}, 42, keys::enter, 0, 52},
        LongCase{"esc keeps typed away", 42, typed("12", {keys::esc}), 42, keys::esc, 0, 54},
        LongCase{"digits", 42, typed("12", {keys::enter}), 12, keys::enter, 0, 54},
        LongCase{"sign alone is 0", 42, typed("-", {keys::enter}), 0, keys::enter, 0, 53},
        LongCase{"plus sign", 42, typed("+7", {keys::enter}), 7, keys::enter, 0, 54},
        LongCase{"below smallest raised", 42, typed("-5", {keys::enter}), 0, keys::enter, 1, 54},
        LongCase{"fifth digit refused", 0, typed("12345", {keys::enter}), 1234, keys::enter, 1, 56},
        LongCase{"sign takes a place", 0, typed("-1234", {keys::enter}), 0, keys::enter, 2, 56},
        LongCase{"sign after digit refused", 0, typed("1+2", {keys::enter}), 12, keys::enter, 1,
                 54},
        LongCase{"letter refused", 0, typed("1a", {keys::enter}), 1, keys::enter, 1, 53},
        LongCase{
            "backspace first refused", 42, {keys::backspace, keys::enter}, 42, keys::enter, 1, 52},
        LongCase{"backspace", 0, typed("12", {keys::backspace, '3', keys::enter}), 13, keys::enter,
                 0, 54},
        LongCase{"all typed away", 42, typed("1", {keys::backspace, keys::enter}), 42, keys::enter,
                 0, 52},
        LongCase{"question mark ends", 0, typed("5?"), 5, '?', 0, 53},
        LongCase{"down ends", 0, typed("5", {keys::down}), 5, keys::down, 0, 53},
        LongCase{"up is no end key here", 0, typed("5", {keys::up, keys::enter}), 5, keys::enter, 1,
                 53}),
    case_name<LongCase>);

TEST_F(UiTest, EditLongShowsTypingInInverseOverAClearedArea) {
    screen.cv_message(3, 52, 0, 4, "%s", "1234");
    con.push_keys({'5', keys::enter});
    int32_t v = 1234;
    // Called directly, edit_long leaves its own drawing on screen: the first digit clears the four
    // cells in normal video, and only the typed cell turns inverse.
    EXPECT_EQ(edit_long(screen, 3, 52, &v, 4, stJob_limits.iEnd_keys), keys::enter);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(row(3, 52, 4), "5   ");
    EXPECT_EQ(con.row_colours(3, 52, 4), "I...");

    // A refused first key leaves the old value standing.
    screen.cv_message(3, 52, 0, 4, "%s", "1234");
    con.push_keys({keys::backspace, 'x', keys::esc});
    // Neither key was accepted, so nothing was cleared. The cells still hold the "1234" put there
    // by cv_message, although the value is 5 by now.
    EXPECT_EQ(edit_long(screen, 3, 52, &v, 4, stJob_limits.iEnd_keys), keys::esc);
    EXPECT_EQ(row(3, 52, 4), "1234");
    EXPECT_EQ(v, 5);

    // Backspace blanks its cell in inverse video.
    con.push_keys({'1', '2', keys::backspace, keys::enter});
    EXPECT_EQ(edit_long(screen, 3, 52, &v, 4, stJob_limits.iEnd_keys), keys::enter);
    EXPECT_EQ(row(3, 52, 4), "1   ");
    // The second cell was typed and then blanked, and it stays inverse, while the two never
    // reached are normal.
    EXPECT_EQ(con.row_colours(3, 52, 4), "II..");
}

// One edit of the target directory. Here the cursor is an index into the text, not a screen column
// as in LongCase.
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
    // The longest text used is k25, so the setting must have room for 25 characters and the
    // closing zero.
    std::strcpy(settings.cTarget_dir, c.before);
    for (int k : c.keys) {
        con.push_key(k);
    }
    int key = get_item(screen, &stItem[2], ItemMode::edit);
    EXPECT_EQ(key, c.key);
    EXPECT_STREQ(settings.cTarget_dir, c.after);
    EXPECT_EQ(con.bells(), c.bells);
    EXPECT_EQ(con.keys_missing(), 0);
    ASSERT_FALSE(con.reads.empty());
    EXPECT_EQ(con.reads.back().row, 6);
    EXPECT_EQ(con.reads.back().col, 52 + c.cursor);
    // The field is redrawn at its full width of 25, so nothing of a longer earlier text may remain
    // behind the new one.
    EXPECT_EQ(row(6, 52, 25), pad(c.after, 25));
    EXPECT_EQ(con.row_colours(6, 52, 25), std::string(25, '.'));
    EXPECT_EQ(con.cursor_shape(), CURSOR_HIDDEN);
}

// Exactly as long as the field is wide, for the cases where no further character fits.
const char k25[] = "abcdefghijklmnopqrstuvwxy";

// A character typed first replaces the whole old text, while a motion, Ins or even a refused key
// first keeps it for editing: with "\jobs", 'x' gives "x", Home then 'x' gives "xjobs", and a
// refused blank then 'x' also gives "xjobs" with one bell. Typing overwrites unless Ins was
// pressed. In a full field an insertion is dropped without a bell, but typing behind the last
// character rings. Among the refused characters blank, colon, slash, 0x82 and F1 ring five bells,
// and backslash, dot and tilde are taken.
INSTANTIATE_TEST_SUITE_P(
    Table, EditString,
    ::testing::Values(
        StringCase{"first key replaces", "\\jobs", typed("x", {keys::enter}), "x", keys::enter, 0,
                   1},
        StringCase{"end then type appends", "\\jobs", typed("", {keys::end, 'x', keys::enter}),
                   "\\jobsx", keys::enter, 0, 6},
        StringCase{"home then overwrite", "\\jobs", typed("", {keys::home, 'x', keys::enter}),
                   "xjobs", keys::enter, 0, 1},
        StringCase{"right then overwrite", "\\jobs", typed("", {keys::right, 'x', keys::enter}),
                   "\\xobs", keys::enter, 0, 2},
        StringCase{"insert keeps old text", "\\jobs", typed("", {keys::ins, 'x', 'y', keys::enter}),
                   "xy\\jobs", keys::enter, 0, 2},
        StringCase{"refused first key clears fresh", "\\jobs", typed(" x", {keys::enter}), "xjobs",
                   keys::enter, 1, 1},
        StringCase{"del", "abc",
                   typed("", {keys::end, keys::left, keys::left, keys::del, keys::enter}), "ac",
                   keys::enter, 0, 1},
        StringCase{"del at end does nothing", "abc", typed("", {keys::end, keys::del, keys::enter}),
                   "abc", keys::enter, 0, 3},
        StringCase{"backspace", "abc", typed("", {keys::end, keys::backspace, keys::enter}), "ab",
                   keys::enter, 0, 2},
        StringCase{"backspace at 0 silent", "abc", typed("", {keys::backspace, keys::enter}), "abc",
                   keys::enter, 0, 0},
        StringCase{"left at 0, right at end silent", "ab",
                   typed("", {keys::left, keys::end, keys::right, keys::enter}), "ab", keys::enter,
                   0, 2},
        StringCase{"ctrl end cuts", "abcd", typed("", {keys::right, keys::ctrl_end, keys::enter}),
                   "a", keys::enter, 0, 1},
        StringCase{"overwrite last keeps length", "abc",
                   typed("", {keys::end, keys::left, 'x', keys::home, keys::end, keys::enter}),
                   "abx", keys::enter, 0, 3},
        StringCase{
            "refused characters", "ab",
            typed("", {keys::end, ' ', ':', '/', 0x82, keys::f1, '\\', '.', '~', keys::enter}),
            "ab\\.~", keys::enter, 5, 5},
        StringCase{"insert into full field drops silently", k25,
                   typed("", {keys::ins, keys::home, 'z', keys::enter}), k25, keys::enter, 0, 0},
        StringCase{"overwrite at width beeps", k25, typed("", {keys::end, 'z', keys::enter}), k25,
                   keys::enter, 1, 25},
        StringCase{"ctrl left and right without blanks", "\\a.b",
                   typed("", {keys::ctrl_right, keys::ctrl_left, keys::ctrl_right, keys::enter}),
                   "\\a.b", keys::enter, 0, 4},
        StringCase{"esc keeps old text", "abc", typed("", {keys::end, 'x', keys::esc}), "abc",
                   keys::esc, 0, 4},
        StringCase{"up ends and keeps", "abc", typed("", {keys::end, 'x', keys::up}), "abcx",
                   keys::up, 0, 4},
        StringCase{"down ends and keeps", "abc", typed("q", {keys::down}), "q", keys::down, 0, 1}),
    case_name<StringCase>);

// A run of motions and the text index where the cursor must end up. A start_end of 0 leaves the
// cursor at index 0, where the editor starts.
struct WordCase {
    int start_end; // 1: start behind the text
    std::vector<int> moves;
    int cursor;
};

TEST_F(UiTest, EditStringWordMotionsOverBlanks) {
    // The directory cannot hold blanks, but the editor's word motions can.
    const WordCase cases[] = {
        {1, {keys::ctrl_left}, 7},
        {1, {keys::ctrl_left, keys::ctrl_left}, 4},
        {1, {keys::ctrl_left, keys::ctrl_left, keys::ctrl_left}, 0},
        {1, {keys::ctrl_left, keys::ctrl_left, keys::ctrl_left, keys::ctrl_left}, 0},
        {0, {keys::ctrl_right}, 4},
        {0, {keys::ctrl_right, keys::ctrl_right}, 7},
        {0, {keys::ctrl_right, keys::ctrl_right, keys::ctrl_right}, 9},
        {0, {keys::right, keys::ctrl_right}, 4},
        {0, {keys::right, keys::right, keys::right, keys::ctrl_right}, 4}, // from a blank
        {0, {keys::right, keys::right, keys::right, keys::ctrl_left}, 0},
        {0, {keys::right, keys::right, keys::right, keys::right, keys::right, keys::ctrl_left}, 4},
    };
    for (const WordCase& c : cases) {
        // The console is shared by all cases, so the reads of the previous one are dropped.
        con.reads.clear();
        // The words start at 0, 4 and 7 and the text ends at 9; the tab at 6 separates words as
        // blanks do. Ctrl-Left from the end therefore goes 7, 4, 0 and stays there, and Ctrl-Right
        // from the start goes 4, 7, 9. From inside a word, at 5, Ctrl-Left first goes to that
        // word's own start at 4.
        char text[32] = "ab  cd\tef";
        if (c.start_end) {
            con.push_key(keys::end);
        }
        for (int k : c.moves) {
            con.push_key(k);
        }
        con.push_key(keys::enter);
        EXPECT_EQ(edit_string(screen, 10, 5, text, 20, "", stDir_limits.iEnd_keys), keys::enter);
        // The last read is the Enter, so its column shows where the motions left the cursor; the
        // field starts at column 5.
        EXPECT_EQ(con.reads.back().col, 5 + c.cursor) << "case of " << c.moves.size() << " moves";
        EXPECT_STREQ(text, "ab  cd\tef");
    }
}

TEST_F(UiTest, EditStringCursorShapes) {
    char text[8] = "ab";
    // The shape at each read shows the mode in force before that key: overwrite, then insert after
    // the first Ins, then overwrite again after the second.
    con.push_keys({keys::ins, keys::ins, keys::enter});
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
    // Runs before each key is read, so a snapshot shows the effect of the keys before it: seen[0]
    // is the untouched field and seen[2] the field after End and 'x'.
    con.on_key = [&](const MemoryConsole& m) {
        seen.push_back(m.row_text(6, 52, 25) + "|" + m.row_colours(6, 52, 6));
    };
    con.push_keys({keys::end, 'x', keys::esc});
    EXPECT_EQ(get_item(screen, &stItem[2], ItemMode::edit), keys::esc);
    ASSERT_EQ(seen.size(), 3u);
    // The text has five characters, so the sixth inverse cell shows that the blank part of the
    // field is inverse too.
    EXPECT_EQ(seen[0], pad("\\jobs", 25) + "|IIIIII");
    EXPECT_EQ(seen[2], pad("\\jobsx", 25) + "|IIIIII");
    // Esc drops the working copy, and the stored text is drawn again.
    EXPECT_EQ(row(6, 52, 25), pad("\\jobs", 25));
}

TEST_F(UiTest, GetItemModeZeroDrawsLabelAndValueOnly) {
    settings.lEnd_job = 77;
    // Drawing reads no key, and Enter is what it returns.
    EXPECT_EQ(get_item(screen, &stItem[1], ItemMode::draw), keys::enter);
    EXPECT_EQ(con.reads.size(), 0u);
    EXPECT_EQ(row(4, 0, 50), pad("3  Ending Job Number", 50));
    EXPECT_EQ(row(4, 52, 4), "77  ");
}

TEST_F(UiTest, LabelOnlyFieldBlanksItsValueArea) {
    int32_t v = 1234;
    // The label stands at row 1, column 2, and the four value cells start at column 10 of the same
    // row.
    ITEM label_only = {ITEM_LABEL_ONLY, 1, 2, "Label", 1, 10, 4, ITEM_LONG, &stJob_limits, &v};
    // Marks the value area, so that the blanks found afterwards must come from get_item.
    screen.cv_message(1, 10, 0, 4, "%s", "xxxx");
    EXPECT_EQ(get_item(screen, &label_only, ItemMode::edit), keys::enter);
    EXPECT_EQ(row(1, 0, 16), "  Label   " + std::string("    ") + "  ");
    EXPECT_EQ(con.reads.size(), 0u);
    disp_label(screen, &label_only, 1);
    // The last argument 1 draws the label inverse: five letters, and the cell behind them stays
    // normal.
    EXPECT_EQ(con.row_colours(1, 2, 6), "IIIII.");
}

TEST_F(UiTest, UnknownValueTypeReportsOnTheErrorLine) {
    int32_t v = 0;
    // The value type 7 is one that neither get_item nor disp_field knows.
    ITEM bad = {ITEM_EDIT, 1, 0, "Bad", 1, 10, 4, 7, &stJob_limits, &v};
    // disp_field waits for one key straight from the console.
    con.push_keys({'z', 'q'});
    // Both functions report, but only disp_field waits: it takes the 'z', then get_item writes its
    // own report over the line and returns Esc with the 'q' still queued.
    EXPECT_EQ(get_item(screen, &bad, ItemMode::edit), keys::esc);
    EXPECT_EQ(con.keys_left(), 1u);
    EXPECT_EQ(row(20), pad("internal error: (get_item) unknown type 7", 80));
    // It stays until the next key read through getkey.
    EXPECT_EQ(screen.cError_on_screen, 1);
    // Takes the 'q' and clears the flagged error line.
    screen.getkey();
    EXPECT_EQ(row(20), std::string(80, ' '));

    con.push_key('z');
    disp_field(screen, &bad, 0);
    EXPECT_EQ(con.keys_left(), 0u);
    // The key was read straight from the console and not through getkey, so the report is still on
    // screen.
    EXPECT_EQ(row(20), pad("internal error: (disp_field) unknown type 7", 80));
}

} // namespace
