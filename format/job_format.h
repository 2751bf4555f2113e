// The job file's layout is part of the public API; the library reads it here.
#pragma once

#include <zub3/job_format.h>
