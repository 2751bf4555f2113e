// The main menu: the settings of a run, edited one key each, and the start
// of the range run.
#pragma once

#include "field_editor.h"
#include "screen_text.h"

#include <array>
#include <cstdint>

class DriveMap;
struct MessageTable;
struct Settings;
struct UiContext;

constexpr int16_t VALUE_COL = 52; // column of the menu's values

inline constexpr LONG_LIMITS stJob_limits = {0, 9999, {'?', keys::down, 0}};
inline constexpr LONG_LIMITS stJob_list_limits = {
    0, 9999, {keys::up, keys::down, keys::pgup, keys::pgdn, 0}};
inline constexpr TEXT_LIMITS stDir_limits = {"`~!@#$%^&()_-\\{}'.", {keys::up, keys::down, 0}};

// The menu's fields: 0 starting job, 1 ending job, 2 plot directory. The
// labels are the menu lines themselves, so a language that replaces the
// menu replaces the labels with it.
std::array<ITEM, 3> menu_items(Settings& settings, const MessageTable& text);

// Drives of the map: the current one for both, the highest reachable one
// and the floppies.
void init_disk_info(Settings& settings, const DriveMap& drives);
void jtx_menu(UiContext& ui);

// Drive cycling of keys 1 and 4: the next letter, B only with two floppies,
// back to A past cLast_drive.
char next_drive(const Settings& settings, char letter);

// The text of the warning setting.
const char* yes_no_text(const UiContext& ui);
