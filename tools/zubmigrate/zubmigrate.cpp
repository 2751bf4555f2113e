// zubmigrate: converts an archive of job files into a mirrored tree of plot
// files, with a result for every job.
#include "migrate_report.h"
#include "migrate_run.h"
#include "migrate_walk.h"
#include "output_file.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace zub3;

namespace {

// The one piece of state a signal handler may touch: the signal that asked
// the run to stop, 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int sig) {
    stop_signal = sig;
}

void install_stop_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    // A read of a job from a FIFO goes on: the job in hand finishes.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
    }
}

const char* const PROGRAM = "zubmigrate";

void usage_hint() {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
}

void print_help() {
    std::printf("usage: %s [OPTION]... SOURCE... -o DEST\n"
                "Convert job files into plot files, mirroring each SOURCE's tree under DEST.\n"
                "A SOURCE is a job file or a directory searched recursively for *.job (any case).\n"
                "\n"
                "  -o, --output=DEST      the destination directory (required)\n"
                "  -T, --files-from=FILE  also convert the job paths listed in FILE, one a line\n"
                "                         ('-' for standard input), each mirrored as written\n"
                "  -a, --all-files        try every file in a directory, not only *.job\n"
                "  -r, --range            convert each directory's NNNN.job in number order\n"
                "                         through one kept state, as the interactive range run\n"
                "  -u, --update           skip a job whose plot file is newer and valid\n"
                "  -n, --dry-run          report what would be done; write nothing\n"
                "  -j, --jobs=N           convert on N threads (default: the cores available)\n"
                "  -R, --report=FILE      write every job's result to FILE (.csv or .jsonl)\n"
                "  -q, --quiet            no progress bar\n"
                "      --help             display this help and exit\n"
                "      --version          output version information and exit\n"
                "\n"
                "Every job that failed or was converted with notes gets a line on standard\n"
                "error; a summary follows at the end. Ctrl+C stops after the jobs in hand.\n"
                "\n"
                "Exit status: 0 when every job converted (notes included), 1 when any failed,\n"
                "2 for a usage error, 128+N when stopped by signal N (130 for Ctrl+C).\n",
                PROGRAM);
}

int cores_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    enum { OPT_HELP = 256, OPT_VERSION };
    const option long_options[] = {{"output", required_argument, nullptr, 'o'},
                                   {"files-from", required_argument, nullptr, 'T'},
                                   {"all-files", no_argument, nullptr, 'a'},
                                   {"range", no_argument, nullptr, 'r'},
                                   {"update", no_argument, nullptr, 'u'},
                                   {"dry-run", no_argument, nullptr, 'n'},
                                   {"jobs", required_argument, nullptr, 'j'},
                                   {"report", required_argument, nullptr, 'R'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, OPT_HELP},
                                   {"version", no_argument, nullptr, OPT_VERSION},
                                   {nullptr, 0, nullptr, 0}};
    MigrateOptions options;
    options.threads = cores_available();
    std::string files_from;
    std::string report_path;
    bool quiet = false;
    int c = 0;
    while ((c = getopt_long(argc, argv, "o:T:arunj:R:q", long_options, nullptr)) != -1) {
        switch (c) {
        case 'o':
            options.dest = optarg;
            break;
        case 'T':
            files_from = optarg;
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
        case 'j': {
            char* end = nullptr;
            const long n = std::strtol(optarg, &end, 10);
            if (*optarg == '\0' || *end != '\0' || n < 1 || n > 1024) {
                std::fprintf(stderr, "%s: invalid number of threads: '%s'\n", PROGRAM, optarg);
                usage_hint();
                return 2;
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
        case OPT_HELP:
            print_help();
            return 0;
        case OPT_VERSION:
            std::printf("%s %s\n", PROGRAM, ZUB_VERSION);
            return 0;
        default:
            usage_hint();
            return 2;
        }
    }
    if (options.dest.empty()) {
        std::fprintf(stderr, "%s: no destination: give -o DEST\n", PROGRAM);
        usage_hint();
        return 2;
    }
    if (optind == argc && files_from.empty()) {
        std::fprintf(stderr, "%s: no source given\n", PROGRAM);
        usage_hint();
        return 2;
    }
    ReportFormat format = ReportFormat::csv;
    if (!report_path.empty() && !report_format_for(report_path, format)) {
        std::fprintf(stderr, "%s: %s: a report is .csv or .jsonl\n", PROGRAM, report_path.c_str());
        usage_hint();
        return 2;
    }
    MigrateSources sources;
    for (int i = optind; i < argc; ++i) {
        if (lies_inside(options.dest, argv[i])) {
            std::fprintf(stderr, "%s: %s: the destination lies inside this source\n", PROGRAM,
                         argv[i]);
            return 2;
        }
        sources.roots.emplace_back(argv[i], target_root_for(options.dest, argv[i]));
    }
    if (!files_from.empty()) {
        sources.list_name = files_from;
        sources.list = files_from == "-" ? stdin : std::fopen(files_from.c_str(), "r");
        if (sources.list == nullptr) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, files_from.c_str(), std::strerror(errno));
            return 2;
        }
    }
    ReportFile report;
    if (!report_path.empty() && !report.open(report_path, format)) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, report_path.c_str(), std::strerror(errno));
        return 2;
    }
    if (!options.dry_run) {
        std::error_code ec;
        std::filesystem::create_directories(options.dest, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, options.dest.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    // Our handlers replace the cleanup's for the stop signals: the jobs in
    // hand finish, so no temporary file is left to clean.
    install_output_cleanup();
    install_stop_handlers();

    const auto start = std::chrono::steady_clock::now();
    ProgressBar bar(!quiet && isatty(STDERR_FILENO) == 1);
    RunCounts counts;
    bool cleanup_again = false;
    MigrationRun run(options, &stop_signal);
    const RunOutcome outcome = run.run(
        sources,
        [&](const JobResult& r) {
            counts.add(r);
            report.add(r);
            const std::string line = problem_line(r);
            if (!line.empty()) {
                bar.clear();
                std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, r.source.c_str(), line.c_str());
            }
        },
        [&](const RunProgress& p) {
            // A second Ctrl+C must not wait for a job that hangs: the cleanup's
            // handlers end the process at once, with no temporary file left.
            if (stop_signal != 0 && !cleanup_again) {
                install_output_cleanup();
                cleanup_again = true;
            }
            bar.update(p.done, p.found, p.walk_done);
        });
    bar.clear();
    if (sources.list != nullptr && sources.list != stdin) {
        std::fclose(sources.list);
    }

    bool trouble = counts.failed() > 0 || outcome.no_space;
    // Once, for every file written: a power cut after the summary loses nothing.
    if (!options.dry_run) {
        const int fd = open(options.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0) {
            std::fprintf(stderr, "%s: %s: cannot sync: %s\n", PROGRAM, options.dest.c_str(),
                         std::strerror(errno));
            trouble = true;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!report.close()) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, report_path.c_str(), std::strerror(errno));
        trouble = true;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.no_space) {
        std::fprintf(stderr,
                     "%s: stopped: no space left on the device of %s; %llu jobs not converted\n",
                     PROGRAM, outcome.no_space_target.c_str(),
                     static_cast<unsigned long long>(outcome.dropped));
    }
    if (outcome.interrupted) {
        std::fprintf(stderr, "%s: interrupted; %llu jobs found were not converted\n", PROGRAM,
                     static_cast<unsigned long long>(outcome.dropped));
    }
    std::fprintf(stderr, "%s: %s%s\n", PROGRAM, options.dry_run ? "dry run, nothing written: " : "",
                 summary_line(counts, seconds).c_str());
    if (outcome.interrupted) {
        return 128 + stop_signal;
    }
    return trouble ? 1 : 0;
}
