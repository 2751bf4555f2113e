/*
 * Shows labelled screen items and lets the user edit their values in place. get_item draws an
 * item, passes it by value type to the number or the text editor, and draws it again with the
 * outcome. Both editors loop on single keys, work on a private copy and store it only on Enter or
 * one of the item's end keys; Esc leaves without storing the typing. The key that ended the edit
 * travels back up to the caller, which can use it to decide where to go next.
 */
#include "field_editor.h"

#include "console.h"
#include "screen_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int EDIT_SIZE = 80; // 79 characters and the terminator

// The list ends at its first 0 or after MAX_END_KEYS entries, so a full list needs no terminator.
bool is_end_key(int key, const int16_t* end_keys) {
    for (int i = 0; i < MAX_END_KEYS && end_keys[i] != 0; ++i) {
        if (end_keys[i] == key) {
            return true;
        }
    }
    return false;
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_allowed_char(int key, const char* allowed) {
    // 0 would be found as the terminator of allowed.
    if (key == 0 || !keys::is_character(key)) {
        return false;
    }
    // Letters, digits and the underscore pass in every text field; allowed only adds to them.
    if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9') ||
        key == '_') {
        return true;
    }
    return std::strchr(allowed, key) != nullptr;
}

// Signed decimal of the typed characters; a sign alone gives 0. A field wider
// than a 32-bit number can hold saturates instead of wrapping.
int32_t to_long(const char* text) {
    int64_t sign = 1;
    int i = 0;
    if (text[0] == '-' || text[0] == '+') {
        sign = text[0] == '-' ? -1 : 1;
        i = 1;
    }
    int64_t v = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping inside the loop keeps v small enough that the next multiplication cannot
        // overflow, however many digits follow. The cap is one above INT32_MAX so that -2147483648
        // can still be reached; a positive value is brought down after the sign is applied.
        if (v > int64_t{INT32_MAX} + 1) {
            v = int64_t{INT32_MAX} + 1;
        }
    }
    v *= sign;
    if (v > INT32_MAX) {
        v = INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

// Without a standard output beside the full-screen display, the report
// stands on the error line until the next key.
void internal_error(Screen& screen, const char* where, int type) {
    screen.put_error(ErrorLine::formatted, 0, "internal error: (%s) unknown type %d", where, type);
}

// The working copy of edit_string, its cursor and modes, and what each key
// does to them.
class LineEdit {
  public:
    // Text beyond 79 characters is cut here. len may still exceed width_ when the old text is
    // longer than the field, so the caller limits the length again when it stores.
    LineEdit(const char* text, int width) : width_(width) {
        substr(text, work, EDIT_SIZE - 1);
        len = static_cast<int>(std::strlen(work));
    }

    // The motions, deletions and Ins; false for any other key. A motion or
    // deletion that cannot be done does nothing, without a beep.
    bool edit(int key, Console& con) {
        switch (key) {
        case keys::home:
            cursor = 0;
            return true;
        case keys::end:
            cursor = len;
            return true;
        case keys::left:
            cursor = std::max(cursor - 1, 0);
            return true;
        case keys::right:
            cursor = std::min(cursor + 1, len);
            return true;
        case keys::ctrl_left:
            word_left();
            return true;
        case keys::ctrl_right:
            word_right();
            return true;
        case keys::ins:
            insert = !insert;
            con.set_cursor_shape(insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
            return true;
        case keys::del:
            if (cursor < len) {
                remove(cursor);
            }
            return true;
        case keys::backspace:
            if (cursor > 0) {
                // The cursor steps back first, so the character removed is the one before it.
                remove(--cursor);
            }
            return true;
        case keys::ctrl_end:
            len = cursor;
            work[len] = '\0';
            return true;
        default:
            return false;
        }
    }

    // A typed character; false when it is refused. In insert mode a full
    // field drops it, without a beep.
    bool type(int key, const char* allowed) {
        // A cursor at the field's right edge refuses the key in both modes, so the caller beeps;
        // the silent drop happens only when a full field is typed into further left.
        if (!is_allowed_char(key, allowed) || cursor >= width_) {
            return false;
        }
        if (!insert) {
            work[cursor] = static_cast<char>(key);
            // Overwriting at the end of the text lengthens it, so the terminator has to move
            // along.
            if (cursor == len) {
                work[++len] = '\0';
            }
            ++cursor;
        } else if (len < width_) {
            // The extra byte in the count carries the terminator along with the tail.
            std::memmove(work + cursor + 1, work + cursor, static_cast<size_t>(len - cursor + 1));
            work[cursor++] = static_cast<char>(key);
            ++len;
        }
        // The very first key of the edit replaces the old text.
        if (fresh && cursor == 1) {
            // With "ABC" in the field, a first key of X overwrites to "XBC", and the cut leaves
            // "X".
            len = 1;
            work[1] = '\0';
        }
        return true;
    }

    char work[EDIT_SIZE];
    int len = 0;
    int cursor = 0;
    bool insert = false; // overwrite mode at the start of every edit
    bool fresh = true;   // no key yet

  private:
    // Back over the white space before the cursor, then over the word
    // before it, to its first character.
    void word_left() {
        while (cursor > 0 && is_white(work[cursor - 1])) {
            --cursor;
        }
        while (cursor > 0 && !is_white(work[cursor - 1])) {
            --cursor;
        }
    }
    // Over the rest of the word under the cursor, then over white space,
    // to the next word's first character or the end.
    void word_right() {
        while (cursor < len && !is_white(work[cursor])) {
            ++cursor;
        }
        while (cursor < len && is_white(work[cursor])) {
            ++cursor;
        }
    }
    void remove(int at) {
        // Moves len - at bytes, which includes the terminator, so work stays a valid string. at
        // must be below len.
        std::memmove(work + at, work + at + 1, static_cast<size_t>(len - at));
        --len;
    }

    int width_;
};

} // namespace

// Returns the key that ended the edit. An item that is only shown, or is not of the editable kind,
// counts as finished with Enter.
int get_item(Screen& screen, ITEM* item, ItemMode mode) {
    disp_label(screen, item, 0);
    disp_field(screen, item, mode == ItemMode::edit ? 1 : 0);
    int key = keys::enter;
    if (mode == ItemMode::edit && item->cKind == ITEM_EDIT) {
        if (item->cValue_type == ITEM_LONG) {
            key = get_long_item(screen, item);
        } else if (item->cValue_type == ITEM_TEXT) {
            key = get_string_item(screen, item);
        } else {
            internal_error(screen, "get_item", item->cValue_type);
            // Leaves before the closing disp_field, which would report the same unknown type once
            // more.
            return keys::esc;
        }
    }
    disp_field(screen, item, 0);
    return key;
}

void disp_label(Screen& screen, const ITEM* item, int inverse) {
    // The label goes through "%s" so that a percent sign in it is not taken as a format.
    screen.cv_message(item->cLabel_row, item->cLabel_col, static_cast<int16_t>(inverse),
                      static_cast<int16_t>(std::strlen(item->pcLabel)), "%s", item->pcLabel);
}

void disp_field(Screen& screen, const ITEM* item, int inverse) {
    int16_t inv = static_cast<int16_t>(inverse);
    // Blanked before the kind is looked at, so a label-only item gets an empty value field.
    screen.cv_message(item->cValue_row, item->cValue_col, inv, item->cValue_width, "%s", " ");
    if (item->cKind == ITEM_LABEL_ONLY) {
        return;
    }
    if (item->cValue_type == ITEM_LONG) {
        screen.cv_message(item->cValue_row, item->cValue_col, inv, item->cValue_width, "%ld",
                          static_cast<long>(*static_cast<const int32_t*>(item->pvValue)));
    } else if (item->cValue_type == ITEM_TEXT) {
        screen.cv_message(item->cValue_row, item->cValue_col, inv, item->cValue_width, "%s",
                          static_cast<const char*>(item->pvValue));
    } else {
        internal_error(screen, "disp_field", item->cValue_type);
        // Straight from the console: the report must stay until it is seen.
        screen.console().read_key();
    }
}

// pvValue must point to an int32_t and pvLimits to a LONG_LIMITS. The edit works on a local copy,
// and the item is written once, after the limits are applied.
int get_long_item(Screen& screen, ITEM* item) {
    const LONG_LIMITS* limits = static_cast<const LONG_LIMITS*>(item->pvLimits);
    int32_t* field = static_cast<int32_t*>(item->pvValue);
    int32_t value = *field;
    int key = edit_long(screen, item->cValue_row, item->cValue_col, &value, item->cValue_width,
                        limits->iEnd_keys);
    // Out-of-range values are moved to the nearer limit with a buzz instead of asking again: with
    // limits 1 to 50, typing 70 stores 50. This runs whichever key ended the edit.
    if (value < limits->lMin) {
        screen.buzz();
        value = limits->lMin;
    } else if (value > limits->lMax) {
        screen.buzz();
        value = limits->lMax;
    }
    *field = value;
    return key;
}

int get_string_item(Screen& screen, ITEM* item) {
    const TEXT_LIMITS* limits = static_cast<const TEXT_LIMITS*>(item->pvLimits);
    return edit_string(screen, item->cValue_row, item->cValue_col,
                       static_cast<char*>(item->pvValue), item->cValue_width, limits->cAllowed,
                       limits->iEnd_keys);
}

// Editing starts from nothing rather than from the old number: the digits collect in typed, and
// the cursor only moves at their end. *value changes only on Enter or an end key.
int edit_long(Screen& screen, int row, int col, int32_t* value, int width,
              const int16_t* end_keys) {
    char typed[EDIT_SIZE];
    if (width > EDIT_SIZE - 1) {
        width = EDIT_SIZE - 1;
    }
    int pos = 0;
    bool first_key = true;
    Console& con = screen.console();
    con.set_cursor_shape(CURSOR_UNDERLINE);
    for (;;) {
        con.set_position(row, col + pos);
        int key = screen.getkey();
        if (key == keys::enter || is_end_key(key, end_keys)) {
            typed[pos] = '\0';
            // With nothing typed, or everything erased again, the old value stands.
            if (pos > 0) {
                *value = to_long(typed);
            }
            con.set_cursor_shape(CURSOR_HIDDEN);
            return key;
        }
        if (key == keys::esc) {
            con.set_cursor_shape(CURSOR_HIDDEN);
            return keys::esc;
        }
        bool accepted;
        if (key == keys::backspace) {
            accepted = pos > 0;
        } else if (key == '-' || key == '+') {
            // A sign is taken only as the first character, the one form to_long reads.
            accepted = pos == 0;
        } else if (key >= '0' && key <= '9') {
            accepted = pos < width;
        } else {
            accepted = false;
        }
        if (!accepted) {
            screen.buzz();
            continue;
        }
        // The old number stays on screen until a key is accepted, so a refused key does not wipe
        // it. Backspace cannot be that first key, as pos is still 0.
        if (first_key) {
            screen.clear_to_right(static_cast<int16_t>(row), static_cast<int16_t>(col),
                                  static_cast<int16_t>(width));
            first_key = false;
        }
        if (key == keys::backspace) {
            --pos;
            screen.cv_message(static_cast<int16_t>(row), static_cast<int16_t>(col + pos), 1, 1,
                              "%s", " ");
        } else {
            screen.cv_message(static_cast<int16_t>(row), static_cast<int16_t>(col + pos), 1, 1,
                              "%c", key);
            typed[pos++] = static_cast<char>(key);
        }
    }
}

// The caller's text is written only on Enter or an end key. End keys are tested before Esc and
// before the editing keys, so a key listed there ends the edit even if it would otherwise move the
// cursor.
int edit_string(Screen& screen, int row, int col, char* text, int width, const char* allowed,
                const int16_t* end_keys) {
    if (width > EDIT_SIZE - 1) {
        width = EDIT_SIZE - 1;
    }
    LineEdit line(text, width);
    Console& con = screen.console();
    con.set_cursor_shape(CURSOR_UNDERLINE);
    const auto r = static_cast<int16_t>(row);
    const auto c = static_cast<int16_t>(col);
    const auto w = static_cast<int16_t>(width);
    int key;
    for (;;) {
        // The whole field is redrawn before each key, so the edits themselves need only change the
        // working copy.
        screen.cv_message(r, c, 1, w, "%s", line.work);
        con.set_position(row, col + line.cursor);
        key = screen.getkey();
        if (key == keys::enter || is_end_key(key, end_keys)) {
            // The caller's buffer holds width + 1 characters.
            substr(line.work, text, std::min(line.len, width));
            break;
        }
        if (key == keys::esc) {
            // text still holds the old contents, so drawing it undoes what the user saw while
            // typing.
            screen.cv_message(r, c, 1, w, "%s", text);
            break;
        }
        // edit comes first and also claims motions that have no effect, so only a key that type
        // refuses buzzes.
        if (!line.edit(key, con) && !line.type(key, allowed)) {
            screen.buzz();
        }
        // Any first key clears this, even a motion or a refused one: Home followed by X changes
        // one character and keeps the rest of the old text.
        line.fresh = false;
    }
    con.set_cursor_shape(CURSOR_HIDDEN);
    con.set_position(row, col);
    return key;
}
