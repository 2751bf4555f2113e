// Shared set-up of the front-end tests: a memory console that records what
// the operator would see at every key read, a temporary directory as drive
// C, job files written byte by byte, and every setting put back.
#pragma once

#include "dosfs.h"
#include "jtx_file.h"
#include "jtx_glob.h"
#include "jtx_item.h"
#include "jtx_menu.h"
#include "jtx_subs.h"
#include "jtx_text.h"
#include "memory_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// What stood on screen when a key was read.
struct KeyRead {
    int row;
    int col;
    uint16_t shape;
    int key;
};

class RecordingConsole : public MemoryConsole {
  public:
    int read_key() override {
        if (on_key) {
            on_key(*this);
        }
        int key = MemoryConsole::read_key();
        reads.push_back({cursor_row(), cursor_col(), cursor_shape(), key});
        return key;
    }
    std::vector<KeyRead> reads;
    // Sees the screen before each read; may push the key the operator
    // would type in answer to it.
    std::function<void(MemoryConsole&)> on_key;
};

// Simple job: one open contour of straight segments, name given.
inline std::vector<unsigned char> job_bytes(const std::string& name, int records = 3) {
    std::vector<unsigned char> b(314 + 12 * static_cast<size_t>(records), 0);
    std::memcpy(b.data(), name.data(), name.size() < 26 ? name.size() : 26);
    b[282] = static_cast<unsigned char>(records & 0xff);
    b[283] = static_cast<unsigned char>(records >> 8);
    b[294] = 0xe8; // measure 1000
    b[295] = 0x03;
    for (int i = 0; i < records; ++i) {
        unsigned char* r = b.data() + 314 + 12 * i;
        r[0] = i == 0 ? 16 : 17;
        int16_t x = static_cast<int16_t>((i % 2) * 100 + i);
        int16_t y = static_cast<int16_t>(i * 10);
        std::memcpy(r + 2, &x, 2);
        std::memcpy(r + 4, &y, 2);
    }
    return b;
}

inline void write_bytes(const fs::path& p, const std::vector<unsigned char>& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string pad(const std::string& s, size_t width) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zub_ui_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        drive_c = tmpl;
        dosfs_clear();
        dosfs_map_drive('C', drive_c.string());
        dosfs_set_current_drive('C');
        set_console(&con);
        reset_message_table();
        iRun_mode = 2;
        iRow1 = 21;
        iRow4 = 24;
        iMin_col = 0;
        iMax_col = 79;
        cYes = 'Y';
        cNo = 'N';
        iWarn_first = 1;
        cError_on_screen = 0;
        std::strcpy(cTarget_dir, "\\jobs");
        lStart_job = lEnd_job = lLow_job = lHigh_job = 0;
        cJob_drive = cTarget_drive = 'C';
        cLast_drive = 'C';
        iNum_floppies = 1;
        free_fnames(&stJob_list);
        set_fname_node_budget(-1);
    }
    void TearDown() override {
        free_fnames(&stJob_list);
        set_fname_node_budget(-1);
        set_console(nullptr);
        dosfs_clear();
        std::error_code ec;
        fs::remove_all(drive_c, ec);
    }
    fs::path jobs() const { return drive_c / "jobs"; }
    void make_job(int n, const std::string& name = "", int records = 3) {
        char file[16];
        std::snprintf(file, sizeof file, "%04d.job", n);
        write_bytes(jobs() / file,
                    job_bytes(name.empty() ? "Job " + std::to_string(n) : name, records));
    }
    std::string row(int r, int col = 0, int width = -1) const {
        return con.row_text(r, col, width);
    }

    RecordingConsole con;
    fs::path drive_c;
};
