// Converting whole 3600-record jobs into /dev/null: straight contours, arc
// points on circles, and whole circles. Reports job records per second.
#include "jtx_cvt.h"
#include "jtx_read.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

void set_rec(int i, uint8_t type, int x, int y, int radius = 0) {
    pcArray[i] = JOB_REC{};
    pcArray[i].cRec_type = type;
    pcArray[i].cRec_flag = 1;
    pcArray[i].iRec_x = static_cast<int16_t>(x);
    pcArray[i].iRec_y = static_cast<int16_t>(y);
    pcArray[i].iRec_radius = static_cast<int16_t>(radius);
}

// 100 closed squares-with-steps of 36 records each.
void make_straight() {
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        const int f = i / 36, k = i % 36;
        const int x = (f % 10) * 3000 - 15000, y = (f / 10) * 3000 - 15000;
        set_rec(i, k == 0 ? 16 : k == 35 ? 19 : 17, x + k * 50, y + (k % 2) * 700);
    }
}

// 100 circles of 36 arc points each (a start, 34 arc points, the closing one).
void make_arcs() {
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        const int f = i / 36, k = i % 36;
        const double cx = (f % 10) * 3000 - 15000, cy = (f / 10) * 3000 - 15000;
        const double a = (k % 35) * (2 * M_PI / 35);
        set_rec(i,
                k == 0    ? 16
                : k == 35 ? 43
                          : 41,
                static_cast<int>(cx + 1000 * std::cos(a)),
                static_cast<int>(cy + 1000 * std::sin(a)));
    }
}

void make_circles() {
    for (int i = 0; i < MAX_JOB_RECS; ++i) {
        set_rec(i, 64, (i % 60) * 500 - 15000, (i / 60) * 500 - 15000, 100 + i % 200);
    }
}

void run(benchmark::State& state, void (*make)()) {
    make();
    stParam = JOB_PARAM{};
    stParam.iRec_count = MAX_JOB_RECS;
    FILE* out = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        std::rewind(out);
        if (convert_job_data(out) != 1) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(stPlthdr);
    }
    std::fclose(out);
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

BENCHMARK(BM_straight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_arcs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_circles)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
