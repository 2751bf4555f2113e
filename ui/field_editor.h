// Field descriptors and the two field editors: a signed-number entry and a
// one-line text editor. The only place that edits text or numbers on
// screen; what a field means is its caller's.
#pragma once

#include <cstdint>

class Screen;

constexpr uint8_t ITEM_EDIT = 2;       // editable field
constexpr uint8_t ITEM_LABEL_ONLY = 3; // value area blanked, no value drawn

constexpr uint8_t ITEM_LONG = 1; // 32-bit signed number
constexpr uint8_t ITEM_TEXT = 2; // terminated text

constexpr int MAX_END_KEYS = 20;

struct LONG_LIMITS {
    int32_t lMin;
    int32_t lMax;
    int16_t iEnd_keys[MAX_END_KEYS + 1]; // ended by 0
};

struct TEXT_LIMITS {
    char cAllowed[70];                   // allowed besides letters, digits and the underscore
    int16_t iEnd_keys[MAX_END_KEYS + 1]; // ended by 0
};

struct ITEM {
    uint8_t cKind;
    uint8_t cLabel_row;
    uint8_t cLabel_col;
    const char* pcLabel;
    uint8_t cValue_row;
    uint8_t cValue_col;
    uint8_t cValue_width; // 1 to 79
    uint8_t cValue_type;
    const void* pvLimits; // LONG_LIMITS for ITEM_LONG, TEXT_LIMITS for ITEM_TEXT
    void* pvValue;        // int32_t, or a text buffer of width + 1
};

// What get_item does with a field; the values are the design's modes.
enum class ItemMode : int {
    draw = 0, // label and value
    edit = 1, // the label, then the value edited
};

// Returns the key that ended the edit, Enter when nothing was edited, Esc for
// a descriptor of an unknown value type.
int get_item(Screen& screen, ITEM* item, ItemMode mode);
void disp_label(Screen& screen, const ITEM* item, int inverse);
void disp_field(Screen& screen, const ITEM* item, int inverse);
int get_long_item(Screen& screen, ITEM* item);
int get_string_item(Screen& screen, ITEM* item);
int edit_long(Screen& screen, int row, int col, int32_t* value, int width, const int16_t* end_keys);
// text must hold at least width + 1 characters.
int edit_string(Screen& screen, int row, int col, char* text, int width, const char* allowed,
                const int16_t* end_keys);
