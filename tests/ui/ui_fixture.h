// Shared set-up of the front-end tests: a memory console that records what
// the operator would see at every key read, a scratch directory as drive C,
// job files written byte by byte, and fresh settings, texts and lists.
#pragma once

#include "dos_paths.h"
#include "drive_map.h"
#include "field_editor.h"
#include "job_list.h"
#include "job_picker.h"
#include "main_menu.h"
#include "memory_console.h"
#include "message_table.h"
#include "range_run.h"
#include "screen_text.h"
#include "settings.h"
#include "test_support.h"
#include "ui_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::simple_job_bytes;
using test_support::write_bytes;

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
    // Counts the disk reports as they reach the error line.
    void write_cells(const unsigned char* bytes, int n, bool inverse) override {
        if (report_texts != nullptr && cursor_row() == error_row && cursor_col() == 0) {
            for (const char* text : {report_texts->cDiskerr, report_texts->cDiskfull}) {
                const size_t len = std::strlen(text);
                if (static_cast<size_t>(n) >= len && std::memcmp(bytes, text, len) == 0) {
                    ++disk_reports;
                }
            }
        }
        MemoryConsole::write_cells(bytes, n, inverse);
    }
    std::vector<KeyRead> reads;
    // Sees the screen before each read; may push the key the operator
    // would type in answer to it.
    std::function<void(MemoryConsole&)> on_key;
    const MessageTable* report_texts = nullptr;
    int error_row = 20;
    int disk_reports = 0;
};

inline std::string pad(const std::string& s, size_t width) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drive_c = scratch.path();
        drives.map_drive('C', drive_c.string());
        drives.set_current_drive('C');
        con.report_texts = &text;
    }
    fs::path jobs() const { return drive_c / "jobs"; }
    void make_job(int n, const std::string& name = "", int records = 3) {
        char file[16];
        std::snprintf(file, sizeof file, "%04d.job", n);
        write_bytes(jobs() / file,
                    simple_job_bytes(name.empty() ? "Job " + std::to_string(n) : name, records));
    }
    std::string row(int r, int col = 0, int width = -1) const {
        return con.row_text(r, col, width);
    }

    test_support::ScratchDir scratch{"zub-ui"};
    fs::path drive_c;
    RecordingConsole con;
    MessageTable text;
    Screen screen{con, text.cDiskerr};
    DriveMap drives;
    Settings settings;
    NameList job_list;
    std::unique_ptr<RangeConversion> conversion = std::make_unique<RangeConversion>();
    UiContext ui{screen, text, drives, settings, job_list, *conversion};
    std::array<ITEM, 3> stItem = menu_items(settings, text);
};
