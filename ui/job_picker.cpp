#include "job_picker.h"

#include "field_editor.h"
#include "job_list.h"
#include "main_menu.h"
#include "message_table.h"
#include "screen_text.h"
#include "settings.h"
#include "ui_context.h"

#include <cstdio>

namespace {

constexpr int PAGE = 15;    // list rows of the picker
constexpr int LIST_ROW = 9; // first list row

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

void draw_selection(Screen& screen, int64_t selected, int64_t top, const fname_rec* node, int width,
                    int16_t inverse) {
    screen.cv_message(static_cast<int16_t>(selected - top + LIST_ROW), 0, inverse,
                      static_cast<int16_t>(width), "%s", node->cName);
}

} // namespace

int get_job_number(UiContext& ui, ITEM* item, const char* drive, int field) {
    Screen& screen = ui.screen;
    const MessageTable& text = ui.text;
    Settings& settings = ui.settings;
    screen.cv_message(screen.iRow1, 0, 0, 79, "%s", text.cQues_help);
    int key = get_item(screen, item, 1);
    screen.clear_to_right(screen.iRow1, 0, 79);
    if (key == '?') {
        make_f_list(ui.stJob_list, ui.drives, screen, text, drive, cJob_path, "*", ".job",
                    FLIST_HEADERS);
        key = pick_job(ui, item);
    }
    if (key != KEY_ESC) {
        if (field == 0) {
            if (settings.lStart_job == 0) {
                if (settings.lLow_job == 0) {
                    find_job_range(ui, drive, &settings.lLow_job, &settings.lHigh_job);
                }
                settings.lStart_job = settings.lLow_job;
            }
        } else {
            if (settings.lEnd_job == 0) {
                if (settings.lHigh_job == 0) {
                    find_job_range(ui, drive, &settings.lLow_job, &settings.lHigh_job);
                }
                settings.lEnd_job = settings.lHigh_job;
            }
        }
    }
    get_item(screen, item, 0);
    screen.cv_message(6, 0, 0, 50, "%s", text.cJtx_menu[4]);
    screen.cv_message(7, 0, 0, 50, "%s", text.cJtx_menu[5]);
    screen.cv_message(6, VALUE_COL, 0, 25, "%s", settings.cTarget_dir);
    screen.cv_message(7, VALUE_COL, 0, 6, "%s", yes_no_text(ui));
    screen.cv_message(screen.iRow1, 0, 0, 64, "%s", text.cMenuhelp);
    screen.cv_message(screen.iRow4, 0, 0, 55, "%s", cNotice);
    ui.stJob_list.free_fnames();
    return key;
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

int pick_job(UiContext& ui, ITEM* item) {
    Screen& screen = ui.screen;
    NameList& list = ui.stJob_list;
    for (int16_t row = 6; row <= 23; ++row) {
        screen.clear_line(row);
    }
    item->pvLimits = &stJob_list_limits;
    int width = item->cValue_width;
    int32_t* value = static_cast<int32_t*>(item->pvValue);
    int32_t opened_with = *value;

    char name[16];
    std::snprintf(name, sizeof name, "%04ld", static_cast<long>(*value));
    int64_t selected = list.find_name_index(name);
    if (list.cNot_found()) {
        selected = list.iLi_num_names() - 1;
    }
    screen.cv_message(7, 0, 0, 10, "%s", ui.text.cJobno_label);
    screen.cv_message(7, 10, 0, 24, "%s", ui.text.cJob_name_label);
    screen.cv_message(8, 0, 0, 36, "%s", "--------  ------------------------");
    // An empty list selects -1, which still shows the first page.
    int64_t top = selected / PAGE * PAGE;
    show_list(screen, list, top, 1, PAGE, LIST_ROW, 0);

    const int64_t count = list.iLi_num_names();
    int key;
    for (;;) {
        const fname_rec* node = list.find_name(selected);
        if (node != nullptr) {
            *value = node_number(node);
            draw_selection(screen, selected, top, node, width, 1);
        }
        key = get_item(screen, item, 1);
        if (node != nullptr) {
            draw_selection(screen, selected, top, node, width, 0);
        }
        if (key == KEY_ENTER) {
            break;
        }
        if (key == KEY_ESC) {
            *value = opened_with;
            break;
        }
        bool redraw = false;
        if (key == KEY_UP) {
            --selected;
            if (selected < top) {
                if (top > 0) {
                    --top;
                } else {
                    selected = 0;
                }
                redraw = true;
            }
        } else if (key == KEY_DOWN) {
            ++selected;
            if (selected < top + PAGE) {
                if (selected >= count) {
                    selected = count - 1;
                }
            } else {
                if (count > top + PAGE) {
                    ++top;
                } else {
                    selected = count - 1;
                }
                redraw = true;
            }
        } else if (key == KEY_PGUP) {
            if (top > 0) {
                top = top - PAGE < 0 ? 0 : top - PAGE;
                selected = selected - PAGE < 0 ? 0 : selected - PAGE;
                redraw = true;
            }
        } else if (key == KEY_PGDN) {
            if (count > top + PAGE) {
                top = top + PAGE > count - PAGE ? count - PAGE : top + PAGE;
                selected = selected + PAGE > count - 1 ? count - 1 : selected + PAGE;
                redraw = true;
            }
        }
        if (redraw) {
            show_list(screen, list, top, 1, PAGE, LIST_ROW, 0);
        }
    }
    for (int16_t row = 6; row <= 23; ++row) {
        screen.clear_line(row);
    }
    screen.cv_message(9, 0, 0, 50, "%s", ui.text.cJtx_menu[6]);
    item->pvLimits = &stJob_limits;
    return key;
}
