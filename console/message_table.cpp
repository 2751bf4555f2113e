/*
 * Fills the table with its English texts and language names, overwriting whatever was loaded. The
 * constructor relies on it: the fields have no initial values of their own, so one left out here
 * would hold indeterminate bytes in a new table.
 */
#include "message_table.h"

#include <cstdio>
#include <cstring>

namespace {

// N comes from the field itself, so a text too long is cut to N - 1 characters and still
// terminated.
template <size_t N> void put_text(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

const char* const cBuiltin_names[11] = {
    "English", "Francais", "Espanol", "Italiano", "Deutsch",   "Nederlands",
    "Svenska", "Norsk",    "Suomi",   "Dansk",    "Portugues",
};

} // namespace

void MessageTable::reset() {
    put_text(cBaddir, "*** ERROR *** Could not make directory.        ");
    put_text(cJtx_menu[0], "1  ZUB 3 Drive                                    ");
    put_text(cJtx_menu[1], "2  Starting Job Number                            ");
    put_text(cJtx_menu[2], "3  Ending Job Number                              ");
    put_text(cJtx_menu[3], "4  Tolvane Designdesk Drive                       ");
    put_text(cJtx_menu[4], "5  Tolvane Designdesk Directory                   ");
    put_text(cJtx_menu[5], "6  Warn Before Replacing Files                    ");
    put_text(cJtx_menu[6], "0  Start Converter                                ");
    put_text(cCreate_dir, "Directory does not exist.  Create (Y/N)?             ");
    put_text(cJobno_label, "Job #     ");
    put_text(cJob_name_label, "Job Name                     ");
    put_text(cMenuhelp, "Use numbers to make selections, press 0 when done.              ");
    put_text(cNo_memory, "*** ERROR *** Out of Memory.              ");
    put_text(cQues_help, "Type ? for a list of existing jobs.             ");
    put_text(cRevision, "Revision  ");
    put_text(cTitle, "ZUB 3 to Tolvane Designdesk Job Converter    ");
    put_text(cWarnmsg1, "*** WARNING *** file");
    put_text(cWarnmsg2, "exists.  Overwrite?");
    put_text(cYesno[0], "NO   ");
    put_text(cYesno[1], "YES  ");
    put_text(cDiskerr, "Disk Error                   ");
    put_text(cDiskfull, "Disk Full           ");
    put_text(cCvt_msg1, "Converting job     ");
    put_text(cCvt_msg2, "to plot file       ");

    // The 20 and 11 must stay in step with MAX_LANGS and the size of cBuiltin_names.
    for (int i = 0; i < 20; ++i) {
        std::memset(cLang_names[i], 0, sizeof cLang_names[i]);
        if (i < 11) {
            // Built-in names are blank-filled to 20 characters.
            std::memset(cLang_names[i], ' ', 20);
            // Copied without its terminator to keep the blanks: "English" is 7 letters, 13 blanks,
            // then the zero left by the first memset. Slots 11 to 19 stay empty strings.
            std::memcpy(cLang_names[i], cBuiltin_names[i], std::strlen(cBuiltin_names[i]));
        }
    }
    // Zero even though eleven names now stand in the list.
    iNum_langs = 0;
}
