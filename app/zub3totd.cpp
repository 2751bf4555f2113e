// zub3totd JOB PLOT converts one job silently; any other argument count
// starts the interactive program. Exit status 1 means success and 0
// failure: callers of the batch mode rely on this inverted convention.
#include "console.h"
#include "drive_map.h"
#include "job_list.h"
#include "jtx_read.h"
#include "language_files.h"
#include "language_screen.h"
#include "main_menu.h"
#include "message_table.h"
#include "screen_text.h"
#include "settings.h"
#include "terminal_console.h"
#include "ui_context.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int run_batch(const char* job_path, const char* plot_path) {
    int status = recall(job_path);
    if (status == 1) {
        status = write_plot_file(plot_path);
    }
    return status;
}

int run_interactive() {
    // Refused before the terminal is touched (not a terminal, smaller than
    // 80x25, no cursor addressing): a one-line reason and status 0. From
    // here on Ctrl+C ends the program through the console, which puts the
    // terminal back and exits with 0.
    std::string why;
    std::unique_ptr<Console> con = open_terminal_console(why);
    if (con == nullptr) {
        std::fprintf(stderr, "zub3totd: %s\n", why.c_str());
        return 0;
    }
    DriveMap drives;
    drives.load_environment();
    MessageTable text;
    Screen screen(*con, text);
    const LanguageFiles files(drives, LanguageFiles::installed_data_dirs());

    uint16_t saved_shape = con->cursor_shape();
    con->set_cursor_shape(CURSOR_HIDDEN);
    con->clear_screen();

    int status = 1;
    if (configure_language(screen, text, files) == 0) {
        status = 0;
    } else {
        Settings settings;
        init_disk_info(settings, drives);
        screen.fit_to_console();
        settings.cYes = upper_ascii(text.cYesno[1][0]);
        settings.cNo = upper_ascii(text.cYesno[0][0]);
        NameList job_list;
        UiContext ui{screen, text, drives, settings, job_list};
        jtx_menu(ui);
    }
    con->clear_screen();
    con->set_cursor_shape(saved_shape);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        return run_batch(argv[1], argv[2]);
    }
    return run_interactive();
}
