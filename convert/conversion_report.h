// The conversion report is part of the public API.
#pragma once

#include <zub3/conversion_report.h>
