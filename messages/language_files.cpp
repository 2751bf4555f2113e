#include "language_files.h"

#include "drive_map.h"
#include "message_table.h"
#include "screen_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef ZUB_LANG_FROM_BIN
#define ZUB_LANG_FROM_BIN ""
#endif
#ifndef ZUB_SOURCE_LANG_DIR
#define ZUB_SOURCE_LANG_DIR ""
#endif
#ifndef ZUB_BUILD_DIR
#define ZUB_BUILD_DIR ""
#endif

namespace {

constexpr int NAME_PIECE = 24;        // language.txt is read in pieces of 24 characters
constexpr int LINE_NUMBER_DIGITS = 4; // a message line's number; more digits are text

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

} // namespace

// Found from the program's own place, so that a moved installation keeps its
// message files; the source tree serves only a program in the build tree,
// never an installed one that happens to sit beside it.
std::vector<std::string> LanguageFiles::installed_data_dirs() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || std::strlen(ZUB_LANG_FROM_BIN) == 0) {
        return {};
    }
    std::vector<std::string> dirs{(exe.parent_path() / ZUB_LANG_FROM_BIN).lexically_normal()};
    const fs::path build = fs::weakly_canonical(ZUB_BUILD_DIR, ec);
    if (!ec && !build.empty()) {
        const fs::path inside = exe.lexically_relative(build);
        if (!inside.empty() && *inside.begin() != "..") {
            dirs.emplace_back(ZUB_SOURCE_LANG_DIR);
        }
    }
    return dirs;
}

FILE* LanguageFiles::open(const char* file_name) const {
    char path[300];
    std::snprintf(path, sizeof path, "%s\\%s", cLang_path, file_name);
    FILE* f = drives_.fopen(path, "rb");
    if (f != nullptr) {
        return f;
    }
    f = std::fopen(file_name, "rb");
    if (f != nullptr) {
        return f;
    }
    for (const std::string& dir : data_dirs_) {
        if (dir.empty()) {
            continue;
        }
        std::snprintf(path, sizeof path, "%s/%s", dir.c_str(), file_name);
        f = std::fopen(path, "rb");
        if (f != nullptr) {
            return f;
        }
    }
    return nullptr;
}

void read_language_list(MessageTable& table, const LanguageFiles& files) {
    FILE* f = files.open("language.txt");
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
            if (len > LANG_NAME_LEN) {
                len = LANG_NAME_LEN;
            }
            std::memset(table.cLang_names[names], 0, sizeof table.cLang_names[names]);
            std::memcpy(table.cLang_names[names], start, static_cast<size_t>(len));
            ++names;
        }
        std::fclose(f);
        // A site's list is the whole list: built-in names after its last
        // one would be offered under letters the site does not use.
        if (names > 0) {
            for (int i = names; i < MAX_LANGS; ++i) {
                std::memset(table.cLang_names[i], 0, sizeof table.cLang_names[i]);
            }
        }
    }
    table.iNum_langs = 0;
    while (table.iNum_langs < MAX_LANGS && table.cLang_names[table.iNum_langs][0] != '\0') {
        ++table.iNum_langs;
    }
}

bool MessageLoader::read_message(char* dest, int16_t longest, FILE* f) {
    if (!read_piece(f, cLng_line, sizeof cLng_line)) {
        return false;
    }
    const char* p = cLng_line;
    while (is_blank(*p)) {
        ++p;
    }
    int number = 0;
    for (int digits = 0; digits < LINE_NUMBER_DIGITS && *p >= '0' && *p <= '9'; ++digits, ++p) {
        number = number * 10 + (*p - '0');
    }
    if (number != iLng_line) {
        return false;
    }
    ++iLng_line;
    p = std::strchr(p, '"');
    if (p == nullptr) {
        return false;
    }
    ++p;
    // Copied aside first: a line that fails keeps the old text whole.
    char text[sizeof cLng_line];
    int n = 0;
    while (n < longest && p[n] != '"') {
        // The line end is not part of a text: a short text must be closed.
        if (p[n] == '\0' || p[n] == '\n') {
            return false;
        }
        text[n] = p[n];
        ++n;
    }
    std::memcpy(dest, text, static_cast<size_t>(n));
    dest[n] = '\0';
    return true;
}

MessageLoad MessageLoader::load_messages(const char* name) {
    iLng_line = 1;
    cLng_line[0] = '\0';
    char file_name[64];
    std::snprintf(file_name, sizeof file_name, "%s.lng", name);
    FILE* f = files_.open(file_name);
    if (f == nullptr) {
        screen_.put_error(ErrorLine::formatted, ERR_BEEP + ERR_WAIT, "%s", cLang_not_found);
        return MessageLoad::file_not_found;
    }
    for (const MessageField& m : MESSAGE_FIELDS) {
        if (!read_message(message_text(table_, m), m.longest, f)) {
            char shown[sizeof cLng_line];
            std::snprintf(shown, sizeof shown, "%s", cLng_line);
            shown[std::strcspn(shown, "\n")] = '\0';
            screen_.put_error(ErrorLine::formatted, ERR_BEEP + ERR_WAIT, "%s '%s'",
                              cLang_file_error, shown);
            std::fclose(f);
            return MessageLoad::bad_line;
        }
    }
    std::fclose(f);
    return MessageLoad::loaded;
}
