// list_bench make DIR COUNT: a job directory DIR/jobs of COUNT names (0001,
// 9999 and COUNT - 2 names "5000_NNNNNNN" between them, made in no order),
// hard links of a few files of one 26-byte job header, so that it is made
// in seconds.
// list_bench list DIR [ROUNDS]: the job listing with headers of that
// directory (make_f_list as the picker's "?" runs it, drive C mapped to DIR)
// ROUNDS times (1); prints the names listed, the median time of a listing
// and the peak resident memory of the process. Run it under hyperfine or
// /usr/bin/time to set two builds side by side.
#include "drive_map.h"
#include "job_list.h"
#include "memory_console.h"
#include "message_table.h"
#include "screen_text.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int make_directory(const std::string& root, long count) {
    std::vector<std::string> names;
    for (const std::string& stem : test_support::large_job_stems(count)) {
        names.push_back(stem + ".job");
    }
    // Made in a shuffled order, as a directory filled over years would hand
    // its names back.
    std::shuffle(names.begin(), names.end(), std::mt19937(12345));
    std::vector<uint8_t> header(26, 0);
    const char name[] = "A job of a large listing";
    std::copy(name, name + sizeof name - 1, header.begin());
    try {
        test_support::write_linked_files(fs::path(root) / "jobs", names, header);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "list_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

int list_directory(const std::string& root, int rounds) {
    DriveMap drives;
    drives.map_drive('C', root);
    drives.set_current_drive('C');
    MemoryConsole con;
    MessageTable text;
    Screen screen(con, text.cDiskerr);
    NameList list;
    std::vector<double> seconds;
    long listed = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const fname_rec* head =
            make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        listed = 0;
        for (const fname_rec* n = head; n != nullptr; n = n->pNext) {
            ++listed;
        }
        list.free_fnames();
    }
    std::sort(seconds.begin(), seconds.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("listed %ld names: median %.4f s of %d rounds; peak RSS %ld KiB\n", listed,
                seconds[seconds.size() / 2], rounds, usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        const long count = std::strtol(argv[3], nullptr, 10);
        if (count < 2 || count > 9999999) {
            std::fprintf(stderr, "list_bench: COUNT must be 2 to 9999999\n");
            return 2;
        }
        return make_directory(argv[2], count);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "list") == 0) {
        const int rounds = argc == 4 ? std::atoi(argv[3]) : 1;
        if (rounds < 1) {
            std::fprintf(stderr, "list_bench: ROUNDS must be at least 1\n");
            return 2;
        }
        return list_directory(argv[2], rounds);
    }
    std::fprintf(stderr, "usage: list_bench make DIR COUNT\n       list_bench list DIR [ROUNDS]\n");
    return 2;
}
