#include "screen_text.h"

#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int OUT_SIZE = 122; // 121 characters and the terminator
constexpr int TAB_STOP = 8;   // stops every 8 characters of the text, not of the screen
constexpr int16_t iErr_col = 0;
// The error line ends at column 80 on any screen: it is 80 - iErr_col wide.
constexpr int16_t ERR_LINE_END = 80;
// The beep: a low tone of four tenths of a second.
constexpr uint32_t BEEP_HZ = 112;
constexpr uint32_t BEEP_TENTHS = 4;
constexpr uint32_t MS_PER_TENTH = 100;

// The formatted text is cut at 121 characters; only the first `width` of
// them ever reach the screen.
void show_formatted(Console& con, int16_t row, int16_t col, int16_t inverse, int16_t width,
                    const char* format, va_list args) {
    char cOut_text[OUT_SIZE];
    char cTab_text[OUT_SIZE];
    vsnprintf(cOut_text, sizeof cOut_text, format, args);

    for (;;) {
        int n = find_char(cOut_text, '\t');
        if (cOut_text[n] == '\0') {
            break;
        }
        const int blanks = TAB_STOP - (n % TAB_STOP);
        std::memcpy(cTab_text, cOut_text, static_cast<size_t>(n));
        int len = n;
        for (int b = 0; b < blanks && len < OUT_SIZE - 1; ++b) {
            cTab_text[len++] = ' ';
        }
        for (const char* rest = cOut_text + n + 1; *rest != '\0' && len < OUT_SIZE - 1; ++rest) {
            cTab_text[len++] = *rest;
        }
        cTab_text[len] = '\0';
        std::memcpy(cOut_text, cTab_text, static_cast<size_t>(len) + 1);
    }

    con.set_position(row, col);
    if (width <= 0) {
        return;
    }
    // Written in chunks so that any width gives exactly that many cells.
    unsigned char cells[128];
    int len = static_cast<int>(std::strlen(cOut_text));
    for (int done = 0; done < width;) {
        int w = width - done < static_cast<int>(sizeof cells) ? width - done
                                                              : static_cast<int>(sizeof cells);
        for (int i = 0; i < w; ++i) {
            cells[i] = done + i < len ? static_cast<unsigned char>(cOut_text[done + i]) : ' ';
        }
        con.write_cells(cells, w, inverse != 0);
        done += w;
    }
}

} // namespace

void Screen::fit_to_console() {
    iRow1 = static_cast<int16_t>(con_.rows() - 4);
    iRow4 = static_cast<int16_t>(con_.rows() - 1);
    iMin_col = 0;
    iMax_col = static_cast<int16_t>(con_.cols() - 1);
}

void Screen::cv_message(int16_t row, int16_t col, int16_t inverse, int16_t width,
                        const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_formatted(con_, row, col, inverse, width, format, args);
    va_end(args);
}

void Screen::clear_to_right(int16_t row, int16_t col, int16_t width) {
    cv_message(row, col, 0, width, "%s", " ");
}

void Screen::clear_line(int16_t row) {
    clear_to_right(row, iMin_col, iMax_col);
}

void Screen::put_error(ErrorLine kind, int16_t flags) {
    iErr_row = static_cast<int16_t>(iRow1 - 1);
    if (kind == ErrorLine::clear) {
        clear_to_right(iErr_row, iErr_col, static_cast<int16_t>(ERR_LINE_END - iErr_col));
        cError_on_screen = 0;
        return;
    }
    put_error(kind, flags, "%s", cDiskerr_);
}

void Screen::put_error(ErrorLine kind, int16_t flags, const char* format, ...) {
    iErr_row = static_cast<int16_t>(iRow1 - 1);
    if (kind == ErrorLine::clear) {
        put_error(kind, flags);
        return;
    }
    char text[OUT_SIZE];
    if (kind == ErrorLine::disk_error) {
        std::snprintf(text, sizeof text, "%s", cDiskerr_);
    } else {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    if (flags & ERR_BEEP) {
        buzz();
    }
    cv_message(iErr_row, iErr_col, 0, static_cast<int16_t>(ERR_LINE_END - iErr_col), "%s", text);
    // Flagged only after the wait: the acknowledging key blanks the line
    // only when an earlier error was still flagged; otherwise this text
    // stays until the key after it.
    if (flags & ERR_WAIT) {
        getkey();
    }
    cError_on_screen = 1;
}

int Screen::getkey() {
    int key = con_.read_key();
    if (cError_on_screen) {
        put_error(ErrorLine::clear, 0);
    }
    return key;
}

void Screen::buzz() {
    tone(BEEP_HZ, BEEP_TENTHS);
}

void Screen::tone(uint32_t frequency, uint32_t tenths) {
    // The speaker's divisor (1190000 / frequency) has no meaning on a
    // terminal: the bell stands for every tone; only its length is kept.
    (void)frequency;
    con_.bell();
    uint32_t start = con_.clock_ms();
    while (con_.clock_ms() - start < tenths * MS_PER_TENTH) {
        con_.idle();
    }
}

int find_char(const char* text, char ch) {
    int i = 0;
    while (text[i] != '\0' && text[i] != ch) {
        ++i;
    }
    return i;
}

void substr(const char* source, char* dest, int n) {
    int i = 0;
    while (i < n && source[i] != '\0') {
        dest[i] = source[i];
        ++i;
    }
    dest[i] = '\0';
}
