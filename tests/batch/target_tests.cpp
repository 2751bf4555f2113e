// What batch mode does with each kind of plot target and job source, and
// that no kill leaves a partial target or a temporary file. Device and FIFO
// targets are scratch nodes made in the test's own directory.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::run_process;
using test_support::ScratchDir;
using test_support::write_bytes;

namespace {

// 600 records of small straight features: a plot file of about 9.7 KB.
std::vector<uint8_t> job() {
    std::vector<test_support::JobRecord> recs;
    for (int i = 0; i < 600; ++i) {
        recs.push_back({static_cast<uint8_t>(i % 3 == 0 ? 16 : 17), 0,
                        static_cast<int16_t>((i % 60) * 100),
                        static_cast<int16_t>((i / 60) * 100)});
    }
    return test_support::job_bytes("TARGETS", recs);
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class Targets : public ::testing::Test {
  protected:
    void SetUp() override {
        write_bytes(dir / "job.job", job());
        // The bytes a plain conversion gives, to compare every other target with.
        ASSERT_EQ(convert(dir / "ref.plt").status, 1);
        reference = read_bytes(dir / "ref.plt");
        fs::remove(dir / "ref.plt");
        ASSERT_GT(reference.size(), 9000u);
    }
    test_support::ProcessResult convert(const fs::path& plot) {
        return run_process({ZUB3TOTD, (dir / "job.job").string(), plot.string()});
    }
    // Runs a shell line with ZUB and JOB set; its exit status.
    int shell(const std::string& line) {
        const std::string full = "ZUB='" + std::string(ZUB3TOTD) + "' JOB='" +
                                 (dir / "job.job").string() + "' D='" + dir.path().string() +
                                 "'; " + line;
        return run_process({"/bin/bash", "-c", full}).status;
    }
    ScratchDir dir{"zub-targets"};
    std::vector<uint8_t> reference;
};

TEST_F(Targets, SymlinksAreFollowedAndStay) {
    fs::create_directory(dir / "real");
    write_bytes(dir / "real" / "a.plt", {'o', 'l', 'd'});
    fs::create_symlink("real/a.plt", dir / "link.plt");
    fs::create_symlink("link.plt", dir / "link2.plt"); // a chain of two
    fs::create_symlink(dir / "real" / "new.plt", dir / "dangling.plt");
    for (const char* link : {"link.plt", "link2.plt", "dangling.plt"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(convert(dir / link).status, 1);
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(read_bytes(dir / link), reference);
    }
    EXPECT_EQ(read_bytes(dir / "real" / "a.plt"), reference);
    EXPECT_EQ(read_bytes(dir / "real" / "new.plt"), reference);
    EXPECT_EQ(entries(dir / "real"), (std::set<std::string>{"a.plt", "new.plt"}));
}

TEST_F(Targets, AReplacedFileKeepsItsModeAndOwner) {
    const fs::path plot = dir / "private.plt";
    write_bytes(plot, {'o', 'l', 'd'});
    chmod(plot.c_str(), 0600);
    ASSERT_EQ(convert(plot).status, 1);
    struct stat st {};
    ASSERT_EQ(stat(plot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes(plot), reference);

    if (geteuid() != 0) {
        GTEST_SKIP() << "a file of another user needs root";
    }
    const fs::path shared = dir / "shared.plt";
    write_bytes(shared, {'o', 'l', 'd'});
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
    chmod(shared.c_str(), 0640);
    ASSERT_EQ(convert(shared).status, 1);
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(Targets, DevicesAndFifosAreWrittenInPlace) {
    // A FIFO: the reader gets exactly the plot file, and the FIFO stays. The
    // reader is open before the run and the plot fits the pipe's buffer, so
    // that a converter that replaced the FIFO leaves it empty, not hanging.
    const fs::path fifo = dir / "pipe.plt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(convert(fifo).status, 1);
    std::vector<uint8_t> got(reference.size() + 1);
    const ssize_t n = read(reader, got.data(), got.size());
    close(reader);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(got, reference);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    if (geteuid() != 0) {
        GTEST_SKIP() << "scratch device nodes need root";
    }
    // A null device takes everything; a full one refuses it: status 0.
    struct Case {
        const char* name;
        unsigned minor;
        int status;
    };
    for (const Case& c : {Case{"null", 3, 1}, Case{"full", 7, 0}}) {
        SCOPED_TRACE(c.name);
        const fs::path node = dir / c.name;
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, c.minor)), 0);
        EXPECT_EQ(convert(node).status, c.status);
        ASSERT_EQ(lstat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
}

TEST_F(Targets, StandardOutputToAFileAndAPipe) {
    // The descriptor's own file: the shell's redirection, not a replacement.
    // A scratch link to the descriptor, as /dev/stdout is one: a converter
    // that replaced what it names destroys this link, not the machine's node.
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    EXPECT_EQ(shell("\"$ZUB\" \"$JOB\" \"$D/stdout\" > \"$D/out.plt\"; [ $? -eq 1 ]"), 0);
    EXPECT_EQ(read_bytes(dir / "out.plt"), reference);
    EXPECT_EQ(shell("\"$ZUB\" \"$JOB\" \"$D/stdout\" | cat > \"$D/piped.plt\"; "
                    "[ ${PIPESTATUS[0]} -eq 1 ]"),
              0);
    EXPECT_EQ(read_bytes(dir / "piped.plt"), reference);
    EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
    EXPECT_EQ(entries(dir.path()),
              (std::set<std::string>{"job.job", "out.plt", "piped.plt", "stdout"}));
}

TEST_F(Targets, DirectoriesAndSocketsStayFailures) {
    fs::create_directory(dir / "dir.plt");
    EXPECT_EQ(convert(dir / "dir.plt").status, 0);
    const fs::path sock = dir / "sock.plt";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(convert(sock).status, 0);
    close(fd);
    struct stat st {};
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_TRUE(fs::is_empty(dir / "dir.plt"));
}

// The temporary name is short and fixed in length: a target name near the
// 255-byte limit still converts.
TEST_F(Targets, ALongPlotName) {
    const std::string name = std::string(246, 'p') + ".plt";
    ASSERT_EQ(name.size(), 250u);
    ASSERT_EQ(convert(dir / name).status, 1);
    EXPECT_EQ(read_bytes(dir / name), reference);
}

// Read once: a job on a pipe or from a process substitution converts.
TEST_F(Targets, JobsFromPipes) {
    EXPECT_EQ(shell("cat \"$JOB\" | \"$ZUB\" /dev/stdin \"$D/a.plt\"; [ $? -eq 1 ]"), 0);
    EXPECT_EQ(read_bytes(dir / "a.plt"), reference);
    EXPECT_EQ(shell("\"$ZUB\" <(cat \"$JOB\") \"$D/b.plt\"; [ $? -eq 1 ]"), 0);
    EXPECT_EQ(read_bytes(dir / "b.plt"), reference);
    // An endless input is read only as far as a job can reach.
    EXPECT_EQ(shell("yes | timeout 20 \"$ZUB\" /dev/stdin \"$D/c.plt\"; [ $? -eq 1 ]"), 0);
}

// Many runs killed at random moments: the target is always the old file (or
// none) or the complete new one, and no temporary file is ever left. A new
// target takes its name straight from the unnamed file, so not even SIGKILL
// leaves a trace; replacing a target needs a name for the instant between
// naming the finished file and renaming it, which only the catchable
// signals can clean up.
TEST_F(Targets, KilledAtRandomMomentsLeavesNoTrace) {
    const fs::path plots = dir / "plots";
    fs::create_directory(plots);
    const std::vector<uint8_t> old{'O', 'L', 'D'};
    std::mt19937 random(12345);
    struct Mode {
        const char* what;
        bool replace;
        std::vector<int> signals;
    };
    const Mode modes[] = {
        {"replacing a target", true, {SIGTERM, SIGHUP, SIGQUIT, SIGINT}},
        {"a new target", false, {SIGKILL, SIGTERM}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        int killed = 0;
        for (int run = 0; run < 200; ++run) {
            std::error_code ec;
            fs::remove(plots / "p.plt", ec);
            if (mode.replace) {
                write_bytes(plots / "p.plt", old);
            }
            const pid_t pid = fork();
            if (pid == 0) {
                execl(ZUB3TOTD, ZUB3TOTD, (dir / "job.job").c_str(), (plots / "p.plt").c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            kill(pid, mode.signals[static_cast<size_t>(run) % mode.signals.size()]);
            int ws = 0;
            waitpid(pid, &ws, 0);
            killed += WIFSIGNALED(ws) ? 1 : 0;
            const bool there = fs::exists(plots / "p.plt");
            const std::vector<uint8_t> now = there ? read_bytes(plots / "p.plt") : old;
            ASSERT_TRUE(now == old || now == reference) << "run " << run << ": a partial target";
            ASSERT_TRUE(mode.replace || !there || now == reference) << "run " << run;
            const std::set<std::string> want =
                there ? std::set<std::string>{"p.plt"} : std::set<std::string>{};
            ASSERT_EQ(entries(plots), want) << "run " << run;
        }
        // Enough of the runs were caught mid-way to mean something.
        EXPECT_GT(killed, 20);
    }
}

} // namespace
