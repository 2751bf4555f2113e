// The text screen, keyboard, speaker and clock that the program draws on,
// as one narrow interface. Cells hold code-page-437 bytes; positions are
// 0-based. Two backends: the terminal (ncursesw) and a memory grid for tests.
#pragma once

#include "key_values.h"

#include <cstdint>

// Cursor shapes: the first scan line of the cursor in its cell in the high
// byte, the last in the low byte; this bit in the high byte hides it.
constexpr uint16_t CURSOR_OFF_BIT = 0x2000;
constexpr uint16_t CURSOR_HIDDEN = CURSOR_OFF_BIT;
constexpr uint16_t CURSOR_UNDERLINE = 0x0707;
constexpr uint16_t CURSOR_BLOCK = 0x0007;

class Console {
  public:
    virtual ~Console() = default;

    virtual int rows() const = 0;
    virtual int cols() const = 0;

    // Next output and the cursor go to this cell.
    virtual void set_position(int row, int col) = 0;
    // Writes n cells from the position in normal (7 on 0) or inverse (0 on 7)
    // colours; the position moves behind the last cell. Cells past the end of
    // the row are dropped.
    virtual void write_cells(const unsigned char* bytes, int n, bool inverse) = 0;
    virtual void clear_screen() = 0;

    virtual uint16_t cursor_shape() const = 0;
    virtual void set_cursor_shape(uint16_t shape) = 0;

    // Blocks for one key; returns its key value (key_values.h).
    virtual int read_key() = 0;
    // True while a key waits; the key stays unread.
    virtual bool key_waiting() = 0;

    virtual void bell() = 0;
    // Milliseconds since the console was opened.
    virtual uint32_t clock_ms() = 0;
    // Called by busy waits between polls of the clock.
    virtual void idle() = 0;
};
