// The message table: every text the interactive program shows, built in
// English and replaced line by line from the chosen language's file, and
// the names the language screen offers.
#pragma once

#include <cstdint>

constexpr int MAX_LANGS = 20;
constexpr int LANG_NAME_LEN = 20;

struct MessageTable {
    MessageTable() { reset(); }
    // Puts every message and language name back to its built-in text.
    void reset();

    // Each field holds its longest text and the terminator.
    char cBaddir[48];
    char cJtx_menu[7][51];
    char cCreate_dir[54];
    char cJobno_label[11];
    char cJob_name_label[30];
    char cMenuhelp[65];
    char cNo_memory[43];
    char cQues_help[49];
    char cRevision[11];
    char cTitle[55];
    char cWarnmsg1[21];
    char cWarnmsg2[20];
    char cYesno[2][6]; // [0] NO, [1] YES
    char cDiskerr[30];
    char cDiskfull[21];
    char cCvt_msg1[20];
    char cCvt_msg2[20];

    char cLang_names[MAX_LANGS][LANG_NAME_LEN + 1];
    int16_t iNum_langs;
};

// Fixed texts, never loaded.
// Shown on the language screen and under the menu alike: Esc leaves both.
constexpr char cNotice[] = "Press Esc to leave the converter."; // at most 55 characters
constexpr char cVersion[] = "B1.00";
constexpr char cLang_not_found[] = "*** ERROR *** Language file not found.           ";
constexpr char cLang_file_error[] = "Language file error, in line               ";

// The language directory (a DOS path, resolved through the drive map).
constexpr char cLang_path[] = "c:\\windows\\hbn";
