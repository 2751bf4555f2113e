// The language list and the message files. Both are looked for in the
// language directory (a DOS path), then in the working directory, then in
// the program's own data directories.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class DriveMap;
class Screen;
struct MessageTable;

class LanguageFiles {
  public:
    // data_dirs: the program's own, in the order searched; empty entries are
    // passed over.
    LanguageFiles(const DriveMap& drives, std::vector<std::string> data_dirs)
        : drives_(drives), data_dirs_(std::move(data_dirs)) {}

    // The installed message files beside the running program, then, for a
    // program in the build tree, the source tree's lang/.
    static std::vector<std::string> installed_data_dirs();

    // nullptr when no directory holds the file.
    FILE* open(const char* file_name) const;

  private:
    const DriveMap& drives_;
    std::vector<std::string> data_dirs_;
};

// Names from "language.txt" into table; when it gives any, the list ends
// after them.
void read_language_list(MessageTable& table, const LanguageFiles& files);

// How the loading of a message file ended; after either failure its error
// has been shown.
enum class MessageLoad {
    loaded,         // every message read
    file_not_found, // in none of the places looked in; every text stays
    bad_line,       // a line failed; the texts of the lines before it stay loaded
};

// Reads one message file into a table, line by line.
class MessageLoader {
  public:
    static constexpr int LINE_PIECE = 98;

    MessageLoader(MessageTable& table, Screen& screen, const LanguageFiles& files)
        : table_(table), screen_(screen), files_(files) {}

    // name without ".lng".
    MessageLoad load_messages(const char* name);
    // One line of the message file into dest (at most longest characters);
    // true when the line was good. A failing line leaves dest as it was.
    bool read_message(char* dest, int16_t longest, FILE* f);

    int16_t iLng_line = 1; // the line number expected next
    // Message file lines are read in pieces of 98 characters, the line end
    // counted as one; a longer line's rest is the next line.
    char cLng_line[LINE_PIECE + 1] = {};

  private:
    MessageTable& table_;
    Screen& screen_;
    const LanguageFiles& files_;
};
