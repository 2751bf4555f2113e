// Whether the terminal named by TERM can carry the full screen, found from
// its description alone: nothing is written to the terminal.
#pragma once

#include <string>

// False, with a one-line reason in why, for an unknown terminal type or one
// that cannot move its cursor.
bool terminal_can_address(std::string& why);
