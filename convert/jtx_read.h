// The job file (input) and the plot file writer (output).
#pragma once

#include <cstdint>

constexpr int JOB_NAME_SIZE = 26;
constexpr int JOB_PARAM_OFFSET = 282;
constexpr int JOB_RECS_OFFSET = 314;
constexpr int MAX_JOB_RECS = 3600;

#pragma pack(push, 1)
struct JOB_REC {
    uint8_t cRec_type;
    uint8_t cRec_flag;
    int16_t iRec_x;
    int16_t iRec_y;
    uint8_t cUnused[4];
    int16_t iRec_radius;
};

struct JOB_PARAM {
    int16_t iRec_count;
    uint8_t cUnused2[10];
    uint16_t uJob_measure;
    uint8_t cUnused14[18];
};
#pragma pack(pop)

static_assert(sizeof(JOB_REC) == 12);
static_assert(sizeof(JOB_PARAM) == 32);

extern JOB_REC pcArray[MAX_JOB_RECS];
extern JOB_PARAM stParam;

// Loads a job file (host path). 1 on success, 0 on failure. A count above
// MAX_JOB_RECS is refused; a negative count loads an empty job.
int16_t recall(const char* path);
int16_t read_job_header(const char* path);
int16_t read_job_params(const char* path, JOB_PARAM* dest);
int16_t read_job_records(const char* path, int16_t count, JOB_REC* first);

// Converts the loaded job into a plot file (host path). 1 on success, 0 on
// failure; on failure an existing file at path is left as it was. The file is
// written beside the target under a temporary name and renamed over it only
// when complete; it gets the permissions 0666 less the umask.
int16_t write_plot_file(const char* path);

// The writer's failure report for the system error err: the full-device text
// for ENOSPC, the disk-error text otherwise (interactive mode only).
void report_write_error(int err);
