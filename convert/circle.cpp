// A whole circle (job record type 64) as a closed contour of five points
// joined by four cubic quarter arcs.
#include "converter.h"

#include "int16.h"

namespace zub3::detail {
namespace {

// Nine decimals as the target system's circles were always drawn, not the
// exact 4(sqrt 2 - 1)/3.
constexpr double CIRCLE_HANDLE = 0.552284749;

template <class Point> void set_point(Point& contour, int32_t x, int32_t y) {
    contour.iPt_x = wrap16(x);
    contour.iPt_y = wrap16(y);
}

void set_control(CTL_REC& ctl, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y) {
    ctl.iC1x = wrap16(c1x);
    ctl.iC1y = wrap16(c1y);
    ctl.iC2x = wrap16(c2x);
    ctl.iC2y = wrap16(c2y);
}

} // namespace

void Converter::put_circle_point(int16_t index) {
    stPlthdr.extend_job_extent(stFeat.lOrg_x + stContour.iPt_x, stFeat.lOrg_y + stContour.iPt_y);
    stFeat.iNum_points = wrap16(stFeat.iNum_points + 1);
    append_contour_record(&iCircle_index, index);
}

// The feature's origin (centre - radius) and box (0..2r) are already set.
void Converter::CircleBezierCntrlPts(int16_t index, const JOB_REC& record) {
    iCircle_index = 0;
    const int32_t r = record.iRec_radius;
    const int32_t d = wrap16(static_cast<int32_t>(r * CIRCLE_HANDLE));
    const bool f = record.cRec_flag != 0;
    const int32_t r2x = stFeat.iMax_x;
    const int32_t r2y = stFeat.iMax_y;

    // P0 keeps the first-point type the builder set.
    set_point(stContour, r, 0);
    put_circle_point(index);

    const int32_t p1x = f ? r2x : 0;
    stContour.cPt_type = PT_CURVE;
    set_point(stContour, p1x, r);
    put_circle_point(index);
    set_control(stBctl, f ? r + d : r - d, 0, p1x, r - d);
    put_control_record();

    set_point(stContour, r, r2y);
    put_circle_point(index);
    set_control(stBctl, p1x, r + d, f ? r + d : r - d, r2y);
    put_control_record();

    const int32_t p3x = f ? 0 : r2x;
    set_point(stContour, p3x, r);
    put_circle_point(index);
    set_control(stBctl, f ? r - d : r + d, r2y, p3x, r + d);
    put_control_record();

    set_point(stContour, r, 0);
    put_circle_point(index);
    set_control(stBctl, f ? 0 : r2x, r - d, f ? r - d : r + d, 0);
    put_control_record();
}

} // namespace zub3::detail
