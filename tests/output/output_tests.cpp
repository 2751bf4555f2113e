// The output writer on its own: the named temporary file of a file system
// without unnamed files carries the writer's process ID and is removed when
// a signal ends the process, also through a handler installed later that
// chains to the writer's; a directory renamed during a write keeps no
// temporary file; the durable path writes what it is given; a stream
// publishes whole.
#include "output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zub3;

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::ScratchDir;

namespace {

// Every signal that ends a process by default and can be caught.
constexpr int TERMINATING_SIGNALS[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE};

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// The one entry of dir besides `besides`, once it shows (up to 2 s).
std::string wait_for_other_entry(const fs::path& dir, const std::string& besides) {
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& name : entries(dir)) {
            if (name != besides) {
                return name;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// Waits up to 10 s for pid; a child that does not end is killed, and the
// status then says SIGKILL.
int wait_or_kill(pid_t pid) {
    int ws = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &ws, WNOHANG) == pid) {
            return ws;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &ws, 0);
    return ws;
}

// In the child: no core files from the signals that dump core.
void no_core_files() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A file of 64 MiB under a named temporary file: long enough to be caught
// while it is written.
void write_big_named(const fs::path& target) {
    const std::vector<uint8_t> big(64u << 20, 0x5A);
    OutputOptions options;
    options.named_temp = true;
    const OutputResult r = write_output_file(target.c_str(), big, options);
    _exit(r.ok ? 0 : 3);
}

// A child writes a large file under a named temporary file and is ended by
// a signal while it writes: nothing but the old target may remain. The
// temporary name, seen while it exists, carries the child's process ID, so
// that a later run can tell a dead writer's leftover from a live one's.
TEST(OutputFile, ASignalRemovesTheNamedTemporaryFile) {
    for (const int sig : TERMINATING_SIGNALS) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir("zub-output");
        const fs::path target = dir / "out.plt";
        test_support::write_text(target, "old");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            no_core_files();
            install_output_cleanup();
            if (sig == SIGXFSZ) {
                // The real thing: the file size limit, met part-way.
                const rlimit lim{1 << 20, 1 << 20};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            (void)!write(ready[1], "r", 1);
            write_big_named(target);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        if (sig != SIGXFSZ) {
            // Into the write, with the temporary file named.
            const std::string name = wait_for_other_entry(dir.path(), "out.plt");
            EXPECT_EQ(test_support::temporary_name_pid(name), pid) << name;
            kill(pid, sig);
        }
        const int ws = wait_or_kill(pid);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "status " << ws;
        EXPECT_EQ(WTERMSIG(ws), sig);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.plt"});
        EXPECT_EQ(test_support::read_text(target), "old");
    }
}

// What a later handler that chains to the writer's saved: signal-handler
// state, the only kind a handler can reach.
struct sigaction chained_old[NSIG];

extern "C" void chaining_handler(int sig) {
    const struct sigaction& old = chained_old[sig];
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
    }
    // Only if the writer's handler returned, which it must not.
    _exit(99);
}

// A program that puts its own handler over the writer's and calls the old
// one from it (as the console does to put the terminal back) still gets
// the temporary file removed and ends by the signal, even with the signal
// blocked inside its handler.
TEST(OutputFile, AHandlerThatChainsToTheCleanupStillEndsTheProcess) {
    for (const int sig : {SIGTERM, SIGINT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir("zub-output");
        const fs::path target = dir / "out.plt";
        test_support::write_text(target, "old");
        const pid_t pid = fork();
        if (pid == 0) {
            no_core_files();
            install_output_cleanup();
            struct sigaction sa {};
            sa.sa_handler = chaining_handler;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, &chained_old[sig]);
            write_big_named(target);
        }
        wait_for_other_entry(dir.path(), "out.plt");
        kill(pid, sig);
        const int ws = wait_or_kill(pid);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "exit status " << WEXITSTATUS(ws) << " (99: it returned)";
        EXPECT_EQ(WTERMSIG(ws), sig) << "SIGKILL: the process did not end by itself";
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.plt"});
    }
}

// Every terminating signal gets the handler, except one the process
// inherited as ignored (nohup, a parent's SIG_IGN for SIGPIPE): that one
// stays ignored.
TEST(OutputFile, EverySignalIsTakenAndIgnoredOnesStayIgnored) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        install_output_cleanup();
        install_output_cleanup(); // safe to call again
        int code = 0;
        for (const int sig : TERMINATING_SIGNALS) {
            struct sigaction now {};
            sigaction(sig, nullptr, &now);
            const bool ignored = sig == SIGHUP || sig == SIGPIPE;
            const bool right = ignored ? now.sa_handler == SIG_IGN
                                       : now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
            if (!right && code == 0) {
                code = sig;
            }
        }
        _exit(code);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "wrong disposition for " << strsignal(WEXITSTATUS(ws));
}

// The target's directory renamed while the temporary file is written: the
// write finishes in the directory under its new name and leaves nothing
// else there. A writer that named its files by path found its temporary
// file gone at the rename and orphaned it in the renamed directory.
TEST(OutputFile, ADirectoryRenamedDuringTheWriteKeepsNoTemporaryFile) {
    ScratchDir dir("zub-output");
    fs::create_directory(dir / "a");
    test_support::write_text(dir / "a" / "out.plt", "old");
    const pid_t pid = fork();
    if (pid == 0) {
        write_big_named(dir / "a" / "out.plt");
    }
    ASSERT_NE(wait_for_other_entry(dir / "a", "out.plt"), "");
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, WNOHANG), 0) << "the write ended before the rename";
    fs::rename(dir / "a", dir / "b");
    ws = wait_or_kill(pid);
    ASSERT_TRUE(WIFEXITED(ws)) << "status " << ws;
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "the write failed";
    EXPECT_EQ(entries(dir / "b"), std::set<std::string>{"out.plt"});
    EXPECT_EQ(fs::file_size(dir / "b" / "out.plt"), 64u << 20);
}

TEST(OutputFile, DurableAndNamedWritesGiveTheBytes) {
    ScratchDir dir("zub-output");
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
    for (const OutputOptions options :
         {OutputOptions{true, false}, OutputOptions{false, true}, OutputOptions{true, true}}) {
        const fs::path target = dir / "f";
        test_support::write_text(target, "old old old");
        ASSERT_TRUE(write_output_file(target.c_str(), bytes, options).ok);
        EXPECT_EQ(read_bytes(target), bytes);
        fs::remove(target);
        ASSERT_TRUE(write_output_file(target.c_str(), bytes, options).ok);
        EXPECT_EQ(read_bytes(target), bytes);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"f"});
    }
}

std::vector<uint8_t> piece(size_t n, uint8_t v) {
    return std::vector<uint8_t>(n, v);
}

// A stream's target changes only at commit(), whole, and keeps its mode; in
// between it is the old file, with at most the one temporary name beside it.
TEST(OutputStream, PublishesTheWholeFileOnlyAtCommit) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        ScratchDir dir("zub-output");
        const fs::path target = dir / "book.pdf";
        test_support::write_text(target, "old");
        fs::permissions(target,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        OutputOptions options;
        options.named_temp = named;
        OutputStream s;
        ASSERT_TRUE(s.open(target.c_str(), options).ok);
        std::vector<uint8_t> want;
        for (int i = 0; i < 50; ++i) {
            const std::vector<uint8_t> p = piece(10007, static_cast<uint8_t>(i));
            ASSERT_TRUE(s.write(p));
            want.insert(want.end(), p.begin(), p.end());
        }
        EXPECT_EQ(test_support::read_text(target), "old");
        EXPECT_EQ(entries(dir.path()).size(), named ? 2u : 1u);
        ASSERT_TRUE(s.commit().ok);
        EXPECT_EQ(read_bytes(target), want);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"book.pdf"});
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

TEST(OutputStream, AnAbandonedStreamLeavesNothing) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        ScratchDir dir("zub-output");
        const fs::path old_file = dir / "old.pdf";
        test_support::write_text(old_file, "old");
        OutputOptions options;
        options.named_temp = named;
        {
            OutputStream over_old;
            ASSERT_TRUE(over_old.open(old_file.c_str(), options).ok);
            ASSERT_TRUE(over_old.write(piece(5000, 1)));
            OutputStream new_file;
            ASSERT_TRUE(new_file.open((dir / "new.pdf").c_str(), options).ok);
            ASSERT_TRUE(new_file.write(piece(5000, 2)));
            new_file.abandon();
            EXPECT_FALSE(new_file.commit().ok);
        }
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"old.pdf"});
        EXPECT_EQ(test_support::read_text(old_file), "old");
    }
}

// A pipe gets the pieces as they come: the reader has the first before the
// second is written.
TEST(OutputStream, APipeGetsThePiecesAsTheyCome) {
    ScratchDir dir("zub-output");
    const fs::path fifo = dir / "p";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> got;
    int first_seen[2];
    ASSERT_EQ(pipe(first_seen), 0);
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t buf[4096];
        ssize_t n;
        bool told = false;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            got.insert(got.end(), buf, buf + n);
            if (!told && got.size() >= 3000) {
                (void)!write(first_seen[1], "x", 1);
                told = true;
            }
        }
        close(fd);
    });
    OutputStream s;
    ASSERT_TRUE(s.open(fifo.c_str()).ok);
    ASSERT_TRUE(s.write(piece(3000, 7)));
    char c = 0;
    ASSERT_EQ(read(first_seen[0], &c, 1), 1);
    ASSERT_TRUE(s.write(piece(3000, 8)));
    ASSERT_TRUE(s.commit().ok);
    reader.join();
    close(first_seen[0]);
    close(first_seen[1]);
    std::vector<uint8_t> want = piece(3000, 7);
    const std::vector<uint8_t> second = piece(3000, 8);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A write the file system refuses fails the stream from then on, and the
// target stays as it was (a child, under a file size limit).
TEST(OutputStream, AFailedWriteKeepsTheOldFile) {
    ScratchDir dir("zub-output");
    const fs::path target = dir / "book.pdf";
    test_support::write_text(target, "old");
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{1 << 16, 1 << 16};
        setrlimit(RLIMIT_FSIZE, &lim);
        OutputStream s;
        if (!s.open(target.c_str()).ok) {
            _exit(10);
        }
        bool failed = false;
        for (int i = 0; i < 40 && !failed; ++i) {
            failed = !s.write(piece(4096, 3));
        }
        _exit(!failed                ? 11
              : s.error() != EFBIG   ? 12
              : s.write(piece(1, 1)) ? 13
              : s.commit().ok        ? 14
                                     : 0);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"book.pdf"});
    EXPECT_EQ(test_support::read_text(target), "old");
}

} // namespace
