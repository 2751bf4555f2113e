// A console held in memory: a grid of cells, scripted keys and a clock that
// only moves when the program waits. For tests of everything on screen.
#pragma once

#include "console.h"

#include <deque>
#include <string>
#include <vector>

class MemoryConsole : public Console {
  public:
    struct Cell {
        unsigned char ch = ' ';
        bool inverse = false;
    };

    explicit MemoryConsole(int rows = 25, int cols = 80);

    int rows() const override { return rows_; }
    int cols() const override { return cols_; }
    void set_position(int row, int col) override;
    void write_cells(const unsigned char* bytes, int n, bool inverse) override;
    void clear_screen() override;
    uint16_t cursor_shape() const override { return shape_; }
    void set_cursor_shape(uint16_t shape) override { shape_ = shape; }
    // When the script is used up: returns Esc and counts it in keys_missing(),
    // so that a test whose script ends early terminates instead of hanging.
    int read_key() override;
    bool key_waiting() override { return !keys_.empty(); }
    void bell() override { ++bells_; }
    uint32_t clock_ms() override { return clock_; }
    void idle() override { ++clock_; }

    // Test side.
    void push_key(int key) { keys_.push_back(key); }
    void push_keys(std::initializer_list<int> keys);
    void push_text(const std::string& text); // one key per byte
    size_t keys_left() const { return keys_.size(); }
    int keys_missing() const { return missing_; }
    int bells() const { return bells_; }
    void advance_clock(uint32_t ms) { clock_ += ms; }

    const Cell& cell(int row, int col) const { return grid_[row * cols_ + col]; }
    // The bytes of a row as text, optionally only [col, col + width).
    std::string row_text(int row, int col = 0, int width = -1) const;
    // 'I' for inverse cells, '.' for normal ones.
    std::string row_colours(int row, int col = 0, int width = -1) const;
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    // The whole screen, one line a row, for failure messages.
    std::string dump() const;

  private:
    int rows_;
    int cols_;
    std::vector<Cell> grid_;
    int row_ = 0;
    int col_ = 0;
    uint16_t shape_ = CURSOR_UNDERLINE;
    std::deque<int> keys_;
    int missing_ = 0;
    int bells_ = 0;
    uint32_t clock_ = 0;
};
