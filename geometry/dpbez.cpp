// Placeholder until the curve geometry is built.
#include "dpbez.h"

int16_t TOLER = 2;
const uint16_t iWeights[31][3] = {};

void DP_CALCBEZ(DP_BEZ* pBez) { pBez->iMore = 0; }
void DP_NXTBEZPT(DP_BEZ* pBez) { pBez->iMore = 0; }
