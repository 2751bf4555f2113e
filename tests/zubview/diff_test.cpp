// zubview --diff: a change to each kind of field named by that field, a
// plot of another feature-header seed named as such, and the exit status of
// cmp from the program.
#include "scramble.h"
#include "test_support.h"
#include "zv_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace zub3;

namespace {

namespace fs = std::filesystem;

const fs::path GOLDEN = ZUB_GOLDEN_DIR;

// A reference plot with curves: its bytes and its decoding.
struct Reference {
    // Filled before the constructor body runs, which decodes it into plot. The offsets kept in
    // plot point into these bytes, so the tests patch a copy of bytes at them.
    std::vector<uint8_t> bytes = test_support::read_bytes(GOLDEN / "batch/0001.plt");
    Plot plot;
    Reference() {
        PlotError fault;
        EXPECT_TRUE(read_plot(bytes, plot, fault)) << fault.message();
    }
    // The first point with a control record: its feature and index.
    std::pair<size_t, size_t> first_curve() const {
        for (size_t f = 0; f < plot.features.size(); ++f) {
            for (size_t i = 0; i < plot.features[f].points.size(); ++i) {
                if (plot.features[f].points[i].has_ctl) {
                    return {f, i};
                }
            }
        }
        ADD_FAILURE() << "no curve in the reference plot";
        return {0, 0};
    }
};

// Changes a scrambled record in place: unscrambled, edited, scrambled again.
void edit_scrambled(std::vector<uint8_t>& bytes, size_t offset, size_t size, uint16_t seed,
                    const std::function<void(uint8_t*)>& edit) {
    // SCRAMBLE undoes itself under the same seed, so the first call exposes the plain record and
    // the last one restores the stored form. Offset, size and seed must all match how the record
    // was scrambled, or the edit lands in noise.
    SCRAMBLE(seed, bytes.data() + offset, static_cast<int16_t>(size));
    edit(bytes.data() + offset);
    SCRAMBLE(seed, bytes.data() + offset, static_cast<int16_t>(size));
}

// Copies in the host's byte order, which gives the low-byte-first form of the file's fields on a
// little-endian machine. The copy also allows odd addresses, such as the y at byte 3 of a contour
// record.
void put16(uint8_t* p, int16_t v) {
    std::memcpy(p, &v, sizeof v);
}

std::vector<std::string> diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                              size_t max = 0) {
    std::vector<std::string> lines;
    const ZV_DIFF d = zv_diff_plots(a, b, max, lines);
    EXPECT_EQ(d == ZV_DIFF::same, lines.empty());
    return lines;
}

TEST(Diff, EachKindOfFieldIsNamed) {
    const Reference ref;
    // Both count from 0. The expected lines name a feature from 1 but a contour record from 0,
    // hence cf + 1 beside plain ci; ci is also the seed that its record is scrambled with.
    const auto [cf, ci] = ref.first_curve();
    const PlotPoint& curve = ref.plot.features[cf].points[ci];
    const size_t f1 = ref.plot.features[0].offset;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string line;
    };
    const Case cases[] = {
        {"a header field",
         [](auto& b) {
             const int32_t v = 77;
             std::memcpy(b.data() + PH_EXT_MIN_Y, &v, sizeof v);
         },
         "header @8 job extent min y: A " + std::to_string(ref.plot.header.get32(PH_EXT_MIN_Y)) +
             ", B 77"},
        {"the header's zero area", [](auto& b) { b[100] = 0x5A; },
         "header @100 (zero area @82-255): A 0x00, B 0x5A"},
        {"a feature header field",
         [&](auto& b) {
             edit_scrambled(b, f1, FEAT_HDR_SIZE, FEAT_HDR_SEED,
                            [](uint8_t* h) { put16(h + 22, static_cast<int16_t>(-3)); });
         },
         "feature 1 @" + std::to_string(f1) + " box min x: A " +
             std::to_string(ref.plot.features[0].hdr.iMin_x) + ", B -3"},
        {"a contour record's y",
         [&](auto& b) {
             edit_scrambled(b, curve.offset, CONTOUR_REC_SIZE, static_cast<uint16_t>(ci),
                            [](uint8_t* r) { put16(r + 3, 1234); });
         },
         "feature " + std::to_string(cf + 1) + ", contour record " + std::to_string(ci) + " @" +
             std::to_string(curve.offset) + " y: A " + std::to_string(curve.y) + ", B 1234"},
        {"a control record's field", [&](auto& b) { put16(b.data() + curve.ctl_offset + 6, -999); },
         "feature " + std::to_string(cf + 1) + ", control record of contour record " +
             std::to_string(ci) + " @" + std::to_string(curve.ctl_offset) + " c2 y: A " +
             std::to_string(curve.ctl.iC2y) + ", B -999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = ref.bytes;
        c.change(changed);
        // Fails if the reference already held the new value, which would leave nothing to report.
        // The next check then wants exactly one line, so a patch must not show up under a second
        // field.
        ASSERT_NE(changed, ref.bytes);
        EXPECT_EQ(diff(ref.bytes, changed), std::vector<std::string>{c.line});
    }
    EXPECT_TRUE(diff(ref.bytes, ref.bytes).empty());
}

// The same content under another seed: every feature header and the
// closing block scrambled with it.
TEST(Diff, ASeedOnlyDifferenceIsNamedAsSuch) {
    const Reference ref;
    auto other = ref.bytes;
    // The two bytes of a seed add up to the start named below: 0x01 + 0x02 = 3, and 0x2A + 0x17 =
    // 42 + 23 = 65 for the format's own.
    const uint16_t seed = 0x0102; // its generator starts at 3
    std::vector<size_t> headers;
    for (const PlotFeature& f : ref.plot.features) {
        headers.push_back(f.offset);
    }
    headers.push_back(ref.plot.closing_offset);
    for (const size_t at : headers) {
        SCRAMBLE(FEAT_HDR_SEED, other.data() + at, FEAT_HDR_SIZE);
        SCRAMBLE(seed, other.data() + at, FEAT_HDR_SIZE);
    }
    EXPECT_EQ(diff(ref.bytes, other),
              std::vector<std::string>{"same content, other feature-header seed: A's generator "
                                       "starts at 65, B's at 3 (0x2A17 is the format's, 65)"});
    // Another seed and a changed field: both said.
    put16(other.data() + PH_EXT_MAX_X, 5);
    const auto lines = diff(ref.bytes, other);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("other content and, other feature-header seed", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("header @12 job extent max x + 200: ", 0), 0u) << lines[1];
}

TEST(Diff, AStructuralFaultAndACountAreDifferencesToo) {
    const Reference ref;
    auto cut = ref.bytes;
    // Takes off the 32-byte closing block and the last 8 bytes before it, so B cannot be read to
    // its end and the fault, with its offset, comes as the first line.
    cut.resize(cut.size() - 40);
    const auto lines = diff(ref.bytes, cut);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("B: offset ", 0), 0u) << lines[0];
    const auto other = test_support::read_bytes(GOLDEN / "batch/0002.plt");
    const auto all = diff(ref.bytes, other);
    const auto some = diff(ref.bytes, other, 3);
    // With 5 or more differences a limit of 3 leaves at least 2 unlisted, which fits the plural in
    // the last line; the limited list then has 3 lines and that one.
    ASSERT_GT(all.size(), 4u);
    ASSERT_EQ(some.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(some.begin(), some.begin() + 3),
              std::vector<std::string>(all.begin(), all.begin() + 3));
    EXPECT_EQ(some[3], "... " + std::to_string(all.size() - 3) +
                           " more differences (--max 0 lists them all)")
        << "at most 3, then how many more";
}

TEST(Diff, ProgramExitsAsCmp) {
    test_support::ScratchDir dir("zubview-diff");
    const Reference ref;
    test_support::write_bytes(dir / "a.plt", ref.bytes);
    auto changed = ref.bytes;
    changed[100] = 1;
    test_support::write_bytes(dir / "b.plt", changed);
    const std::string a = (dir / "a.plt").string();
    const std::string b = (dir / "b.plt").string();
    const std::string job = (GOLDEN / "batch/0001.job").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // "" for none
    };
    // Status 0 is for equal plots, 1 for differing ones and 2 for trouble: a job file or a missing
    // file in place of a plot, a missing operand, a --max that is no number, or --max without
    // --diff.
    const Case cases[] = {
        {{"--diff", a, a}, 0, ""},
        {{"--diff", a, b},
         1,
         "--- A " + a + "\n+++ B " + b + "\nheader @100 (zero area @82-255): A 0x00, B 0x01\n"},
        {{"--diff", "--max", "0", a, b}, 1, ""},
        {{"--diff", a, job}, 2, ""},
        {{"--diff", a, (dir / "none.plt").string()}, 2, ""},
        {{"--diff", a}, 2, ""},
        {{"--diff", a, b, "--max", "x"}, 2, ""},
        {{"--max", "3", a}, 2, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ZUBVIEW_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = test_support::run_process(argv);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        // An empty out does not claim silence: the --max 0 case has status 1 and leaves it empty,
        // so its output is not compared. Only status 0 demands that nothing is printed.
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.status == 0) {
            EXPECT_EQ(r.out, "");
        }
    }
}

} // namespace
