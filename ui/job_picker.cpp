#include "job_picker.h"

#include "field_editor.h"
#include "job_list.h"
#include "main_menu.h"
#include "message_table.h"
#include "screen_text.h"
#include "settings.h"
#include "ui_context.h"

#include <algorithm>
#include <cstdio>

namespace {

// While the list is open it covers the menu from the plot directory's row
// down: its headings, its rule and a page of entries.
constexpr int16_t COVERED_FIRST_ROW = setting_row(LINE_TARGET_DIR);
constexpr int16_t HEADING_ROW = 7;
constexpr int16_t RULE_ROW = 8;
constexpr int PAGE = 15;        // list rows of the picker
constexpr int16_t LIST_ROW = 9; // first list row
constexpr int16_t COVERED_LAST_ROW = LIST_ROW + PAGE - 1;
constexpr int16_t JOBNO_LABEL_WIDTH = 10;
constexpr int16_t JOB_NAME_LABEL_WIDTH = 24;
constexpr char RULE[] = "--------  ------------------------";
constexpr int16_t RULE_WIDTH = 36;

void clear_covered_rows(Screen& screen) {
    for (int16_t row = COVERED_FIRST_ROW; row <= COVERED_LAST_ROW; ++row) {
        screen.clear_line(row);
    }
}

// Leading decimal digits of a node's name; 0 when it begins otherwise.
int32_t node_number(const fname_rec* node) {
    int64_t v = 0;
    for (const char* p = node->cName; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<int32_t>(v);
}

// The selected entry's name on its list row, marked (inverse 1) or not, at
// the width of the field that shows its number.
void draw_selection(Screen& screen, int64_t selected, int64_t top, const fname_rec* node, int width,
                    int16_t inverse) {
    screen.cv_message(static_cast<int16_t>(selected - top + LIST_ROW), 0, inverse,
                      static_cast<int16_t>(width), "%s", node->cName);
}

void draw_headings(Screen& screen, const MessageTable& text) {
    screen.cv_message(HEADING_ROW, 0, 0, JOBNO_LABEL_WIDTH, "%s", text.cJobno_label);
    screen.cv_message(HEADING_ROW, JOBNO_LABEL_WIDTH, 0, JOB_NAME_LABEL_WIDTH, "%s",
                      text.cJob_name_label);
    screen.cv_message(RULE_ROW, 0, 0, RULE_WIDTH, "%s", RULE);
}

// The position in the open list: the selected entry and the one on the
// first list row. Moves by the four end keys of stJob_list_limits.
class ListView {
  public:
    // An empty list selects -1, which still shows the first page: the
    // division truncates towards zero.
    ListView(int64_t count, int64_t selected)
        : count(count), selected(selected), top(selected / PAGE * PAGE) {}

    // True when the page must be drawn again.
    bool move(int key) {
        switch (key) {
        case keys::up:
            return up();
        case keys::down:
            return down();
        case keys::pgup:
            return page_up();
        case keys::pgdn:
            return page_down();
        default:
            return false;
        }
    }

    const int64_t count;
    int64_t selected;
    int64_t top;

  private:
    // Off the top row the page scrolls by one line, except on the first
    // entry, which stays selected.
    bool up() {
        --selected;
        if (selected >= top) {
            return false;
        }
        if (top > 0) {
            --top;
        } else {
            selected = 0;
        }
        return true;
    }
    // Never past the last entry; off the bottom row the page scrolls by one
    // line while entries remain below it.
    bool down() {
        ++selected;
        if (selected < top + PAGE) {
            if (selected >= count) {
                selected = count - 1;
            }
            return false;
        }
        if (count > top + PAGE) {
            ++top;
        } else {
            selected = count - 1;
        }
        return true;
    }
    bool page_up() {
        if (top == 0) {
            return false;
        }
        top = std::max<int64_t>(top - PAGE, 0);
        selected = std::max<int64_t>(selected - PAGE, 0);
        return true;
    }
    // The last page is a full one: it ends at the last entry.
    bool page_down() {
        if (count <= top + PAGE) {
            return false;
        }
        top = std::min(top + PAGE, count - PAGE);
        selected = std::min(selected + PAGE, count - 1);
        return true;
    }
};

// The entry the list opens on: the job of the field's number, else the
// last one.
int64_t first_selection(NameList& list, int32_t value) {
    char name[16];
    std::snprintf(name, sizeof name, "%04ld", static_cast<long>(value));
    const int64_t found = list.find_name_index(name);
    return list.cNot_found() ? list.iLi_num_names() - 1 : found;
}

// A number left at 0 becomes the lowest existing job (starting field) or
// the highest (ending field), the directory read only while it is unknown.
void take_default(UiContext& ui, const char* drive, int field) {
    Settings& settings = ui.settings;
    int32_t& job = field == FIELD_START_JOB ? settings.lStart_job : settings.lEnd_job;
    const int32_t& known = field == FIELD_START_JOB ? settings.lLow_job : settings.lHigh_job;
    if (job != 0) {
        return;
    }
    if (known == 0) {
        find_job_range(ui, drive, &settings.lLow_job, &settings.lHigh_job);
    }
    job = known;
}

} // namespace

EntryEnd get_job_number(UiContext& ui, ITEM* item, const char* drive, int field) {
    Screen& screen = ui.screen;
    const MessageTable& text = ui.text;
    screen.cv_message(screen.iRow1, 0, 0, MESSAGE_ROW_WIDTH, "%s", text.cQues_help);
    const int key = get_item(screen, item, ItemMode::edit);
    screen.clear_to_right(screen.iRow1, 0, MESSAGE_ROW_WIDTH);
    // Down ends the entry like Enter, keeping what was typed.
    EntryEnd end = key == keys::esc ? EntryEnd::cancelled : EntryEnd::confirmed;
    if (key == '?') {
        make_f_list(ui.stJob_list, ui.drives, screen, text, drive, cJob_path, "*", ".job",
                    FLIST_HEADERS);
        end = pick_job(ui, item);
    }
    if (end != EntryEnd::cancelled) {
        take_default(ui, drive, field);
    }
    get_item(screen, item, ItemMode::draw);
    // What the list covered and the menu does not draw again by itself.
    show_menu_line(screen, text, LINE_TARGET_DIR);
    show_menu_line(screen, text, LINE_WARN);
    show_target_dir(ui);
    show_warn_setting(ui);
    show_menu_help(screen, text);
    show_notice(screen);
    ui.stJob_list.free_fnames();
    return end;
}

void find_job_range(UiContext& ui, const char* drive, int32_t* low, int32_t* high) {
    NameList& list = ui.stJob_list;
    make_f_list(list, ui.drives, ui.screen, ui.text, drive, cJob_path, "*", ".job", 0);
    if (list.head() == nullptr) {
        *low = 1;
        *high = 1;
    } else {
        *low = node_number(list.head());
        *high = node_number(list.find_name(list.iLi_num_names() - 1));
    }
    list.free_fnames();
}

EntryEnd pick_job(UiContext& ui, ITEM* item) {
    Screen& screen = ui.screen;
    NameList& list = ui.stJob_list;
    clear_covered_rows(screen);
    item->pvLimits = &stJob_list_limits;
    const int width = item->cValue_width;
    int32_t* value = static_cast<int32_t*>(item->pvValue);
    const int32_t opened_with = *value;

    ListView view(list.iLi_num_names(), first_selection(list, *value));
    draw_headings(screen, ui.text);
    show_list(screen, list, view.top, 1, PAGE, LIST_ROW, 0);

    // The field takes typed digits; the list takes the four movement keys.
    // A number typed and ended by one of them gives way to the selection.
    EntryEnd end = EntryEnd::confirmed;
    for (;;) {
        const fname_rec* node = list.find_name(view.selected);
        if (node != nullptr) {
            *value = node_number(node);
            draw_selection(screen, view.selected, view.top, node, width, 1);
        }
        const int key = get_item(screen, item, ItemMode::edit);
        if (node != nullptr) {
            draw_selection(screen, view.selected, view.top, node, width, 0);
        }
        if (key == keys::enter) {
            break;
        }
        if (key == keys::esc) {
            *value = opened_with;
            end = EntryEnd::cancelled;
            break;
        }
        if (view.move(key)) {
            show_list(screen, list, view.top, 1, PAGE, LIST_ROW, 0);
        }
    }
    clear_covered_rows(screen);
    show_menu_line(screen, ui.text, LINE_START_CONVERTER);
    item->pvLimits = &stJob_limits;
    return end;
}
