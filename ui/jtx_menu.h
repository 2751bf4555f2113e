// The main menu, its settings and the job picker.
#pragma once

void init_disk_info();
void jtx_menu();
