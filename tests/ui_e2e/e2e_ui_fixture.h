// What the screen tests of the interactive program share: drive C in a
// scratch directory, job files, and the way from the language choice to the
// menu and out again.
#pragma once

#include "test_support.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using test_support::simple_job_bytes;
using tmux_e2e::TmuxSession;

inline std::string pad(const std::string& s, size_t width = 80) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
}

inline std::string job_file(int n) {
    char f[32];
    std::snprintf(f, sizeof f, "jobs/%04d.job", n);
    return f;
}

// Through the language choice, whichever way it goes, to the menu.
inline ::testing::AssertionResult reach_menu(TmuxSession& s) {
    bool chose = false;
    bool acknowledged = false;
    for (int i = 0; i < 100; ++i) {
        std::string rows = s.screen();
        if (s.row(2).find("1  ZUB 3 Drive") != std::string::npos) {
            return ::testing::AssertionSuccess();
        }
        if (!chose && rows.find("A - English") != std::string::npos) {
            s.send_keys({"a"});
            chose = true;
        } else if (!acknowledged && rows.find("Language file not found") != std::string::npos) {
            s.send_keys({"Enter"});
            acknowledged = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "no menu\n" << s.screen();
}

class E2eUi : public ::testing::Test {
  protected:
    // watched_setup: started through tmux_e2e::start_watched, with that
    // set-up in its shell ("" for none).
    void start(const char* watched_setup = nullptr) {
        s.set_cwd(root());
        s.set_env("ZUB3TOTD_DRIVE_C", root());
        s.set_env("ZUB3TOTD_DRIVE_D", root() + "/no-such-drive");
        if (watched_setup == nullptr) {
            ASSERT_TRUE(s.start({tmux_e2e::zub3totd_path()}));
        } else {
            ASSERT_TRUE(tmux_e2e::start_watched(
                s, root(), tmux_e2e::shell_quote(tmux_e2e::zub3totd_path()), watched_setup));
        }
        ASSERT_TRUE(reach_menu(s));
    }
    void quit() {
        s.send_keys({"Escape"});
        int status = -1;
        ASSERT_TRUE(s.wait_for_exit(status));
        EXPECT_EQ(status, 1);
    }
    std::string root() const { return dir.path().string(); }
    // Writes a file below drive C.
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        test_support::write_bytes(dir / name, bytes);
    }

    test_support::ScratchDir dir{"zub-e2e-ui"};
    TmuxSession s;
};
