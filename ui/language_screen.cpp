#include "language_screen.h"

#include "ascii_case.h"
#include "language_files.h"
#include "message_table.h"
#include "screen_layout.h"
#include "screen_text.h"

#include <cstdio>

namespace {

constexpr int16_t FIRST_LANGUAGE_ROW = 5;
constexpr int LETTER_WIDTH = 4; // "A - " before the name

} // namespace

void show_language(Screen& screen, const MessageTable& text, int16_t entry) {
    if (entry < 0 || entry >= MAX_LANGS) {
        return;
    }
    const char* name = text.cLang_names[entry];
    int len = 0;
    while (len < LANG_NAME_LEN && name[len] != '\0' &&
           !(name[len] == ' ' && name[len + 1] == ' ')) {
        ++len;
    }
    screen.cv_message(static_cast<int16_t>(FIRST_LANGUAGE_ROW + entry), 0, 0,
                      static_cast<int16_t>(LETTER_WIDTH + len), "%c - %s", 'A' + entry, name);
}

LanguageChoice configure_language(Screen& screen, MessageTable& text, const LanguageFiles& files) {
    read_language_list(text, files);
    show_title(screen, text);
    // The screen's size is read only after the language is chosen: iRow4
    // is still the bottom row of 25 here.
    show_notice(screen);
    for (int16_t i = 0; i < text.iNum_langs; ++i) {
        show_language(screen, text, i);
    }
    int key = 0;
    for (;;) {
        key = zub3::ascii_upper(screen.getkey());
        if (key == keys::esc) {
            return LanguageChoice::left;
        }
        if (key >= 'A' && key < 'A' + text.iNum_langs) {
            break;
        }
        screen.buzz();
    }
    char name[16];
    std::snprintf(name, sizeof name, "jtxtext%c", key);
    // A file that fails has shown its error; the texts of its lines before
    // the failure stay, the rest built in.
    MessageLoader(text, screen, files).load_messages(name);
    return LanguageChoice::chosen;
}
