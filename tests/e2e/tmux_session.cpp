/*
 * Drives a private tmux server by running the tmux client as a child process and turns what it
 * prints into cells, text and cursor state. Commands pass through tmux_out to run_program, which
 * adds the session's socket name and collects the output. A start wraps the program in a shell
 * line that leaves its exit status in a file, and ended and wait_for_exit read that file rather
 * than ask tmux. Screen reads go from raw_colour_rows through cells, where escape sequences become
 * attributes, to screen_rows and row. The waits poll those reads until a deadline. Environment and
 * directory settings must be made before the start they are meant for.
 */
#include "tmux_session.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZUB3TOTD_BIN
#error "ZUB3TOTD_BIN must name the program under test"
#endif

namespace tmux_e2e {

namespace {

// Joined with the process id in the socket name, so sessions of one process never share a server;
// atomic, so sessions may also be created from several threads.
std::atomic<int> iSession_count{0};

// Runs a program without a shell; its standard output is returned and its
// standard error dropped.
std::string run_program(const std::vector<std::string>& argv, int* rc) {
    int fds[2];
    if (pipe(fds) != 0) {
        if (rc != nullptr) {
            *rc = -1;
        }
        // A failed pipe gives empty output, which looks like a command that printed nothing; only
        // rc, set to -1, tells the two apart.
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            // Standard input comes from /dev/null as well, so the child cannot read input meant
            // for the test process.
            dup2(null_fd, 2);
        }
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) {
            // execvp takes pointers to non-const char. They point into the strings of argv, which
            // outlive the call, so args needs no copies.
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be flushed twice; 127 is also the shell's
        // status for a command not found.
        _exit(127);
    }
    // The parent must give up its own write end, or read would never report end of file and the
    // loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of file or a real error stops the loop; a read interrupted by a signal is tried
            // again.
            break;
        }
    }
    close(fds[0]);
    int wstatus = 0;
    // The wait comes after the pipe is drained: a child with more output than the pipe holds would
    // block in write and never exit if it were waited for first.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (rc != nullptr) {
        *rc = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    return out;
}

// The newline ends a line rather than separating two, so "a\n\nb\n" gives three lines, "a", "" and
// "b", and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Applies one SGR parameter list to pen, leaving codes it does not know without effect. The added
// ";" flushes the last number, and an empty number counts as 0, so an empty list resets the pen.
// For "7;34" the values are 7 and 34: reverse is set and fg becomes 4.
void apply_sgr(const std::string& params, ScreenCell& pen) {
    std::vector<int> p;
    std::string num;
    for (char c : params + ";") {
        if (c == ';' || c == ':') {
            p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
            num.clear();
        } else {
            num += c;
        }
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) {
            pen = ScreenCell{};
        } else if (v == 7) {
            pen.reverse = true;
        } else if (v == 27) {
            pen.reverse = false;
        } else if (v >= 30 && v <= 37) {
            pen.fg = v - 30;
        } else if (v == 39) {
            pen.fg = -1;
        } else if (v >= 40 && v <= 47) {
            pen.bg = v - 40;
        } else if (v == 49) {
            pen.bg = -1;
        } else if (v >= 90 && v <= 97) {
            // Bright colours follow the eight normal ones: 94 gives 94 - 90 + 8 = 12.
            pen.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            pen.bg = v - 100 + 8;
        } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (v == 38 ? pen.fg : pen.bg) = p[i + 2];
            // Skips the operands, so they are not taken for codes of their own: in "38;5;7" fg
            // becomes 7, and the 7 must not also switch on reverse.
            i += 2;
        } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            i += 4; // direct colour: not used by the program
        }
    }
}

// One captured row with escape sequences into cells of one character each.
// The capture sends only changes of attributes, across rows too: the pen
// carries over from the row before.
std::vector<ScreenCell> parse_row(const std::string& line, int cols, ScreenCell& pen) {
    std::vector<ScreenCell> row;
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
            size_t j = i + 2;
            // A control sequence runs up to its first byte in 0x40 to 0x7E. Only those ending in
            // 'm' touch the pen; others are dropped without making a cell.
            while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7E)) {
                ++j;
            }
            if (j < line.size() && line[j] == 'm') {
                apply_sgr(line.substr(i + 2, j - i - 2), pen);
            }
            // For a sequence cut off by the end of the line, j is the line's size, so i moves past
            // the end and the loop stops.
            i = j + 1;
            continue;
        }
        // The length comes from the UTF-8 lead byte: 0xE2 >> 4 is 14, so three bytes. A byte that
        // cannot lead a character is taken alone, so i still advances, and substr below clips a
        // character cut short at the end.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        ScreenCell cell = pen;
        cell.ch = line.substr(i, len);
        row.push_back(cell);
        i += len;
    }
    // Cells never written are left out of the capture: default blanks.
    while (static_cast<int>(row.size()) < cols) {
        row.push_back(ScreenCell{});
    }
    return row;
}

} // namespace

// Inside single quotes sh treats no character as special except the quote itself, which is written
// as a closing quote, an escaped quote and an opening one: it's becomes 'it'\''s'. Empty text
// becomes '', still one word.
std::string shell_quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string zub3totd_path() {
    return ZUB3TOTD_BIN;
}

// Sets socket_ first, because tmux_out needs it. The ";" arguments separate tmux commands within
// one call, so the options are in place before the window is created, and -f /dev/null keeps the
// user's own tmux configuration out. The session name S is the target that later commands use.
TmuxSession::TmuxSession(int cols, int rows) : cols_(cols), rows_(rows) {
    socket_ = "zub-e2e-" + std::to_string(getpid()) + "-" + std::to_string(iSession_count++);
    char here[4096];
    cwd_ = getcwd(here, sizeof here) != nullptr ? here : "/";
    // The placeholder keeps the pane alive until remain-on-exit is set, so
    // that a program ending at once still leaves its pane and exit status.
    tmux_out({"-f",
              "/dev/null",
              "start-server",
              ";",
              "set",
              "-g",
              "status",
              "off",
              ";",
              "set",
              "-g",
              "default-terminal",
              "tmux-256color",
              ";",
              "set",
              "-sg",
              "escape-time",
              "10",
              ";",
              "set",
              "-g",
              "remain-on-exit",
              "on",
              ";",
              "new-session",
              "-d",
              "-s",
              "S",
              "-x",
              std::to_string(cols_),
              "-y",
              std::to_string(rows_),
              "sleep 86400"});
    // Asked for while the server is running, since the destructor needs the path after the server
    // has gone.
    socket_path_ = tmux_out({"display", "-p", "-t", "S", "#{socket_path}"});
    while (!socket_path_.empty() && socket_path_.back() == '\n') {
        socket_path_.pop_back();
    }
    status_file_ = (scratch_ / "status").string();
}

// The server is killed before its socket file is removed, because the tmux client reaches it
// through that file.
TmuxSession::~TmuxSession() {
    tmux_out({"kill-server"});
    // tmux leaves its socket file behind.
    if (!socket_path_.empty()) {
        std::remove(socket_path_.c_str());
    }
    std::remove(status_file_.c_str());
}

// Arguments reach tmux without a shell, so they need no quoting here; only a command that tmux
// itself hands to a shell does. A failing tmux goes unnoticed unless the caller passes rc.
std::string TmuxSession::tmux_out(const std::vector<std::string>& args, int* rc) {
    std::vector<std::string> argv{"tmux", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, rc);
}

// Keeps one entry per name, the latest value winning. Entries stay for later starts too.
void TmuxSession::set_env(const std::string& name, const std::string& value) {
    for (auto& e : env_) {
        if (e.first == name) {
            e.second = value;
            return;
        }
    }
    env_.emplace_back(name, value);
}

// The directory is not checked here: the wrapper's cd does that at the next start, and a failure
// shows as status 126.
void TmuxSession::set_cwd(const std::string& dir) {
    cwd_ = dir;
}

::testing::AssertionResult TmuxSession::respawn(const std::string& shell_command) {
    std::string cmd = "env -u LC_ALL -u LC_CTYPE -u LANGUAGE -u ZUB3TOTD_CURRENT_DRIVE";
    for (char d = 'A'; d <= 'Z'; ++d) {
        cmd += std::string(" -u ZUB3TOTD_DRIVE_") + d;
    }
    bool lang_given = false;
    for (const auto& e : env_) {
        lang_given = lang_given || e.first == "LANG";
    }
    // The default is added only when the test gave no LANG, so a test's own locale is the one the
    // program sees.
    if (!lang_given) {
        cmd += " LANG=C.UTF-8";
    }
    for (const auto& e : env_) {
        cmd += " " + shell_quote(e.first + "=" + e.second);
    }
    // Quoted once here as the argument of the inner sh; the outer shell that runs the wrapper
    // removes this layer, and the inner one then parses shell_command itself.
    cmd += " sh -c " + shell_quote(shell_command);
    // tmux's own pane_dead_status is at times missing after a respawn, and
    // a dead pane is cleared: the wrapper keeps the status in a file. A caught SIGINT is reset to
    // the default in the program, as if it had been started directly.
    std::remove(status_file_.c_str());
    // The pane then stays as the program left the terminal, so that tests
    // can look at it after the end.
    std::string wrapper = "cd " + shell_quote(cwd_) + " || { echo 126 > " +
                          shell_quote(status_file_) + "; exit; }; trap : INT; " + cmd +
                          "; echo $? > " + shell_quote(status_file_) + "; exec sleep 86400";
    // rc reports only whether tmux replaced the pane's command. A program that cannot be run still
    // gives success here and shows up later through the status file.
    int rc = 0;
    tmux_out({"respawn-pane", "-k", "-t", "S", wrapper}, &rc);
    if (rc != 0) {
        return ::testing::AssertionFailure() << "tmux respawn-pane failed for: " << wrapper;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TmuxSession::start(const std::vector<std::string>& argv) {
    // exec makes the program take the place of the inner sh, so no extra shell stays between it
    // and the wrapper. The words {"a b", "c"} become exec 'a b' 'c', with spaces kept.
    std::string cmd = "exec";
    for (const auto& a : argv) {
        cmd += " " + shell_quote(a);
    }
    return respawn(cmd);
}

::testing::AssertionResult TmuxSession::start_shell(const std::string& command) {
    return respawn(command);
}

// tmux looks each argument up as a key name, so "Enter" is the key here, while send_text types its
// five letters.
void TmuxSession::send_keys(const std::vector<std::string>& names) {
    std::vector<std::string> args{"send-keys", "-t", "S"};
    args.insert(args.end(), names.begin(), names.end());
    tmux_out(args);
}

// cols_ and rows_ must follow the window, because cells() pads and counts rows by them.
void TmuxSession::resize(int cols, int rows) {
    tmux_out({"resize-window", "-t", "S", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    cols_ = cols;
    rows_ = rows;
}

void TmuxSession::send_text(const std::string& literal) {
    tmux_out({"send-keys", "-t", "S", "-l", literal});
}

void TmuxSession::send_key_times(const std::string& name, int times) {
    tmux_out({"send-keys", "-t", "S", "-N", std::to_string(times), name});
}

// -e keeps the attribute sequences that parse_row needs, and -N keeps trailing spaces, which may
// carry a background colour or reverse video.
std::vector<std::string> TmuxSession::raw_colour_rows() {
    return split_lines(tmux_out({"capture-pane", "-p", "-e", "-N", "-t", "S"}));
}

// One pen serves the whole capture, so rows must be parsed from the top down. Rows missing from
// the capture become blanks, so the grid has rows_ rows even when tmux gives no output.
std::vector<std::vector<ScreenCell>> TmuxSession::cells() {
    std::vector<std::string> lines = raw_colour_rows();
    std::vector<std::vector<ScreenCell>> grid;
    ScreenCell pen;
    for (int r = 0; r < rows_; ++r) {
        grid.push_back(parse_row(r < static_cast<int>(lines.size()) ? lines[r] : "", cols_, pen));
    }
    return grid;
}

std::vector<std::string> TmuxSession::screen_rows() {
    std::vector<std::string> out;
    for (const auto& row : cells()) {
        std::string s;
        for (const auto& c : row) {
            s += c.ch;
        }
        out.push_back(s);
    }
    return out;
}

// A row outside the screen gives an empty string, not a failure.
std::string TmuxSession::row(int r) {
    std::vector<std::string> all = screen_rows();
    return r >= 0 && r < static_cast<int>(all.size()) ? all[r] : std::string();
}

// Columns count cells, not bytes: a box-drawing character takes three bytes of the result but one
// column. Text past the right edge is cut, an unknown row gives an empty string, and col must be 0
// or more.
std::string TmuxSession::text_at(int r, int col, int width) {
    std::vector<std::vector<ScreenCell>> grid = cells();
    std::string s;
    if (r < 0 || r >= static_cast<int>(grid.size())) {
        return s;
    }
    for (int c = col; c < col + width && c < static_cast<int>(grid[r].size()); ++c) {
        s += grid[r][c].ch;
    }
    return s;
}

// One letter per cell, so an index into the result is a column, which does not hold for the UTF-8
// text of row().
std::string TmuxSession::attributes(int r) {
    std::vector<std::vector<ScreenCell>> grid = cells();
    std::string s;
    if (r < 0 || r >= static_cast<int>(grid.size())) {
        return s;
    }
    for (const auto& c : grid[r]) {
        s += c.inverse() ? 'I' : '.';
    }
    return s;
}

// If tmux prints nothing, the result keeps its defaults of -1, -1 and not visible, which no real
// cursor position matches.
Cursor TmuxSession::cursor() {
    std::istringstream in(
        tmux_out({"display", "-p", "-t", "S", "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
    Cursor c;
    int flag = 0;
    if (in >> c.x >> c.y >> flag) {
        c.visible = flag != 0;
    }
    return c;
}

std::string TmuxSession::display(const std::string& format) {
    std::string out = tmux_out({"display", "-p", "-t", "S", format});
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// The shell creates the file before echo writes into it, so an existing but empty file still means
// running. respawn removes the old file, so the status of an earlier program does not count.
bool TmuxSession::ended() {
    std::ifstream in(status_file_);
    std::string text;
    return std::getline(in, text) && !text.empty();
}

// Rows, cursor and end state come from separate queries, so a program still drawing may change
// between them.
std::string TmuxSession::screen() {
    std::vector<std::string> all = screen_rows();
    std::ostringstream out;
    out << "---- screen (" << cols_ << "x" << rows_ << ") ----\n";
    for (size_t r = 0; r < all.size(); ++r) {
        out << (r < 10 ? " " : "") << r << "|" << all[r] << "|\n";
    }
    Cursor c = cursor();
    out << "cursor " << c.x << "," << c.y << (c.visible ? " visible" : " hidden")
        << (ended() ? ", program ended" : ", program running") << "\n";
    return out.str();
}

namespace {

// Tests pred before the deadline, so it runs at least once even with a timeout of 0. The total can
// exceed timeout_ms by one sleep and the time pred takes. The steady clock keeps changes of the
// system time from shortening or stretching the wait.
template <typename Pred> bool poll_until(int timeout_ms, Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Looks within single rows, so text that wraps onto the next row is not found.
bool any_row_has(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows) {
        if (r.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

::testing::AssertionResult TmuxSession::wait_for_text(const std::string& text, int timeout_ms) {
    if (poll_until(timeout_ms, [&] { return any_row_has(screen_rows(), text); })) {
        return ::testing::AssertionSuccess();
    }
    // screen() captures again after the last poll, so the dump can be slightly newer than the rows
    // that were tested.
    return ::testing::AssertionFailure()
           << "\"" << text << "\" not on screen after " << timeout_ms << " ms\n"
           << screen();
}

::testing::AssertionResult TmuxSession::wait_for_row(int r, const std::string& text,
                                                     int timeout_ms) {
    if (poll_until(timeout_ms, [&] { return row(r).find(text) != std::string::npos; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << text << "\" not on row " << r << " after " << timeout_ms << " ms\n"
           << screen();
}

::testing::AssertionResult TmuxSession::wait_for_no_text(const std::string& text, int timeout_ms) {
    // Succeeds at once if the text has not appeared yet, so a test should first have seen the text
    // it expects to vanish.
    if (poll_until(timeout_ms, [&] { return !any_row_has(screen_rows(), text); })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << text << "\" still on screen after " << timeout_ms << " ms\n"
           << screen();
}

::testing::AssertionResult TmuxSession::wait_for_exit(int& status, int timeout_ms) {
    // On a timeout status is left as the caller set it.
    if (!poll_until(timeout_ms, [&] { return ended(); })) {
        return ::testing::AssertionFailure()
               << "program still running after " << timeout_ms << " ms\n"
               << screen();
    }
    std::ifstream in(status_file_);
    in >> status;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult start_watched(TmuxSession& s, const std::string& dir,
                                         const std::string& command, const std::string& setup) {
    const std::string before = shell_quote(dir + "/before.txt");
    const std::string after = shell_quote(dir + "/after.txt");
    // The inner shell writes its own process id and then execs command, which keeps that id, so
    // dir/pid names the program itself. Limits made by setup stay in this shell and do not reach
    // the stty calls around it.
    const std::string inner = (setup.empty() ? "" : setup + "; ") + "echo $$ > " +
                              shell_quote(dir + "/pid") + "; exec " + command;
    // The status is saved at once because the second stty would overwrite $?; the final exit hands
    // it on to the wrapper's status file.
    return s.start_shell("ulimit -c 0; stty -a > " + before + "; printf MARK; sh -c " +
                         shell_quote(inner) + "; status=$?; stty -a > " + after + "; exit $status");
}

// Gives -1 while the file is missing or still empty, so a caller may ask again until the id is
// there.
int watched_pid(const std::string& dir) {
    std::ifstream in(dir + "/pid");
    int pid = -1;
    in >> pid;
    return pid;
}

::testing::AssertionResult terminal_as_found(TmuxSession& s, const std::string& dir,
                                             const std::string& gone_text) {
    // Waits rather than looks once, since tmux may not yet have handled the program's last output.
    if (!s.wait_for_no_text(gone_text)) {
        return ::testing::AssertionFailure() << "\"" << gone_text << "\" still shown\n"
                                             << s.screen();
    }
    const std::string modes =
        s.display("#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}");
    // rfind with position 0 tests only for a prefix: MARK was printed without a newline, so other
    // text may follow it on row 0.
    if (modes != "0 1 0 0" || s.row(0).rfind("MARK", 0) != 0) {
        return ::testing::AssertionFailure()
               << "alternate screen, cursor, keypad, cursor keys: " << modes << "\n"
               << s.screen();
    }
    auto slurp = [](const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = slurp(dir + "/before.txt");
    const std::string after = slurp(dir + "/after.txt");
    // A missing file reads as an empty string, so without the first test two missing files would
    // pass as equal. after.txt is written once the program has ended, so the caller must wait for
    // the exit first.
    if (before.empty() || before != after) {
        return ::testing::AssertionFailure() << "stty before:\n" << before << "after:\n" << after;
    }
    return ::testing::AssertionSuccess();
}

} // namespace tmux_e2e
