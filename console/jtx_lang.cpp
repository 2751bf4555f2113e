// Language choice and message files. Both files are looked for in the
// language directory (a DOS path), then in the working directory, then in
// the program's own data directory.
#include "dosfs.h"
#include "jtx_glob.h"
#include "jtx_subs.h"
#include "jtx_text.h"

#include <cstdio>
#include <cstring>

#ifndef ZUB_INSTALL_LANG_DIR
#define ZUB_INSTALL_LANG_DIR ""
#endif
#ifndef ZUB_SOURCE_LANG_DIR
#define ZUB_SOURCE_LANG_DIR ""
#endif

namespace {

constexpr int NAME_PIECE = 24; // language.txt is read in pieces of 24 characters
constexpr int NAME_LEN = 20;
constexpr int MAX_LANGS = 20;
constexpr int LINE_PIECE = 98; // message file lines, likewise in pieces of 98

bool bData_dir_set = false;
char cData_dir[256];

struct Message {
    char* text;
    int16_t longest;
};

// The message file's order; each field holds its longest text and the terminator.
const Message stMessages[24] = {
    {cBaddir, 47},      {cJtx_menu[0], 50}, {cJtx_menu[1], 50},    {cJtx_menu[2], 50},
    {cJtx_menu[3], 50}, {cJtx_menu[4], 50}, {cJtx_menu[5], 50},    {cJtx_menu[6], 50},
    {cCreate_dir, 53},  {cJobno_label, 10}, {cJob_name_label, 29}, {cMenuhelp, 64},
    {cNo_memory, 42},   {cQues_help, 48},   {cRevision, 10},       {cTitle, 54},
    {cWarnmsg1, 20},    {cWarnmsg2, 19},    {cYesno[0], 5},        {cYesno[1], 5},
    {cDiskerr, 29},     {cDiskfull, 20},    {cCvt_msg1, 19},       {cCvt_msg2, 19},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Like fgets with room for size - 1 characters, reading as a DOS text file
// does: a carriage return before a line feed is dropped, so files written on
// either system read alike. Leaves buf unchanged and returns false at the
// end of the file.
bool read_piece(FILE* f, char* buf, int size) {
    int n = 0;
    while (n < size - 1) {
        int c = std::fgetc(f);
        if (c == EOF) {
            break;
        }
        if (c == '\r') {
            int next = std::fgetc(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, f);
            }
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    if (n == 0) {
        return false;
    }
    buf[n] = '\0';
    return true;
}

// Opens a language file by name: the language directory, the working
// directory, then the data directory.
FILE* open_language_file(const char* file_name) {
    char path[300];
    std::snprintf(path, sizeof path, "%s\\%s", cLang_path, file_name);
    FILE* f = dos_fopen(path, "rb");
    if (f != nullptr) {
        return f;
    }
    f = std::fopen(file_name, "rb");
    if (f != nullptr) {
        return f;
    }
    const char* dirs[2] = {ZUB_INSTALL_LANG_DIR, ZUB_SOURCE_LANG_DIR};
    int count = 2;
    if (bData_dir_set) {
        dirs[0] = cData_dir;
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        if (dirs[i][0] == '\0') {
            continue;
        }
        std::snprintf(path, sizeof path, "%s/%s", dirs[i], file_name);
        f = std::fopen(path, "rb");
        if (f != nullptr) {
            return f;
        }
    }
    return nullptr;
}

} // namespace

void set_lang_data_dir(const char* dir) {
    bData_dir_set = dir != nullptr;
    std::snprintf(cData_dir, sizeof cData_dir, "%s", dir != nullptr ? dir : "");
}

void read_language_list() {
    FILE* f = open_language_file("language.txt");
    if (f != nullptr) {
        char piece[NAME_PIECE + 1];
        int names = 0;
        while (names < MAX_LANGS && read_piece(f, piece, sizeof piece)) {
            const char* p = piece;
            while (is_blank(*p)) {
                ++p;
            }
            const char* open = std::strchr(p, '"');
            if (open == nullptr) {
                break;
            }
            // A name without its closing quote runs to the end of its piece;
            // the line end is never part of it.
            const char* start = open + 1;
            int len = 0;
            while (start[len] != '\0' && start[len] != '"' && start[len] != '\n') {
                ++len;
            }
            if (len > NAME_LEN) {
                len = NAME_LEN;
            }
            std::memset(cLang_names[names], 0, sizeof cLang_names[names]);
            std::memcpy(cLang_names[names], start, static_cast<size_t>(len));
            ++names;
        }
        std::fclose(f);
        // A site's list is the whole list: built-in names after its last
        // one would be offered under letters the site does not use.
        if (names > 0) {
            for (int i = names; i < MAX_LANGS; ++i) {
                std::memset(cLang_names[i], 0, sizeof cLang_names[i]);
            }
        }
    }
    iNum_langs = 0;
    while (iNum_langs < MAX_LANGS && cLang_names[iNum_langs][0] != '\0') {
        ++iNum_langs;
    }
}

void show_language(int16_t entry) {
    if (entry < 0 || entry >= MAX_LANGS) {
        return;
    }
    const char* name = cLang_names[entry];
    int len = 0;
    while (len < NAME_LEN && name[len] != '\0' && !(name[len] == ' ' && name[len + 1] == ' ')) {
        ++len;
    }
    cv_message(static_cast<int16_t>(5 + entry), 0, 0, static_cast<int16_t>(4 + len), "%c - %s",
               'A' + entry, name);
}

int16_t configure_language() {
    read_language_list();
    cv_message(0, 0, 0, 79, "%s    %s%s", cTitle, cRevision, cVersion);
    cv_message(iRow4, 0, 0, 55, "%s", cNotice);
    for (int16_t i = 0; i < iNum_langs; ++i) {
        show_language(i);
    }
    int key = 0;
    for (;;) {
        key = getkey();
        if (key >= 'a' && key <= 'z') {
            key = key - 'a' + 'A';
        }
        if (key == KEY_ESC) {
            return 0;
        }
        if (key >= 'A' && key < 'A' + iNum_langs) {
            break;
        }
        buzz();
    }
    char name[16];
    std::snprintf(name, sizeof name, "jtxtext%c", key);
    load_messages(name);
    return 1;
}

int16_t read_message(char* dest, int16_t longest, FILE* f) {
    if (!read_piece(f, cLng_line, LINE_PIECE + 1)) {
        return 0;
    }
    const char* p = cLng_line;
    while (is_blank(*p)) {
        ++p;
    }
    int number = 0;
    for (int digits = 0; digits < 4 && *p >= '0' && *p <= '9'; ++digits, ++p) {
        number = number * 10 + (*p - '0');
    }
    if (number != iLng_line) {
        return 0;
    }
    ++iLng_line;
    p = std::strchr(p, '"');
    if (p == nullptr) {
        return 0;
    }
    ++p;
    // Copied aside first: a line that fails keeps the old text whole.
    char text[LINE_PIECE + 1];
    int n = 0;
    while (n < longest && p[n] != '"') {
        // The line end is not part of a text: a short text must be closed.
        if (p[n] == '\0' || p[n] == '\n') {
            return 0;
        }
        text[n] = p[n];
        ++n;
    }
    std::memcpy(dest, text, static_cast<size_t>(n));
    dest[n] = '\0';
    return 1;
}

int16_t load_messages(const char* name) {
    iLng_line = 1;
    cLng_line[0] = '\0';
    char file_name[64];
    std::snprintf(file_name, sizeof file_name, "%s.lng", name);
    FILE* f = open_language_file(file_name);
    if (f == nullptr) {
        put_error(4, ERR_BEEP + ERR_WAIT, "%s", cLang_not_found);
        return 0;
    }
    for (const Message& m : stMessages) {
        if (read_message(m.text, m.longest, f) == 0) {
            char shown[sizeof cLng_line];
            std::snprintf(shown, sizeof shown, "%s", cLng_line);
            shown[std::strcspn(shown, "\n")] = '\0';
            put_error(4, ERR_BEEP + ERR_WAIT, "%s '%s'", cLang_file_error, shown);
            std::fclose(f);
            return 0;
        }
    }
    std::fclose(f);
    return 1;
}
