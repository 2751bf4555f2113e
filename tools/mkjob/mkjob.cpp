// mkjob LISTING JOBFILE: writes a job file from a plain text listing.
// Exit status 0 on success, 1 on error, 2 on a usage error (the shell's
// convention).
#include "job_format.h"
#include "program_info.h"
#include "record_kinds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zub3;

namespace {

// Turns a plain text listing into a binary job file. The options are read first, then the
// operands, then the whole listing into one Listing, and only then is the job file opened and
// written, so a fault in the listing leaves an existing JOBFILE as it was. The line parsers share
// that Listing and read from it what has come so far, which is how they enforce the order of
// lines. Functions that can end the run early hand main an exit status; a bad listing line exits
// on the spot.
const char cHelp[] = "usage: mkjob LISTING JOBFILE\n"
                     "       mkjob LISTING -o JOBFILE\n"
                     "       mkjob --help | --version\n"
                     "\n"
                     "Writes the job file JOBFILE from the text listing LISTING. LISTING '-'\n"
                     "reads standard input, JOBFILE '-' writes standard output.\n"
                     "\n"
                     "  -o, --output=JOBFILE  the job file to write\n"
                     "\n"
                     "The listing, line by line:\n"
                     "\n"
                     "  # a comment; blank lines and text after '#' are ignored\n"
                     "  name TEXT        the job's name, at most 26 characters (required, first)\n"
                     "  measure N        the job measure, 0 to 65535 (required, second): the\n"
                     "                   job's scale value, which the converter passes on to\n"
                     "                   the plot header divided by 1000, the remainder dropped\n"
                     "                   (10000 gives 10, 999 gives 0); it moves no point\n"
                     "  count N          optional, before the records: store N (-32768 to 32767)\n"
                     "                   as the record count instead of the number of records,\n"
                     "                   to make a damaged or unusual job\n"
                     "  TYPE FLAG X Y [RADIUS]\n"
                     "                   one job record a line: TYPE and FLAG 0 to 255, X, Y and\n"
                     "                   RADIUS -32768 to 32767 (RADIUS defaults to 0)\n"
                     "\n"
                     "Record types (a circle takes X, Y as its centre and RADIUS):\n";

const char cHelp_end[] = "Any other type is kept in the file and ignored by the converter.\n"
                         "FLAG 1 gives a closed-kind feature. At most 3600 records.\n"
                         "\n"
                         "Exit status: 0 on success, 1 on error (errors name the listing's line),\n"
                         "2 on a usage error.\n";

// The record types from the converter's own table, one line a kind.
void print_help(FILE* to) {
    std::fputs(cHelp, to);
    const auto kinds = record_kinds();
    std::vector<bool> done(kinds.size(), false);
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (done[i]) {
            continue;
        }
        // Kinds with the same summary text share one line, printed where the first of them stands
        // in the table. If types 1 and 3 had one summary and 2 another, this would print "1, 3"
        // and then "2"; done keeps 3 from being printed again.
        std::string types;
        for (size_t j = i; j < kinds.size(); ++j) {
            if (!done[j] && std::strcmp(kinds[j].summary, kinds[i].summary) == 0) {
                types += (types.empty() ? "" : ", ") + std::to_string(kinds[j].type);
                done[j] = true;
            }
        }
        std::fprintf(to, "  %-22s %s\n", types.c_str(), kinds[i].summary);
    }
    std::fputs(cHelp_end, to);
}

// What the listing has given so far. A measure of -1 means none yet, since 0 is a valid measure. A
// count may itself be negative, so it needs have_count beside it.
struct Listing {
    std::string name;
    bool have_name = false;
    long measure = -1;
    bool have_count = false;
    long count = 0;
    std::vector<JOB_REC> records;
};

// Declared noreturn because callers carry on as if their check had passed. It runs while the
// listing is being read, before the job file is opened.
[[noreturn]] void fail_line(const char* file, int line, const std::string& why) {
    std::fprintf(stderr, "mkjob: %s:%d: %s\n", file, line, why.c_str());
    std::exit(1);
}

// Accepts s only when the whole of it is a decimal number from lo to hi: "12a" fails because
// strtol stops at the 'a'. On failure out is untouched, which keeps Listing's measure at -1 until
// a good one is read.
bool to_long(const std::string& s, long lo, long hi, long& out) {
    // strtol would turn an empty string into 0 with end at the terminator, so a bare 'measure'
    // would pass as 0 without this test.
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

std::string trim(const std::string& s) {
    // '\r' is included because getline strips just the '\n', and a listing with CRLF line ends
    // would otherwise carry it into the name.
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

void parse_name(Listing& job, const char* file, int n, const std::string& text) {
    if (job.have_name) {
        fail_line(file, n, "a second 'name' line");
    }
    // Cut from the line itself, past the four letters of "name", not read word by word, so spaces
    // inside the name are kept: "name  A  B" gives "A  B".
    job.name = trim(text.substr(4));
    // The size is in bytes. write_job copies the name into the header with no length check of its
    // own and relies on this one.
    if (job.name.size() > JOB_NAME_SIZE) {
        fail_line(file, n, "the name is longer than 26 characters");
    }
    job.have_name = true;
}

void parse_measure(Listing& job, const char* file, int n, std::istringstream& in) {
    // extra catches a second word, so "measure 5 6" is refused rather than read as 5. A missing
    // number leaves v empty, which to_long refuses.
    std::string v, extra;
    in >> v >> extra;
    if (job.measure >= 0) {
        fail_line(file, n, "a second 'measure' line");
    }
    if (!extra.empty() || !to_long(v, 0, 65535, job.measure)) {
        fail_line(file, n, "'measure' needs one number from 0 to 65535");
    }
}

void parse_count(Listing& job, const char* file, int n, std::istringstream& in) {
    std::string v, extra;
    in >> v >> extra;
    if (job.have_count || !job.records.empty()) {
        fail_line(file, n, "'count' must come once, before the records");
    }
    if (!extra.empty() || !to_long(v, -32768, 32767, job.count)) {
        fail_line(file, n, "'count' needs one number from -32768 to 32767");
    }
    job.have_count = true;
}

// "TYPE FLAG X Y [RADIUS]", its first word already read as type.
void parse_record(Listing& job, const char* file, int n, const std::string& type,
                  std::istringstream& in) {
    // All the words are collected before any is converted, so a wrong number of fields is reported
    // ahead of a bad value. A misspelt keyword ends up here too: "mesure 5" after the measure is
    // reported as a record with 2 fields.
    std::vector<std::string> f{type};
    std::string word;
    while (in >> word) {
        f.push_back(word);
    }
    if (f.size() < 4 || f.size() > 5) {
        fail_line(file, n,
                  "a record needs TYPE FLAG X Y [RADIUS], got " + std::to_string(f.size()) +
                      " fields");
    }
    // The zero in the last place is the RADIUS of a record with four fields, as the loop below
    // fills just the fields given.
    long v[5] = {0, 0, 0, 0, 0};
    const char* names[5] = {"TYPE", "FLAG", "X", "Y", "RADIUS"};
    for (size_t i = 0; i < f.size(); ++i) {
        const long lo = i < 2 ? 0 : -32768;
        const long hi = i < 2 ? 255 : 32767;
        if (!to_long(f[i], lo, hi, v[i])) {
            fail_line(file, n,
                      std::string(names[i]) + " '" + f[i] + "' is not a number from " +
                          std::to_string(lo) + " to " + std::to_string(hi));
        }
    }
    if (job.records.size() >= MAX_JOB_RECS) {
        fail_line(file, n, "more than 3600 records");
    }
    JOB_REC rec{};
    // The casts lose nothing: the loop above held the first two values to 0 to 255 and the others
    // to the range of int16_t.
    rec.cRec_type = static_cast<uint8_t>(v[0]);
    rec.cRec_flag = static_cast<uint8_t>(v[1]);
    rec.iRec_x = static_cast<int16_t>(v[2]);
    rec.iRec_y = static_cast<int16_t>(v[3]);
    rec.iRec_radius = static_cast<int16_t>(v[4]);
    job.records.push_back(rec);
}

// Line n of the listing: the name first, then the measure, then an
// optional count, then the records.
void parse_line(Listing& job, const char* file, int n, std::string text) {
    // The comment goes before the line is split or the keyword looked at, so a '#' cannot be part
    // of a name: "name A#1" gives "A".
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
        text.erase(hash);
    }
    text = trim(text);
    if (text.empty()) {
        return;
    }
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (word == "name") {
        parse_name(job, file, n, text);
        return;
    }
    if (!job.have_name) {
        fail_line(file, n, "expected 'name TEXT' as the first line");
    }
    if (word == "measure") {
        parse_measure(job, file, n, in);
        return;
    }
    if (job.measure < 0) {
        fail_line(file, n, "expected 'measure N' after the name");
    }
    if (word == "count") {
        parse_count(job, file, n, in);
        return;
    }
    parse_record(job, file, n, word, in);
}

int usage(const std::string& why) {
    std::fprintf(stderr, "mkjob: %s\n", why.c_str());
    std::fputs("usage: mkjob LISTING JOBFILE (mkjob --help tells more)\n", stderr);
    return 2;
}

// Above any character value, so --version, which has no short form, cannot be mistaken for a short
// option in the switch.
enum { VERSION = 256 };

const option longs[] = {
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};

// The options, -o into out_path; an exit status when they end the program
// (--help, --version, a usage error).
std::optional<int> read_options(int argc, char** argv, const char*& out_path) {
    opterr = 0; // the reports below name the option as it was typed
    // The leading ':' in the option string makes getopt_long return ':' for a missing value, apart
    // from '?' for an unknown option.
    for (int c; (c = getopt_long(argc, argv, ":o:h", longs, nullptr)) != -1;) {
        switch (c) {
        case 'h':
            print_help(stdout);
            std::fputs(bug_report_line, stdout);
            // Flushed here so that a failed write, to a full disk for instance, shows in the exit
            // status.
            return std::fflush(stdout) == 0 ? 0 : 1;
        case VERSION:
            print_program_version("mkjob");
            return std::fflush(stdout) == 0 ? 0 : 1;
        case 'o':
            if (out_path != nullptr) {
                return usage("-o given twice");
            }
            out_path = optarg;
            break;
        case ':':
            return usage(std::string(argv[optind - 1]) + " needs a value");
        default:
            // optopt is 0 for an unknown long option, which is then named from argv. For a short
            // one the character is used, since optind may not yet have passed a cluster such as
            // -xh.
            return usage("unknown option " + (optopt != 0 ? std::string("-") + char(optopt)
                                                          : std::string(argv[optind - 1])));
        }
    }
    return std::nullopt;
}

// LISTING JOBFILE, or LISTING with -o JOBFILE; an exit status when neither.
std::optional<int> take_operands(int argc, char** argv, const char*& out_path) {
    // getopt_long moves the operands behind the options, so they start at optind even in "LISTING
    // -o JOBFILE". One operand with -o or two without pass; one without lacks a JOBFILE, and two
    // with -o are too many.
    const int operands = argc - optind;
    if (operands == 2 && out_path == nullptr) {
        out_path = argv[optind + 1];
    } else if (operands != 1 || out_path == nullptr) {
        return usage(operands == 0                         ? "no LISTING given"
                     : operands > 2 || out_path != nullptr ? "too many arguments"
                                                           : "no JOBFILE given");
    }
    return std::nullopt;
}

// False when the listing cannot be opened; a fault in it ends the program
// with its line.
bool read_listing(const char* listing, Listing& job) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (std::strcmp(listing, "-") != 0) {
        file.open(listing);
        if (!file) {
            std::fprintf(stderr, "mkjob: %s: cannot open: %s\n", listing, std::strerror(errno));
            return false;
        }
        in = &file;
    }
    std::string text;
    int n = 0;
    // Blank and comment lines are counted as well, so n matches the line number an editor shows.
    while (std::getline(*in, text)) {
        parse_line(job, listing, ++n, text);
    }
    // parse_line notices a missing line when a later one arrives out of order; a listing that is
    // empty or ends after its name is caught here.
    if (!job.have_name || job.measure < 0) {
        fail_line(listing, n, "the listing needs a 'name' and a 'measure' line");
    }
    return true;
}

// Name, four unused 64-byte blocks, the parameter block, the records.
int write_job(const Listing& job, const char* out_path) {
    // Zeroed, so the bytes after the name and the unused blocks are written as zeros.
    uint8_t head[JOB_PARAM_OFFSET] = {};
    std::memcpy(head, job.name.data(), job.name.size());
    JOB_PARAM param{};
    // A 'count' line changes this field alone: "count 5" above two records stores 5, and two
    // records still follow. Without it the number of records fits int16_t, as parse_record stops
    // at MAX_JOB_RECS.
    param.iRec_count =
        static_cast<int16_t>(job.have_count ? job.count : static_cast<long>(job.records.size()));
    param.uJob_measure = static_cast<uint16_t>(job.measure);

    const bool to_stdout = std::strcmp(out_path, "-") == 0;
    FILE* out = to_stdout ? stdout : std::fopen(out_path, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "mkjob: %s: cannot create: %s\n", out_path, std::strerror(errno));
        return 1;
    }
    bool ok = std::fwrite(head, 1, sizeof head, out) == sizeof head &&
              std::fwrite(&param, sizeof param, 1, out) == 1 &&
              std::fwrite(job.records.data(), sizeof(JOB_REC), job.records.size(), out) ==
                  job.records.size();
    // fclose stands first so that it runs even after a failed write. It also flushes what stdio
    // still buffers, so a write error may first appear here.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "mkjob: %s: write failed: %s\n", out_path, std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* out_path = nullptr;
    // Tests whether a status is present, not its value: --help ends the run with a status of 0.
    if (const auto status = read_options(argc, argv, out_path)) {
        return *status;
    }
    if (const auto status = take_operands(argc, argv, out_path)) {
        return *status;
    }
    Listing job;
    if (!read_listing(argv[optind], job)) {
        return 1;
    }
    return write_job(job, out_path);
}
