// Where the texts of the program's one screen stand (rows and columns from
// 0). The menu draws them; the language choice, the job picker and the range
// run draw beside them or over them and put back what they covered.
#pragma once

#include <cstdint>

class Screen;
struct MessageTable;

// Row 0: the title, on the language screen and the menu alike.
constexpr int16_t TITLE_ROW = 0;
constexpr int16_t TITLE_WIDTH = 79;
// The bottom row iRow4: the notice.
constexpr int16_t NOTICE_WIDTH = 55;
// The message row iRow1: the menu's help text, or a question or help text
// in its place.
constexpr int16_t MENUHELP_WIDTH = 64;
constexpr int16_t MESSAGE_ROW_WIDTH = 79;

// The lines of cJtx_menu, in the menu's order; each of the first six names
// a setting, whose value stands beside it.
enum MenuLine : int {
    LINE_JOB_DRIVE,
    LINE_START_JOB,
    LINE_END_JOB,
    LINE_TARGET_DRIVE,
    LINE_TARGET_DIR,
    LINE_WARN,
    LINE_START_CONVERTER,
};
constexpr int16_t MENU_LINE_WIDTH = 50;
constexpr int16_t VALUE_COL = 52;
// The settings' lines stand on consecutive rows from here; the line that
// starts the converter stands apart below them.
constexpr int16_t FIRST_SETTING_ROW = 2;
constexpr int16_t START_CONVERTER_ROW = 9;
constexpr int16_t CREATE_DIR_ROW = 11; // the question whether to make the directory
constexpr int16_t CREATE_DIR_WIDTH = 53;

// The row of a setting's line and value.
constexpr int16_t setting_row(MenuLine line) {
    return static_cast<int16_t>(FIRST_SETTING_ROW + line);
}

// The widths of the values.
constexpr int16_t DRIVE_WIDTH = 1;
constexpr int16_t JOB_NUMBER_WIDTH = 4;
constexpr int16_t TARGET_DIR_WIDTH = 25;
constexpr int16_t YES_NO_WIDTH = 6;

// The title, the revision text and the version on row 0.
void show_title(Screen& screen, const MessageTable& text);
void show_notice(Screen& screen);
void show_menu_help(Screen& screen, const MessageTable& text);
// One line of cJtx_menu at its row.
void show_menu_line(Screen& screen, const MessageTable& text, MenuLine line);
