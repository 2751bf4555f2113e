// The terminal put back when a signal ends the program. A signal handler
// may not call ncurses, so what endwin would send (attributes and colours
// reset, the cursor shown at the bottom, keypad mode and the alternate
// screen left) is prepared at start-up from the terminal's description, and
// the handler writes those bytes and the modes found at start with write(2)
// and tcsetattr, then hands the signal on to the handler installed before
// (the writer's removal of its temporary files) or to the default action,
// so that the process still ends by that signal.
#pragma once

// Notes the modes of the terminal on fd as they are; call before the screen
// starts.
void save_terminal_modes(int fd);

// Once the screen is on (newterm has loaded the terminal's description):
// prepares the bytes for a screen of rows rows and installs the handler on
// every catchable signal whose default action ends the process, but SIGINT,
// SIGTERM and SIGHUP, which the console ends through its own flag. Signals
// that are ignored stay ignored. A handler installed later for one of these
// signals replaces this one.
void start_restore_on_signals(int rows);

// Call once the screen is off: the handlers found by start_restore_on_signals
// are put back.
void stop_restore_on_signals();
