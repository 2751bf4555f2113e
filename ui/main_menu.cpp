/*
 * Runs the main menu as one MainMenu object per visit: run draws the screen, then turns keys into
 * a change of the shared Settings, a repaint of that value, or a conversion run. Drive and path
 * strings are copies derived from the settings, so they are rebuilt after a change and before a
 * callee gets them. Entry fields from menu_items write straight into the settings, which therefore
 * keep their values when the menu is left. init_disk_info has to fill in the drive letters and the
 * floppy count before next_drive can cycle them.
 */
#include "main_menu.h"

#include "ascii_case.h"
#include "console.h"
#include "dos_paths.h"
#include "drive_map.h"
#include "job_picker.h"
#include "message_table.h"
#include "range_run.h"
#include "settings.h"
#include "ui_context.h"

#include <cstdio>

using zub3::ascii_upper;

// The entry field and cTarget_path both take TARGET_DIR_WIDTH as the directory's length, so the
// setting's buffer must hold exactly that plus the terminator.
static_assert(sizeof Settings::cTarget_dir == TARGET_DIR_WIDTH + 1);

namespace {

// One visit of the menu: the fields and the working strings built from the
// settings.
class MainMenu {
  public:
    explicit MainMenu(UiContext& ui)
        : ui_(ui), screen_(ui.screen), text_(ui.text), settings_(ui.settings),
          stItem(menu_items(ui.settings, ui.text)) {}

    void run();

  private:
    void build_drive_strings();
    void build_target_path();
    void show_job_drive();
    void show_job_numbers();
    void show_target_drive();
    void draw_menu();
    void edit_target_dir();
    void start_converter();

    UiContext& ui_;
    Screen& screen_;
    const MessageTable& text_;
    Settings& settings_;
    // Its entries point into the settings, which must outlive the object.
    std::array<ITEM, 3> stItem;
    char cJob_drive_str[3] = {};
    char cTarget_drive_str[3] = {};
    char cTarget_path[2 + TARGET_DIR_WIDTH + 1] = {}; // drive, colon and the directory
};

void MainMenu::build_drive_strings() {
    std::snprintf(cJob_drive_str, sizeof cJob_drive_str, "%c:", settings_.cJob_drive);
    std::snprintf(cTarget_drive_str, sizeof cTarget_drive_str, "%c:", settings_.cTarget_drive);
}

// Copies cTarget_drive_str, so build_drive_strings has to run first; drive D with \jobs gives
// D:\jobs.
void MainMenu::build_target_path() {
    std::snprintf(cTarget_path, sizeof cTarget_path, "%s%s", cTarget_drive_str,
                  settings_.cTarget_dir);
}

void MainMenu::show_job_drive() {
    screen_.cv_message(setting_row(LINE_JOB_DRIVE), VALUE_COL, 0, DRIVE_WIDTH, "%c",
                       settings_.cJob_drive);
}

void MainMenu::show_job_numbers() {
    screen_.cv_message(setting_row(LINE_START_JOB), VALUE_COL, 0, JOB_NUMBER_WIDTH, "%-4ld",
                       static_cast<long>(settings_.lStart_job));
    screen_.cv_message(setting_row(LINE_END_JOB), VALUE_COL, 0, JOB_NUMBER_WIDTH, "%-4ld",
                       static_cast<long>(settings_.lEnd_job));
}

void MainMenu::show_target_drive() {
    screen_.cv_message(setting_row(LINE_TARGET_DRIVE), VALUE_COL, 0, DRIVE_WIDTH, "%c",
                       settings_.cTarget_drive);
}

void MainMenu::draw_menu() {
    build_drive_strings();
    build_target_path();
    // 0 marks the range as unknown, so jobs added since the last drawing are found by the next
    // search.
    settings_.lLow_job = 0;
    settings_.lHigh_job = 0;
    screen_.console().clear_screen();
    show_title(screen_, text_);
    // Relies on the menu lines from LINE_JOB_DRIVE to LINE_WARN having consecutive values.
    for (int line = LINE_JOB_DRIVE; line <= LINE_WARN; ++line) {
        show_menu_line(screen_, text_, static_cast<MenuLine>(line));
    }
    show_job_drive();
    show_job_numbers();
    show_target_drive();
    show_target_dir(ui_);
    show_warn_setting(ui_);
    show_menu_line(screen_, text_, LINE_START_CONVERTER);
    show_menu_help(screen_, text_);
    show_notice(screen_);
}

void MainMenu::edit_target_dir() {
    if (get_item(screen_, &stItem[FIELD_TARGET_DIR], ItemMode::edit) == keys::esc) {
        return;
    }
    build_target_path();
    if (exists(ui_.drives, cTarget_path, DOS_MODE_DIR)) {
        return;
    }
    screen_.buzz();
    screen_.cv_message(CREATE_DIR_ROW, 0, 0, CREATE_DIR_WIDTH, "%s", text_.cCreate_dir);
    int key = screen_.getkey();
    screen_.clear_line(CREATE_DIR_ROW);
    // The whole key code is checked before the narrowing to char, which could otherwise turn a
    // larger code into the Yes letter. Any other answer keeps the new text without creating the
    // directory.
    if (keys::is_character(key) && static_cast<char>(ascii_upper(key)) == settings_.cYes) {
        make_path(ui_, cTarget_path);
    }
}

void MainMenu::start_converter() {
    // A 0 stands for the lowest or highest existing job. With start 0, end 20 and jobs 3 to 40,
    // the search runs once, the start becomes 3 and the typed 20 stays. The 3 is stored in the
    // settings, so the next run needs no search.
    if (settings_.lStart_job == 0 || settings_.lEnd_job == 0) {
        find_job_range(ui_, cJob_drive_str, &settings_.lLow_job, &settings_.lHigh_job);
    }
    if (settings_.lStart_job == 0) {
        settings_.lStart_job = settings_.lLow_job;
    }
    if (settings_.lEnd_job == 0) {
        settings_.lEnd_job = settings_.lHigh_job;
    }
    build_target_path();
    make_path(ui_, cTarget_path);
    screen_.clear_line(screen_.iRow1);
    show_job_numbers();
    convert_jobs(ui_, cJob_drive_str, cTarget_path, settings_.lStart_job, settings_.lEnd_job);
}

void MainMenu::run() {
    draw_menu();
    for (;;) {
        int key = screen_.getkey();
        switch (key) {
        case '1':
            settings_.cJob_drive = next_drive(settings_, settings_.cJob_drive);
            show_job_drive();
            build_drive_strings();
            break;
        case '2':
            get_job_number(ui_, &stItem[FIELD_START_JOB], cJob_drive_str, FIELD_START_JOB);
            break;
        case '3':
            get_job_number(ui_, &stItem[FIELD_END_JOB], cJob_drive_str, FIELD_END_JOB);
            break;
        case '4':
            settings_.cTarget_drive = next_drive(settings_, settings_.cTarget_drive);
            show_target_drive();
            build_drive_strings();
            break;
        case '5':
            edit_target_dir();
            break;
        case '6':
            settings_.iWarn_first = settings_.iWarn_first == 1 ? 0 : 1;
            show_warn_setting(ui_);
            break;
        case '0':
            start_converter();
            // A full redraw removes what the run left on the screen and also drops the cached job
            // range.
            draw_menu();
            break;
        case keys::esc:
            return;
        default:
            screen_.buzz();
            break;
        }
    }
}

} // namespace

std::array<ITEM, 3> menu_items(Settings& settings, const MessageTable& text) {
    // Each field stands on its line's row: the label at column 0, the value
    // where the menu shows it.
    const auto field = [&](MenuLine line, int16_t width, uint8_t type, const void* limits,
                           void* value) {
        // Row numbers are stored in a byte, so a menu line must stand below row 256.
        const auto row = static_cast<uint8_t>(setting_row(line));
        return ITEM{ITEM_EDIT,
                    row,
                    0,
                    text.cJtx_menu[line],
                    row,
                    VALUE_COL,
                    static_cast<uint8_t>(width),
                    type,
                    limits,
                    value};
    };
    // The order is fixed by the FIELD_ constants that index this array.
    return {{
        field(LINE_START_JOB, JOB_NUMBER_WIDTH, ITEM_LONG, &stJob_limits, &settings.lStart_job),
        field(LINE_END_JOB, JOB_NUMBER_WIDTH, ITEM_LONG, &stJob_limits, &settings.lEnd_job),
        field(LINE_TARGET_DIR, TARGET_DIR_WIDTH, ITEM_TEXT, &stDir_limits, settings.cTarget_dir),
    }};
}

void show_target_dir(const UiContext& ui) {
    ui.screen.cv_message(setting_row(LINE_TARGET_DIR), VALUE_COL, 0, TARGET_DIR_WIDTH, "%s",
                         ui.settings.cTarget_dir);
}

void show_warn_setting(const UiContext& ui) {
    // Any value but 1 reads as off, as in the toggle of key 6.
    ui.screen.cv_message(setting_row(LINE_WARN), VALUE_COL, 0, YES_NO_WIDTH, "%s",
                         ui.text.cYesno[ui.settings.iWarn_first == 1 ? 1 : 0]);
}

void init_disk_info(Settings& settings, const DriveMap& drives) {
    settings.cJob_drive = drives.current_drive();
    settings.cTarget_drive = settings.cJob_drive;
    // The drive count, as the select-drive service returns it.
    settings.cLast_drive = static_cast<char>('A' + drives.logical_drives() - 1);
    // Only drives reachable from C without a gap are offered.
    char last = 'B';
    // The first letter without a root directory ends the search: with C and E but no D, C is last,
    // and with no C only A and B remain.
    for (char letter = 'C'; letter <= settings.cLast_drive; ++letter) {
        char root[4];
        std::snprintf(root, sizeof root, "%c:\\", letter);
        if (!exists(drives, root, DOS_MODE_DIR)) {
            break;
        }
        last = letter;
    }
    settings.cLast_drive = last;
    settings.iNum_floppies = static_cast<int16_t>(drives.floppies());
}

char next_drive(const Settings& settings, char letter) {
    ++letter;
    // Skipping B comes before the wrap, so with one floppy and last letter B, A moves to C, which
    // is past the end, and returns to A.
    if (letter == 'B' && settings.iNum_floppies < 2) {
        ++letter;
    }
    if (letter > settings.cLast_drive) {
        letter = 'A';
    }
    return letter;
}

void jtx_menu(UiContext& ui) {
    MainMenu menu(ui);
    menu.run();
}
