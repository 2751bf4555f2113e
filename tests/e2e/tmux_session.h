// End-to-end harness: runs the real program inside a private tmux server on
// an 80x25 pane, types keys into it and reads the screen back.
//
// Link the CMake target `zub_tmux_harness` (it also builds zub3totd) and
// include "tmux_session.h". Every session has its own server socket
// (tmux -L), so tests may run in parallel; the server dies with the object.
//
//   tmux_e2e::TmuxSession s;                 // 80x25, LANG=C.UTF-8
//   tmux_e2e::TempDir dir;                   // removed at the end of the test
//   dir.write_file("language.txt", "\"Xx\"\n");
//   s.set_cwd(dir.path());                   // working directory (default: cwd)
//   s.set_env("ZUB3TOTD_DRIVE_C", dir.path()); // extra environment
//   ASSERT_TRUE(s.start({tmux_e2e::zub3totd_path()}));
//   ASSERT_TRUE(s.wait_for_text("A - English"));     // polls, 5 s default
//   ASSERT_TRUE(s.wait_for_row(5, "A - English"));   // substring of one row
//   s.send_keys({"b"});                      // tmux key names: Escape, Enter,
//   s.send_keys({"C-Left", "F1", "PageUp"}); //   BSpace, Up, C-End, F1, ...
//   s.send_text("0012");                     // literal text (send-keys -l)
//   std::string r = s.row(0);                // one row, UTF-8, 80 cells
//   std::string t = s.text_at(5, 0, 11);     // cells [0, 11) of row 5
//   std::string a = s.attributes(5);         // 'I' inverse / '.' normal per cell
//   tmux_e2e::Cursor c = s.cursor();         // x, y, visible
//   s.display("#{alternate_on}");            // a tmux format of the pane: "1"
//   s.send_key_times("PageDown", 500);       // one key many times, one command
//   auto cells = s.cells();                  // [row][col]: ch, fg, bg, reverse
//   s.resize(100, 30);                       // as a terminal window resized
//   int status = -1;
//   ASSERT_TRUE(s.wait_for_exit(status));    // the program's exit status
//
// The wait_* and start functions return a gtest AssertionResult whose
// failure message holds the whole screen, so ASSERT_TRUE/EXPECT_TRUE print
// what was seen. screen() gives the same dump for messages of your own:
//   EXPECT_EQ(s.attributes(3).substr(0, 5), "IIIII") << s.screen();
//
// After the program ends the pane keeps showing the terminal as the program
// left it (the cursor too), until the session dies.
// Each read (row, text_at, attributes, screen, rows) captures the pane anew.
// A cell's inverse flag means black on white (the colour pair 0 on 7) or
// reverse video; its fg/bg are the SGR colour indexes (-1 for default).
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tmux_e2e {

struct Cursor {
    int x = -1;
    int y = -1;
    bool visible = false;
};

struct ScreenCell {
    std::string ch = " "; // UTF-8 of the one character in the cell
    int fg = -1;
    int bg = -1;
    bool reverse = false;
    bool inverse() const { return reverse || (fg == 0 && bg == 7); }
};

class TmuxSession {
  public:
    explicit TmuxSession(int cols = 80, int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Both apply to the next start(). LANG is C.UTF-8 unless set here; the
    // drive variables of the outer environment never leak into the program.
    void set_env(const std::string& name, const std::string& value);
    void set_cwd(const std::string& dir);

    // Runs argv in the pane, replacing whatever ran there before.
    ::testing::AssertionResult start(const std::vector<std::string>& argv);
    // Runs a shell command line in the pane (for redirections).
    ::testing::AssertionResult start_shell(const std::string& command);

    void send_keys(const std::vector<std::string>& names);
    // Resizes the pane's window, as a terminal window being resized.
    void resize(int cols, int rows);
    void send_text(const std::string& literal);
    void send_key_times(const std::string& name, int times);

    int cols() const { return cols_; }
    int rows() const { return rows_; }

    std::vector<std::vector<ScreenCell>> cells();
    std::vector<std::string> screen_rows();
    std::string row(int r);
    std::string text_at(int r, int col, int width);
    std::string attributes(int r);
    // The raw capture-pane -p -e -N lines, escape sequences included.
    std::vector<std::string> raw_colour_rows();
    // Every row, numbered, with the cursor and whether the program ended.
    std::string screen();
    Cursor cursor();
    // A tmux format of the pane (display -p), without its newline: the
    // terminal's modes as tmux sees them, e.g. #{alternate_on},
    // #{keypad_flag}, #{keypad_cursor_flag}.
    std::string display(const std::string& format);

    ::testing::AssertionResult wait_for_text(const std::string& text, int timeout_ms = 5000);
    ::testing::AssertionResult wait_for_row(int r, const std::string& text, int timeout_ms = 5000);
    ::testing::AssertionResult wait_for_no_text(const std::string& text, int timeout_ms = 5000);
    // Waits for the program to end; status gets its exit status (128 + n
    // when signal n killed it, 126 when the working directory is missing).
    ::testing::AssertionResult wait_for_exit(int& status, int timeout_ms = 5000);
    // True once the program has ended.
    bool ended();

  private:
    std::string tmux_out(const std::vector<std::string>& args, int* rc = nullptr);
    ::testing::AssertionResult respawn(const std::string& shell_command);

    std::string socket_;
    std::string socket_path_;
    // The wrapper's status file, in a directory of the session's own.
    test_support::ScratchDir scratch_{"zub-tmux"};
    std::string status_file_;
    int cols_;
    int rows_;
    std::string cwd_;
    std::vector<std::pair<std::string, std::string>> env_;
};

// Runs command (words quoted for sh) in the pane, watched: MARK is left on
// the normal screen first, the terminal's line modes (stty -a) go to
// dir/before.txt before and dir/after.txt after it, its process id to
// dir/pid, and no core file is written. setup runs in its shell before it
// (e.g. "ulimit -f 2").
::testing::AssertionResult start_watched(TmuxSession& s, const std::string& dir,
                                         const std::string& command, const std::string& setup = "");
int watched_pid(const std::string& dir);
// After a watched command: the terminal as it found it, the normal screen
// with MARK (gone_text no longer shown), the cursor visible, the keypad and
// cursor keys in their normal modes, the same line modes.
::testing::AssertionResult terminal_as_found(TmuxSession& s, const std::string& dir,
                                             const std::string& gone_text);

// The program under test, as built in this tree.
std::string zub3totd_path();
// Quotes text for sh.
std::string shell_quote(const std::string& text);

} // namespace tmux_e2e
