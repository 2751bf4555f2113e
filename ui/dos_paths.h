// Existence tests and directory creation on DOS paths, for the screens.
#pragma once

#include "drive_map.h"

#include <cstdint>

struct UiContext;

// 1 when the DOS path exists and every bit of mode (DOS_MODE_DIR,
// DOS_MODE_FILE) is set in its type bits.
int16_t exists(const DriveMap& drives, const char* path, uint16_t mode);
// Creates every missing directory along a DOS path; 1 when all exist
// afterwards. The text is changed during the call and restored.
int16_t make_path(UiContext& ui, char* path);
