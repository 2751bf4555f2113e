// range_bench JOBFILE [COUNT]: a range run of COUNT (9999) jobs through the
// front end's convert_jobs, on the memory console, with drive C mapped to a
// fresh temporary directory holding COUNT copies of JOBFILE as
// C:\jobs\0001.job and up; the plot files go to C:\plots. The range is run
// five times (the later runs replace the plot files, without the warning),
// each beside the reference loops over the same files; reports the medians,
// their ratios and the peak resident memory of the whole process.
#include "drive_map.h"
#include "job_list.h"
#include "memory_console.h"
#include "message_table.h"
#include "range_run.h"
#include "reference_loops.h"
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
#include <vector>

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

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
    Screen screen(con, text.cDiskerr);
    Settings settings;
    settings.iWarn_first = 0;
    NameList job_list;
    const auto conversion = std::make_unique<RangeConversion>();
    UiContext ui{screen, text, drives, settings, job_list, *conversion};

    // Each round: the range run, the reference copy loop over the same
    // files, the job listing with headers and the reference header loop,
    // one after the other, so that the ratios come from the same moments.
    constexpr int ROUNDS = 5;
    std::vector<double> run_s, copy_s, list_s, header_s;
    bool ran = true;
    long plots = 0;
    long listed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        auto start = std::chrono::steady_clock::now();
        const RunEnd end = convert_jobs(ui, "C:", "C:\\plots", 1, static_cast<int32_t>(count));
        ran = ran && end == RunEnd::completed;
        run_s.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        if (!reference_copy_loop(root, count)) {
            std::fprintf(stderr, "range_bench: the reference copy loop failed\n");
            return 1;
        }
        copy_s.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        make_f_list(job_list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
        listed = job_list.iLi_num_names();
        job_list.free_fnames();
        list_s.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        const long headers = reference_header_loop(root);
        header_s.push_back(seconds_since(start));
        if (headers != count) {
            std::fprintf(stderr, "range_bench: the reference header loop read %ld\n", headers);
            return 1;
        }
    }
    plots = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "plots")) {
        plots += e.is_regular_file() ? 1 : 0;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::error_code ec;
    fs::remove_all(root, ec);

    const double run = median(run_s);
    const double copy = median(copy_s);
    const double list = median(list_s);
    const double header = median(header_s);
    std::printf("range run of %ld jobs: median %.3f s (%.0f jobs/s); reference copy loop %.3f s; "
                "ratio %.2f (goal: at most 1.3)\n",
                count, run, static_cast<double>(count) / run, copy, run / copy);
    std::printf("job listing of %ld files with headers: median %.4f s; reference header loop "
                "%.4f s; ratio %.2f (goal: at most 1.5)\n",
                listed, list, header, list / header);
    std::printf("medians of %d rounds; peak RSS %ld KiB\n", ROUNDS, usage.ru_maxrss);
    if (!ran || plots != count || listed != count) {
        std::fprintf(stderr, "range_bench: the run stopped early (%ld of %ld plot files)\n", plots,
                     count);
        return 1;
    }
    return 0;
}
