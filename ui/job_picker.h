// Entry of the starting and ending job numbers, with the list of existing
// jobs to pick from.
#pragma once

#include <cstdint>

struct ITEM;
struct UiContext;

// How an entry ended: with its number kept (Enter, or Down or a choice from
// the list), or with Esc.
enum class EntryEnd { confirmed, cancelled };

// field: FIELD_START_JOB or FIELD_END_JOB, and item that entry of stItem.
EntryEnd get_job_number(UiContext& ui, ITEM* item, const char* drive, int field);
void find_job_range(UiContext& ui, const char* drive, int32_t* low, int32_t* high);
// Needs stJob_list built with headers.
EntryEnd pick_job(UiContext& ui, ITEM* item);
