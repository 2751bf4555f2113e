// Curve segments: a curve's control record is fitted one point after the
// curve's end, when the point after it is known; a contour's first segment
// only when the contour is finished.
#include "converter.h"

#include "arc_fit.h"
#include "int16.h"
#include "scramble.h"

#include <cmath>
#include <cstring>

namespace zub3::detail {

namespace {

// A written record is rewritten as a straight point, scrambled again with its
// own index.
void rewrite_straight(uint8_t* at, CONTOUR_REC rec, int16_t index) {
    rec.cPt_type = PT_LINE;
    std::memcpy(at, &rec, CONTOUR_REC_SIZE);
    SCRAMBLE(static_cast<uint16_t>(index), at, CONTOUR_REC_SIZE);
}

} // namespace

// A control value the 16-bit record cannot hold draws a wild curve; such a
// fit counts as failed.
bool Converter::control_from_fit() {
    double t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = std::trunc(dCtl_out[i]);
        if (!(t[i] >= -32768.0 && t[i] <= 32767.0)) {
            return false;
        }
    }
    stBctl.iC1x = static_cast<int16_t>(t[0]);
    stBctl.iC1y = static_cast<int16_t>(t[1]);
    stBctl.iC2x = static_cast<int16_t>(t[2]);
    stBctl.iC2y = static_cast<int16_t>(t[3]);
    return true;
}

// The curve can leave the box of its end points only when a control point
// does; then it is walked to widen the feature box and the job extent.
void Converter::extent_stepping(int16_t ax, int16_t ay, int16_t bx, int16_t by) {
    if (!(min16(stBctl.iC1x, stBctl.iC2x) < min16(ax, bx) ||
          min16(stBctl.iC1y, stBctl.iC2y) < min16(ay, by) ||
          max16(stBctl.iC1x, stBctl.iC2x) > max16(ax, bx) ||
          max16(stBctl.iC1y, stBctl.iC2y) > max16(ay, by))) {
        return;
    }
    stCurve_step.stStart.iX = ax;
    stCurve_step.stStart.iY = ay;
    stCurve_step.stEnd.iX = bx;
    stCurve_step.stEnd.iY = by;
    stCurve_step.iC1x = stBctl.iC1x;
    stCurve_step.iC1y = stBctl.iC1y;
    stCurve_step.iC2x = stBctl.iC2x;
    stCurve_step.iC2y = stBctl.iC2y;
    stCurve_step.iDivisor = 1;
    stepper_.DP_CALCBEZ(&stCurve_step);
    while (stCurve_step.iMore != 0) {
        stepper_.DP_NXTBEZPT(&stCurve_step);
        stFeat.iMax_x = max16(stFeat.iMax_x, stCurve_step.iX);
        stFeat.iMin_x = min16(stFeat.iMin_x, stCurve_step.iX);
        stFeat.iMax_y = max16(stFeat.iMax_y, stCurve_step.iY);
        stFeat.iMin_y = min16(stFeat.iMin_y, stCurve_step.iY);
    }
    const uint16_t ox = static_cast<uint16_t>(stFeat.lOrg_x);
    const uint16_t oy = static_cast<uint16_t>(stFeat.lOrg_y);
    stPlthdr.extend_job_extent(wrap16(ox + stFeat.iMin_x), wrap16(oy + stFeat.iMin_y));
    stPlthdr.extend_job_extent(wrap16(ox + stFeat.iMax_x), wrap16(oy + stFeat.iMax_y));
}

void Converter::put_curve_segment(int16_t neighbours, int16_t tangents) {
    // With only a start and one further point the window does not hold the
    // owed segment: its slots belong to an earlier contour.
    const bool fitted = iWin_count >= 3 &&
                        CL_BZCTL(neighbours, tangents, &stPt_window[0], &stPt_window[2], dCtl_out,
                                 &arc_memo_) != 0 &&
                        control_from_fit();
    if (!fitted) {
        rewrite_straight(cOutbuff - CONTOUR_REC_SIZE, stPrev_contour, wrap16(iRec_index - 1));
        stPrev_contour.cPt_type = PT_LINE;
        note(NoteKind::straight_fit_failed, iLast_point_record);
        return;
    }
    extent_stepping(static_cast<int16_t>(stPt_window[2]), static_cast<int16_t>(stPt_window[3]),
                    static_cast<int16_t>(stPt_window[4]), static_cast<int16_t>(stPt_window[5]));
    put_control_record();
}

void Converter::fit_first_segment(uint8_t* slot, int16_t neighbours, int16_t tangents,
                                  int16_t closed) {
    const double* before = closed != 0 ? &stPt_window[2] : &stPt_first[0];
    const bool fitted =
        CL_BZCTL(neighbours, tangents, before, stPt_first, dCtl_out, &arc_memo_) != 0 &&
        control_from_fit();
    if (!fitted) {
        // The slot was never counted in the data length; closing it up keeps
        // the block without a gap.
        std::memmove(slot, slot + CTL_REC_SIZE,
                     static_cast<size_t>(cOutbuff - (slot + CTL_REC_SIZE)));
        cOutbuff -= CTL_REC_SIZE;
        rewrite_straight(pcSlot_point, stSlot_contour, iSlot_index);
        pcCtl_slot = nullptr;
        note(NoteKind::first_segment_straight, iSlot_record);
        return;
    }
    extent_stepping(static_cast<int16_t>(stPt_first[0]), static_cast<int16_t>(stPt_first[1]),
                    static_cast<int16_t>(stPt_first[2]), static_cast<int16_t>(stPt_first[3]));
    std::memcpy(slot, &stBctl, CTL_REC_SIZE);
    stFeat.iData_len = wrap16(stFeat.iData_len + CTL_REC_SIZE);
    pcCtl_slot = nullptr;
}

} // namespace zub3::detail
