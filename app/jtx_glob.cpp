/*
 * Starts the program in interactive mode with 25-row geometry: 25 - 4 = 21.
 */
#include "jtx_glob.h"

int16_t iRun_mode = 2;
int16_t iRow1 = 21;
int16_t iRow4 = 24;
int16_t iMin_col = 0;
int16_t iMax_col = 79;
char cYes = 'Y';
char cNo = 'N';
int16_t iWarn_first = 1;
const char cJob_path[] = "\\jobs";
