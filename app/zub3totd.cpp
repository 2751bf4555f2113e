// zub3totd JOB PLOT converts one job silently; any other argument count
// starts the interactive program. Exit status 1 means success and 0
// failure: callers of the batch mode rely on this inverted convention.
#include "console.h"
#include "job_reader.h"
#include "jtx_glob.h"
#include "jtx_menu.h"
#include "jtx_subs.h"
#include "jtx_text.h"
#include "plot_writer.h"
#include "terminal_console.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Silent by contract: the exit status is the only report.
int run_batch(const char* job_path, const char* plot_path) {
    install_output_cleanup();
    const auto job = std::make_unique<Job>();
    JobError error;
    if (!read_job_file(job_path, *job, error)) {
        return 0;
    }
    const auto converter = std::make_unique<Converter>();
    return write_plot_file(plot_path, *job, *converter).ok ? 1 : 0;
}

int run_interactive() {
    // Refused before the terminal is touched (not a terminal, smaller than
    // 80x25, no cursor addressing): a one-line reason and status 0. From
    // here on Ctrl+C ends the program through the console, which puts the
    // terminal back and exits with 0.
    std::string why;
    Console* con = open_terminal_console(why);
    if (con == nullptr) {
        std::fprintf(stderr, "zub3totd: %s\n", why.c_str());
        return 0;
    }
    set_console(con);

    uint16_t saved_shape = con->cursor_shape();
    con->set_cursor_shape(CURSOR_HIDDEN);
    con->clear_screen();

    int status = 1;
    if (configure_language() == 0) {
        status = 0;
    } else {
        init_disk_info();
        iRow1 = static_cast<int16_t>(con->rows() - 4);
        iRow4 = static_cast<int16_t>(con->rows() - 1);
        iMin_col = 0;
        iMax_col = static_cast<int16_t>(con->cols() - 1);
        cYes = upper_ascii(cYesno[1][0]);
        cNo = upper_ascii(cYesno[0][0]);
        jtx_menu();
    }
    con->clear_screen();
    con->set_cursor_shape(saved_shape);
    set_console(nullptr);
    close_terminal_console();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    iRun_mode = 2;
    if (argc == 3) {
        iRun_mode = 1;
        return run_batch(argv[1], argv[2]);
    }
    return run_interactive();
}
