// Batch mode against bad input, as a process: job files cut at every
// boundary of the format, odd record counts, and targets that cannot be
// written. Each row gives the exit status (1 success, 0 failure), whether a
// plot file is there afterwards, and, run a second time over an existing
// plot file, that a failure leaves it byte-identical and a success replaces
// it. Batch mode must print nothing and leave no stray file behind.
//
// BADINPUT_TABLE=FILE makes the run write the observed rows as a Markdown
// table (docs/bad-input.md is made that way).
#include "plot_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kOldPlot = {'O', 'L', 'D', ' ', 'P', 'L', 'O', 'T', '\n'};

void put16(Bytes& b, size_t at, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    b[at] = static_cast<uint8_t>(u & 0xFF);
    b[at + 1] = static_cast<uint8_t>(u >> 8);
}

// A job file: name, the four unused blocks, the parameter block with the
// given count, then `records` records of one contour (a start, then straight
// points stepping around a square so that every point is distinct).
Bytes job_file(int16_t count, int records) {
    Bytes b(314 + 12 * static_cast<size_t>(records), 0);
    std::memcpy(b.data(), "BADINPUT", 8);
    put16(b, 282, count);
    put16(b, 294, 25400);
    for (int i = 0; i < records; ++i) {
        const size_t at = 314 + 12 * static_cast<size_t>(i);
        b[at] = i == 0 ? 16 : 17;
        put16(b, at + 2, static_cast<int16_t>((i % 60) * 100));
        put16(b, at + 4, static_cast<int16_t>((i / 60) * 100));
    }
    return b;
}

Bytes prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + n);
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(out.good()) << p;
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

struct BatchRun {
    int status = -1; // exit status, or 128 + signal
    std::string output;
};

// Limits a run gets (0: none): the size of any file it writes (EFBIG), its
// stack, its address space (ulimit -v).
struct Limits {
    rlim_t file_size = 0;
    rlim_t stack = 0;
    rlim_t address_space = 0;
};

// Runs zub3totd with args and no stdin; stdout and stderr are captured.
BatchRun run_program(const std::vector<std::string>& args, const fs::path& out_file,
                     const Limits& limits) {
    BatchRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
            _exit(126);
        }
        if (limits.file_size > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{limits.file_size, limits.file_size};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (limits.stack > 0) {
            const rlimit lim{limits.stack, limits.stack};
            setrlimit(RLIMIT_STACK, &lim);
        }
        if (limits.address_space > 0) {
            const rlimit lim{limits.address_space, limits.address_space};
            setrlimit(RLIMIT_AS, &lim);
        }
        std::vector<char*> argv{const_cast<char*>("zub3totd")};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(ZUB3TOTD, argv.data());
        _exit(127);
    }
    int ws = 0;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid) {
        return run;
    }
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    const Bytes out = read_file(out_file);
    run.output.assign(out.begin(), out.end());
    return run;
}

// What one row of the table saw, for BADINPUT_TABLE.
struct Observed {
    std::string group;
    std::string what;
    int status_fresh;
    bool plot_fresh;
    int status_over;
    std::string existing; // what became of an existing plot file
};
std::vector<Observed>& observed() {
    static std::vector<Observed> rows;
    return rows;
}

class TableWriter : public ::testing::Environment {
  public:
    void TearDown() override {
        const char* path = std::getenv("BADINPUT_TABLE");
        if (path == nullptr || observed().empty()) {
            return;
        }
        std::ofstream out(path);
        out << "| Group | Input | Exit status | Plot file afterwards | Over an existing plot "
               "file: status, file |\n|---|---|---|---|---|\n";
        for (const Observed& r : observed()) {
            out << "| " << r.group << " | " << r.what << " | " << r.status_fresh << " | "
                << (r.plot_fresh ? "yes" : "no") << " | ";
            if (r.status_over < 0) {
                out << "not possible: no file can be there";
            } else {
                out << r.status_over << ", " << r.existing;
            }
            out << " |\n";
        }
    }
};
const auto* const table_writer = ::testing::AddGlobalTestEnvironment(new TableWriter);

class BadInput : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zub-badinput.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        for (const fs::path& m : mounts_) {
            umount2(m.c_str(), MNT_DETACH);
        }
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_, ec)) {
            if (e.is_directory()) {
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(root_, ec);
    }

    struct Target {
        fs::path job;
        fs::path plot;
        Limits limits = {};
    };

    // Runs one row twice: with no plot file, then over an existing one (put
    // there by prepare_existing, which a row may replace). Checks the exit
    // status, the plot file, the directory around it and the silence.
    void check_row(const std::string& group, const std::string& what, const Target& t,
                   int want_status, const std::function<void()>& prepare_existing = {}) {
        SCOPED_TRACE(group + ": " + what);
        const bool want_plot = want_status == 1;
        const fs::path dir = t.plot.parent_path();
        const bool was_dir = fs::is_directory(t.plot);

        auto run_once = [&](bool over_existing) {
            const std::set<std::string> before = entries(dir);
            const Bytes old = over_existing ? read_file(t.plot) : Bytes{};
            const BatchRun r =
                run_program({t.job.string(), t.plot.string()}, root_ / "output.txt", t.limits);
            EXPECT_EQ(r.status, want_status) << (over_existing ? "over an existing plot" : "");
            EXPECT_EQ(r.output, "") << "batch mode must print nothing";
            std::set<std::string> want_entries = before;
            if (want_plot) {
                want_entries.insert(t.plot.filename().string());
            }
            EXPECT_EQ(entries(dir), want_entries) << "files beside the plot file";
            if (was_dir) {
                EXPECT_TRUE(fs::is_directory(t.plot));
            } else if (want_plot) {
                const Bytes plot = read_file(t.plot);
                zub3::Plot parsed;
                zub3::PlotError fault;
                EXPECT_TRUE(zub3::read_plot(plot, parsed, fault)) << fault.message();
            } else if (over_existing) {
                EXPECT_EQ(read_file(t.plot), old) << "the existing plot file changed";
            } else {
                EXPECT_FALSE(fs::exists(t.plot));
            }
            return r.status;
        };

        Observed row{group, what, run_once(false), fs::is_regular_file(t.plot), -1, "-"};
        if (!was_dir && fs::is_directory(dir)) { // a missing directory holds no file
            std::error_code ec;
            fs::remove(t.plot, ec);
            if (prepare_existing) {
                prepare_existing();
            } else {
                write_file(t.plot, kOldPlot);
            }
            const Bytes old = read_file(t.plot);
            row.status_over = run_once(true);
            const Bytes now = read_file(t.plot);
            row.existing = now == old ? "byte-identical" : "replaced";
            if (want_plot) {
                EXPECT_NE(now, old) << "a successful run must replace the plot file";
            }
        }
        observed().push_back(row);
    }

    fs::path make_dir(const std::string& name) {
        const fs::path d = root_ / name;
        fs::create_directories(d);
        return d;
    }

    bool mount_tmpfs(const fs::path& dir, const char* options) {
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) {
            return false;
        }
        mounts_.push_back(dir);
        return true;
    }

    fs::path root_;
    std::vector<fs::path> mounts_;
};

TEST_F(BadInput, JobFileBoundaries) {
    const Bytes whole = job_file(0, 0); // 314 bytes, count 0
    struct Row {
        const char* what;
        Bytes job;
        int status;
    };
    const Row rows[] = {
        {"0 bytes", {}, 0},
        {"25 bytes: name cut short", prefix(whole, 25), 0},
        {"26 bytes: name only", prefix(whole, 26), 0},
        {"281 bytes: last unused block one byte short", prefix(whole, 281), 0},
        {"282 bytes: no parameter block", prefix(whole, 282), 0},
        {"313 bytes: parameter block one byte short", prefix(whole, 313), 0},
        {"314 bytes, count 0", whole, 1},
        {"314 bytes, count 1: record missing", prefix(job_file(1, 1), 314), 0},
        {"count 2, second record cut to 6 bytes", prefix(job_file(2, 2), 314 + 12 + 6), 0},
        {"count 2, last byte of the second record missing", prefix(job_file(2, 2), 337), 0},
        {"count 0, records present", job_file(0, 20), 1},
        {"count -1, one record present", job_file(-1, 1), 1},
        {"count -32768, one record present", job_file(-32768, 1), 1},
        {"count 5, 3 records present", prefix(job_file(5, 5), 314 + 3 * 12), 0},
        {"count 2, 3 records present", prefix(job_file(2, 3), 314 + 3 * 12), 1},
        {"count 3600, all present", job_file(3600, 3600), 1},
        {"count 3601, all present", job_file(3601, 3601), 0},
        {"count 32767, 10 records present", prefix(job_file(32767, 10), 314 + 10 * 12), 0},
    };
    const fs::path jobs = make_dir("jobs");
    const fs::path plots = make_dir("plots");
    int n = 0;
    for (const Row& row : rows) {
        const fs::path job = jobs / (std::to_string(++n) + ".job");
        write_file(job, row.job);
        check_row("job file", row.what, {job, plots / (std::to_string(n) + ".plt")}, row.status);
    }
    // A job without records still gives a plot file: one empty feature and
    // the closing block after the header.
    EXPECT_EQ(fs::file_size(plots / "7.plt"), 320u);
    EXPECT_EQ(fs::file_size(plots / "11.plt"), 320u);
}

TEST_F(BadInput, JobPathProblems) {
    const fs::path plots = make_dir("plots");
    check_row("job path", "job file missing", {root_ / "none.job", plots / "1.plt"}, 0);
    check_row("job path", "job path is a directory", {make_dir("dir.job"), plots / "2.plt"}, 0);
}

TEST_F(BadInput, TargetProblems) {
    const fs::path job = root_ / "big.job";
    write_file(job, job_file(3600, 3600));

    check_row("plot path", "target directory missing", {job, root_ / "missing" / "1.plt"}, 0);
    EXPECT_FALSE(fs::exists(root_ / "missing")) << "a missing directory must not be made";

    const fs::path as_dir = make_dir("plots/1.plt");
    check_row("plot path", "plot path is a directory", {job, as_dir}, 0);
    EXPECT_TRUE(fs::is_empty(as_dir));

    // RLIMIT_FSIZE below the plot's size: writes fail part-way with EFBIG.
    const fs::path limited = make_dir("limited");
    check_row("plot path", "file size limit of 4096 bytes (EFBIG part-way)",
              {job, limited / "1.plt", {4096}}, 0);
}

// A small stack is enough: no buffer of tens of KB lives on it (the job
// reader's 43 KB one crashed batch mode at 48 KB). Below about 20 KiB the
// start-up itself fails now and then: the kernel places the stack top at a
// random offset of up to 8 KiB, the environment takes its share. Out of memory is a
// failure like any other, with nothing left behind: the address space is
// limited to the least the program starts with (found by --version), which
// leaves no room for the conversion's buffers.
TEST_F(BadInput, StackAndMemoryLimits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's stack frames and shadow memory change both limits";
#endif
    const fs::path job = root_ / "big.job";
    write_file(job, job_file(3600, 3600));
    const fs::path plots = make_dir("limits");
    check_row("limits", "stack limit of 48 KiB (ulimit -s 48)",
              {job, plots / "1.plt", {0, 48 << 10}}, 1);
    check_row("limits", "stack limit of 32 KiB (ulimit -s 32)",
              {job, plots / "2.plt", {0, 32 << 10}}, 1);
    // Start-up needs less the more memory is allowed: halve the range.
    auto starts = [&](rlim_t bytes) {
        const BatchRun r = run_program({"--version"}, root_ / "version.txt", {0, 0, bytes});
        return r.status == 0 && r.output.rfind("zub3totd ", 0) == 0;
    };
    rlim_t low = 256 << 10;
    rlim_t high = 256u << 20;
    if (starts(low) || !starts(high)) {
        GTEST_SKIP() << "no address-space limit between " << low << " and " << high
                     << " bytes separates starting from not starting";
    }
    while (high - low > (64 << 10)) {
        const rlim_t mid = low + (high - low) / 2;
        (starts(mid) ? high : low) = mid;
    }
    check_row("limits", "address space limited to what start-up needs (ulimit -v)",
              {job, plots / "3.plt", {0, 0, high}}, 0);
}

// Permission bits do not stop root; a read-only mount does.
TEST_F(BadInput, ReadOnlyDirectory) {
    const fs::path job = root_ / "big.job";
    write_file(job, job_file(3600, 3600));
    const fs::path locked = make_dir("locked");
    const Target t{job, locked / "1.plt"};
    std::function<bool(bool)> set_writable;
    if (geteuid() != 0) {
        set_writable = [&](bool w) {
            std::error_code ec;
            fs::permissions(
                locked, w ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec,
                ec);
            return !ec;
        };
    } else {
        if (!mount_tmpfs(locked, "size=64k")) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        }
        set_writable = [&](bool w) {
            return mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | (w ? 0 : MS_RDONLY),
                         nullptr) == 0;
        };
    }
    ASSERT_TRUE(set_writable(false));
    check_row("plot path", "target directory read-only", t, 0, [&] {
        ASSERT_TRUE(set_writable(true));
        write_file(t.plot, kOldPlot);
        ASSERT_TRUE(set_writable(false));
    });
}

TEST_F(BadInput, FullDevice) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a full device needs a tmpfs mount, which needs root";
    }
    const fs::path job = root_ / "big.job";
    write_file(job, job_file(3600, 3600)); // its plot file is over 18 KiB
    const fs::path dev = make_dir("dev");
    if (!mount_tmpfs(dev, "size=64k")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    // Leave 8 KiB: room to start the plot file, not to finish it.
    auto fill = [&] {
        std::error_code ec;
        fs::remove(dev / "filler", ec);
        struct statvfs vfs {};
        ASSERT_EQ(statvfs(dev.c_str(), &vfs), 0);
        const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        ASSERT_GT(free_bytes, 8192u);
        write_file(dev / "filler", Bytes(free_bytes - 8192, 0xAA));
    };
    fill();
    check_row("plot path", "device full after 8 KiB (ENOSPC part-way)", {job, dev / "1.plt"}, 0,
              [&] {
                  std::error_code ec;
                  fs::remove(dev / "filler", ec);
                  write_file(dev / "1.plt", kOldPlot);
                  fill();
              });
}

} // namespace
