#include "jtx_read.h"

#include "jtx_cvt.h"
#include "jtx_report.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

JOB_REC pcArray[MAX_JOB_RECS];
JOB_PARAM stParam;

namespace {

char cName_scratch[JOB_NAME_SIZE];
uint8_t cBlock_scratch[4][64];

// The temporary plot file beside the target: the target's path, a dot, the
// process id and a serial number, and ".tmp".
char cTemp_path[PATH_MAX + 40];
unsigned uTemp_serial = 0;

void report_read_error() {
    report_disk(REPORT_DISK_ERROR);
}

} // namespace

void report_write_error(int err) {
    report_disk(err == ENOSPC ? REPORT_DISK_FULL : REPORT_DISK_ERROR);
}

int16_t read_job_header(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        report_read_error();
        return 0;
    }
    int16_t ok = std::fread(cName_scratch, 1, JOB_NAME_SIZE, file) == JOB_NAME_SIZE ? 1 : 0;
    for (int i = 0; i < 4 && ok == 1; ++i) {
        ok = std::fread(cBlock_scratch[i], 1, 64, file) == 64 ? 1 : 0;
    }
    if (std::fclose(file) != 0) {
        ok = 0;
    }
    if (ok == 0) {
        report_read_error();
    }
    return ok;
}

int16_t read_job_params(const char* path, JOB_PARAM* dest) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    if (std::fseek(file, JOB_PARAM_OFFSET, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    int16_t ok = std::fread(dest, sizeof *dest, 1, file) == 1 ? 1 : 0;
    if (std::fclose(file) != 0) {
        ok = 0;
    }
    if (ok == 0) {
        report_read_error();
    }
    return ok;
}

int16_t read_job_records(const char* path, int16_t count, JOB_REC* first) {
    // A negative count is an empty job.
    if (count <= 0) {
        return 1;
    }
    if (count > MAX_JOB_RECS) {
        report_read_error();
        return 0;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    if (std::fseek(file, JOB_RECS_OFFSET, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    const size_t got = std::fread(first, sizeof *first, static_cast<size_t>(count), file);
    int16_t ok = static_cast<uint16_t>(got) >= static_cast<uint16_t>(count) ? 1 : 0;
    if (std::fclose(file) != 0) {
        ok = 0;
    }
    if (ok == 0) {
        report_read_error();
    }
    return ok;
}

int16_t recall(const char* path) {
    if (read_job_header(path) != 1) {
        return 0;
    }
    if (read_job_params(path, &stParam) != 1) {
        return 0;
    }
    return read_job_records(path, stParam.iRec_count, pcArray);
}

int16_t write_plot_file(const char* path) {
    // The file is built under a temporary name beside the target, so that a
    // failure never leaves a partial plot file or loses the old one.
    if (std::strlen(path) + 40 > sizeof cTemp_path) {
        report_write_error(ENAMETOOLONG);
        return 0;
    }
    // Renaming over the target would replace a plot file that the user may
    // not write: refuse it, as opening it for writing would.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) {
        report_write_error(errno);
        return 0;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::snprintf(cTemp_path, sizeof cTemp_path, "%s.%ld-%u.tmp", path,
                      static_cast<long>(getpid()), uTemp_serial++);
        // 0666: the umask applies as to any file the user creates.
        fd = open(cTemp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        report_write_error(errno);
        return 0;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int err = errno;
        close(fd);
        unlink(cTemp_path);
        report_write_error(err);
        return 0;
    }

    int16_t result = 1;
    if (std::fwrite(stPlthdr, 1, PLOT_HDR_SIZE, file) != PLOT_HDR_SIZE) {
        report_write_error(errno);
        result = 0;
    } else {
        // convert_job_data reports its own failed writes.
        result = convert_job_data(file);
        if (result == 1 && (std::fseek(file, 0, SEEK_SET) != 0 ||
                            std::fwrite(stPlthdr, 1, PLOT_HDR_SIZE, file) != PLOT_HDR_SIZE ||
                            std::fflush(file) != 0)) {
            report_write_error(errno);
            result = 0;
        }
    }
    // A failure is reported once: the report waits for a key.
    if (std::fclose(file) != 0 && result == 1) {
        report_write_error(errno);
        result = 0;
    }
    if (result == 1 && std::rename(cTemp_path, path) != 0) {
        report_write_error(errno);
        result = 0;
    }
    if (result == 0) {
        unlink(cTemp_path);
    }
    return result;
}
