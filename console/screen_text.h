// Every screen text, the error line, keys and the beep.
#pragma once

#include "key_values.h"

#include <cstdint>

// What put_error shows; the values are the error kinds of the design.
enum class ErrorLine : int16_t {
    clear = 0,      // nothing: the error line is blanked, the flags ignored
    disk_error = 3, // the disk-error text the screen was given
    formatted = 4,  // the text formed from the format and its arguments
};

// put_error flags, combined by addition.
constexpr int16_t ERR_BEEP = 4; // beep before the text is shown
constexpr int16_t ERR_WAIT = 8; // after showing it, wait for one key

class Console;

// Every screen text, the error line, keys and the beep, on one console. The
// geometry holds an 80x25 screen's values until fit_to_console reads the
// real size.
class Screen {
  public:
    // disk_error: the text of error kind 3 (the message table's cDiskerr),
    // read at each report, so a loaded language shows in it.
    Screen(Console& con, const char* disk_error) : con_(con), cDiskerr_(disk_error) {}

    Console& console() const { return con_; }
    void fit_to_console();

    // Formats, expands tabs (stops every 8 characters of the text) and
    // writes exactly width cells at (row, col). Width 0 only moves the
    // position.
    void cv_message(int16_t row, int16_t col, int16_t inverse, int16_t width, const char* format,
                    ...) __attribute__((format(printf, 6, 7)));
    void clear_to_right(int16_t row, int16_t col, int16_t width);
    void clear_line(int16_t row);

    // A formatted kind without a format shows the disk-error text.
    void put_error(ErrorLine kind, int16_t flags);
    void put_error(ErrorLine kind, int16_t flags, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    int getkey();
    void buzz();
    void tone(uint32_t frequency, uint32_t tenths);

    int16_t iRow1 = 21;    // message row: rows - 4
    int16_t iRow4 = 24;    // bottom row: rows - 1
    int16_t iMin_col = 0;  // the first column
    int16_t iMax_col = 79; // columns - 1
    // 1 while an error text stands on the error line.
    uint8_t cError_on_screen = 0;

  private:
    Console& con_;
    const char* cDiskerr_;
    int16_t iErr_row = 20;
};

int find_char(const char* text, char ch);
void substr(const char* source, char* dest, int n);
