// paired_runs RUNS -- COMMAND_A ... -- COMMAND_B ...: starts A and B in turn,
// A B A B ..., RUNS times each after 10 warm-up pairs, each with nothing on
// standard input and its output thrown away, and reports for both the
// median wall time and minor page faults (from wait4), and the median of the
// pairs' ratios A / B. Taken pair by pair,
// the ratio holds while the machine's speed drifts. Exit status 0, or 1
// when a command could not be started or ended on a signal.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double wall;
    long minor_faults;
};

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One run of argv; false when it could not start or was killed. Its exit
// status is not judged: the converter's success is 1.
bool run_once(char** argv, Run& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now();
    pid_t pid = 0;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "paired_runs: %s: %s\n", argv[0], std::strerror(err));
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("paired_runs: wait4");
            return false;
        }
    }
    out.wall = now() - start;
    out.minor_faults = usage.ru_minflt;
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "paired_runs: %s ended on signal %d\n", argv[0], WTERMSIG(status));
        return false;
    }
    return true;
}

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* name, char** argv, const std::vector<Run>& runs) {
    std::vector<double> wall;
    std::vector<long> faults;
    for (const Run& r : runs) {
        wall.push_back(r.wall);
        faults.push_back(r.minor_faults);
    }
    std::printf("%s:", name);
    for (char** a = argv; *a != nullptr; ++a) {
        std::printf(" %s", *a);
    }
    std::printf("\n  median wall %.0f us, %ld minor page faults\n", median(wall) * 1e6,
                median(faults));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: paired_runs RUNS -- COMMAND_A ... -- COMMAND_B ...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    char** a = argv + 3;
    char** b = nullptr;
    for (char** p = a; *p != nullptr; ++p) {
        if (std::strcmp(*p, "--") == 0) {
            *p = nullptr;
            b = p + 1;
            break;
        }
    }
    if (runs < 1 || b == nullptr || *a == nullptr || *b == nullptr) {
        std::fprintf(stderr, "usage: paired_runs RUNS -- COMMAND_A ... -- COMMAND_B ...\n");
        return 2;
    }
    constexpr int kWarmup = 10;
    std::vector<Run> runs_a;
    std::vector<Run> runs_b;
    std::vector<double> ratios;
    for (int i = 0; i < kWarmup + runs; ++i) {
        Run ra{};
        Run rb{};
        if (!run_once(a, ra) || !run_once(b, rb)) {
            return 1;
        }
        if (i >= kWarmup) {
            runs_a.push_back(ra);
            runs_b.push_back(rb);
            ratios.push_back(ra.wall / rb.wall);
        }
    }
    report("A", a, runs_a);
    report("B", b, runs_b);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%d pairs: median ratio A / B %.2f (quartiles %.2f and %.2f)\n", runs,
                ratios[ratios.size() / 2], ratios[ratios.size() / 4],
                ratios[ratios.size() * 3 / 4]);
    return 0;
}
