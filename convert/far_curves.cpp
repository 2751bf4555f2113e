/*
 * Measures how far a plot's control points lie outside the box around the job's points, and notes
 * the records that exceed a bound. The box comes from the job alone; then walk_plot drives a
 * visitor that counts the plot's points off against the job's records, passing over those the
 * conversion's notes mark as having none. A record's largest distance gathers as its points pass
 * and is judged when the next record begins, or in finish() for the last.
 */
#include "far_curves.h"

#include "plot_reader.h"
#include "record_kinds.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>

namespace zub3 {

namespace {

struct BOX {
    int64_t x0, y0, x1, y1;
};

// Pairs each point of the plot with the job record that made it: every
// converted record one point, a circle five, in job order.
class FarCurves : public PlotVisitor {
  public:
    FarCurves(const Job& job, const std::bitset<MAX_JOB_RECS>& skipped, const BOX& box,
              ConversionReport& report)
        : job_(job), skipped_(skipped), box_(box), report_(report) {
        const int64_t side = std::max(box.x1 - box.x0, box.y1 - box.y0);
        // A box of 12 by 8 gets the minimum, 20; one of 300 by 40 gets 300.
        far_ = std::max<int64_t>(side, FAR_CURVE_MIN_DISTANCE);
    }

    void feature(size_t, const FEAT_HDR& hdr, uint16_t) override {
        // Control points are stored relative to this origin, so distance() needs it set before the
        // feature's points arrive.
        org_x_ = hdr.lOrg_x;
        org_y_ = hdr.lOrg_y;
    }

    void point(const PlotPoint& p) override {
        if (left_ == 0 && !next_record()) {
            lost_ = true;
            return;
        }
        --left_;
        if (p.has_ctl) {
            worst_ = std::max(
                {worst_, distance(p.ctl.iC1x, p.ctl.iC1y), distance(p.ctl.iC2x, p.ctl.iC2y)});
        }
    }

    // After the walk: the last record's note, unless the plot and the job
    // went apart.
    void finish() {
        if (!lost_) {
            flush();
        }
    }

  private:
    bool next_record() {
        // Must come before record_ moves on, since the note names the record just completed.
        flush();
        const int16_t count = std::min<int16_t>(job_.record_count(), MAX_JOB_RECS);
        do {
            ++record_;
        } while (record_ < count && skipped_[static_cast<size_t>(record_)]);
        if (record_ >= count) {
            return false;
        }
        left_ = record_kind(job_.pcArray[record_].cRec_type).role == RecordRole::circle ? 5 : 1;
        return true;
    }

    void flush() {
        if (record_ >= 0 && worst_ > far_) {
            report_.add(NoteKind::curve_far_outside, record_, job_.pcArray[record_].cRec_type, -1,
                        static_cast<uint16_t>(std::min<int64_t>(worst_, UINT16_MAX)));
        }
        worst_ = 0;
    }

    // Zero inside the box or on its edge. With a box from (0, 0) to (100, 50), a control point at
    // (160, 130) is 60 and 80 outside, so 100 away: equal to far_, hence not noted.
    int64_t distance(int16_t cx, int16_t cy) const {
        const int64_t x = org_x_ + cx;
        const int64_t y = org_y_ + cy;
        const int64_t dx = std::max<int64_t>({box_.x0 - x, 0, x - box_.x1});
        const int64_t dy = std::max<int64_t>({box_.y0 - y, 0, y - box_.y1});
        return std::llround(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }

    const Job& job_;
    const std::bitset<MAX_JOB_RECS>& skipped_;
    BOX box_;
    ConversionReport& report_;
    int64_t far_ = 0;
    int64_t org_x_ = 0, org_y_ = 0;
    int16_t record_ = -1;
    int left_ = 0;
    int64_t worst_ = 0;
    bool lost_ = false;
};

} // namespace

void note_far_curves(const Job& job, std::span<const uint8_t> plot, ConversionReport& report) {
    std::bitset<MAX_JOB_RECS> skipped;
    // Read to the end before the walk, which adds notes to this same report.
    for (const ConversionNote& n : report.notes()) {
        if (n.kind == NoteKind::ignored_type || n.kind == NoteKind::dropped_near) {
            skipped[static_cast<size_t>(n.record)] = true;
        }
    }
    // The converter's own bound for a job filled by hand.
    const int16_t count = std::min<int16_t>(job.record_count(), MAX_JOB_RECS);
    bool any = false;
    BOX box{0, 0, 0, 0};
    for (int16_t i = 0; i < count; ++i) {
        const JOB_REC& r = job.pcArray[i];
        if (record_kind(r.cRec_type).role == RecordRole::ignored) {
            continue;
        }
        const int64_t reach = record_kind(r.cRec_type).role == RecordRole::circle
                                  ? std::abs(static_cast<int64_t>(r.iRec_radius))
                                  : 0;
        const BOX b{r.iRec_x - reach, r.iRec_y - reach, r.iRec_x + reach, r.iRec_y + reach};
        // The first record replaces the zero box, which would otherwise pull (0, 0) into the
        // bounds.
        box = any ? BOX{std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
                        std::max(box.y1, b.y1)}
                  : b;
        any = true;
    }
    if (!any) {
        return;
    }
    FarCurves far(job, skipped, box, report);
    PlotError error;
    if (walk_plot(plot, far, error)) {
        far.finish();
    }
}

} // namespace zub3
