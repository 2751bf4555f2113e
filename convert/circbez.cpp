/*
 * Draws a circle as four quarter curves by filling the shared stContour and stBctl with
 * coordinates relative to the feature's origin. Each curve's end point is written before its
 * control record. Coordinates are computed in 32 bits and narrowed to 16 when stored.
 */
#include "circbez.h"

#include "jtx_cvt.h"

int16_t iCircle_index = 0;

namespace {

// Nine decimals as the target system's circles were always drawn, not the
// exact 4(sqrt 2 - 1)/3.
constexpr double CIRCLE_HANDLE = 0.552284749;

int16_t wrap16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

void set_point(int32_t x, int32_t y) {
    stContour.iPt_x = wrap16(x);
    stContour.iPt_y = wrap16(y);
}

void set_control(int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y) {
    stBctl.iC1x = wrap16(c1x);
    stBctl.iC1y = wrap16(c1y);
    stBctl.iC2x = wrap16(c2x);
    stBctl.iC2y = wrap16(c2y);
}

} // namespace

void put_circle_point() {
    extend_job_extent(stFeat.lOrg_x + stContour.iPt_x, stFeat.lOrg_y + stContour.iPt_y);
    stFeat.iNum_points = wrap16(stFeat.iNum_points + 1);
    append_contour_record(&iCircle_index);
}

void put_circle_control() {
    put_control_record();
}

void CircleBezierCntrlPts(const JOB_REC& record) {
    iCircle_index = 0;
    const int32_t r = record.iRec_radius;
    // Truncated toward zero: radius 100 gives a handle of 55.
    const int32_t d = wrap16(static_cast<int32_t>(r * CIRCLE_HANDLE));
    const bool f = record.cRec_flag != 0;
    const int32_t r2x = stFeat.iMax_x;
    const int32_t r2y = stFeat.iMax_y;

    // P0 keeps the first-point type the builder set.
    set_point(r, 0);
    put_circle_point();

    // With the flag set the contour goes through x = iMax_x first, otherwise through x = 0: for
    // radius 100, set, the first curve ends at (200, 100) with controls (155, 0) and (200, 45).
    const int32_t p1x = f ? r2x : 0;
    stContour.cPt_type = PT_CURVE;
    set_point(p1x, r);
    put_circle_point();
    set_control(f ? r + d : r - d, 0, p1x, r - d);
    put_circle_control();

    set_point(r, r2y);
    put_circle_point();
    set_control(p1x, r + d, f ? r + d : r - d, r2y);
    put_circle_control();

    const int32_t p3x = f ? 0 : r2x;
    set_point(p3x, r);
    put_circle_point();
    set_control(f ? r - d : r + d, r2y, p3x, r + d);
    put_circle_control();

    // The start point again, so that the contour closes.
    set_point(r, 0);
    put_circle_point();
    set_control(f ? 0 : r2x, r - d, f ? r - d : r + d, 0);
    put_circle_control();
}
