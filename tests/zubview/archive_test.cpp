// The index of a migrated archive: the migration report in both forms, the
// pairing of plots with jobs and report rows, the pages and their bounds.
#include "job_reader.h"
#include "plot_fixture.h"
#include "plot_writer.h"
#include "test_support.h"
#include "zv_pool.h"
#include "zv_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace zub3;
using zubview_test::plot_of;

namespace {

namespace fs = std::filesystem;
using test_support::count_of;
using test_support::JobRecord;
using test_support::ScratchDir;

// Rings of 40 records, straight and arc points in turn; with ignored, one
// record of each ring of a type the converter does not know.
std::vector<JobRecord> rings(int count, bool ignored = false) {
    std::vector<JobRecord> recs;
    const double pi = std::acos(-1.0);
    // Record i is point k of ring r: i = 85 is point 5 of ring 2. A count that is no multiple of
    // 40 leaves the last ring unfinished.
    for (int i = 0; i < count; ++i) {
        const int r = i / 40;
        const int k = i % 40;
        // Dividing by 39 and not 40 brings the last point, k = 39, round to the full turn, so each
        // whole ring ends on the coordinates it began with.
        const double a = 2 * pi * k / 39;
        // 16 begins a ring, then 17 at odd and 33 at even k. With ignored, 99 takes the place of
        // the 17 at k = 5, so a job of 80 records has two of them, at 5 and 45, and 78 points are
        // left.
        const uint8_t type = k == 0 ? 16 : ignored && k == 5 ? 99 : (k % 2 == 1 ? 17 : 33);
        // Centres stand 1000 apart, ten to a row, and the radius is 300, so rings do not touch.
        // Ring 12 is centred on (2000, 1000). The largest job here has 90 rings and reaches 9300,
        // well within int16_t.
        recs.push_back({type, 0,
                        static_cast<int16_t>(std::lround(1000 * (r % 10) + 300 * std::cos(a))),
                        static_cast<int16_t>(std::lround(1000 * (r / 10) + 300 * std::sin(a))), 0});
    }
    return recs;
}

// The value of attribute name in tag, "" without it.
std::string attr(const std::string& tag, const std::string& name) {
    // The space in front keeps a short name from matching the end of a longer one, such as
    // "number" in "data-number". The 3 added below is that space, the equals sign and the opening
    // quote.
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + name.size() + 3;
    return tag.substr(from, tag.find('"', from) - from);
}

// The entries of a page in order, as "status:number": its cards (figure),
// or its problem rows (tr).
std::vector<std::string> listed(const std::string& html, const std::string& tag_name = "") {
    std::vector<std::string> out;
    const std::string open = (tag_name.empty() ? "" : "<" + tag_name + " ") + "class=\"entry ";
    for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        // tag has to begin with the space before class, since attr looks for one. Without a tag
        // name the match starts at class, so the space is one back; for "<tr class" it is three
        // on, past the bracket and the two letters.
        const size_t from = tag_name.empty() ? at - 1 : at + tag_name.size() + 1;
        const std::string tag = html.substr(from, html.find('>', from) - from);
        const std::string status = attr(tag, "data-status");
        // The class and data-status say the same thing twice, for the styling and for scripts; a
        // page where they differ is reported from here.
        EXPECT_EQ(attr(tag, "class"), "entry " + status);
        out.push_back(status + ":" + attr(tag, "data-number"));
    }
    return out;
}

} // namespace

// ---- the migration report ----

// The index writes its sheets beside the drawing: the work beside runs once,
// on the calling thread, and every item still runs once, with one thread or
// many, and rounds after it start clean.
TEST(Pool, WorkBesideTheItemsOnTheCallingThread) {
    for (const int threads : {1, 4}) {
        ZV_POOL pool(threads);
        // The same pool is used three times over with fresh counters, so an item or a side job
        // left from one round would show up in the next.
        for (int round = 0; round < 3; ++round) {
            std::vector<std::atomic<int>> seen(500);
            std::atomic<int> bad_worker{0};
            // A plain int is enough, unlike the counters of the items, because the work beside
            // runs on this thread. The thread id is kept to check just that.
            int beside = 0;
            std::thread::id beside_on;
            pool.run(
                seen.size(),
                [&](size_t i, int worker) {
                    if (worker < 0 || worker >= threads) {
                        ++bad_worker;
                    }
                    ++seen[i];
                },
                [&] {
                    ++beside;
                    beside_on = std::this_thread::get_id();
                });
            EXPECT_EQ(beside, 1) << threads;
            EXPECT_EQ(beside_on, std::this_thread::get_id()) << threads;
            EXPECT_EQ(bad_worker, 0) << threads;
            // Exactly one for each of the 500 items: a skipped item would leave 0, and one handed
            // to two workers 2.
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& n) { return n == 1; }))
                << threads << " threads, round " << round;
        }
    }
}

TEST(Report, BothFormsGiveTheSameRows) {
    // The header mixes upper and lower case, hyphens and underscores, and ends in a column the
    // reader does not know. Among the rows are a quoted comma, doubled quotes, empty fields and
    // one line ending in CR LF.
    const std::string csv =
        "Source,TARGET,Status,reason,records,Features,ignored_type,Dropped-Near,"
        "straight-fit-failed,extra\n"
        "a/0001.job,p/0001.plt,converted,,40,2,0,0,0,x\n"
        "a/0002.job,p/0002.plt,converted with notes,,40,2,3,1,0,x\n"
        "\"a/00,3.job\",p/0003.plt,failed,\"record 12 of 40 is \"\"cut\"\" short\",40,0,0,0,0,\n"
        "a/0004.job,p/0004.plt,Skipped,exists,,,,,,\r\n"
        "a/0005.job,p/0005.plt,converted-with-notes,,40,1,0,0,2,\n"
        "a/0006.job,p/0006.plt,notes,,40,1,1,0,0,\n";
    // Notes come here as a nested object and as flat keys, "straight_fit_failed" and
    // "notes_ignored_type". Unknown keys are passed over with whatever they hold, and the blank
    // line gives no row.
    const std::string jsonl =
        "{\"source\":\"a/0001.job\",\"target\":\"p/0001.plt\",\"status\":\"converted\","
        "\"records\":40,\"features\":2,\"unknown\":[1,{\"x\":2}]}\n"
        "{\"Source\":\"a/0002.job\",\"target\":\"p/0002.plt\",\"status\":\"converted with notes\","
        "\"records\":40,\"features\":2,\"notes\":{\"ignored-type\":3,\"dropped_near\":1}}\n"
        "\n"
        "{\"source\":\"a/00,3.job\",\"target\":\"p/0003.plt\",\"status\":\"failed\","
        "\"reason\":\"record 12 of 40 is \\\"cut\\\" short\",\"records\":40,\"features\":0}\n"
        "{\"source\":\"a/0004.job\",\"target\":\"p/0004.plt\",\"status\":\"Skipped\","
        "\"reason\":\"exists\",\"records\":null}\n"
        "{\"source\":\"a/0005.job\",\"target\":\"p/0005.plt\",\"status\":\"converted-with-notes\","
        "\"features\":1,\"straight_fit_failed\":2}\n"
        "{\"source\":\"a/0006.job\",\"target\":\"p/"
        "0006.plt\",\"status\":\"notes\",\"notes_ignored_type\":1}\n";
    ScratchDir tmp("zubview-report");
    for (const std::string name : {"r.csv", "r.jsonl"}) {
        SCOPED_TRACE(name);
        test_support::write_text(tmp / name, name == "r.csv" ? csv : jsonl);
        std::vector<ZV_REPORT_ROW> rows;
        std::string err;
        ASSERT_TRUE(zv_read_report((tmp / name).string(), rows, err)) << err;
        ASSERT_EQ(rows.size(), 6u);
        // "converted with notes", "converted-with-notes" and plain "notes" are one status, and
        // "Skipped" is taken despite its capital.
        const ZV_STATUS want[] = {ZV_STATUS::converted, ZV_STATUS::notes, ZV_STATUS::failed,
                                  ZV_STATUS::skipped,   ZV_STATUS::notes, ZV_STATUS::notes};
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].status, want[i]) << i;
        }
        EXPECT_EQ(rows[0].target, "p/0001.plt");
        EXPECT_EQ(rows[0].records, 40);
        EXPECT_EQ(rows[0].features, 2);
        EXPECT_EQ(rows[1].source, "a/0002.job");
        EXPECT_EQ(rows[1].notes[static_cast<size_t>(NoteKind::ignored_type)], 3);
        EXPECT_EQ(rows[1].notes[static_cast<size_t>(NoteKind::dropped_near)], 1);
        EXPECT_EQ(rows[2].source, "a/00,3.job");
        EXPECT_EQ(rows[2].reason, "record 12 of 40 is \"cut\" short");
        // -1 stands for a count that was not given, so it differs from a true 0. It comes from the
        // empty CSV field and from the JSON null alike.
        EXPECT_EQ(rows[3].records, -1);
        EXPECT_EQ(rows[3].reason, "exists");
        EXPECT_EQ(rows[4].notes[static_cast<size_t>(NoteKind::straight_fit_failed)], 2);
        EXPECT_EQ(rows[5].notes[static_cast<size_t>(NoteKind::ignored_type)], 1);
    }
}

TEST(Report, FaultsNameTheLine) {
    const struct {
        const char* name;
        const char* text;
        const char* said;
    } cases[] = {
        {"status.csv", "source,status\na.job,converted\nb.job,exploded\n",
         "status.csv:3: unknown status \"exploded\""},
        {"header.csv", "source,target\na.job,a.plt\n",
         "header.csv:1: expected a header row with a status field"},
        {"empty.csv", "", "empty.csv: empty report"},
        {"cut.jsonl", "{\"status\":\"converted\"}\n{\"status\":\"converted\"\n",
         "cut.jsonl:2: column"},
        {"word.jsonl", "{\"status\":\"done\"}\n",
         "word.jsonl:1: column 17: unknown status \"done\""},
        {"tail.jsonl", "{\"status\":\"converted\"} x\n",
         "tail.jsonl:1: column 24: expected the end"},
        {"brackets.jsonl", "\n\n{\"status\":\"converted\",\"a\":[1,{\"b\":]}]}\n",
         "brackets.jsonl:3: column"},
        {"blank.csv", "\n\nsource,target\n", "blank.csv:3: expected a header row"},
        {"multi.csv", "source,status\n\"a\nb\",converted\nc,exploded\n",
         "multi.csv:4: unknown status"},
    };
    ScratchDir tmp("zubview-report");
    for (const auto& c : cases) {
        test_support::write_text(tmp / c.name, c.text);
        std::vector<ZV_REPORT_ROW> rows;
        std::string err;
        EXPECT_FALSE(zv_read_report((tmp / c.name).string(), rows, err)) << c.name;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
    }
}

// The reader's bounds: JSON nested to any depth costs no stack, a record
// has a length limit, a header a field limit, and the rows come out the same
// whatever the size of the reads that bring the bytes in.
TEST(Report, DepthAndSizeBounds) {
    // Puts a value nested 100,000 levels deep before an ordinary field, so that the reason can be
    // read only if the reader finds the end of the deep one. The object form takes about 600,000
    // bytes, which keeps the line under the length limit.
    const auto deep = [](const char* open, const char* close) {
        std::string s = "{\"status\":\"failed\",\"deep\":";
        for (int i = 0; i < 100000; ++i) {
            s += open;
        }
        for (int i = 0; i < 100000; ++i) {
            s += close;
        }
        return s + ",\"reason\":\"why\"}\n";
    };
    const std::string objects = deep("{\"a\":", "}");
    const std::string arrays = deep("[", "]");
    // Nested deeper than the line's object and one level down: skipped.
    const std::string kept = "{\"status\":\"notes\",\"notes\":{\"ignored-type\":2,\"x\":{"
                             "\"dropped-near\":9}},\"reason\":\"a\\u00e9\\ud83d\\ude00\\ud800\"}\n";
    // The reason alone is as long as a whole record may be, so the line around it is over the
    // limit for certain.
    const std::string long_line = "{\"status\":\"converted\",\"reason\":\"" +
                                  std::string(ZV_REPORT_MAX_RECORD, 'x') + "\"}\n";
    // status and then as many more columns as are allowed in all, so the header has one too many:
    // 1025 against the limit of 1024.
    std::string wide = "status";
    for (size_t i = 0; i < ZV_REPORT_MAX_FIELDS; ++i) {
        wide += ",f" + std::to_string(i);
    }
    // The first field holds a comma, doubled quotes and a line break, all of which belong to its
    // value. The empty line between the two records is not a record.
    const std::string csv = "source,status,reason\n\"a,\"\"b\"\"\r\nc\",failed,\"x\"\n\n"
                            "d,converted,\n";
    // rows counts what is delivered before the end or the fault, so long.jsonl gives its first row
    // although the second line is refused.
    const struct {
        const char* name;
        std::string text;
        size_t rows;
        const char* error; // "" for none
    } cases[] = {
        {"objects.jsonl", objects + objects, 2, ""},
        {"arrays.jsonl", arrays, 1, ""},
        {"kept.jsonl", kept, 1, ""},
        {"long.jsonl", kept + long_line, 1, "long.jsonl:2: a line longer than 1 MiB"},
        {"long.csv", "status\n\"" + std::string(ZV_REPORT_MAX_RECORD, 'x') + "\"\n", 0,
         "long.csv:2: a record longer than 1 MiB"},
        {"wide.csv", wide + "\nconverted\n", 0, "wide.csv:1: more than 1024 fields"},
        {"quoted.csv", csv, 2, ""},
    };
    ScratchDir tmp("zubview-report-bounds");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<ZV_REPORT_ROW>> forms;
        // One byte at a time splits every escape, quote and line ending between two reads, 7 cuts
        // at shifting places, and 65536 takes the short texts in one piece.
        for (const size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
            ZV_REPORT_READER reader;
            reader.open_bytes({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()},
                              c.name, chunk);
            std::vector<ZV_REPORT_ROW> rows;
            ZV_REPORT_ROW row;
            std::string err;
            while (reader.next(row, err)) {
                rows.push_back(row);
            }
            // rfind at position 0 tests for a prefix. An empty expectation would match any
            // message, so the next line checks that there is an error exactly when one is
            // expected.
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << chunk << ": " << err;
            EXPECT_EQ(std::string(c.error).empty(), err.empty()) << err;
            EXPECT_FALSE(reader.next(row, err)) << "nothing after the end or a fault";
            forms.push_back(rows);
        }
        // And from a file, as the program reads it.
        test_support::write_text(tmp / c.name, c.text);
        std::vector<ZV_REPORT_ROW> rows;
        std::string err;
        // After a fault this returns false but keeps the rows read before it, which is why they
        // can be compared with those of the reader used directly.
        const bool read = zv_read_report((tmp / c.name).string(), rows, err);
        EXPECT_EQ(read, err.empty());
        forms.push_back(rows);
        for (const auto& f : forms) {
            EXPECT_EQ(f, forms[0]);
        }
        // Fatal where the checks before it are not: with the wrong number of rows the cases left
        // would say little.
        ASSERT_EQ(forms[0].size(), c.rows);
    }
    // What the rows hold.
    std::vector<ZV_REPORT_ROW> rows;
    std::string err;
    test_support::write_text(tmp / "r.jsonl", objects + kept);
    ASSERT_TRUE(zv_read_report((tmp / "r.jsonl").string(), rows, err)) << err;
    EXPECT_EQ(rows[0].status, ZV_STATUS::failed);
    EXPECT_EQ(rows[0].reason, "why") << "the field after the deep one is read";
    EXPECT_EQ(rows[1].status, ZV_STATUS::notes);
    EXPECT_EQ(rows[1].notes[static_cast<size_t>(NoteKind::ignored_type)], 2);
    EXPECT_EQ(rows[1].notes[static_cast<size_t>(NoteKind::dropped_near)], 0) << "nested deeper";
    // Three escapes in turn: a plain one, a surrogate pair joined into one character, and a high
    // surrogate without its partner, which becomes the replacement character.
    EXPECT_EQ(rows[1].reason, "a\u00e9\U0001F600\uFFFD");
    test_support::write_text(tmp / "r.csv", csv);
    // The vector still holds the two rows of the JSON report. They must be replaced and not added
    // to, as rows[0] below is the first CSV record.
    ASSERT_TRUE(zv_read_report((tmp / "r.csv").string(), rows, err)) << err;
    EXPECT_EQ(rows[0].source, "a,\"b\"\r\nc");
    EXPECT_EQ(rows[0].reason, "x");
    EXPECT_EQ(rows[1].source, "d");
}

// A report larger than any file the viewer reads whole (64 MiB) streams
// through in a few MiB: 300,000 rows of JSON Lines, read and counted.
TEST(Report, LargeReportInBoundedMemory) {
    ScratchDir tmp("zubview-report-large");
    const fs::path path = tmp / "r.jsonl";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Padding for the source path. It brings a row to 263 bytes, so 300,000 of them make about
        // 79 million, past the 64 MiB asserted below.
        const std::string pad(120, 'p');
        for (int i = 0; i < 300000; ++i) {
            std::fprintf(f,
                         "{\"source\":\"/archive/site/%s/%07d.job\",\"target\":\"/plots/%07d.plt\","
                         "\"status\":\"converted\",\"reason\":\"\",\"records\":40,"
                         "\"notes\":{\"ignored-type\":0}}\n",
                         pad.c_str(), i, i);
        }
        // Output is buffered, so a disk that filled up may show only when the file is closed.
        ASSERT_EQ(std::fclose(f), 0);
    }
    ASSERT_GT(fs::file_size(path), 64u << 20);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ZV_REPORT_READER reader;
    std::string err;
    ASSERT_TRUE(reader.open(path.string(), err)) << err;
    ZV_REPORT_ROW row;
    long rows = 0;
    std::string last;
    // One row is used over and over and just the last target is kept, so the test does not itself
    // hold the memory it is measuring.
    while (reader.next(row, err)) {
        ++rows;
        last = row.target;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(rows, 300000);
    EXPECT_EQ(last, "/plots/0299999.plt");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine: the peak says
    // nothing of the reader there.
    (void)before;
    (void)after;
#else
    // ru_maxrss is the highest resident size the process has had, in KiB on Linux, so the
    // difference is how far this read raised the peak. 16 MiB is a fraction of the file and leaves
    // no room for holding it whole.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kB more at the peak";
#endif
}

// ---- thumbnails ----

// A thumbnail's path data walked: "M" moves, "l" lines and "c" curves in
// relative integer steps, "h1" a dot. Every end point lies in the box.
struct THUMB_PATHS {
    long width = 0, height = 0;
    int points = 0; // a line's end one, a curve's three
    int lines = 0, curves = 0, contours = 0;
};

THUMB_PATHS walk_thumb(const std::string& svg) {
    THUMB_PATHS t;
    const size_t vb = svg.find("viewBox=\"");
    EXPECT_NE(vb, std::string::npos);
    // Without a readable viewBox there is no box to check against, so everything stays at zero and
    // the caller's checks fail.
    if (vb == std::string::npos ||
        std::sscanf(svg.c_str() + vb, "viewBox=\"0 0 %ld %ld\"", &t.width, &t.height) != 2) {
        return t;
    }
    // The space before d keeps the search from stopping at an attribute that ends in d, such as
    // id. Each path starts again from (0, 0) with no command.
    for (size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
        const char* p = svg.c_str() + at + 4;
        char cmd = 0;
        std::vector<long> nums;
        long x = 0, y = 0;
        const auto inside = [&] {
            EXPECT_TRUE(x >= 0 && y >= 0 && x <= t.width && y <= t.height) << x << "," << y;
        };
        // Applies the numbers gathered since the last command letter. One letter may be followed
        // by several groups, so "l1 2 3 4" is two lines, and a count that does not divide evenly
        // is reported.
        const auto flush = [&] {
            const size_t group = cmd == 'c' ? 6 : 2;
            EXPECT_EQ(nums.size() % group, 0u) << cmd;
            for (size_t i = 0; i + group <= nums.size(); i += group) {
                if (cmd == 'M') {
                    x = nums[i];
                    y = nums[i + 1];
                    ++t.contours;
                    ++t.points;
                } else {
                    // A curve has two control points and then its end, all relative to where it
                    // starts, so the last pair moves the position: "c1 2 3 4 5 6" goes on by (5,
                    // 6). The control points are not held to the box.
                    x += nums[i + group - 2];
                    y += nums[i + group - 1];
                    t.points += cmd == 'c' ? 3 : 1;
                    ++(cmd == 'c' ? t.curves : t.lines);
                }
                inside();
            }
            nums.clear();
        };
        while (*p != '"' && *p != '\0') {
            if (*p == 'M' || *p == 'l' || *p == 'c' || *p == 'h') {
                flush();
                cmd = *p++;
            } else if (*p == ' ') {
                ++p;
            } else {
                char* end = nullptr;
                // strtol stops at the first character that cannot continue the number, so a minus
                // sign separates as well as a space: "l3-4" reads as 3 and -4.
                const long v = std::strtol(p, &end, 10);
                EXPECT_NE(end, p) << "not a number: " << p;
                // Nothing was consumed, so p would stay where it is and the loop would never end.
                if (end == p) {
                    return t;
                }
                // The step of a dot is dropped: it counts neither as a line nor as a point and
                // does not move the position.
                if (cmd != 'h') {
                    nums.push_back(v);
                }
                p = end;
            }
        }
        // The closing quote ends the last command just as a letter would, so its numbers are still
        // to be applied.
        flush();
    }
    return t;
}

TEST(Thumbnail, BoundedWhateverTheJobAndInsideItsBox) {
    // One, ten and ninety rings against the same budget of 400 points. Ninety rings at three
    // points or more need at least 270, so even the largest job can keep all its rings, but with
    // few points to spare.
    for (const int records : {40, 400, 3600}) {
        SCOPED_TRACE(records);
        const std::vector<uint8_t> b = plot_of(test_support::job_bytes("rings", rings(records)));
        Plot plot;
        PlotError fault;
        ASSERT_TRUE(read_plot(b, plot, fault)) << fault.expected;
        const std::string svg = zv_plot_thumb(plot, 100, 400);
        const THUMB_PATHS t = walk_thumb(svg);
        EXPECT_EQ(std::max(t.width, t.height), 200) << "twice the display size";
        EXPECT_EQ(t.contours, static_cast<int>(plot.features.size())) << "every ring drawn";
        EXPECT_GE(t.points, static_cast<int>(plot.features.size()) * 3)
            << "every ring still a ring";
        EXPECT_LE(t.points, 400);
        // The size follows from the budget and not from the job: at most 9 bytes a point and 200
        // around them, 3800 for any of the three.
        EXPECT_LT(svg.size(), 400u * 9 + 200) << "a few bytes a point";
    }
}

// Curves stay curves: a circle is four curves at any budget that holds it,
// and rings of arc points are drawn with curves, not flattened to lines.
TEST(Thumbnail, CurvesStayCurvesAndCirclesRound) {
    Plot plot;
    PlotError fault;
    const std::vector<uint8_t> circle =
        plot_of(test_support::job_bytes("circle", {{64, 0, 0, 0, 1000}}));
    ASSERT_TRUE(read_plot(circle, plot, fault)) << fault.expected;
    // 13 is the least that holds a circle: one point for the move and three for each of the four
    // curves. A larger budget must not change the drawing.
    for (const int budget : {13, 600}) {
        const THUMB_PATHS t = walk_thumb(zv_plot_thumb(plot, 100, budget));
        EXPECT_EQ(t.curves, 4) << budget;
        EXPECT_EQ(t.lines, 0) << budget;
    }
    std::vector<JobRecord> arcs;
    for (int ring = 0; ring < 20; ++ring) {
        for (int k = 0; k < 36; ++k) {
            // Divided by 36, the last point stops ten degrees short of the first, unlike in rings
            // above where the two meet.
            const double a = 2 * std::acos(-1.0) * k / 36;
            arcs.push_back(
                {static_cast<uint8_t>(k == 0 ? 16 : 33), 0,
                 static_cast<int16_t>(std::lround(2000 * (ring % 5) + 700 * std::cos(a))),
                 static_cast<int16_t>(std::lround(2000 * (ring / 5) + 700 * std::sin(a))), 0});
        }
    }
    ASSERT_TRUE(read_plot(plot_of(test_support::job_bytes("arcs", arcs)), plot, fault));
    const THUMB_PATHS t = walk_thumb(zv_plot_thumb(plot, 160, 600));
    // 720 records have to fit into 600 points, 30 for each of the 20 rings, so arcs must be
    // joined. Curves cost three points each, and they are still expected to outlast lines.
    EXPECT_LE(t.points, 600);
    EXPECT_GE(t.curves, 20 * 3) << "each ring of 35 arcs as a few curves";
}

// ---- the archive index ----

// A migrated archive in little: plots in subdirectories, one job beside its
// plot, the others under a job directory; a damaged plot, a failed and a
// skipped job only the report knows, one with notes, a plot the report
// lists under another mount point, one plot the report does not list, and
// one it says was converted whose plot is not there.
struct ARCHIVE {
    // The other paths are built from tmp, so it has to stay the first member. out is not created
    // here.
    ScratchDir tmp{"zubview-archive"};
    fs::path plots = tmp / "plots", jobs = tmp / "jobs", out = tmp / "out";

    void write(const std::string& report_name) {
        // Two rings of 40 records; with ignored, each has one record of an unknown type, which
        // makes the 2 reported for job 2.
        const auto job = [](int n, bool ignored = false) {
            return test_support::job_bytes("Plate " + std::to_string(n), rings(80, ignored));
        };
        test_support::write_bytes(plots / "a" / "0001.plt", plot_of(job(1)));
        // The extension is in capitals here while the report says 0001.job. The job must be found
        // all the same, as "Plate 1" is expected on its card.
        test_support::write_bytes(jobs / "a" / "0001.JOB", job(1));
        test_support::write_bytes(plots / "a" / "0002.plt", plot_of(job(2, true)));
        test_support::write_bytes(jobs / "a" / "0002.job", job(2, true));
        // Cut in the middle, so the file exists under a proper name but cannot be read to its end,
        // while the report calls it converted.
        std::vector<uint8_t> cut = plot_of(job(3));
        cut.resize(cut.size() / 2);
        test_support::write_bytes(plots / "b" / "0003.plt", cut);
        test_support::write_bytes(plots / "b" / "0003.job", job(3)); // beside its plot
        test_support::write_bytes(plots / "b" / "c" / "0006.plt", plot_of(job(6)));
        test_support::write_bytes(plots / "0007.plt", plot_of(job(7)));
        // A file that is no plot by its name; it must not be counted in the totals.
        test_support::write_text(plots / "notes.txt", std::string(400, 'n'));
        const std::string p = plots.string();
        const std::string csv =
            "source,target,status,reason,ignored-type\n" + jobs.string() + "/a/0001.job," + p +
            "/a/0001.plt,converted,,0\n" + jobs.string() + "/a/0002.job," + p +
            "/a/0002.plt,converted with notes,,2\n" + p + "/b/0003.job," + p +
            "/b/0003.plt,converted,,0\n" + jobs.string() + "/0004.job," + p +
            "/0004.plt,failed,record 3 of 80 is cut short at byte 350,0\n" + jobs.string() +
            "/0005.job," + p +
            "/0005.plt,skipped,the plot file exists,0\n"
            "/mnt/old/jobs/0006.job,/mnt/old/plots/b/c/0006.plt,converted,,0\n" +
            jobs.string() + "/0008.job," + p + "/0008.plt,converted,,0\n";
        if (report_name.ends_with(".csv")) {
            test_support::write_text(tmp / report_name, csv);
            return;
        }
        // The same rows as JSON Lines.
        std::string jl;
        // Starts behind the header line, whose names are written out below. The text ends in a
        // line break, so the search for the end of a row always finds one.
        size_t at = csv.find('\n') + 1;
        while (at < csv.size()) {
            const size_t end = csv.find('\n', at);
            std::vector<std::string> f;
            size_t from = at;
            // Runs up to and including the line break, so that the last field is taken too.
            // Splitting at bare commas works because no field in this text is quoted or holds a
            // comma.
            for (size_t c = at; c <= end; ++c) {
                if (c == end || csv[c] == ',') {
                    f.push_back(csv.substr(from, c - from));
                    from = c + 1;
                }
            }
            jl += "{\"source\":\"" + f[0] + "\",\"target\":\"" + f[1] + "\",\"status\":\"" + f[2] +
                  "\",\"reason\":\"" + f[3] + "\",\"notes\":{\"ignored_type\":" + f[4] + "}}\n";
            at = end + 1;
        }
        test_support::write_text(tmp / report_name, jl);
    }
};

// Every page of an index, by name.
std::map<std::string, std::string> pages_of(const fs::path& out) {
    std::map<std::string, std::string> pages;
    // Goes into the d folder as well and names files relative to out with forward slashes, so keys
    // look like "sheet-001.html" and "d/000006.html".
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        if (e.is_regular_file()) {
            pages[e.path().lexically_relative(out).generic_string()] =
                test_support::read_text(e.path());
        }
    }
    return pages;
}

// The link of the first <a> with class cls in html, "" without one.
std::string link_of(const std::string& html, const std::string& cls) {
    const size_t at = html.find("<a class=\"" + cls + "\" href=\"");
    if (at == std::string::npos) {
        return "";
    }
    // 18 is the length of the fixed text around the class: ten characters before it and eight
    // after it, up to the quote that opens the address.
    const size_t from = at + cls.size() + 18;
    return html.substr(from, html.find('"', from) - from);
}

TEST(Archive, EveryJobOnceGroupedByFolderInBothReportForms) {
    for (const std::string report : {"report.csv", "report.jsonl"}) {
        SCOPED_TRACE(report);
        ARCHIVE a;
        a.write(report);
        ZV_ARCHIVE_OPTIONS o;
        o.dir = a.plots.string();
        o.job_dir = a.jobs.string();
        o.report = (a.tmp / report).string();
        o.out = a.out.string();
        // Small enough to split DIR's four entries over two sheets, while the other folders fit on
        // one each.
        o.per_sheet = 3;
        ZV_ARCHIVE_TOTALS t;
        std::vector<std::string> faults;
        std::string err;
        ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
        // Five plot files, and three jobs that only the report knows: 4, 5 and 8. notes.txt is not
        // among them.
        EXPECT_EQ(t.entries, 8);
        EXPECT_EQ(t.converted, 3); // 1, 6 and 7, which the report does not list
        EXPECT_EQ(t.notes, 1);
        EXPECT_EQ(t.failed, 1);
        EXPECT_EQ(t.skipped, 1);
        EXPECT_EQ(t.damaged, 2); // 3 cut short, 8 not there
        EXPECT_EQ(t.folders, 4); // DIR itself, a, b, b/c
        EXPECT_EQ(t.sheets, 5);  // DIR's four entries on two sheets of three
        // Both damaged plots are faults: the one cut short and the one the
        // report says was written.
        ASSERT_EQ(faults.size(), 2u);
        EXPECT_NE(faults[0].find("/0008.plt: converted in the report, but the plot file is not "
                                 "there"),
                  std::string::npos)
            << faults[0];
        EXPECT_NE(faults[1].find("b/0003.plt: offset "), std::string::npos) << faults[1];

        const std::string index = test_support::read_text(a.out / "index.html");
        // The tree: each folder with the totals of everything below it.
        const auto row = [&](const std::string& folder) {
            // Takes the text of one table row, from its folder attribute to the end of the row, or
            // an empty string if the folder is not there. Folder names end at the quote, so "b"
            // does not find "b/c".
            const size_t at = index.find("data-folder=\"" + folder + "\" data-depth");
            return at == std::string::npos ? std::string()
                                           : index.substr(at, index.find("</tr>", at) - at);
        };
        EXPECT_NE(row("").find("<td class=\"n\">8</td>"), std::string::npos) << row("");
        // Folder b has just one plot of its own; the second comes from b/c below it.
        EXPECT_NE(row("b").find("<td class=\"n\">2</td>"), std::string::npos) << "b and b/c";
        EXPECT_NE(row("b/c").find("data-depth=\"2\""), std::string::npos);
        EXPECT_LT(index.find("data-folder=\"a\""), index.find("data-folder=\"b\""));
        EXPECT_LT(index.find("data-folder=\"b\""), index.find("data-folder=\"b/c\""));
        // Problems folder by folder, worst first within each.
        EXPECT_EQ(listed(index, "tr"),
                  (std::vector<std::string>{"damaged:8", "failed:4", "skipped:5", "notes:2",
                                            "damaged:3"}));
        EXPECT_NE(index.find("plot file not found: " + a.plots.string() + "/0008.plt"),
                  std::string::npos);
        EXPECT_NE(index.find("<span id=\"t-damaged\">2 damaged plots</span>"), std::string::npos);
        EXPECT_NE(index.find("record 3 of 80 is cut short at byte 350</td><td>job file " +
                             a.jobs.string() + "/0004.job</td>"),
                  std::string::npos)
            << "a failed job names its job file, not a plot that does not exist";
        EXPECT_NE(index.find("2 records not converted"), std::string::npos);
        EXPECT_NE(index.find("<span id=\"t-not-converted\">2 records not converted (2 of an "
                             "ignored type, 0 dropped as too near)</span>"),
                  std::string::npos);
        // Pictures belong to the sheets and detail pages, so the size of the first page does not
        // grow with them.
        EXPECT_EQ(count_of(index, "<svg"), 0) << "the first page has no pictures";

        // Every entry once, on the sheets of its folder, in number order.
        const std::map<std::string, std::string> pages = pages_of(a.out);
        std::vector<std::string> all;
        std::string sheets;
        for (int s = 1; s <= 5; ++s) {
            const std::string& page = pages.at(zv_printf("sheet-%03d.html", s));
            const std::vector<std::string> here = listed(page, "figure");
            EXPECT_LE(here.size(), 3u);
            // Joined in sheet order, so the comparison below also proves that no entry is missing,
            // doubled or moved to another folder's sheet.
            all.insert(all.end(), here.begin(), here.end());
            sheets += page;
        }
        EXPECT_EQ(all,
                  (std::vector<std::string>{"failed:4", "skipped:5", "converted:7", "damaged:8",
                                            "converted:1", "notes:2", "damaged:3", "converted:6"}));
        EXPECT_EQ(pages.count("sheet-006.html"), 0u);
        // Each card and problem row reaches the entry's page, and the page
        // of entry N is d/00000N.html.
        for (int e = 1; e <= 8; ++e) {
            // Entries are numbered through the whole archive in the order of the sheets and not by
            // job: entries 1 to 4 are jobs 4, 5, 7 and 8, then 5 and 6 are jobs 1 and 2, 7 is job
            // 3 and 8 is job 6.
            const std::string detail = zv_printf("d/%06d.html", e);
            EXPECT_EQ(pages.count(detail), 1u) << detail;
            EXPECT_NE(sheets.find("id=\"e" + std::to_string(e) + "\""), std::string::npos);
            EXPECT_GE(count_of(sheets, "href=\"" + detail + "\""), 2) << "card picture and label";
        }
        EXPECT_NE(index.find("href=\"d/000004.html\""), std::string::npos) << "job 8's row";
        // Job 8 is the fourth entry of its folder, so with three to a sheet it opens the second
        // one.
        EXPECT_NE(index.find("href=\"sheet-002.html#e4\""), std::string::npos) << "job 8's card";
        // Names from the job directory, from beside the plot and from the
        // report's source; a job not found says so.
        for (const char* name : {"Plate 1", "Plate 2", "Plate 3"}) {
            EXPECT_NE(sheets.find(std::string("</b> \u201C") + name + "\u201D<br>"),
                      std::string::npos)
                << name;
        }
        EXPECT_EQ(count_of(sheets, "</b> (no job file)"), 5) << "4, 5, 8 (no job written), 6, 7";
        // Job 3 has a plot file but a damaged one, so it gets no picture; jobs 4, 5 and 8 have no
        // file at all.
        EXPECT_EQ(count_of(sheets, "class=\"thumb\""), 4) << "1, 2, 6, 7";
        EXPECT_EQ(count_of(sheets, "no plot file"), 3);
        EXPECT_EQ(count_of(sheets, "<script>"), 5);
        for (const auto& [name, page] : pages) {
            // The pages must work from a disk without a network, so each is searched for the usual
            // ways of loading something from elsewhere.
            for (const char* fetch : {"src=", "href=\"http", "url(", "@import"}) {
                EXPECT_EQ(count_of(page, fetch), 0) << name << ": nothing fetched: " << fetch;
            }
        }
    }
}

// A detail page: the title in plain words, the job and the plot side by
// side and over each other, each note with its record, the dumps, links to
// the files that lead to them, and the neighbours in the folder.
TEST(Archive, DetailPagesSayAndLinkWhatThereIs) {
    // Runs without per_sheet, so the default applies and all four entries of DIR fit on one sheet.
    // Folder a is then on the second sheet, where the card of entry 6 is looked for below.
    ARCHIVE a;
    a.write("report.csv");
    ZV_ARCHIVE_OPTIONS o;
    o.dir = a.plots.string();
    o.job_dir = a.jobs.string();
    o.report = (a.tmp / "report.csv").string();
    o.out = a.out.string();
    ZV_ARCHIVE_TOTALS t;
    std::vector<std::string> faults;
    std::string err;
    ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
    const std::map<std::string, std::string> pages = pages_of(a.out);
    // Entries in order: 4 5 7 8 (DIR), 1 2 (a), 3 (b), 6 (b/c).
    const std::string& notes = pages.at("d/000006.html");
    EXPECT_NE(notes.find("<h1>Job 2 \u201CPlate 2\u201D</h1>"), std::string::npos);
    // The job has 80 records; less the two of the ignored type, 78 are left as points, in two
    // rings that make the two features.
    EXPECT_NE(notes.find("Converted with notes: 2 features, 78 points; 2 records not converted."),
              std::string::npos)
        << notes.substr(0, 3000);
    EXPECT_EQ(count_of(notes, "<figure><svg"), 3) << "job, plot, and the two together";
    // The combined picture draws nothing again: it refers to the plot and job drawings by their
    // ids. SVG paints in document order, so the job lies over the plot.
    EXPECT_EQ(count_of(notes, "<use href=\"#p6\"/><use href=\"#j6\"/>"), 1);
    for (const char* row : {"<td class=\"n\">#5</td><td class=\"n\">374</td><td "
                            "class=\"n\">99</td>",
                            "<td class=\"n\">#45</td>"}) {
        EXPECT_NE(notes.find(row), std::string::npos) << row;
    }
    EXPECT_NE(notes.find("not converted: a type the converter ignores"), std::string::npos);
    EXPECT_NE(notes.find("<h2>The job file</h2>\n<pre>job file, "), std::string::npos);
    EXPECT_NE(notes.find("<h2>The plot file</h2>\n<pre>plot file, "), std::string::npos);
    // The dump stops after 60 of the 80 records and says how many are left.
    EXPECT_NE(notes.find("(20 more records not listed here"), std::string::npos) << "80 of 60";
    // The links lead to the files, from where the page lies.
    EXPECT_EQ(fs::weakly_canonical(a.out / "d" / link_of(notes, "job")),
              fs::weakly_canonical(a.jobs / "a" / "0002.job"));
    EXPECT_EQ(fs::weakly_canonical(a.out / "d" / link_of(notes, "plot")),
              fs::weakly_canonical(a.plots / "a" / "0002.plt"));
    // Previous and next within the folder only: job 1 before, nothing after.
    EXPECT_NE(notes.find("<a rel=\"prev\" href=\"../d/000005.html\">previous: job 1</a>"),
              std::string::npos);
    EXPECT_EQ(notes.find("rel=\"next\""), std::string::npos);
    EXPECT_NE(pages.at("d/000005.html").find("<a rel=\"next\" href=\"../d/000006.html\">"),
              std::string::npos);
    EXPECT_NE(notes.find("href=\"../sheet-002.html#e6\""), std::string::npos) << "its card";

    // A failed job names its job file and has no plot link.
    const std::string& failed = pages.at("d/000001.html");
    EXPECT_NE(failed.find("Failed: record 3 of 80 is cut short at byte 350."), std::string::npos);
    EXPECT_NE(failed.find(a.jobs.string() + "/0004.job"), std::string::npos);
    EXPECT_EQ(link_of(failed, "plot"), "");
    EXPECT_NE(failed.find("<th>plot file</th><td>none written</td>"), std::string::npos);
    // A damaged plot: its fault, the dump up to it, no picture of it.
    const std::string& damaged = pages.at("d/000007.html");
    EXPECT_NE(damaged.find("Damaged plot: offset "), std::string::npos);
    // The same count is 3 for a sound entry; with no readable plot, both its own picture and the
    // combined one fall away.
    EXPECT_EQ(count_of(damaged, "<figure><svg"), 1) << "the job alone";
    EXPECT_NE(damaged.find("<h2>The plot file</h2>"), std::string::npos);
}

// The pages are the same byte for byte however many threads draw them.
TEST(Archive, ThreadsGiveTheSameBytes) {
    ARCHIVE a;
    a.write("report.csv");
    // Sixty more jobs of 40 to 200 records, so that threads finish out of step; every third one
    // also has ignored records and brings notes to the pages.
    for (int n = 10; n < 70; ++n) {
        const std::vector<uint8_t> job = test_support::job_bytes(
            "Ring " + std::to_string(n), rings(40 + 40 * (n % 5), n % 3 == 0));
        test_support::write_bytes(a.plots / "many" / zv_printf("%04d.plt", n), plot_of(job));
        test_support::write_bytes(a.jobs / "many" / zv_printf("%04d.job", n), job);
    }
    std::vector<std::map<std::string, std::string>> runs;
    for (const int threads : {1, 8}) {
        ZV_ARCHIVE_OPTIONS o;
        o.dir = a.plots.string();
        o.job_dir = a.jobs.string();
        o.report = (a.tmp / "report.csv").string();
        // Each run writes to its own directory. The bytes are compared afterwards, so the name of
        // that directory must not appear in any page.
        o.out = (a.tmp / ("out-" + std::to_string(threads))).string();
        o.per_sheet = 7;
        o.threads = threads;
        // Time and command line are set to fixed values, so that a page which shows them does not
        // differ between the runs.
        o.when = 1798675200;
        o.command_line = "zubview --index plots";
        ZV_ARCHIVE_TOTALS t;
        std::vector<std::string> faults;
        std::string err;
        ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
        // The eight entries of the small archive and the sixty added above.
        EXPECT_EQ(t.entries, 68);
        runs.push_back(pages_of(o.out));
    }
    // Sheets of 7: one each for DIR, a, b and b/c, nine for the 60 in many.
    EXPECT_EQ(runs[0].size(), 2u + 13u + 68u + 1u) << "index, report, sheets, details, list";
    // Compared inside EXPECT_TRUE, so that a difference does not print every page of both runs.
    EXPECT_TRUE(runs[0] == runs[1]);
}

// A re-index is built beside OUT and put in its place whole: nothing of the
// earlier index survives it, nothing else is ever removed, and a link as
// OUT stays a link to the new index.
TEST(Archive, ReindexSwapsInWholeAndKeepsWhatItDidNotWrite) {
    ARCHIVE a;
    a.write("report.csv");
    ZV_ARCHIVE_OPTIONS o;
    o.dir = a.plots.string();
    o.out = a.out.string();
    // One entry to a sheet gives the five plots five sheets, more than the later run needs, so
    // that leftovers of this index would show.
    o.per_sheet = 1;
    ZV_ARCHIVE_TOTALS t;
    std::vector<std::string> faults;
    std::string err;
    ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
    EXPECT_EQ(t.sheets, 5);
    EXPECT_TRUE(fs::exists(a.out / "sheet-005.html"));
    const auto files_in = [](const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) {
                names.push_back(e.path().lexically_relative(dir).generic_string());
            }
        }
        // Directory iteration has no fixed order, so names are sorted here and in listed_files
        // before the two are compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    // What the list says is what there is.
    const auto listed_files = [](const fs::path& dir) {
        // The list file does not name itself, so it is added by hand. Its first line is a fixed
        // heading, and each line after that is the path of one file written.
        std::vector<std::string> names{".zubview-index"};
        std::istringstream list(test_support::read_text(dir / ".zubview-index"));
        std::string line;
        std::getline(list, line);
        EXPECT_EQ(line, "zubview index");
        while (std::getline(list, line)) {
            names.push_back(line);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(files_in(a.out), listed_files(a.out));

    // Fewer plots, larger sheets: the earlier sheets and pages are gone.
    fs::remove(a.plots / "0007.plt");
    fs::remove_all(a.plots / "b");
    o.per_sheet = 3;
    ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
    // Only plots 1 and 2 in folder a are left. They share a single sheet, and sheets 2 to 5 of the
    // first run have to be gone.
    EXPECT_EQ(t.entries, 2);
    EXPECT_EQ(files_in(a.out),
              (std::vector<std::string>{".zubview-index", "d/000001.html", "d/000002.html",
                                        "index.html", "report.html", "sheet-001.html"}));
    // Looks at the parent of OUT and not below it, so the list file inside the index is not met; a
    // directory used for building would be.
    for (const auto& e : fs::directory_iterator(a.tmp.path())) {
        EXPECT_EQ(e.path().filename().string().find(".zubview-"), std::string::npos)
            << "nothing left beside OUT: " << e.path();
    }

    // A file of someone else's in OUT: the index is refused, OUT untouched.
    const std::string before = test_support::read_text(a.out / "index.html");
    test_support::write_text(a.out / "mine.txt", "my notes\n");
    // Adds a plot so that an index made in spite of the refusal would differ from the one read
    // before it.
    test_support::write_text(a.plots / "0009.plt", test_support::read_text(a.plots / "a/0001.plt"));
    EXPECT_FALSE(zv_make_archive(o, t, faults, err));
    EXPECT_NE(err.find("holds mine.txt, which zubview did not write"), std::string::npos) << err;
    EXPECT_EQ(test_support::read_text(a.out / "mine.txt"), "my notes\n");
    EXPECT_EQ(test_support::read_text(a.out / "index.html"), before);
    fs::create_directory(a.tmp / "empty");
    test_support::write_text(a.out / "d" / "mine.html", "x");
    // Removed after the second foreign file is in place, so this refusal can only be about the one
    // in d, a folder that the index itself writes to.
    fs::remove(a.out / "mine.txt");
    EXPECT_FALSE(zv_make_archive(o, t, faults, err)) << "nor in the index's own folder";
    EXPECT_NE(err.find("holds d/mine.html"), std::string::npos) << err;
    fs::remove(a.out / "d" / "mine.html");

    // A link as OUT: the directory it names gets the index, the link stays.
    fs::create_directory(a.tmp / "real");
    fs::create_directory_symlink(a.tmp / "real", a.tmp / "link");
    // The slash at the end makes the path name the directory behind the link, and the link must
    // survive even so.
    o.out = (a.tmp / "link").string() + "/";
    // The first run fills an empty directory and the second replaces an index that is already
    // there, both through the link.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
        EXPECT_TRUE(fs::is_symlink(a.tmp / "link"));
        EXPECT_EQ(fs::read_symlink(a.tmp / "link"), a.tmp / "real");
        EXPECT_TRUE(fs::is_regular_file(a.tmp / "real" / "index.html"));
    }
    EXPECT_EQ(files_in(a.tmp / "real"), listed_files(a.tmp / "real"));
}

TEST(Archive, WithoutReportOrJobsAndItsFaults) {
    ARCHIVE a;
    a.write("report.csv");
    // What a killed writer leaves beside its target is no plot of the archive.
    const std::string left = ".zub-0000001-00ab.tmp";
    // A copy of a good plot, so that its content would pass. It has to be told by its name, which
    // also gives the process number that the fault mentions.
    fs::copy_file(a.plots / "a" / "0001.plt", a.plots / "a" / left);
    ZV_ARCHIVE_OPTIONS o;
    o.dir = a.plots.string();
    o.out = (a.tmp / "plain").string();
    ZV_ARCHIVE_TOTALS t;
    std::vector<std::string> faults;
    std::string err;
    ASSERT_TRUE(zv_make_archive(o, t, faults, err)) << err;
    EXPECT_EQ(t.entries, 5) << "the plot files only";
    EXPECT_TRUE(t.warnings.empty());
    EXPECT_EQ(std::count(faults.begin(), faults.end(),
                         (a.plots / "a" / left).string() +
                             ": a leftover temporary file of a writer (process 1), not a plot"),
              1);
    // Jobs 1, 2, 6 and 7. Without the report nothing tells that job 2 had notes, so it counts as
    // plainly converted.
    EXPECT_EQ(t.converted, 4);
    EXPECT_EQ(t.damaged, 1);
    EXPECT_EQ(t.sheets, 4) << "one a folder";
    std::string sheets;
    for (int s = 1; s <= 4; ++s) {
        sheets += test_support::read_text(a.tmp / "plain" / zv_printf("sheet-%03d.html", s));
    }
    // With no job directory given, a job is looked for beside its plot, and of the five entries
    // only 0003 has one there.
    EXPECT_EQ(count_of(sheets, "</b> (no job file)"), 4) << "only 0003.job lies beside its plot";

    // In the last case OUT would lie below notes.txt, which is a regular file, so no directory can
    // be made there.
    const struct {
        std::string dir, report, out;
        const char* said;
    } bad[] = {
        {(a.tmp / "none").string(), "", (a.tmp / "o1").string(), "none: not a directory"},
        {a.plots.string(), (a.tmp / "missing.csv").string(), (a.tmp / "o2").string(),
         "missing.csv: No such file"},
        {a.plots.string(), "", (a.plots / "notes.txt" / "x").string(), "notes.txt: "},
    };
    for (const auto& b : bad) {
        // Cleared for each case, so that a message left by the one before cannot satisfy the
        // check.
        err.clear();
        ZV_ARCHIVE_OPTIONS bo;
        bo.dir = b.dir;
        bo.report = b.report;
        bo.out = b.out;
        EXPECT_FALSE(zv_make_archive(bo, t, faults, err)) << b.said;
        EXPECT_NE(err.find(b.said), std::string::npos) << err;
    }
}

TEST(Archive, ProgramWritesADirectoryAndKeepsTheSingleFileForm) {
    ARCHIVE a;
    a.write("report.csv");
    // The site does not exist yet, so it is the slash at the end that asks for a directory; a
    // plain file name, further down, gives the single page.
    const std::string out = (a.tmp / "site").string() + "/";
    test_support::ProcessResult r = test_support::run_process(
        {ZUBVIEW_BIN, "--index", a.plots.string(), "--jobs", a.jobs.string(), "--report",
         (a.tmp / "report.csv").string(), "-o", out});
    // Status 1 does not mean that nothing was written: the index is complete and the status
    // reports the damaged plots. Wrong use of the options gives 2, as in the last check.
    EXPECT_EQ(r.status, 1) << "a damaged plot is reported: " << r.err;
    EXPECT_NE(r.err.find("zubview: 8 jobs: 3 converted, 1 with notes, 0 salvaged, 1 failed, 1 "
                         "skipped, 2 damaged plots; 4 sheets in 4 folders"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zubview: warning: --jobs is now --job-dir"), std::string::npos)
        << "the old name still works, with a warning";
    EXPECT_TRUE(fs::is_regular_file(a.tmp / "site" / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(a.tmp / "site" / "sheet-001.html"));

    r = test_support::run_process(
        {ZUBVIEW_BIN, "--index", a.plots.string(), "-o", (a.tmp / "one.html").string()});
    EXPECT_TRUE(fs::is_regular_file(a.tmp / "one.html")) << "a file name keeps the one page";
    r = test_support::run_process({ZUBVIEW_BIN, "--report", (a.tmp / "report.csv").string(),
                                   (a.plots / "0007.plt").string(), "-o",
                                   (a.tmp / "x.svg").string()});
    EXPECT_EQ(r.status, 2) << "--report without --index";
}
