// range_bench JOBFILE [COUNT]: a range run of COUNT (9999) jobs through the
// front end's convert_jobs, on the memory console, with drive C mapped to a
// fresh temporary directory holding COUNT copies of JOBFILE as
// C:\jobs\0001.job and up; the plot files go to C:\plots. The range is run
// three times (the later runs replace the plot files, without the warning);
// reports each wall time, the median, jobs per second and the peak resident
// memory of the whole process.
#include "drive_map.h"
#include "job_list.h"
#include "memory_console.h"
#include "message_table.h"
#include "range_run.h"
#include "screen_text.h"
#include "settings.h"
#include "ui_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: range_bench JOBFILE [COUNT]\n");
        return 2;
    }
    const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 9999;
    if (count < 1 || count > 9999) {
        std::fprintf(stderr, "range_bench: COUNT must be 1 to 9999\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string root =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zub-range.XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("range_bench: mkdtemp");
        return 1;
    }
    fs::create_directories(fs::path(root) / "jobs");
    fs::create_directories(fs::path(root) / "plots");
    for (long n = 1; n <= count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%04ld.job", n);
        fs::copy_file(argv[1], fs::path(root) / "jobs" / name);
    }

    DriveMap drives;
    drives.map_drive('C', root);
    drives.set_current_drive('C');
    MemoryConsole con;
    MessageTable text;
    Screen screen(con, text);
    Settings settings;
    settings.iWarn_first = 0;
    NameList job_list;
    const auto conversion = std::make_unique<RangeConversion>();
    UiContext ui{screen, text, drives, settings, job_list, *conversion};

    double seconds[3] = {};
    int16_t ran = 1;
    long plots = 0;
    for (double& t : seconds) {
        const auto start = std::chrono::steady_clock::now();
        ran = static_cast<int16_t>(
            ran & convert_jobs(ui, "C:", "C:\\plots", 1, static_cast<int32_t>(count)));
        t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        plots = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "plots")) {
            plots += e.is_regular_file() ? 1 : 0;
        }
        std::printf("range run of %ld jobs: %.3f s\n", count, t);
    }
    std::sort(std::begin(seconds), std::end(seconds));
    const double median = seconds[1];
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf("median range run of %ld jobs: %.3f s, %.0f jobs/s, %ld plot files, peak RSS "
                "%ld KiB\n",
                count, median, static_cast<double>(count) / median, plots, usage.ru_maxrss);
    if (ran != 1 || plots != count) {
        std::fprintf(stderr, "range_bench: the run stopped early (%ld of %ld plot files)\n", plots,
                     count);
        return 1;
    }
    return 0;
}
