// zubmigrate --verify: a migrated tree proven against its report, then or
// years later. Every plot file a row says was made is read again and its
// size, SHA-256 and structure checked; its job is converted again (through
// the state a range run kept, where the row says so) and the bytes
// compared; the tree is searched for plot files no row names and for what
// killed writers left. Each finding has its reason code.
#pragma once

#include "reason.h"
#include "report_reader.h"

#include <cstdint>
#include <optional>
#include <string>

struct VerifyOptions {
    std::string report;   // the migration's report
    std::string dest;     // where the tree is now; "" for where the provenance says
    std::string findings; // -R: the verification's own report (.csv, .jsonl); "" for none
    bool reconvert = true;
    int threads = 1;
    bool quiet = false;
    bool verbose = false;
};

// What the verification of one row, or of one file of the tree, found.
struct VerifyFinding {
    const char* kind = "plot"; // plot, job, stray, leftover, directory, report
    std::string path;          // the file as it is now
    std::string target;        // the report's target, for a row
    std::string source;
    bool proven = true;
    zub3::Reason code = zub3::Reason::none;
    std::string reason;
    std::optional<uint64_t> plot_bytes;
    std::string plot_sha256;
};

// Runs the verification, with its lines on standard error; the exit
// status: 0 everything proven, 1 something not, 2 trouble (the report or
// the tree cannot be read, a usage error).
int run_verify(const VerifyOptions& options);
