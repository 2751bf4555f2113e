// Placeholder until the terminal backend is built.
#include "terminal_console.h"

Console* open_terminal_console(std::string& why) {
    why = "the terminal backend is not built yet";
    return nullptr;
}

void close_terminal_console() {}
