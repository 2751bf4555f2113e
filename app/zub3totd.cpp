// zub3totd JOB PLOT converts one job silently; --help or --version alone
// answers; any other argument count starts the interactive program. Exit
// status 1 means success and 0 failure: callers of the batch mode rely on
// this inverted convention.
#include "ascii_case.h"
#include "console.h"
#include "drive_map.h"
#include "job_list.h"
#include "job_reader.h"
#include "language_files.h"
#include "language_screen.h"
#include "main_menu.h"
#include "message_table.h"
#include "output_file.h"
#include "plot_writer.h"
#include "program_info.h"
#include "range_run.h"
#include "screen_text.h"
#include "settings.h"
#include "terminal_console.h"
#include "ui_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace zub3;

namespace {

// The inverted statuses of the program: batch mode's result and the way out
// of the interactive program (the menu left by Esc, or anything else).
constexpr int STATUS_SUCCESS = 1;
constexpr int STATUS_FAILURE = 0;
// --help and --version follow GNU: 0, or 2 when their output failed.
constexpr int STATUS_ANSWERED = 0;
constexpr int STATUS_OUTPUT_FAILED = 2;

const char cHelp[] = "usage: zub3totd JOB PLOT\n"
                     "       zub3totd\n"
                     "       zub3totd --help | --version\n"
                     "\n"
                     "With two arguments, converts the job file JOB into the plot file PLOT and\n"
                     "prints nothing. PLOT is replaced only once the new file is complete.\n"
                     "Exit status: 1 when the plot file was written, 0 on any failure (inverted\n"
                     "on purpose: callers rely on it).\n"
                     "\n"
                     "With no arguments, or any count other than two, starts the full-screen\n"
                     "program (80x25 or larger terminal): choose a language, then the drives,\n"
                     "the range of job numbers and the plot directory, and convert the range.\n"
                     "Exit status 1 after leaving the menu, 0 otherwise.\n"
                     "\n"
                     "Environment: ZUB3TOTD_DRIVE_A ... ZUB3TOTD_DRIVE_Z map drive letters to\n"
                     "host directories (C defaults to the working directory);\n"
                     "ZUB3TOTD_CURRENT_DRIVE names the current drive (default C).\n";

// The large objects of a batch run from malloc, not new: under a limit that
// leaves start-up just enough room, a dynamically linked C++ runtime may
// have had none for its emergency exception pool, and then a bad_alloc
// (even inside new (std::nothrow), which libstdc++ builds on the throwing
// new) ends the program in std::terminate.
template <typename T> struct FreeDeleter {
    void operator()(T* object) const {
        object->~T();
        std::free(object);
    }
};
template <typename T> std::unique_ptr<T, FreeDeleter<T>> allocate_without_exception() {
    void* memory = std::malloc(sizeof(T));
    return std::unique_ptr<T, FreeDeleter<T>>(memory != nullptr ? new (memory) T() : nullptr);
}

// Silent by contract: the exit status is the only report. Out of memory
// (a ulimit -v) is a failure like any other: everything is allocated before
// the plot file is touched, so nothing partial is left.
int run_batch(const char* job_path, const char* plot_path) {
    install_output_cleanup();
    try {
        const auto job = allocate_without_exception<Job>();
        const auto converter = allocate_without_exception<detail::Converter>();
        if (job == nullptr || converter == nullptr) {
            return STATUS_FAILURE;
        }
        JobError error;
        if (!read_job_file(job_path, *job, error)) {
            return STATUS_FAILURE;
        }
        return write_plot_file(plot_path, *job, *converter).ok ? STATUS_SUCCESS : STATUS_FAILURE;
    } catch (const std::bad_alloc&) {
        return STATUS_FAILURE;
    }
}

int run_interactive() {
    // The console takes over SIGINT, SIGTERM and SIGHUP; on the others it
    // puts the terminal back and hands the signal on to the clean-up of
    // the writer, which is therefore installed first.
    install_output_cleanup();
    // Refused before the terminal is touched (not a terminal, smaller than
    // 80x25, no cursor addressing): a one-line reason and status 0. From
    // here on Ctrl+C ends the program through the console, which puts the
    // terminal back and exits with 0.
    std::string why;
    std::unique_ptr<Console> con = open_terminal_console(why);
    if (con == nullptr) {
        std::fprintf(stderr, "zub3totd: %s\n", why.c_str());
        return STATUS_FAILURE;
    }
    DriveMap drives;
    drives.load_environment();
    MessageTable text;
    Screen screen(*con, text.cDiskerr);
    const LanguageFiles files(drives, LanguageFiles::installed_data_dirs());

    uint16_t saved_shape = con->cursor_shape();
    con->set_cursor_shape(CURSOR_HIDDEN);
    con->clear_screen();

    int status = STATUS_SUCCESS;
    if (configure_language(screen, text, files) == LanguageChoice::left) {
        status = STATUS_FAILURE;
    } else {
        Settings settings;
        init_disk_info(settings, drives);
        screen.fit_to_console();
        settings.cYes = ascii_upper(text.cYesno[1][0]);
        settings.cNo = ascii_upper(text.cYesno[0][0]);
        NameList job_list;
        const auto conversion = std::make_unique<RangeConversion>();
        UiContext ui{screen, text, drives, settings, job_list, *conversion};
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
    // One argument used to start the interactive program as any other count
    // did; only these two are taken from it.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(cHelp, stdout);
        std::fputs(bug_report_line, stdout);
        return std::fflush(stdout) == 0 ? STATUS_ANSWERED : STATUS_OUTPUT_FAILED;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_program_version("zub3totd");
        return std::fflush(stdout) == 0 ? STATUS_ANSWERED : STATUS_OUTPUT_FAILED;
    }
    return run_interactive();
}
