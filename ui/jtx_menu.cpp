/*
 * Runs the main menu of a converter that turns job files into plot files: single keys change the
 * settings, and 0 hands the chosen range to convert_jobs. The settings are globals, and the drive
 * and path strings are built from them, so a changed setting takes effect there only once its
 * build function has run. A ? in a job number entry builds stJob_list and opens the picker; a
 * confirmed 0 is filled in from the directory. Both the entry and the range search free that one
 * shared list, so a search must wait until the picker is done.
 */
#include "jtx_menu.h"

#include "console.h"
#include "dosfs.h"
#include "jtx_glob.h"
#include "jtx_run.h"
#include "jtx_subs.h"
#include "jtx_text.h"

#include <cstdio>
#include <cstring>

char cJob_drive = 'C';
char cTarget_drive = 'C';
char cLast_drive = 'C';
int16_t iNum_floppies = 1;
char cTarget_dir[26] = "\\jobs";
int32_t lStart_job = 0;
int32_t lEnd_job = 0;
int32_t lLow_job = 0;
int32_t lHigh_job = 0;
fname_rec* stJob_list = nullptr;

namespace {

constexpr int PAGE = 15;      // list rows of the picker
constexpr int LIST_ROW = 9;   // first list row
constexpr int VALUE_COL = 52; // column of the menu's values

// The working strings of the menu.
char cJob_drive_str[3];
char cTarget_drive_str[3];
char cTarget_path[28]; // drive, colon and 25 characters of directory

void build_drive_strings() {
    std::snprintf(cJob_drive_str, sizeof cJob_drive_str, "%c:", cJob_drive);
    std::snprintf(cTarget_drive_str, sizeof cTarget_drive_str, "%c:", cTarget_drive);
}

void build_target_path() {
    std::snprintf(cTarget_path, sizeof cTarget_path, "%s%s", cTarget_drive_str, cTarget_dir);
}

char upper_ascii(int key) {
    return static_cast<char>((key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key);
}

const char* yes_no_text() {
    return cYesno[iWarn_first == 1 ? 1 : 0];
}

// Leading decimal digits of a node's name; 0 when it begins otherwise.
int32_t node_number(const fname_rec* node) {
    // 64 bits keep the step from overflowing before the check: 9999999999 is cut to INT32_MAX,
    // while 0012 gives 12.
    int64_t v = 0;
    for (const char* p = node->cName; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<int32_t>(v);
}

void draw_menu() {
    build_drive_strings();
    build_target_path();
    lLow_job = 0;
    lHigh_job = 0;
    console().clear_screen();
    cv_message(0, 0, 0, 79, "%s    %s%s", cTitle, cRevision, cVersion);
    for (int line = 0; line < 6; ++line) {
        cv_message(static_cast<int16_t>(2 + line), 0, 0, 50, "%s", cJtx_menu[line]);
    }
    cv_message(2, VALUE_COL, 0, 1, "%c", cJob_drive);
    cv_message(3, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(lStart_job));
    cv_message(4, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(lEnd_job));
    cv_message(5, VALUE_COL, 0, 1, "%c", cTarget_drive);
    cv_message(6, VALUE_COL, 0, 25, "%s", cTarget_dir);
    cv_message(7, VALUE_COL, 0, 6, "%s", yes_no_text());
    cv_message(9, 0, 0, 50, "%s", cJtx_menu[6]);
    cv_message(iRow1, 0, 0, 64, "%s", cMenuhelp);
    cv_message(iRow4, 0, 0, 55, "%s", cNotice);
}

void edit_target_dir() {
    if (get_item(&stItem[2], 1) == KEY_ESC) {
        return;
    }
    build_target_path();
    if (exists(cTarget_path, EXISTS_DIR) == 1) {
        return;
    }
    buzz();
    cv_message(11, 0, 0, 53, "%s", cCreate_dir);
    int key = getkey();
    clear_line(11);
    // upper_ascii narrows to char, so an extended key such as 345 would turn into 89, the letter
    // Y; the test below 256 keeps it out.
    if (upper_ascii(key) == cYes && key < 256) {
        make_path(cTarget_path);
    }
}

void start_converter() {
    // One search serves both ends. With start 5, end 0 and jobs 3 to 40, only the end is replaced
    // and the run covers 5 to 40.
    if (lStart_job == 0 || lEnd_job == 0) {
        find_job_range(cJob_drive_str, &lLow_job, &lHigh_job);
    }
    if (lStart_job == 0) {
        lStart_job = lLow_job;
    }
    if (lEnd_job == 0) {
        lEnd_job = lHigh_job;
    }
    build_target_path();
    make_path(cTarget_path);
    clear_line(iRow1);
    cv_message(3, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(lStart_job));
    cv_message(4, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(lEnd_job));
    convert_jobs(cJob_drive_str, cTarget_path, lStart_job, lEnd_job);
}

// Repaints one list row in place. selected must lie from top to top + PAGE - 1: 20 with top 15
// falls on row 14.
void draw_selection(int selected, int top, const fname_rec* node, int width, int16_t inverse) {
    cv_message(static_cast<int16_t>(selected - top + LIST_ROW), 0, inverse,
               static_cast<int16_t>(width), "%s", node->cName);
}

} // namespace

void init_disk_info() {
    cJob_drive = dos_current_drive();
    cTarget_drive = cJob_drive;
    // The drive count, as the select-drive service returns it.
    cLast_drive = static_cast<char>('A' + dos_logical_drives() - 1);
    // Only drives reachable from C without a gap are offered.
    char last = 'B';
    // With five drives the bound is E; if D: has no root directory, the loop stops and C is the
    // last letter even when E exists.
    for (char letter = 'C'; letter <= cLast_drive; ++letter) {
        char root[4];
        std::snprintf(root, sizeof root, "%c:\\", letter);
        if (exists(root, EXISTS_DIR) == 0) {
            break;
        }
        last = letter;
    }
    cLast_drive = last;
    iNum_floppies = static_cast<int16_t>(dos_floppies());
}

// The floppy test comes before the wrap: with one floppy and last letter D the cycle runs A, C, D,
// A.
char next_drive(char letter) {
    ++letter;
    if (letter == 'B' && iNum_floppies < 2) {
        ++letter;
    }
    if (letter > cLast_drive) {
        letter = 'A';
    }
    return letter;
}

void jtx_menu() {
    draw_menu();
    for (;;) {
        int key = getkey();
        switch (key) {
        case '1':
            cJob_drive = next_drive(cJob_drive);
            cv_message(2, VALUE_COL, 0, 1, "%c", cJob_drive);
            build_drive_strings();
            break;
        case '2':
            get_job_number(cJob_drive_str, 0);
            break;
        case '3':
            get_job_number(cJob_drive_str, 1);
            break;
        case '4':
            cTarget_drive = next_drive(cTarget_drive);
            cv_message(5, VALUE_COL, 0, 1, "%c", cTarget_drive);
            build_drive_strings();
            break;
        case '5':
            edit_target_dir();
            break;
        case '6':
            iWarn_first = iWarn_first == 1 ? 0 : 1;
            cv_message(7, VALUE_COL, 0, 6, "%s", yes_no_text());
            break;
        case '0':
            start_converter();
            draw_menu();
            break;
        case KEY_ESC:
            return;
        default:
            buzz();
            break;
        }
    }
}

int16_t exists(const char* path, uint16_t mode) {
    uint16_t found = 0;
    if (!dos_stat(path, &found)) {
        return 0;
    }
    return (found & mode) == mode ? 1 : 0;
}

// Cuts the text at each backslash and creates the part before it if missing, then does the same
// for the whole text. C:\jobs\new gives C:\jobs, then C:\jobs\new, since a parent has to exist
// before its child. path must be writable.
int16_t make_path(char* path) {
    int16_t result = 1;
    char* scan = path;
    while (result == 1) {
        char* slash = std::strchr(scan, '\\');
        if (slash == nullptr) {
            break;
        }
        *slash = '\0';
        bool bare_drive = std::strlen(path) == 2 && path[1] == ':';
        if (path[0] != '\0' && !bare_drive && exists(path, EXISTS_DIR) == 0 &&
            dos_mkdir(path) != 0) {
            put_error(4, ERR_BEEP + ERR_WAIT, "%s", cBaddir);
            result = 0;
        }
        *slash = '\\';
        scan = slash + 1;
    }
    if (exists(path, EXISTS_DIR) == 0 && dos_mkdir(path) != 0) {
        put_error(4, ERR_BEEP + ERR_WAIT, "%s", cBaddir);
        result = 0;
    }
    return result;
}

int get_job_number(const char* drive, int field) {
    ITEM* item = &stItem[field];
    cv_message(iRow1, 0, 0, 79, "%s", cQues_help);
    int key = get_item(item, 1);
    clear_to_right(iRow1, 0, 79);
    if (key == '?') {
        free_fnames(&stJob_list);
        stJob_list = make_f_list(drive, cJob_path, "*", ".job", FLIST_HEADERS);
        key = pick_job(item);
    }
    // A 0 kept with any key but Esc means the lowest or highest job. The cached range spares the
    // second search: with jobs 3 to 40, a 0 in both fields reads the directory once.
    if (key != KEY_ESC) {
        if (field == 0) {
            if (lStart_job == 0) {
                if (lLow_job == 0) {
                    find_job_range(drive, &lLow_job, &lHigh_job);
                }
                lStart_job = lLow_job;
            }
        } else {
            if (lEnd_job == 0) {
                if (lHigh_job == 0) {
                    find_job_range(drive, &lLow_job, &lHigh_job);
                }
                lEnd_job = lHigh_job;
            }
        }
    }
    get_item(item, 0);
    // The picker clears rows 6 to 23, so the two settings there are drawn again, whether or not it
    // was opened.
    cv_message(6, 0, 0, 50, "%s", cJtx_menu[4]);
    cv_message(7, 0, 0, 50, "%s", cJtx_menu[5]);
    cv_message(6, VALUE_COL, 0, 25, "%s", cTarget_dir);
    cv_message(7, VALUE_COL, 0, 6, "%s", yes_no_text());
    cv_message(iRow1, 0, 0, 64, "%s", cMenuhelp);
    cv_message(iRow4, 0, 0, 55, "%s", cNotice);
    free_fnames(&stJob_list);
    return key;
}

// The list is sorted by name, so its first and last nodes bound the range. An empty directory
// yields 1 and 1, which leaves a run with one number to try.
void find_job_range(const char* drive, int32_t* low, int32_t* high) {
    free_fnames(&stJob_list);
    stJob_list = make_f_list(drive, cJob_path, "*", ".job", 0);
    if (stJob_list == nullptr) {
        *low = 1;
        *high = 1;
    } else {
        *low = node_number(stJob_list);
        *high = node_number(find_name(stJob_list, iLi_num_names - 1));
    }
    free_fnames(&stJob_list);
}

// Each pass of the loop stores the selected job's number in the item, highlights its row and lets
// get_item wait for the key that moves the selection or ends the loop. The item's value must be an
// int32_t.
int pick_job(ITEM* item) {
    for (int16_t row = 6; row <= 23; ++row) {
        clear_line(row);
    }
    // stJob_limits is put back at the end, so both exits go through the bottom of the function.
    item->pvLimits = &stJob_list_limits;
    int width = item->cValue_width;
    int32_t* value = static_cast<int32_t*>(item->pvValue);
    int32_t opened_with = *value;

    char name[16];
    // Job files carry four digits, so 12 is looked up as 0012; a number not in the list selects
    // the last job.
    std::snprintf(name, sizeof name, "%04ld", static_cast<long>(*value));
    int selected = find_name_index(stJob_list, name);
    if (cNot_found) {
        selected = iLi_num_names - 1;
    }
    cv_message(7, 0, 0, 10, "%s", cJobno_label);
    cv_message(7, 10, 0, 24, "%s", cJob_name_label);
    cv_message(8, 0, 0, 36, "%s", "--------  ------------------------");
    // An empty list selects -1, which still shows the first page.
    int top = selected / PAGE * PAGE;
    show_list(stJob_list, top, 1, PAGE, LIST_ROW, 0);

    const int count = iLi_num_names;
    int key;
    for (;;) {
        fname_rec* node = find_name(stJob_list, selected);
        // An empty list has no node: the value stays as it was and nothing is highlighted.
        if (node != nullptr) {
            *value = node_number(node);
            draw_selection(selected, top, node, width, 1);
        }
        key = get_item(item, 1);
        // The highlight is removed before the move, while selected and top still describe the
        // screen.
        if (node != nullptr) {
            draw_selection(selected, top, node, width, 0);
        }
        if (key == KEY_ENTER) {
            break;
        }
        if (key == KEY_ESC) {
            *value = opened_with;
            break;
        }
        bool redraw = false;
        if (key == KEY_UP) {
            --selected;
            if (selected < top) {
                if (top > 0) {
                    --top;
                } else {
                    selected = 0;
                }
                redraw = true;
            }
        } else if (key == KEY_DOWN) {
            ++selected;
            // Within the page only the end of the list can stop the move; past its last row the
            // page scrolls by one, if more jobs follow.
            if (selected < top + PAGE) {
                if (selected >= count) {
                    selected = count - 1;
                }
            } else {
                if (count > top + PAGE) {
                    ++top;
                } else {
                    selected = count - 1;
                }
                redraw = true;
            }
        } else if (key == KEY_PGUP) {
            if (top > 0) {
                top = top - PAGE < 0 ? 0 : top - PAGE;
                selected = selected - PAGE < 0 ? 0 : selected - PAGE;
                redraw = true;
            }
        } else if (key == KEY_PGDN) {
            if (count > top + PAGE) {
                // The last page is kept full: with 40 jobs, top 15 and selected 20 become 25 and
                // 35.
                top = top + PAGE > count - PAGE ? count - PAGE : top + PAGE;
                selected = selected + PAGE > count - 1 ? count - 1 : selected + PAGE;
                redraw = true;
            }
        }
        if (redraw) {
            show_list(stJob_list, top, 1, PAGE, LIST_ROW, 0);
        }
    }
    for (int16_t row = 6; row <= 23; ++row) {
        clear_line(row);
    }
    cv_message(9, 0, 0, 50, "%s", cJtx_menu[6]);
    item->pvLimits = &stJob_limits;
    return key;
}
