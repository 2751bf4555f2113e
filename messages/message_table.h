// The message table: every text the interactive program shows, built in
// English and replaced line by line from the chosen language's file, and
// the names the language screen offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

constexpr int MAX_LANGS = 20;
constexpr int LANG_NAME_LEN = 20;

struct MessageTable {
    MessageTable() { reset(); }
    // Puts every message and language name back to its built-in text.
    void reset();

    // The messages first, in the message file's order, each holding its
    // longest text and the terminator: MESSAGE_FIELDS below describes them
    // and is checked against them.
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
    char cYesno[2][6]; // [0] NO, [1] YES: indexed by a 0/1 flag
    char cDiskerr[30];
    char cDiskfull[21];
    char cCvt_msg1[20];
    char cCvt_msg2[20];

    char cLang_names[MAX_LANGS][LANG_NAME_LEN + 1];
    int16_t iNum_langs;
};

// One message: where its field stands in the table, the longest text its
// line of the message file may give, and its built-in text.
struct MessageField {
    const char* name; // as the program names the field
    size_t offset;    // of the field in MessageTable
    int16_t longest;  // the field holds this many characters and the terminator
    const char* builtin;
};

// The one description of the messages: line n of a message file is entry
// n - 1. The built-in texts, the file's reader and the tests all walk it.
inline constexpr MessageField MESSAGE_FIELDS[] = {
    {"cBaddir", offsetof(MessageTable, cBaddir), 47,
     "*** ERROR *** Could not make directory.        "},
    {"cJtx_menu[0]", offsetof(MessageTable, cJtx_menu[0]), 50,
     "1  ZUB 3 Drive                                    "},
    {"cJtx_menu[1]", offsetof(MessageTable, cJtx_menu[1]), 50,
     "2  Starting Job Number                            "},
    {"cJtx_menu[2]", offsetof(MessageTable, cJtx_menu[2]), 50,
     "3  Ending Job Number                              "},
    {"cJtx_menu[3]", offsetof(MessageTable, cJtx_menu[3]), 50,
     "4  Tolvane Designdesk Drive                       "},
    {"cJtx_menu[4]", offsetof(MessageTable, cJtx_menu[4]), 50,
     "5  Tolvane Designdesk Directory                   "},
    {"cJtx_menu[5]", offsetof(MessageTable, cJtx_menu[5]), 50,
     "6  Warn Before Replacing Files                    "},
    {"cJtx_menu[6]", offsetof(MessageTable, cJtx_menu[6]), 50,
     "0  Start Converter                                "},
    {"cCreate_dir", offsetof(MessageTable, cCreate_dir), 53,
     "Directory does not exist.  Create (Y/N)?             "},
    {"cJobno_label", offsetof(MessageTable, cJobno_label), 10, "Job #     "},
    {"cJob_name_label", offsetof(MessageTable, cJob_name_label), 29,
     "Job Name                     "},
    {"cMenuhelp", offsetof(MessageTable, cMenuhelp), 64,
     "Use numbers to make selections, press 0 when done.              "},
    {"cNo_memory", offsetof(MessageTable, cNo_memory), 42,
     "*** ERROR *** Out of Memory.              "},
    {"cQues_help", offsetof(MessageTable, cQues_help), 48,
     "Type ? for a list of existing jobs.             "},
    {"cRevision", offsetof(MessageTable, cRevision), 10, "Revision  "},
    {"cTitle", offsetof(MessageTable, cTitle), 54, "ZUB 3 to Tolvane Designdesk Job Converter    "},
    {"cWarnmsg1", offsetof(MessageTable, cWarnmsg1), 20, "*** WARNING *** file"},
    {"cWarnmsg2", offsetof(MessageTable, cWarnmsg2), 19, "exists.  Overwrite?"},
    {"cYesno[0]", offsetof(MessageTable, cYesno[0]), 5, "NO   "},
    {"cYesno[1]", offsetof(MessageTable, cYesno[1]), 5, "YES  "},
    {"cDiskerr", offsetof(MessageTable, cDiskerr), 29, "Disk Error                   "},
    {"cDiskfull", offsetof(MessageTable, cDiskfull), 20, "Disk Full           "},
    {"cCvt_msg1", offsetof(MessageTable, cCvt_msg1), 19, "Converting job     "},
    {"cCvt_msg2", offsetof(MessageTable, cCvt_msg2), 19, "to plot file       "},
};
constexpr int MESSAGE_COUNT = static_cast<int>(std::size(MESSAGE_FIELDS));

// The fields of MessageTable and the rows above are written apart; this
// holds them together: each row's field starts where the one before ends and
// is exactly its longest text and a terminator long, the last one ends where
// the language names begin, and every built-in text fits.
consteval bool message_fields_match_the_table() {
    size_t at = 0;
    for (const MessageField& f : MESSAGE_FIELDS) {
        if (f.offset != at || std::string_view(f.builtin).size() > static_cast<size_t>(f.longest)) {
            return false;
        }
        at += static_cast<size_t>(f.longest) + 1;
    }
    return at == offsetof(MessageTable, cLang_names);
}
static_assert(message_fields_match_the_table(),
              "MESSAGE_FIELDS and the fields of MessageTable have come apart");

// The field of one message in a table.
char* message_text(MessageTable& table, const MessageField& field);
const char* message_text(const MessageTable& table, const MessageField& field);

// Fixed texts, never loaded.
// Shown on the language screen and under the menu alike: Esc leaves both.
constexpr char cNotice[] = "Press Esc to leave the converter."; // at most 55 characters
constexpr char cVersion[] = "B1.00";
constexpr char cLang_not_found[] = "*** ERROR *** Language file not found.           ";
constexpr char cLang_file_error[] = "Language file error, in line               ";

// The language directory (a DOS path, resolved through the drive map).
constexpr char cLang_path[] = "c:\\windows\\hbn";
