// Entry of the starting and ending job numbers, with the list of existing
// jobs to pick from.
#pragma once

#include <cstdint>

struct ITEM;
struct UiContext;

// field 0: starting job, 1: ending job; item is that field's. Returns the
// key that ended the entry.
int get_job_number(UiContext& ui, ITEM* item, const char* drive, int field);
void find_job_range(UiContext& ui, const char* drive, int32_t* low, int32_t* high);
// Needs stJob_list built with headers. Returns 13 or 27.
int pick_job(UiContext& ui, ITEM* item);
