// The main menu, its settings and the job picker.
#pragma once

#include "jtx_file.h"
#include "jtx_item.h"

#include <cstdint>

constexpr uint16_t EXISTS_DIR = 0x4000;
constexpr uint16_t EXISTS_FILE = 0x8000;

// Settings of one run; nothing is saved.
extern char cJob_drive;
extern char cTarget_drive;
extern char cLast_drive;      // highest drive letter the cycling offers
extern int16_t iNum_floppies; // 1 to 4
extern char cTarget_dir[26];
extern int32_t lStart_job; // 0: the lowest existing job
extern int32_t lEnd_job;   // 0: the highest existing job
extern int32_t lLow_job;   // cached lowest and highest existing jobs, 0 while unknown
extern int32_t lHigh_job;
// The job-name list; it lives only within one picker call.
extern fname_rec* stJob_list;

void init_disk_info();
void jtx_menu();

// 1 when the DOS path exists and every bit of mode is set in its type bits.
int16_t exists(const char* path, uint16_t mode);
// Creates every missing directory along a DOS path; 1 when all exist
// afterwards. The text is changed during the call and restored.
int16_t make_path(char* path);

// Drive cycling of keys 1 and 4: the next letter, B only with two floppies,
// back to A past cLast_drive.
char next_drive(char letter);

// field 0: starting job, 1: ending job. Returns the key that ended the entry.
int get_job_number(const char* drive, int field);
void find_job_range(const char* drive, int32_t* low, int32_t* high);
// Needs stJob_list built with headers. Returns 13 or 27.
int pick_job(ITEM* item);
