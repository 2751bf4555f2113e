// The converter: a job's records into the blocks of a plot file. It owns
// every buffer of a conversion, all fixed in size, and the few values that a
// range run carries from one job to the next; batch mode uses a fresh one
// for each job. Nothing is allocated during a conversion, and two converters
// share nothing, so they may run on two threads.
#pragma once

#include "arc_fit.h"
#include "conversion_report.h"
#include "curve_steps.h"
#include "fit_run.h"
#include "job_reader.h"
#include "plot_format.h"

#include <cstdint>
#include <span>

namespace zub3 {

// The largest block a job can make: a circle (five points, four curves), then
// every further record a curve point with its control record; the first
// segment's reserved slot holds one of those control records. Eight bytes to
// spare on top.
constexpr int CIRCLE_DATA_SIZE = 5 * CONTOUR_REC_SIZE + 4 * CTL_REC_SIZE;
constexpr int OUT_ARRAY_SIZE = FEAT_HDR_SIZE + CIRCLE_DATA_SIZE +
                               (MAX_JOB_RECS - 1) * (CONTOUR_REC_SIZE + CTL_REC_SIZE) +
                               CTL_REC_SIZE;

// Where the converter's output goes: the blocks in file order, after the
// 256-byte header's place, then the finished header. false stops the
// conversion (the sink keeps the reason).
class PlotSink {
  public:
    virtual ~PlotSink() = default;
    virtual bool write_block(std::span<const uint8_t> block) = 0;
    virtual bool write_header(const PlotHeader& header) = 0;
};

// The engine behind the public zub3::Converter (include/zub3/converter.h).
namespace detail {

class Converter {
  public:
    // Provided, not defaulted: value-initialisation (make_unique<Converter>())
    // would otherwise clear the whole object, the block buffer with it.
    Converter() noexcept {}
    // The block positions point into the converter's own buffer.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts job into sink. With a report, it is cleared and then lists
    // every record the plot does not carry as the job says. false when the
    // sink refused a write.
    bool convert(const Job& job, PlotSink& sink, ConversionReport* report = nullptr);

    // Puts the values a job inherits from the one before it back as at
    // program start.
    void forget_previous_job();

    // Whether the segments a contour will owe are fitted ahead of its walk
    // (the default) or each as the walk reaches it; the plot is the same
    // either way. For tests and measurements.
    void set_fitting_ahead(bool on) { bFitting_ahead = on; }

    // What the next job inherits, for tests.
    const JOB_REC& previous_record() const { return stPrev_rec; }
    uint8_t neighbours_mode() const { return cMode_neighbours; }
    uint8_t tangents_mode() const { return cMode_tangents; }

  private:
    // The feature builder.
    void init_plot_buffers();
    bool convert_record(int16_t index, const JOB_REC& rec, int16_t count);
    void convert_continuation(int16_t index, const JOB_REC& rec, bool last);
    bool close_feature();
    void begin_feature();
    void put_first_point(int16_t index, const JOB_REC& rec);
    void end_of_job(uint8_t type);
    bool flush_feature();
    void find_feature_origin(int16_t index);
    void put_contour_point(int16_t index);
    // Appends stContour scrambled with *seed, then counts *seed up; the
    // builder's running index and the circle's own both come through here.
    void append_contour_record(int16_t* seed, int16_t index);
    void put_control_record();
    void note(NoteKind kind, int16_t record, int16_t by = -1);

    // Curve segments. index: the job record whose arrival owes the segment,
    // or -1 where the window is not the walk's plain one.
    void put_curve_segment(int16_t neighbours, int16_t tangents, int16_t index = -1);
    bool fit_window(int16_t neighbours, int16_t tangents, int16_t index);
    bool fit_window_now(int16_t neighbours, int16_t tangents);
    void plan_fits(int16_t index, int16_t neighbours, int16_t tangents);
    void fit_first_segment(uint8_t* slot, int16_t neighbours, int16_t tangents, int16_t closed);
    bool control_from_fit();
    void extent_stepping(int16_t ax, int16_t ay, int16_t bx, int16_t by);
    void walk_extent(int16_t ax, int16_t ay, int16_t bx, int16_t by);

    // Circles.
    void CircleBezierCntrlPts(int16_t index, const JOB_REC& record);
    void put_circle_point(int16_t index);

    // Of the conversion in hand.
    const Job* job_ = nullptr;
    PlotSink* sink_ = nullptr;
    ConversionReport* report_ = nullptr;
    int16_t count_ = 0;           // the records walked
    int16_t iPrev_rec_index = -1; // stPrev_rec's index, -1 when it is the previous job's

    // Output buffers.
    PlotHeader stPlthdr{};
    // Not cleared: every byte of a block is written before it is handed on,
    // and clearing touched all its pages for each converter made.
    uint8_t cOutarray[OUT_ARRAY_SIZE];
    uint8_t* cOutbuffstart = cOutarray;
    uint8_t* cOutbuff = cOutarray + FEAT_HDR_SIZE;
    FEAT_HDR stFeat{};
    // The contour record being built, its fields apart rather than packed
    // as the file has them: the record is put together from them when it
    // is appended (append_contour_record).
    struct ContourPoint {
        uint8_t cPt_type;
        int16_t iPt_x;
        int16_t iPt_y;
    };
    ContourPoint stContour{};
    CTL_REC stBctl{};

    // Builder state, reset within each job.
    int16_t iFirst_feature = 1;
    int16_t iCurve_pending = 0;
    int16_t iRec_index = 0;
    int16_t iWin_count = 0;
    double dCtl_out[4]{};
    uint8_t* pcCtl_slot = nullptr;
    uint8_t* pcSlot_point = nullptr;
    int16_t iFirst_arc = 0;
    int16_t iCircle_index = 0;
    DP_BEZ stCurve_step{};
    CurveStepper stepper_;
    // The arc ahead of the segment fitted last, the next one's arc behind.
    ArcMemo arc_memo_{};
    // Fits computed ahead: segment k is the one owed when job record
    // iAhead_first + k arrives, if the walk gets there with the same window
    // and modes. Not cleared: only the segments of the latest plan are read.
    FitRun fits_ahead_;
    // The same points as the walk's windows hold them, x then y: segment k's
    // window is the eight doubles from 2 k.
    double dAhead_window[2 * (FitRun::MAX_SEGMENTS + 3)];
    int16_t iAhead_first = 0;
    int16_t iAhead_count = 0;
    bool bFitting_ahead = true;
    // The slot point's own record and index, so that a failed first-segment
    // fit rewrites exactly the record that stands before the slot.
    CONTOUR_REC stSlot_contour{};
    int16_t iSlot_index = 0;
    int16_t iSlot_record = 0; // its job record, for the report
    // The job record of the contour record written last.
    int16_t iLast_point_record = 0;
    // 1 while the last converted record of this job is a continuation record
    // whose end-of-job steps have not run (the job's last entry may be ignored).
    int16_t iEnd_pending = 0;

    // Kept from job to job: a job's first record sees the previous job's
    // last converted record as the record before it, and the window and
    // first points of a short contour keep what earlier contours left.
    double stPt_window[8]{}; // four points, x then y, oldest first
    double stPt_first[6]{};  // the contour's first three points
    JOB_REC stPrev_rec{};
    CONTOUR_REC stPrev_contour{};
    uint8_t cMode_neighbours = 0;
    uint8_t cMode_tangents = 0;
};

} // namespace detail
} // namespace zub3
