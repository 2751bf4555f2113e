// The output writer on its own: the named temporary file of a file system
// without unnamed files is removed when a signal ends the process, the
// durable path writes what it is given, and a stream publishes whole.
#include "output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::ScratchDir;

namespace {

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// A child writes a large file under a named temporary file and is ended by
// a signal while it writes: nothing but the old target may remain.
TEST(OutputFile, ASignalRemovesTheNamedTemporaryFile) {
    struct Case {
        const char* what;
        int sig; // sent by the test; SIGXFSZ comes from the file size limit
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT},
                          Case{"SIGQUIT", SIGQUIT}, Case{"SIGXFSZ", SIGXFSZ}}) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("zub-output");
        const fs::path target = dir / "out.plt";
        test_support::write_text(target, "old");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            install_output_cleanup();
            if (c.sig == SIGXFSZ) {
                const rlimit lim{1 << 20, 1 << 20};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            const std::vector<uint8_t> big(64u << 20, 0x5A);
            (void)!write(ready[1], "r", 1);
            OutputOptions options;
            options.named_temp = true;
            const OutputResult r = write_output_file(target.c_str(), big, options);
            _exit(r.ok ? 0 : 3);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        if (c.sig != SIGXFSZ) {
            // Into the write, with the temporary file named.
            for (int i = 0; i < 200 && entries(dir.path()).size() < 2; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(pid, c.sig);
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "status " << ws;
        EXPECT_EQ(WTERMSIG(ws), c.sig);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.plt"});
        EXPECT_EQ(test_support::read_text(target), "old");
    }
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
