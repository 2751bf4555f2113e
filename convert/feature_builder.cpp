// The feature builder: walks the job's records once, in order, and turns
// them into features, contour records and the plot header.
#include "converter.h"

#include "int16.h"
#include "lanes.h"
#include "record_kinds.h"
#include "scramble.h"

#include <cstring>

namespace zub3::detail {

namespace {

bool near_point(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int dx = wrap16(static_cast<uint16_t>(x1) - static_cast<uint16_t>(x2));
    const int dy = wrap16(static_cast<uint16_t>(y1) - static_cast<uint16_t>(y2));
    return dx > -3 && dx < 3 && dy > -3 && dy < 3;
}

// A job coordinate relative to the feature origin, in 16-bit arithmetic with
// the origin's low 16 bits.
int16_t relative(int16_t v, int32_t origin) {
    return wrap16(static_cast<uint16_t>(v) - static_cast<uint16_t>(origin));
}

// A point right after one whose run holds, within 2 units of it, is dropped,
// unless it is the job's last record.
bool dropped_as_near(const RecordKind& kind, const JOB_REC& rec, const JOB_REC& prev, int16_t index,
                     int16_t count) {
    return kind.near_rule && record_kind(prev.cRec_type).run == ArcRun::holds &&
           near_point(rec.iRec_x, rec.iRec_y, prev.iRec_x, prev.iRec_y) && index < count - 1;
}

// Whether the segment ending at a point of kind is a curve, after a point of
// prev_kind; near: the point is a 37 within 2 units of the start before it.
bool segment_is_curve(const RecordKind& kind, const RecordKind& prev_kind, bool near) {
    switch (kind.rule) {
    case SegmentRule::curve:
        return true;
    case SegmentRule::curve_unless_near_start:
        return !near;
    case SegmentRule::curve_after_run:
        return prev_kind.run != ArcRun::none;
    case SegmentRule::curve_after_holding_run:
        return prev_kind.run == ArcRun::holds;
    case SegmentRule::straight:
    case SegmentRule::none:
        break;
    }
    return false;
}

} // namespace

void Converter::note(NoteKind kind, int16_t record, int16_t by) {
    if (report_ != nullptr) {
        report_->add(kind, record, job_->pcArray[record].cRec_type, by);
    }
}

void Converter::init_plot_buffers() {
    std::memset(&stBctl, 0, sizeof stBctl);
    stPlthdr.start();
    std::memset(&stFeat, 0, sizeof stFeat);
    stContour = ContourPoint{};
    stFeat.cConst1 = 2;
    stFeat.iConst2 = 128;
    stFeat.iConst8 = 1;
    stFeat.iZero10 = 0;
    iFirst_feature = 1;
    iCurve_pending = 0;
    iEnd_pending = 0;
    pcCtl_slot = nullptr;
    arc_memo_.forget();
    iAhead_count = 0;
    cOutbuffstart = cOutarray;
    cOutbuff = cOutarray + FEAT_HDR_SIZE;
}

void Converter::forget_previous_job() {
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

void Converter::append_contour_record(int16_t* seed, int16_t index) {
    stFeat.iData_len = wrap16(stFeat.iData_len + CONTOUR_REC_SIZE);
    // The record's five bytes put together from its fields and stored once:
    // read back whole from where its fields were just stored one by one,
    // they would wait on those stores (the fields lie apart, so the
    // compiler cannot merge their loads into that one either).
    const uint8_t type = stContour.cPt_type;
    const auto x = static_cast<uint16_t>(stContour.iPt_x);
    const auto y = static_cast<uint16_t>(stContour.iPt_y);
    uint32_t head = type | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y & 0xFF) << 24;
    auto tail = static_cast<uint8_t>(y >> 8);
    scramble_contour_record(static_cast<uint16_t>(*seed), head, tail);
    std::memcpy(cOutbuff, &head, sizeof head);
    cOutbuff[4] = tail;
    stPrev_contour.cPt_type = type;
    stPrev_contour.iPt_x = static_cast<int16_t>(x);
    stPrev_contour.iPt_y = static_cast<int16_t>(y);
    iLast_point_record = index;
    *seed = wrap16(*seed + 1);
    cOutbuff += CONTOUR_REC_SIZE;
}

void Converter::put_contour_point(int16_t index) {
    append_contour_record(&iRec_index, index);
    if (observer_ != nullptr) [[unlikely]] {
        tell_point(index);
    }
}

// Out of line: a record's step stays as small as it is without an observer.
void Converter::tell_point(int16_t index) {
    observer_->contour_point(wrap16(iRec_index - 1), index, stContour.cPt_type, stContour.iPt_x,
                             stContour.iPt_y);
}

void Converter::put_control_record() {
    std::memcpy(cOutbuff, &stBctl, CTL_REC_SIZE);
    cOutbuff += CTL_REC_SIZE;
    stFeat.iData_len = wrap16(stFeat.iData_len + CTL_REC_SIZE);
}

bool Converter::flush_feature() {
    std::memcpy(cOutbuffstart, &stFeat, FEAT_HDR_SIZE);
    SCRAMBLE(FEAT_HDR_SEED, cOutbuffstart, FEAT_HDR_SIZE);
    // The header's length field keeps only 16 bits; the block's true length
    // is what was appended.
    const bool ok = sink_->write_block(
        std::span<const uint8_t>(cOutbuffstart, static_cast<size_t>(cOutbuff - cOutbuffstart)));
    cOutbuffstart = cOutarray;
    cOutbuff = cOutarray + FEAT_HDR_SIZE;
    return ok;
}

// What every feature start resets; the orphan feature of continuation
// records before the job's first start shares it.
void Converter::begin_feature() {
    iRec_index = 0;
    iFirst_feature = 0;
    stFeat.iData_len = 0;
    stFeat.iNum_points = 0;
    iWin_count = 0;
    stPlthdr.put16(PH_FEATURE_COUNT, wrap16(stPlthdr.get16(PH_FEATURE_COUNT) + 1));
    stFeat.iMin_x = 0;
    stFeat.iMin_y = 0;
    pcCtl_slot = nullptr;
    iFirst_arc = 0;
    arc_memo_.forget();
}

// A contour's first point, relative to the origin already set.
void Converter::put_first_point(int16_t index, const JOB_REC& rec) {
    stContour.iPt_x = relative(rec.iRec_x, stFeat.lOrg_x);
    stContour.iPt_y = relative(rec.iRec_y, stFeat.lOrg_y);
    stFeat.iMax_x = stContour.iPt_x;
    stFeat.iMax_y = stContour.iPt_y;
    stFeat.iNum_points = wrap16(stFeat.iNum_points + 1);
    put_contour_point(index);
    stPt_window[0] = stPt_first[0] = stContour.iPt_x;
    stPt_window[1] = stPt_first[1] = stContour.iPt_y;
    iWin_count = 1;
}

// Finishes the previous feature, if any, before a new one starts.
bool Converter::close_feature() {
    if (iCurve_pending != 0) {
        put_curve_segment(0, 0);
        iCurve_pending = 0;
    }
    if (iFirst_feature == 0) {
        stFeat.cKind = (stPrev_rec.cRec_type & TYPE_CLOSED) != 0 ? 2 : 3;
        if (pcCtl_slot != nullptr) {
            fit_first_segment(pcCtl_slot, iFirst_arc, 0, stFeat.cKind == 2 ? 1 : 0);
        }
        if (observer_ != nullptr) [[unlikely]] {
            observer_->feature_end(stFeat.cKind);
        }
        return flush_feature();
    }
    return true;
}

void Converter::end_of_job(uint8_t type) {
    if ((type & TYPE_CLOSED) == 0) {
        stFeat.cKind = 3;
    }
    // The first segment, fitted now that the contour's end is known. An open
    // contour, or one that does not end on an arc, has no point before its
    // start: the circle ahead alone, through its first three points, shapes
    // it. A closed arc contour comes round to its start, so the point before
    // the last is the one before the start, and the circle behind shapes it.
    if (pcCtl_slot != nullptr) {
        if (stFeat.cKind == 3 || (type & TYPE_ARC_FAMILY) == 0) {
            fit_first_segment(pcCtl_slot, 1, 0, 0);
        } else {
            fit_first_segment(pcCtl_slot, 0, 0, 1);
        }
    }
    // The last segment has no point after it. Level with the first point (same
    // x or y), the contour is read as coming back to it: the first point
    // stands after the last, and the circle behind alone shapes the curve.
    // Otherwise both circles are asked for; once the window has shifted,
    // the slot after the last point still holds the last point, so the
    // circle ahead is refused and the curve leaves along the arc behind and
    // arrives straight (C2 the straight third). Three contour records never
    // shift it (that slot holds an earlier contour's point): the circle
    // behind alone.
    if (iCurve_pending != 0) {
        if (stContour.iPt_x == static_cast<int16_t>(stPt_first[0]) ||
            stContour.iPt_y == static_cast<int16_t>(stPt_first[1])) {
            stPt_window[2 * iWin_count] = stPt_first[0];
            stPt_window[2 * iWin_count + 1] = stPt_first[1];
            put_curve_segment(0, 0);
        } else {
            put_curve_segment(stFeat.iNum_points == 3 ? 0 : 2, 0);
        }
        iCurve_pending = 0;
    }
    iEnd_pending = 0;
}

void Converter::convert_continuation(int16_t index, const JOB_REC& rec, bool last) {
    const uint8_t type = rec.cRec_type;
    const RecordKind& kind = record_kind(type);
    const RecordKind& prev_kind = record_kind(stPrev_rec.cRec_type);
    stFeat.iNum_points = wrap16(stFeat.iNum_points + 1);
    stContour.iPt_x = relative(rec.iRec_x, stFeat.lOrg_x);
    stContour.iPt_y = relative(rec.iRec_y, stFeat.lOrg_y);
    stFeat.iMin_x = min16(stFeat.iMin_x, stContour.iPt_x);
    stFeat.iMin_y = min16(stFeat.iMin_y, stContour.iPt_y);
    stFeat.iMax_x = max16(stFeat.iMax_x, stContour.iPt_x);
    stFeat.iMax_y = max16(stFeat.iMax_y, stContour.iPt_y);

    const double px = stContour.iPt_x;
    const double py = stContour.iPt_y;
    bool near = false;
    if (iWin_count >= 3) {
        // One store for the pair, which the window's comparison reads whole.
        lanes::store<lanes::Lanes2>(stPt_window + 6, lanes::Lanes2::D{px, py});
        if (iCurve_pending != 0) {
            if (prev_kind.run == ArcRun::holds && kind.near_rule) {
                put_curve_segment(0, cMode_tangents, index);
            } else {
                put_curve_segment(cMode_neighbours, cMode_tangents, index);
            }
        }
        // Down by one point, two coordinates at a time (a loop here becomes a
        // call to memmove).
        using L = lanes::Lanes2;
        const L::D p1 = lanes::load<L>(stPt_window + 2);
        const L::D p2 = lanes::load<L>(stPt_window + 4);
        const L::D p3 = lanes::load<L>(stPt_window + 6);
        lanes::store<L>(stPt_window, p1);
        lanes::store<L>(stPt_window + 2, p2);
        lanes::store<L>(stPt_window + 4, p3);
    } else {
        stPt_window[2 * iWin_count] = stPt_first[2 * iWin_count] = px;
        stPt_window[2 * iWin_count + 1] = stPt_first[2 * iWin_count + 1] = py;
        if (kind.rule == SegmentRule::curve_unless_near_start &&
            prev_kind.role == RecordRole::contour_start) {
            near = near_point(rec.iRec_x, rec.iRec_y, stPrev_rec.iRec_x, stPrev_rec.iRec_y);
            iFirst_arc = 1;
        }
        if (iCurve_pending != 0) {
            pcSlot_point = cOutbuff - CONTOUR_REC_SIZE;
            stSlot_contour = stPrev_contour;
            iSlot_index = wrap16(iRec_index - 1);
            iSlot_record = iLast_point_record;
            pcCtl_slot = cOutbuff;
            std::memcpy(pcCtl_slot, &stBctl, CTL_REC_SIZE);
            cOutbuff += CTL_REC_SIZE;
        }
        ++iWin_count;
    }

    next_curve_mode(type, cMode_neighbours, cMode_tangents);

    if (segment_is_curve(kind, prev_kind, near)) {
        iCurve_pending = 1;
        stContour.cPt_type |= 0x10;
    } else if (near) {
        // The point stays straight and a curve still owed stays owed.
        note(NoteKind::straight_near_start, index);
    } else {
        iCurve_pending = 0;
    }

    put_contour_point(index);
    iEnd_pending = 1;
    if (last) {
        end_of_job(type);
    }
}

// false after a refused block write.
bool Converter::convert_record(int16_t index, const JOB_REC& rec, int16_t count) {
    const uint8_t type = rec.cRec_type;
    const RecordKind& kind = record_kind(type);
    stFeat.cKind = rec.cRec_flag == 1 ? 2 : 1;
    stPlthdr.extend_job_extent(rec.iRec_x, rec.iRec_y);
    stContour.cPt_type = type & TYPE_CONTINUATION;

    if (kind.starts_feature()) {
        if (!close_feature()) {
            return false;
        }
        begin_feature();
        iEnd_pending = 0;
        if (kind.role == RecordRole::circle) {
            stFeat.lOrg_x = static_cast<int32_t>(rec.iRec_x) - rec.iRec_radius;
            stFeat.lOrg_y = static_cast<int32_t>(rec.iRec_y) - rec.iRec_radius;
            stFeat.iMax_x = wrap16(2 * rec.iRec_radius);
            stFeat.iMax_y = wrap16(2 * rec.iRec_radius);
            if (observer_ != nullptr) [[unlikely]] {
                observer_->feature_begin(stFeat.lOrg_x, stFeat.lOrg_y);
                observer_->circle(index, rec.iRec_x, rec.iRec_y, rec.iRec_radius);
            }
            CircleBezierCntrlPts(index, rec);
            // Points after a circle continue its block from its last point:
            // their seeds go on from the circle's five records, and the
            // circle's end is their contour's first point, so that their
            // first segment gets the one reserved slot a contour has.
            iRec_index = iCircle_index;
            stPt_window[0] = stPt_first[0] = stContour.iPt_x;
            stPt_window[1] = stPt_first[1] = stContour.iPt_y;
            iWin_count = 1;
            if (observer_ != nullptr) [[unlikely]] {
                observer_->contour_point(wrap16(iRec_index - 1), index, PT_FIRST, stContour.iPt_x,
                                         stContour.iPt_y);
            }
        } else {
            find_feature_origin(index);
            if (observer_ != nullptr) [[unlikely]] {
                observer_->feature_begin(stFeat.lOrg_x, stFeat.lOrg_y);
            }
            put_first_point(index, rec);
        }
    } else if (iFirst_feature != 0) {
        // Continuation records before any start record become a feature of
        // their own at origin (0, 0), the first of them its first point.
        begin_feature();
        stFeat.lOrg_x = 0;
        stFeat.lOrg_y = 0;
        if (observer_ != nullptr) [[unlikely]] {
            observer_->feature_begin(0, 0);
        }
        stContour.cPt_type = PT_FIRST;
        put_first_point(index, rec);
        stFeat.iMin_x = min16(0, stContour.iPt_x);
        stFeat.iMin_y = min16(0, stContour.iPt_y);
        stFeat.iMax_x = max16(0, stContour.iPt_x);
        stFeat.iMax_y = max16(0, stContour.iPt_y);
        iCurve_pending = 0;
        iEnd_pending = 0;
    } else {
        convert_continuation(index, rec, index == count - 1);
    }
    stPrev_rec = rec;
    iPrev_rec_index = index;
    return true;
}

void Converter::find_feature_origin(int16_t index) {
    const int16_t count = count_;
    const JOB_REC* recs = job_->pcArray;
    int32_t ox = recs[index].iRec_x;
    int32_t oy = recs[index].iRec_y;
    // The scan takes in odd types of every kind, also those the main loop
    // drops or ignores, and stops at the first even type.
    for (int16_t i = static_cast<int16_t>(index + 1);
         i < count && (recs[i].cRec_type & TYPE_CONTINUATION) != 0; ++i) {
        ox = recs[i].iRec_x < ox ? recs[i].iRec_x : ox;
        oy = recs[i].iRec_y < oy ? recs[i].iRec_y : oy;
    }
    stFeat.lOrg_x = ox;
    stFeat.lOrg_y = oy;
}

// The fits of the segments the walk will owe from record index on, computed
// now and together: the window as it stands with the modes of this call,
// then the points of the records after it for as long as they continue this
// contour, with the modes the walk will have when it reaches them. Records
// the walk ignores or drops are passed over as it passes over them. Segments
// the walk will not fit (straight ones) are fitted all the same, for
// nothing; each fit is used only where the walk asks for it with the same
// window and modes.
void Converter::plan_fits(int16_t index, int16_t neighbours, int16_t tangents) {
    FitRun& run = fits_ahead_;
    for (int i = 0; i < 4; ++i) {
        run.dX[i] = stPt_window[2 * i];
        run.dY[i] = stPt_window[2 * i + 1];
    }
    std::memcpy(dAhead_window, stPt_window, sizeof stPt_window);
    run.iNeighbours[0] = neighbours;
    run.iTangents[0] = tangents;
    iAhead_record[0] = index;
    const JOB_REC* prev = &job_->pcArray[index];
    const RecordKind* prev_kind = &record_kind(prev->cRec_type);
    bool owed = segment_is_curve(*prev_kind, record_kind(stPrev_rec.cRec_type), false);
    uint8_t modes_n = cMode_neighbours;
    uint8_t modes_t = cMode_tangents;
    next_curve_mode(prev->cRec_type, modes_n, modes_t);
    int k = 1;
    for (int16_t i = static_cast<int16_t>(index + 1); i < count_ && k < FitRun::MAX_SEGMENTS; ++i) {
        const JOB_REC& rec = job_->pcArray[i];
        const RecordKind& kind = record_kind(rec.cRec_type);
        if (kind.role == RecordRole::ignored || dropped_as_near(kind, rec, *prev, i, count_)) {
            continue;
        }
        if (kind.role != RecordRole::point) {
            break;
        }
        run.dX[k + 3] = relative(rec.iRec_x, stFeat.lOrg_x);
        run.dY[k + 3] = relative(rec.iRec_y, stFeat.lOrg_y);
        dAhead_window[2 * (k + 3)] = run.dX[k + 3];
        dAhead_window[2 * (k + 3) + 1] = run.dY[k + 3];
        const bool near_override = prev_kind->run == ArcRun::holds && kind.near_rule;
        run.iNeighbours[k] = owed && near_override ? 0 : modes_n;
        run.iTangents[k] = modes_t;
        iAhead_record[k] = i;
        owed = segment_is_curve(kind, *prev_kind, false);
        next_curve_mode(rec.cRec_type, modes_n, modes_t);
        prev = &rec;
        prev_kind = &kind;
        ++k;
    }
    run.count = k;
    iAhead_count = static_cast<int16_t>(k);
    iAhead_next = 0;
    run.bKeep_arcs = observer_ != nullptr;
    fit_run(run, iLane_width);
}

bool Converter::convert(const Job& job, PlotSink& sink, ConversionReport* report,
                        ConversionObserver* observer) {
    job_ = &job;
    sink_ = &sink;
    report_ = report;
    observer_ = observer;
    if (report_ != nullptr) {
        report_->clear();
    }
    init_plot_buffers();
    stPlthdr.put_double(PH_JOB_MEASURE, plot_job_measure(job.stParam.uJob_measure));

    // The reader refuses longer jobs; the bound keeps a job filled by hand
    // inside pcArray too.
    count_ = job.stParam.iRec_count > MAX_JOB_RECS ? MAX_JOB_RECS : job.record_count();
    const int16_t count = count_;
    iPrev_rec_index = -1;
    for (int16_t index = 0; index < count; ++index) {
        const JOB_REC rec = job.pcArray[index];
        const RecordKind& kind = record_kind(rec.cRec_type);
        if (kind.role == RecordRole::ignored) {
            note(NoteKind::ignored_type, index);
            continue;
        }
        if (dropped_as_near(kind, rec, stPrev_rec, index, count)) {
            note(NoteKind::dropped_near, index, iPrev_rec_index);
            continue;
        }
        if (!convert_record(index, rec, count)) {
            return false;
        }
    }
    // The job's last entry was ignored or a start: finish the last contour as
    // its last converted record would have.
    if (iEnd_pending != 0) {
        end_of_job(stPrev_rec.cRec_type);
    }
    // A job without records flushes the empty feature that no start began.
    if (observer_ != nullptr && iFirst_feature == 0) {
        observer_->feature_end(stFeat.cKind);
    }

    if (!flush_feature()) {
        return false;
    }
    // The closing block: a zero feature header, scrambled like any other.
    std::memset(&stFeat, 0, sizeof stFeat);
    if (!flush_feature()) {
        return false;
    }
    stPlthdr.finish();
    return sink.write_header(stPlthdr);
}

} // namespace zub3::detail
