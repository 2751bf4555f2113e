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
    void draw_menu();
    void edit_target_dir();
    void start_converter();

    UiContext& ui_;
    Screen& screen_;
    const MessageTable& text_;
    Settings& settings_;
    std::array<ITEM, 3> stItem;
    char cJob_drive_str[3] = {};
    char cTarget_drive_str[3] = {};
    char cTarget_path[28] = {}; // drive, colon and 25 characters of directory
};

void MainMenu::build_drive_strings() {
    std::snprintf(cJob_drive_str, sizeof cJob_drive_str, "%c:", settings_.cJob_drive);
    std::snprintf(cTarget_drive_str, sizeof cTarget_drive_str, "%c:", settings_.cTarget_drive);
}

void MainMenu::build_target_path() {
    std::snprintf(cTarget_path, sizeof cTarget_path, "%s%s", cTarget_drive_str,
                  settings_.cTarget_dir);
}

void MainMenu::draw_menu() {
    build_drive_strings();
    build_target_path();
    settings_.lLow_job = 0;
    settings_.lHigh_job = 0;
    screen_.console().clear_screen();
    screen_.cv_message(0, 0, 0, 79, "%s    %s%s", text_.cTitle, text_.cRevision, cVersion);
    for (int line = 0; line < 6; ++line) {
        screen_.cv_message(static_cast<int16_t>(2 + line), 0, 0, 50, "%s", text_.cJtx_menu[line]);
    }
    screen_.cv_message(2, VALUE_COL, 0, 1, "%c", settings_.cJob_drive);
    screen_.cv_message(3, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(settings_.lStart_job));
    screen_.cv_message(4, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(settings_.lEnd_job));
    screen_.cv_message(5, VALUE_COL, 0, 1, "%c", settings_.cTarget_drive);
    screen_.cv_message(6, VALUE_COL, 0, 25, "%s", settings_.cTarget_dir);
    screen_.cv_message(7, VALUE_COL, 0, 6, "%s", yes_no_text(ui_));
    screen_.cv_message(9, 0, 0, 50, "%s", text_.cJtx_menu[6]);
    screen_.cv_message(screen_.iRow1, 0, 0, 64, "%s", text_.cMenuhelp);
    screen_.cv_message(screen_.iRow4, 0, 0, 55, "%s", cNotice);
}

void MainMenu::edit_target_dir() {
    if (get_item(screen_, &stItem[2], 1) == keys::esc) {
        return;
    }
    build_target_path();
    if (exists(ui_.drives, cTarget_path, DOS_MODE_DIR) == 1) {
        return;
    }
    screen_.buzz();
    screen_.cv_message(11, 0, 0, 53, "%s", text_.cCreate_dir);
    int key = screen_.getkey();
    screen_.clear_line(11);
    if (keys::is_character(key) && static_cast<char>(ascii_upper(key)) == settings_.cYes) {
        make_path(ui_, cTarget_path);
    }
}

void MainMenu::start_converter() {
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
    screen_.cv_message(3, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(settings_.lStart_job));
    screen_.cv_message(4, VALUE_COL, 0, 4, "%-4ld", static_cast<long>(settings_.lEnd_job));
    convert_jobs(ui_, cJob_drive_str, cTarget_path, settings_.lStart_job, settings_.lEnd_job);
}

void MainMenu::run() {
    draw_menu();
    for (;;) {
        int key = screen_.getkey();
        switch (key) {
        case '1':
            settings_.cJob_drive = next_drive(settings_, settings_.cJob_drive);
            screen_.cv_message(2, VALUE_COL, 0, 1, "%c", settings_.cJob_drive);
            build_drive_strings();
            break;
        case '2':
            get_job_number(ui_, &stItem[0], cJob_drive_str, 0);
            break;
        case '3':
            get_job_number(ui_, &stItem[1], cJob_drive_str, 1);
            break;
        case '4':
            settings_.cTarget_drive = next_drive(settings_, settings_.cTarget_drive);
            screen_.cv_message(5, VALUE_COL, 0, 1, "%c", settings_.cTarget_drive);
            build_drive_strings();
            break;
        case '5':
            edit_target_dir();
            break;
        case '6':
            settings_.iWarn_first = settings_.iWarn_first == 1 ? 0 : 1;
            screen_.cv_message(7, VALUE_COL, 0, 6, "%s", yes_no_text(ui_));
            break;
        case '0':
            start_converter();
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
    return {{
        {ITEM_EDIT, 3, 0, text.cJtx_menu[1], 3, 52, 4, ITEM_LONG, &stJob_limits,
         &settings.lStart_job},
        {ITEM_EDIT, 4, 0, text.cJtx_menu[2], 4, 52, 4, ITEM_LONG, &stJob_limits,
         &settings.lEnd_job},
        {ITEM_EDIT, 6, 0, text.cJtx_menu[4], 6, 52, 25, ITEM_TEXT, &stDir_limits,
         settings.cTarget_dir},
    }};
}

const char* yes_no_text(const UiContext& ui) {
    return ui.text.cYesno[ui.settings.iWarn_first == 1 ? 1 : 0];
}

void init_disk_info(Settings& settings, const DriveMap& drives) {
    settings.cJob_drive = drives.current_drive();
    settings.cTarget_drive = settings.cJob_drive;
    // The drive count, as the select-drive service returns it.
    settings.cLast_drive = static_cast<char>('A' + drives.logical_drives() - 1);
    // Only drives reachable from C without a gap are offered.
    char last = 'B';
    for (char letter = 'C'; letter <= settings.cLast_drive; ++letter) {
        char root[4];
        std::snprintf(root, sizeof root, "%c:\\", letter);
        if (exists(drives, root, DOS_MODE_DIR) == 0) {
            break;
        }
        last = letter;
    }
    settings.cLast_drive = last;
    settings.iNum_floppies = static_cast<int16_t>(drives.floppies());
}

char next_drive(const Settings& settings, char letter) {
    ++letter;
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
