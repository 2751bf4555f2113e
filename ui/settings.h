// The settings of one run of the interactive program; nothing is saved.
#pragma once

#include <cstdint>

// The job directory on the job drive; not editable.
constexpr char cJob_path[] = "\\jobs";

struct Settings {
    char cJob_drive = 'C';
    char cTarget_drive = 'C';
    char cLast_drive = 'C';    // highest drive letter the cycling offers
    int16_t iNum_floppies = 1; // 1 to 4
    char cTarget_dir[26] = "\\jobs";
    int32_t lStart_job = 0; // 0: the lowest existing job
    int32_t lEnd_job = 0;   // 0: the highest existing job
    int32_t lLow_job = 0;   // cached lowest and highest existing jobs, 0 while unknown
    int32_t lHigh_job = 0;
    // 1: ask before a plot file is replaced in a range run.
    int16_t iWarn_first = 1;
    // Upper-case initials of the loaded YES and NO texts.
    char cYes = 'Y';
    char cNo = 'N';
};
