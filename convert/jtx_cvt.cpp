/*
 * Builds each feature block in cOutarray behind room kept for its header, and writes it out when
 * the next start record or the end of the job closes it. A curve segment is fitted one record
 * late, because the fit takes in the point that follows; until then iCurve_pending marks it as
 * owed. A contour's first segment waits longer, in a slot reserved in the buffer and filled when
 * the contour ends. The state is shared by all functions here, so convert_job_data resets it
 * first, then converts the records in order, and completes the plot header last.
 */
#include "jtx_cvt.h"

#include "circbez.h"
#include "cl_bez.h"
#include "dpbez.h"
#include "scramble.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the job and plot files are little-endian and copied as they stand");

uint8_t stPlthdr[PLOT_HDR_SIZE];
uint8_t cOutarray[OUT_ARRAY_SIZE];
uint8_t* cOutbuffstart = cOutarray;
// Data goes in behind the header's room; flush_feature fills that room last, when the data length
// and the box are known.
uint8_t* cOutbuff = cOutarray + FEAT_HDR_SIZE;
FEAT_HDR stFeat;
CONTOUR_REC stContour;
CTL_REC stBctl;

// 1 until begin_feature opens the job's first feature; while it is 1, close_feature has nothing to
// write.
int16_t iFirst_feature = 1;
// 1 while the point written last ends a curve segment whose control record is still owed. That
// control record belongs straight after the point, so it has to be settled before another point is
// appended.
int16_t iCurve_pending = 0;
// The scramble seed of the next contour record, restarted at 0 with every feature.
int16_t iRec_index = 0;
int16_t iWin_count = 0;
double stPt_window[8];
double stPt_first[6];
double dCtl_out[4];
JOB_REC stPrev_rec;
// The unscrambled copy of the contour record written last. The buffer holds only the scrambled
// form, so a rewrite has to start from this copy.
CONTOUR_REC stPrev_contour;
// Null when no slot is open. Set when a contour's third point arrives and its first segment is a
// curve; fit_first_segment sets it back to null whether or not the fit succeeds.
uint8_t* pcCtl_slot = nullptr;
uint8_t* pcSlot_point = nullptr;
int16_t iFirst_arc = 0;
uint8_t cMode_neighbours = 0;
uint8_t cMode_tangents = 0;

namespace {

DP_BEZ stCurve_step;

// The slot point's own record and index, so that a failed first-segment fit
// rewrites exactly the record that stands before the slot.
CONTOUR_REC stSlot_contour;
int16_t iSlot_index = 0;

// 1 while the last converted record of this job is a continuation record
// whose end-of-job steps have not run (the job's last entry may be ignored).
int16_t iEnd_pending = 0;

// Keeps the low 16 bits and reads them as signed: 40000 becomes -25536.
int16_t wrap16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

bool is_start(uint8_t type) {
    return type == 16 || type == 18 || type == 64;
}

int16_t min16(int16_t a, int16_t b) {
    return a < b ? a : b;
}
int16_t max16(int16_t a, int16_t b) {
    return a > b ? a : b;
}

// A written record is rewritten as a straight point, scrambled again with its
// own index.
void rewrite_straight(uint8_t* at, CONTOUR_REC rec, int16_t index) {
    // No control record follows a failed fit, so the curve bit has to go. The by-value copy leaves
    // the caller's record as it was.
    rec.cPt_type = PT_LINE;
    std::memcpy(at, &rec, CONTOUR_REC_SIZE);
    SCRAMBLE(static_cast<uint16_t>(index), at, CONTOUR_REC_SIZE);
}

// A control value the 16-bit record cannot hold draws a wild curve; such a
// fit counts as failed.
bool control_from_fit() {
    double t[4];
    for (int i = 0; i < 4; ++i) {
        // Truncation comes before the range test, so -32768.9 passes as -32768. The negated test
        // also turns away a NaN, for which both comparisons are false.
        t[i] = std::trunc(dCtl_out[i]);
        if (!(t[i] >= -32768.0 && t[i] <= 32767.0)) {
            return false;
        }
    }
    // Reached only when all four values fit, so a failed check leaves stBctl unchanged.
    stBctl.iC1x = static_cast<int16_t>(t[0]);
    stBctl.iC1y = static_cast<int16_t>(t[1]);
    stBctl.iC2x = static_cast<int16_t>(t[2]);
    stBctl.iC2y = static_cast<int16_t>(t[3]);
    return true;
}

// The curve can leave the box of its end points only when a control point
// does; then it is walked to widen the feature box and the job extent.
void extent_stepping(int16_t ax, int16_t ay, int16_t bx, int16_t by) {
    // Control points inside the box of the two end points need no walk, since a Bezier curve stays
    // within the hull of its four points.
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
    DP_CALCBEZ(&stCurve_step);
    while (stCurve_step.iMore != 0) {
        DP_NXTBEZPT(&stCurve_step);
        // These coordinates are relative to the feature's origin, as is the box.
        stFeat.iMax_x = max16(stFeat.iMax_x, stCurve_step.iX);
        stFeat.iMin_x = min16(stFeat.iMin_x, stCurve_step.iX);
        stFeat.iMax_y = max16(stFeat.iMax_y, stCurve_step.iY);
        stFeat.iMin_y = min16(stFeat.iMin_y, stCurve_step.iY);
    }
    // The job extent is in job coordinates, so the origin is added back to the box's corners.
    const uint16_t ox = static_cast<uint16_t>(stFeat.lOrg_x);
    const uint16_t oy = static_cast<uint16_t>(stFeat.lOrg_y);
    extend_job_extent(wrap16(ox + stFeat.iMin_x), wrap16(oy + stFeat.iMin_y));
    extend_job_extent(wrap16(ox + stFeat.iMax_x), wrap16(oy + stFeat.iMax_y));
}

int16_t flush_feature(FILE* file) {
    // The header is scrambled in the buffer only; stFeat stays readable for the code that runs
    // after the flush.
    std::memcpy(cOutbuffstart, &stFeat, FEAT_HDR_SIZE);
    SCRAMBLE(FEAT_HDR_SEED, cOutbuffstart, FEAT_HDR_SIZE);
    // The header's length field keeps only 16 bits; the block's true length
    // is what was appended.
    const auto n = static_cast<uint32_t>(cOutbuff - cOutbuffstart - FEAT_HDR_SIZE);
    const int16_t ok = write_block(file, n);
    // The buffer is emptied even after a failed write, so the pointers are ready for a new block
    // either way.
    cOutbuffstart = cOutarray;
    cOutbuff = cOutarray + FEAT_HDR_SIZE;
    if (ok == 0) {
        report_write_error(errno);
    }
    return ok;
}

// What every feature start resets; the orphan feature of continuation
// records before the job's first start shares it.
void begin_feature() {
    iRec_index = 0;
    iFirst_feature = 0;
    stFeat.iData_len = 0;
    stFeat.iNum_points = 0;
    iWin_count = 0;
    // init_plot_buffers starts this count at 1, so a job with two features ends with 3.
    plthdr_put16(PH_FEATURE_COUNT, wrap16(plthdr_get16(PH_FEATURE_COUNT) + 1));
    // The origin is normally the feature's lowest x and y, which makes the relative minimum 0. The
    // maximum is not reset here: each caller sets it along with the first point or the circle.
    stFeat.iMin_x = 0;
    stFeat.iMin_y = 0;
    // A slot address left from an earlier block would point into data that is about to be
    // overwritten.
    pcCtl_slot = nullptr;
    iFirst_arc = 0;
}

// A contour's first point, relative to the origin already set.
void put_first_point(const JOB_REC& rec) {
    stContour.iPt_x =
        wrap16(static_cast<uint16_t>(rec.iRec_x) - static_cast<uint16_t>(stFeat.lOrg_x));
    stContour.iPt_y =
        wrap16(static_cast<uint16_t>(rec.iRec_y) - static_cast<uint16_t>(stFeat.lOrg_y));
    // The first point alone sets the maximum; later points and curve walks can only widen it.
    stFeat.iMax_x = stContour.iPt_x;
    stFeat.iMax_y = stContour.iPt_y;
    stFeat.iNum_points = wrap16(stFeat.iNum_points + 1);
    put_contour_point();
    stPt_window[0] = stPt_first[0] = stContour.iPt_x;
    stPt_window[1] = stPt_first[1] = stContour.iPt_y;
    iWin_count = 1;
}

// Finishes the previous feature, if any, before a new one starts.
int16_t close_feature(FILE* file) {
    // The owed segment is fitted before the flush, while its end point is still the last record in
    // the buffer.
    if (iCurve_pending != 0) {
        put_curve_segment(0, 0);
        iCurve_pending = 0;
    }
    if (iFirst_feature == 0) {
        // convert_record has already set cKind from the new start record, so the finished
        // feature's kind is worked out again from its own last record: type 19 has bit 2 set and
        // gives 2, type 17 gives 3.
        stFeat.cKind = (stPrev_rec.cRec_type & 2) != 0 ? 2 : 3;
        // Filling the slot changes the data length and perhaps the box, so it has to come before
        // the header is copied out.
        if (pcCtl_slot != nullptr) {
            fit_first_segment(pcCtl_slot, iFirst_arc, 0, stFeat.cKind == 2 ? 1 : 0);
        }
        return flush_feature(file);
    }
    return 1;
}

void end_of_job(uint8_t type) {
    if ((type & 2) == 0) {
        stFeat.cKind = 3;
    }
    if (pcCtl_slot != nullptr) {
        // The closed form needs both bits 2 and 32 in the last type, as 43 and 47 have; 19 has
        // only bit 2 and takes the open form.
        if (stFeat.cKind == 3 || (type & 32) == 0) {
            fit_first_segment(pcCtl_slot, 1, 0, 0);
        } else {
            fit_first_segment(pcCtl_slot, 0, 0, 1);
        }
    }
    if (iCurve_pending != 0) {
        if (stContour.iPt_x == static_cast<int16_t>(stPt_first[0]) ||
            stContour.iPt_y == static_cast<int16_t>(stPt_first[1])) {
            // With three points held, iWin_count is 3 and the contour's first point goes into
            // entries 6 and 7, as the point after the segment still owed.
            stPt_window[2 * iWin_count] = stPt_first[0];
            stPt_window[2 * iWin_count + 1] = stPt_first[1];
            put_curve_segment(0, 0);
        } else {
            put_curve_segment(stFeat.iNum_points == 3 ? 0 : 2, 0);
        }
        iCurve_pending = 0;
    }
    // Cleared so that convert_job_data does not run these steps a second time.
    iEnd_pending = 0;
}

// Takes one further point of the open contour: settles the segment owed from the record before,
// then marks and appends the new point. With P0 to P2 written, the arrival of P3 fits segment P1
// to P2 and puts its control record behind P2, ahead of P3.
void convert_continuation(const JOB_REC& rec, bool last) {
    const uint8_t type = rec.cRec_type;
    stFeat.iNum_points = wrap16(stFeat.iNum_points + 1);
    stContour.iPt_x =
        wrap16(static_cast<uint16_t>(rec.iRec_x) - static_cast<uint16_t>(stFeat.lOrg_x));
    stContour.iPt_y =
        wrap16(static_cast<uint16_t>(rec.iRec_y) - static_cast<uint16_t>(stFeat.lOrg_y));
    stFeat.iMin_x = min16(stFeat.iMin_x, stContour.iPt_x);
    stFeat.iMin_y = min16(stFeat.iMin_y, stContour.iPt_y);
    stFeat.iMax_x = max16(stFeat.iMax_x, stContour.iPt_x);
    stFeat.iMax_y = max16(stFeat.iMax_y, stContour.iPt_y);

    const double px = stContour.iPt_x;
    const double py = stContour.iPt_y;
    bool near = false;
    if (iWin_count >= 3) {
        stPt_window[6] = px;
        stPt_window[7] = py;
        // The modes used here are still those set by the previous record, whose segment this is;
        // next_curve_mode runs for the new type further down, and moving it up would fit the
        // segment with the wrong modes.
        if (iCurve_pending != 0) {
            const uint8_t prev = stPrev_rec.cRec_type;
            if (prev == 41 && (type == 37 || type == 19 || type == 17)) {
                put_curve_segment(0, cMode_tangents);
            } else {
                put_curve_segment(cMode_neighbours, cMode_tangents);
            }
        }
        // Drops the oldest point. Entries 6 and 7 keep the newest one as well until the next point
        // overwrites them.
        for (int i = 0; i < 6; ++i) {
            stPt_window[i] = stPt_window[i + 2];
        }
    } else {
        // The second point goes to entries 2 and 3, the third to 4 and 5. stPt_first keeps its
        // copy for fit_first_segment after the window has moved on.
        stPt_window[2 * iWin_count] = stPt_first[2 * iWin_count] = px;
        stPt_window[2 * iWin_count + 1] = stPt_first[2 * iWin_count + 1] = py;
        if (type == 37 && (stPrev_rec.cRec_type == 16 || stPrev_rec.cRec_type == 18)) {
            near = near_point(rec.iRec_x, rec.iRec_y, stPrev_rec.iRec_x, stPrev_rec.iRec_y) != 0;
            // close_feature later passes this to fit_first_segment as its neighbours argument.
            iFirst_arc = 1;
        }
        // True only at the third point, when the first segment is a curve. Its fit may need the
        // contour's last points, so the place behind the second point is held with whatever stBctl
        // contains, and is not yet counted in iData_len.
        if (iCurve_pending != 0) {
            pcSlot_point = cOutbuff - CONTOUR_REC_SIZE;
            stSlot_contour = stPrev_contour;
            iSlot_index = wrap16(iRec_index - 1);
            pcCtl_slot = cOutbuff;
            std::memcpy(pcCtl_slot, &stBctl, CTL_REC_SIZE);
            cOutbuff += CTL_REC_SIZE;
        }
        ++iWin_count;
    }

    next_curve_mode(type);

    const uint8_t prev = stPrev_rec.cRec_type;
    bool curve = false;
    switch (type) {
    case 33:
    case 41:
    case 45:
        curve = true;
        break;
    case 37:
        curve = !near;
        break;
    // Types 43 and 47 are curves only after certain types: 43 after 41 or 37, 47 after 41 alone.
    // Otherwise they end a straight segment.
    case 43:
        curve = prev == 41 || prev == 37;
        break;
    case 47:
        curve = prev == 41;
        break;
    default: // 17, 19
        break;
    }
    if (curve) {
        iCurve_pending = 1;
        // Continuation types are odd, so cPt_type is 1 here and becomes 0x11.
        stContour.cPt_type |= 0x10;
    } else if (!(type == 37 && near)) {
        iCurve_pending = 0;
    }

    put_contour_point();
    // Set before the end steps, because end_of_job clears it.
    iEnd_pending = 1;
    if (last) {
        end_of_job(type);
    }
}

// 0 after a reported incomplete block write.
int16_t convert_record(int16_t index, const JOB_REC& rec, FILE* file, int16_t count) {
    const uint8_t type = rec.cRec_type;
    stFeat.cKind = rec.cRec_flag == 1 ? 2 : 1;
    extend_job_extent(rec.iRec_x, rec.iRec_y);
    // Start types are even and give 0, continuation types are odd and give 1.
    stContour.cPt_type = type & 1;

    if (is_start(type)) {
        // Has to precede begin_feature, which resets the counts and the slot that the old feature
        // still needs.
        if (close_feature(file) == 0) {
            return 0;
        }
        begin_feature();
        iEnd_pending = 0;
        if (type == 64) {
            // The origin is the lower corner of the circle's box: centre 500 with radius 200 gives
            // origin 300 and a box from 0 to 400.
            stFeat.lOrg_x = static_cast<int32_t>(rec.iRec_x) - rec.iRec_radius;
            stFeat.lOrg_y = static_cast<int32_t>(rec.iRec_y) - rec.iRec_radius;
            stFeat.iMax_x = wrap16(2 * rec.iRec_radius);
            stFeat.iMax_y = wrap16(2 * rec.iRec_radius);
            CircleBezierCntrlPts(rec);
            // Points after a circle continue its block from its last point:
            // their seeds go on from the circle's five records, and the
            // circle's end is their contour's first point, so that their
            // first segment gets the one reserved slot a contour has.
            iRec_index = iCircle_index;
            stPt_window[0] = stPt_first[0] = stContour.iPt_x;
            stPt_window[1] = stPt_first[1] = stContour.iPt_y;
            iWin_count = 1;
        } else {
            // The origin comes first, since put_first_point subtracts it.
            find_feature_origin(index);
            put_first_point(rec);
        }
    } else if (iFirst_feature != 0) {
        // Continuation records before any start record become a feature of
        // their own at origin (0, 0), the first of them its first point.
        begin_feature();
        stFeat.lOrg_x = 0;
        stFeat.lOrg_y = 0;
        stContour.cPt_type = PT_FIRST;
        put_first_point(rec);
        // The box takes in the origin as well as the point: (-50, 30) gives x from -50 to 0 and y
        // from 0 to 30.
        stFeat.iMin_x = min16(0, stContour.iPt_x);
        stFeat.iMin_y = min16(0, stContour.iPt_y);
        stFeat.iMax_x = max16(0, stContour.iPt_x);
        stFeat.iMax_y = max16(0, stContour.iPt_y);
        iCurve_pending = 0;
        iEnd_pending = 0;
    } else {
        convert_continuation(rec, index == count - 1);
    }
    // Set last, so that the steps above still see the record before. Records that convert_job_data
    // skips do not get here and so do not count as previous.
    stPrev_rec = rec;
    return 1;
}

} // namespace

// Copying bytes lets a value be read at an offset that is not aligned for its type; the other
// accessors do the same.
int16_t plthdr_get16(int offset) {
    int16_t v;
    std::memcpy(&v, stPlthdr + offset, sizeof v);
    return v;
}

int32_t plthdr_get32(int offset) {
    int32_t v;
    std::memcpy(&v, stPlthdr + offset, sizeof v);
    return v;
}

void plthdr_put32(int offset, int32_t value) {
    std::memcpy(stPlthdr + offset, &value, sizeof value);
}

void plthdr_put16(int offset, int16_t value) {
    std::memcpy(stPlthdr + offset, &value, sizeof value);
}

// Leaves stPrev_rec, the curve modes and the point windows as the last job left them;
// forget_previous_job clears those.
void init_plot_buffers() {
    std::memset(&stBctl, 0, sizeof stBctl);
    std::memset(stPlthdr, 0, sizeof stPlthdr);
    std::memset(&stFeat, 0, sizeof stFeat);
    std::memset(&stContour, 0, sizeof stContour);
    plthdr_put16(0, 4);
    plthdr_put16(2, 0);
    plthdr_put16(46, 4);
    plthdr_put16(80, 1);
    plthdr_put16(PH_FEATURE_COUNT, 1);
    // Set once per job; begin_feature leaves these four fields alone, so they carry over from
    // feature to feature.
    stFeat.cConst1 = 2;
    stFeat.iConst2 = 128;
    stFeat.iConst8 = 1;
    stFeat.iZero10 = 0;
    iFirst_feature = 1;
    iCurve_pending = 0;
    iEnd_pending = 0;
    pcCtl_slot = nullptr;
    cOutbuffstart = cOutarray;
    cOutbuff = cOutarray + FEAT_HDR_SIZE;
}

void append_contour_record(int16_t* index) {
    stFeat.iData_len = wrap16(stFeat.iData_len + CONTOUR_REC_SIZE);
    std::memcpy(cOutbuff, &stContour, CONTOUR_REC_SIZE);
    // Copied from stContour, because the record in the buffer is scrambled on the next line.
    stPrev_contour = stContour;
    SCRAMBLE(static_cast<uint16_t>(*index), cOutbuff, CONTOUR_REC_SIZE);
    *index = wrap16(*index + 1);
    cOutbuff += CONTOUR_REC_SIZE;
}

void put_contour_point() {
    append_contour_record(&iRec_index);
}

void forget_previous_job() {
    stPrev_rec = JOB_REC{};
    stPrev_contour = CONTOUR_REC{};
    cMode_neighbours = 0;
    cMode_tangents = 0;
    for (double& d : stPt_window) {
        d = 0;
    }
    for (double& d : stPt_first) {
        d = 0;
    }
}

// Control records are stored unscrambled and do not advance iRec_index, so the seeds count contour
// records only.
void put_control_record() {
    std::memcpy(cOutbuff, &stBctl, CTL_REC_SIZE);
    cOutbuff += CTL_REC_SIZE;
    stFeat.iData_len = wrap16(stFeat.iData_len + CTL_REC_SIZE);
}

// n is the length without the header and may be 0, which writes the header alone. A short write
// gives 0 without a report; flush_feature makes the report.
int16_t write_block(FILE* file, uint32_t n) {
    if (std::fwrite(cOutbuffstart, 1, FEAT_HDR_SIZE, file) != FEAT_HDR_SIZE) {
        return 0;
    }
    if (n > 0 && std::fwrite(cOutbuffstart + FEAT_HDR_SIZE, 1, n, file) != n) {
        return 0;
    }
    return 1;
}

// Run once, after the last feature, since a second run would add the margins again. With x from 0
// to 900, the raw maximum is 900, the extent maximum 1100, the view starts at -500 and is 1100 - 0
// + 500 = 1600 wide.
void finish_plot_header() {
    plthdr_put32(48, 0);
    plthdr_put32(52, 0);
    plthdr_put32(60, 0);
    // Saved before the next step adds the margin to the maximum.
    plthdr_put32(PH_MAX_X_RAW, plthdr_get32(PH_EXT_MAX_X));
    // 32-bit sums of 16-bit values: no overflow is possible.
    plthdr_put32(PH_EXT_MAX_X, plthdr_get32(PH_EXT_MAX_X) + 200);
    plthdr_put32(PH_EXT_MAX_Y, plthdr_get32(PH_EXT_MAX_Y) + 200);
    plthdr_put32(PH_VIEW_X, plthdr_get32(PH_EXT_MIN_X) - 500);
    plthdr_put32(PH_VIEW_Y, plthdr_get32(PH_EXT_MIN_Y) - 500);
    plthdr_put32(PH_VIEW_W, plthdr_get32(PH_EXT_MAX_X) - plthdr_get32(PH_EXT_MIN_X) + 500);
    plthdr_put32(PH_VIEW_H, plthdr_get32(PH_EXT_MAX_Y) - plthdr_get32(PH_EXT_MIN_Y) + 500);
}

// The header starts zeroed, so the extent begins as the point (0, 0): a job with x from 300 to 900
// gets 0 to 900.
void extend_job_extent(int32_t x, int32_t y) {
    const int32_t min_x = plthdr_get32(PH_EXT_MIN_X);
    const int32_t min_y = plthdr_get32(PH_EXT_MIN_Y);
    const int32_t max_x = plthdr_get32(PH_EXT_MAX_X);
    const int32_t max_y = plthdr_get32(PH_EXT_MAX_Y);
    plthdr_put32(PH_EXT_MIN_X, wrap16(x < min_x ? x : min_x));
    plthdr_put32(PH_EXT_MIN_Y, wrap16(y < min_y ? y : min_y));
    plthdr_put32(PH_EXT_MAX_X, wrap16(x > max_x ? x : max_x));
    plthdr_put32(PH_EXT_MAX_Y, wrap16(y > max_y ? y : max_y));
}

// Near means at most 2 apart on both axes: (100, 50) and (102, 48) are near, (100, 50) and (103,
// 50) are not. The difference wraps at 16 bits, so 32767 and -32768 count as 1 apart.
int16_t near_point(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int dx = wrap16(static_cast<uint16_t>(x1) - static_cast<uint16_t>(x2));
    const int dy = wrap16(static_cast<uint16_t>(y1) - static_cast<uint16_t>(y2));
    return (dx > -3 && dx < 3 && dy > -3 && dy < 3) ? 1 : 0;
}

// Sets the modes for the segment that ends at this record, used when the next point arrives.
// begin_feature does not reset them, so a contour's first continuation record can build on the
// values of the contour before.
void next_curve_mode(uint8_t type) {
    switch (type) {
    case 17:
    case 19:
        cMode_neighbours = 3;
        cMode_tangents = 0;
        break;
    case 33:
        cMode_neighbours = 2;
        cMode_tangents = 2;
        break;
    case 37:
        cMode_neighbours = 1;
        cMode_tangents = 0;
        break;
    case 41:
        // One step per record, with 2 left as it is: after a 17, four records of type 41 give 1,
        // 0, 2 and 2.
        if (cMode_neighbours == 3) {
            cMode_neighbours = 1;
        } else if (cMode_neighbours == 1) {
            cMode_neighbours = 0;
        } else if (cMode_neighbours == 0) {
            cMode_neighbours = 2;
        }
        cMode_tangents = 0;
        break;
    case 43:
    case 47:
        if (cMode_neighbours == 2) {
            cMode_neighbours = 0;
        }
        cMode_tangents = 0;
        break;
    case 45:
        cMode_neighbours = 2;
        cMode_tangents = 1;
        break;
    default:
        break;
    }
}

void find_feature_origin(int16_t index) {
    const int16_t count = stParam.iRec_count > MAX_JOB_RECS ? MAX_JOB_RECS : stParam.iRec_count;
    int32_t ox = pcArray[index].iRec_x;
    int32_t oy = pcArray[index].iRec_y;
    // Start types are even, so the scan stops at the next start or at the end of the job. Points
    // (300, 700), (100, 900) and (400, 200) give the origin (100, 200).
    for (int16_t i = static_cast<int16_t>(index + 1); i < count && (pcArray[i].cRec_type & 1) != 0;
         ++i) {
        ox = pcArray[i].iRec_x < ox ? pcArray[i].iRec_x : ox;
        oy = pcArray[i].iRec_y < oy ? pcArray[i].iRec_y : oy;
    }
    stFeat.lOrg_x = ox;
    stFeat.lOrg_y = oy;
}

// Settles the segment between the window's second and third points. The third has to be the last
// record in the buffer, because the control record goes behind it or the record itself is
// rewritten.
void put_curve_segment(int16_t neighbours, int16_t tangents) {
    // With only a start and one further point the window does not hold the
    // owed segment: its slots belong to an earlier contour.
    const bool fitted =
        iWin_count >= 3 &&
        CL_BZCTL(neighbours, tangents, &stPt_window[0], &stPt_window[2], dCtl_out) != 0 &&
        control_from_fit();
    if (!fitted) {
        rewrite_straight(cOutbuff - CONTOUR_REC_SIZE, stPrev_contour, wrap16(iRec_index - 1));
        // Keeps the plain copy equal to the record now in the buffer.
        stPrev_contour.cPt_type = PT_LINE;
        return;
    }
    extent_stepping(static_cast<int16_t>(stPt_window[2]), static_cast<int16_t>(stPt_window[3]),
                    static_cast<int16_t>(stPt_window[4]), static_cast<int16_t>(stPt_window[5]));
    put_control_record();
}

void fit_first_segment(uint8_t* slot, int16_t neighbours, int16_t tangents, int16_t closed) {
    // For a closed contour the point before the first segment is the window's second entry, the
    // one before the contour's last point. Otherwise the first point stands in for its own
    // predecessor.
    const double* before = closed != 0 ? &stPt_window[2] : &stPt_first[0];
    const bool fitted =
        CL_BZCTL(neighbours, tangents, before, stPt_first, dCtl_out) != 0 && control_from_fit();
    if (!fitted) {
        // The slot was never counted in the data length; closing it up keeps
        // the block without a gap.
        std::memmove(slot, slot + CTL_REC_SIZE,
                     static_cast<size_t>(cOutbuff - (slot + CTL_REC_SIZE)));
        // The point to rewrite stands before the slot, so the move has not shifted it and
        // pcSlot_point still holds.
        cOutbuff -= CTL_REC_SIZE;
        rewrite_straight(pcSlot_point, stSlot_contour, iSlot_index);
        pcCtl_slot = nullptr;
        return;
    }
    extent_stepping(static_cast<int16_t>(stPt_first[0]), static_cast<int16_t>(stPt_first[1]),
                    static_cast<int16_t>(stPt_first[2]), static_cast<int16_t>(stPt_first[3]));
    // The slot already has its place in the buffer, so only its content and its share of the data
    // length are added; cOutbuff stays.
    std::memcpy(slot, &stBctl, CTL_REC_SIZE);
    stFeat.iData_len = wrap16(stFeat.iData_len + CTL_REC_SIZE);
    pcCtl_slot = nullptr;
}

int16_t convert_job_data(FILE* file) {
    init_plot_buffers();
    const uint16_t measure = stParam.uJob_measure;
    // Integer division drops the remainder before the conversion: 2750 is stored as 2.0.
    const double dJob_measure = static_cast<double>(measure / 1000u);
    std::memcpy(stPlthdr + PH_JOB_MEASURE, &dJob_measure, sizeof dJob_measure);

    // recall refuses longer jobs; the bound keeps a direct caller inside
    // pcArray too.
    const int16_t count = stParam.iRec_count > MAX_JOB_RECS ? MAX_JOB_RECS : stParam.iRec_count;
    for (int16_t index = 0; index < count; ++index) {
        const JOB_REC rec = pcArray[index];
        switch (rec.cRec_type) {
        case 17:
        case 19:
        case 37:
            // A point within 2 units of a preceding type 41 record is dropped, unless it is the
            // job's last entry: after a 41 at (100, 100), a 17 at (101, 99) goes. stPrev_rec stays
            // at the 41, so the next record is compared with it too.
            if (stPrev_rec.cRec_type == 41 &&
                near_point(rec.iRec_x, rec.iRec_y, stPrev_rec.iRec_x, stPrev_rec.iRec_y) != 0 &&
                index < count - 1) {
                break;
            }
            if (convert_record(index, rec, file, count) == 0) {
                return 0;
            }
            break;
        case 16:
        case 18:
        case 33:
        case 41:
        case 43:
        case 45:
        case 47:
        case 64:
            if (convert_record(index, rec, file, count) == 0) {
                return 0;
            }
            break;
        default:
            break;
        }
    }
    // The job's last entry was ignored or a start: finish the last contour as
    // its last converted record would have.
    if (iEnd_pending != 0) {
        end_of_job(stPrev_rec.cRec_type);
    }

    // Also runs for a job with no converted records, which gets a block with just the header as
    // init_plot_buffers set it.
    if (flush_feature(file) == 0) {
        return 0;
    }
    // The closing block: a zero feature header, scrambled like any other.
    std::memset(&stFeat, 0, sizeof stFeat);
    // The flush before has emptied the buffer, so this block has no data behind its header.
    if (flush_feature(file) == 0) {
        return 0;
    }
    // Comes after the last block, when the extents are final; write_plot_file then writes the
    // header over the placeholder at the start of the file.
    finish_plot_header();
    return 1;
}
