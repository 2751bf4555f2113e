// The builder, the circles, the scrambler and the plot header.
#include "job_fixture.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace zub3;

namespace fs = std::filesystem;

namespace {

using test_support::read_bytes;

TEST(Scramble, XorsTheGeneratorBytes) {
    struct Case {
        uint16_t seed;
        std::array<uint8_t, 5> in, out;
    };
    const Case cases[] = {
        {2, {0, 0, 0, 0, 0}, {0x2D, 0x20, 0x86, 0x83, 0x2C}},
        {2, {0x11, 0x2C, 0x01, 0x64, 0x00}, {0x3C, 0x0C, 0x87, 0xE7, 0x2C}},
        {257, {0x11, 0x2C, 0x01, 0x64, 0x00}, {0x3C, 0x0C, 0x87, 0xE7, 0x2C}},
    };
    for (const Case& c : cases) {
        auto b = c.in;
        SCRAMBLE(c.seed, b.data(), 5);
        EXPECT_EQ(b, c.out) << "seed " << c.seed;
    }
}

TEST(Scramble, SecondPassRestoresAndOnlyTheByteSumCounts) {
    std::array<uint8_t, 40> orig{};
    for (size_t i = 0; i < orig.size(); ++i) {
        orig[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (uint16_t seed :
         {uint16_t{0}, uint16_t{1}, uint16_t{255}, FEAT_HDR_SEED, uint16_t{0xFFFF}}) {
        auto b = orig;
        SCRAMBLE(seed, b.data(), static_cast<int16_t>(b.size()));
        EXPECT_NE(b, orig) << "seed " << seed;
        SCRAMBLE(seed, b.data(), static_cast<int16_t>(b.size()));
        EXPECT_EQ(b, orig) << "seed " << seed;
    }
    std::array<uint8_t, 16> a{}, c{};
    SCRAMBLE(1, a.data(), 16);
    SCRAMBLE(256, c.data(), 16);
    EXPECT_EQ(a, c);
    auto untouched = orig;
    SCRAMBLE(9, untouched.data(), -3);
    EXPECT_EQ(untouched, orig);
}

// Up to eight bytes take their key from a table made when the program is
// built; longer buffers run the generator. Every seed and length of the
// table against the generator's first bytes, and the inline form for
// contour records against SCRAMBLE.
TEST(Scramble, ShortBuffersTakeTheGeneratorsKey) {
    for (uint32_t seed = 0; seed <= 0xFFFF; ++seed) {
        std::array<uint8_t, 40> whole{};
        SCRAMBLE(static_cast<uint16_t>(seed), whole.data(), static_cast<int16_t>(whole.size()));
        for (int16_t count = 1; count <= 8; ++count) {
            std::array<uint8_t, 8> part{};
            SCRAMBLE(static_cast<uint16_t>(seed), part.data(), count);
            ASSERT_TRUE(std::equal(part.begin(), part.begin() + count, whole.begin()))
                << "seed " << seed << ", " << count << " bytes";
            ASSERT_TRUE(
                std::all_of(part.begin() + count, part.end(), [](uint8_t b) { return b == 0; }))
                << "seed " << seed << ", " << count << " bytes";
        }
        // And a contour record's inline form the same as the five bytes.
        std::array<uint8_t, 5> record{0x11, 0x2C, 0x01, 0x64, 0x00};
        std::array<uint8_t, 5> plain = record;
        scramble_contour_record(static_cast<uint16_t>(seed), record.data());
        SCRAMBLE(static_cast<uint16_t>(seed), plain.data(), 5);
        ASSERT_EQ(record, plain) << "seed " << seed;
    }
}

// A job without records, or with a negative count, is one empty feature and
// the closing block; the plot file gets 0666 less the umask.
TEST(PlotFile, EmptyJobIs320BytesWithItsHeader) {
    const test_support::ScratchDir dir("zub-convert");
    for (int16_t count : {int16_t{0}, int16_t{-7}}) {
        test_converter().forget_previous_job();
        load_job({}, 4999).stParam.iRec_count = count;
        const fs::path plot = dir / ("e" + std::to_string(count) + ".plt");
        const mode_t old = umask(027);
        ASSERT_TRUE(write_plot_file(plot.c_str(), test_job(), test_converter()).ok);
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(plot.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);

        const DecodedPlot p = decode_plot(read_bytes(plot));
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.raw.size(), 320u);
        const std::pair<int, int32_t> h32[] = {{4, 0},     {8, 0},     {12, 200}, {16, 200},
                                               {48, 0},    {52, 0},    {56, 0},   {60, 0},
                                               {64, -500}, {68, -500}, {72, 700}, {76, 700}};
        for (auto [off, v] : h32) {
            EXPECT_EQ(p.hdr32(off), v) << "offset " << off;
        }
        const std::pair<int, int16_t> h16[] = {{0, 4}, {2, 0}, {44, 1}, {46, 4}, {80, 1}};
        for (auto [off, v] : h16) {
            EXPECT_EQ(p.hdr16(off), v) << "offset " << off;
        }
        EXPECT_EQ(p.hdr_double(20), 4.0); // 4999 / 1000, remainder dropped
        ASSERT_EQ(p.features.size(), 1u);
        FEAT_HDR want{};
        want.cConst1 = 2;
        want.iConst2 = 128;
        want.iConst8 = 1;
        EXPECT_EQ(std::memcmp(&p.features[0].hdr, &want, sizeof want), 0);
        for (int i = 82; i < 256; ++i) {
            ASSERT_EQ(p.raw[i], 0) << "offset " << i;
        }
        // Nothing but the plot file is left in the directory.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  count == 0 ? 1 : 2);
    }
}

TEST(Builder, SquareContour) {
    const DecodedPlot p =
        convert({{16, 0, 100, 100}, {17, 0, 200, 100}, {17, 0, 200, 200}, {19, 0, 100, 200}});
    ASSERT_EQ(p.features.size(), 1u);
    const DecodedFeature& f = p.features[0];
    EXPECT_EQ(f.hdr.lOrg_x, 100);
    EXPECT_EQ(f.hdr.lOrg_y, 100);
    EXPECT_EQ(f.hdr.iNum_points, 4);
    EXPECT_EQ(f.hdr.iData_len, 20);
    EXPECT_EQ(f.hdr.cKind, 1);
    EXPECT_EQ((std::array{f.hdr.iMin_x, f.hdr.iMin_y, f.hdr.iMax_x, f.hdr.iMax_y}),
              (std::array<int16_t, 4>{0, 0, 100, 100}));
    const int16_t want[4][3] = {{0, 0, 0}, {1, 100, 0}, {1, 100, 100}, {1, 0, 100}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.pts[i].type, want[i][0]) << i;
        EXPECT_EQ(f.pts[i].x, want[i][1]) << i;
        EXPECT_EQ(f.pts[i].y, want[i][2]) << i;
    }
    EXPECT_EQ(p.hdr16(44), 2);
    EXPECT_EQ(p.hdr32(4), 0);
    EXPECT_EQ(p.hdr32(8), 0);
    EXPECT_EQ(p.hdr32(12), 400);
    EXPECT_EQ(p.hdr32(56), 200);
    EXPECT_EQ(p.hdr32(72), 400 + 500);
}

TEST(Builder, KindOfEachFeature) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        std::vector<uint8_t> kinds;
    };
    const std::vector<Rec> square{
        {16, 0, 100, 100}, {17, 0, 200, 100}, {17, 0, 200, 200}, {19, 0, 100, 200}};
    auto with = [&](std::vector<Rec> tail) {
        std::vector<Rec> r = square;
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    const Case cases[] = {
        {"square, flag 1", {{16, 1, 0, 0}, {17, 1, 10, 0}, {19, 1, 0, 0}}, {2}},
        {"last record without bit 1", {{16, 0, 0, 0}, {17, 0, 10, 0}, {17, 0, 10, 10}}, {3}},
        {"square then a start", with({{16, 0, 0, 0}, {17, 0, 5, 5}}), {2, 3}},
        {"open contour then a start", {{16, 0, 0, 0}, {17, 0, 9, 0}, {18, 0, 0, 0}}, {3, 3}},
        {"square then a lone start", with({{18, 1, 7, 7}}), {2, 2}},
    };
    for (const Case& c : cases) {
        const DecodedPlot p = convert(c.recs);
        ASSERT_EQ(p.features.size(), c.kinds.size()) << c.what;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(p.features[i].hdr.cKind, c.kinds[i]) << c.what << ", feature " << i;
        }
    }
}

TEST(Builder, NearnessRules) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        int16_t points;
        uint8_t second_type;
    };
    const Case cases[] = {
        // A 37 within 2 units of its start stays straight; 3 units away it
        // is an arc point. The curve is fitted when the open contour ends.
        {"37 near start", {{16, 0, 0, 0}, {37, 0, 2, 2}, {17, 0, 60, 90}, {17, 0, 100, 10}}, 4, 1},
        {"37 not near", {{16, 0, 0, 0}, {37, 0, 3, 1}, {17, 0, 60, 90}, {17, 0, 100, 10}}, 4, 0x11},
        // A straight point within 2 units of a 41 is dropped, unless it is
        // the job's last record.
        {"17 near 41",
         {{16, 0, 0, 0}, {17, 0, 50, 0}, {41, 0, 100, 50}, {17, 0, 102, 48}, {17, 0, 0, 100}},
         4,
         1},
        {"19 near 41, 3 away",
         {{16, 0, 0, 0}, {41, 0, 100, 50}, {19, 0, 103, 50}, {17, 0, 0, 9}},
         4,
         0x11},
        {"17 near 41 as last",
         {{16, 0, 0, 0}, {17, 0, 50, 0}, {41, 0, 100, 50}, {17, 0, 101, 51}},
         4,
         1},
    };
    for (const Case& c : cases) {
        const DecodedPlot p = convert(c.recs);
        ASSERT_EQ(p.features.size(), 1u) << c.what;
        EXPECT_EQ(p.features[0].hdr.iNum_points, c.points) << c.what;
        EXPECT_EQ(p.features[0].pts[1].type, c.second_type) << c.what;
    }
}

TEST(Builder, IgnoredEvenTypeEndsTheOriginScan) {
    const DecodedPlot p = convert({{16, 0, 100, 100},
                                   {17, 0, 200, 100},
                                   {20, 0, 0, 0},
                                   {17, 0, 50, 150},
                                   {16, 0, 300, 300},
                                   {17, 0, 310, 320}});
    ASSERT_EQ(p.features.size(), 2u);
    // The next feature's box starts afresh.
    EXPECT_EQ((std::array{p.features[1].hdr.iMin_x, p.features[1].hdr.iMin_y,
                          p.features[1].hdr.iMax_x, p.features[1].hdr.iMax_y}),
              (std::array<int16_t, 4>{0, 0, 10, 20}));
    const DecodedFeature& f = p.features[0];
    EXPECT_EQ(f.hdr.lOrg_x, 100);
    EXPECT_EQ(f.hdr.lOrg_y, 100);
    EXPECT_EQ(f.hdr.iNum_points, 3);
    EXPECT_EQ(f.pts[2].x, -50);
    EXPECT_EQ(f.pts[2].y, 50);
    EXPECT_EQ(f.hdr.iMin_x, -50);
    EXPECT_EQ(f.hdr.iMax_x, 100);
    EXPECT_EQ(p.hdr32(4), 0); // the extent always holds (0, 0)
    EXPECT_EQ(p.hdr32(12), 310 + 200);
}

// Continuation records before the first start are a feature of their own at
// origin (0, 0) instead of vanishing into the first block.
TEST(Builder, ContinuationRecordsBeforeTheFirstStart) {
    const DecodedPlot p =
        convert({{17, 0, 5, -5}, {19, 0, 10, 5}, {16, 0, 100, 100}, {17, 0, 110, 100}});
    ASSERT_EQ(p.features.size(), 2u);
    const DecodedFeature& f = p.features[0];
    EXPECT_EQ(f.hdr.lOrg_x, 0);
    EXPECT_EQ(f.hdr.lOrg_y, 0);
    ASSERT_EQ(f.hdr.iNum_points, 2);
    EXPECT_EQ(f.pts[0].type, 0);
    EXPECT_EQ(f.pts[0].x, 5);
    EXPECT_EQ(f.pts[0].y, -5);
    EXPECT_EQ(f.pts[1].type, 1);
    EXPECT_EQ(f.hdr.cKind, 2); // ended by a start, its last record has bit 1
    EXPECT_EQ((std::array{f.hdr.iMin_x, f.hdr.iMin_y, f.hdr.iMax_x, f.hdr.iMax_y}),
              (std::array<int16_t, 4>{0, -5, 10, 5}));
    EXPECT_EQ(p.features[1].hdr.lOrg_x, 100);
    EXPECT_EQ(p.features[1].hdr.iNum_points, 2);
    EXPECT_EQ(p.hdr16(44), 3);
    EXPECT_EQ(p.hdr32(8), -5);
    EXPECT_EQ(p.hdr32(68), -505);
    EXPECT_EQ(p.hdr32(76), 100 + 200 + 5 + 500);
}

// When the job's last entry is ignored, the last contour is finished all the
// same: no curve point is left without its control record (the decoder
// checks that), no slot stays open.
TEST(Builder, IgnoredLastRecordStillFinishesTheContour) {
    const std::vector<Rec> recs[] = {
        {{16, 0, 0, 0}, {17, 0, 100, 0}, {41, 0, 150, 60}, {20, 0, 0, 0}},
        {{16, 0, 0, 0}, {41, 0, 100, 40}, {41, 0, 150, 120}, {99, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& r : recs) {
        const DecodedPlot p = convert(r);
        ASSERT_EQ(p.features.size(), 1u);
        EXPECT_EQ(p.features[0].hdr.iNum_points, 3);
        EXPECT_EQ(p.features[0].hdr.cKind, 3);
    }
}

TEST(Circle, FourQuartersInEitherDirection) {
    struct Case {
        uint8_t flag;
        int16_t pts[5][2];
        int16_t ctl[4][4];
        uint8_t kind;
    };
    const Case cases[] = {
        {1,
         {{100, 0}, {200, 100}, {100, 200}, {0, 100}, {100, 0}},
         {{155, 0, 200, 45}, {200, 155, 155, 200}, {45, 200, 0, 155}, {0, 45, 45, 0}},
         2},
        {0,
         {{100, 0}, {0, 100}, {100, 200}, {200, 100}, {100, 0}},
         {{45, 0, 0, 45}, {0, 155, 45, 200}, {155, 200, 200, 155}, {200, 45, 155, 0}},
         1},
        // Any nonzero flag turns the way flag 1 does; only 1 gives kind 2.
        {2,
         {{100, 0}, {200, 100}, {100, 200}, {0, 100}, {100, 0}},
         {{155, 0, 200, 45}, {200, 155, 155, 200}, {45, 200, 0, 155}, {0, 45, 45, 0}},
         1},
    };
    for (const Case& c : cases) {
        const DecodedPlot p = convert({{64, c.flag, 1000, 500, 100}});
        ASSERT_EQ(p.features.size(), 1u);
        const DecodedFeature& f = p.features[0];
        EXPECT_EQ(f.hdr.cKind, c.kind);
        EXPECT_EQ(f.hdr.lOrg_x, 900);
        EXPECT_EQ(f.hdr.lOrg_y, 400);
        EXPECT_EQ(f.hdr.iNum_points, 5);
        EXPECT_EQ(f.hdr.iData_len, 57);
        EXPECT_EQ((std::array{f.hdr.iMin_x, f.hdr.iMin_y, f.hdr.iMax_x, f.hdr.iMax_y}),
                  (std::array<int16_t, 4>{0, 0, 200, 200}));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(f.pts[i].type, i == 0 ? 0 : 0x11) << "flag " << int(c.flag) << " pt " << i;
            EXPECT_EQ(f.pts[i].x, c.pts[i][0]) << "flag " << int(c.flag) << " pt " << i;
            EXPECT_EQ(f.pts[i].y, c.pts[i][1]) << "flag " << int(c.flag) << " pt " << i;
        }
        for (int k = 0; k < 4; ++k) {
            const CTL_REC& b = f.pts[k + 1].ctl;
            EXPECT_EQ((std::array{b.iC1x, b.iC1y, b.iC2x, b.iC2y}),
                      (std::array{c.ctl[k][0], c.ctl[k][1], c.ctl[k][2], c.ctl[k][3]}))
                << "flag " << int(c.flag) << " curve " << k;
        }
        // The extent takes in the four points on the circle.
        EXPECT_EQ(p.hdr32(4), 0);
        EXPECT_EQ(p.hdr32(8), 0);
        EXPECT_EQ(p.hdr32(56), 1100);
        EXPECT_EQ(p.hdr32(16), 600 + 200);
        EXPECT_EQ(p.hdr16(44), 2);
    }
}

// Small and degenerate radii give well-formed blocks with the formulas
// applied unchanged.
TEST(Circle, SmallAndDegenerateRadii) {
    for (int16_t r : {int16_t{1}, int16_t{0}, int16_t{-5}}) {
        const DecodedPlot p = convert({{64, 1, 50, 50, r}, {64, 0, -50, -50, r}});
        ASSERT_EQ(p.features.size(), 2u) << r;
        for (const auto& f : p.features) {
            EXPECT_EQ(f.hdr.iData_len, 57) << r;
            EXPECT_EQ(f.hdr.iMax_x, 2 * r) << r;
            EXPECT_EQ(f.pts[2].y, 2 * r) << r;
        }
        if (r == 1) { // d = 0: every control point is an end point
            const CTL_REC& b = p.features[0].pts[1].ctl;
            EXPECT_EQ((std::array{b.iC1x, b.iC1y, b.iC2x, b.iC2y}),
                      (std::array<int16_t, 4>{1, 0, 2, 1}));
        }
    }
}

// Arc and line points after a circle continue its block from its last
// point: their records are scrambled on from the circle's five and the
// block holds every control record it announces (the decoder checks both).
TEST(Circle, PointsAfterACircleContinueItsBlock) {
    const DecodedPlot p = convert({{64, 1, 1000, 500, 100},
                                   {33, 0, 1080, 380},
                                   {41, 0, 1150, 450},
                                   {41, 0, 1120, 560},
                                   {17, 0, 1200, 600}});
    ASSERT_EQ(p.features.size(), 1u);
    const DecodedFeature& f = p.features[0];
    ASSERT_EQ(f.pts.size(), 9u);
    EXPECT_EQ(f.pts[5].x, 1080 - 900);
    EXPECT_EQ(f.pts[8].y, 600 - 400);
    EXPECT_EQ(f.data_len, 9 * 5 + 8 * f.controls());
    EXPECT_GE(f.controls(), 6u);
}

// The range run converts many jobs in one process: a job's first record sees
// the previous job's last converted record as the one before it.
TEST(KeptState, PreviousJobsLastRecordCounts) {
    const std::vector<Rec> job{{17, 0, 101, 101}, {16, 0, 0, 0}, {17, 0, 10, 0}};
    convert({{16, 0, 0, 0}, {17, 0, 50, 50}, {41, 0, 100, 100}});
    EXPECT_EQ(test_converter().previous_record().cRec_type, 41);
    const DecodedPlot after_arc = convert(job, true);
    EXPECT_EQ(after_arc.features.size(), 1u); // the 17 near the 41 is dropped

    convert({{16, 0, 0, 0}, {17, 0, 100, 100}});
    const DecodedPlot after_line = convert(job, true);
    EXPECT_EQ(after_line.features.size(), 2u);
}

} // namespace
