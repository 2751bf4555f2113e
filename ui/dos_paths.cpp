/*
 * Tests DOS paths and creates directories through the drive map, reporting failures on the error
 * line.
 */
#include "dos_paths.h"

#include "drive_map.h"
#include "message_table.h"
#include "screen_text.h"
#include "ui_context.h"

#include <cstring>

bool exists(const DriveMap& drives, const char* path, uint16_t mode) {
    uint16_t found = 0;
    // found is looked at only after stat succeeds; a mode of 0 accepts whatever exists.
    return drives.stat(path, &found) && (found & mode) == mode;
}

PathMade make_path(UiContext& ui, char* path) {
    PathMade result = PathMade::exists;
    char* scan = path;
    while (result == PathMade::exists) {
        char* slash = std::strchr(scan, '\\');
        if (slash == nullptr) {
            break;
        }
        *slash = '\0';
        // For "C:\A\B" the loop skips "C:" and makes "C:\A"; the last part has no backslash after
        // it and is left to the code below. A leading backslash gives an empty prefix, also
        // skipped.
        bool bare_drive = std::strlen(path) == 2 && path[1] == ':';
        if (path[0] != '\0' && !bare_drive && !exists(ui.drives, path, DOS_MODE_DIR) &&
            ui.drives.mkdir(path) != 0) {
            ui.screen.put_error(ErrorLine::formatted, ERR_BEEP + ERR_WAIT, "%s", ui.text.cBaddir);
            result = PathMade::failed;
        }
        *slash = '\\';
        scan = slash + 1;
    }
    // Tried even when a directory on the way failed: the report may show twice.
    if (!exists(ui.drives, path, DOS_MODE_DIR) && ui.drives.mkdir(path) != 0) {
        ui.screen.put_error(ErrorLine::formatted, ERR_BEEP + ERR_WAIT, "%s", ui.text.cBaddir);
        result = PathMade::failed;
    }
    return result;
}
