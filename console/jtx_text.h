// The message table: every text the interactive program shows, built in
// English and replaced line by line from the chosen language's file.
#pragma once

#include <cstdint>
#include <cstdio>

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
extern const char cNotice[];  // at most 55 characters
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

// 1 when a language was chosen (whether or not its file loaded), 0 on Esc.
int16_t configure_language();
// Names from "language.txt"; when it gives any, the list ends after them.
void read_language_list();
void show_language(int16_t entry);
// name without ".lng"; 1 when all 24 messages were read, else 0 after the
// error has been shown. Texts of the lines before a failure stay loaded.
int16_t load_messages(const char* name);
// One line of the message file into dest (at most longest characters);
// 1 when the line was good. A failing line leaves dest as it was.
int16_t read_message(char* dest, int16_t longest, FILE* f);
// The program's own data directory, searched after the language directory
// and the working directory. nullptr: the installed one, then the source
// tree's lang/ (the default); "": none.
void set_lang_data_dir(const char* dir);
