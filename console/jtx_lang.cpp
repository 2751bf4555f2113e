// Placeholder until language selection is built.
#include "jtx_text.h"

int16_t configure_language() { return 1; }
void read_language_list() {}
void show_language(int16_t) {}
int16_t load_messages(const char*) { return 0; }
