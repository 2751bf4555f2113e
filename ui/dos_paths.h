// Existence tests and directory creation on DOS paths, for the screens.
#pragma once

#include "drive_map.h"

#include <cstdint>

struct UiContext;

// True when the DOS path exists and every bit of mode (DOS_MODE_DIR,
// DOS_MODE_FILE) is set in its type bits.
bool exists(const DriveMap& drives, const char* path, uint16_t mode);

enum class PathMade {
    exists, // every directory along the path, made now or before
    failed, // one could not be made, and cBaddir was shown
};

// Creates every missing directory along a DOS path. The text is changed
// during the call and restored.
PathMade make_path(UiContext& ui, char* path);
