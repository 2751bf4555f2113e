// Placeholder until the menu is built: waits for Esc.
#include "jtx_menu.h"

#include "jtx_subs.h"

void init_disk_info() {}

void jtx_menu() {
    while (getkey() != KEY_ESC) {
    }
}
