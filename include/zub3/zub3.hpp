// The whole C++ API of libzub3 (namespace zub3); zub3.h is the C API.
#pragma once

#include <zub3/conversion_report.h>
#include <zub3/converter.h>
#include <zub3/job.h>
#include <zub3/plot.h>
#include <zub3/reason_codes.h>
#include <zub3/result.h>
#include <zub3/version.h>
#include <zub3/write_file.h>
