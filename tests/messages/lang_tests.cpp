// Language list and message files, in a private working directory with no
// drive map and no data directory, so the shipped files never answer.
#include "drive_map.h"
#include "language_files.h"
#include "language_screen.h"
#include "memory_console.h"
#include "message_table.h"
#include "screen_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The English text is written out here instead of being taken from the table, so the tests notice
// when the program's own wording changes.
const std::string NOT_FOUND = "*** ERROR *** Language file not found.           ";
// This wording is expected even after 23 of the 24 messages were replaced from a file, so the
// error line does not depend on how far loading got.
const std::string FILE_ERROR = "Language file error, in line               ";

// Each test gets a fresh table, console and scratch directory, and runs with that directory as its
// working directory. A test writes its files, queues keys on the console, calls one of the
// wrappers below, and then looks at the table and the console's rows.
class Lang : public ::testing::Test {
  protected:
    // The working directory belongs to the whole process, so the old one is remembered before the
    // change; other tests in the same program would otherwise start in the wrong place.
    void SetUp() override {
        dir = scratch.path();
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    // This runs before the members are destroyed, so the process has left the scratch directory by
    // the time scratch goes away.
    void TearDown() override { fs::current_path(old_cwd); }

    // Built anew at each call, so a drive mapped or a data directory set in the middle of a test
    // counts from the next call on.
    LanguageFiles files() const { return LanguageFiles(drives, data_dirs); }
    // The leading :: is needed because the member hides the free function of the same name;
    // without it the call would look only at this class.
    void read_language_list() { ::read_language_list(text, files()); }
    LanguageChoice configure_language() { return ::configure_language(screen, text, files()); }
    // The loader lives for this one call, so what carries over between loads is in the table, the
    // screen and the console.
    MessageLoad load_messages(const char* name) {
        return MessageLoader(text, screen, files()).load_messages(name);
    }

    // The path is taken relative to the scratch directory. Tests that write into subdirectories
    // create them first.
    void write(const fs::path& path, const std::string& bytes) {
        test_support::write_text(dir / path, bytes);
    }

    // 24 lines "n "Tn"" with line `bad` (1-based) replaced when given.
    static std::string message_file(int lines = 24, int bad = 0, const std::string& bad_line = "") {
        std::string s;
        for (int n = 1; n <= lines; ++n) {
            // The replacement line is used as it is, so it must bring its own line end. The
            // default of 0 matches no line, which leaves the file fully valid.
            s += n == bad ? bad_line : std::to_string(n) + " \"T" + std::to_string(n) + "\"\n";
        }
        return s;
    }

    std::string error_line() { return con.row_text(20); }
    // Console rows are compared at their full width, so an expected text is filled with blanks to
    // n columns, or cut there when it is longer.
    static std::string padded(const std::string& s, size_t n = 80) {
        return s.size() >= n ? s.substr(0, n) : s + std::string(n - s.size(), ' ');
    }

    test_support::ScratchDir scratch{"zub-lang"};
    fs::path dir;
    fs::path old_cwd;
    MemoryConsole con;
    MessageTable text;
    // Screen is built from con and text.cDiskerr. Members are initialized in the order they are
    // declared, so both have to stand above this line.
    Screen screen{con, text.cDiskerr};
    DriveMap drives;
    std::vector<std::string> data_dirs; // none: the shipped files never answer
};

// The fields in the file's order.
std::vector<const char*> fields(const MessageTable& t) {
    // The pointers lead into the table itself: they show later changes to it and must not outlive
    // it.
    std::vector<const char*> v;
    for (const MessageField& f : MESSAGE_FIELDS) {
        v.push_back(message_text(t, f));
    }
    return v;
}

// Copies the texts, so the result keeps its values when the table is reset or loaded again.
// Comparisons of before and after need this, not fields.
std::vector<std::string> snapshot(const MessageTable& t) {
    std::vector<std::string> v;
    for (const char* f : fields(t)) {
        v.emplace_back(f);
    }
    return v;
}

TEST_F(Lang, WithoutALanguageListTheBuiltInElevenAreOffered) {
    // Keys are queued before the call, because configure_language reads them from the console
    // while it runs.
    con.push_key(keys::esc);
    EXPECT_EQ(configure_language(), LanguageChoice::left);
    EXPECT_EQ(text.iNum_langs, 11);
    const char* shown[] = {"A - English", "B - Francais",   "C - Espanol",  "D - Italiano",
                           "E - Deutsch", "F - Nederlands", "G - Svenska",  "H - Norsk",
                           "I - Suomi",   "J - Dansk",      "K - Portugues"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(con.row_text(5 + i), padded(shown[i])) << con.dump();
    }
    // The list starts at row 5, so eleven entries end at row 15. The blank row 16 shows that no
    // twelfth was drawn.
    EXPECT_EQ(con.row_text(16), padded(""));
    EXPECT_EQ(con.row_text(0),
              padded("ZUB 3 to Tolvane Designdesk Job Converter        Revision  B1.00"));
    EXPECT_EQ(con.row_text(24, 0, 55), padded(cNotice, 55));
    // Padding to 55 columns would cut a longer notice without a word, so its length is checked as
    // well.
    EXPECT_LE(std::strlen(cNotice), 55u);
    EXPECT_EQ(con.bells(), 0);
}

TEST_F(Lang, LanguageListPieces) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> names; // the list afterwards
    };
    // The name with its quotes takes 7 characters and the filler 17, which makes 24, the most read
    // at one go. What follows on the same line is then handled as if it were a line of its own.
    const std::string long_piece = "\"Alpha\"" + std::string(17, 'x'); // 24 characters
    // In the fourth case the rest "yyy" has no quote and so ends the list before "Gamma". An empty
    // pair ends it as well, and here leaves a list with no names at all.
    const Case cases[] = {
        {"empty pair", "\"\"\n\"Later\"\n", {}},
        {"21 characters", "\"abcdefghijklmnopqrstu\"\n", {"abcdefghijklmnopqrst"}},
        {"long line, rest with a quote", long_piece + "\"Beta\"\n", {"Alpha", "Beta"}},
        {"long line, rest without", long_piece + "yyy\n\"Gamma\"\n", {"Alpha"}},
        {"blanks and trailing text", "  \t \"Deutsch\" etc\n\"Norsk\"\n", {"Deutsch", "Norsk"}},
        {"unclosed name", "\"Svensk\n\"Dansk\"\n", {"Svensk", "Dansk"}},
        {"DOS line ends", "\"One\"\r\n\"Two\"\r\n", {"One", "Two"}},
        {"line without quote ends it", "\"One\"\n\nTwo\n\"Three\"\n", {"One"}},
    };
    for (const Case& c : cases) {
        text.reset();
        write("language.txt", c.file);
        read_language_list();
        // The count must be right before the names are looked at, since the expected list decides
        // which entries are read below.
        ASSERT_EQ(text.iNum_langs, static_cast<int16_t>(c.names.size())) << c.what;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(std::string(text.cLang_names[i]), c.names[i]) << c.what;
        }
        // The entry after the last name must be empty, so names left over from the built-in list
        // do not show through behind a shorter one.
        EXPECT_EQ(text.cLang_names[c.names.size()][0], '\0') << c.what;
    }
}

TEST_F(Lang, LanguageListLimitsAndFallback) {
    std::string many;
    for (int i = 0; i < 25; ++i) {
        many += "\"L" + std::to_string(i) + "\"\n";
    }
    write("language.txt", many);
    read_language_list();
    // Of the 25 names 20 are kept, L0 to L19, and the rest are dropped without an error.
    EXPECT_EQ(text.iNum_langs, 20);
    EXPECT_STREQ(text.cLang_names[19], "L19");

    // A file that yields no name leaves the built-in list.
    text.reset();
    write("language.txt", "no names here\n");
    read_language_list();
    // A file whose first line has no quote leaves all eleven built-in names, unlike an empty pair,
    // which gives an empty list.
    EXPECT_EQ(text.iNum_langs, 11);
}

TEST_F(Lang, LanguageListLookupOrder) {
    // Language directory (drive C), then the working directory, then data.
    fs::create_directories(dir / "drive_c" / "WINDOWS" / "Hbn");
    fs::create_directories(dir / "data");
    write("drive_c/WINDOWS/Hbn/language.txt", "\"FromLangDir\"\n");
    write("language.txt", "\"FromCwd\"\n");
    write("data/language.txt", "\"FromData\"\n");
    // Mapping drive C lets the Windows directory be found inside the scratch directory, where the
    // first of the three lists was written.
    drives.map_drive('C', (dir / "drive_c").string());
    data_dirs = {(dir / "data").c_str()};
    const char* expected[] = {"FromLangDir", "FromCwd", "FromData", "English             "};
    const fs::path removed[] = {"drive_c/WINDOWS/Hbn/language.txt", "language.txt",
                                "data/language.txt"};
    // Each turn reads the list and then deletes the file that answered, so the next place has its
    // turn. By the fourth none is left and the built-in list answers, its first name padded with
    // blanks.
    for (int step = 0; step < 4; ++step) {
        text.reset();
        read_language_list();
        EXPECT_STREQ(text.cLang_names[0], expected[step]) << "step " << step;
        if (step < 3) {
            fs::remove(dir / removed[step]);
        }
    }
}

TEST_F(Lang, ShownNameStopsAtTwoBlanks) {
    // The built-in names are padded with blanks, and two blanks in a row mark where the shown name
    // ends. "New  York" is therefore cut to "New", while the single blanks in "A b c" stay.
    write("language.txt", "\"New  York\"\n\"A b c\"\n");
    con.push_keys({keys::esc});
    configure_language();
    EXPECT_EQ(con.row_text(5), padded("A - New"));
    EXPECT_EQ(con.row_text(6), padded("B - A b c"));
}

TEST_F(Lang, EmptyListAcceptsOnlyEsc) {
    write("language.txt", "\"\"\n");
    con.push_keys({'A', 'a', keys::enter, keys::esc});
    EXPECT_EQ(configure_language(), LanguageChoice::left);
    // With no entries every letter is out of range, and Enter picks nothing either, so the first
    // three keys ring the bell once each.
    EXPECT_EQ(con.bells(), 3);
    EXPECT_EQ(con.keys_missing(), 0);
}

TEST_F(Lang, LetterChoosesAndLoads) {
    write("jtxtextB.lng", message_file());
    con.push_keys({'L', 'b'}); // L is past the eleventh entry
    EXPECT_EQ(configure_language(), LanguageChoice::chosen);
    // The single bell is for L. The lower-case b is taken like a capital and leads to
    // jtxtextB.lng.
    EXPECT_EQ(con.bells(), 1);
    // The title is message 16 of the file, so it ends up holding that line's text.
    EXPECT_STREQ(text.cTitle, "T16");
    EXPECT_EQ(con.keys_missing(), 0);
}

TEST_F(Lang, MissingMessageFileStillChooses) {
    con.push_keys({'C', 'k'});
    // C counts as chosen although its file is missing; the k only acknowledges the error. Callers
    // cannot tell from this result whether any texts were loaded.
    EXPECT_EQ(configure_language(), LanguageChoice::chosen);
    EXPECT_EQ(con.bells(), 1);
    EXPECT_EQ(error_line(), padded(NOT_FOUND)); // stays after the acknowledging key
    EXPECT_EQ(snapshot(text), (text.reset(), snapshot(text)));
    EXPECT_EQ(con.keys_left(), 0u);
    con.push_key('k');
    // Called directly, the loader does report the missing file, and it too uses up one key for the
    // error.
    EXPECT_EQ(load_messages("jtxtextC"), MessageLoad::file_not_found);
    EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(Lang, FullFileReplacesEveryMessageInOrder) {
    write("jtxtextX.lng", message_file(24) + "25 \"never read\n garbage\n");
    EXPECT_EQ(load_messages("jtxtextX"), MessageLoad::loaded);
    std::vector<std::string> now = snapshot(text);
    for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i], "T" + std::to_string(i + 1));
    }
    EXPECT_EQ(con.bells(), 0);
    EXPECT_EQ(error_line(), padded(""));
}

TEST_F(Lang, FailingLineKeepsEarlierLinesAndQuotesTheLine) {
    struct Case {
        const char* what;
        std::string file;
        // Messages before this one come from the file; this one and those after it keep their
        // built-in texts.
        int failed_line; // 1-based message whose line failed
        std::string quoted;
    };
    const Case cases[] = {
        {"misnumbered", message_file(24, 5, "6 \"five\"\n"), 5, "6 \"five\""},
        {"no digits", message_file(24, 1, " \"x\"\n"), 1, " \"x\""},
        {"no opening quote", message_file(24, 3, "3 text\n"), 3, "3 text"},
        {"unclosed short text", message_file(24, 10, "10 \"Job\n"), 10, "10 \"Job"},
        {"23 lines", message_file(23), 24, "23 \"T23\""},
        {"empty file", "", 1, ""},
        {"DOS line end quoted without it", message_file(24, 2, "2 x\r\n"), 2, "2 x"},
    };
    for (const Case& c : cases) {
        text.reset();
        std::vector<std::string> builtin = snapshot(text);
        con.clear_screen();
        // Resetting the table does not touch the screen, so the rows and the error flag are
        // cleared here; each case then starts with no error showing.
        screen.cError_on_screen = 0;
        write("jtxtextX.lng", c.file);
        con.push_key('k');
        EXPECT_EQ(load_messages("jtxtextX"), MessageLoad::bad_line) << c.what;
        std::vector<std::string> now = snapshot(text);
        for (int i = 0; i < 24; ++i) {
            // With failed_line 5, the entries at 0 to 3 must be "T1" to "T4", and from 4 on the
            // built-in texts must still stand.
            std::string expected = i + 1 < c.failed_line ? "T" + std::to_string(i + 1) : builtin[i];
            EXPECT_EQ(now[i], expected) << c.what << ", message " << i + 1;
        }
        EXPECT_EQ(error_line(), padded(FILE_ERROR + " '" + c.quoted + "'")) << c.what;
        EXPECT_EQ(con.keys_left(), 0u) << c.what;
    }
    // The seven cases ring once each, and the count runs on through the loop. Adding a case
    // changes this number.
    EXPECT_EQ(con.bells(), 7);
}

TEST_F(Lang, TextsAreCutAtTheirLongestLength) {
    struct Case {
        int line;
        std::string text; // between the quotes, closing quote as given
        std::string stored;
    };
    const std::string sixty(60, 't');
    const std::string exact47(47, 'e');
    // A missing closing quote is accepted once the text has reached its field's limit, as with
    // "JAJAJAJ", where five characters are enough. The short "Job" in the test above fails for
    // want of it.
    const Case cases[] = {
        {16, "Konverter\"", "Konverter"},
        {16, sixty + "\"", std::string(54, 't')},
        {1, exact47 + "\"", exact47},
        {19, "NEINNEIN\"", "NEINN"}, // a text.cYesno text of 8 keeps 5
        {20, "JAJAJAJ", "JAJAJ"},    // long enough: no closing quote needed
        {9, std::string(53, 'c'), std::string(53, 'c')},
        {21, "", ""}, // an empty pair is an empty text
    };
    for (const Case& c : cases) {
        text.reset();
        // The texts bring their closing quote themselves, if they have one. Only the empty text
        // gets it here, so that its line reads as an empty pair.
        std::string line =
            std::to_string(c.line) + " \"" + c.text + (c.text.empty() ? "\"" : "") + "\n";
        write("jtxtextX.lng", message_file(24, c.line, line));
        EXPECT_EQ(load_messages("jtxtextX"), MessageLoad::loaded)
            << "line " << c.line << ": " << error_line();
        EXPECT_EQ(std::string(fields(text)[c.line - 1]), c.stored) << "line " << c.line;
    }
}

// The longest text of each line as the message file's format gives it,
// written apart from the program's table so that a change to either shows:
// every field takes that many characters of a longer text, and no more.
TEST_F(Lang, EachLineTakesItsLongestTextAndNoMore) {
    const size_t longest[] = {47, 50, 50, 50, 50, 50, 50, 50, 53, 10, 29, 64,
                              42, 48, 10, 54, 20, 19, 5,  5,  29, 20, 19, 19};
    ASSERT_EQ(std::size(longest), fields(text).size());
    std::string file;
    // Seventy characters exceed the largest limit, 64, yet the whole line stays short enough to be
    // read in one piece. Each line has its own letter, from a to x, so a text stored in the wrong
    // field shows up.
    for (size_t i = 0; i < std::size(longest); ++i) {
        file +=
            std::to_string(i + 1) + " \"" + std::string(70, static_cast<char>('a' + i)) + "\"\n";
    }
    write("jtxtextX.lng", file);
    ASSERT_EQ(load_messages("jtxtextX"), MessageLoad::loaded) << error_line();
    for (size_t i = 0; i < std::size(longest); ++i) {
        EXPECT_EQ(std::string(fields(text)[i]), std::string(longest[i], static_cast<char>('a' + i)))
            << "line " << i + 1 << ", " << MESSAGE_FIELDS[i].name;
    }
}

TEST_F(Lang, LongLineRestCountsAsTheNextLine) {
    // 98 characters make one piece; the rest of the line is read as line 2,
    // so the file's own line 2 arrives as line 3 and fails.
    std::string first = "1 \"" + std::string(95, 'a') + "2 \"two\"\n";
    write("jtxtextX.lng", first + message_file(24).substr(message_file(1).size()));
    con.push_key('k');
    EXPECT_EQ(load_messages("jtxtextX"), MessageLoad::bad_line);
    // The first piece has no closing quote, but its 95 characters are more than the 47 this field
    // takes, so it is accepted and cut.
    EXPECT_EQ(std::string(text.cBaddir), std::string(47, 'a'));
    EXPECT_STREQ(text.cJtx_menu[0], "two");
    // Message 3 is the one that failed, so the second menu line keeps its built-in text, padded to
    // 50 characters.
    EXPECT_EQ(std::string(text.cJtx_menu[1]), "2  Starting Job Number" + std::string(28, ' '));
    EXPECT_EQ(error_line(), padded(FILE_ERROR + " '2 \"T2\"'"));
}

// Every shipped message file loads whole and keeps the rules of its texts.
TEST_F(Lang, ShippedFilesLoadFully) {
    data_dirs = {ZUB_SOURCE_LANG_DIR};
    text.reset();
    const std::vector<std::string> builtin = snapshot(text);
    for (char letter = 'A'; letter <= 'K'; ++letter) {
        // Without the reset, a file that left a message out could pass on the text of the language
        // loaded before it.
        text.reset();
        std::string name = std::string("jtxtext") + letter;
        ASSERT_EQ(load_messages(name.c_str()), MessageLoad::loaded) << name << ": " << error_line();
        char yes = text.cYesno[1][0];
        char no = text.cYesno[0][0];
        EXPECT_NE(yes, no) << name;
        EXPECT_NE(yes, ' ') << name;
        // The question has to show the letters of this language's own answers: with Y and N it
        // must contain "(Y/N)", yes first.
        EXPECT_NE(std::string(text.cCreate_dir).find(std::string("(") + yes + "/" + no + ")"),
                  std::string::npos)
            << name << ": " << text.cCreate_dir;
        for (int k = 0; k < 7; ++k) {
            // The menu lines are messages 2 to 8, so line k is at 1 + k in the snapshot. A
            // translation may change the words, but the first character and the two blanks after
            // it must stay.
            EXPECT_EQ(text.cJtx_menu[k][0], builtin[1 + k][0]) << name << " menu line " << k;
            EXPECT_EQ(std::string(text.cJtx_menu[k]).substr(1, 2), "  ")
                << name << " menu line " << k;
        }
        if (letter == 'A') {
            // The English file must repeat the built-in texts exactly, so a change to either one
            // has to be made in both.
            EXPECT_EQ(snapshot(text), builtin);
        } else {
            EXPECT_NE(std::string(text.cTitle), builtin[15]) << name;
        }
    }
    text.reset();
    read_language_list();
    EXPECT_EQ(text.iNum_langs, 11);
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "ais" is one. The byte 0x87 is ç in the DOS code pages.
    EXPECT_STREQ(text.cLang_names[1], "Fran\x87"
                                      "ais");
}

} // namespace
