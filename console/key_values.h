// Key values, as the console's read_key gives them: the character code of a
// key that has one, otherwise 256 + the key's PC scan code. The names live
// in a namespace of their own because ncurses takes KEY_HOME, KEY_UP and
// the like as macros.
#pragma once

namespace keys {

constexpr int backspace = 8;
constexpr int enter = 13;
constexpr int esc = 27;

// Keys without a character code: 256 + the scan code.
constexpr int scan_code_base = 256;
constexpr int f1 = scan_code_base + 59;          // 315
constexpr int f10 = scan_code_base + 68;         // 324
constexpr int home = scan_code_base + 71;        // 327
constexpr int up = scan_code_base + 72;          // 328
constexpr int pgup = scan_code_base + 73;        // 329
constexpr int left = scan_code_base + 75;        // 331
constexpr int right = scan_code_base + 77;       // 333
constexpr int end = scan_code_base + 79;         // 335
constexpr int down = scan_code_base + 80;        // 336
constexpr int pgdn = scan_code_base + 81;        // 337
constexpr int ins = scan_code_base + 82;         // 338
constexpr int del = scan_code_base + 83;         // 339
constexpr int ctrl_left = scan_code_base + 115;  // 371
constexpr int ctrl_right = scan_code_base + 116; // 372
constexpr int ctrl_end = scan_code_base + 117;   // 373

// A key with a character code (a byte of the screen's code page), not a
// function or cursor key.
constexpr bool is_character(int key) {
    return key >= 0 && key < scan_code_base;
}

} // namespace keys
