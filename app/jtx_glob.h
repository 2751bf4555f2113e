// Settings and screen geometry shared by several rooms of the program.
// Owned here so that the converter, the console and the front end can read
// them without depending on each other.
#pragma once

#include <cstdint>

// 1: batch (two arguments, no screen), 2: interactive. Failure reports of the
// reader and writer reach the screen only in mode 2.
extern int16_t iRun_mode;

// Screen geometry; the values of an 80x25 screen until the real size is read.
extern int16_t iRow1;    // message row: rows - 4
extern int16_t iRow4;    // bottom row: rows - 1
extern int16_t iMin_col; // 0
extern int16_t iMax_col; // columns - 1

// Upper-case initials of the loaded YES and NO texts.
extern char cYes;
extern char cNo;

// 1: ask before a plot file is replaced in a range run.
extern int16_t iWarn_first;

// The job directory on the job drive; not editable.
extern const char cJob_path[];
