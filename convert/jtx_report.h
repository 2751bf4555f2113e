// How the reader and writer tell the operator about a failure. The
// converter does not draw: the interactive program installs a reporter; in
// batch mode none is installed.
#pragma once

enum DiskReport { REPORT_DISK_ERROR = 0, REPORT_DISK_FULL = 1 };

using DiskReporter = void (*)(DiskReport which);

void set_disk_reporter(DiskReporter reporter);

// Calls the reporter when one is installed.
void report_disk(DiskReport which);
