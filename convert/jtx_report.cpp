#include "jtx_report.h"

#include "jtx_glob.h"

namespace {
DiskReporter pfnReporter = nullptr;
}

void set_disk_reporter(DiskReporter reporter) { pfnReporter = reporter; }

void report_disk(DiskReport which) {
    if (iRun_mode == 2 && pfnReporter != nullptr) {
        pfnReporter(which);
    }
}
