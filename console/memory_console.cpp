/*
 * Keeps the screen as cells stored row after row and the keyboard as a queue: a test scripts keys
 * first, runs the program, then reads text and colours back.
 */
#include "memory_console.h"

MemoryConsole::MemoryConsole(int rows, int cols)
    : rows_(rows), cols_(cols), grid_(static_cast<size_t>(rows * cols)) {}

void MemoryConsole::set_position(int row, int col) {
    row_ = row;
    col_ = col;
}

// The position moves on over cells outside the grid, which are dropped, and never wraps: 4 bytes
// from column 78 of 80 fill 78 and 79 and leave it at 82.
void MemoryConsole::write_cells(const unsigned char* bytes, int n, bool inverse) {
    for (int i = 0; i < n; ++i, ++col_) {
        if (row_ < 0 || row_ >= rows_ || col_ < 0 || col_ >= cols_) {
            continue;
        }
        grid_[row_ * cols_ + col_] = Cell{bytes[i], inverse};
    }
}

void MemoryConsole::clear_screen() {
    for (auto& c : grid_) {
        c = Cell{};
    }
    row_ = 0;
    col_ = 0;
}

int MemoryConsole::read_key() {
    if (keys_.empty()) {
        ++missing_;
        return keys::esc;
    }
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

void MemoryConsole::push_keys(std::initializer_list<int> keys) {
    for (int k : keys) {
        keys_.push_back(k);
    }
}

void MemoryConsole::push_text(const std::string& text) {
    // Unsigned, so that bytes from 128 up become keys 128 to 255, not negative ones.
    for (unsigned char c : text) {
        keys_.push_back(c);
    }
}

std::string MemoryConsole::row_text(int row, int col, int width) const {
    // Negative means up to the right edge.
    if (width < 0) {
        width = cols_ - col;
    }
    std::string s;
    for (int c = col; c < col + width && c < cols_; ++c) {
        s += static_cast<char>(cell(row, c).ch);
    }
    return s;
}

std::string MemoryConsole::row_colours(int row, int col, int width) const {
    if (width < 0) {
        width = cols_ - col;
    }
    std::string s;
    for (int c = col; c < col + width && c < cols_; ++c) {
        s += cell(row, c).inverse ? 'I' : '.';
    }
    return s;
}

std::string MemoryConsole::dump() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) {
        s += row_text(r);
        s += '\n';
    }
    return s;
}
