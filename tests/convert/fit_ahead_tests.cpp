// The converter fits the segments a contour will owe ahead of its walk and
// takes a fit where the walk asks for the same window and modes. Fitted one
// at a time as the walk reaches them instead, every job must give the same
// plot and report and leave the same state for the job after it: arcs along
// circles, contours longer than one plan, the tangent types, points the
// nearness rule drops, ignored types inside contours, circles with points
// after them, wild arcs whose control points the record cannot hold, 16-bit
// extremes, and random mixtures of all of these.
#include "converter.h"
#include "plot_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace zub3 {
namespace {

class Jobs {
  public:
    explicit Jobs(uint64_t seed) : rng_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // count records into job: contours of arc points around circles, each
    // of the kind chosen, with the odd record of another type.
    void fill(Job& job, int count, int kind) {
        job = Job{};
        job.stParam.iRec_count = static_cast<int16_t>(count);
        int i = 0;
        while (i < count) {
            const int points = kind == 1 ? pick(80, 300) : pick(1, 40);
            const double cx = pick(-20000, 20000);
            const double cy = pick(-20000, 20000);
            const double r = kind == 5 ? pick(1, 30) : pick(20, 9000);
            const double step = (pick(0, 1) == 0 ? 1 : -1) * 6.283185307179586 / pick(3, 60);
            put(job, i++, pick(0, 3) == 0 ? 18 : 16, cx + r, cy);
            for (int p = 1; p <= points && i < count; ++p) {
                double x = cx + r * std::cos(p * step);
                double y = cy + r * std::sin(p * step);
                if (kind == 4) {
                    x = pick(-32768, 32767);
                    y = pick(-32768, 32767);
                }
                put(job, i++, point_type(kind, p == points), x, y);
                if (kind == 2 && pick(0, 5) == 0 && i < count) {
                    // Within 2 units of the point before: dropped after a 41.
                    put(job, i++, kNear_types[pick(0, 2)], x + pick(-2, 2), y + pick(-2, 2));
                }
                if (kind == 3 && pick(0, 9) == 0 && i < count) {
                    put(job, i++, kIgnored[pick(0, 3)], pick(-32768, 32767), pick(-32768, 32767));
                }
            }
            if (kind == 6 && i < count) {
                // A circle, and points continuing its block.
                JOB_REC& c = job.pcArray[i++];
                c.cRec_type = 64;
                c.cRec_flag = static_cast<uint8_t>(pick(0, 1));
                c.iRec_x = static_cast<int16_t>(pick(-10000, 10000));
                c.iRec_y = static_cast<int16_t>(pick(-10000, 10000));
                c.iRec_radius = static_cast<int16_t>(pick(0, 3000));
                for (int p = 0; p < 5 && i < count; ++p) {
                    put(job, i++, 41, c.iRec_x + pick(-900, 900), c.iRec_y + pick(-900, 900));
                }
            }
        }
        if (kind == 3 && pick(0, 1) == 0) {
            job.pcArray[count - 1].cRec_type = 20; // the job ends on an ignored type
        }
    }

  private:
    static constexpr uint8_t kNear_types[] = {17, 19, 37};
    static constexpr uint8_t kIgnored[] = {20, 0, 65, 255};
    static constexpr uint8_t kAll_points[] = {17, 19, 33, 37, 41, 43, 45, 47};

    uint8_t point_type(int kind, bool last) {
        if (kind == 0 || kind == 1 || kind == 5) {
            return last ? 43 : 41;
        }
        if (kind == 7) {
            return pick(0, 1) == 0 ? 33 : 45; // the tangent rules
        }
        return kAll_points[pick(0, 7)];
    }

    void put(Job& job, int i, uint8_t type, double x, double y) {
        JOB_REC& r = job.pcArray[i];
        r.cRec_type = type;
        r.cRec_flag = static_cast<uint8_t>(pick(0, 1));
        r.iRec_x = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, x))));
        r.iRec_y = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, y))));
    }

    std::mt19937_64 rng_;
};

constexpr const char* kKind_names[] = {"arcs",    "long arcs",    "nearness drops",
                                       "ignored", "wild arcs",    "tiny circles",
                                       "circles", "tangent types"};

bool same_report(const ConversionReport& a, const ConversionReport& b) {
    return a.notes().size() == b.notes().size() &&
           std::memcmp(a.notes().data(), b.notes().data(),
                       a.notes().size() * sizeof(ConversionNote)) == 0;
}

TEST(FitAhead, SamePlotsAsFittingEachSegmentAlone) {
    Jobs jobs(20261225);
    const auto job = std::make_unique<Job>();
    const auto ahead = std::make_unique<detail::Converter>();
    const auto alone = std::make_unique<detail::Converter>();
    alone->set_fitting_ahead(false);
    const auto report_ahead = std::make_unique<ConversionReport>();
    const auto report_alone = std::make_unique<ConversionReport>();
    // One job after another through both, as a range run converts them: what
    // a job inherits comes from the one before it in both.
    for (int n = 0; n < 400; ++n) {
        const int kind = n % 8;
        jobs.fill(*job, jobs.pick(1, MAX_JOB_RECS), kind);
        const std::vector<uint8_t> a = convert_to_bytes(*ahead, *job, report_ahead.get());
        const std::vector<uint8_t> b = convert_to_bytes(*alone, *job, report_alone.get());
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a, b) << "job " << n << " (" << kKind_names[kind] << ")";
        ASSERT_TRUE(same_report(*report_ahead, *report_alone)) << "job " << n;
        ASSERT_EQ(
            std::memcmp(&ahead->previous_record(), &alone->previous_record(), sizeof(JOB_REC)), 0)
            << "job " << n;
        ASSERT_EQ(ahead->neighbours_mode(), alone->neighbours_mode()) << "job " << n;
        ASSERT_EQ(ahead->tangents_mode(), alone->tangents_mode()) << "job " << n;
    }
}

} // namespace
} // namespace zub3
