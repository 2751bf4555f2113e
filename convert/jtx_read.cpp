// Placeholder until the converter is built.
#include "jtx_read.h"

JOB_REC pcArray[MAX_JOB_RECS];
JOB_PARAM stParam;

int16_t recall(const char*) { return 0; }
int16_t read_job_header(const char*) { return 0; }
int16_t read_job_params(const char*, JOB_PARAM*) { return 0; }
int16_t read_job_records(const char*, int16_t, JOB_REC*) { return 0; }
int16_t write_plot_file(const char*) { return 0; }
