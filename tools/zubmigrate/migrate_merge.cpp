/*
 * Joins the reports of a sharded run into one, in the order of the row ordinals. read_shard takes
 * the run's facts from a report's provenance, checks the report's SHA-256 against it and opens a
 * reader. run_merge then refuses shards of different runs or formats, gathers their facts, and
 * merges the rows through a heap holding one row per shard. Rows are copied as text and parsed
 * just for the counts. The merged report is committed with its own provenance after the last row,
 * so a fault on the way returns before the commit.
 */
#include "migrate_merge.h"

#include "hashed_read.h"
#include "json_value.h"
#include "migrate_export.h"
#include "migrate_report.h"
#include "quote_name.h"
#include "report_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace zub3;

namespace {

const char PROGRAM[] = "zubmigrate";
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Equal names match even when no such file exists. Otherwise device and inode decide, which
    // also catches links and other spellings of the path; a failed stat counts as different.
    return a == b || (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
                      sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

int64_t unix_ms_of(const std::string& iso) {
    tm t{};
    int ms = 0;
    // Seven conversions must succeed, or the time is 0. "1970-01-02T00:00:00.250Z" gives 86400 *
    // 1000 + 250 = 86400250.
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7) {
        return 0;
    }
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so the local
    // time zone has no effect.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&t)) * 1000 + ms;
}

// A null object, a missing member and a member of another type all read as false, so callers need
// not test for the "options" object first.
bool flag(const JsonValue* object, const char* key) {
    const JsonValue* v = object != nullptr ? object->find(key) : nullptr;
    return v != nullptr && v->type == JsonValue::Type::boolean && v->boolean;
}

// Gives 0 for whatever is missing or no whole number; the shard check in read_shard relies on that
// to refuse absent fields.
int64_t whole(const JsonValue* object, const char* key) {
    const JsonValue* v = object != nullptr ? object->find(key) : nullptr;
    return v != nullptr ? v->integer().value_or(0) : 0;
}

// One shard's report as its provenance describes it, with the reader of
// its rows.
struct ShardReport {
    std::string path;
    RunFacts facts;
    std::string format;
    std::string sha256;
    uint64_t rows = 0;
    // Null for a JSON Lines report without rows; advance takes that as the end.
    std::unique_ptr<ReportReader> reader;
    ReportRow row; // the row in hand
    // The ordinal of the row last read. It starts at 0, so the first row must have at least 1.
    uint64_t last = 0;

    // What must be the same in every shard of one run, by name.
    std::vector<std::pair<const char*, std::string>> run_identity() const {
        const MigrateOptions& o = facts.options;
        std::string sources;
        for (const std::string& s : facts.sources) {
            // The NUL after each name keeps the borders apart: "ab", "c" and "a", "bc" would
            // otherwise give the same text.
            sources += s + '\0';
        }
        // One letter for each option set, in fixed order, so equal text means equal options. The
        // thread count is left out, as shards may differ in it.
        const std::string options = std::string(o.all_files ? "a" : "") + (o.range ? "r" : "") +
                                    (o.update ? "u" : "") + (o.dry_run ? "n" : "") +
                                    (o.salvage ? "s" : "") + (o.follow_links ? "L" : "");
        // The order is the same for every shard, since run_merge compares the entries by position.
        return {{"version", facts.version},
                {"dest", facts.options.dest},
                {"cwd", facts.cwd},
                {"sources", sources},
                {"files_from", facts.files_from},
                {"base", facts.base},
                {"options", options},
                {"shard count", std::to_string(o.shards)},
                {"formats", formats_text(o)},
                {"format", format}};
    }
};

bool read_shard(const std::string& path, ShardReport& shard, std::string& error) {
    JsonValue v;
    bool found = false;
    if (!read_provenance(path, v, found, error)) {
        // Words the case where no provenance was found and no error was given; an error already
        // there is kept.
        if (!found && error.empty()) {
            error = quote_name(provenance_path(path)) + ": not found: a shard's provenance names "
                                                        "its shard";
        }
        return false;
    }
    const JsonValue* shard_of = v.find("shard");
    if (shard_of == nullptr || shard_of->type != JsonValue::Type::object) {
        error = quote_name(path) + ": not the report of a --shard run";
        return false;
    }
    shard.path = path;
    RunFacts& f = shard.facts;
    f.version = exact_text(v, "version").value_or("");
    f.started_ms = unix_ms_of(exact_text(v, "started").value_or(""));
    f.ended_ms = unix_ms_of(exact_text(v, "ended").value_or(""));
    f.cwd = exact_text(v, "cwd").value_or("");
    f.sources = exact_texts(v, "sources");
    f.files_from = exact_text(v, "files_from").value_or("");
    f.base = exact_text(v, "base").value_or("");
    f.options.dest = exact_text(v, "dest").value_or("");
    const JsonValue* o = v.find("options");
    f.options.all_files = flag(o, "all_files");
    f.options.range = flag(o, "range");
    f.options.update = flag(o, "update");
    f.options.dry_run = flag(o, "dry_run");
    f.options.salvage = flag(o, "salvage");
    f.options.follow_links = flag(o, "dereference");
    f.options.threads = static_cast<int>(whole(o, "jobs"));
    // The formats decide the report's columns: "plt dxf" as --format took it.
    const JsonValue* formats = o != nullptr ? o->find("formats") : nullptr;
    if (formats != nullptr && formats->type == JsonValue::Type::string && !formats->text.empty()) {
        std::string list = formats->text;
        // formats_text joins names by spaces and parse_formats splits at commas: "plt dxf" becomes
        // "plt,dxf".
        std::replace(list.begin(), list.end(), ' ', ',');
        std::string bad;
        if (!parse_formats(list, f.options, bad)) {
            error = quote_name(provenance_path(path)) + ": an unknown format " + quote_name(bad);
            return false;
        }
    }
    const int64_t index = whole(shard_of, "index");
    const int64_t count = whole(shard_of, "count");
    f.interrupted = flag(&v, "interrupted");
    f.stopped = exact_text(v, "stopped").value_or("");
    const JsonValue* r = v.find("report");
    shard.format = r != nullptr ? exact_text(*r, "format").value_or("") : "";
    shard.sha256 = r != nullptr ? exact_text(*r, "sha256").value_or("") : "";
    // A negative count becomes 0 before the cast, which would turn it into a huge number.
    shard.rows = static_cast<uint64_t>(std::max<int64_t>(0, whole(r, "rows")));
    // Checked as 64-bit values before they are narrowed to int. A missing index or count is 0 and
    // refused here. run_merge indexes an array by the shard number and needs it within 1..count.
    if (count < 1 || count > MAX_SHARDS || index < 1 || index > count) {
        error = quote_name(provenance_path(path)) + ": no shard K of N in it";
        return false;
    }
    f.options.shard = static_cast<int>(index);
    f.options.shards = static_cast<int>(count);
    // The rows must be the ones the run wrote: a report edited since would
    // merge into a report no run gave.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> none;
    const HashedRead hashed = fd >= 0 ? read_hashed(fd, none, true) : HashedRead{};
    // close is skipped when open failed, so it cannot replace the errno reported below.
    if (fd >= 0) {
        close(fd);
    }
    if (fd < 0 || hashed.error != 0) {
        error = quote_name(path) + ": " + std::strerror(fd < 0 ? errno : hashed.error);
        return false;
    }
    if (hashed.sha256 != shard.sha256) {
        error = quote_name(path) +
                ": its SHA-256 is not the one its provenance gives: it changed after the run";
        return false;
    }
    // All three must agree: an empty file, no rows in the provenance, and JSON Lines. An empty CSV
    // report goes on to the reader, since CSV has a header even without rows.
    if (hashed.size == 0 && shard.rows == 0 && shard.format == "jsonl") {
        return true; // a shard that had no rows: JSON Lines of none
    }
    shard.reader = std::make_unique<ReportReader>();
    return shard.reader->open(path, error);
}

// The next row of a shard; false at its end, with error for a fault.
bool advance(ShardReport& s, bool& more, std::string& error) {
    // The result tells of faults and more tells of rows: a clean end returns true with more false.
    // error must be empty on entry, or that end would look like a fault.
    more = s.reader != nullptr && s.reader->next(s.row, error);
    if (!more) {
        return error.empty();
    }
    if (!s.row.ordinal) {
        error = quote_name(s.path) + ": a row without its ordinal: a report of zubmigrate 1.2.0 "
                                     "or earlier cannot be merged";
        return false;
    }
    // Ordinals must rise strictly within a shard: 4, 9, 9 is refused at the second 9. The merge
    // depends on it, as it compares just the row in hand of each shard.
    if (*s.row.ordinal <= s.last) {
        error = quote_name(s.path) + ": row " + std::to_string(*s.row.ordinal) + " after row " +
                std::to_string(s.last) + ": its rows are not in a run's order";
        return false;
    }
    s.last = *s.row.ordinal;
    return true;
}

} // namespace

int run_merge(const MergeOptions& options) {
    // Prints the line and gives 2, the exit status for a merge that was not done.
    const auto trouble = [](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, line.c_str());
        return 2;
    };
    ReportFormat format = ReportFormat::csv;
    if (!report_format_for(options.out, format)) {
        return trouble(quote_name(options.out) + ": a report is .csv or .jsonl");
    }
    // shards[0] is used below without a test, so at least one report must be given.
    std::vector<ShardReport> shards(options.reports.size());
    std::string error;
    for (size_t i = 0; i < shards.size(); ++i) {
        // Tested before anything is written, since the output would otherwise take the place of
        // one of its own inputs.
        if (same_file(options.reports[i], options.out)) {
            return trouble(quote_name(options.out) + ": the merged report is one of the shards'");
        }
        if (!read_shard(options.reports[i], shards[i], error)) {
            return trouble(error);
        }
        // The provenance and the reader's own finding must both agree with the format that the
        // name of the output asks for. A shard without rows has no reader to ask.
        const ReportReader* reader = shards[i].reader.get();
        if (shards[i].format != (format == ReportFormat::csv ? "csv" : "jsonl") ||
            (reader != nullptr && reader->jsonl() != (format == ReportFormat::jsonl))) {
            return trouble(quote_name(shards[i].path) + ": not in the format of " +
                           quote_name(options.out));
        }
        // Rows are copied without change, so their columns must be the ones in the header written
        // below. After open, the reader's text is the header line, without its line end.
        if (format == ReportFormat::csv &&
            (reader == nullptr ||
             reader->text() + "\n" !=
                 report_header(ReportFormat::csv, export_columns(shards[i].facts.options)))) {
            return trouble(quote_name(shards[i].path) + ": not the columns this version writes");
        }
        const auto mine = shards[i].run_identity();
        // Each shard is compared with the first, which has been read by then; the first simply
        // equals itself. The first differing entry names the reason.
        const auto first = shards[0].run_identity();
        for (size_t k = 0; k < mine.size(); ++k) {
            if (mine[k].second != first[k].second) {
                return trouble(quote_name(shards[i].path) + ": another run than " +
                               quote_name(shards[0].path) + "'s: its " + mine[k].first +
                               " differs");
            }
        }
    }

    // run_identity holds the shard count, so the first shard's count is that of them all.
    const int count = shards[0].facts.options.shards;
    RunFacts facts = shards[0].facts;
    facts.command_line = options.command_line;
    // The facts start as a copy of the first shard's. Index 0 lies outside 1..N, so the merged run
    // is no single shard, while the number of shards stays.
    facts.options.shard = 0;
    // Cleared so that the loop can enter the first stop found, with the number of its shard in
    // front.
    facts.stopped.clear();
    // Indexed by shard number from 1; slot 0 stays unused.
    std::vector<int> given(static_cast<size_t>(count) + 1, 0);
    bool whole_run = true;
    for (const ShardReport& s : shards) {
        const int k = s.facts.options.shard;
        // The old value is tested, so the message comes at the second report of a shard and is not
        // repeated at a third.
        if (given[static_cast<size_t>(k)]++ == 1) {
            std::fprintf(stderr, "%s: shard %d of %d given more than once\n", PROGRAM, k, count);
            whole_run = false;
        }
        // The merged run lasts from the earliest start to the latest end, and names the largest
        // thread count of its shards.
        facts.started_ms = std::min(facts.started_ms, s.facts.started_ms);
        facts.ended_ms = std::max(facts.ended_ms, s.facts.ended_ms);
        facts.options.threads = std::max(facts.options.threads, s.facts.options.threads);
        if (s.facts.interrupted || !s.facts.stopped.empty()) {
            std::fprintf(stderr, "%s: %s: shard %d %s\n", PROGRAM, quote_name(s.path).c_str(), k,
                         s.facts.interrupted ? "was interrupted"
                                             : ("stopped: " + s.facts.stopped).c_str());
            whole_run = false;
        }
        facts.interrupted = facts.interrupted || s.facts.interrupted;
        if (facts.stopped.empty() && !s.facts.stopped.empty()) {
            facts.stopped = "shard " + std::to_string(k) + ": " + s.facts.stopped;
        }
        facts.merged_from.push_back({s.path, s.sha256, k, s.rows, s.facts.interrupted});
    }
    // A missing shard does not stop the merge: it is recorded in the facts and makes the exit
    // status 1.
    for (int k = 1; k <= count; ++k) {
        if (given[static_cast<size_t>(k)] == 0) {
            facts.missing_shards.push_back(k);
            std::fprintf(stderr, "%s: shard %d of %d is missing: its rows are not in %s\n", PROGRAM,
                         k, count, quote_name(options.out).c_str());
            whole_run = false;
        }
    }

    ReportFile report;
    if (!report.open(options.out,
                     report_header(format, export_columns(shards.front().facts.options)))) {
        return trouble(quote_name(options.out) + ": " + std::strerror(errno));
    }
    // The shard with the lowest ordinal in hand goes next.
    using Head = std::pair<uint64_t, size_t>;
    // std::greater puts the smallest pair on top. For equal ordinals the report given earlier
    // comes first, and its row is the one kept.
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (size_t i = 0; i < shards.size(); ++i) {
        bool more = false;
        if (!advance(shards[i], more, error)) {
            return trouble(error);
        }
        if (more) {
            heads.emplace(*shards[i].row.ordinal, i);
        }
    }
    RunCounts counts;
    // advance lets no ordinal below 1 through, so 0 cannot match a row.
    uint64_t last = 0;
    while (!heads.empty()) {
        const auto [ordinal, i] = heads.top();
        heads.pop();
        ShardReport& s = shards[i];
        // Equal ordinals leave the heap one after the other, so comparing with the last one
        // written is enough. Rows 1, 3 and rows 2, 3 give 1, 2, 3 and one duplicate.
        if (ordinal == last) {
            ++facts.duplicate_rows;
        } else {
            JobResult r;
            // The parsed result feeds the counts, and a row that cannot be counted ends the merge.
            if (!result_of_row(s.row, r)) {
                return trouble(quote_name(s.path) + ": row " + std::to_string(ordinal) +
                               ": no kind or status of a run");
            }
            counts.add(r);
            // Must come before advance, which moves the reader on to the next row.
            report.add(s.reader->text() + "\n");
            last = ordinal;
        }
        bool more = false;
        if (!advance(s, more, error)) {
            return trouble(error);
        }
        // A shard returns to the heap with its next row, or drops out at its end; the loop is over
        // when all have ended.
        if (more) {
            heads.emplace(*s.row.ordinal, i);
        }
    }
    if (facts.duplicate_rows > 0) {
        std::fprintf(stderr, "%s: %llu rows given by more than one report, each kept once\n",
                     PROGRAM, static_cast<unsigned long long>(facts.duplicate_rows));
        whole_run = false;
    }
    // The row count and hash must be taken after the last add, as the provenance describes the
    // finished report.
    if (!report.commit(
            provenance_json(facts, counts, options.out, format, report.rows(), report.sha256()) +
            "\n")) {
        return trouble(quote_name(options.out) + ": " + std::strerror(errno));
    }
    if (!options.quiet) {
        const double seconds = static_cast<double>(facts.ended_ms - facts.started_ms) / 1000.0;
        // Counts shard numbers, not reports: a shard given twice counts once. Starting at begin()
        // + 1 leaves out the unused slot.
        const auto merged =
            std::count_if(given.begin() + 1, given.end(), [](int g) { return g > 0; });
        std::fprintf(stderr, "%s: merged %ld of %d shards into %s: %s\n", PROGRAM,
                     static_cast<long>(merged), count, quote_name(options.out).c_str(),
                     summary_line(counts, seconds, 0, facts.options).c_str());
    }
    // 1 means the report was written but the run is not whole: a shard is missing, repeated,
    // interrupted or stopped, or rows came twice.
    return whole_run ? 0 : 1;
}
