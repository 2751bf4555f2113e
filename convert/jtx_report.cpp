/*
 * Keeps one reporter pointer for the whole program; installing null silences the reports again.
 */
#include "jtx_report.h"

namespace {
DiskReporter pfnReporter = nullptr;
}

void set_disk_reporter(DiskReporter reporter) {
    pfnReporter = reporter;
}

void report_disk(DiskReport which) {
    if (pfnReporter != nullptr) {
        pfnReporter(which);
    }
}
