// Placeholder until the curve geometry is built.
#include "cl_bez.h"

int16_t CL_CALARC(const double*, int16_t, int16_t, CL_ARC* pArc) {
    pArc->iDir = 0;
    return 0;
}

int16_t CL_BZCTL(int16_t, int16_t, const double*, const double*, double*) { return 0; }
