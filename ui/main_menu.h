// The main menu: the settings of a run, edited one key each, and the start
// of the range run.
#pragma once

#include "field_editor.h"
#include "screen_layout.h"
#include "screen_text.h"

#include <array>
#include <cstdint>

class DriveMap;
struct MessageTable;
struct Settings;
struct UiContext;

constexpr int32_t LAST_JOB_NUMBER = 9999; // job files are named by four digits

inline constexpr LONG_LIMITS stJob_limits = {0, LAST_JOB_NUMBER, {'?', keys::down, 0}};
inline constexpr LONG_LIMITS stJob_list_limits = {
    0, LAST_JOB_NUMBER, {keys::up, keys::down, keys::pgup, keys::pgdn, 0}};
inline constexpr TEXT_LIMITS stDir_limits = {"`~!@#$%^&()_-\\{}'.", {keys::up, keys::down, 0}};

// The menu's fields, entries of stItem. The labels are the menu lines
// themselves, so a language that replaces the menu replaces the labels with
// it.
constexpr int FIELD_START_JOB = 0;
constexpr int FIELD_END_JOB = 1;
constexpr int FIELD_TARGET_DIR = 2;
std::array<ITEM, 3> menu_items(Settings& settings, const MessageTable& text);

// Drives of the map: the current one for both, the highest reachable one
// and the floppies.
void init_disk_info(Settings& settings, const DriveMap& drives);
void jtx_menu(UiContext& ui);

// Drive cycling of keys 1 and 4: the next letter, B only with two floppies,
// back to A past cLast_drive.
char next_drive(const Settings& settings, char letter);

// The values of the plot directory and of the warning setting beside their
// lines, for the screens that draw over them.
void show_target_dir(const UiContext& ui);
void show_warn_setting(const UiContext& ui);
