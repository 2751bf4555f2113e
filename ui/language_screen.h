// The language choice at the start of the interactive program.
#pragma once

#include <cstdint>

class LanguageFiles;
class Screen;
struct MessageTable;

// 1 when a language was chosen (whether or not its file loaded), 0 on Esc.
int16_t configure_language(Screen& screen, MessageTable& text, const LanguageFiles& files);
void show_language(Screen& screen, const MessageTable& text, int16_t entry);
