// Curve segments: a curve's control record is fitted one point after the
// curve's end, when the point after it is known; a contour's first segment
// only when the contour is finished.
#include "converter.h"

#include "arc_fit.h"
#include "int16.h"
#include "lanes.h"
#include "scramble.h"

#include <cstring>

namespace zub3::detail {

namespace {

// A written record is rewritten as a straight point, scrambled again with its
// own index.
void rewrite_straight(uint8_t* at, CONTOUR_REC rec, int16_t index) {
    rec.cPt_type = PT_LINE;
    std::memcpy(at, &rec, CONTOUR_REC_SIZE);
    scramble_contour_record(static_cast<uint16_t>(index), at);
}

} // namespace

// A control value the 16-bit record cannot hold draws a wild curve; such a
// fit counts as failed. Truncated toward zero, v is within -32768..32767
// exactly when v lies in (-32769, 32768), and a NaN in neither: the test
// needs no trunc, and the conversion truncates as the record wants.
[[gnu::always_inline]] inline bool Converter::control_from_fit() {
    // The four tested two at a time, without a branch each.
    using L = lanes::Lanes2;
    const L::D lo = lanes::splat<L>(-32769.0);
    const L::D hi = lanes::splat<L>(32768.0);
    const L::D c1 = lanes::load<L>(dCtl_out);
    const L::D c2 = lanes::load<L>(dCtl_out + 2);
    const L::M fits = (c1 > lo) & (c1 < hi) & (c2 > lo) & (c2 < hi);
    if ((fits[0] & fits[1]) == 0) {
        return false;
    }
    // One store for the record, which is copied on whole.
    const CTL_REC ctl{static_cast<int16_t>(dCtl_out[0]), static_cast<int16_t>(dCtl_out[1]),
                      static_cast<int16_t>(dCtl_out[2]), static_cast<int16_t>(dCtl_out[3])};
    uint64_t packed;
    std::memcpy(&packed, &ctl, sizeof packed);
    std::memcpy(&stBctl, &packed, sizeof packed);
    return true;
}

// The curve can leave the box of its end points only when a control point
// does; then it is walked to widen the feature box and the job extent.
[[gnu::always_inline]] inline void Converter::extent_stepping(int16_t ax, int16_t ay, int16_t bx,
                                                              int16_t by) {
    // A control point below the end points' minimum or above their maximum,
    // in x or in y; all eight tests at once.
    const int16_t lo_x = min16(ax, bx);
    const int16_t lo_y = min16(ay, by);
    const int16_t hi_x = max16(ax, bx);
    const int16_t hi_y = max16(ay, by);
    const CTL_REC c = stBctl;
    if ((c.iC1x < lo_x) | (c.iC2x < lo_x) | (c.iC1y < lo_y) | (c.iC2y < lo_y) | (c.iC1x > hi_x) |
        (c.iC2x > hi_x) | (c.iC1y > hi_y) | (c.iC2y > hi_y)) {
        walk_extent(ax, ay, bx, by);
    }
}

void Converter::walk_extent(int16_t ax, int16_t ay, int16_t bx, int16_t by) {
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
    // DP_NXTBEZPT point by point, each point widening the feature box.
    stepper_.walk_box(&stCurve_step, stFeat.iMin_x, stFeat.iMin_y, stFeat.iMax_x, stFeat.iMax_y);
    const uint16_t ox = static_cast<uint16_t>(stFeat.lOrg_x);
    const uint16_t oy = static_cast<uint16_t>(stFeat.lOrg_y);
    stPlthdr.extend_job_extent(wrap16(ox + stFeat.iMin_x), wrap16(oy + stFeat.iMin_y));
    stPlthdr.extend_job_extent(wrap16(ox + stFeat.iMax_x), wrap16(oy + stFeat.iMax_y));
}

// CL_BZCTL on the window into dCtl_out: the fit computed ahead where it was
// computed for this window and these modes, else fitted now. A record past
// the fits planned so far plans the next ones from here.
[[gnu::always_inline]] inline bool Converter::fit_window(int16_t neighbours, int16_t tangents,
                                                         int16_t index) {
    if (index < 0 || !bFitting_ahead) {
        return fit_window_now(neighbours, tangents);
    }
    // The segments of straight records between are passed over.
    int k = iAhead_next;
    while (k < iAhead_count && iAhead_record[k] < index) {
        ++k;
    }
    if (k >= iAhead_count || iAhead_record[k] != index) {
        plan_fits(index, neighbours, tangents);
        k = 0;
    }
    iAhead_next = static_cast<int16_t>(k);
    const FitRun& run = fits_ahead_;
    // Bit for bit, all eight coordinates, two at a time.
    using L = lanes::Lanes2;
    const double* planned = dAhead_window + 2 * k;
    const L::M differ =
        ((L::M)lanes::load<L>(stPt_window) ^ (L::M)lanes::load<L>(planned)) |
        ((L::M)lanes::load<L>(stPt_window + 2) ^ (L::M)lanes::load<L>(planned + 2)) |
        ((L::M)lanes::load<L>(stPt_window + 4) ^ (L::M)lanes::load<L>(planned + 4)) |
        ((L::M)lanes::load<L>(stPt_window + 6) ^ (L::M)lanes::load<L>(planned + 6));
    if (L::any(differ) || run.iNeighbours[k] != neighbours || run.iTangents[k] != tangents) {
        return fit_window_now(neighbours, tangents);
    }
    if (run.iResult[k] == 0) {
        return false;
    }
    // Two stores of two, as control_from_fit reads them.
    lanes::store<L>(dCtl_out, L::D{run.dCtl[0][k], run.dCtl[1][k]});
    lanes::store<L>(dCtl_out + 2, L::D{run.dCtl[2][k], run.dCtl[3][k]});
    iPlanned_fit = k;
    return true;
}

bool Converter::fit_window_now(int16_t neighbours, int16_t tangents) {
    return CL_BZCTL(neighbours, tangents, &stPt_window[0], &stPt_window[2], dCtl_out, &arc_memo_,
                    observer_ != nullptr ? stFit_circles : nullptr) != 0;
}

// Apart for the observer: without one, nothing is kept across the fit that
// only the telling needs.
template <bool kObserved>
void Converter::put_curve_segment_as(int16_t neighbours, int16_t tangents, int16_t index) {
    if constexpr (kObserved) {
        iPlanned_fit = -1;
    }
    // With only a start and one further point the window does not hold the
    // owed segment: its slots belong to an earlier contour.
    const bool fitted =
        iWin_count >= 3 && fit_window(neighbours, tangents, index) && control_from_fit();
    if (!fitted) {
        rewrite_straight(cOutbuff - CONTOUR_REC_SIZE, stPrev_contour, wrap16(iRec_index - 1));
        stPrev_contour.cPt_type = PT_LINE;
        note(NoteKind::straight_fit_failed, iLast_point_record);
        if constexpr (kObserved) {
            observer_->straight(wrap16(iRec_index - 1));
        }
        return;
    }
    extent_stepping(static_cast<int16_t>(stPt_window[2]), static_cast<int16_t>(stPt_window[3]),
                    static_cast<int16_t>(stPt_window[4]), static_cast<int16_t>(stPt_window[5]));
    put_control_record();
    if constexpr (kObserved) {
        tell_curve(wrap16(iRec_index - 1), neighbours, tangents, &stPt_window[0], &stPt_window[2],
                   iPlanned_fit);
    }
}

template void Converter::put_curve_segment_as<false>(int16_t, int16_t, int16_t);
template void Converter::put_curve_segment_as<true>(int16_t, int16_t, int16_t);

void Converter::fit_first_segment(uint8_t* slot, int16_t neighbours, int16_t tangents,
                                  int16_t closed) {
    const double* before = closed != 0 ? &stPt_window[2] : &stPt_first[0];
    // With an observer the fit hands its circles on, so that they are not
    // fitted again for the telling.
    const bool fitted = CL_BZCTL(neighbours, tangents, before, stPt_first, dCtl_out, &arc_memo_,
                                 observer_ != nullptr ? stFit_circles : nullptr) != 0 &&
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
        if (observer_ != nullptr) [[unlikely]] {
            observer_->straight(iSlot_index);
        }
        return;
    }
    extent_stepping(static_cast<int16_t>(stPt_first[0]), static_cast<int16_t>(stPt_first[1]),
                    static_cast<int16_t>(stPt_first[2]), static_cast<int16_t>(stPt_first[3]));
    std::memcpy(slot, &stBctl, CTL_REC_SIZE);
    stFeat.iData_len = wrap16(stFeat.iData_len + CTL_REC_SIZE);
    pcCtl_slot = nullptr;
    if (observer_ != nullptr) [[unlikely]] {
        tell_curve(iSlot_index, neighbours, tangents, before, stPt_first);
    }
}

void Converter::tell_curve(int16_t pos, int16_t neighbours, int16_t tangents, const double* prev,
                           const double* points, int planned) {
    // Every member the observer reads is set below: zeroing the whole
    // record first cost more than the rest of the telling. The arc chosen
    // in the plan's lanes stands in for the circles.
    CurveFit fit;
    fit.iNeighbours = neighbours;
    fit.iTangents = tangents;
    fit.dPrev[0] = prev[0];
    fit.dPrev[1] = prev[1];
    std::memcpy(fit.dPoints, points, sizeof fit.dPoints);
    std::memcpy(fit.dCtl, dCtl_out, sizeof fit.dCtl);
    fit.bArc_chosen = planned >= 0;
    if (fit.bArc_chosen) {
        fit.stArc = fits_ahead_.chosen_arc(planned);
    } else {
        fit.stBehind = stFit_circles[0];
        fit.stAhead = stFit_circles[1];
    }
    observer_->curve(pos, fit);
}

} // namespace zub3::detail
