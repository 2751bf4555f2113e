/*
 * Checks the plot and job readers, the dumps, the drawings and the zubview program against small
 * files built in memory. append_block scrambles records and headers as the format stores them,
 * valid_plot joins the parts into a complete file, and plot tests cut, patch or flip copies of it.
 * Features, points and curves are counted separately from the dump text and from the SVG paths, so
 * that the two outputs check each other. job_of and plot_of turn a list of records into a job and
 * the plot converted from it. The program tests run the built binaries through a shell and check
 * status, messages and written files.
 */
#include "scramble.h"
#include "test_support.h"
#include "zv_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace zub3;
using test_support::count_of;
using test_support::job_bytes;
using test_support::JobRecord;
using test_support::ProcessResult;
using test_support::read_text;
using test_support::run_process;
using test_support::ScratchDir;
using test_support::write_bytes;

namespace fs = std::filesystem;

namespace {

// ---- building plot files and job files byte by byte ----

void put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    // Shifting the unsigned value keeps negative extents exact: -50 becomes 0xFFFFFFCE and is
    // stored as CE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(u >> (8 * i));
    }
}

// Appends where put16 overwrites. The masks leave the low 16 bits, so -2 goes out as FE FF.
void app16(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// x and y are relative to the origin of the feature that holds the point. ctl reaches the file
// only when type is PT_CURVE, so the other points can leave it at zero.
struct TPT {
    uint8_t type;
    int16_t x, y;
    CTL_REC ctl{};
};

// data_len replaces the length in the header alone; append_block still writes the data in full. A
// test that understates it has to trim the surplus bytes itself before it appends the closing
// block.
struct TFEAT {
    uint8_t kind;
    int32_t ox, oy;
    std::vector<TPT> pts;
    int data_len = -1; // -1: the true length
};

// The extents are stored as given. zv_plot_svg takes the maxima as including the 200-unit margin
// and the minima as not including it, so the caller has to add it to x1 and y1. Bytes not set here
// stay zero.
std::vector<uint8_t> plot_header(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double measure) {
    std::vector<uint8_t> b(PLOT_HDR_SIZE, 0);
    put16(b, PH_MARK_0, 4);
    put16(b, PH_MARK_46, 4);
    put16(b, PH_MARK_80, 1);
    put32(b, PH_EXT_MIN_X, x0);
    put32(b, PH_EXT_MIN_Y, y0);
    put32(b, PH_EXT_MAX_X, x1);
    put32(b, PH_EXT_MAX_Y, y1);
    std::memcpy(b.data() + PH_JOB_MEASURE, &measure, sizeof measure);
    return b;
}

// Builds the data first, because the header in front of it states its length. Contour records are
// scrambled with their index in this block, which starts again at 0 and does not count control
// records; the 8 control bytes follow their record unscrambled. The header is scrambled last, with
// its own fixed seed.
void append_block(std::vector<uint8_t>& b, const TFEAT& f) {
    std::vector<uint8_t> data;
    uint16_t index = 0;
    for (const TPT& p : f.pts) {
        uint8_t rec[5] = {p.type, static_cast<uint8_t>(p.x & 0xFF),
                          static_cast<uint8_t>((p.x >> 8) & 0xFF), static_cast<uint8_t>(p.y & 0xFF),
                          static_cast<uint8_t>((p.y >> 8) & 0xFF)};
        SCRAMBLE(index++, rec, 5);
        data.insert(data.end(), rec, rec + 5);
        if (p.type == PT_CURVE) {
            app16(data, p.ctl.iC1x);
            app16(data, p.ctl.iC1y);
            app16(data, p.ctl.iC2x);
            app16(data, p.ctl.iC2y);
        }
    }
    // Zero-initialised, so the fields not set below, such as the box, are zero in the file;
    // read_plot accepts that. FEAT_HDR must have the file's 32-byte layout without padding, as it
    // is copied out whole.
    FEAT_HDR h{};
    h.cKind = f.kind;
    h.cConst1 = 2;
    h.iConst2 = 128;
    h.iConst8 = 1;
    h.lOrg_x = f.ox;
    h.lOrg_y = f.oy;
    h.iNum_points = static_cast<int16_t>(f.pts.size());
    h.iData_len =
        static_cast<int16_t>(f.data_len >= 0 ? f.data_len : static_cast<int>(data.size()));
    uint8_t raw[FEAT_HDR_SIZE];
    std::memcpy(raw, &h, sizeof raw);
    SCRAMBLE(FEAT_HDR_SEED, raw, FEAT_HDR_SIZE);
    b.insert(b.end(), raw, raw + FEAT_HDR_SIZE);
    b.insert(b.end(), data.begin(), data.end());
}

// The closing block is a feature header with every field zero, scrambled like the others.
// read_plot needs it as the last 32 bytes of a file and reports its place in closing_offset.
void append_closing(std::vector<uint8_t>& b) {
    uint8_t raw[FEAT_HDR_SIZE] = {};
    SCRAMBLE(FEAT_HDR_SEED, raw, FEAT_HDR_SIZE);
    b.insert(b.end(), raw, raw + FEAT_HDR_SIZE);
}

// A square (kind 2) and an open curve (kind 3): 2 features, 7 points, 2 curves.
const TFEAT square{2, 100, 100, {{0, 0, 0}, {1, 100, 0}, {1, 100, 100}, {1, 0, 100}}};
// Points and controls are relative to (500, -50), so the last curve ends at job (600, -50). The
// data take 5 + 13 + 13 = 31 bytes, a curve being a 5-byte record with 8 control bytes.
const TFEAT arc{
    3, 500, -50, {{0, 0, 0}, {0x11, 50, 50, {0, 30, 20, 50}}, {0x11, 100, 0, {80, 50, 100, 30}}}};

// The layout that the offsets in the tests come from: plot header at 0, the square's header at 256
// and its 20 data bytes at 288, the arc's header at 308 and its 31 bytes at 340, closing block at
// 371, 403 bytes in all. The extent's 800 and 400 are the largest x and y, 600 and 200, plus 200;
// the minima 0 and -50 carry no margin.
std::vector<uint8_t> valid_plot() {
    std::vector<uint8_t> b = plot_header(0, -50, 800, 400, 12.0);
    append_block(b, square);
    append_block(b, arc);
    append_closing(b);
    return b;
}

JobRecord rec(uint8_t type, int16_t x, int16_t y, int16_t radius = 0) {
    return {type, 0, x, y, radius};
}

// ---- running the programs ----

// A command line through the shell: some tests pipe and redirect.
ProcessResult sh(const std::string& command) {
    // In a pipeline the status is that of the last command. Paths are pasted in unquoted, so they
    // must hold no spaces or characters the shell treats specially.
    return run_process({"/bin/sh", "-c", command});
}

// What the dump lists and what the drawing draws, counted independently.
ZV_DRAWN dump_counts(const std::string& dump) {
    // Goes by the shape of the lines: a feature line starts with that word and holds " @", while a
    // point or control line starts with two spaces and an offset and has its kind as the second
    // word. The dump's own "total:" figures are not read, so they can be compared with these
    // counts.
    ZV_DRAWN d;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "feature" && line.find(" @") != std::string::npos) {
            ++d.features;
        } else if (line.rfind("  @", 0) == 0 && second == "point") {
            ++d.points;
        } else if (line.rfind("  @", 0) == 0 && second == "control") {
            ++d.curves;
        }
    }
    return d;
}

// Reads the d attribute of each feature path. M, L and C add one point apiece, and C also one
// curve although it carries three coordinate pairs: the arc's one M and two C give 3 points and 2
// curves. Shapes with other classes, such as the job overlay's, are passed over.
ZV_DRAWN svg_counts(const std::string& svg) {
    ZV_DRAWN d;
    const std::string open = "<path class=\"feature kind";
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        const size_t from = svg.find("d=\"", at) + 3;
        const std::string cmds = svg.substr(from, svg.find('"', from) - from);
        ++d.features;
        // Coordinates are plain integers: every letter is a path command.
        d.points += static_cast<int>(std::count_if(
            cmds.begin(), cmds.end(), [](char c) { return c == 'M' || c == 'L' || c == 'C'; }));
        d.curves += count_of(cmds, "C");
    }
    return d;
}

} // namespace

// ---- plot file reader and validator ----

TEST(PlotRead, ValidFileIsUnscrambledAndHasOriginsApplied) {
    const std::vector<uint8_t> b = valid_plot();
    Plot plot;
    PlotError fault;
    ASSERT_TRUE(read_plot(b, plot, fault)) << fault.expected;
    ASSERT_EQ(plot.features.size(), 2u);
    EXPECT_TRUE(plot.closed);
    EXPECT_EQ(plot.closing_offset, b.size() - FEAT_HDR_SIZE);
    const PlotFeature& f = plot.features[1];
    EXPECT_EQ(f.hdr.cKind, 3);
    EXPECT_EQ(f.hdr.lOrg_y, -50);
    ASSERT_EQ(f.points.size(), 3u);
    EXPECT_EQ(f.points[2].type, PT_CURVE);
    EXPECT_EQ(f.points[2].x, 100);
    EXPECT_EQ(f.points[2].ctl.iC1x, 80);
    EXPECT_EQ(f.points[2].ctl_offset, f.points[2].offset + CONTOUR_REC_SIZE);

    ZV_DRAWN drawn;
    const std::string svg = zv_plot_svg(plot, nullptr, 400, true, &drawn);
    // y grows upwards: job y is negated; the viewBox is the header extent with
    // its 200-unit margin on every side.
    EXPECT_NE(svg.find("viewBox=\"-200 -400 1000 650\""), std::string::npos) << svg;
    // For the first curve, origin (500, -50) plus c1 (0, 30) is job (500, -20), drawn at 500 20;
    // c2 (20, 50) gives 520 0 and the point (50, 50) gives 550 0.
    EXPECT_NE(svg.find("<path class=\"feature kind3\" d=\"M 500 50 C 500 20 520 0 550 0 C 580 0 "
                       "600 20 600 50\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("class=\"feature kind2\" d=\"M 100 -100 L 200 -100"), std::string::npos);
    EXPECT_NE(svg.find("<title>Plot: 2 features, 7 points, 2 curves; measure 12</title>"),
              std::string::npos)
        << svg;
    const ZV_DRAWN listed = dump_counts(zv_dump_plot(plot));
    EXPECT_EQ(drawn.features, 2);
    EXPECT_EQ(drawn.points, 7);
    EXPECT_EQ(drawn.curves, 2);
    EXPECT_EQ(listed.features, drawn.features);
    EXPECT_EQ(listed.points, drawn.points);
    EXPECT_EQ(listed.curves, drawn.curves);
}

TEST(PlotRead, ContourRecordsUseTheirIndexInTheBlockAsSeed) {
    // The format's worked example: record index 2, 0x11 (300, 100) is stored
    // as 3C 0C 87 E7 2C.
    std::vector<uint8_t> b = plot_header(0, 0, 500, 300, 1.0);
    TFEAT f{2, 0, 0, {{0, 0, 0}, {1, 10, 0}, {0x11, 300, 100, {1, 2, 3, 4}}}};
    append_block(b, f);
    append_closing(b);
    const size_t rec2 = PLOT_HDR_SIZE + FEAT_HDR_SIZE + 10;
    // Compared with fixed bytes before reading, because append_block and read_plot could otherwise
    // agree on a wrong seed and still pass the round trip.
    const uint8_t stored[5] = {0x3C, 0x0C, 0x87, 0xE7, 0x2C};
    ASSERT_EQ(std::memcmp(b.data() + rec2, stored, 5), 0);
    Plot plot;
    PlotError fault;
    ASSERT_TRUE(read_plot(b, plot, fault)) << fault.expected;
    EXPECT_EQ(plot.features[0].points[2].x, 300);
    EXPECT_EQ(plot.features[0].points[2].y, 100);
}

// A fault is placed at the start of the item that could not be read, not where the bytes run out:
// 10 bytes of the arc's header are reported at 308, and 7 of its 31 data bytes at 340. The plot
// header is the exception, reported at the file's length. expected need only be part of the
// message.
TEST(PlotRead, StructuralFaultsNameTheFirstOffset) {
    const std::vector<uint8_t> good = valid_plot();
    const size_t b1 = PLOT_HDR_SIZE;           // first block
    const size_t b2 = b1 + FEAT_HDR_SIZE + 20; // second block
    const size_t closing = good.size() - FEAT_HDR_SIZE;
    struct CASE {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t offset;
        const char* expected;
    };
    std::vector<CASE> cases;
    cases.push_back(
        {"short header", {good.begin(), good.begin() + 200}, 200, "256-byte plot header"});
    {
        std::vector<uint8_t> b = good;
        put16(b, 46, 3);
        cases.push_back({"wrong mark at 46", b, 46, "int16 4"});
    }
    cases.push_back({"truncated feature header",
                     {good.begin(), good.begin() + b2 + 10},
                     b2,
                     "32-byte feature header"});
    cases.push_back({"truncated block data",
                     {good.begin(), good.begin() + b2 + FEAT_HDR_SIZE + 7},
                     b2 + FEAT_HDR_SIZE,
                     "31 data bytes of the block at offset 308"});
    cases.push_back({"missing closing block",
                     {good.begin(), good.begin() + closing},
                     closing,
                     "closing block"});
    {
        std::vector<uint8_t> b = good;
        b.push_back(0);
        b.push_back(0);
        cases.push_back({"trailing bytes", b, good.size(), "found 2 trailing bytes"});
    }
    {
        // 0x11 as the block's last record: its control record is missing.
        std::vector<uint8_t> b = plot_header(0, 0, 300, 300, 1.0);
        // The stated length of 10 covers the two 5-byte records and stops before the control
        // bytes, which are then cut off so that the closing block follows at once. The fault lies
        // at 256 + 32 + 10 = 298, the end of the block's data.
        TFEAT f{3, 0, 0, {{0, 0, 0}, {0x11, 50, 50, {}}}, 10};
        append_block(b, f);
        b.resize(b.size() - CTL_REC_SIZE);
        append_closing(b);
        cases.push_back({"0x11 at the end of a block", b, b1 + FEAT_HDR_SIZE + 10,
                         "8-byte control record after the 0x11 record"});
    }
    {
        std::vector<uint8_t> b = plot_header(0, 0, 300, 300, 1.0);
        // A length of 7 leaves 2 bytes for the second record. Dropping the other 3 puts the
        // closing block right after the stated data, and the fault is at the cut record's start,
        // 256 + 32 + 5 = 293.
        TFEAT f{3, 0, 0, {{0, 0, 0}, {1, 50, 50}}, 7};
        append_block(b, f);
        b.resize(b.size() - 3);
        append_closing(b);
        cases.push_back({"contour record cut by the data length", b, b1 + FEAT_HDR_SIZE + 5,
                         "5-byte contour record"});
    }
    {
        std::vector<uint8_t> b = plot_header(0, 0, 300, 300, 1.0);
        append_block(b, TFEAT{3, 0, 0, {{0, 0, 0}, {0x02, 50, 50}}});
        append_closing(b);
        cases.push_back({"unknown point type", b, b1 + FEAT_HDR_SIZE + 5, "found 0x02"});
    }
    for (const CASE& c : cases) {
        Plot plot;
        PlotError fault;
        EXPECT_FALSE(read_plot(c.bytes, plot, fault)) << c.what;
        EXPECT_EQ(fault.offset, c.offset) << c.what << ": " << fault.expected;
        EXPECT_NE(fault.expected.find(c.expected), std::string::npos)
            << c.what << ": " << fault.expected;
    }
}

TEST(PlotRead, EveryCutOrFlippedFileIsHandled) {
    const std::vector<uint8_t> good = valid_plot();
    // Every proper prefix is a fault; the parser reads only inside the bytes
    // it is given (each prefix gets a buffer of exactly its length).
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        Plot plot;
        PlotError fault;
        EXPECT_FALSE(read_plot(cut, plot, fault)) << "length " << n;
        EXPECT_LE(fault.offset, n);
    }
    for (size_t i = 0; i < good.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and all bits of a byte. The result may or
        // may not still be readable, so neither outcome is required; only a fault's offset is
        // bounded.
        for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> b = good;
            b[i] ^= mask;
            Plot plot;
            PlotError fault;
            // No early exit after a fault: whatever part of the plot was decoded still has to be
            // dumped and drawn below.
            if (!read_plot(b, plot, fault)) {
                EXPECT_LE(fault.offset, b.size());
            }
            (void)zv_dump_plot(plot);
            (void)zv_plot_svg(plot, nullptr, 100, false, nullptr);
        }
    }
}

// ---- job file reader and the records the converter does not carry ----

TEST(JobRead, FaultsAndCounts) {
    // Records start at 314 and take 12 bytes, so this file has 338. Without its last byte it keeps
    // one whole record, and the fault is at 314 + 23 = 337, the end of the bytes.
    const std::vector<uint8_t> full = job_bytes("J", {rec(16, 0, 0), rec(17, 10, 0)}, 5000);
    struct CASE {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t offset;
        size_t records;
    };
    // A negative count is read as no records, while one above the 3600 a job can hold is a fault
    // at JOB_PARAM_OFFSET. In the cases cut short the offset is the length of the bytes given.
    std::vector<CASE> cases = {
        {"valid", full, true, 0, 2},
        {"extra bytes after the records are ignored",
         [&] {
             auto b = full;
             b.push_back(7);
             return b;
         }(),
         true, 0, 2},
        {"281 bytes", {full.begin(), full.begin() + 281}, false, 281, 0},
        {"300 bytes", {full.begin(), full.begin() + 300}, false, 300, 0},
        {"one record short", {full.begin(), full.end() - 1}, false, JOB_RECS_OFFSET + 23, 1},
        {"negative count", job_bytes("J", {}, 0, -5), true, 0, 0},
        {"count above 3600", job_bytes("J", {}, 0, 3601), false, JOB_PARAM_OFFSET, 0},
    };
    for (const CASE& c : cases) {
        ZV_JOB job;
        JobError fault;
        EXPECT_EQ(zv_read_job(c.bytes, job, fault), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(fault.offset, c.offset) << c.what << ": " << fault.message();
        }
        // Checked after a fault too: records complete before the cut stay readable, and a file cut
        // in its head or refused for its count gives none.
        EXPECT_EQ(job.records().size(), c.records) << c.what;
    }
}

// The rule behind the cases: a point of type 17, 19 or 37 no more than 2 units in x and in y from
// the type-41 record before it is dropped, unless it is the job's last record. After (20, 0), the
// point (22, 2) is near and (23, 0) is not. Dropped and ignored records do not take the 41's place
// as the record before, so several points in a row can go.
TEST(JobRead, FatesFollowTheConvertersDispatch) {
    struct CASE {
        const char* what;
        std::vector<JobRecord> recs;
        std::vector<int> dropped; // index, or -1 per record: converted / ignored marked below
        std::vector<int> ignored;
    };
    // Apart from the second case, a record tested for nearness has a further one after it, because
    // as the last one it would be kept whatever its distance. In the wrap case -32768 - 32767 =
    // -65535, which is 1 in 16 bits and so near.
    const std::vector<CASE> cases = {
        {"near 17 after 41 dropped",
         {rec(16, 0, 0), rec(41, 20, 0), rec(17, 22, 2), rec(17, 30, 0)},
         {2},
         {}},
        {"near 17 as the job's last record is kept",
         {rec(16, 0, 0), rec(41, 20, 0), rec(17, 22, 2)},
         {},
         {}},
        {"3 units away is not near",
         {rec(16, 0, 0), rec(41, 20, 0), rec(19, 23, 0), rec(17, 9, 9)},
         {},
         {}},
        {"the 41 stays the record before: a run of near points is dropped",
         {rec(16, 0, 0), rec(41, 20, 0), rec(37, 21, 1), rec(19, 19, -2), rec(17, 40, 0)},
         {2, 3},
         {}},
        {"an ignored record between keeps the 41 as the record before",
         {rec(16, 0, 0), rec(41, 20, 0), rec(20, 99, 99), rec(17, 21, 0), rec(17, 50, 0)},
         {3},
         {2}},
        {"33 is never dropped",
         {rec(16, 0, 0), rec(41, 20, 0), rec(33, 20, 0), rec(17, 50, 0)},
         {},
         {}},
        {"differences wrap in 16 bits",
         {rec(16, 0, 0), rec(41, 32767, 0), rec(17, -32768, 0), rec(17, 0, 0)},
         {2},
         {}},
        {"types outside the table are ignored",
         {rec(0, 0, 0), rec(16, 0, 0), rec(21, 1, 1), rec(65, 2, 2), rec(17, 5, 5)},
         {},
         {0, 2, 3}},
    };
    for (const CASE& c : cases) {
        std::vector<uint8_t> b = job_bytes("J", c.recs, 0);
        ZV_JOB job;
        JobError fault;
        ASSERT_TRUE(zv_read_job(b, job, fault)) << c.what;
        const std::vector<ZV_RECORD_FATE> fates = zv_job_fates(job);
        ASSERT_EQ(fates.size(), c.recs.size());
        for (size_t i = 0; i < fates.size(); ++i) {
            ZV_FATE want = ZV_FATE::converted;
            for (int d : c.dropped) {
                want = d == static_cast<int>(i) ? ZV_FATE::dropped : want;
            }
            for (int g : c.ignored) {
                want = g == static_cast<int>(i) ? ZV_FATE::ignored : want;
            }
            // A record drawn straight is still in the plot.
            const ZV_FATE got =
                fates[i].fate == ZV_FATE::straight ? ZV_FATE::converted : fates[i].fate;
            EXPECT_EQ(got, want) << c.what << ", record " << i;
            if (want == ZV_FATE::dropped) {
                // The type-41 record is record 1 in every case that drops something, and by has to
                // name it, also for the second point of a run.
                EXPECT_EQ(fates[i].by, 1) << c.what;
            }
        }
    }
}

TEST(JobDump, ListsIgnoredAndDroppedRecordsWithIndices) {
    // Offsets follow from 314 + 12 * index: record 2 is at 338 and record 3 at 350. Record 2 is
    // dropped, being 1 unit from record 1 each way, and record 3 is ignored for its type 20, which
    // makes the 2 not converted.
    const std::vector<uint8_t> b = job_bytes(
        "Report", {rec(16, 0, 0), rec(41, 20, 0), rec(17, 21, 1), rec(20, 5, 5), rec(17, 40, 0)},
        12345);
    ZV_JOB job;
    JobError fault;
    ASSERT_TRUE(zv_read_job(b, job, fault));
    const std::string dump = zv_dump_job(job);
    EXPECT_NE(dump.find("not converted: 2 records"), std::string::npos) << dump;
    EXPECT_NE(
        dump.find("#2 @338 type 17 (21, 1): dropped, within 2 units of the type-41 record #1"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("#3 @350 type 20: ignored type"), std::string::npos) << dump;
    EXPECT_NE(dump.find("drawn straight instead of curved: 1 records\n"
                        "  #1 @326 type 41 (20, 0): the contour's first curve, which no arc fits"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("measure  12345 (plot header: 12)"), std::string::npos) << dump;

    const std::vector<uint8_t> clean = job_bytes("C", {rec(16, 0, 0), rec(17, 4, 0)}, 0);
    // job is reused, so reading has to replace the earlier job's records; leftovers would bring
    // the sections back.
    ASSERT_TRUE(zv_read_job(clean, job, fault));
    EXPECT_NE(zv_dump_job(job).find("not converted: none"), std::string::npos);
    EXPECT_EQ(zv_dump_job(job).find("drawn straight"), std::string::npos);
}

// A curve far outside the job: its fate, its section of the dump, its mark
// and its words in the overlay; the record is still converted.
TEST(JobDump, AFarCurveIsListedAndMarked) {
    const std::vector<JobRecord> recs = {rec(18, 300, 139), rec(37, 303, 136), rec(41, 234, 315),
                                         rec(41, 62, 400), rec(41, -122, 347)};
    const std::vector<uint8_t> b = job_bytes("Loop", recs, 0);
    ZV_JOB job;
    JobError fault;
    ASSERT_TRUE(zv_read_job(b, job, fault));
    const std::vector<ZV_RECORD_FATE> fates = zv_job_fates(job);
    ASSERT_EQ(fates.size(), 5u);
    EXPECT_EQ(fates[2].fate, ZV_FATE::converted);
    // The points run from x -122 to 303 and from y 136 to 400, so the box is 425 by 264. The exact
    // distance is not fixed here; the dump must repeat whatever zv_job_fates gives.
    EXPECT_GT(fates[2].far, 425) << "beyond the box's larger side";
    const std::string dump = zv_dump_job(job);
    EXPECT_NE(dump.find("curves far outside the job, drawn as it says: 1 records\n  #2 @338 type "
                        "41 (234, 315): a control point " +
                        std::to_string(fates[2].far) + " units beyond the job's points"),
              std::string::npos)
        << dump;
    const std::vector<uint8_t> plot_bytes = zv_job_plot(job);
    Plot plot;
    PlotError pf;
    ASSERT_TRUE(read_plot(plot_bytes, plot, pf));
    const std::string svg = zv_plot_svg(plot, &job, 400, true, nullptr);
    EXPECT_EQ(count_of(svg, "<circle class=\"jp-far\""), 1) << svg;
    EXPECT_NE(svg.find("1 curve far outside"), std::string::npos);
    EXPECT_NE(svg.find("a curve far outside the job</text>"), std::string::npos) << "legend";
}

TEST(JobSvg, RawContoursCirclesAndAnEscapedName) {
    // Name bytes: markup characters, a CP437 glyph byte, a control byte.
    const std::string name = std::string("A<&\"") + '\x82' + '\x01' + "Z";
    const std::vector<uint8_t> b = job_bytes(
        name,
        {rec(16, 0, 0), rec(17, 100, 0), rec(41, 100, 100), rec(64, 500, 500, 50), rec(20, 1, 1)},
        0);
    ZV_JOB job;
    JobError fault;
    ASSERT_TRUE(zv_read_job(b, job, fault));
    const std::string svg = zv_job_svg(job, 400, true);
    EXPECT_NE(svg.find("<title>Job \xE2\x80\x9C"
                       "A&lt;&amp;&quot;\xC3\xA9\xE2\x98\xBAZ\xE2\x80\x9D: "
                       "5 records, as the job file holds them; 1 record not converted</title>"),
              std::string::npos)
        << svg;
    // The raw contour joins the records' points with straight lines, the type-41 one included,
    // with y negated: (100, 100) becomes 100 -100. The circle's centre is turned the same way and
    // stays out of the path.
    EXPECT_NE(svg.find("d=\"M 0 0 L 100 0 L 100 -100\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<circle class=\"jp-circle\" cx=\"500\" cy=\"-500\" r=\"50\"/>"),
              std::string::npos);
    EXPECT_EQ(count_of(svg, "class=\"jp-arc\""), 1);
    EXPECT_EQ(count_of(svg, "class=\"jp-line\""), 1);
    EXPECT_EQ(count_of(svg, "class=\"jp-ignored\""), 1);
    // XML 1.0 allows no control characters below 0x20 but tab, newline and carriage return, so a
    // name byte such as 0x01 copied as it is would make the whole SVG unreadable to a parser.
    for (const char c : svg) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || u == '\n') << "raw control byte " << int(u);
    }
}

// ---- pictures a reader can read ----

// Ignored (#2), dropped near the 41 (#3), an arc point near its start
// written straight (#6), and plain records.
const std::vector<JobRecord> fated_records = {rec(16, 0, 0),   rec(41, 20, 0),   rec(20, 99, 99),
                                              rec(17, 21, 0),  rec(17, 50, 0),   rec(16, 500, 0),
                                              rec(37, 501, 1), rec(37, 600, 50), rec(17, 700, 0)};

// The bytes end with this function while the job is used afterwards, so ZV_JOB must not refer into
// them. EXPECT is used because a fatal assertion cannot return from a function that yields a
// value.
ZV_JOB job_of(const std::string& name, const std::vector<JobRecord>& recs) {
    const std::vector<uint8_t> b = job_bytes(name, recs, 20000);
    ZV_JOB job;
    JobError fault;
    EXPECT_TRUE(zv_read_job(b, job, fault)) << fault.message();
    return job;
}

Plot plot_of(const ZV_JOB& job) {
    const std::vector<uint8_t> b = zv_job_plot(job);
    Plot plot;
    PlotError fault;
    EXPECT_TRUE(read_plot(b, plot, fault)) << fault.expected;
    return plot;
}

// The listings' record, point and control lines are laid out field by field:
// each must be what printf made of its format, at the ends of every field's
// range and of a column's width (records 999 and 1000 of the most a job holds).
TEST(Dump, ColumnsAsPrintfLaysThemOut) {
    // The first six records hold the extremes of the int16 fields, and the sixth the largest type
    // and flag, 255; these just fill their columns of 6 and 3.
    std::vector<JobRecord> recs = {
        rec(16, -32768, 32767, -32768), rec(41, 0, -1, 5), rec(17, 12345, -9, 32767),
        rec(17, -32768, -32768),        rec(20, 1, 2, -1), rec(255, 3, 4, 0)};
    recs[5].flag = 255;
    recs[0].flag = 7;
    // Then rings of arc points (type 33) and straight ones, for curves.
    const double pi = std::acos(-1.0);
    // Fills the job up to its limit with rings of 40 records. Dividing by 39 puts the last record
    // of a ring at the full angle, back on the start at (500, 0), which closes the contour. Within
    // a ring every fourth record from the second is straight and the rest, after the start, are
    // arc points.
    for (size_t k = 0; recs.size() < static_cast<size_t>(MAX_JOB_RECS); ++k) {
        const double a = 2 * pi * static_cast<double>(k % 40) / 39;
        recs.push_back(rec(k % 40 == 0 ? 16 : (k % 4 == 1 ? 17 : 33),
                           static_cast<int16_t>(std::lround(500 * std::cos(a))),
                           static_cast<int16_t>(std::lround(500 * std::sin(a)))));
    }
    const std::vector<uint8_t> b = job_bytes("Columns", recs);
    ZV_JOB job;
    JobError fault;
    ASSERT_TRUE(zv_read_job(b, job, fault)) << fault.message();
    const std::string dump = zv_dump_job(job);
    char want[300];
    for (const size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5},
                           size_t{999}, size_t{1000}, size_t{3599}}) {
        const JOB_REC& r = job.records()[i];
        std::snprintf(want, sizeof want,
                      "\n  #%-4zu @%-6zu type %3u flag %3u x %6d y %6d radius %6d  ", i,
                      JOB_RECS_OFFSET + i * sizeof(JOB_REC), static_cast<unsigned>(r.cRec_type),
                      static_cast<unsigned>(r.cRec_flag), r.iRec_x, r.iRec_y, r.iRec_radius);
        EXPECT_NE(dump.find(want), std::string::npos) << want;
    }

    const Plot plot = plot_of(job);
    const std::string listed = zv_dump_plot(plot);
    // The lines come in the plot's order: each is looked for after the last.
    size_t points = 0, controls = 0, at = 0;
    const auto next = [&](const char* line) {
        // Stops on the found line's last newline, not past it, because the next pattern begins
        // with that newline. After a miss at stays npos, and ASSERT_NE ends the test.
        at = listed.find(line, at);
        return at == std::string::npos ? at : at += std::strlen(line) - 1;
    };
    for (const PlotFeature& f : plot.features) {
        for (size_t i = 0; i < f.points.size(); ++i) {
            const PlotPoint& p = f.points[i];
            const char* name = p.type == PT_FIRST ? "move" : p.type == PT_LINE ? "line" : "curve";
            std::snprintf(want, sizeof want,
                          "\n  @%-6zu point %-4zu type 0x%02X %-5s (%d, %d) at (%ld, %ld)\n",
                          p.offset, i, static_cast<unsigned>(p.type), name, p.x, p.y,
                          static_cast<long>(f.hdr.lOrg_x) + p.x,
                          static_cast<long>(f.hdr.lOrg_y) + p.y);
            ASSERT_NE(next(want), std::string::npos) << want;
            ++points;
            if (p.has_ctl) {
                std::snprintf(want, sizeof want, "\n  @%-6zu control    c1 (%d, %d) c2 (%d, %d)\n",
                              p.ctl_offset, p.ctl.iC1x, p.ctl.iC1y, p.ctl.iC2x, p.ctl.iC2y);
                ASSERT_NE(next(want), std::string::npos) << want;
                ++controls;
            }
        }
    }
    // The loop above would pass on an empty plot, so these make sure that it had points and curves
    // to compare.
    EXPECT_GT(points, size_t{1000});
    EXPECT_GT(controls, size_t{0});
}

TEST(Picture, ScalesWithItsContainerWithALegendAndATitleInPlainWords) {
    const ZV_JOB job = job_of("Bracket", fated_records);
    const Plot plot = plot_of(job);
    const struct {
        const char* what;
        ZV_PICTURE picture;
        const char* title;
        bool job_legend;
    } cases[] = {
        {"plot alone", {"", nullptr, "", true}, "Plot: 2 features, ", false},
        {"numbered plot", {"job 7", nullptr, "", true}, "Job 7: 2 features, ", false},
        {"with its job",
         {"job 7", &job, "", true},
         "Job 7 \xE2\x80\x9C"
         "Bracket\xE2\x80\x9D: 2 features, ",
         true},
    };
    for (const auto& c : cases) {
        const std::string svg = zv_plot_picture(plot, c.picture, 800, nullptr);
        // Takes the text up to the first '>' as the outer svg tag. With a width of 100%, a viewBox
        // and no height, the height follows from the viewBox's proportions.
        const std::string outer = svg.substr(0, svg.find('>'));
        EXPECT_NE(outer.find(" width=\"100%\" viewBox=\"0 0 "), std::string::npos) << outer;
        EXPECT_EQ(outer.find("height="), std::string::npos) << c.what << ": " << outer;
        // The heading on a line of its own, the facts below it.
        const std::string heading = std::string(c.title).substr(0, std::string(c.title).find(": "));
        EXPECT_NE(svg.find("<text class=\"title\" x=\"4\" y=\"17\">" + heading +
                           "</text>\n"
                           "<text class=\"facts\" x=\"4\" y=\"36\">2 features, "),
                  std::string::npos)
            << c.what;
        EXPECT_NE(svg.find("<title>" + std::string(c.title)), std::string::npos)
            << c.what << ": " << svg.substr(0, 600);
        EXPECT_EQ(svg.find("records not converted") != std::string::npos, c.job_legend) << c.what;
        EXPECT_NE(svg.find(">filled area</text>"), std::string::npos) << c.what;
        for (const char* mark : {">contour start</text>", ">not converted: ignored type</text>",
                                 ">not converted: dropped as too near</text>",
                                 ">written straight, not curved</text>"}) {
            EXPECT_EQ(svg.find(mark) != std::string::npos, c.job_legend) << c.what << ": " << mark;
        }
    }
    const std::string thumb = zv_plot_svg(plot, nullptr, 240, false, nullptr);
    EXPECT_EQ(thumb.find("class=\"title\""), std::string::npos);
    EXPECT_EQ(thumb.find("class=\"key\""), std::string::npos) << "a thumbnail has no legend";
}

TEST(Picture, EveryJobRecordSaysWhatTheDumpSaysAndWhatIsNotCarriedStandsOut) {
    const ZV_JOB job = job_of("Bracket", fated_records);
    const ZV_PICTURE picture{"job 7", &job, "", true};
    const std::string svg = zv_plot_picture(plot_of(job), picture, 800, nullptr);
    EXPECT_NE(svg.find("; 9 job records, 2 records not converted, 2 written straight</text>"),
              std::string::npos)
        << svg.substr(0, 800);
    // The dump's record lines with their runs of spaces closed up.
    std::istringstream dump(zv_dump_job(job));
    std::string line;
    size_t i = 0;
    while (std::getline(dump, line)) {
        // Other sections of the dump also start lines with "  #" for single records, but without a
        // radius column; taking them would count those records twice.
        if (line.rfind("  #", 0) != 0 || line.find("radius") == std::string::npos) {
            continue;
        }
        std::string words, w;
        // Cuts behind the word radius, 6 letters long, and joins the words with single spaces,
        // giving "#1 @326 type 41 flag 0 x 20 y 0 radius". The tooltips must hold that text
        // exactly once.
        std::istringstream in(line.substr(0, line.find("radius") + 6));
        while (in >> w) {
            words += (words.empty() ? "" : " ") + w;
        }
        EXPECT_EQ(count_of(svg, "<g><title>" + words + " "), 1) << words;
        ++i;
    }
    EXPECT_EQ(i, fated_records.size());
    EXPECT_EQ(count_of(svg, "<g><title>"), 9);
    const struct {
        const char* tooltip;
        const char* mark;
        const char* fate;
    } fates[] = {
        {"<g><title>#1 @326 type 41 flag 0 x 20 y 0 radius 0: ", "<circle class=\"jp-straight\"",
         "written straight: the contour&#39;s first curve, which no arc fits"},
        {"<g><title>#2 @338 type 20 flag 0 x 99 y 99 radius 0: ", "<path class=\"jp-ignored\"",
         "not converted: ignored type"},
        {"<g><title>#3 @350 type 17 flag 0 x 21 y 0 radius 0: ", "<circle class=\"jp-dropped\"",
         "not converted: within 2 units of the type-41 record #1"},
        {"<g><title>#6 @386 type 37 flag 0 x 501 y 1 radius 0: ", "<circle class=\"jp-straight\"",
         "written straight: an arc point within 2 units of its start"},
    };
    for (const auto& f : fates) {
        const size_t at = svg.find(f.tooltip);
        ASSERT_NE(at, std::string::npos) << f.tooltip;
        // Limited to the group that holds the tooltip, so a mark or text that belongs to another
        // record cannot satisfy the checks.
        const std::string group = svg.substr(at, svg.find("</g>", at) - at);
        EXPECT_NE(group.find(f.mark), std::string::npos) << group;
        EXPECT_NE(group.find(f.fate), std::string::npos) << group;
    }
    EXPECT_EQ(count_of(svg, "<path class=\"jp-ignored\""), 1);
    EXPECT_EQ(count_of(svg, "<circle class=\"jp-dropped\""), 1);
    EXPECT_EQ(count_of(svg, "<circle class=\"jp-straight\""), 2);
}

TEST(Picture, AJobThatIsNotThePlotsIsSaidSo) {
    const ZV_JOB job = job_of("Bracket", fated_records);
    const Plot plot = plot_of(job);
    std::vector<JobRecord> fewer(fated_records.begin(), fated_records.begin() + 5);
    std::vector<JobRecord> moved = fated_records;
    // The last record belongs to the second contour, so the feature count stays 2 and only the
    // extent differs: 900 + 200 = 1100, while the least x and y, 0, show as -200.
    moved.back().x = 900;
    const struct {
        const char* plot_path;
        const char* job_path;
        std::vector<JobRecord> recs;
        const char* said; // "" for a match
    } cases[] = {
        {"a/0007.plt", "b/0007.JOB", fated_records, ""},
        {"a/plate.plt", "b/other.job", fated_records, ""},
        {"a/0007.plt", "b/0008.job", fated_records, "the job file is job 8, the plot file job 7"},
        {"a/0007.plt", "b/0007.job", fewer, "the job converts to 1 features, the plot has 2"},
        {"a/0007.plt", "b/0007.job", moved, "the job's extent (-200, -200)-(1100, "},
    };
    // The directory and the case of the suffix do not count, and names without a number, as in
    // plate.plt and other.job, are no mismatch.
    for (const auto& c : cases) {
        const std::string why =
            zv_overlay_mismatch(plot, c.plot_path, job_of("Bracket", c.recs), c.job_path);
        if (*c.said == '\0') {
            EXPECT_EQ(why, "") << c.job_path;
        } else {
            EXPECT_NE(why.find(c.said), std::string::npos) << c.job_path << ": " << why;
        }
    }

    ScratchDir tmp("zubview-test");
    write_bytes(tmp.path() / "0007.plt", zv_job_plot(job));
    // Wrong in its number and in its records; the number is the reason given. A mismatch is a
    // warning only, so the drawing is still made with status 0.
    write_bytes(tmp.path() / "0008.job", job_bytes("Other", fewer, 0));
    write_bytes(tmp.path() / "0007.job", job_bytes("Bracket", fated_records, 20000));
    const std::string bin = std::string(ZUBVIEW_BIN) + " " + (tmp.path() / "0007.plt").string();
    ProcessResult r = sh(bin + " --with " + (tmp.path() / "0008.job").string() + " -o -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("zubview: warning: " + (tmp.path() / "0008.job").string() +
                         " does not match " + (tmp.path() / "0007.plt").string() +
                         ": the job file is job 8, the plot file job 7"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("<text class=\"warning\" x=\"4\" y=\"56\">This job may not be the one "
                         "the plot was made from: the job file is job 8"),
              std::string::npos);
    r = sh(bin + " --with " + (tmp.path() / "0007.job").string() + " -o -");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("class=\"warning\""), std::string::npos);
}

// ---- the program: kinds by content, exit status, round trips, index ----

TEST(Program, ExitStatusFollowsTheShellsConvention) {
    ScratchDir tmp("zubview-test");
    std::vector<uint8_t> plot = valid_plot();
    write_bytes(tmp.path() / "good.dat", plot); // told apart by content, not by name
    write_bytes(tmp.path() / "cut.plt", {plot.begin(), plot.end() - FEAT_HDR_SIZE});
    write_bytes(tmp.path() / "job.bin", job_bytes("J", {rec(16, 1, 1)}, 0));
    write_bytes(tmp.path() / "noise.txt", std::vector<uint8_t>(20, 'x'));
    const std::string bin = ZUBVIEW_BIN;
    const std::string d = tmp.path().string() + "/";
    struct CASE {
        std::string args;
        int status;
        const char* err; // part of stderr, "" for none
    };
    // Status 1 stands for an input that is missing, unknown or faulty, 2 for a command line that
    // cannot be carried out, including --with when the main file is itself a job.
    const std::vector<CASE> cases = {
        {"--dump " + d + "good.dat", 0, ""},
        {d + "good.dat -o " + d + "o.svg", 0, ""},
        {d + "job.bin -o " + d + "j.svg", 0, ""},
        {d + "good.dat --with " + d + "job.bin -o " + d + "w.svg", 0, ""},
        {"--dump " + d + "cut.plt", 1, "cut.plt: offset 371: expected the closing block"},
        {d + "cut.plt -o " + d + "c.svg", 1, "offset 371"},
        {d + "noise.txt -o " + d + "n.svg", 1, "offset 0: expected a plot header"},
        {"--dump " + d + "missing.plt", 1, "missing.plt"},
        {"", 2, "Try 'zubview --help'"},
        {d + "good.dat", 2, "no -o"},
        {"--dump", 2, "needs a value"},
        {"--bogus x", 2, "unknown option"},
        {d + "job.bin --with " + d + "job.bin -o " + d + "x.svg", 2, "--with needs a plot file"},
    };
    for (const CASE& c : cases) {
        const ProcessResult r = sh(bin + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        // An empty err is found at position 0, so the cases with status 0 do not require silence
        // on standard error.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        if (c.status == 1) {
            EXPECT_EQ(count_of(r.err, "\n"), 1) << "one line on stderr: " << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "c.svg"));
    EXPECT_NE(read_text(tmp.path() / "w.svg").find("class=\"jp-start\""), std::string::npos);
}

// Outputs go through the programs' one writer: a failed write is status 1
// with its reason, standard input and output work as "-", and a plot from
// the converter's standard output can be drawn from a pipe.
TEST(Program, OutputsAndTheirFailures) {
    ScratchDir tmp("zubview-test");
    write_bytes(tmp.path() / "good.plt", valid_plot());
    const std::string bin = ZUBVIEW_BIN;
    const std::string d = tmp.path().string() + "/";
    fs::create_directory(tmp.path() / "dir.svg");
    ProcessResult r = sh(bin + " " + d + "good.plt -o " + d + "dir.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zubview: " + d + "dir.svg: Is a directory"), std::string::npos) << r.err;

    r = sh(bin + " - -o - < " + d + "good.plt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);

    // Standard output through a scratch link to the descriptor, not the
    // machine's own /dev/stdout.
    fs::create_symlink("/proc/self/fd/1", tmp.path() / "stdout");
    r = sh(std::string(ZUB3TOTD_BIN) + " " + EXAMPLE_JOBS_DIR + "/0001.job " + d + "stdout | " +
           bin + " - -o " + d + "piped.svg");
    // The status is zubview's, as the last command of the pipe; the converter's own is not seen
    // here.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_text(tmp.path() / "piped.svg").find("<svg"), std::string::npos);

    if (geteuid() != 0) {
        GTEST_SKIP() << "a scratch full device needs root";
    }
    // On Linux character device 1, 7 is the full device: writing to it fails with ENOSPC. For a
    // dump this short a buffered write may fail only when it is flushed, so the program has to
    // check that as well.
    ASSERT_EQ(mknod((tmp.path() / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    r = sh("{ " + bin + " --dump " + d + "good.plt > " + d + "full; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zubview: standard output: No space left on device"), std::string::npos)
        << r.err;
}

TEST(Program, ExampleJobsRoundTrip) {
    std::vector<fs::path> jobs;
    std::error_code ec;
    // With ec a missing directory gives an empty range instead of an exception, and the assertion
    // below then names it.
    for (const auto& e : fs::directory_iterator(EXAMPLE_JOBS_DIR, ec)) {
        if (e.path().extension() == ".job") {
            jobs.push_back(e.path());
        }
    }
    ASSERT_FALSE(jobs.empty()) << "no example jobs in " << EXAMPLE_JOBS_DIR;
    ScratchDir tmp("zubview-test");
    for (const fs::path& job : jobs) {
        const fs::path plt = tmp.path() / (job.stem().string() + ".plt");
        // The converter's batch status is 1 for success.
        ASSERT_EQ(sh(std::string(ZUB3TOTD_BIN) + " " + job.string() + " " + plt.string()).status, 1)
            << job;
        const ProcessResult dump = sh(std::string(ZUBVIEW_BIN) + " --dump " + plt.string());
        ASSERT_EQ(dump.status, 0) << job << ": " << dump.err;
        const fs::path svg = tmp.path() / "out.svg";
        // svg_counts looks only at the plot's feature paths, so the shapes of the job overlay do
        // not add to the counts compared below.
        const ProcessResult draw = sh(std::string(ZUBVIEW_BIN) + " " + plt.string() + " --with " +
                                      job.string() + " -o " + svg.string());
        ASSERT_EQ(draw.status, 0) << job << ": " << draw.err;
        const ZV_DRAWN listed = dump_counts(dump.out);
        const ZV_DRAWN drawn = svg_counts(read_text(svg));
        EXPECT_GT(listed.points, 0) << job;
        EXPECT_EQ(drawn.features, listed.features) << job;
        EXPECT_EQ(drawn.points, listed.points) << job;
        EXPECT_EQ(drawn.curves, listed.curves) << job;
        EXPECT_NE(dump.out.find("total: " + std::to_string(listed.features) + " features, " +
                                std::to_string(listed.points) + " points, " +
                                std::to_string(listed.curves) + " curves"),
                  std::string::npos)
            << job;
    }
}

TEST(Program, IndexHasOneEntryPerPlotFile) {
    ScratchDir tmp("zubview-test");
    std::vector<uint8_t> plot = valid_plot();
    write_bytes(tmp.path() / "0001.plt", plot);
    write_bytes(tmp.path() / "0001.job", job_bytes("First <job>", {}, 0));
    write_bytes(tmp.path() / "0002.PLT", plot);
    write_bytes(tmp.path() / "renamed.bin", plot); // a plot file by content
    // 300 bytes hold the plot header and the first block's header but only 12 of its 20 data
    // bytes, hence the fault at 256 + 32 = 288.
    write_bytes(tmp.path() / "0003.plt", {plot.begin(), plot.begin() + 300});
    write_bytes(tmp.path() / "notes.txt", std::vector<uint8_t>(400, 'n'));
    write_bytes(tmp.path() / "0009.job", job_bytes("Only a job", {}, 0));

    std::string html, err;
    int entries = 0;
    std::vector<std::string> faults;
    ASSERT_TRUE(zv_make_index(tmp.path().string(), html, entries, faults, err)) << err;
    // These are 0001.plt, 0002.PLT, renamed.bin and the damaged 0003.plt; notes.txt is no plot and
    // 0009.job has none beside it.
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(count_of(html, "<figure class=\"entry"), 4);
    EXPECT_EQ(count_of(html, "<figure class=\"entry damaged\""), 1);
    EXPECT_EQ(count_of(html, "<svg "), 3 * 2); // a thumbnail is an outer and an inner svg
    EXPECT_NE(html.find("<b>job 1</b> First &lt;job&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find("<b>job 2</b> (no job file)"), std::string::npos);
    EXPECT_EQ(count_of(html, "2 features, 7 points</figcaption>"), 3);
    EXPECT_EQ(html.find("Only a job"), std::string::npos);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("0003.plt: offset 288"), std::string::npos) << faults[0];

    const ProcessResult r = sh(std::string(ZUBVIEW_BIN) + " --index " + tmp.path().string() +
                               " -o " + (tmp.path() / "index.html").string());
    EXPECT_EQ(r.status, 1) << "a damaged plot file is reported";
    // The page lies in the directory it indexes and must still equal the one made in memory, so it
    // must not list itself or hold anything that changes between runs, such as the time. It is
    // written although the status is 1.
    EXPECT_EQ(read_text(tmp.path() / "index.html"), html);
}
