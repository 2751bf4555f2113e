// zubmigrate --watch: a hot folder. Every directory of SOURCE is watched
// (inotify: a job closed after writing, or moved in; new directories as they
// appear), and the tree is scanned again at the start, when the queue of
// events overflowed and every few seconds, so that no event lost loses a
// job. A job is converted once it has settled: no event for it for the
// settle time and its size and time unchanged since; then as --update
// converts it, each result a row appended to the report.
#pragma once

#include "migrate_types.h"

#include <atomic>
#include <string>
#include <vector>

struct WatchOptions {
    MigrateOptions migrate; // dest, all_files, salvage; update is implied
    std::string source;     // a directory
    std::string report;     // appended to; "" for none
    int settle_ms = 1000;
    int rescan_s = 60; // 0: only at the start and after an overflow
    bool quiet = false;
    bool verbose = false;
    std::vector<std::string> command_line;
    std::string cwd;
    std::string version;
};

// Runs until a stop signal raises stop_count; the exit status: 0 after a
// stop, 1 when the watch cannot go on (SOURCE gone, the report cannot be
// written), 2 when it cannot begin.
int run_watch(const WatchOptions& options, const std::atomic<int>* stop_count);
