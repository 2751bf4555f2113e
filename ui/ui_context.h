// What every screen of the interactive program works on; the caller owns
// each part.
#pragma once

class DriveMap;
class NameList;
class Screen;
struct MessageTable;
struct RangeConversion;
struct Settings;

struct UiContext {
    Screen& screen;
    const MessageTable& text;
    const DriveMap& drives;
    Settings& settings;
    // The job-name list; it holds names only within one picker call.
    NameList& stJob_list;
    RangeConversion& conversion;
};
