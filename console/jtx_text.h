// The message table: every text the interactive program shows, built in
// English and replaced line by line from the chosen language's file.
#pragma once

#include <cstdint>

// Each field holds its longest text and the terminator.
extern char cBaddir[48];
extern char cJtx_menu[7][51];
extern char cCreate_dir[54];
extern char cJobno_label[11];
extern char cJob_name_label[30];
extern char cMenuhelp[65];
extern char cNo_memory[43];
extern char cQues_help[49];
extern char cRevision[11];
extern char cTitle[55];
extern char cWarnmsg1[21];
extern char cWarnmsg2[20];
extern char cYesno[2][6]; // [0] NO, [1] YES
extern char cDiskerr[30];
extern char cDiskfull[21];
extern char cCvt_msg1[20];
extern char cCvt_msg2[20];

// Fixed texts, never loaded.
extern const char cNotice[];
extern const char cVersion[]; // "B1.00"
extern const char cLang_not_found[];
extern const char cLang_file_error[];

// The language directory (a DOS path, resolved through the drive map).
extern const char cLang_path[];
extern char cLang_names[20][21];
extern int16_t iNum_langs;
extern int16_t iLng_line;
extern char cLng_line[99];

// Puts every message and language name back to its built-in text.
void reset_message_table();

int16_t configure_language();
void read_language_list();
void show_language(int16_t entry);
int16_t load_messages(const char* name);
