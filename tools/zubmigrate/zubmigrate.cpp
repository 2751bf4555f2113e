// zubmigrate: converts an archive of job files into a mirrored tree of plot
// files, with a result for every job.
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
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace zub3;

namespace {

// The state signal handlers may touch, and nothing else here: the stop
// signals so far, the last of them, and a resize of the terminal. Lock-free
// atomics, since the threads of the run read what a handler writes.
std::atomic<int> stop_count{0};
std::atomic<int> stop_signal{0};
std::atomic<int> window_resized{0};
static_assert(std::atomic<int>::is_always_lock_free);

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
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

const char* const PROGRAM = "zubmigrate";

int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string working_directory() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

void usage_hint() {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
}

int usage_error(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, line.c_str());
    usage_hint();
    return 2;
}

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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const char* text, int& shard, int& shards) {
    char* end = nullptr;
    errno = 0;
    const long k = std::strtol(text, &end, 10);
    if (!is_digit(text[0]) || *end != '/' || errno != 0) {
        return false;
    }
    const char* rest = end + 1;
    const long n = std::strtol(rest, &end, 10);
    if (!is_digit(rest[0]) || *end != '\0' || errno != 0) {
        return false;
    }
    if (k < 1 || n < 1 || k > n || n > MAX_SHARDS) {
        return false;
    }
    shard = static_cast<int>(k);
    shards = static_cast<int>(n);
    return true;
}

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
    install_output_cleanup();
    signal(SIGPIPE, SIG_DFL);
    raise(sig);
    std::_Exit(128 + sig);
}

int run_main(int argc, char** argv) {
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
    MigrateOptions options;
    options.threads = cores_available();
    std::string files_from;
    std::string report_path;
    MigrateSources sources;
    bool quiet = false;
    bool verbose = false;
    bool verifying = false;
    VerifyOptions verify;
    bool has_base = false;
    bool null_ended = false;
    std::string merged_report;
    bool watching = false;
    bool watch_timing = false;
    WatchOptions watch;
    std::string pdf_book;
    int c = 0;
    while ((c = getopt_long(argc, argv, "o:T:0Larunj:R:qv", long_options, nullptr)) != -1) {
        switch (c) {
        case 'o':
            options.dest = optarg;
            break;
        case 'T':
            files_from = optarg;
            break;
        case OPT_BASE:
            sources.base = optarg;
            has_base = true;
            break;
        case '0':
            null_ended = true;
            break;
        case 'L':
            options.follow_links = true;
            break;
        case 'a':
            options.all_files = true;
            break;
        case 'r':
            options.range = true;
            break;
        case 'u':
            options.update = true;
            break;
        case 'n':
            options.dry_run = true;
            break;
        case OPT_SALVAGE:
            options.salvage = true;
            break;
        case OPT_FORMAT: {
            std::string bad;
            if (!parse_formats(optarg, options, bad)) {
                return usage_error("unknown format '" + quote_name(bad) +
                                   "': plt, dxf, svg or pdf");
            }
            break;
        }
        case OPT_PDF_BOOK:
            pdf_book = optarg;
            break;
        case OPT_VERIFY:
            verifying = true;
            verify.report = optarg;
            break;
        case OPT_NO_RECONVERT:
            verify.reconvert = false;
            break;
        case OPT_SHARD:
            if (!parse_shard(optarg, options.shard, options.shards)) {
                return usage_error(std::string("invalid shard: '") + quote_name(optarg) +
                                   "': give K/N, 1 <= K <= N <= " + std::to_string(MAX_SHARDS));
            }
            break;
        case OPT_MERGE:
            merged_report = optarg;
            break;
        case OPT_WATCH:
            watching = true;
            break;
        case OPT_SETTLE:
        case OPT_RESCAN: {
            char* end = nullptr;
            errno = 0;
            const double seconds = std::strtod(optarg, &end);
            const double most = c == OPT_SETTLE ? 3600 : 86400;
            if (*optarg == '\0' || *end != '\0' || errno != 0 || !(seconds >= 0) ||
                seconds > most) {
                return usage_error(std::string("invalid number of seconds: '") +
                                   quote_name(optarg) + "'");
            }
            if (c == OPT_SETTLE) {
                watch.settle_ms = static_cast<int>(seconds * 1000);
            } else {
                watch.rescan_s = static_cast<int>(seconds);
            }
            watch_timing = true;
            break;
        }
        case 'j': {
            char* end = nullptr;
            const long n = std::strtol(optarg, &end, 10);
            if (*optarg == '\0' || *end != '\0' || n < 1 || n > 1024) {
                return usage_error(std::string("invalid number of threads: '") +
                                   quote_name(optarg) + "'");
            }
            options.threads = static_cast<int>(n);
            break;
        }
        case 'R':
            report_path = optarg;
            break;
        case 'q':
            quiet = true;
            break;
        case 'v':
            verbose = true;
            break;
        case OPT_HELP:
            print_help();
            std::fputs(bug_report_line, stdout);
            return 0;
        case OPT_VERSION:
            print_program_version(PROGRAM);
            return 0;
        default:
            usage_hint();
            return 2;
        }
    }
    if (watch_timing && !watching) {
        return usage_error("--settle and --rescan go with --watch");
    }
    if (watching) {
        if (verifying || !merged_report.empty() || !files_from.empty() || has_base || null_ended ||
            options.range || options.dry_run || options.shards > 0 || options.follow_links ||
            options.formats_given || !pdf_book.empty() || optind + 1 != argc) {
            return usage_error("--watch takes one SOURCE directory and -o DEST, with only -a, -u, "
                               "--salvage, -R, -q, -v, --settle, --rescan");
        }
        if (options.dest.empty()) {
            return usage_error("no destination: give -o DEST");
        }
        if (lies_inside(options.dest, argv[optind])) {
            std::fprintf(stderr, "%s: %s: the destination lies inside this source\n", PROGRAM,
                         quote_name(argv[optind]).c_str());
            return 2;
        }
        watch.migrate = options;
        watch.source = argv[optind];
        while (watch.source.size() > 1 && watch.source.back() == '/') {
            watch.source.pop_back();
        }
        watch.report = report_path;
        watch.quiet = quiet;
        watch.verbose = verbose;
        watch.command_line.assign(argv, argv + argc);
        watch.cwd = working_directory();
        watch.version = ZUB_VERSION;
        install_output_cleanup();
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            install_handler(sig, on_stop_signal);
        }
        return run_watch(watch, &stop_count);
    }
    if (!merged_report.empty()) {
        if (verifying || !options.dest.empty() || !files_from.empty() || has_base || null_ended ||
            options.all_files || options.range || options.update || options.dry_run ||
            options.salvage || options.follow_links || options.shards > 0 || !report_path.empty() ||
            options.formats_given || !pdf_book.empty()) {
            return usage_error("--merge-reports takes OUT and the shards' reports, and only -q");
        }
        if (optind == argc) {
            return usage_error("--merge-reports: no shard report given");
        }
        MergeOptions merge;
        merge.out = merged_report;
        merge.reports.assign(argv + optind, argv + argc);
        merge.command_line.assign(argv, argv + argc);
        merge.quiet = quiet;
        return run_merge(merge);
    }
    if (verifying) {
        if (optind < argc || !files_from.empty() || has_base || null_ended || options.all_files ||
            options.range || options.update || options.dry_run || options.salvage ||
            options.follow_links || options.shards > 0 || options.formats_given ||
            !pdf_book.empty()) {
            return usage_error("--verify takes REPORT and only -o, -R, -j, -q, -v, --no-reconvert");
        }
        verify.dest = options.dest;
        verify.findings = report_path;
        verify.threads = options.threads;
        verify.quiet = quiet;
        verify.verbose = verbose;
        return run_verify(verify);
    }
    if (!verify.reconvert) {
        return usage_error("--no-reconvert goes with --verify");
    }
    if (options.dest.empty()) {
        return usage_error("no destination: give -o DEST");
    }
    if (!pdf_book.empty() && !options.exports[static_cast<size_t>(ExportFormat::pdf)]) {
        return usage_error("--pdf-book goes with --format pdf");
    }
    options.pdf_book = !pdf_book.empty() && !options.dry_run;
    if (optind == argc && files_from.empty()) {
        return usage_error("no source given");
    }
    if (files_from.empty() && (has_base || null_ended)) {
        return usage_error(std::string(has_base ? "--base" : "--null") + " goes with --files-from");
    }
    if (has_base && sources.base.empty()) {
        return usage_error("--base needs a directory");
    }
    ReportFormat format = ReportFormat::csv;
    if (!report_path.empty() && !report_format_for(report_path, format)) {
        return usage_error(quote_name(report_path) + ": a report is .csv or .jsonl");
    }
    for (int i = optind; i < argc; ++i) {
        const std::string source = argv[i];
        if (source == "-" && files_from == "-") {
            return usage_error("standard input cannot be both a SOURCE and the list of -T");
        }
        if (source != "-" && lies_inside(options.dest, source)) {
            std::fprintf(stderr, "%s: %s: the destination lies inside this source\n", PROGRAM,
                         quote_name(source).c_str());
            return 2;
        }
        sources.roots.emplace_back(source, target_root_for(options.dest, source));
    }
    if (has_base && lies_inside(options.dest, sources.base)) {
        std::fprintf(stderr, "%s: %s: the destination lies inside this source\n", PROGRAM,
                     quote_name(sources.base).c_str());
        return 2;
    }
    int list_fd = -1;
    if (!files_from.empty()) {
        sources.list_name = files_from;
        sources.list_separator = null_ended ? '\0' : '\n';
        list_fd = files_from == "-" ? STDIN_FILENO
                                    : open(files_from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (list_fd < 0) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(files_from).c_str(),
                         std::strerror(errno));
            return 2;
        }
        sources.list_fd = list_fd;
    }
    ReportFile report;
    if (!report_path.empty() &&
        !report.open(report_path, report_header(format, export_columns(options)))) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(report_path).c_str(),
                     std::strerror(errno));
        return 2;
    }
    PdfBook book;
    if (options.pdf_book) {
        const ExportResult opened = book.open(pdf_book.c_str());
        if (!opened.ok) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(pdf_book).c_str(),
                         opened.reason.c_str());
            return 2;
        }
    }
    BookPages pages(book, options.dest);
    if (!options.dry_run) {
        std::error_code ec;
        std::filesystem::create_directories(options.dest, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(options.dest).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    // Our handlers replace the cleanup's for the stop signals: the jobs in
    // hand finish, so no temporary file is left to clean.
    install_output_cleanup();
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        install_handler(sig, on_stop_signal);
    }
    const bool show_progress = !quiet && isatty(STDERR_FILENO) == 1;
    if (show_progress) {
        install_handler(SIGWINCH, on_resize);
    }

    const auto start = std::chrono::steady_clock::now();
    RunFacts facts;
    facts.started_ms = unix_ms_now();
    facts.version = ZUB_VERSION;
    facts.command_line.assign(argv, argv + argc);
    facts.cwd = working_directory();
    facts.sources.assign(argv + optind, argv + argc);
    facts.files_from = files_from;
    facts.base = sources.base;
    facts.pdf_book = pdf_book;
    facts.options = options;
    ProgressLine progress_line(show_progress, STDERR_FILENO, &window_resized);
    const ExportColumns columns = export_columns(options);
    RunCounts counts;
    NoteTally notes;
    uint64_t rows = 0;
    MigrationRun run(options, &stop_count);
    const RunOutcome outcome = run.run(
        sources,
        [&](const JobResult& r) {
            counts.add(r);
            notes.add(r);
            if (report.is_open()) {
                report.add(report_line(r, format, columns));
            }
            ++rows;
            if (options.pdf_book) {
                pages.add(r);
            }
            const std::string line = problem_line(r, verbose);
            if (!line.empty()) {
                progress_line.above(std::string(PROGRAM) + ": " + quote_name(r.source) + ": " +
                                    line + "\n");
            }
        },
        [&](const RunProgress& p) { progress_line.update(p, counts.failed()); });
    progress_line.clear();
    if (list_fd > STDIN_FILENO) {
        close(list_fd);
    }

    bool trouble = counts.failed() > 0 || outcome.no_space || !outcome.failure.empty();
    if (outcome.threads > 0 && outcome.threads < options.threads) {
        std::fprintf(stderr,
                     "%s: %d of %d threads could be started (%s); the run went on with %d\n",
                     PROGRAM, outcome.threads, options.threads, outcome.thread_error.c_str(),
                     outcome.threads);
    }
    if (outcome.list_error != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(files_from).c_str(),
                     std::strerror(outcome.list_error));
        trouble = true;
    }
    // Once, for every file written: a power cut after the summary loses
    // nothing. Not after a second stop signal, which asked for an end now.
    if (!options.dry_run && !outcome.abandoned) {
        const int fd = open(options.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0) {
            std::fprintf(stderr, "%s: %s: cannot sync: %s\n", PROGRAM,
                         quote_name(options.dest).c_str(), std::strerror(errno));
            trouble = true;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    if (options.pdf_book && !outcome.abandoned) {
        const std::string fault = pages.close();
        if (!fault.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(pdf_book).c_str(),
                         fault.c_str());
            trouble = true;
        }
    }
    // A run that could not begin has nothing to report: the previous
    // report stays. Any other gives a row for each thing it came to.
    facts.ended_ms = unix_ms_now();
    facts.interrupted = outcome.interrupted;
    facts.stopped = outcome.no_space ? "no space left on the device" : outcome.failure;
    if (!outcome.failure.empty() && rows == 0) {
        if (!report_path.empty()) {
            std::fprintf(stderr, "%s: %s: not written; the previous report, if any, is kept\n",
                         PROGRAM, quote_name(report_path).c_str());
        }
    } else if (report.is_open() &&
               !report.commit(provenance_json(facts, counts, report_path, format, report.rows(),
                                              report.sha256()) +
                              "\n")) {
        std::fprintf(stderr, "%s: %s: %s; the previous report, if any, is kept\n", PROGRAM,
                     quote_name(report_path).c_str(), std::strerror(errno));
        trouble = true;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const RunProgress& p = outcome.progress;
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
    if (!verbose && !notes.line().empty()) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, notes.line().c_str());
    }
    std::fprintf(stderr, "%s: %s%s\n", PROGRAM, options.dry_run ? "dry run, nothing written: " : "",
                 summary_line(counts, seconds, outcome.links_not_followed, options).c_str());
    if (outcome.abandoned) {
        end_by_signal(stop_signal);
    }
    if (outcome.interrupted) {
        return 128 + stop_signal;
    }
    return trouble ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run_main(argc, argv);
    } catch (const std::bad_alloc&) {
        // The report was not put in place: the previous one stays.
        std::fprintf(stderr, "%s: out of memory; the previous report, if any, is kept\n", PROGRAM);
        return 1;
    }
}
