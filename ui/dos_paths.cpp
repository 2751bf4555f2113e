#include "dos_paths.h"

#include "drive_map.h"
#include "message_table.h"
#include "screen_text.h"
#include "ui_context.h"

#include <cstring>

int16_t exists(const DriveMap& drives, const char* path, uint16_t mode) {
    uint16_t found = 0;
    if (!drives.stat(path, &found)) {
        return 0;
    }
    return (found & mode) == mode ? 1 : 0;
}

int16_t make_path(UiContext& ui, char* path) {
    int16_t result = 1;
    char* scan = path;
    while (result == 1) {
        char* slash = std::strchr(scan, '\\');
        if (slash == nullptr) {
            break;
        }
        *slash = '\0';
        bool bare_drive = std::strlen(path) == 2 && path[1] == ':';
        if (path[0] != '\0' && !bare_drive && exists(ui.drives, path, DOS_MODE_DIR) == 0 &&
            ui.drives.mkdir(path) != 0) {
            ui.screen.put_error(ErrorKind::formatted, ERR_BEEP + ERR_WAIT, "%s", ui.text.cBaddir);
            result = 0;
        }
        *slash = '\\';
        scan = slash + 1;
    }
    if (exists(ui.drives, path, DOS_MODE_DIR) == 0 && ui.drives.mkdir(path) != 0) {
        ui.screen.put_error(ErrorKind::formatted, ERR_BEEP + ERR_WAIT, "%s", ui.text.cBaddir);
        result = 0;
    }
    return result;
}
