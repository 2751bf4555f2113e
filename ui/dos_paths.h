// Existence tests and directory creation on DOS paths, for the screens.
#pragma once

#include <cstdint>

class DriveMap;
struct UiContext;

constexpr uint16_t EXISTS_DIR = 0x4000;
constexpr uint16_t EXISTS_FILE = 0x8000;

// 1 when the DOS path exists and every bit of mode is set in its type bits.
int16_t exists(const DriveMap& drives, const char* path, uint16_t mode);
// Creates every missing directory along a DOS path; 1 when all exist
// afterwards. The text is changed during the call and restored.
int16_t make_path(UiContext& ui, char* path);
