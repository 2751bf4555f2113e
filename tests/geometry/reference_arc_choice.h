// The export's arc choice as it stood before it moved into the lanes, for
// the differential tests.
#pragma once

#include "arc_fit.h"

#include <cstdint>

namespace reference {

struct ChosenArc {
    bool exists = false;
    double centre_x = 0;
    double centre_y = 0;
    double radius = 0;
    double bulge = 0;
    bool ahead = false;
    bool two_circles = false;
};

// pdPoints: P1 P2; pdCtl: C1 C2; the circles as fitted_arcs gives them.
ChosenArc arc_of_fit(int16_t iNeighbours, const double* pdPoints, const double* pdCtl,
                     const zub3::CL_ARC& stBehind, const zub3::CL_ARC& stAhead);

} // namespace reference
