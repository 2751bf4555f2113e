// Screen messages, the error line and the code-page-437 glyphs, on the
// memory console.
#include "console.h"
#include "cp437.h"
#include "memory_console.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

using namespace zub3;

namespace {

// Each screen test drives a Screen against a console kept in memory, then reads back the cells,
// colour marks, cursor, bells and key queue the calls left behind. The fixture gives every test a
// fresh console, error text and screen. State carries over between calls within a test: iRow1
// places the error line, and cError_on_screen tells whether an error is still showing when the
// next key is read. The later tests need no screen and check the string helpers and the glyph
// tables in both directions.
class ScreenText : public ::testing::Test {
  protected:
    std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

    MemoryConsole con;
    // The text of error kind 3, as the message table holds it.
    char disk_error[30] = "Disk Error                   ";
    // Must stay below con and disk_error: members are constructed in declaration order, and the
    // screen is bound to both.
    Screen screen{con, disk_error};
};

struct FitCase {
    const char* text;
    int width;
    std::string shown;
};

TEST_F(ScreenText, CvMessageExpandsTabsAndFitsTheWidth) {
    // Tab stops count from the start of the text, not from the screen column. The text starts at
    // column 10, yet the tab at index 1 of "a\tb" gives seven blanks, up to index 8; counted by
    // column it would give five, from 11 to 16.
    const FitCase cases[] = {
        {"a\tb", 12, "a       b   "},
        {"\tx", 10, "        x "},
        {"12345678\tx", 18, "12345678        x "}, // a tab at index 8 is eight blanks
        {"1234567\tx", 9, "1234567 x"},            // at index 7 one blank
        {"a\t\tb", 18, "a               b "},
        {"abcdef", 3, "abc"},
        {"", 5, "     "},
    };
    for (const FitCase& c : cases) {
        con.clear_screen();
        screen.cv_message(3, 10, 0, static_cast<int16_t>(c.width), "%s", c.text);
        EXPECT_EQ(con.row_text(3, 10, c.width), c.shown) << "text \"" << c.text << "\"";
        // Catches text that is not cut: "abcdef" at width 3 would leave its 'd' in this cell.
        EXPECT_EQ(con.row_text(3, 10 + c.width, 1), " ") << "wrote past width: " << c.text;
        EXPECT_EQ(con.cursor_row(), 3);
        // The cursor ends after the padded field, not after the last character of the text.
        EXPECT_EQ(con.cursor_col(), 10 + c.width) << c.text;
    }
}

TEST_F(ScreenText, CvMessageWidthZeroOnlyMovesThePosition) {
    con.set_position(0, 0);
    screen.cv_message(7, 33, 1, 0, "%s", "never shown");
    EXPECT_EQ(con.cursor_row(), 7);
    EXPECT_EQ(con.cursor_col(), 33);
    // A fresh console's dump stands for an untouched screen, so this shows that no cell was
    // written.
    EXPECT_EQ(con.dump(), MemoryConsole().dump());
}

TEST_F(ScreenText, CvMessageColours) {
    screen.cv_message(2, 0, 1, 6, "%s", "INV");
    screen.cv_message(2, 6, 0, 4, "%s", "nor");
    EXPECT_EQ(con.row_text(2, 0, 10), "INV   nor ");
    // Inverse covers the padding too: "INV" at width 6 marks columns 0 to 5. The second message
    // covers 6 to 9 in normal colour, and column 10 was never written.
    EXPECT_EQ(con.row_colours(2, 0, 11), "IIIIII.....");
}

TEST_F(ScreenText, CvMessageBoundsLongTexts) {
    // Far beyond the 121-character buffer, before and after tab expansion.
    std::string long_text(300, 'x');
    screen.cv_message(1, 0, 0, 80, "%s", long_text.c_str());
    EXPECT_EQ(con.row_text(1), std::string(80, 'x'));
    // The first tab fills up to index 8 and the other 39 add eight each, so 'z' would land at
    // index 320, far outside the 80 columns shown.
    std::string tabs = "y" + std::string(40, '\t') + "z";
    screen.cv_message(2, 0, 0, 80, "%s", tabs.c_str());
    EXPECT_EQ(con.row_text(2), "y" + blanks(79));
    // A width beyond any buffer still writes exactly that many cells.
    MemoryConsole wide(2, 400);
    Screen on_wide(wide, disk_error);
    on_wide.cv_message(0, 0, 1, 390, "%s", "w");
    // Column 389 is the last of the 390 cells and column 390 must stay untouched.
    EXPECT_EQ(wide.row_colours(0, 389, 2), "I.");
    EXPECT_EQ(wide.cursor_col(), 390);
}

TEST_F(ScreenText, GeometryFollowsTheConsoleOnceFitted) {
    struct Case {
        int rows;
        int cols;
        int16_t row1;
        int16_t row4;
        int16_t max_col;
    };
    // After fitting, iRow1 is rows - 4, iRow4 is rows - 1 and iMax_col is cols - 1: 50 by 132
    // gives 46, 49 and 131. Before that, the 25 by 80 values hold whatever the console's size.
    const Case cases[] = {{25, 80, 21, 24, 79}, {50, 132, 46, 49, 131}};
    for (const Case& c : cases) {
        MemoryConsole sized(c.rows, c.cols);
        Screen on_sized(sized, disk_error);
        EXPECT_EQ(on_sized.iRow1, 21);
        EXPECT_EQ(on_sized.iRow4, 24);
        EXPECT_EQ(on_sized.iMax_col, 79);
        on_sized.fit_to_console();
        EXPECT_EQ(on_sized.iRow1, c.row1) << c.rows;
        EXPECT_EQ(on_sized.iRow4, c.row4) << c.rows;
        EXPECT_EQ(on_sized.iMin_col, 0) << c.cols;
        EXPECT_EQ(on_sized.iMax_col, c.max_col) << c.cols;
        // The error line follows the message row.
        on_sized.put_error(ErrorLine::formatted, 0, "%s", "here");
        EXPECT_EQ(sized.row_text(c.row1 - 1, 0, 4), "here") << c.rows;
    }
}

TEST_F(ScreenText, ClearLineLeavesTheLastColumn) {
    screen.cv_message(4, 0, 1, 80, "%s", std::string(80, 'X').c_str());
    screen.clear_line(4);
    EXPECT_EQ(con.row_text(4), blanks(79) + "X");
    EXPECT_EQ(con.row_colours(4), std::string(79, '.') + "I");
    // An explicit count does reach the edge: ten cells from column 70 end at 79, which removes the
    // X that clear_line left.
    screen.clear_to_right(4, 70, 10);
    EXPECT_EQ(con.row_text(4), blanks(80));
}

TEST_F(ScreenText, ErrorLineSitsAboveTheMessageRowAndIsEightyWide) {
    struct Case {
        int16_t row1;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {21, std::string(100, 'e'), std::string(80, 'e')},
        {21, "ten chars!", "ten chars!" + blanks(70)},
        {39, "tall screen", "tall screen" + blanks(69)},
    };
    for (const Case& c : cases) {
        MemoryConsole tall(50, 80);
        Screen on_tall(tall, disk_error);
        // Setting iRow1 directly is enough to move the error line, since put_error writes on the
        // row above it: 39 puts the text on row 38.
        on_tall.iRow1 = c.row1;
        on_tall.put_error(ErrorLine::formatted, 0, "%s", c.text.c_str());
        EXPECT_EQ(tall.row_text(c.row1 - 1), c.shown) << tall.dump();
        // The 100-character text must be cut at 80 and not run on into the message row.
        EXPECT_EQ(tall.row_text(c.row1), blanks(80));
        EXPECT_EQ(on_tall.cError_on_screen, 1);
    }
}

TEST_F(ScreenText, ErrorKindsAndFlags) {
    screen.put_error(ErrorLine::disk_error, 0);
    // The fixture's screen is not fitted, so iRow1 is 21 and the error line is row 20. The table
    // text is 29 characters long and the rest of the row is blank.
    EXPECT_EQ(con.row_text(20), disk_error + blanks(80 - 29));
    EXPECT_EQ(con.bells(), 0);
    screen.put_error(ErrorLine::clear, ERR_BEEP + ERR_WAIT); // clearing ignores the flags
    EXPECT_EQ(con.row_text(20), blanks(80));
    EXPECT_EQ(screen.cError_on_screen, 0);
    EXPECT_EQ(con.bells(), 0);

    // The beep is a tone of 4 tenths, timed on the console's clock.
    uint32_t before = con.clock_ms();
    screen.put_error(ErrorLine::formatted, ERR_BEEP, "%s", "beeped");
    EXPECT_EQ(con.bells(), 1);
    EXPECT_GE(con.clock_ms() - before, 400u);
    EXPECT_LT(con.clock_ms() - before, 410u);
    EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(ScreenText, WaitKeyKeepsANewErrorUntilTheNextKey) {
    // The first key acknowledges the error; the second stays queued for getkey, which blanks the
    // line before returning it.
    con.push_keys({'k', 'n'});
    screen.put_error(ErrorLine::formatted, ERR_WAIT, "%s", "first error");
    EXPECT_EQ(con.keys_left(), 1u); // the acknowledging key was read
    EXPECT_EQ(con.row_text(20, 0, 11), "first error");
    EXPECT_EQ(screen.cError_on_screen, 1);
    EXPECT_EQ(screen.getkey(), 'n');
    EXPECT_EQ(con.row_text(20), blanks(80)); // cleared before the key is acted on
    EXPECT_EQ(screen.cError_on_screen, 0);
}

TEST_F(ScreenText, WaitKeyAfterAnEarlierErrorBlanksTheLineAtOnce) {
    screen.put_error(ErrorLine::formatted, 0, "%s", "earlier");
    con.push_keys({'k'});
    // The flag from the earlier error is still set when the wait begins, so reading 'k' blanks the
    // line, this time with the new text on it. With no earlier error, as in the test above, the
    // text survives the wait.
    screen.put_error(ErrorLine::formatted, ERR_WAIT, "%s", "second");
    EXPECT_EQ(con.row_text(20), blanks(80));
    EXPECT_EQ(screen.cError_on_screen, 1); // set again after the key
    EXPECT_EQ(con.keys_missing(), 0);
}

TEST_F(ScreenText, ATableTextIsNeverAFormat) {
    // Changed after the screen was made: the text is read at each report.
    std::snprintf(disk_error, sizeof disk_error, "%s", "100%s %n %d");
    screen.put_error(ErrorLine::disk_error, 0);
    EXPECT_EQ(con.row_text(20, 0, 12), "100%s %n %d ");
}

TEST(StringHelpers, FindCharAndSubstr) {
    struct Find {
        const char* text;
        char ch;
        int index;
    };
    // A missing character gives the length of the text, so "0012" and "0012.job" both yield 4, the
    // length of the name without its extension.
    const Find finds[] = {{"0012", '.', 4}, {"0012.job", '.', 4}, {"", 'x', 0}, {"a.b.c", '.', 1}};
    for (const Find& f : finds) {
        EXPECT_EQ(find_char(f.text, f.ch), f.index) << f.text;
    }
    struct Sub {
        const char* source;
        int n;
        const char* dest;
    };
    const Sub subs[] = {{"0001", 3, "000"}, {"ab", 5, "ab"}, {"abc", 0, ""}};
    for (const Sub& s : subs) {
        char dest[8];
        // The filler leaves no stray zero in the buffer, so substr has to write the terminator
        // itself, even when n is 0 or the source is shorter than n.
        std::memset(dest, '#', sizeof dest);
        substr(s.source, dest, s.n);
        EXPECT_STREQ(dest, s.dest) << s.source << " " << s.n;
    }
}

TEST(Cp437, KnownGlyphs) {
    struct Glyph {
        unsigned char byte;
        uint32_t unicode;
        char ascii;
    };
    const Glyph glyphs[] = {
        {0x00, 0x0020, ' '}, {0x01, 0x263A, '@'}, {0x07, 0x2022, '*'}, {0x0A, 0x25D9, '0'},
        {0x0D, 0x266A, '!'}, {0x1B, 0x2190, '<'}, {0x1F, 0x25BC, 'v'}, {0x41, 0x0041, 'A'},
        {0x7E, 0x007E, '~'}, {0x7F, 0x2302, '^'}, {0x80, 0x00C7, 'C'}, {0x82, 0x00E9, 'e'},
        {0x8E, 0x00C4, 'A'}, {0x9B, 0x00A2, 'c'}, {0xA4, 0x00F1, 'n'}, {0xB3, 0x2502, '|'},
        {0xC4, 0x2500, '-'}, {0xC5, 0x253C, '+'}, {0xDB, 0x2588, '#'}, {0xE1, 0x00DF, 's'},
        {0xE3, 0x03C0, 'p'}, {0xFD, 0x00B2, '2'}, {0xFE, 0x25A0, '#'}, {0xFF, 0x00A0, ' '},
    };
    for (const Glyph& g : glyphs) {
        // The cast to int makes a failure print the byte as a number; an unsigned char would be
        // streamed as a raw character.
        EXPECT_EQ(cp437_to_unicode(g.byte), g.unicode) << std::hex << int(g.byte);
        EXPECT_EQ(cp437_to_ascii(g.byte), g.ascii) << std::hex << int(g.byte);
    }
}

TEST(Cp437, NoByteReachesTheTerminalAsAControl) {
    std::set<uint32_t> seen;
    for (int b = 0; b < 256; ++b) {
        uint32_t u = cp437_to_unicode(static_cast<unsigned char>(b));
        EXPECT_GE(u, 0x20u) << b;
        EXPECT_NE(u, 0x7Fu) << b;
        EXPECT_FALSE(u >= 0x80 && u < 0xA0) << b; // C1 controls
        char a = cp437_to_ascii(static_cast<unsigned char>(b));
        EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << b;
        // Byte 0 is left out because it maps to U+0020, the same blank as byte 0x20, and would
        // count as a duplicate.
        if (b > 0) {
            EXPECT_TRUE(seen.insert(u).second) << "two bytes share U+" << std::hex << u;
        }
    }
}

TEST(Cp437, TypedCharactersBackToBytes) {
    // Only the upper half is checked for a round trip; it cannot hold for every low byte, as 0x00
    // and 0x20 share one code point.
    for (int b = 0x80; b < 256; ++b) {
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<unsigned char>(b))), b);
    }
    EXPECT_EQ(unicode_to_cp437('a'), 'a');
    // The result is wider than a byte, so -1 for "no such glyph" cannot be mistaken for byte 0xFF.
    EXPECT_EQ(unicode_to_cp437(0x00E3), -1); // a with tilde: not in the code page
    EXPECT_EQ(unicode_to_cp437(0x20AC), -1); // euro sign
}

} // namespace
