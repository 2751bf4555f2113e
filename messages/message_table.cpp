/*
 * Fills a message table with its built-in texts, reaching each message by its byte offset so that
 * one loop serves fields of different sizes.
 */
#include "message_table.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const cBuiltin_names[] = {
    "English", "Francais", "Espanol", "Italiano", "Deutsch",   "Nederlands",
    "Svenska", "Norsk",    "Suomi",   "Dansk",    "Portugues",
};
static_assert(std::size(cBuiltin_names) <= MAX_LANGS);

} // namespace

char* message_text(MessageTable& table, const MessageField& field) {
    return reinterpret_cast<char*>(&table) + field.offset;
}

const char* message_text(const MessageTable& table, const MessageField& field) {
    return reinterpret_cast<const char*>(&table) + field.offset;
}

void MessageTable::reset() {
    for (const MessageField& f : MESSAGE_FIELDS) {
        // The size is the whole field: longest 5 gives 6 bytes, terminator included.
        std::snprintf(message_text(*this, f), static_cast<size_t>(f.longest) + 1, "%s", f.builtin);
    }
    for (int i = 0; i < MAX_LANGS; ++i) {
        // Leaves slots 11 to 19 empty and supplies the terminator at index 20, which the blank
        // fill stops short of.
        std::memset(cLang_names[i], 0, sizeof cLang_names[i]);
        if (i < static_cast<int>(std::size(cBuiltin_names))) {
            // Built-in names are blank-filled to their full length.
            std::memset(cLang_names[i], ' ', LANG_NAME_LEN);
            // Copied without its terminator, so "English" keeps 13 blanks after it.
            std::memcpy(cLang_names[i], cBuiltin_names[i], std::strlen(cBuiltin_names[i]));
        }
    }
    // The built-in names are not counted.
    iNum_langs = 0;
}
