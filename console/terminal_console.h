// The terminal backend of the console, on ncursesw.
#pragma once

#include "console.h"

#include <string>

// Starts the terminal screen. Returns nullptr, with a one-line reason in
// why and the terminal untouched, when standard input or output is not a
// terminal or the terminal is smaller than 80x25.
Console* open_terminal_console(std::string& why);
// Ends the screen and restores the terminal as it was found.
void close_terminal_console();
