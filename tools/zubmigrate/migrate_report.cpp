/*
 * Turns job results into text: CSV or JSON Lines rows, a JSON provenance record, one-line problem
 * messages, a summary and a progress line drawn on stderr. export_columns fixes the optional
 * columns, and report_header and report_line must be given the same ones. Rows go through
 * ReportFile, which spools them to an unnamed file and hashes them as they come. The hash and the
 * tallies of RunCounts go into provenance_json, whose text is handed to commit, so it has to be
 * built after the last row and before commit. result_of_row goes the other way, from a row read
 * back to a result that can be counted.
 */
#include "migrate_report.h"

#include "migrate_export.h"
#include "output_file.h"
#include "report_fields.h"
#include "report_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zub3;

// These words are the status column of the report and the keys under "jobs" in the provenance, and
// result_of_row recognises a status by comparing with them. Changing one therefore changes the
// format, and reports already written with the old word no longer match.
const char* job_status_name(JobStatus status) {
    switch (status) {
    case JobStatus::converted:
        return "converted";
    case JobStatus::converted_with_notes:
        return "converted with notes";
    case JobStatus::salvaged:
        return "salvaged";
    case JobStatus::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new enumerator has no name here.
    return "?";
}

// As with job_status_name, the words are written to the report, used as keys under "rows" in the
// provenance, and matched again by result_of_row.
const char* result_kind_name(ResultKind kind) {
    switch (kind) {
    case ResultKind::job:
        return "job";
    case ResultKind::directory:
        return "directory";
    case ResultKind::file:
        return "file";
    case ResultKind::source:
        return "source";
    }
    return "?";
}

namespace {

// Lists the kinds with a count above zero, in the order of NoteKind, as "2 KIND, 1 KIND"; empty
// when there are none.
std::string notes_text(const JobResult& r) {
    std::string text;
    for (int k = 0; k < NOTE_KINDS; ++k) {
        const int n = r.notes[static_cast<size_t>(k)];
        if (n > 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(n) + " " +
                    note_kind_name(static_cast<NoteKind>(k));
        }
    }
    return text;
}

// "1 directory" or "2 directories".
std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string yes_no(bool b) {
    return b ? "yes" : "no";
}

// An absent number stays absent instead of becoming 0, so a reader of the report can tell "not
// known" from a true zero. The two overloads bring int and uint64_t to the one signed type that
// the CSV and JSON writers are given.
std::optional<int64_t> maybe(const std::optional<int>& n) {
    return n ? std::optional<int64_t>(*n) : std::nullopt;
}

std::optional<int64_t> maybe(const std::optional<uint64_t>& n) {
    return n ? std::optional<int64_t>(static_cast<int64_t>(*n)) : std::nullopt;
}

} // namespace

// Picks the one line worth telling about a job, or "" for nothing to tell. Failed exports come
// first and win over the status, so a job that converted but lost an export is told as failed; a
// salvaged job names both its own reason and the exports. A stale plot comes next, and notes are
// told only when verbose.
std::string problem_line(const JobResult& r, bool verbose) {
    // "dxf, svg not exported: WHY": the formats that failed for one reason
    // (the drawing's) named together.
    std::string exports;
    std::string names;
    // Points at the reason shared by the formats gathered in names, and is null until the first
    // failure. It points into r, which outlives the loop.
    const std::string* why = nullptr;
    // Closes the current group. It is called when the reason changes and once more after the loop,
    // as the last group has no successor to close it.
    const auto flush = [&] {
        if (why != nullptr) {
            exports += (exports.empty() ? "" : "; ") + names + " not exported: " + *why;
        }
    };
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        const ExportOutcome& e = r.exports[static_cast<size_t>(i)];
        // A format asked for, not made and without a reason code is not a failure; RunCounts::add
        // uses the same test, so the messages and the counts agree.
        if (!e.asked || e.made || e.reason_code == Reason::none) {
            continue;
        }
        // Only the latest group is compared. Reasons X, X, Y give two groups, but X, Y, X give
        // three, with X told twice. A format skipped above does not break a group.
        if (why != nullptr && *why == e.reason) {
            names += std::string(", ") + output_format_name(i);
            continue;
        }
        flush();
        names = output_format_name(i);
        why = &e.reason;
    }
    flush();
    if (!exports.empty() && r.status != JobStatus::salvaged) {
        return "failed: " + exports;
    }
    switch (r.status) {
    case JobStatus::failed:
        return "failed: " + r.reason;
    case JobStatus::salvaged:
        return "salvaged: " + r.reason + (exports.empty() ? "" : "; failed: " + exports);
    case JobStatus::converted_with_notes:
    case JobStatus::converted:
        break;
    }
    if (r.reason_code == Reason::stale_plot) {
        return "rewritten: " + r.reason;
    }
    return verbose && r.status == JobStatus::converted_with_notes
               ? "converted with notes: " + notes_text(r)
               : "";
}

// Jobs without a count of converted records are left out, as are those with no notes. A job with
// three notes of one kind adds 3 to that kind's records but 1 to its jobs.
void NoteTally::add(const JobResult& r) {
    if (!r.records_converted || r.note_total() == 0) {
        return;
    }
    ++jobs_;
    for (size_t k = 0; k < records_.size(); ++k) {
        records_[k] += static_cast<uint64_t>(r.notes[k]);
        jobs_by_kind_[k] += r.notes[k] > 0 ? 1 : 0;
    }
}

// Gives, for example, "notes in 2 jobs: 5 KIND (2 jobs), 1 KIND (1 job); -v names each job". A job
// with several kinds is counted under each of them, so the numbers in brackets may add up to more
// than the first.
std::string NoteTally::line() const {
    if (jobs_ == 0) {
        return "";
    }
    std::string line = "notes in " + counted(jobs_, "job", "jobs") + ":";
    const char* separator = " ";
    for (size_t k = 0; k < records_.size(); ++k) {
        if (records_[k] > 0) {
            line += separator + std::to_string(records_[k]) + " " +
                    note_kind_name(static_cast<NoteKind>(k)) + " (" +
                    counted(jobs_by_kind_[k], "job", "jobs") + ")";
            separator = ", ";
        }
    }
    return line + "; -v names each job";
}

// Goes by the ending alone and minds the case: "run.csv" is taken, "run.CSV" is not. When false is
// returned, format is left as it was.
bool report_format_for(const std::string& path, ReportFormat& format) {
    auto ends = [&](const char* ext) {
        const std::string e = ext;
        // The size must be greater, not equal, so a path that is nothing but ".csv" is refused;
        // the test also keeps the subtraction from wrapping below zero.
        return path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".csv")) {
        format = ReportFormat::csv;
        return true;
    }
    if (ends(".jsonl")) {
        format = ReportFormat::jsonl;
        return true;
    }
    return false;
}

ExportColumns export_columns(const MigrateOptions& options) {
    ExportColumns columns;
    // A run that writes plots and no exports has no formats column, so its rows keep the shorter
    // layout.
    columns.formats = !options.plot || options.any_export();
    columns.formats_text = formats_text(options);
    columns.exports = options.exports;
    return columns;
}

// Names the CSV columns in the order in which report_line writes the fields; a column added, moved
// or dropped in one must be changed in the other, or the values land under the wrong names. JSON
// lines carry their own keys, so they get no header.
std::string report_header(ReportFormat format, const ExportColumns& columns) {
    if (format != ReportFormat::csv) {
        return "";
    }
    std::string line = "kind,source,target,status,reason_code,reason,offset,job_name,job_number,"
                       "directory,records,records_converted,features";
    for (int k = 0; k < NOTE_KINDS; ++k) {
        line += ",";
        line += note_kind_name(static_cast<NoteKind>(k));
    }
    line += ",written,kept_state,job_sha256,plot_sha256,plot_bytes,ordinal";
    line += columns.formats ? ",formats" : "";
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        if (!columns.exports[static_cast<size_t>(i)]) {
            continue;
        }
        const std::string f = output_format_name(i);
        line += "," + f + "_status," + f + "_reason_code," + f + "_reason," + f + "_bytes," + f +
                "_sha256";
    }
    return line + "\n";
}

// Makes one row, newline included. Both formats carry the same facts, but CSV depends on position:
// a field without a value still needs its comma, while JSON writes a null under its key.
std::string report_line(const JobResult& r, ReportFormat format, const ExportColumns& columns) {
    // Tells "no notes" from "not converted": without a count of converted records the note columns
    // are left blank in CSV, and the notes are null in JSON, rather than shown as zeros.
    const bool converted = r.records_converted.has_value();
    const std::string directory = directory_of(r.source);
    if (format == ReportFormat::csv) {
        std::string line = std::string(result_kind_name(r.kind)) + "," + csv_field(r.source) + "," +
                           csv_field(r.target) + "," + job_status_name(r.status) + "," +
                           reason_code(r.reason_code) + "," + csv_field(r.reason) + "," +
                           csv_number(maybe(r.offset)) + "," + csv_field(r.job_name.value_or("")) +
                           "," + csv_number(r.is_job() ? job_number_of(r.source) : std::nullopt) +
                           "," + csv_field(directory) + "," + csv_number(maybe(r.records)) + "," +
                           csv_number(maybe(r.records_converted)) + "," +
                           csv_number(maybe(r.features));
        for (const int n : r.notes) {
            line += "," + (converted ? std::to_string(n) : std::string());
        }
        line += "," + yes_no(r.written) + "," + yes_no(r.kept_state) + "," + r.job_sha256 + "," +
                r.plot_sha256 + "," + csv_number(maybe(r.plot_bytes)) + "," +
                std::to_string(r.ordinal);
        if (columns.formats) {
            line += "," + (r.is_job() ? columns.formats_text : std::string());
        }
        for (size_t i = 0; i < r.exports.size(); ++i) {
            if (!columns.exports[i]) {
                continue;
            }
            const ExportOutcome& e = r.exports[i];
            line += std::string(",") + export_status_name(e) + "," + reason_code(e.reason_code) +
                    "," + csv_field(e.reason) + "," + csv_number(maybe(e.bytes)) + "," + e.sha256;
        }
        return line + "\n";
    }
    JsonObject o;
    o.words("kind", result_kind_name(r.kind));
    o.text("source", r.source);
    o.text("target", r.target);
    o.words("status", job_status_name(r.status));
    o.words_or_null("reason_code", reason_code(r.reason_code));
    o.text_or_null("reason", r.reason);
    o.number("offset", maybe(r.offset));
    // An absent name becomes null and an empty one stays an empty string. The CSV branch makes the
    // same field of both.
    if (r.job_name) {
        o.words("job_name", *r.job_name);
    } else {
        o.null("job_name");
    }
    o.number("job_number", r.is_job() ? job_number_of(r.source) : std::nullopt);
    o.text("directory", directory);
    o.number("records", maybe(r.records));
    o.number("records_converted", maybe(r.records_converted));
    o.number("features", maybe(r.features));
    if (converted) {
        JsonObject notes;
        for (int k = 0; k < NOTE_KINDS; ++k) {
            notes.number(note_kind_name(static_cast<NoteKind>(k)), r.notes[static_cast<size_t>(k)]);
        }
        o.raw("notes", notes.done());
    } else {
        o.null("notes");
    }
    o.boolean("written", r.written);
    o.boolean("kept_state", r.kept_state);
    o.words_or_null("job_sha256", r.job_sha256);
    o.words_or_null("plot_sha256", r.plot_sha256);
    o.number("plot_bytes", maybe(r.plot_bytes));
    o.number("ordinal", static_cast<int64_t>(r.ordinal));
    if (columns.formats) {
        o.words_or_null("formats", r.is_job() ? columns.formats_text : "");
    }
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        if (!columns.exports[static_cast<size_t>(i)]) {
            continue;
        }
        const ExportOutcome& e = r.exports[static_cast<size_t>(i)];
        const std::string f = output_format_name(i);
        o.words_or_null((f + "_status").c_str(), export_status_name(e));
        o.words_or_null((f + "_reason_code").c_str(), reason_code(e.reason_code));
        o.text_or_null((f + "_reason").c_str(), e.reason);
        o.number((f + "_bytes").c_str(), maybe(e.bytes));
        o.words_or_null((f + "_sha256").c_str(), e.sha256);
    }
    return o.done() + "\n";
}

// Fills only the kind, status, written flag and reason code of r; its other fields stay as the
// caller gave them. That is enough for the rows and jobs counts that provenance_json prints.
// Returns false when the kind or the status is not a known word, and r may then be half filled.
bool result_of_row(const ReportRow& row, JobResult& r) {
    bool kind = false;
    bool status = false;
    for (int k = 0; k < RESULT_KINDS; ++k) {
        if (row.kind == result_kind_name(static_cast<ResultKind>(k))) {
            r.kind = static_cast<ResultKind>(k);
            kind = true;
        }
    }
    for (int s = 0; s < JOB_STATUSES; ++s) {
        if (row.status == job_status_name(static_cast<JobStatus>(s))) {
            r.status = static_cast<JobStatus>(s);
            status = true;
        }
    }
    r.written = row.written;
    // Just the one code is brought back, because RunCounts::add needs it to count a loop apart
    // from an unreadable directory. Every other code becomes none.
    r.reason_code =
        row.reason_code == reason_code(Reason::symlink_loop) ? Reason::symlink_loop : Reason::none;
    return kind && status;
}

// The ending is added to the full name, so "run.csv" gives "run.csv.provenance.json" and a
// "run.jsonl" beside it keeps a record of its own.
std::string provenance_path(const std::string& report_path) {
    return report_path + ".provenance.json";
}

// Runs into an open spool only when commit was not called. The spool has no name, so closing it
// discards the rows, and a report from before stays untouched at the path.
ReportFile::~ReportFile() {
    if (spool_ != nullptr) {
        std::fclose(spool_);
    }
}

// Readies the spool and writes the header; nothing appears at path until commit. Returns false
// with the spool unopened if the path is a directory or not writable, or if no spool can be made.
bool ReportFile::open(const std::string& path, const std::string& header) {
    path_ = path;
    // Refused now, as the writer would refuse it at the end.
    struct stat st {};
    // A failing stat is not an error here: the report usually does not exist yet, and trouble with
    // its directory shows when the spool is opened there.
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            return false;
        }
    }
    const std::string dir = directory_of(path);
    // The run writes here too: what a killed run's report left goes, as in
    // the plots' directories.
    remove_stale_temporaries(dir.c_str());
    // O_TMPFILE makes a file with no directory entry, so a run that is killed leaves no spool
    // behind.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        spool_ = fdopen(fd, "w+");
        if (spool_ == nullptr) {
            close(fd);
            return false;
        }
    } else {
        // These three errors can mean that the file system or the kernel lacks O_TMPFILE. Others,
        // such as a missing directory or no permission, are real trouble and end the attempt.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;
        }
        // A file system without unnamed files: the spool goes where the
        // system keeps them, and is unnamed there.
        if (access(dir.c_str(), W_OK) != 0 || (spool_ = std::tmpfile()) == nullptr) {
            return false;
        }
    }
    std::fputs(header.c_str(), spool_);
    // The header is hashed too, as the digest must cover every byte of the finished report.
    // Whatever is written to the spool has to be added here in the same order.
    sha_.add({reinterpret_cast<const uint8_t*>(header.data()), header.size()});
    return true;
}

// Does nothing when no spool is open, so a caller without a report need not check. A write error
// is not told here: it stays in the stream's error flag, which commit looks at.
void ReportFile::add(const std::string& line) {
    if (spool_ == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), spool_);
    sha_.add({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    // The header is not counted, so this is the number of results and not of lines.
    ++rows_;
}

// Works on a copy, so the running hash is left alone and more rows may follow. The value covers
// the header and the rows added so far.
std::string ReportFile::sha256() const {
    Sha256 copy = sha_;
    return copy.hex();
}

// Writes the spooled report to its path and then the sidecar, if that is not empty. With no spool
// open it returns true, so a run without a report, or a second call, succeeds without writing. The
// member is cleared first and the local Closer closes the stream on every return, which keeps the
// destructor from closing it again.
bool ReportFile::commit(const std::string& sidecar) {
    if (spool_ == nullptr) {
        return true;
    }
    std::FILE* spool = spool_;
    spool_ = nullptr;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{spool};
    // The flush has to come before fstat and mmap, which see the file and not the bytes still in
    // the stdio buffer. ferror also catches writes that failed earlier, in open or add.
    if (std::fflush(spool) != 0 || std::ferror(spool) != 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fileno(spool), &st) != 0) {
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* bytes = nullptr;
    // mmap refuses a length of zero, so an empty report skips the mapping and is written from an
    // empty span.
    if (size > 0) {
        bytes = mmap(nullptr, size, PROT_READ, MAP_SHARED, fileno(spool), 0);
        if (bytes == MAP_FAILED) {
            return false;
        }
    }
    OutputOptions options;
    options.durable = true;
    const OutputResult r = write_output_file(
        path_.c_str(), std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size), options);
    if (bytes != nullptr) {
        munmap(bytes, size);
    }
    // The sidecar is written only once the report is in place, so it never describes a report that
    // failed to be written. If the sidecar itself fails, the result is false although the new
    // report is already there.
    if (!r.ok || sidecar.empty()) {
        errno = r.error;
        return r.ok;
    }
    const OutputResult p = write_output_file(
        provenance_path(path_).c_str(),
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sidecar.data()), sidecar.size()),
        options);
    errno = p.error;
    return p.ok;
}

// Describes the run and its report as one JSON object. The rows and their hash are passed in and
// belong to the finished report, while c gives the split by kind and status.
std::string provenance_json(const RunFacts& f, const RunCounts& c, const std::string& report_path,
                            ReportFormat format, uint64_t rows, const std::string& report_sha256) {
    const auto n = [](uint64_t v) { return static_cast<int64_t>(v); };
    JsonObject o;
    o.words("tool", "zubmigrate");
    o.words("version", f.version);
    o.number("report_format", 3);
    o.words("started", iso_time(f.started_ms));
    o.words("ended", iso_time(f.ended_ms));
    o.texts("command_line", f.command_line);
    o.text("cwd", f.cwd);
    o.texts("sources", f.sources);
    o.text_or_null("files_from", f.files_from);
    o.text_or_null("base", f.base);
    o.text("dest", f.options.dest);
    JsonObject options;
    options.boolean("all_files", f.options.all_files)
        .boolean("range", f.options.range)
        .boolean("update", f.options.update)
        .boolean("dry_run", f.options.dry_run)
        .boolean("salvage", f.options.salvage)
        .boolean("dereference", f.options.follow_links)
        .number("jobs", f.options.threads);
    options.words("formats", formats_text(f.options)).text_or_null("pdf_book", f.pdf_book);
    o.raw("options", options.done());
    // A merged report is not itself a shard, so its shard is null even though the options hold a
    // shard count; that count is written as shard_count below.
    if (f.options.shards > 0 && f.merged_from.empty()) {
        o.raw(
            "shard",
            JsonObject().number("index", f.options.shard).number("count", f.options.shards).done());
    } else {
        o.null("shard");
    }
    JsonObject report;
    report.text("path", report_path)
        .words("format", format == ReportFormat::csv ? "csv" : "jsonl")
        .number("rows", n(rows))
        .words("sha256", report_sha256);
    o.raw("report", report.done());
    JsonObject kinds;
    for (int k = 0; k < RESULT_KINDS; ++k) {
        kinds.number(result_kind_name(static_cast<ResultKind>(k)),
                     n(c.rows[static_cast<size_t>(k)]));
    }
    o.raw("rows", kinds.done());
    JsonObject jobs;
    for (int s = 0; s < JOB_STATUSES; ++s) {
        jobs.number(job_status_name(static_cast<JobStatus>(s)),
                    n(c.by_status[static_cast<size_t>(s)]));
    }
    jobs.number("written", n(c.written));
    o.raw("jobs", jobs.done());
    o.boolean("interrupted", f.interrupted);
    o.text_or_null("stopped", f.stopped);
    // The merge keys exist only for a merged report. For a plain run they are absent, not null.
    if (!f.merged_from.empty()) {
        std::string shards = "[";
        for (const MergedShard& m : f.merged_from) {
            // The text starts as "[", so a size above 1 means an element is already there and a
            // comma is due. The list of missing shards is built the same way.
            shards += (shards.size() > 1 ? "," : "") + JsonObject()
                                                           .text("path", m.path)
                                                           .words("sha256", m.sha256)
                                                           .number("shard", m.shard)
                                                           .number("rows", n(m.rows))
                                                           .boolean("interrupted", m.interrupted)
                                                           .done();
        }
        o.raw("merged_from", shards + "]");
        o.number("shard_count", f.options.shards);
        std::string missing = "[";
        for (const int k : f.missing_shards) {
            missing += (missing.size() > 1 ? "," : "") + std::to_string(k);
        }
        o.raw("missing_shards", missing + "]");
        o.number("duplicate_rows", n(f.duplicate_rows));
    }
    return o.done();
}

// Every result is counted under its kind. Jobs are then counted by status, by plots written and by
// exports, while other results go to at most one of the special counts.
void RunCounts::add(const JobResult& r) {
    ++rows[static_cast<size_t>(r.kind)];
    if (r.is_job()) {
        ++by_status[static_cast<size_t>(r.status)];
        written += r.written ? 1 : 0;
        for (size_t i = 0; i < r.exports.size(); ++i) {
            const ExportOutcome& e = r.exports[i];
            exported[i] += e.made ? 1 : 0;
            export_failed[i] += e.asked && !e.made && e.reason_code != Reason::none ? 1 : 0;
        }
    } else if (r.reason_code == Reason::symlink_loop) {
        ++loops;
    } else if (r.kind == ResultKind::directory) {
        // links_out grows for rows of kind file alone, which lets summary_line subtract it from
        // the count of files.
        ++unreadable_directories;
    } else if (r.kind == ResultKind::file && r.reason == LINK_OUT_OF_SOURCES) {
        ++links_out;
    }
}

// Builds the closing line of a run. The job counts are always there; the parts after them appear
// only when their option was set or their count is above zero.
std::string summary_line(const RunCounts& c, double seconds, uint64_t links_not_followed,
                         const MigrateOptions& options) {
    std::string line = counted(c.jobs(), "job", "jobs") + ": " +
                       std::to_string(c.count(JobStatus::converted)) + " converted, " +
                       std::to_string(c.count(JobStatus::converted_with_notes)) +
                       " converted with notes, ";
    if (c.count(JobStatus::salvaged) > 0 || options.salvage) {
        line += std::to_string(c.count(JobStatus::salvaged)) + " salvaged, ";
    }
    char rate[96];
    // The test on seconds avoids a division by zero. With 50 jobs, 1 of them failed, in 2 seconds,
    // the text reads "1 failed in 2.0 s (25 jobs/s)".
    std::snprintf(rate, sizeof rate, " failed in %.1f s (%.0f jobs/s)", seconds,
                  seconds > 0 ? static_cast<double>(c.jobs()) / seconds : 0.0);
    line += std::to_string(c.count(JobStatus::failed)) + rate;
    if (options.update && !options.dry_run) {
        const uint64_t made = c.jobs() - c.count(JobStatus::failed);
        // With 10 jobs, 1 failed and 4 plots written, 9 were made and 5 were already up to date.
        // RunCounts::add counts written plots whatever the status, so written can exceed made, and
        // the unsigned subtraction is held at 0.
        line += "; " + counted(c.written, "plot file", "plot files") + " written, " +
                std::to_string(made > c.written ? made - c.written : 0) + " already up to date";
    }
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        if (options.exports[static_cast<size_t>(i)]) {
            line += std::string("; ") + output_format_name(i) + ": " +
                    std::to_string(c.exported[static_cast<size_t>(i)]) + " exported, " +
                    std::to_string(c.export_failed[static_cast<size_t>(i)]) + " failed";
        }
    }
    if (c.unreadable_directories > 0) {
        line += "; " + counted(c.unreadable_directories, "directory", "directories") +
                " could not be read";
    }
    if (c.loops > 0) {
        line +=
            "; " + counted(c.loops, "symbolic link loop", "symbolic link loops") + " not entered";
    }
    const uint64_t files = c.count(ResultKind::file) - c.links_out;
    if (c.links_out > 0) {
        line += "; " + counted(c.links_out, "link", "links") +
                " out of the sources not followed (-L follows them)";
    }
    if (files > 0) {
        line += "; " + (files == 1
                            ? std::string("1 file named as a job is not a regular file")
                            : std::to_string(files) + " files named as jobs are not regular files");
    }
    const uint64_t sources = c.count(ResultKind::source);
    if (sources > 0) {
        line += "; " + counted(sources, "source", "sources") + " not reached or refused";
    }
    if (links_not_followed > 0) {
        line += "; " + counted(links_not_followed, "link", "links") +
                " to directories not followed (-L follows them)";
    }
    return line;
}

// While the sources are still being counted the total is only a lower bound, hence "at least"; if
// none are left of those found so far, no number is given. With a known total of 120 and 100 done
// it says "20 jobs were", followed by what.
std::string jobs_left(const RunProgress& p, const char* what) {
    const uint64_t total = p.total();
    const uint64_t left = total > p.done ? total - p.done : 0;
    if (!p.total_known()) {
        return left == 0 ? std::string("the jobs not yet found were ") + what
                         : "at least " + counted(left, "job", "jobs") + " were " + what +
                               " (the count of the sources had not ended)";
    }
    return counted(left, "job", "jobs") + (left == 1 ? " was " : " were ") + what;
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60". Hours show
// only from 3600 up: 3725 gives "1:02:05".
std::string clock_text(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

ProgressLine::ProgressLine(bool enabled, int fd, std::atomic<int>* resized)
    : enabled_(enabled), fd_(fd), resized_(resized) {
    if (enabled_) {
        read_width();
    }
}

void ProgressLine::read_width() {
    winsize ws{};
    // Falls back to 80 columns when fd_ is not a terminal or the terminal reports a width of 0.
    columns_ = ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

// Lays out the line without printing it, so the result depends only on the arguments. Parts are
// chosen by need and then joined by place. With 25 of 100 jobs done in 5 seconds and 80 columns,
// the parts are 25%, 25/100, the bar, 5 jobs/s, 0:15 left and the failures.
std::string ProgressLine::text(const RunProgress& p, uint64_t failed, double seconds, int columns) {
    // The last column is never written: a terminal that wraps there would
    // leave the line behind.
    const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    const bool known = p.total_known();
    const uint64_t total = p.total();
    // Held to the total, as a count still under way may lag behind the jobs done; otherwise the
    // remainder below would wrap and the bar would overflow.
    const uint64_t done = std::min(p.done, total);
    // In the first half second the rate would be mostly noise, so it is 0: the time left shows as
    // "-:--" and the rate is left out.
    const double rate = seconds >= 0.5 && p.done > 0 ? static_cast<double>(p.done) / seconds : 0.0;
    char buffer[64];

    // By where each stands on the line; filled in the order of need.
    enum Place { PERCENT, COUNT, BAR, RATE, LEFT, FAILED, PLACES };
    std::string parts[PLACES];
    std::vector<std::pair<Place, std::string>> wanted;
    if (known) {
        std::snprintf(buffer, sizeof buffer, "%3d%%",
                      total > 0 ? static_cast<int>(done * 100 / total) : 100);
        wanted.emplace_back(PERCENT, buffer);
    }
    wanted.emplace_back(COUNT, std::to_string(done) + "/" + std::to_string(total) +
                                   (known ? "" : "+ so far"));
    if (known) {
        wanted.emplace_back(LEFT, (rate > 0 ? clock_text(static_cast<double>(total - done) / rate)
                                            : std::string("-:--")) +
                                      " left");
    }
    wanted.emplace_back(FAILED, std::to_string(failed) + " failed");
    if (rate > 0) {
        std::snprintf(buffer, sizeof buffer, "%.0f jobs/s", rate);
        wanted.emplace_back(RATE, buffer);
    }
    size_t used = 0;
    for (auto& [place, part] : wanted) {
        const size_t need = part.size() + (used > 0 ? 1 : 0);
        // A part that does not fit is skipped, but the later ones are still tried, so a short one
        // may take the room a longer one could not.
        if (used + need <= width) {
            used += need;
            parts[place] = std::move(part);
        }
    }
    // The bar takes what is left, when that is enough to show anything.
    constexpr size_t MIN_BAR = 12;
    if (known && used + 1 + MIN_BAR <= width) {
        // Takes off the space before the bar and its two brackets. With a width of 79 and 39 used,
        // inner is 37; at 25 of 100 done, 9 places are filled and 28 are dots.
        const size_t inner = width - used - 1 - 2;
        const size_t filled = total > 0 ? static_cast<size_t>(done * inner / total) : inner;
        parts[BAR] = "[" + std::string(filled, '#') + std::string(inner - filled, '.') + "]";
    }
    std::string line;
    for (const std::string& part : parts) {
        if (!part.empty()) {
            line += (line.empty() ? "" : " ") + part;
        }
    }
    // Nothing fitted, so no part was moved out of wanted and the first one can still be cut to the
    // width.
    if (line.empty() && !wanted.empty()) {
        line = wanted.front().second.substr(0, width);
    }
    return line;
}

// Redraws at most every 100 ms, unless the terminal was resized or no line is showing; calling it
// after every job is therefore cheap.
void ProgressLine::update(const RunProgress& p, uint64_t failed) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Reads and clears the flag in one step, so a resize that arrives afterwards stays set for the
    // next call.
    const bool resized = resized_ != nullptr && resized_->exchange(0) != 0;
    if (!resized && shown_ && now - drawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    if (resized) {
        read_width();
    }
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The cursor waits at the start of the line: the terminal's echo of
    // Ctrl+C lands on the line, where the next draw or the clear covers it,
    // not past its end, where it would wrap and leave the line behind.
    drawn_text_ = text(p, failed, seconds, columns_);
    std::fprintf(stderr, "\r%s\033[K\r", drawn_text_.c_str());
    std::fflush(stderr);
    shown_ = true;
    drawn_ = now;
}

// Prints a message and puts the progress line back under it. The line must end in a newline, or
// the redraw that follows would overwrite it.
void ProgressLine::above(const std::string& line) {
    if (!shown_) {
        std::fputs(line.c_str(), stderr);
        return;
    }
    // Built as one string and handed over in one write, so the erasing, the message and the redraw
    // are not issued piecemeal. The kept text is reused because the counts are not known here.
    const std::string all = "\r\033[K" + line + "\r" + drawn_text_ + "\033[K\r";
    std::fwrite(all.data(), 1, all.size(), stderr);
    std::fflush(stderr);
}

// Erases the line if one is showing. With shown_ false, above prints plainly and the next update
// draws at once.
void ProgressLine::clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
}
