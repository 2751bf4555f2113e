// The real program in tmux: the language menu, loading, leaving, and the
// refusals before the terminal is touched.
#include "test_support.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

using test_support::read_text;
using test_support::write_text;
using tmux_e2e::TmuxSession;

namespace {

const std::string PROGRAM = tmux_e2e::zub3totd_path();

// A session in a fresh working directory that is also drive C.
struct ProgramRun {
    explicit ProgramRun(int cols = 80, int rows = 25) : s(cols, rows) {
        s.set_cwd(dir.path().string());
        s.set_env("ZUB3TOTD_DRIVE_C", dir.path().string());
    }
    // Declared before the session, so it exists when the constructor passes its path on and is
    // destroyed only after the session.
    test_support::ScratchDir dir{"zub-e2e"};
    TmuxSession s;
};

// 24 good message lines; line `n` replaced by `line` when given.
std::string message_file(int n = 0, const std::string& line = "") {
    std::string s;
    for (int i = 1; i <= 24; ++i) {
        // Messages count from 1, so the default n of 0 replaces none. A replacement must bring its
        // own newline, as the generated lines do: number 3 is 3 "Text 3".
        s += i == n ? line : std::to_string(i) + " \"Text " + std::to_string(i) + "\"\n";
    }
    return s;
}

// Checks the harness itself, since the other tests rely on what it reads. Explicit colours, black
// on white for CD, and the reverse attribute on E must both read as I, and plain text and blanks
// as dots. The short sleep keeps the session alive while the screen is read.
TEST(E2eConsole, HarnessReadsTextColoursAndStatus) {
    TmuxSession s;
    ASSERT_TRUE(
        s.start_shell("printf 'ab\\033[30;47mCD\\033[0m\\033[7mE\\033[0m'; sleep 0.3; exit 3"));
    ASSERT_TRUE(s.wait_for_row(0, "abCDE"));
    EXPECT_EQ(s.attributes(0).substr(0, 6), "..III.") << s.screen();
    int status = -1;
    ASSERT_TRUE(s.wait_for_exit(status));
    EXPECT_EQ(status, 3);
}

TEST(E2eConsole, LanguageMenuShowsTheShippedListAndEscLeaves) {
    ProgramRun r;
    ASSERT_TRUE(r.s.start({PROGRAM}));
    // Row 15 holds the last of the eleven entries, 5 + 10, so waiting for it lets the list finish
    // drawing before the rows are read.
    ASSERT_TRUE(r.s.wait_for_row(15, "K - Português"));
    const char* names[] = {"A - English", "B - Français",   "C - Español",  "D - Italiano",
                           "E - Deutsch", "F - Nederlands", "G - Svenska",  "H - Norsk",
                           "I - Suomi",   "J - Dansk",      "K - Português"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(r.s.row(5 + i).rfind(names[i], 0), 0u) << r.s.screen();
    }
    EXPECT_EQ(
        r.s.row(0).rfind("ZUB 3 to Tolvane Designdesk Job Converter        Revision  B1.00", 0), 0u)
        << r.s.screen();
    std::vector<std::vector<tmux_e2e::ScreenCell>> cells = r.s.cells();
    EXPECT_EQ(cells[5][0].fg, 7) << "normal text is 7 on 0";
    EXPECT_EQ(cells[5][0].bg, 0);
    EXPECT_FALSE(r.s.cursor().visible) << r.s.screen();

    r.s.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(r.s.wait_for_exit(status));
    // Leaving from the language menu ends with 0, whereas Esc in the main menu, in the tests
    // below, ends with 1.
    EXPECT_EQ(status, 0);
    // The screen the program was started on is back, and so is the cursor.
    EXPECT_TRUE(r.s.wait_for_no_text("English"));
    EXPECT_TRUE(r.s.cursor().visible) << r.s.screen();
}

TEST(E2eConsole, ChoosingALanguageLoadsItsShippedFile) {
    ProgramRun r;
    ASSERT_TRUE(r.s.start({PROGRAM}));
    ASSERT_TRUE(r.s.wait_for_text("B - Français"));
    r.s.send_keys({"b"});
    ASSERT_TRUE(r.s.wait_for_text("1  Lecteur ZUB 3"));
    EXPECT_TRUE(r.s.wait_for_text("Convertisseur ZUB 3 vers Tolvane Designdesk"));
    EXPECT_TRUE(r.s.wait_for_text("6  Avertir avant de remplacer"));
    r.s.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(r.s.wait_for_exit(status));
    EXPECT_EQ(status, 1);
}

TEST(E2eConsole, MissingMessageFileShowsTheErrorLine) {
    ProgramRun r;
    // Twelve languages: the twelfth, L, has no message file anywhere.
    std::string list;
    for (const char* name :
         {"A1", "B2", "C3", "D4", "E5", "F6", "G7", "H8", "I9", "J10", "K11", "Lost"}) {
        list += std::string("\"") + name + "\"\n";
    }
    // Written before the start, because this list in the working directory takes the place of the
    // shipped one. With twelve names the last lands on row 16, one below the end of the shipped
    // list.
    write_text(r.dir / "language.txt", list);
    ASSERT_TRUE(r.s.start({PROGRAM}));
    ASSERT_TRUE(r.s.wait_for_row(16, "L - Lost"));
    r.s.send_keys({"l"});
    ASSERT_TRUE(r.s.wait_for_row(20, "*** ERROR *** Language file not found."));
    // The error waits for a key; the built-in texts then stay in force.
    r.s.send_keys({"x"});
    ASSERT_TRUE(r.s.wait_for_text("1  ZUB 3 Drive"));
    r.s.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(r.s.wait_for_exit(status));
    EXPECT_EQ(status, 1);
}

TEST(E2eConsole, EscByteInAMessageIsDrawnAsItsGlyph) {
    ProgramRun r;
    // Found in the working directory before the shipped English file.
    write_text(r.dir / "jtxtextA.lng", message_file(16, "16 \"Tit\x1b[2J\x1b[31mle\"\n"));
    ASSERT_TRUE(r.s.start({PROGRAM}));
    ASSERT_TRUE(r.s.wait_for_text("A - English"));
    r.s.send_keys({"a"});
    // Message 16 is the title. Sent raw, its two sequences would clear the screen and switch to
    // red; instead each ESC byte appears as a left arrow and the rest as ordinary characters. The
    // cell colours checked next would give away a colour sequence that the terminal had obeyed.
    ASSERT_TRUE(r.s.wait_for_row(0, "Tit\u2190[2J\u2190[31mle"));
    std::vector<std::vector<tmux_e2e::ScreenCell>> cells = r.s.cells();
    for (int c = 0; c < 20; ++c) {
        EXPECT_EQ(cells[0][c].fg, 7) << "column " << c << "\n" << r.s.screen();
    }
    EXPECT_TRUE(r.s.wait_for_text("Text 2"));
    r.s.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(r.s.wait_for_exit(status));
    EXPECT_EQ(status, 1);
}

TEST(E2eConsole, CtrlCEndsWithTheTerminalRestored) {
    // Each entry is the key to press first: an empty string stays in the language menu, and a goes
    // on to the main menu.
    const char* after[] = {"", "a"}; // in the language menu, in the main menu
    for (const char* keys : after) {
        ProgramRun r;
        ASSERT_TRUE(r.s.start({PROGRAM}));
        ASSERT_TRUE(r.s.wait_for_text("A - English"));
        if (*keys != '\0') {
            r.s.send_keys({keys});
            ASSERT_TRUE(r.s.wait_for_text("1  ZUB 3 Drive"));
        }
        r.s.send_keys({"C-c"});
        int status = -1;
        ASSERT_TRUE(r.s.wait_for_exit(status)) << "after \"" << keys << "\"";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(r.s.wait_for_no_text("English"));
        EXPECT_TRUE(r.s.wait_for_no_text("ZUB 3"));
        EXPECT_TRUE(r.s.cursor().visible) << r.s.screen();
    }
}

// kill's default signal and a closed terminal end the program as Ctrl+C
// does: the terminal put back, status 0, not the 1 of a normal Esc.
TEST(E2eConsole, TermAndHupEndWithTheTerminalRestored) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        ProgramRun r;
        // The shell writes its own process number, and then exec puts the program in its place
        // under the same number, so the file names the program and not a parent shell.
        ASSERT_TRUE(r.s.start_shell("echo $$ > pid; exec " + tmux_e2e::shell_quote(PROGRAM)));
        ASSERT_TRUE(r.s.wait_for_text("A - English"));
        r.s.send_keys({"a"});
        ASSERT_TRUE(r.s.wait_for_text("1  ZUB 3 Drive"));
        const pid_t pid = static_cast<pid_t>(std::stol(test_support::read_text(r.dir / "pid")));
        ASSERT_EQ(kill(pid, sig), 0);
        int status = -1;
        ASSERT_TRUE(r.s.wait_for_exit(status));
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(r.s.wait_for_no_text("ZUB 3"));
        EXPECT_TRUE(r.s.cursor().visible) << r.s.screen();
    }
}

// Every signal that can be caught and ends the process by default: the
// three the program ends through its tidy path (status 0), and the rest,
// which end it by the signal itself once the terminal is back.
class SignalEnd : public ::testing::TestWithParam<int> {};

TEST_P(SignalEnd, TerminalIsPutBack) {
    const int sig = GetParam();
    const bool tidy = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
#ifdef __SANITIZE_ADDRESS__
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) {
        // The sanitizer's handler takes these over: a report, then SIGABRT.
        GTEST_SKIP() << "under AddressSanitizer; the plain build checks this signal";
    }
#endif
    ProgramRun r;
    const std::string dir = r.dir.path().string();
    ASSERT_TRUE(tmux_e2e::start_watched(r.s, dir, tmux_e2e::shell_quote(PROGRAM)));
    ASSERT_TRUE(r.s.wait_for_text("A - English"));
    // The alternate screen is in use and the cursor is hidden, so there is something to put back
    // when the signal comes. Without this check the final one could pass on a terminal that was
    // never changed.
    ASSERT_EQ(r.s.display("#{alternate_on} #{cursor_flag}"), "1 0");
    ASSERT_EQ(kill(tmux_e2e::watched_pid(dir), sig), 0);
    int status = -1;
    ASSERT_TRUE(r.s.wait_for_exit(status));
    // 128 plus the number is how a shell reports a death by signal: SIGQUIT, 3 on Linux, gives
    // 131. SIGTERM gives 0 because the program leaves by itself.
    EXPECT_EQ(status, tidy ? 0 : 128 + sig);
    EXPECT_TRUE(tmux_e2e::terminal_as_found(r.s, dir, "English"));
}

// Gives each instance a readable name, so SIGINT runs as Every/SignalEnd.TerminalIsPutBack/INT.
// The real-time signals are handled first because the C library has no abbreviation for them;
// another signal without one falls back to its number. The test framework needs these names to be
// unique and to hold only letters, digits and underscores.
std::string signal_name(const ::testing::TestParamInfo<int>& info) {
    if (info.param == SIGRTMIN) {
        return "RTMIN";
    }
    if (info.param == SIGRTMAX) {
        return "RTMAX";
    }
    const char* name = sigabbrev_np(info.param);
    return name != nullptr ? name : "SIG" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Every, SignalEnd,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE,
                                           SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
                                           SIGSYS, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         signal_name);

TEST(E2eConsole, RefusesWithoutATerminalOrOnASmallOne) {
    struct Case {
        const char* what;
        int cols;
        int rows;
        std::string redirect;
        std::string reason;
        const char* term = "";
    };
    const Case cases[] = {
        {"stdout to a file", 80, 25, " > out.txt", "standard output is not a terminal"},
        {"stdin from /dev/null", 80, 25, " < /dev/null", "standard input is not a terminal"},
        {"79 columns", 79, 25, "", "the terminal is 79x25; at least 80x25 is needed"},
        {"24 rows", 80, 24, "", "the terminal is 80x24; at least 80x25 is needed"},
        {"no cursor addressing", 80, 25, "", "the terminal cannot move its cursor", "dumb"},
        {"unknown type", 80, 25, "", "the terminal type is unknown", "no-such-terminal"},
    };
    for (const Case& c : cases) {
        ProgramRun r(c.cols, c.rows);
        if (*c.term != '\0') {
            r.s.set_env("TERM", c.term);
        }
        // MARK puts four known characters on the screen, with the cursor after them, before the
        // program starts. The error stream goes to a file in every case, so the message cannot
        // disturb the screen being checked.
        ASSERT_TRUE(r.s.start_shell("printf MARK; " + tmux_e2e::shell_quote(PROGRAM) + c.redirect +
                                    " 2> err.txt"));
        int status = -1;
        ASSERT_TRUE(r.s.wait_for_row(0, "MARK"));
        ASSERT_TRUE(r.s.wait_for_exit(status)) << c.what;
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_EQ(read_text(r.dir / "err.txt"), "zub3totd: " + c.reason + "\n") << c.what;
        EXPECT_EQ(read_text(r.dir / "out.txt"), "") << c.what;
        // Nothing reached the terminal: the text and the cursor stay put.
        EXPECT_EQ(r.s.row(0).rfind("MARK ", 0), 0u) << c.what << "\n" << r.s.screen();
        tmux_e2e::Cursor cur = r.s.cursor();
        EXPECT_EQ(cur.x, 4) << c.what;
        EXPECT_EQ(cur.y, 0) << c.what;
    }
}

// The terminal backend on its own, through the probe program.
struct Probe {
    // A constructor cannot use the fatal assertions, which return from the function, so the
    // outcome is kept in ok and a test must assert it before using the session. The wait for ready
    // makes sure the probe is up before the first key is sent.
    explicit Probe(const char* lang = "C.UTF-8") {
        s.set_env("LANG", lang);
        ok = s.start({KEY_PROBE});
        if (ok) {
            ok = s.wait_for_row(10, "ready");
        }
    }
    TmuxSession s;
    ::testing::AssertionResult ok = ::testing::AssertionFailure();
};

TEST(E2eTerminal, KeysArriveAsPcKeyValues) {
    Probe p;
    ASSERT_TRUE(p.ok);
    struct Key {
        const char* tmux_name;
        int value;
    };
    // Keys without a character are 256 plus the PC scan code: Home is 71, giving 327, and
    // Ctrl+Left is 115, giving 371. Line feed and Enter both arrive as 13, and both backspace
    // forms as 8.
    const Key keys[] = {
        {"Enter", 13},   {"C-j", 13},      {"BSpace", 8},     {"C-h", 8},    {"Escape", 27},
        {"Home", 327},   {"Up", 328},      {"PageUp", 329},   {"Left", 331}, {"Right", 333},
        {"End", 335},    {"Down", 336},    {"PageDown", 337}, {"IC", 338},   {"DC", 339},
        {"C-Left", 371}, {"C-Right", 372}, {"C-End", 373},    {"F1", 315},   {"F10", 324},
        {"a", 97},       {"A", 65},        {"?", 63},         {"0", 48},
    };
    int count = 0;
    for (const Key& k : keys) {
        p.s.send_keys({k.tmux_name});
        // The running number tells a new key from the last one shown. Enter and C-j both give 13,
        // so without #1 and #2 the second wait would be met by the first key's text.
        std::string shown = "key " + std::to_string(k.value) + " #" + std::to_string(++count);
        ASSERT_TRUE(p.s.wait_for_row(10, shown)) << k.tmux_name;
    }
    // A typed accented letter is its code-page-437 byte.
    p.s.send_text("\u00e9");
    EXPECT_TRUE(p.s.wait_for_row(10, "key 130 #" + std::to_string(++count)));
    // A resize is no key: the next key is the next value shown.
    p.s.resize(100, 30);
    // The 24 keys of the table and the accented letter make this key number 26; a resize taken for
    // a key would make it 27.
    p.s.send_keys({"b"});
    EXPECT_TRUE(p.s.wait_for_row(10, "key 98 #" + std::to_string(++count)));
}

TEST(E2eTerminal, KeyWaitingLeavesTheKeyUnread) {
    Probe p;
    ASSERT_TRUE(p.ok);
    p.s.send_keys({"w"});
    ASSERT_TRUE(p.s.wait_for_row(10, "waiting"));
    p.s.send_keys({"x"});
    // 120 is the code of x: the wait saw the key, and the read after it still got it.
    EXPECT_TRUE(p.s.wait_for_row(10, "waited 1 120 #1"));
}

TEST(E2eTerminal, EveryByteIsAGlyph) {
    struct Case {
        const char* lang;
        std::string row0;
        std::string row3;
        std::string row4_start;
    };
    // The byte values fill eight rows of 32, so row 3 starts at 96 and row 4 at 128. In the C
    // locale each glyph gives way to a single ASCII character, such as a plain C for the one with
    // a cedilla.
    const Case cases[] = {
        {"C.UTF-8",
         " \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A"
         "\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192"
         "\u2190\u221F\u2194\u25B2\u25BC",
         "`abcdefghijklmnopqrstuvwxyz{|}~\u2302", "\u00C7\u00FC\u00E9\u00E2"},
        {"C", " @@*****#o0mf!!*><|!PS-|^v><L-^v", "`abcdefghijklmnopqrstuvwxyz{|}~^", "Cuea"},
    };
    for (const Case& c : cases) {
        Probe p(c.lang);
        ASSERT_TRUE(p.ok) << c.lang;
        // 33 columns take in the 32 glyphs and one blank after them, so a glyph drawn two cells
        // wide would show.
        EXPECT_EQ(p.s.text_at(0, 0, 33), c.row0 + " ") << c.lang << "\n" << p.s.screen();
        EXPECT_EQ(p.s.text_at(3, 0, 33), c.row3 + " ") << c.lang;
        EXPECT_EQ(p.s.text_at(4, 0, 4), c.row4_start) << c.lang;
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(p.s.text_at(r, 32, 48), std::string(48, ' ')) << c.lang << " row " << r;
        }
        EXPECT_EQ(p.s.attributes(8).substr(0, 7), "III....") << c.lang;
        std::vector<std::vector<tmux_e2e::ScreenCell>> cells = p.s.cells();
        EXPECT_EQ(cells[8][0].fg, 0) << "inverse is 0 on 7";
        EXPECT_EQ(cells[8][0].bg, 7);
        EXPECT_EQ(cells[8][3].fg, 7) << "normal is 7 on 0";
        EXPECT_EQ(cells[8][3].bg, 0);
    }
}

TEST(E2eTerminal, CursorShapesAndQuit) {
    Probe p;
    ASSERT_TRUE(p.ok);
    const struct {
        const char* key;
        bool visible;
    } shapes[] = {{"h", false}, {"u", true}, {"h", false}, {"b", true}};
    int count = 0;
    for (const auto& sh : shapes) {
        p.s.send_keys({sh.key});
        // The number appears once the probe has handled the key, so the cursor is not read too
        // early. Both visible shapes follow h, so they must bring the cursor back from hidden and
        // cannot pass by leaving it as it was.
        ASSERT_TRUE(p.s.wait_for_row(10, "#" + std::to_string(++count)));
        tmux_e2e::Cursor c = p.s.cursor();
        EXPECT_EQ(c.visible, sh.visible) << "after " << sh.key << "\n" << p.s.screen();
        EXPECT_EQ(c.x, 5);
        EXPECT_EQ(c.y, 12);
    }
    // Quits with the cursor hidden, the state in which a missing restore would show.
    p.s.send_keys({"h", "q"});
    int status = -1;
    ASSERT_TRUE(p.s.wait_for_exit(status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(p.s.cursor().visible) << "the normal cursor is back after a hidden one";
    EXPECT_TRUE(p.s.wait_for_no_text("INV"));
}

// The handler a program had before the console (the writer's removal of its
// temporary files) still runs, once the terminal is back, and the process
// still ends by the signal.
TEST(E2eTerminal, SignalGoesOnToTheHandlerInstalledBefore) {
    for (const int sig : {SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, SIGPIPE, SIGSEGV}) {
        SCOPED_TRACE(sig);
        ProgramRun r;
        const std::string dir = r.dir.path().string();
        const std::string chain = dir + "/chain";
        ASSERT_TRUE(tmux_e2e::start_watched(r.s, dir,
                                            tmux_e2e::shell_quote(KEY_PROBE) + " --chain " +
                                                tmux_e2e::shell_quote(chain)));
        ASSERT_TRUE(r.s.wait_for_row(10, "ready"));
        r.s.send_keys({"h"});
        ASSERT_TRUE(r.s.wait_for_row(10, "#1"));
        ASSERT_EQ(kill(tmux_e2e::watched_pid(dir), sig), 0);
        int status = -1;
        ASSERT_TRUE(r.s.wait_for_exit(status));
        EXPECT_EQ(status, 128 + sig);
        char expected[32];
        // The number has at least two digits, so SIGQUIT gives chained 03. The whole file is
        // compared: it must hold this one line and nothing more.
        std::snprintf(expected, sizeof expected, "chained %02d\n", sig);
        EXPECT_EQ(read_text(chain), expected);
        EXPECT_TRUE(tmux_e2e::terminal_as_found(r.s, dir, "INV"));
    }
}

} // namespace
