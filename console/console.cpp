#include "console.h"

#include "memory_console.h"

namespace {
// Until a backend is chosen, output goes to an unseen grid: batch mode and
// library tests never reach a terminal by accident.
MemoryConsole stUnseen_console;
Console* pConsole = &stUnseen_console;
} // namespace

Console& console() { return *pConsole; }

void set_console(Console* c) { pConsole = c != nullptr ? c : &stUnseen_console; }
