/*
 * Puts the screen's fixed texts in their places through cv_message, keeping no state, so a covered
 * line can be redrawn alone.
 */
#include "screen_layout.h"

#include "message_table.h"
#include "screen_text.h"

#include <type_traits>

// The last enumerator is 6, so the table must hold 7 lines; this keeps cJtx_menu[line] in range.
static_assert(std::extent_v<decltype(MessageTable::cJtx_menu)> == LINE_START_CONVERTER + 1,
              "a MenuLine for every line of cJtx_menu");

void show_title(Screen& screen, const MessageTable& text) {
    screen.cv_message(TITLE_ROW, 0, 0, TITLE_WIDTH, "%s    %s%s", text.cTitle, text.cRevision,
                      cVersion);
}

void show_notice(Screen& screen) {
    screen.cv_message(screen.iRow4, 0, 0, NOTICE_WIDTH, "%s", cNotice);
}

void show_menu_help(Screen& screen, const MessageTable& text) {
    screen.cv_message(screen.iRow1, 0, 0, MENUHELP_WIDTH, "%s", text.cMenuhelp);
}

void show_menu_line(Screen& screen, const MessageTable& text, MenuLine line) {
    // setting_row would give the start line row 8, directly under LINE_WARN on 7; its own constant
    // leaves row 8 free.
    const int16_t row = line == LINE_START_CONVERTER ? START_CONVERTER_ROW : setting_row(line);
    screen.cv_message(row, 0, 0, MENU_LINE_WIDTH, "%s", text.cJtx_menu[line]);
}
