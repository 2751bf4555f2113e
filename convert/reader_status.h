// The readers' faults in the public convention: the same words and byte.
#pragma once

#include "job_reader.h"
#include "plot_reader.h"

#include <zub3/result.h>

namespace zub3::detail {

Status status_of(const JobError& error);
Status status_of(const PlotError& error);

} // namespace zub3::detail
