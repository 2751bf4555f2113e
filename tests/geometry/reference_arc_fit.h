// The arc fit before its fast paths, for the differential test.
#pragma once

#include "arc_fit.h"

#include <cstdint>

namespace reference {

using zub3::CL_ARC;

int16_t CL_CALARC(const double* pdPoints, int16_t iTan_kind, int16_t iTan_on, CL_ARC* pArc);
int16_t CL_BZCTL(int16_t iNeighbours, int16_t iTangents, const double* pdPrev,
                 const double* pdPoints, double* pdCtl);

} // namespace reference
