// The output writer on its own: the named temporary file of a file system
// without unnamed files is removed when a signal ends the process, and the
// durable path writes what it is given.
#include "output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zub3;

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

} // namespace
