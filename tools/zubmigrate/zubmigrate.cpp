// zubmigrate: converts an archive of job files into a mirrored tree of plot
// files, with a result for every job.
#include "job_migrator.h"
#include "migrate_book.h"
#include "migrate_export.h"
#include "migrate_merge.h"
#include "migrate_report.h"
#include "migrate_run.h"
#include "migrate_verify.h"
#include "migrate_walk.h"
#include "migrate_watch.h"
#include "output_file.h"
#include "program_info.h"
#include "quote_name.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <new>
#include <optional>
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace zub3;

namespace {

// The state signal handlers may touch, and nothing else here: the stop
// signals so far, the last of them, and a resize of the terminal. Lock-free
// atomics, since the threads of the run read what a handler writes.
std::atomic<int> stop_count{0};
// Stored by the handler before stop_count goes up, so code that sees a count above zero also finds
// the signal that caused it.
std::atomic<int> stop_signal{0};
// A plain flag: ProgressLine is given its address, and the handler does nothing but set it.
std::atomic<int> window_resized{0};
// A signal handler may use an atomic only if it is lock-free; one built on a lock could hang when
// the signal interrupts the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free);

// fetch_add gives the count before this signal, so 0 and 1 just record the first two and 2 or more
// means a third. The raised signal is blocked while its own handler runs; it is delivered, with
// the default action, as soon as the handler returns.
extern "C" void on_stop_signal(int sig) {
    stop_signal.store(sig);
    if (stop_count.fetch_add(1) >= 2) {
        // A third: the run did not end on the second, so end it as the
        // signal would.
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

extern "C" void on_resize(int) {
    window_resized.store(1);
}

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    // A read of a job from a FIFO goes on: the job in hand finishes.
    sa.sa_flags = SA_RESTART;
    // No other signal is held back while the handler runs, so a SIGTERM can arrive during the
    // handling of a SIGINT; the atomics keep both counts.
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

const char* const PROGRAM = "zubmigrate";

// Wall-clock time, for the start and end recorded in the provenance. Durations are taken from
// steady_clock instead, which does not jump when the system clock is set.
int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The error_code form does not throw when the directory cannot be found, for example because it
// was removed; the text is then empty and the run goes on.
std::string working_directory() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

void usage_hint() {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
}

// Gives back the exit status 2 so that a caller can tell the error and leave in one statement,
// whether it returns int or optional<int>.
int usage_error(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, line.c_str());
    usage_hint();
    return 2;
}

// The whole text is one printf format whose single conversion is the program name, so a percent
// sign added to it must be written twice. It goes to standard output, unlike usage_hint, since
// help was asked for.
void print_help() {
    std::printf("usage: %s [OPTION]... SOURCE... -o DEST\n"
                "Convert job files into plot files, mirroring each SOURCE's tree under DEST.\n"
                "A SOURCE is a job file or a directory searched recursively for *.job (any case);\n"
                "'-' reads one job from standard input (its plot file: DEST/stdin.plt).\n"
                "\n"
                "  -o, --output=DEST      the destination directory (required)\n"
                "  -T, --files-from=FILE  also convert the job paths listed in FILE, one a line\n"
                "                         ('-' for standard input), each mirrored as written\n"
                "      --base=DIR         with -T: the listed paths are below DIR and mirrored\n"
                "                         as they stand below it, as 'cd DIR; find .' lists them\n"
                "  -0, --null             with -T: the paths end with a NUL byte, not a newline\n"
                "  -L, --dereference      follow links to directories (loops are refused),\n"
                "                         and links to jobs out of the SOURCEs\n"
                "  -a, --all-files        try every file in a directory, not only *.job\n"
                "  -r, --range            convert each directory's NNNN.job in number order\n"
                "                         through one kept state, as the interactive range run\n"
                "  -u, --update           leave a plot file that is newer than its job and\n"
                "                         already what the job converts to; report every job\n"
                "                         as a full run would\n"
                "  -n, --dry-run          report what would be done; write nothing\n"
                "      --salvage          convert the whole records of a job whose records end\n"
                "                         early (a count larger than the records there are)\n"
                "      --shard=K/N        convert only shard K of N (1 <= K <= N): the jobs\n"
                "                         whose plot path below DEST hashes to it (FNV-1a 64)\n"
                "      --format=LIST      what to make of each job: plt (the default), dxf,\n"
                "                         svg, pdf; comma-separated or repeated, each beside\n"
                "                         the plot's place under its own extension\n"
                "      --pdf-book=FILE    with --format pdf: also one PDF of every job, a page\n"
                "                         a job, with an outline by folder\n"
                "  -j, --jobs=N           convert on N threads (default: the cores available)\n"
                "  -R, --report=FILE      write every job's result to FILE (.csv or .jsonl),\n"
                "                         and the run's provenance to FILE.provenance.json\n"
                "  -q, --quiet            no progress line\n"
                "  -v, --verbose          a line for every job converted with notes\n"
                "      --verify=REPORT    prove a migrated tree: every plot of REPORT re-read\n"
                "                         and checked, stray plots found (see below)\n"
                "      --no-reconvert     with --verify: do not convert the jobs again\n"
                "      --merge-reports=OUT  merge the reports of a run's shards into OUT\n"
                "      --watch            a hot folder: convert each job of SOURCE as it arrives\n"
                "      --settle=SECONDS   with --watch: how long a job must be left alone before\n"
                "                         it is converted (default 1)\n"
                "      --rescan=SECONDS   with --watch: scan the whole tree again this often\n"
                "                         (default 60; 0: only at the start and on overflow)\n"
                "      --help             display this help and exit\n"
                "      --version          output version information and exit\n"
                "\n"
                "Links to directories are not followed without -L. Only regular files (and\n"
                "links to them) are read as jobs: a FIFO, socket or device in a tree is\n"
                "reported and never opened. Every job that failed or was salvaged, and every\n"
                "directory that could not be read, gets a line on standard error\n"
                "('zubmigrate: PATH: failed: REASON'); the notes are summed up by kind at the\n"
                "end (-v lists each job), then a summary. On a terminal a progress line\n"
                "shows the share done, the rate, the time left and the failures so far.\n"
                "Ctrl+C (or SIGTERM, SIGHUP) stops after the jobs in hand and still writes\n"
                "the summary and the report; a second one stops at once.\n"
                "\n"
                "  zubmigrate --verify=REPORT [-o DEST] [--no-reconvert] [-R FILE] [-j N]\n"
                "re-reads every plot file REPORT names (DEST: where the tree is now, if not\n"
                "where REPORT's provenance says), checks its size, SHA-256 and structure,\n"
                "converts its job again and compares the bytes, and names the plot files\n"
                "under DEST no row names and writers' leftovers; -R writes its findings.\n"
                "\n"
                "  zubmigrate --watch [--settle=S] [--rescan=S] [-R FILE] SOURCE -o DEST\n"
                "watches every directory of SOURCE and converts each job once it was closed\n"
                "after writing or moved in and then left alone for the settle time, as -u\n"
                "converts it; the rows are appended to FILE, its provenance renewed after\n"
                "each batch. SIGTERM, SIGINT or SIGHUP end it after the job in hand (status 0).\n"
                "\n"
                "  zubmigrate --merge-reports=OUT [-q] REPORT...\n"
                "makes the reports of the N shard runs of one archive (each run with\n"
                "--shard=K/N and -R) into the report one whole run gives, rows in its order;\n"
                "a shard missing or given twice, or interrupted, is told. Rows about no plot\n"
                "file (directories, sources) are the first shard's. Exit status 0 for a\n"
                "whole run's report, 1 when a shard is missing, twice or cut short, 2 for\n"
                "trouble.\n"
                "\n"
                "Exit status: 0 when every job converted (notes included), 1 when any job or\n"
                "source failed or the run stopped (full device, out of memory), 2 for a usage\n"
                "error, 128+N when stopped by signal N (130 for Ctrl+C). With --verify: 0\n"
                "when everything is proven, 1 when anything is not, 2 for trouble (a usage\n"
                "error, a report that cannot be read).\n",
                PROGRAM);
}

// Used beside strtol, which would itself skip leading blanks and take a sign: testing the first
// character refuses " 1/4" and "+1/4".
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const char* text, int& shard, int& shards) {
    char* end = nullptr;
    errno = 0;
    const long k = std::strtol(text, &end, 10);
    // Traced for "2/8": k becomes 2 and end stops at the slash, then n becomes 8 and end stops at
    // the NUL. A number too large for long sets errno to ERANGE; it was cleared above, and is
    // still zero when the second strtol starts.
    if (!is_digit(text[0]) || *end != '/' || errno != 0) {
        return false;
    }
    const char* rest = end + 1;
    const long n = std::strtol(rest, &end, 10);
    if (!is_digit(rest[0]) || *end != '\0' || errno != 0) {
        return false;
    }
    // The limits are checked while the values are still long, before they are narrowed to int.
    // "0/8" and "9/8" are refused here, and shard and shards are left untouched on any refusal.
    if (k < 1 || n < 1 || k > n || n > MAX_SHARDS) {
        return false;
    }
    shard = static_cast<int>(k);
    shards = static_cast<int>(n);
    return true;
}

// Counts the cores in this process's affinity mask, not those of the machine, so a run confined by
// taskset starts no more threads than it may use. When the mask cannot be read, one thread is the
// fallback.
int cores_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    return 1;
}

// Ends the process after a second stop signal: the jobs in hand were given
// up, and their threads still hold this frame's objects, so main must not
// return. The cleanup removes any temporary file they had named.
[[noreturn]] void end_by_signal(int sig) {
    std::fflush(stderr);
    // Installed again because install_stop_handlers had put on_stop_signal over the cleanup's
    // handlers. Without this the raise below would just add to stop_count.
    install_output_cleanup();
    signal(SIGPIPE, SIG_DFL);
    raise(sig);
    // Reached only if raise comes back. _Exit runs no destructors and no atexit functions, which
    // matters while other threads still use the objects; the status is the one a shell shows for a
    // death by that signal.
    std::_Exit(128 + sig);
}

// The values start above any character code, so in the switches on getopt_long's result they
// cannot collide with a short option's letter.
enum {
    OPT_HELP = 256,
    OPT_VERSION,
    OPT_BASE,
    OPT_SALVAGE,
    OPT_VERIFY,
    OPT_NO_RECONVERT,
    OPT_SHARD,
    OPT_MERGE,
    OPT_WATCH,
    OPT_SETTLE,
    OPT_RESCAN,
    OPT_FORMAT,
    OPT_PDF_BOOK
};

// An entry whose last value is a letter gives the same result as the short option, so both forms
// share one case. The entry of zeros at the end is what getopt_long stops at.
const option long_options[] = {{"output", required_argument, nullptr, 'o'},
                               {"files-from", required_argument, nullptr, 'T'},
                               {"base", required_argument, nullptr, OPT_BASE},
                               {"null", no_argument, nullptr, '0'},
                               {"dereference", no_argument, nullptr, 'L'},
                               {"all-files", no_argument, nullptr, 'a'},
                               {"range", no_argument, nullptr, 'r'},
                               {"update", no_argument, nullptr, 'u'},
                               {"dry-run", no_argument, nullptr, 'n'},
                               {"salvage", no_argument, nullptr, OPT_SALVAGE},
                               {"format", required_argument, nullptr, OPT_FORMAT},
                               {"pdf-book", required_argument, nullptr, OPT_PDF_BOOK},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"report", required_argument, nullptr, 'R'},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"verbose", no_argument, nullptr, 'v'},
                               {"verify", required_argument, nullptr, OPT_VERIFY},
                               {"no-reconvert", no_argument, nullptr, OPT_NO_RECONVERT},
                               {"shard", required_argument, nullptr, OPT_SHARD},
                               {"merge-reports", required_argument, nullptr, OPT_MERGE},
                               {"watch", no_argument, nullptr, OPT_WATCH},
                               {"settle", required_argument, nullptr, OPT_SETTLE},
                               {"rescan", required_argument, nullptr, OPT_RESCAN},
                               {"help", no_argument, nullptr, OPT_HELP},
                               {"version", no_argument, nullptr, OPT_VERSION},
                               {nullptr, 0, nullptr, 0}};

// What the command line asks for, as given: which options go together is
// checked by the mode they choose.
struct CommandLine {
    // parse_command_line needs argc and argv filled in first. getopt_long reorders argv in place,
    // moving the operands behind the options.
    int argc = 0;
    char** argv = nullptr;
    int first_operand = 0; // the first SOURCE or REPORT, after the options
    MigrateOptions options;
    std::string files_from;
    std::string report_path;
    MigrateSources sources;
    bool quiet = false;
    bool verbose = false;
    bool verifying = false;
    VerifyOptions verify;
    // Kept apart from sources.base because "--base=" gives an empty name: check_migration_options
    // has to tell that from an option not given.
    bool has_base = false;
    bool null_ended = false;
    std::string merged_report;
    bool watching = false;
    // Set by --settle or --rescan whatever the value, even one equal to the default, so run_main
    // can refuse them without --watch.
    bool watch_timing = false;
    WatchOptions watch;
    std::string pdf_book;

    // For "zubmigrate a b -o out" argc is 5 and the reordered argv has the operands from index 3,
    // which gives 2.
    int operands() const { return argc - first_operand; }
};

// Plot files written below a source would land in the tree that is being read, so the watch and
// migration modes refuse this before they create anything. Returns the status 2 for the caller to
// pass on.
int dest_inside_source(const std::string& source) {
    std::fprintf(stderr, "%s: %s: the destination lies inside this source\n", PROGRAM,
                 quote_name(source).c_str());
    return 2;
}

void print_file_error(const std::string& name, const char* reason) {
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(name).c_str(), reason);
}

// Our handlers replace the cleanup's for the stop signals: the jobs in
// hand finish, so no temporary file is left to clean.
void install_stop_handlers() {
    // This must come before the loop: in the other order the cleanup's handlers would replace
    // ours, and the first stop signal would no longer let the jobs in hand finish.
    install_output_cleanup();
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        install_handler(sig, on_stop_signal);
    }
}

// The options that only raise a flag; false for any other.
bool take_flag(int c, CommandLine& cl) {
    switch (c) {
    case '0':
        cl.null_ended = true;
        break;
    case 'L':
        cl.options.follow_links = true;
        break;
    case 'a':
        cl.options.all_files = true;
        break;
    case 'r':
        cl.options.range = true;
        break;
    case 'u':
        cl.options.update = true;
        break;
    case 'n':
        cl.options.dry_run = true;
        break;
    case OPT_SALVAGE:
        cl.options.salvage = true;
        break;
    case OPT_NO_RECONVERT:
        cl.verify.reconvert = false;
        break;
    case OPT_WATCH:
        cl.watching = true;
        break;
    case 'q':
        cl.quiet = true;
        break;
    case 'v':
        cl.verbose = true;
        break;
    // False sends parse_command_line on to take_name, and what neither knows, such as the '?' of a
    // bad option, ends as a usage error.
    default:
        return false;
    }
    return true;
}

// The options that name a file or directory; false for any other.
bool take_name(int c, const char* name, CommandLine& cl) {
    // name is touched only in the cases of options that require an argument. For '?' optarg may be
    // null, and the default case returns without reading it. A repeated option replaces the name
    // given before.
    switch (c) {
    case 'o':
        cl.options.dest = name;
        break;
    case 'T':
        cl.files_from = name;
        break;
    case OPT_BASE:
        cl.sources.base = name;
        cl.has_base = true;
        break;
    case OPT_PDF_BOOK:
        cl.pdf_book = name;
        break;
    case OPT_VERIFY:
        cl.verifying = true;
        cl.verify.report = name;
        break;
    case OPT_MERGE:
        cl.merged_report = name;
        break;
    case 'R':
        cl.report_path = name;
        break;
    default:
        return false;
    }
    return true;
}

// Like the other functions that check an option's value, returns the exit status on a bad value
// and nothing on a good one; parse_command_line stops at the first status it gets.
std::optional<int> take_formats(const char* list, MigrateOptions& options) {
    std::string bad;
    if (!parse_formats(list, options, bad)) {
        return usage_error("unknown format '" + quote_name(bad) + "': plt, dxf, svg or pdf");
    }
    return std::nullopt;
}

// A good value stores at least 1 in options.shards, which is how the watch, merge and verify modes
// notice that --shard was given.
std::optional<int> take_shard(const char* text, MigrateOptions& options) {
    if (!parse_shard(text, options.shard, options.shards)) {
        return usage_error(std::string("invalid shard: '") + quote_name(text) +
                           "': give K/N, 1 <= K <= N <= " + std::to_string(MAX_SHARDS));
    }
    return std::nullopt;
}

// --settle (at most an hour) or --rescan (at most a day).
std::optional<int> take_watch_seconds(int opt, const char* text, CommandLine& cl) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    const double most = opt == OPT_SETTLE ? 3600 : 86400;
    // Written as !(seconds >= 0) so that NaN, which strtod accepts, is refused as well: each
    // comparison with NaN is false. An infinity fails the upper limit.
    if (*text == '\0' || *end != '\0' || errno != 0 || !(seconds >= 0) || seconds > most) {
        return usage_error(std::string("invalid number of seconds: '") + quote_name(text) + "'");
    }
    if (opt == OPT_SETTLE) {
        // The limit of 3600 seconds makes at most 3600000 milliseconds, which fits an int.
        // --settle=1.5 is kept as 1500 ms, while --rescan is cut to whole seconds, so 2.7 becomes
        // 2.
        cl.watch.settle_ms = static_cast<int>(seconds * 1000);
    } else {
        cl.watch.rescan_s = static_cast<int>(seconds);
    }
    cl.watch_timing = true;
    return std::nullopt;
}

std::optional<int> take_threads(const char* text, MigrateOptions& options) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // errno is not needed here: a number too large for long comes back as the largest or smallest
    // long, and the range 1 to 1024 refuses both.
    if (*text == '\0' || *end != '\0' || n < 1 || n > 1024) {
        return usage_error(std::string("invalid number of threads: '") + quote_name(text) + "'");
    }
    options.threads = static_cast<int>(n);
    return std::nullopt;
}

// The exit status when the options alone end the program (--help,
// --version, a bad option or value); nothing to go on.
std::optional<int> parse_command_line(CommandLine& cl) {
    // The default is set before the loop so that a -j anywhere on the line replaces it.
    cl.options.threads = cores_available();
    int c = 0;
    // A colon after a letter marks an option that takes an argument. The options are handled
    // strictly in turn, so a bad value before --help ends with status 2, while what stands after
    // --help is not looked at.
    while ((c = getopt_long(cl.argc, cl.argv, "o:T:0Larunj:R:qv", long_options, nullptr)) != -1) {
        std::optional<int> status;
        switch (c) {
        case OPT_FORMAT:
            status = take_formats(optarg, cl.options);
            break;
        case OPT_SHARD:
            status = take_shard(optarg, cl.options);
            break;
        case OPT_SETTLE:
        case OPT_RESCAN:
            status = take_watch_seconds(c, optarg, cl);
            break;
        case 'j':
            status = take_threads(optarg, cl.options);
            break;
        case OPT_HELP:
            print_help();
            std::fputs(bug_report_line, stdout);
            return 0;
        case OPT_VERSION:
            print_program_version(PROGRAM);
            return 0;
        // For an unknown option or a missing argument getopt_long has already printed its own
        // message, so just the hint is added here.
        default:
            if (!take_flag(c, cl) && !take_name(c, optarg, cl)) {
                usage_hint();
                return 2;
            }
        }
        if (status) {
            return status;
        }
    }
    cl.first_operand = optind;
    // Worked out after the loop, when the thread count is final.
    cl.options.early_writeback = early_writeback_pays(cl.options.threads, cores_available());
    return std::nullopt;
}

int run_watch_mode(CommandLine& cl) {
    const MigrateOptions& options = cl.options;
    // Options of the other modes are refused rather than ignored. Tests such as shards > 0 and
    // formats_given ask whether an option was given at all, and the single operand is the
    // directory to watch.
    if (cl.verifying || !cl.merged_report.empty() || !cl.files_from.empty() || cl.has_base ||
        cl.null_ended || options.range || options.dry_run || options.shards > 0 ||
        options.follow_links || options.formats_given || !cl.pdf_book.empty() ||
        cl.operands() != 1) {
        return usage_error("--watch takes one SOURCE directory and -o DEST, with only -a, -u, "
                           "--salvage, -R, -q, -v, --settle, --rescan");
    }
    if (options.dest.empty()) {
        return usage_error("no destination: give -o DEST");
    }
    const char* const source = cl.argv[cl.first_operand];
    if (lies_inside(options.dest, source)) {
        return dest_inside_source(source);
    }
    // cl.watch already holds the settle and rescan times from the command line; the rest is filled
    // in here, and options is copied as parse_command_line left it.
    WatchOptions& watch = cl.watch;
    watch.migrate = options;
    watch.source = source;
    // Drops the slashes at the end, so "in//" becomes "in"; the size test keeps "/" itself from
    // becoming empty.
    while (watch.source.size() > 1 && watch.source.back() == '/') {
        watch.source.pop_back();
    }
    watch.report = cl.report_path;
    watch.quiet = cl.quiet;
    watch.verbose = cl.verbose;
    watch.command_line.assign(cl.argv, cl.argv + cl.argc);
    watch.cwd = working_directory();
    watch.version = ZUB_VERSION;
    // Installed last, so until the watch begins a stop signal still ends the program at once. The
    // handler reports to run_watch through stop_count, whose address is passed below.
    install_stop_handlers();
    return run_watch(watch, &stop_count);
}

int run_merge_mode(const CommandLine& cl) {
    const MigrateOptions& options = cl.options;
    // A merge reads finished reports, so a destination, a source list and the options that shape a
    // conversion have no meaning here and are refused. run_main gets here before it looks at
    // --verify, which is why that is tested too.
    if (cl.verifying || !options.dest.empty() || !cl.files_from.empty() || cl.has_base ||
        cl.null_ended || options.all_files || options.range || options.update || options.dry_run ||
        options.salvage || options.follow_links || options.shards > 0 || !cl.report_path.empty() ||
        options.formats_given || !cl.pdf_book.empty()) {
        return usage_error("--merge-reports takes OUT and the shards' reports, and only -q");
    }
    if (cl.operands() == 0) {
        return usage_error("--merge-reports: no shard report given");
    }
    MergeOptions merge;
    merge.out = cl.merged_report;
    // The operands are the shard reports, in the order given, while command_line takes the whole
    // of argv, options included.
    merge.reports.assign(cl.argv + cl.first_operand, cl.argv + cl.argc);
    merge.command_line.assign(cl.argv, cl.argv + cl.argc);
    merge.quiet = cl.quiet;
    return run_merge(merge);
}

int run_verify_mode(CommandLine& cl) {
    const MigrateOptions& options = cl.options;
    // --merge-reports needs no test here, since run_main has already sent such a command line to
    // run_merge_mode.
    if (cl.operands() > 0 || !cl.files_from.empty() || cl.has_base || cl.null_ended ||
        options.all_files || options.range || options.update || options.dry_run ||
        options.salvage || options.follow_links || options.shards > 0 || options.formats_given ||
        !cl.pdf_book.empty()) {
        return usage_error("--verify takes REPORT and only -o, -R, -j, -q, -v, --no-reconvert");
    }
    VerifyOptions& verify = cl.verify;
    // May be empty: unlike a migration, a verification does not insist on -o and hands the empty
    // name on. What -R names is here the file for the findings, not a migration report.
    verify.dest = options.dest;
    verify.findings = cl.report_path;
    verify.threads = options.threads;
    verify.quiet = cl.quiet;
    verify.verbose = cl.verbose;
    return run_verify(verify);
}

// The usage errors of a migration, told in this order; format: the
// report's.
std::optional<int> check_migration_options(const CommandLine& cl, ReportFormat& format) {
    const MigrateOptions& options = cl.options;
    // Only a migration comes here, so reconvert being false can only mean --no-reconvert without
    // --verify.
    if (!cl.verify.reconvert) {
        return usage_error("--no-reconvert goes with --verify");
    }
    if (options.dest.empty()) {
        return usage_error("no destination: give -o DEST");
    }
    // The array is indexed by ExportFormat, so this asks whether pdf is among the formats chosen;
    // a book without it would have no pages to gather.
    if (!cl.pdf_book.empty() && !options.exports[static_cast<size_t>(ExportFormat::pdf)]) {
        return usage_error("--pdf-book goes with --format pdf");
    }
    if (cl.operands() == 0 && cl.files_from.empty()) {
        return usage_error("no source given");
    }
    // Both options describe the entries of the -T list. When both are given without it, the
    // message names --base.
    if (cl.files_from.empty() && (cl.has_base || cl.null_ended)) {
        return usage_error(std::string(cl.has_base ? "--base" : "--null") +
                           " goes with --files-from");
    }
    if (cl.has_base && cl.sources.base.empty()) {
        return usage_error("--base needs a directory");
    }
    // With a report path this also sets format from the name; without one, format keeps the csv
    // that run_migration started with.
    if (!cl.report_path.empty() && !report_format_for(cl.report_path, format)) {
        return usage_error(quote_name(cl.report_path) + ": a report is .csv or .jsonl");
    }
    return std::nullopt;
}

// Each SOURCE with the root it is mirrored under; none may hold DEST.
std::optional<int> add_source_roots(CommandLine& cl) {
    const std::string& dest = cl.options.dest;
    for (int i = cl.first_operand; i < cl.argc; ++i) {
        const std::string source = cl.argv[i];
        // Both would read descriptor 0, and each would take bytes meant for the other.
        if (source == "-" && cl.files_from == "-") {
            return usage_error("standard input cannot be both a SOURCE and the list of -T");
        }
        // "-" is standard input and not a path, so it cannot contain the destination.
        if (source != "-" && lies_inside(dest, source)) {
            return dest_inside_source(source);
        }
        cl.sources.roots.emplace_back(source, target_root_for(dest, source));
    }
    // The jobs of a -T list lie below the base, so the base is held to the same rule as a SOURCE
    // directory.
    if (cl.has_base && lies_inside(dest, cl.sources.base)) {
        return dest_inside_source(cl.sources.base);
    }
    return std::nullopt;
}

// A migration from its checked command line to its exit status: the files
// written beside the plots, the lines on standard error, the counts.
class Migration {
  public:
    // Members are built in the order they are declared, not in the order written here: book_ has
    // to stay declared before pages_, which is built on it. options_ refers to cl.options, so cl
    // must outlive this object, and run_migration sets pdf_book there before building it.
    Migration(CommandLine& cl, ReportFormat format)
        : cl_(cl), options_(cl.options), format_(format), pages_(book_, cl.options.dest),
          columns_(export_columns(cl.options)) {}

    // The list of -T, the report, the book and DEST opened; an exit status
    // when one cannot be.
    std::optional<int> open();
    // To be called once, after open has returned nothing: it relies on the list, the report and
    // the book being open.
    int run();

  private:
    void take_result(const JobResult& r, ProgressLine& progress_line);
    RunFacts facts_at_start() const;
    // True when anything written beside the plots, or the run, failed.
    bool finish(const RunOutcome& outcome, RunFacts& facts);
    bool commit_report(const RunOutcome& outcome, const RunFacts& facts);
    void print_ending(const RunOutcome& outcome, double seconds) const;

    CommandLine& cl_;
    const MigrateOptions& options_;
    const ReportFormat format_;
    // Stays -1 without -T and is 0 when the list is standard input; run closes it only above 0.
    int list_fd_ = -1;
    ReportFile report_;
    PdfBook book_;
    BookPages pages_;
    const ExportColumns columns_;
    RunCounts counts_;
    NoteTally notes_;
    // Counted whether or not a report is written. With a failure, zero tells commit_report that
    // the run never began.
    uint64_t rows_ = 0;
    // The destination, opened before anything is written: a sync through
    // it reports a failed write-back of any plot of the run.
    int dest_fd_ = -1;
    // The errno of a failed open of the destination, kept because later calls will have changed
    // errno by the time finish reports it.
    int dest_error_ = 0;
};

// The list, the report and the book come before the destination, so a wrong name among them ends
// the program before any directory is made. Those give status 2; a destination that cannot be
// created gives 1, as a failed run does.
std::optional<int> Migration::open() {
    if (!cl_.files_from.empty()) {
        const std::string& files_from = cl_.files_from;
        cl_.sources.list_name = files_from;
        // With --null a listed path may itself contain a newline, since only the NUL byte ends it.
        cl_.sources.list_separator = cl_.null_ended ? '\0' : '\n';
        // O_NOCTTY keeps a terminal named as the list from becoming the controlling terminal of
        // the process.
        list_fd_ = files_from == "-" ? STDIN_FILENO
                                     : ::open(files_from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (list_fd_ < 0) {
            print_file_error(files_from, std::strerror(errno));
            return 2;
        }
        cl_.sources.list_fd = list_fd_;
    }
    // Opened in a dry run as well: the report is written then too, although no plot file is.
    if (!cl_.report_path.empty() &&
        !report_.open(cl_.report_path, report_header(format_, export_columns(options_)))) {
        print_file_error(cl_.report_path, std::strerror(errno));
        return 2;
    }
    // Asks options_.pdf_book and not the path, because run_migration clears it for a dry run and
    // the named book is then not touched.
    if (options_.pdf_book) {
        const ExportResult opened = book_.open(cl_.pdf_book.c_str());
        if (!opened.ok) {
            print_file_error(cl_.pdf_book, opened.reason.c_str());
            return 2;
        }
    }
    if (!options_.dry_run) {
        std::error_code ec;
        std::filesystem::create_directories(options_.dest, ec);
        if (ec) {
            print_file_error(options_.dest, ec.message().c_str());
            return 1;
        }
    }
    return std::nullopt;
}

// Gathers what is known before the first job. finish adds the end time, the interruption and the
// reason for stopping before the provenance is written.
RunFacts Migration::facts_at_start() const {
    RunFacts facts;
    facts.started_ms = unix_ms_now();
    facts.version = ZUB_VERSION;
    // The arguments stand in the order getopt_long left them, options first, which is also why the
    // operands are one unbroken range at the end.
    facts.command_line.assign(cl_.argv, cl_.argv + cl_.argc);
    facts.cwd = working_directory();
    facts.sources.assign(cl_.argv + cl_.first_operand, cl_.argv + cl_.argc);
    facts.files_from = cl_.files_from;
    facts.base = cl_.sources.base;
    facts.pdf_book = cl_.pdf_book;
    facts.options = options_;
    return facts;
}

// Takes in one job's result, as the callback that run hands to MigrationRun: the counts and notes
// for the ending, a row for the report, a page for the book, and a line for the user when there is
// something to tell.
void Migration::take_result(const JobResult& r, ProgressLine& progress_line) {
    counts_.add(r);
    notes_.add(r);
    if (report_.is_open()) {
        report_.add(report_line(r, format_, columns_));
    }
    ++rows_;
    if (options_.pdf_book) {
        pages_.add(r);
    }
    const std::string line = problem_line(r, cl_.verbose);
    if (!line.empty()) {
        // Goes through progress_line and not straight to standard error, because the progress line
        // is drawn on the same terminal.
        progress_line.above(std::string(PROGRAM) + ": " + quote_name(r.source) + ": " + line +
                            "\n");
    }
}

int Migration::run() {
    // From here on a first stop signal lets the jobs in hand finish. It comes before the
    // destination is opened and any job is started.
    install_stop_handlers();
    // Neither a file nor a pipe gets the progress line, and without it the resize signal is left
    // alone.
    const bool show_progress = !cl_.quiet && isatty(STDERR_FILENO) == 1;
    if (show_progress) {
        install_handler(SIGWINCH, on_resize);
    }

    const auto start = std::chrono::steady_clock::now();
    RunFacts facts = facts_at_start();
    ProgressLine progress_line(show_progress, STDERR_FILENO, &window_resized);
    if (!options_.dry_run) {
        // A failure does not end the run here: the descriptor is passed on as -1, and finish
        // reports the kept errno as a failed sync. O_DIRECTORY refuses anything but a directory.
        dest_fd_ = ::open(options_.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dest_error_ = dest_fd_ < 0 ? errno : 0;
    }
    MigrationRun run(options_, &stop_count, dest_fd_);
    // The first callback gets each result and the second the progress, which is shown together
    // with the failures take_result has counted so far.
    const RunOutcome outcome = run.run(
        cl_.sources, [&](const JobResult& r) { take_result(r, progress_line); },
        [&](const RunProgress& p) { progress_line.update(p, counts_.failed()); });
    // Takes the progress line away before finish and print_ending write their own lines to
    // standard error.
    progress_line.clear();
    // Greater than, not equal or greater: this leaves out both -1, where there was no list, and
    // standard input.
    if (list_fd_ > STDIN_FILENO) {
        close(list_fd_);
    }

    // Before print_ending, so the summary appears after the sync, the book and the report have
    // been dealt with.
    const bool trouble = finish(outcome, facts);
    print_ending(outcome,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Here, while run is alive: the threads of an abandoned run still use
    // it.
    if (outcome.abandoned) {
        end_by_signal(stop_signal);
    }
    // An interruption outranks failed jobs in the status: SIGINT is 2 and gives 130, SIGTERM is 15
    // and gives 143.
    if (outcome.interrupted) {
        return 128 + stop_signal;
    }
    return trouble ? 1 : 0;
}

bool Migration::finish(const RunOutcome& outcome, RunFacts& facts) {
    // Starts from what the run itself came to; the steps below can only raise it. None of them
    // returns early, so a failed sync still leaves the book and the report to be finished.
    bool trouble = counts_.failed() > 0 || outcome.no_space || !outcome.failure.empty();
    // The threads that did start carried the run, so this is told but does not count as trouble.
    if (outcome.threads > 0 && outcome.threads < options_.threads) {
        std::fprintf(stderr,
                     "%s: %d of %d threads could be started (%s); the run went on with %d\n",
                     PROGRAM, outcome.threads, options_.threads, outcome.thread_error.c_str(),
                     outcome.threads);
    }
    if (outcome.list_error != 0) {
        print_file_error(cl_.files_from, std::strerror(outcome.list_error));
        trouble = true;
    }
    // Once, for every file written: a power cut after the summary loses
    // nothing. Not after a second stop signal, which asked for an end now.
    if (!options_.dry_run && !outcome.abandoned) {
        // Takes the first error there is: the destination that could not be opened, then a failed
        // sync now, then one the run met earlier. errno is read only when syncfs has just failed.
        const int error = dest_fd_ < 0            ? dest_error_
                          : syncfs(dest_fd_) != 0 ? errno
                                                  : outcome.sync_error;
        if (error != 0) {
            std::fprintf(stderr, "%s: %s: cannot sync: %s\n", PROGRAM,
                         quote_name(options_.dest).c_str(), std::strerror(error));
            trouble = true;
        }
        // Inside the block on purpose: after a second stop signal the threads given up may still
        // use this descriptor, so it is left open.
        if (dest_fd_ >= 0) {
            close(dest_fd_);
        }
    }
    // The book is not closed either once the run was abandoned, the end having been asked for at
    // once.
    if (options_.pdf_book && !outcome.abandoned) {
        const std::string fault = pages_.close();
        if (!fault.empty()) {
            print_file_error(cl_.pdf_book, fault.c_str());
            trouble = true;
        }
    }
    // The facts must be complete before commit_report turns them into the provenance, so these
    // three are set last, after the sync and the book. A full device takes precedence over any
    // other reason for stopping.
    facts.ended_ms = unix_ms_now();
    facts.interrupted = outcome.interrupted;
    facts.stopped = outcome.no_space ? "no space left on the device" : outcome.failure;
    if (!commit_report(outcome, facts)) {
        trouble = true;
    }
    return trouble;
}

// A run that could not begin has nothing to report: the previous report
// stays. Any other gives a row for each thing it came to. False when the
// report could not be put in place.
bool Migration::commit_report(const RunOutcome& outcome, const RunFacts& facts) {
    const std::string& path = cl_.report_path;
    // True although nothing was written: the failure has already counted as trouble in finish, and
    // this is not a second one. A failure after the first row goes on and commits the rows there
    // are.
    if (!outcome.failure.empty() && rows_ == 0) {
        if (!path.empty()) {
            std::fprintf(stderr, "%s: %s: not written; the previous report, if any, is kept\n",
                         PROGRAM, quote_name(path).c_str());
        }
        return true;
    }
    // Without a report the first test ends it and nothing is built. Otherwise the row count and
    // the SHA-256 go into the provenance, so no row may be added after this. An interrupted run is
    // committed the same way.
    if (!report_.is_open() || report_.commit(provenance_json(facts, counts_, path, format_,
                                                             report_.rows(), report_.sha256()) +
                                             "\n")) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: %s; the previous report, if any, is kept\n", PROGRAM,
                 quote_name(path).c_str(), std::strerror(errno));
    return false;
}

void Migration::print_ending(const RunOutcome& outcome, double seconds) const {
    const RunProgress& p = outcome.progress;
    // A full device and another failure share one line, the device first. An interruption is told
    // separately, so both lines can appear for one run.
    if (outcome.no_space) {
        std::fprintf(stderr, "%s: stopped: no space left on the device of %s; %s\n", PROGRAM,
                     quote_name(outcome.no_space_target).c_str(),
                     jobs_left(p, "never examined").c_str());
    } else if (!outcome.failure.empty()) {
        std::fprintf(stderr, "%s: stopped: %s; %s\n", PROGRAM, outcome.failure.c_str(),
                     jobs_left(p, "never examined").c_str());
    }
    if (outcome.interrupted) {
        std::fprintf(stderr, "%s: interrupted%s; %s\n", PROGRAM,
                     outcome.abandoned ? " again, the jobs in hand given up" : "",
                     jobs_left(p, "not converted").c_str());
    }
    // With -v problem_line was asked for the notes of each job as it came, so the sum by kind is
    // left out.
    if (!cl_.verbose && !notes_.line().empty()) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, notes_.line().c_str());
    }
    // Printed for every run that gets this far, even with -q, which takes away just the progress
    // line.
    std::fprintf(stderr, "%s: %s%s\n", PROGRAM,
                 options_.dry_run ? "dry run, nothing written: " : "",
                 summary_line(counts_, seconds, outcome.links_not_followed, options_).c_str());
}

int run_migration(CommandLine& cl) {
    // Stays in force when no report is asked for; with one, check_migration_options replaces it.
    ReportFormat format = ReportFormat::csv;
    if (const auto status = check_migration_options(cl, format)) {
        return *status;
    }
    // Set before Migration is built, since open and take_result go by this flag. A dry run has it
    // false, so no book is opened or filled.
    cl.options.pdf_book = !cl.pdf_book.empty() && !cl.options.dry_run;
    // Before open, so a destination inside a source is refused while nothing has been created yet.
    if (const auto status = add_source_roots(cl)) {
        return *status;
    }
    Migration migration(cl, format);
    if (const auto status = migration.open()) {
        return *status;
    }
    return migration.run();
}

int run_main(int argc, char** argv) {
    CommandLine cl;
    cl.argc = argc;
    cl.argv = argv;
    if (const auto status = parse_command_line(cl)) {
        return *status;
    }
    // Checked here once for the three other modes, none of which tests for these two options.
    if (cl.watch_timing && !cl.watching) {
        return usage_error("--settle and --rescan go with --watch");
    }
    // The order decides which mode complains when several are asked for: each refuses the modes
    // tested after it, so --watch with --verify is an error of the watch. What names no mode is a
    // migration.
    if (cl.watching) {
        return run_watch_mode(cl);
    }
    if (!cl.merged_report.empty()) {
        return run_merge_mode(cl);
    }
    if (cl.verifying) {
        return run_verify_mode(cl);
    }
    return run_migration(cl);
}

} // namespace

// Turns running out of memory into status 1, as for other runs that stop. The message is built
// from constants, so telling it needs no new string. Other exceptions are not caught here.
int main(int argc, char** argv) {
    try {
        return run_main(argc, argv);
    } catch (const std::bad_alloc&) {
        // The report was not put in place: the previous one stays.
        std::fprintf(stderr, "%s: out of memory; the previous report, if any, is kept\n", PROGRAM);
        return 1;
    }
}
