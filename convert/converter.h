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

// A curved segment as the converter fitted it: CL_BZCTL's arguments, its
// result, and the circles it fitted or the arc chosen from them
// (choose_arc's, made with the fit), relative to the feature's origin.
struct CurveFit {
    int16_t iNeighbours;
    int16_t iTangents;
    // Whether stArc holds the chosen arc; if not, stBehind and stAhead hold
    // the circles to choose it from (and stArc is unset).
    bool bArc_chosen;
    double dPrev[2];   // P0
    double dPoints[6]; // P1 (the segment's start), P2 (its end), P3
    double dCtl[4];    // C1, C2, before the control record truncates them
    CL_ARC stBehind;   // through P0 P1 P2; all zeros where not fitted
    CL_ARC stAhead;    // through P1 P2 P3; likewise
    ChosenArc stArc;
};

// Told what the conversion draws, as it is decided, by an export that wants
// the job's geometry rather than the plot's bytes. Optional: without one the
// conversion runs exactly as it does without this interface. Coordinates are
// the plot's, relative to the feature's origin; pos counts the contour
// records of the feature's block from 0 (a circle's five are 0 to 4). A
// rework of how or when the converter fits must keep telling the same facts
// for the same job, in the same order within a feature.
class ConversionObserver {
  public:
    virtual ~ConversionObserver() = default;
    // A feature begins; so does the one of points before any start record.
    virtual void feature_begin(int32_t origin_x, int32_t origin_y) = 0;
    // Contour record pos was written for job record `record`, of type
    // PT_FIRST (a contour begins), PT_LINE (a straight segment ends here) or
    // PT_CURVE (a curve ends here; curve() or straight() tells its shape
    // later, at the latest when the feature ends).
    virtual void contour_point(int16_t pos, int16_t record, uint8_t type, int16_t x, int16_t y) = 0;
    virtual void curve(int16_t pos, const CurveFit& fit) = 0;
    // The curve ending at pos is written straight: no arc fits it.
    virtual void straight(int16_t pos) = 0;
    // A whole circle, as job record `record` gives it. Points of the same
    // feature after it continue from its last point (pos 4, told as PT_FIRST).
    virtual void circle(int16_t record, int32_t centre_x, int32_t centre_y, int16_t radius) = 0;
    // The feature is finished, with the kind its header gets.
    virtual void feature_end(uint8_t kind) = 0;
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
    // every record the plot does not carry as the job says; with an
    // observer, it is told the geometry. false when the sink refused a write.
    bool convert(const Job& job, PlotSink& sink, ConversionReport* report = nullptr,
                 ConversionObserver* observer = nullptr);

    // Puts the values a job inherits from the one before it back as at
    // program start.
    void forget_previous_job();

    // Whether the segments a contour will owe are fitted ahead of its walk
    // (the default) or each as the walk reaches it; the plot is the same
    // either way. For tests and measurements.
    void set_fitting_ahead(bool on) { bFitting_ahead = on; }
    // The width of the lanes the fits ahead are computed in (fit_run's; 0,
    // the default, the widest there is). For tests.
    void set_lane_width(int width) { iLane_width = width; }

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
    // Inlined where it is used, as it was before the observer's check: it
    // runs for every record.
    [[gnu::always_inline]] inline void put_contour_point(int16_t index);
    // Appends stContour scrambled with *seed, then counts *seed up; the
    // builder's running index and the circle's own both come through here.
    void append_contour_record(int16_t* seed, int16_t index);
    void put_control_record();
    void note(NoteKind kind, int16_t record, int16_t by = -1);
    [[gnu::cold, gnu::noinline]] void tell_point(int16_t index);
    // planned: the segment of fits_ahead_ the fit came from, or -1 for the
    // circles of the fit just made (stFit_circles). Not cold: the export
    // calls it for every curve, and cold code copied the points with a
    // string move, slower to start than the rest of the telling.
    [[gnu::noinline]] void tell_curve(int16_t pos, int16_t neighbours, int16_t tangents,
                                      const double* prev, const double* points, int planned = -1);

    // Curve segments. index: the job record whose arrival owes the segment,
    // or -1 where the window is not the walk's plain one.
    void put_curve_segment(int16_t neighbours, int16_t tangents, int16_t index = -1) {
        if (observer_ != nullptr) [[unlikely]] {
            put_curve_segment_as<true>(neighbours, tangents, index);
        } else {
            put_curve_segment_as<false>(neighbours, tangents, index);
        }
    }
    template <bool kObserved>
    void put_curve_segment_as(int16_t neighbours, int16_t tangents, int16_t index);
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
    ConversionObserver* observer_ = nullptr;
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
    // With an observer, the circles of the latest fit CL_BZCTL made itself
    // (behind, ahead), for the telling.
    CL_ARC stFit_circles[2]{};
    // Fits computed ahead: segment k is the one owed when job record
    // iAhead_record[k] arrives, if the walk gets there with the same window
    // and modes. Not cleared: only the segments of the latest plan are read.
    FitRun fits_ahead_;
    // The same points as the walk's windows hold them, x then y: segment k's
    // window is the eight doubles from 2 k.
    double dAhead_window[2 * (FitRun::MAX_SEGMENTS + 3)];
    // Records the walk passes over (ignored, dropped as too near) own no
    // segment, so k is not the record's distance from the plan's first.
    int16_t iAhead_record[FitRun::MAX_SEGMENTS];
    int16_t iAhead_count = 0;
    int16_t iAhead_next = 0; // where the next look-up starts: the walk goes forward
    // The segment of fits_ahead_ the last fit_window took, for the observer;
    // -1 when it fitted the window itself.
    int iPlanned_fit = -1;
    bool bFitting_ahead = true;
    int iLane_width = 0;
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
