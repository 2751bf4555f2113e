// Apart from the screen code: term.h defines macros (clear_screen, lines,
// columns) that clash with ordinary names.
#include "term_check.h"

#include <unistd.h>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

bool terminal_can_address(std::string& why) {
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
        why = "the terminal type is unknown";
        return false;
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    cur_term = nullptr;
    if (!addressable) {
        why = "the terminal cannot move its cursor";
        return false;
    }
    return true;
}
