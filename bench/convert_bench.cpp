// Converting whole 3600-record jobs into a sink that drops the bytes:
// straight contours, arc points on circles, and whole circles; and, beside
// the arcs, the floor of their conversion: the fits' arithmetic alone over
// the same points. Reports job records per second.
#include "converter.h"
#include "maths_floor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zub3;

namespace {

// Counts what it is given, so that nothing is optimised away.
class CountingSink : public PlotSink {
  public:
    bool write_block(std::span<const uint8_t> block) override {
        bytes += block.size();
        return true;
    }
    bool write_header(const PlotHeader&) override { return true; }
    size_t bytes = 0;
};

void set_rec(Job& job, int i, uint8_t type, int x, int y, int radius = 0) {
    JOB_REC& r = job.pcArray[i];
    r = JOB_REC{};
    r.cRec_type = type;
    r.cRec_flag = 1;
    r.iRec_x = static_cast<int16_t>(x);
    r.iRec_y = static_cast<int16_t>(y);
    r.iRec_radius = static_cast<int16_t>(radius);
}

// 100 closed squares-with-steps of 36 records each.
void make_straight(Job& job) {
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        const int f = i / 36, k = i % 36;
        const int x = (f % 10) * 3000 - 15000, y = (f / 10) * 3000 - 15000;
        set_rec(job, i, k == 0 ? 16 : k == 35 ? 19 : 17, x + k * 50, y + (k % 2) * 700);
    }
}

// 100 circles of 36 arc points each (a start, 34 arc points, the closing one).
void make_arcs(Job& job) {
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        const int f = i / 36, k = i % 36;
        const double cx = (f % 10) * 3000 - 15000, cy = (f / 10) * 3000 - 15000;
        const double a = (k % 35) * (2 * M_PI / 35);
        set_rec(job, i,
                k == 0    ? 16
                : k == 35 ? 43
                          : 41,
                static_cast<int>(cx + 1000 * std::cos(a)),
                static_cast<int>(cy + 1000 * std::sin(a)));
    }
}

void make_circles(Job& job) {
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        set_rec(job, i, 64, (i % 60) * 500 - 15000, (i / 60) * 500 - 15000, 100 + i % 200);
    }
}

void run(benchmark::State& state, void (*make)(Job&)) {
    const auto job = std::make_unique<Job>();
    make(*job);
    job->stParam.iRec_count = MAX_JOB_RECS;
    const auto converter = std::make_unique<detail::Converter>();
    CountingSink sink;
    for (auto _ : state) {
        if (!converter->convert(*job, sink)) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["records"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * MAX_JOB_RECS, benchmark::Counter::kIsRate);
}

void BM_straight(benchmark::State& state) {
    run(state, make_straight);
}
void BM_arcs(benchmark::State& state) {
    run(state, make_arcs);
}
void BM_circles(benchmark::State& state) {
    run(state, make_circles);
}

// The arithmetic BM_arcs cannot do without, on the points of its job.
void BM_maths_floor(benchmark::State& state) {
    const auto job = std::make_unique<Job>();
    make_arcs(*job);
    std::vector<double> xs(MAX_JOB_RECS);
    std::vector<double> ys(MAX_JOB_RECS);
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        xs[i] = job->pcArray[i].iRec_x;
        ys[i] = job->pcArray[i].iRec_y;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(zub3_bench::maths_floor(xs.data(), ys.data(), MAX_JOB_RECS));
    }
    state.counters["records"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * MAX_JOB_RECS, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_straight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_arcs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_maths_floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_circles)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
