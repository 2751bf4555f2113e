// The public C++ and C APIs as a caller meets them: linked to the shared
// libzub3, including only <zub3/...>, checked against the reference set and
// against what the programs print for the same files.
#include "golden_set.h"
#include "test_support.h"

#include <zub3/zub3.h>
#include <zub3/zub3.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using test_support::first_difference;
using test_support::ManifestRow;
using test_support::plot_name;
using test_support::read_bytes;
using test_support::read_tsv;
using test_support::run_process;
using test_support::ScratchDir;

namespace {

// Root of the reference set, given by the build. batch/ holds the jobs, their plots and a
// manifest; range/ holds a sequence and the plots that differ when state is kept between jobs.
const fs::path kGolden = ZUB_GOLDEN_DIR;

// A row with status 1 has a reference plot beside its job; the tests expect the other jobs to be
// refused.
std::vector<ManifestRow> batch_rows() {
    return read_tsv(kGolden / "batch" / "manifest.tsv", false);
}

// Copies the plot out of the C result. The tests never free c.plot, and they convert again with
// the same handle, so bytes that are needed after the next call have to be copied first.
std::vector<uint8_t> plot_bytes(const zub3_conversion& c) {
    return {c.plot, c.plot + c.plot_size};
}

// What zubview prints after the file's name for a damaged file.
std::string zubview_words(const fs::path& file) {
    const auto r = run_process({ZUBVIEW_BIN, "--dump", file.string()});
    const std::string prefix = "zubview: " + file.string() + ": ";
    if (r.status != 1 || r.err.rfind(prefix, 0) != 0) {
        return "zubview status " + std::to_string(r.status) + ": " + r.err;
    }
    return r.err.substr(prefix.size(), r.err.size() - prefix.size() - 1);
}

// Takes the number after the last "at byte ", which is 8 characters long; stoul stops at the first
// character that is no digit, so "ends at byte 281, inside" gives 281. Words without a position
// give SIZE_MAX, which no real offset equals.
size_t byte_in(const std::string& words) {
    const size_t at = words.rfind("at byte ");
    return at == std::string::npos ? SIZE_MAX : std::stoul(words.substr(at + 8));
}

// Owns one C handle for the length of a test, also when an ASSERT leaves it early. A constructor
// cannot use ASSERT, so a failed creation is recorded by EXPECT and the handle stays null, which
// destroy accepts. Do not copy it: both copies would destroy the same handle.
struct CConverter {
    zub3_converter* handle = nullptr;
    CConverter() { EXPECT_EQ(zub3_converter_create(&handle), ZUB3_OK); }
    ~CConverter() { zub3_converter_destroy(handle); }
};

// Every job of the set through both APIs: the reference plot, or for the 49
// damaged ones the words and the byte zubview gives, the same from the path
// and from the bytes, and the same through C.
TEST(Api, BatchJobsThroughCppAndC) {
    CConverter c;
    int converted = 0;
    int failed = 0;
    for (const ManifestRow& row : batch_rows()) {
        const fs::path file = kGolden / "batch" / row.job;
        const std::vector<uint8_t> bytes = read_bytes(file);
        const zub3::Result<zub3::Job> job = zub3::read_job(file);
        // Left uninitialised on purpose of the check below: the call has to fill both structures
        // whether it succeeds or fails.
        zub3_conversion out;
        zub3_error error;
        // One handle serves all rows, so its state is dropped each time. Otherwise the previous
        // job's last record could change the plot, while zub3::convert and the batch plots stand
        // for a fresh start.
        zub3_converter_forget_previous_job(c.handle);
        // Called before the branch, because good and damaged rows both check its result.
        const int kind = zub3_convert(c.handle, bytes.data(), bytes.size(), &out, &error);
        if (row.status == 1) {
            ASSERT_TRUE(job.ok()) << row.job << ": " << job.status().message();
            const zub3::Result<zub3::Conversion> conversion = zub3::convert(*job);
            ASSERT_TRUE(conversion.ok()) << row.job;
            const std::vector<uint8_t> want = read_bytes(kGolden / "batch" / plot_name(row.job));
            ASSERT_EQ(first_difference(want, conversion->plot), "") << row.job;
            ASSERT_EQ(kind, ZUB3_OK) << row.job << ": " << error.message;
            ASSERT_EQ(first_difference(want, plot_bytes(out)), "") << row.job;
            EXPECT_EQ(out.records, conversion->records);
            EXPECT_EQ(out.features, conversion->features);
            // An ASSERT, since the loop below indexes both lists by the same number.
            ASSERT_EQ(out.note_count, conversion->report.notes().size()) << row.job;
            for (size_t i = 0; i < out.note_count; ++i) {
                const zub3::ConversionNote& n = conversion->report.notes()[i];
                EXPECT_EQ(out.notes[i].kind, static_cast<int>(n.kind));
                EXPECT_EQ(out.notes[i].record, n.record);
                EXPECT_EQ(out.notes[i].near_record, n.by);
                EXPECT_EQ(out.notes[i].distance, n.distance);
            }
            ++converted;
            continue;
        }
        ASSERT_FALSE(job.ok()) << row.job;
        const zub3::Status& status = job.status();
        const std::string words = zubview_words(file);
        EXPECT_EQ(status.message(), words) << row.job;
        EXPECT_EQ(status.offset(), byte_in(words)) << row.job;
        const zub3::Result<zub3::Job> from_bytes = zub3::read_job(bytes);
        ASSERT_FALSE(from_bytes.ok());
        EXPECT_EQ(from_bytes.status().message(), status.message());
        EXPECT_EQ(from_bytes.status().kind(), status.kind());
        // The C return value, the kind in the C error and the C++ enum have to agree as numbers,
        // not just in name.
        EXPECT_EQ(kind, static_cast<int>(status.kind())) << row.job;
        EXPECT_EQ(error.kind, kind);
        EXPECT_EQ(error.offset, status.offset());
        EXPECT_EQ(std::string(error.message), status.message());
        // A failed conversion must clear the plot pointer, or a caller could read the bytes of an
        // earlier one.
        EXPECT_EQ(out.plot, nullptr);
        ++failed;
    }
    // Fixed totals, 1184 jobs in all, so that a manifest that is cut short or misread cannot pass
    // with fewer comparisons. Adding jobs to the set means changing them.
    EXPECT_EQ(converted, 1135);
    EXPECT_EQ(failed, 49);
}

// The range sequence through one kept state in each API; forgetting it
// gives what a fresh converter gives.
TEST(Api, RangeSequenceThroughOneConverter) {
    // Neither converter is told to forget inside the loop, so every row depends on the rows before
    // it. The sequence has to run in file order and whole, and a mismatch stops the test at once,
    // because the rows after it would mean little.
    zub3::Converter converter;
    CConverter c;
    const auto rows = read_tsv(kGolden / "range" / "sequence.tsv", true);
    ASSERT_GT(rows.size(), 1000u);
    for (const ManifestRow& row : rows) {
        const std::vector<uint8_t> bytes = read_bytes(kGolden / "batch" / row.source);
        // Rows marked "yes" have a plot of their own under range/. For the others the kept state
        // makes no difference, and the plot of the source job in batch/ is expected.
        const std::vector<uint8_t> want =
            read_bytes(row.second == "yes" ? kGolden / "range" / plot_name(row.job)
                                           : kGolden / "batch" / plot_name(row.source));
        const zub3::Result<zub3::Job> job = zub3::read_job(bytes);
        ASSERT_TRUE(job.ok());
        const zub3::Result<zub3::Conversion> conversion = converter.convert(*job);
        ASSERT_TRUE(conversion.ok());
        ASSERT_EQ(first_difference(want, conversion->plot), "") << row.job;
        zub3_conversion out;
        // Also shows that the error argument may be null.
        ASSERT_EQ(zub3_convert(c.handle, bytes.data(), bytes.size(), &out, nullptr), ZUB3_OK);
        ASSERT_EQ(first_difference(want, plot_bytes(out)), "") << row.job;
    }
    // Picks a job whose plot does depend on the kept state; with any other job, forgetting could
    // do nothing and still pass. The sequence has to contain at least one such row.
    const ManifestRow& first_kept = *std::find_if(
        rows.begin(), rows.end(), [](const ManifestRow& r) { return r.second == "yes"; });
    const std::vector<uint8_t> bytes = read_bytes(kGolden / "batch" / first_kept.source);
    const std::vector<uint8_t> batch = read_bytes(kGolden / "batch" / plot_name(first_kept.source));
    // Both converters still carry the last row's state here, so getting the batch plot proves that
    // it was dropped.
    converter.forget_previous_job();
    zub3::Conversion into;
    // Uses the overload that writes into a Conversion the caller holds, where the loop above took
    // the one that returns a result.
    ASSERT_TRUE(converter.convert(*zub3::read_job(bytes), into).ok());
    EXPECT_EQ(first_difference(batch, into.plot), "");
    zub3_converter_forget_previous_job(c.handle);
    zub3_conversion out;
    ASSERT_EQ(zub3_convert(c.handle, bytes.data(), bytes.size(), &out, nullptr), ZUB3_OK);
    EXPECT_EQ(first_difference(batch, plot_bytes(out)), "");
}

// Converters share nothing: eight threads at once, each with its own handle
// and each starting at its own place in the set, give the reference bytes.
// CI runs this under ThreadSanitizer.
TEST(Api, CConvertersOnEightThreadsAtOnce) {
    struct Entry {
        std::vector<uint8_t> job;
        std::vector<uint8_t> plot;
    };
    // Filled before the first thread starts and only read from then on, so the threads need no
    // lock for it.
    std::vector<Entry> entries;
    for (const ManifestRow& row : batch_rows()) {
        if (row.status == 1) {
            entries.push_back({read_bytes(kGolden / "batch" / row.job),
                               read_bytes(kGolden / "batch" / plot_name(row.job))});
        }
    }
    constexpr int kThreads = 8;
    // -1 marks a thread that could not create its converter, which differs from 0 for one that ran
    // without a mismatch. Each thread writes its own element, so no lock is needed here either.
    std::vector<int> mismatches(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&entries, &mismatches, t] {
            zub3_converter* handle = nullptr;
            if (zub3_converter_create(&handle) != ZUB3_OK) {
                return;
            }
            int bad = 0;
            for (size_t k = 0; k < entries.size(); ++k) {
                // Starts thread t at t eighths of the set and wraps round. With 1135 entries
                // thread 1 starts at 141 and thread 7 at 993, which comes back to entry 0 when k
                // is 142. The threads thus work on different jobs at the same moment.
                const Entry& e = entries[(k + static_cast<size_t>(t) * entries.size() / kThreads) %
                                         entries.size()];
                zub3_converter_forget_previous_job(handle);
                zub3_conversion out;
                zub3_error error;
                // Mismatches are counted here and checked after the joins, so the test's
                // assertions stay on the main thread.
                if (zub3_convert(handle, e.job.data(), e.job.size(), &out, &error) != ZUB3_OK ||
                    plot_bytes(out) != e.plot) {
                    ++bad;
                }
            }
            zub3_converter_destroy(handle);
            mismatches[t] = bad;
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

// A plot decoded by each API: the same header fields, features and points,
// and the fields where the format puts them.
TEST(Api, PlotsReadAlikeThroughCppAndC) {
    int read = 0;
    for (const ManifestRow& row : batch_rows()) {
        // Takes every seventh plot to save time. read counts all rows with status 1, not the plots
        // decoded, and the order of the condition keeps damaged rows from advancing it. With 1135
        // good rows it takes numbers 0, 7 and so on to 1134, which is 163 plots.
        if (row.status != 1 || (read++ % 7) != 0) {
            continue;
        }
        const std::vector<uint8_t> bytes = read_bytes(kGolden / "batch" / plot_name(row.job));
        const zub3::Result<zub3::Plot> plot = zub3::read_plot(bytes);
        ASSERT_TRUE(plot.ok()) << row.job << ": " << plot.status().message();
        EXPECT_TRUE(plot->closed);
        EXPECT_EQ(plot->size, bytes.size());
        zub3_plot* cp = nullptr;
        ASSERT_EQ(zub3_read_plot(bytes.data(), bytes.size(), &cp, nullptr), ZUB3_OK);
        zub3_plot_header h;
        ASSERT_EQ(zub3_plot_get_header(cp, &h), ZUB3_OK);
        EXPECT_EQ(std::memcmp(h.bytes, bytes.data(), 256), 0);
        int32_t min_x;
        // Reads the field straight from the file's bytes, so that the check does not rest on
        // either API's decoding. memcpy avoids an unaligned access.
        std::memcpy(&min_x, bytes.data() + 4, 4);
        EXPECT_EQ(h.ext_min_x, min_x);
        // Relations the format keeps between header fields: an ext_min_x of 1000 goes with a
        // view_x of 500, and a max_x_raw of 3000 with an ext_max_x of 3200.
        EXPECT_EQ(h.view_x, h.ext_min_x - 500);
        EXPECT_EQ(h.max_x_raw + 200, h.ext_max_x);
        EXPECT_EQ(h.feature_count, plot->header.get16(zub3::PH_FEATURE_COUNT));
        ASSERT_EQ(zub3_plot_feature_count(cp), plot->features.size());
        for (size_t f = 0; f < plot->features.size(); ++f) {
            const zub3::PlotFeature& pf = plot->features[f];
            zub3_feature cf;
            ASSERT_EQ(zub3_plot_get_feature(cp, f, &cf), ZUB3_OK);
            EXPECT_EQ(cf.offset, pf.offset);
            EXPECT_EQ(cf.origin_x, pf.hdr.lOrg_x);
            EXPECT_EQ(cf.max_y, pf.hdr.iMax_y);
            EXPECT_EQ(cf.data_len, pf.data_len);
            ASSERT_EQ(cf.point_count, pf.points.size());
            for (size_t p = 0; p < pf.points.size(); ++p) {
                zub3_point cpnt;
                ASSERT_EQ(zub3_plot_get_point(cp, f, p, &cpnt), ZUB3_OK);
                EXPECT_EQ(cpnt.offset, pf.points[p].offset);
                EXPECT_EQ(cpnt.type, pf.points[p].type);
                EXPECT_EQ(cpnt.x, pf.points[p].x);
                EXPECT_EQ(cpnt.has_ctl, pf.points[p].has_ctl ? 1 : 0);
                // Compared for points without control points too, so both APIs have to leave the
                // same value there.
                EXPECT_EQ(cpnt.c2y, pf.points[p].ctl.iC2y);
            }
            zub3_point none;
            // The index one past the last point has to be refused, also for a feature that has no
            // points.
            EXPECT_EQ(zub3_plot_get_point(cp, f, pf.points.size(), &none),
                      ZUB3_ERROR_INVALID_ARGUMENT);
        }
        zub3_plot_destroy(cp);
    }
    EXPECT_GT(read, 100);
}

// Damaged plots: the kind, the byte and the words zubview prints, in both.
TEST(Api, DamagedPlotsSayWhatZubviewSays) {
    ScratchDir dir("zub-api");
    const std::vector<uint8_t> good = read_bytes(kGolden / "batch" / "0001.plt");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        zub3::ErrorKind kind;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // Each case damages the same good plot in one way: 100 bytes end inside the 256-byte header,
    // 300 bytes end inside the first block after it, dropping the last 32 bytes removes the
    // closing block, and one byte more follows it.
    const Case cases[] = {
        {"short header", {good.begin(), good.begin() + 100}, zub3::ErrorKind::plot_short_header},
        {"cut block", {good.begin(), good.begin() + 300}, zub3::ErrorKind::block_cut_short},
        {"no closing block", {good.begin(), good.end() - 32}, zub3::ErrorKind::no_closing_block},
        {"trailing byte", trailing, zub3::ErrorKind::trailing_bytes},
    };
    // A real plot whose pointer each failing call is given to overwrite. If cp started as null,
    // the check that a failure sets it to null would prove nothing. held keeps the pointer, so the
    // plot can still be destroyed at the end.
    zub3_plot* held = nullptr;
    ASSERT_EQ(zub3_read_plot(good.data(), good.size(), &held, nullptr), ZUB3_OK);
    for (const Case& c : cases) {
        const fs::path file = dir / "damaged.plt";
        test_support::write_bytes(file, c.bytes);
        const zub3::Result<zub3::Plot> plot = zub3::read_plot(c.bytes);
        ASSERT_FALSE(plot.ok()) << c.what;
        EXPECT_EQ(plot.status().kind(), c.kind) << c.what;
        EXPECT_EQ(plot.status().message(), zubview_words(file)) << c.what;
        // rfind from position 0 finds the text at the very start or not at all, so this demands
        // that the words begin with the same offset that the status gives.
        EXPECT_EQ(plot.status().message().rfind(
                      "offset " + std::to_string(plot.status().offset()) + ": expected ", 0),
                  0u)
            << c.what;
        zub3_plot* cp = held; // a failure sets it to null
        zub3_error error;
        EXPECT_EQ(zub3_read_plot(c.bytes.data(), c.bytes.size(), &cp, &error),
                  static_cast<int>(c.kind));
        EXPECT_EQ(cp, nullptr);
        EXPECT_EQ(error.offset, plot.status().offset());
        EXPECT_EQ(std::string(error.message), plot.status().message());
        EXPECT_STREQ(zub3_error_kind_name(error.kind), zub3::error_kind_name(c.kind));
    }
    zub3_plot_destroy(held);
}

// The safe writer through both APIs: a plot replaces a file whole and keeps
// its mode; the failures are cannot_write with the system's error.
TEST(Api, WriteFileLikeThePrograms) {
    ScratchDir dir("zub-api");
    const std::vector<uint8_t> plot = read_bytes(kGolden / "batch" / "0002.plt");
    const fs::path target = dir / "out.plt";
    test_support::write_bytes(target, {1, 2, 3});
    // Set by chmod because the mode of a newly created file depends on the umask. 0640 is unlike
    // the usual default, so a writer that made a new file without carrying the mode over would be
    // noticed.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(zub3::write_file(target, plot).ok());
    EXPECT_EQ(read_bytes(target), plot);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const fs::path c_target = dir / "c.plt";
    zub3_error error;
    ASSERT_EQ(zub3_write_file(c_target.c_str(), plot.data(), plot.size(), &error), ZUB3_OK);
    EXPECT_EQ(read_bytes(c_target), plot);
    // error was not initialised, so an empty message shows that success fills it in as well.
    EXPECT_STREQ(error.message, "");

    // A directory as the target gives EISDIR; the C call below names a directory that does not
    // exist and gives ENOENT. Both have to arrive as cannot_write with the system's number kept.
    const zub3::Status into_dir = zub3::write_file(dir.path(), plot);
    EXPECT_EQ(into_dir.kind(), zub3::ErrorKind::cannot_write);
    EXPECT_EQ(into_dir.sys_error(), EISDIR);
    EXPECT_EQ(into_dir.message(), std::strerror(EISDIR));
    EXPECT_EQ(zub3_write_file((dir / "none" / "x.plt").c_str(), plot.data(), plot.size(), &error),
              ZUB3_ERROR_CANNOT_WRITE);
    EXPECT_EQ(error.sys_error, ENOENT);
    // No temporary file left beside the targets.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Null pointers and bad indexes are errors, never a crash; names for every
// value and "unknown" outside them.
TEST(Api, CArgumentsAreChecked) {
    zub3_conversion out;
    zub3_error error;
    const uint8_t byte = 0;
    CConverter c;
    EXPECT_EQ(zub3_converter_create(nullptr), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_convert(nullptr, &byte, 1, &out, &error), ZUB3_ERROR_INVALID_ARGUMENT);
    // Null with a length of 5 is a bad argument, but null with a length of 0 is an empty file:
    // further down it reaches the reader, which reports a short header at byte 0.
    EXPECT_EQ(zub3_convert(c.handle, nullptr, 5, &out, &error), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_convert(c.handle, &byte, 1, nullptr, &error), ZUB3_ERROR_INVALID_ARGUMENT);
    // The error is filled in even when the pointer for the result is the bad argument.
    EXPECT_EQ(error.kind, ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_convert(c.handle, nullptr, 0, &out, &error), ZUB3_ERROR_SHORT_HEADER);
    EXPECT_STREQ(error.message, "the file ends at byte 0, inside the name and header blocks "
                                "(282 bytes)");
    EXPECT_EQ(zub3_write_file(nullptr, &byte, 1, &error), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_read_plot(&byte, 1, nullptr, &error), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_plot_get_header(nullptr, nullptr), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_plot_feature_count(nullptr), 0u);
    // These three return nothing; the check is that they come back from a null handle. CConverter
    // relies on this for destroy when its creation failed.
    zub3_converter_forget_previous_job(nullptr);
    zub3_converter_destroy(nullptr);
    zub3_plot_destroy(nullptr);

    // The position is the number of the kind, from 0 for "none" to 18 for "invalid-argument", and
    // the loop uses it as the index. A new kind needs its name here at the same place, and moving
    // one changes a number that C callers compare with.
    const char* error_names[] = {"none",
                                 "cannot-open",
                                 "short-header",
                                 "short-parameters",
                                 "count-too-large",
                                 "records-cut-short",
                                 "plot-short-header",
                                 "bad-header",
                                 "no-closing-block",
                                 "short-feature-header",
                                 "block-cut-short",
                                 "short-contour-record",
                                 "bad-point-type",
                                 "short-control-record",
                                 "trailing-bytes",
                                 "cannot-write",
                                 "plot-too-large",
                                 "out-of-memory",
                                 "invalid-argument"};
    for (int k = 0; k <= ZUB3_ERROR_INVALID_ARGUMENT; ++k) {
        EXPECT_STREQ(zub3_error_kind_name(k), error_names[k]) << k;
    }
    const char* note_names[] = {"ignored-type",           "dropped-near",
                                "straight-near-start",    "straight-fit-failed",
                                "first-segment-straight", "curve-far-outside"};
    for (int k = 0; k <= ZUB3_NOTE_CURVE_FAR_OUTSIDE; ++k) {
        EXPECT_STREQ(zub3_note_kind_name(k), note_names[k]) << k;
    }
    for (int k : {-1, ZUB3_ERROR_INVALID_ARGUMENT + 1}) {
        EXPECT_STREQ(zub3_error_kind_name(k), "unknown");
    }
    EXPECT_STREQ(zub3_note_kind_name(ZUB3_NOTE_CURVE_FAR_OUTSIDE + 1), "unknown");
}

// The job's bytes with its count set to n: what a salvage must convert alike.
std::vector<uint8_t> with_count(std::vector<uint8_t> job, int16_t n) {
    std::memcpy(job.data() + zub3::JOB_PARAM_OFFSET, &n, sizeof n);
    return job;
}

// Every damaged reference job through the salvaging call: a job whose records
// end early converts as the same job with its count rewritten to the whole
// records there are; one cut short before its records still fails.
TEST(Api, SalvageConvertsTheWholeRecordsOfDamagedJobs) {
    CConverter c;
    int salvaged = 0;
    for (const ManifestRow& row : batch_rows()) {
        if (row.status != 0) {
            continue;
        }
        SCOPED_TRACE(row.job);
        const auto job = read_bytes(kGolden / "batch" / row.job);
        zub3_conversion out{};
        zub3_error plain{};
        // The plain call has to fail first; its kind and offset are what the salvage must report
        // as the damage.
        ASSERT_NE(zub3_convert(c.handle, job.data(), job.size(), &out, &plain), ZUB3_OK);
        zub3_salvage salvage{};
        zub3_error error{};
        // Drops what the previous row's conversion left, so that both conversions of this row
        // start alike.
        zub3_converter_forget_previous_job(c.handle);
        const int status =
            zub3_convert_salvaging(c.handle, job.data(), job.size(), &out, &salvage, &error);
        // Without a complete header and parameter block there is no count and no record to keep,
        // so salvaging gives the same error as the plain read.
        if (plain.kind == ZUB3_ERROR_SHORT_HEADER || plain.kind == ZUB3_ERROR_SHORT_PARAMETERS) {
            EXPECT_EQ(status, plain.kind);
            EXPECT_EQ(salvage.salvaged, 0);
            continue;
        }
        ASSERT_EQ(status, ZUB3_OK) << error.message;
        ASSERT_EQ(salvage.salvaged, 1);
        EXPECT_EQ(salvage.damage, plain.kind);
        EXPECT_EQ(salvage.offset, plain.offset);
        EXPECT_LT(salvage.kept, salvage.declared);
        EXPECT_EQ(out.records, salvage.kept);
        EXPECT_EQ(std::string(salvage.message), "kept " + std::to_string(salvage.kept) + " of " +
                                                    std::to_string(salvage.declared) +
                                                    " records, the file ends at byte " +
                                                    std::to_string(job.size()));
        // Copied now, because the second conversion below writes to out again through the same
        // handle.
        const std::vector<uint8_t> got = plot_bytes(out);
        // With 10 records declared and 7 whole ones present, the count becomes 7. The bytes of a
        // cut record stay behind the seventh, and the plain read has to accept the file all the
        // same.
        const auto rewritten = with_count(job, static_cast<int16_t>(salvage.kept));
        zub3_converter_forget_previous_job(c.handle);
        ASSERT_EQ(zub3_convert(c.handle, rewritten.data(), rewritten.size(), &out, nullptr),
                  ZUB3_OK);
        EXPECT_EQ(got, plot_bytes(out)) << first_difference(got, plot_bytes(out));
        ++salvaged;
    }
    EXPECT_EQ(salvaged, 22) << "21 with records cut short, 1 with a count above 3600";
    // A whole job: converted as zub3_convert converts it, nothing salvaged.
    const auto whole = read_bytes(kGolden / "batch/0001.job");
    zub3_conversion out{};
    zub3_salvage salvage{};
    // Starts at a value that is neither answer, so the 0 checked below must have been written by
    // the call.
    salvage.salvaged = 7;
    zub3_converter_forget_previous_job(c.handle);
    ASSERT_EQ(zub3_convert_salvaging(c.handle, whole.data(), whole.size(), &out, &salvage, nullptr),
              ZUB3_OK);
    EXPECT_EQ(salvage.salvaged, 0);
    EXPECT_EQ(plot_bytes(out), read_bytes(kGolden / "batch/0001.plt"));
}

// The table of reason codes through both APIs: the error kinds' names
// first, each code once.
TEST(Api, ReasonCodesBeginWithTheErrorKinds) {
    const auto codes = zub3::reason_codes();
    ASSERT_EQ(zub3_reason_code_count(), codes.size());
    std::vector<std::string> seen;
    for (size_t i = 0; i < codes.size(); ++i) {
        zub3_reason_code c{};
        ASSERT_EQ(zub3_reason_code_get(i, &c), ZUB3_OK);
        EXPECT_STREQ(c.code, codes[i].code);
        EXPECT_GT(std::strlen(c.words), 10u) << c.code;
        EXPECT_GT(std::strlen(c.emitted_by), 5u) << c.code;
        // Looks for the code among those already seen before adding it, so a code listed twice
        // fails at its second place.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), c.code), seen.end()) << c.code;
        seen.emplace_back(c.code);
        // Compares addresses, not text: the lookup has to return the table's own entry.
        EXPECT_EQ(zub3::find_reason_code(c.code), &codes[i]);
        if (static_cast<int>(i) < ZUB3_ERROR_INVALID_ARGUMENT) {
            EXPECT_STREQ(c.code, zub3_error_kind_name(static_cast<int>(i) + 1));
        }
    }
    zub3_reason_code c{};
    EXPECT_EQ(zub3_reason_code_get(codes.size(), &c), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3_reason_code_get(0, nullptr), ZUB3_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zub3::find_reason_code("no-such-code"), nullptr);
    for (const char* code : {"target-collision", "stray-plot", "checksum-differs"}) {
        EXPECT_NE(zub3::find_reason_code(code), nullptr) << code;
    }
}

// Compares three sources: the program's output, the version built into the shared library and the
// macros of the header compiled here. A library and a header from different builds would differ.
// Output without a newline gives an empty first line, because npos + 1 is 0, and fails the
// comparison.
TEST(Api, VersionIsTheProgramsVersion) {
    const auto r = run_process({ZUB3TOTD_BIN, "--version"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              std::string("zub3totd ") + zub3_version() + "\n");
    EXPECT_STREQ(zub3_version(), ZUB3_VERSION_STRING);
    EXPECT_STREQ(zub3::version(), ZUB3_VERSION_STRING);
    EXPECT_EQ(std::to_string(ZUB3_VERSION_MAJOR) + "." + std::to_string(ZUB3_VERSION_MINOR) + "." +
                  std::to_string(ZUB3_VERSION_PATCH),
              ZUB3_VERSION_STRING);
}

} // namespace
