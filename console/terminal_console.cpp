#include "terminal_console.h"

#include "cp437.h"
#include "term_check.h"
#include "terminal_restore.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

using namespace zub3;

namespace {

constexpr int MIN_ROWS = 25;
constexpr int MIN_COLS = 80;
constexpr short PAIR_NORMAL = 1;  // 7 on 0
constexpr short PAIR_INVERSE = 2; // 0 on 7
constexpr int KEY_POLL_MS = 50;   // how often a blocked read looks for an ending signal
// An Esc alone is told from the start of a cursor key's sequence once this
// long has passed without more bytes; a terminal sends a sequence at once.
constexpr int ESC_DELAY_MS = 25;
// Ctrl+C from outside, kill's default and a closed terminal all end the
// program through the same tidy path as the Ctrl+C key. Every other signal
// that ends the program puts the terminal back on its way
// (terminal_restore.h).
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int NO_INPUT = -2;
constexpr int NOT_A_KEY = -1;
constexpr wint_t CTRL_C = 3;
constexpr wint_t DEL_BYTE = 127;

// The one flag at file scope: a signal handler can reach nothing else.
volatile sig_atomic_t iInterrupted = 0;

void on_ending_signal(int) {
    iInterrupted = 1;
}

// The key value of an ncurses function key code.
int function_key(wint_t ch) {
    // ncurses' names on the left (KEY_* are its macros), ours on the
    // right; the keypad's corner keys count as the keys they stand for.
    switch (ch) {
    case KEY_HOME:
    case KEY_A1:
        return keys::home;
    case KEY_UP:
        return keys::up;
    case KEY_PPAGE:
    case KEY_A3:
        return keys::pgup;
    case KEY_LEFT:
        return keys::left;
    case KEY_RIGHT:
        return keys::right;
    case KEY_END:
    case KEY_C1:
        return keys::end;
    case KEY_DOWN:
        return keys::down;
    case KEY_NPAGE:
    case KEY_C3:
        return keys::pgdn;
    case KEY_IC:
        return keys::ins;
    case KEY_DC:
        return keys::del;
    case KEY_ENTER:
        return keys::enter;
    case KEY_BACKSPACE:
        return keys::backspace;
    default:
        break;
    }
    static_assert(keys::f10 - keys::f1 == 9, "F1 to F10 have consecutive scan codes");
    if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(10))) {
        return keys::f1 + static_cast<int>(ch - KEY_F(1));
    }
    // The codes of modified keys depend on the terminfo entry.
    const char* name = keyname(static_cast<int>(ch));
    if (name != nullptr) {
        if (std::strcmp(name, "kLFT5") == 0) {
            return keys::ctrl_left;
        }
        if (std::strcmp(name, "kRIT5") == 0) {
            return keys::ctrl_right;
        }
        if (std::strcmp(name, "kEND5") == 0) {
            return keys::ctrl_end;
        }
    }
    return NOT_A_KEY;
}

class TerminalConsole : public Console {
  public:
    TerminalConsole() = default;
    ~TerminalConsole() override { close(); }
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    bool open(std::string& why);
    void close();

    int rows() const override { return LINES; }
    int cols() const override { return COLS; }
    void set_position(int row, int col) override;
    void write_cells(const unsigned char* bytes, int n, bool inverse) override;
    void clear_screen() override;
    uint16_t cursor_shape() const override { return shape_; }
    void set_cursor_shape(uint16_t shape) override;
    int read_key() override;
    bool key_waiting() override;
    void bell() override;
    uint32_t clock_ms() override;
    void idle() override;

  private:
    void place_cursor();
    void flush();
    // One key from the terminal translated to a key value; NO_INPUT when
    // none came within the wait, NOT_A_KEY for input the system has no key
    // value for (a resize, an unknown function key).
    int next_key(int wait_ms);
    void quit_if_interrupted();

    SCREEN* screen_ = nullptr;
    bool utf8_ = false;
    bool colours_ = false;
    bool dirty_ = false;
    int row_ = 0;
    int col_ = 0;
    uint16_t shape_ = CURSOR_UNDERLINE;
    int pending_ = NOT_A_KEY; // a key seen by key_waiting, not yet read
    std::chrono::steady_clock::time_point start_;
    struct sigaction old_handlers_[std::size(ENDING_SIGNALS)]{};
    void install_handlers();
    void restore_handlers();
};

void TerminalConsole::install_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        sigaction(ENDING_SIGNALS[i], &sa, &old_handlers_[i]);
    }
}

void TerminalConsole::restore_handlers() {
    for (size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        sigaction(ENDING_SIGNALS[i], &old_handlers_[i], nullptr);
    }
}

bool TerminalConsole::open(std::string& why) {
    if (isatty(STDIN_FILENO) == 0) {
        why = "standard input is not a terminal";
        return false;
    }
    if (isatty(STDOUT_FILENO) == 0) {
        why = "standard output is not a terminal";
        return false;
    }
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
        why = "the size of the terminal cannot be read";
        return false;
    }
    if (ws.ws_row < MIN_ROWS || ws.ws_col < MIN_COLS) {
        why = "the terminal is " + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
              "; at least 80x25 is needed";
        return false;
    }

    // Wide characters come out garbled unless the locale is set first.
    setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The terminal description is read without writing anything, so that a
    // terminal the screen cannot work on is refused untouched.
    if (!terminal_can_address(why)) {
        return false;
    }

    // Installed before the screen starts so that ncurses keeps them.
    install_handlers();
    save_terminal_modes(STDOUT_FILENO);

    // newterm, unlike initscr, returns instead of ending the program.
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        restore_handlers();
        why = "the terminal type is unknown";
        return false;
    }
    set_term(screen_);
    start_restore_on_signals(LINES);
    // raw: Ctrl+C, Ctrl+Z and Ctrl+S arrive as keys instead of signals.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(ESC_DELAY_MS);
    colours_ = has_colors();
    if (colours_) {
        start_color();
        init_pair(PAIR_NORMAL, COLOR_WHITE, COLOR_BLACK);
        init_pair(PAIR_INVERSE, COLOR_BLACK, COLOR_WHITE);
        cchar_t blank;
        wchar_t wch[2] = {L' ', L'\0'};
        setcchar(&blank, wch, A_NORMAL, PAIR_NORMAL, nullptr);
        wbkgrndset(stdscr, &blank);
    }
    // The terminal cannot be asked for its cursor; ncurses starts from the
    // normal cursor, which endwin puts back.
    shape_ = CURSOR_UNDERLINE;
    row_ = 0;
    col_ = 0;
    pending_ = NOT_A_KEY;
    start_ = std::chrono::steady_clock::now();
    erase();
    dirty_ = true;
    return true;
}

void TerminalConsole::close() {
    if (screen_ == nullptr) {
        return;
    }
    curs_set(1);
    endwin();
    stop_restore_on_signals();
    delscreen(screen_);
    screen_ = nullptr;
    std::fflush(stdout);
    restore_handlers();
}

void TerminalConsole::place_cursor() {
    int r = row_ < 0 ? 0 : (row_ >= LINES ? LINES - 1 : row_);
    int c = col_ < 0 ? 0 : (col_ >= COLS ? COLS - 1 : col_);
    move(r, c);
}

void TerminalConsole::flush() {
    if (dirty_) {
        place_cursor();
        refresh();
        dirty_ = false;
    }
}

void TerminalConsole::set_position(int row, int col) {
    row_ = row;
    col_ = col;
    dirty_ = true;
}

void TerminalConsole::write_cells(const unsigned char* bytes, int n, bool inverse) {
    attr_t attr = A_NORMAL;
    short pair = 0;
    if (colours_) {
        pair = inverse ? PAIR_INVERSE : PAIR_NORMAL;
    } else if (inverse) {
        attr = A_REVERSE;
    }
    for (int i = 0; i < n; ++i, ++col_) {
        if (row_ < 0 || row_ >= LINES || col_ < 0 || col_ >= COLS) {
            continue;
        }
        wchar_t wch[2] = {L' ', L'\0'};
        if (utf8_) {
            wch[0] = static_cast<wchar_t>(cp437_to_unicode(bytes[i]));
        } else {
            wch[0] = static_cast<wchar_t>(cp437_to_ascii(bytes[i]));
        }
        cchar_t cell;
        setcchar(&cell, wch, attr, pair, nullptr);
        // The bottom-right cell reports an error because the cursor cannot
        // move past it; the cell is written all the same.
        mvadd_wch(row_, col_, &cell);
    }
    dirty_ = true;
}

void TerminalConsole::clear_screen() {
    erase();
    row_ = 0;
    col_ = 0;
    dirty_ = true;
}

void TerminalConsole::set_cursor_shape(uint16_t shape) {
    shape_ = shape;
    if ((shape & CURSOR_OFF_BIT) != 0) {
        curs_set(0);
    } else if (shape == CURSOR_BLOCK) {
        // Some terminals' very-visible sequence does not show a hidden
        // cursor (tmux: only ESC[34l): make it visible first.
        curs_set(1);
        curs_set(2);
    } else {
        curs_set(1);
    }
    dirty_ = true;
}

void TerminalConsole::quit_if_interrupted() {
    if (iInterrupted != 0) {
        close();
        std::exit(0);
    }
}

int TerminalConsole::next_key(int wait_ms) {
    timeout(wait_ms);
    wint_t ch = 0;
    const int kind = get_wch(&ch);
    if (kind == ERR) {
        return NO_INPUT;
    }
    if (kind == KEY_CODE_YES) {
        return function_key(ch);
    }
    switch (ch) {
    case CTRL_C: // a key, not a signal, in raw mode
        iInterrupted = 1;
        quit_if_interrupted();
        return NOT_A_KEY;
    case '\r':
    case '\n':
        return keys::enter;
    case keys::backspace:
    case DEL_BYTE: // what most terminals send for Backspace
        return keys::backspace;
    case 0:
        return NOT_A_KEY;
    default:
        break;
    }
    int byte = unicode_to_cp437(static_cast<uint32_t>(ch));
    return byte >= 0 ? byte : NOT_A_KEY;
}

int TerminalConsole::read_key() {
    if (pending_ >= 0) {
        int key = pending_;
        pending_ = NOT_A_KEY;
        return key;
    }
    flush();
    for (;;) {
        quit_if_interrupted();
        int key = next_key(KEY_POLL_MS);
        if (key >= 0) {
            return key;
        }
    }
}

bool TerminalConsole::key_waiting() {
    quit_if_interrupted();
    if (pending_ >= 0) {
        return true;
    }
    flush();
    // Input that is not a key is dropped; keep looking while it lasts.
    for (;;) {
        int key = next_key(0);
        if (key >= 0) {
            pending_ = key;
            return true;
        }
        if (key == NO_INPUT) {
            return false;
        }
    }
}

void TerminalConsole::bell() {
    flush();
    beep();
}

uint32_t TerminalConsole::clock_ms() {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void TerminalConsole::idle() {
    quit_if_interrupted();
    flush();
    napms(1);
}

// Any exit() puts the terminal back, not only the end of main. ncurses
// knows whether its screen is still on, so this needs no state of ours.
void restore_at_exit() {
    if (stdscr != nullptr && isendwin() == FALSE) {
        curs_set(1);
        endwin();
        stop_restore_on_signals();
        std::fflush(stdout);
    }
}

} // namespace

std::unique_ptr<Console> open_terminal_console(std::string& why) {
    auto terminal = std::make_unique<TerminalConsole>();
    if (!terminal->open(why)) {
        return nullptr;
    }
    static const bool at_exit_registered = std::atexit(restore_at_exit) == 0;
    (void)at_exit_registered;
    return terminal;
}
