// The terminal backend of the console, on ncursesw.
#pragma once

#include "console.h"

#include <memory>
#include <string>

// Starts the terminal screen. Returns nullptr, with a one-line reason in
// why and the terminal untouched, when standard input or output is not a
// terminal or the terminal is smaller than 80x25. The screen ends and the
// terminal is restored as it was found when the console goes.
std::unique_ptr<Console> open_terminal_console(std::string& why);
