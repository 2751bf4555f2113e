// The language choice at the start of the interactive program.
#pragma once

#include <cstdint>

class LanguageFiles;
class Screen;
struct MessageTable;

enum class LanguageChoice {
    chosen, // a letter, whether or not its message file loaded
    left,   // Esc: the program ends
};

LanguageChoice configure_language(Screen& screen, MessageTable& text, const LanguageFiles& files);
void show_language(Screen& screen, const MessageTable& text, int16_t entry);
