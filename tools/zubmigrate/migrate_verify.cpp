#include "migrate_verify.h"

#include "migrate_walk.h"

#include "ascii_case.h"
#include "hashed_read.h"
#include "job_export.h"
#include "job_migrator.h"
#include "json_value.h"
#include "migrate_export.h"
#include "migrate_report.h"
#include "migrate_walk.h"
#include "output_file.h"
#include "plot_reader.h"
#include "quote_name.h"
#include "reader_status.h"
#include "report_fields.h"
#include "sha256.h"
#include "tree_walk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zub3;
namespace fs = std::filesystem;

namespace {

const char PROGRAM[] = "zubmigrate";

// Rows verified at once for each thread; a range run's chain of rows is
// never split.
constexpr size_t BATCH_PER_THREAD = 256;

// What the provenance says of where the tree was made.
struct Origin {
    bool known = false;
    std::string dest;
    std::string cwd;
    std::string report_sha256;
    // Where the run read its jobs from: a job verified is read again only
    // there, as the run read it.
    std::vector<std::string> sources;
    bool listed = false;
    std::string base;
    bool dereference = false;
};

// The provenance beside the report; false with error only for one that is
// there and cannot be read.
bool read_origin(const std::string& report, Origin& origin, std::string& error) {
    JsonValue v;
    bool found = false;
    if (!read_provenance(report, v, found, error)) {
        return !found && error.empty();
    }
    origin.known = true;
    origin.dest = exact_text(v, "dest").value_or("");
    origin.cwd = exact_text(v, "cwd").value_or("");
    origin.sources = exact_texts(v, "sources");
    const JsonValue* files_from = v.find("files_from");
    origin.listed = files_from != nullptr && files_from->type != JsonValue::Type::null;
    origin.base = exact_text(v, "base").value_or("");
    if (const JsonValue* o = v.find("options"); o != nullptr) {
        const JsonValue* d = o->find("dereference");
        origin.dereference = d != nullptr && d->type == JsonValue::Type::boolean && d->boolean;
    }
    if (const JsonValue* r = v.find("report"); r != nullptr) {
        origin.report_sha256 = exact_text(*r, "sha256").value_or("");
    }
    return true;
}

// Where the rows' paths lead now.
class PathMap {
  public:
    PathMap(const Origin& origin, const std::string& dest_now) {
        cwd_ = origin.cwd.empty() ? fs::current_path() : fs::path(origin.cwd);
        dest_then_ = absolute(origin.known ? origin.dest : dest_now);
        dest_now_ = dest_now.empty() ? dest_then_ : fs::path(dest_now);
    }
    const fs::path& dest_now() const { return dest_now_; }
    const fs::path& cwd() const { return cwd_; }

    // A path as the run named it, from the directory it ran in.
    fs::path absolute(const std::string& path) const {
        const fs::path p(path);
        return (p.is_absolute() ? p : cwd_ / p).lexically_normal();
    }
    // A target below the destination it was written to: its path under it.
    std::string relative(const std::string& target) const {
        const fs::path rel = absolute(target).lexically_relative(dest_then_);
        return rel.empty() || *rel.begin() == ".." ? std::string() : rel.string();
    }
    fs::path plot_now(const std::string& target) const {
        const std::string rel = relative(target);
        return rel.empty() ? absolute(target) : dest_now_ / rel;
    }

  private:
    fs::path cwd_;
    fs::path dest_then_;
    fs::path dest_now_;
};

// A plot's path under the destination, as a digest: what the search for
// strays looks up, in sixteen bytes whatever the path's length.
using PathKey = std::array<uint8_t, 16>;

PathKey key_of(std::string_view rel) {
    const std::string hex = sha256_hex({reinterpret_cast<const uint8_t*>(rel.data()), rel.size()});
    PathKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// ext: "plt", "dxf" and the like, in any case.
bool has_extension(std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && name[name.size() - ext.size() - 1] == '.' &&
           ascii_iequal(name.substr(name.size() - ext.size()), ext);
}

// A plot's name, or that of an export of a format the report made.
bool is_output_name(std::string_view name, const std::array<bool, EXPORT_FORMATS>& exported) {
    if (has_extension(name, "plt")) {
        return true;
    }
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        if (exported[static_cast<size_t>(i)] && has_extension(name, output_format_name(i))) {
            return true;
        }
    }
    return false;
}

// A file a row names, for the search for strays.
void name_file(const PathMap& paths, const std::string& target, std::vector<PathKey>& named) {
    const std::string rel = paths.relative(target);
    if (!rel.empty()) {
        named.push_back(key_of(fs::path(rel).lexically_normal().string()));
    }
}

bool is_made(const ReportRow& row) {
    return row.status == "converted" || row.status == "converted with notes" ||
           row.status == "salvaged";
}

// A row's job was converted by the run (so its state reached the jobs after
// it) when it was made, or when only its write failed.
bool was_converted(const ReportRow& row) {
    return is_made(row) || (row.status == "failed" && row.reason_code == "cannot-write");
}

// One worker: a conversion and the buffer of one plot, allocated once.
struct Worker {
    JobConversion conversion{false};
    std::vector<uint8_t> plot = std::vector<uint8_t>(MAX_PLOT_FILE_SIZE + 1);
};

struct Check {
    const VerifyOptions& options;
    const PathMap& paths;
    // The run's sources (null with -L: anywhere); without a provenance, a
    // job is read again only below its own directory.
    std::shared_ptr<const std::vector<std::string>> roots;
    bool listed = false;
    bool own_directory = false;
};

// The trees a row's job may be read again from, as the run's walk allowed.
std::shared_ptr<const std::vector<std::string>> roots_of(const Check& check, const fs::path& job) {
    if (check.own_directory) {
        std::error_code ec;
        const fs::path dir = fs::canonical(job.parent_path(), ec);
        return std::make_shared<const std::vector<std::string>>(
            ec ? std::vector<std::string>() : std::vector<std::string>{dir.string()});
    }
    if (!check.roots || !check.listed) {
        return check.roots;
    }
    return widened_roots(check.roots, job.parent_path().string());
}

void not_proven(VerifyFinding& f, Reason code, std::string reason) {
    f.proven = false;
    f.code = code;
    f.reason = std::move(reason);
}

// The first byte at which two plots differ, in words.
std::string first_difference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const auto at = static_cast<size_t>(x - a.begin());
    if (a.size() != b.size() && (x == a.end() || y == b.end())) {
        return "the conversion gives " + std::to_string(b.size()) + " bytes, the plot file has " +
               std::to_string(a.size());
    }
    return "the conversion gives other bytes from byte " + std::to_string(at);
}

// A file the row says was made: there, of the report's size and SHA-256;
// f's path is set. false when it is not (f then says why).
bool check_made(const fs::path& path, std::optional<int64_t> want_bytes,
                const std::string& want_sha256, std::span<uint8_t> buffer, VerifyFinding& f,
                std::span<const uint8_t>& kept) {
    f.path = path.string();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = fd < 0 ? errno : 0;
        if (fd >= 0) {
            close(fd);
        }
        not_proven(f, Reason::plot_missing,
                   e == 0 ? std::string("not a regular file: ") + file_type_words(st.st_mode)
                          : std::strerror(e));
        return false;
    }
    const HashedRead read = read_hashed(fd, buffer, true);
    close(fd);
    f.plot_bytes = read.size;
    f.plot_sha256 = read.sha256;
    kept = buffer.first(read.kept);
    if (read.error != 0) {
        not_proven(f, Reason::plot_missing,
                   std::string("cannot read: ") + std::strerror(read.error));
    } else if (want_sha256.empty() || !want_bytes) {
        not_proven(f, Reason::no_checksum, "the report gives no SHA-256 and size for this file");
    } else if (static_cast<int64_t>(read.size) != *want_bytes) {
        not_proven(f, Reason::size_differs,
                   std::to_string(read.size) + " bytes, the report says " +
                       std::to_string(*want_bytes));
    } else if (read.sha256 != want_sha256) {
        not_proven(f, Reason::checksum_differs,
                   "SHA-256 " + read.sha256 + ", the report says " + want_sha256);
    }
    return f.proven;
}

// What stands in the way of comparing a file with the job's conversion now;
// false when nothing does.
bool cannot_compare(const ReportRow& row, bool from_stdin, bool converted, const JobResult& job,
                    VerifyFinding& f) {
    if (from_stdin) {
        not_proven(f, Reason::job_not_rereadable,
                   "the job came from standard input and cannot be converted again");
    } else if (!converted) {
        not_proven(f, job.reason_code, "the job: " + job.reason);
    } else if (!row.job_sha256.empty() && job.job_sha256 != row.job_sha256) {
        not_proven(f, Reason::job_changed,
                   "the job's SHA-256 is " + job.job_sha256 + ", the report says " +
                       row.job_sha256);
    }
    return !f.proven;
}

// A file where the report says none was made.
bool unexpected_file(const fs::path& path, const std::string& why, VerifyFinding& f) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    f.path = path.string();
    not_proven(f, Reason::unexpected_plot, why);
    return true;
}

// A row's job converted again, as the run converted it: the conversion
// carries the state to the rows after it whatever the files hold.
struct Reconverted {
    JobResult job;
    bool converted = false;
    bool from_stdin = false;
    std::string date; // the job file's, for a PDF's page
};

void reconvert(const ReportRow& row, const Check& check, Worker& w, Reconverted& again) {
    if (!row.kept_state) {
        w.conversion.fresh_state();
    }
    bool exported = false;
    for (const ReportExport& e : row.exports) {
        exported = exported || e.status == "exported";
    }
    if (exported) {
        w.conversion.record_drawings();
    }
    again.from_stdin = row.source == "-";
    if (!check.options.reconvert || !was_converted(row) || again.from_stdin) {
        return;
    }
    bool regular = false;
    struct stat st {};
    const fs::path source = check.paths.absolute(row.source);
    const int fd = open_job(JobTask{source.string(), "", false, 0, roots_of(check, source)},
                            again.job, st, regular);
    if (fd >= 0) {
        if (regular) {
            again.date = export_date(st.st_mtim.tv_sec);
        }
        w.conversion.set_salvage(row.status == "salvaged");
        again.converted = w.conversion.convert(fd, regular ? &st : nullptr, again.job);
        close(fd);
    }
}

void verify_plot(const ReportRow& row, const Check& check, Worker& w, Reconverted& again,
                 const VerifyFinding& base, std::vector<VerifyFinding>& out) {
    const fs::path plot_path = check.paths.plot_now(row.target);
    if (!is_made(row)) {
        // Its exports, where its plot alone could not be written, are
        // proven all the same.
        VerifyFinding f = base;
        if (row.has_plot() && !row.target.empty() && row.reason_code != "target-collision" &&
            unexpected_file(plot_path,
                            "the report says the job failed (" + row.reason +
                                "), but a plot file is there",
                            f)) {
            out.push_back(std::move(f));
        }
    } else if (row.has_plot()) {
        VerifyFinding f = base;
        std::span<const uint8_t> bytes;
        PlotError fault;
        if (!check_made(plot_path, row.plot_bytes, row.plot_sha256, w.plot, f, bytes)) {
        } else if (!check_plot(bytes, fault)) {
            not_proven(f, reason_of(detail::status_of(fault).kind()), fault.message());
        } else if (check.options.reconvert &&
                   !cannot_compare(row, again.from_stdin, again.converted, again.job, f) &&
                   !std::equal(bytes.begin(), bytes.end(), w.conversion.plot().begin(),
                               w.conversion.plot().end())) {
            not_proven(f, Reason::reconversion_differs,
                       first_difference(bytes, w.conversion.plot()));
        }
        out.push_back(std::move(f));
    }
}

void verify_exports(const ReportRow& row, const Check& check, Worker& w, Reconverted& again,
                    const VerifyFinding& base, std::vector<VerifyFinding>& out) {
    ExportInfo info;
    info.number = again.from_stdin ? -1 : export_job_number(row.source);
    info.date = again.date;
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        const ReportExport& e = row.exports[static_cast<size_t>(i)];
        const fs::path path = check.paths.plot_now(export_target(row.target, i));
        VerifyFinding f = base;
        f.kind = "export";
        if (e.status == "failed") {
            if (unexpected_file(path,
                                std::string("the report says the job's ") + output_format_name(i) +
                                    " export failed, but the file is there",
                                f)) {
                out.push_back(std::move(f));
            }
            continue;
        }
        if (e.status != "exported") {
            continue;
        }
        std::span<const uint8_t> kept;
        if (check_made(path, e.bytes, e.sha256, w.plot, f, kept) && check.options.reconvert &&
            !cannot_compare(row, again.from_stdin, again.converted, again.job, f)) {
            std::span<const uint8_t> fresh;
            const ExportResult r = w.conversion.export_bytes(i, info, fresh);
            if (!r.ok) {
                not_proven(f, Reason::cannot_export, r.reason);
            } else if (sha256_hex(fresh) != f.plot_sha256) {
                not_proven(f, Reason::reconversion_differs,
                           std::string("the job exports to other bytes (") +
                               std::to_string(fresh.size()) + " bytes" +
                               (i == static_cast<int>(ExportFormat::pdf)
                                    ? ", its page dated " +
                                          (again.date.empty() ? "-" : again.date) +
                                          " from the job file's modification time"
                                    : "") +
                               ")");
            }
        }
        out.push_back(std::move(f));
    }
}

// Verifies one row: a finding for its plot and one for each export the
// report says was made; none for a row that is not a job's, or a failed
// job without a plot as the report says.
void verify_row(const ReportRow& row, const Check& check, Worker& w,
                std::vector<VerifyFinding>& out) {
    if (row.kind != "job") {
        return;
    }
    VerifyFinding base;
    base.target = row.target;
    base.source = row.source;
    // The job first, so that the state goes on to the next row whatever
    // the files hold.
    Reconverted again;
    reconvert(row, check, w, again);
    verify_plot(row, check, w, again, base, out);
    verify_exports(row, check, w, again, base, out);
}

struct Tally {
    uint64_t plots = 0, proven = 0, not_proven = 0;
    uint64_t exports = 0, exports_proven = 0, exports_not_proven = 0;
    uint64_t failed_jobs = 0, other_rows = 0;
    uint64_t strays = 0, leftovers = 0, unexpected = 0, faults = 0;
};

const char* const FINDINGS_HEADER =
    "kind,path,target,source,status,reason_code,reason,plot_bytes,plot_sha256\n";

std::string finding_line(const VerifyFinding& f, ReportFormat format) {
    const char* status = f.proven ? "proven" : "not proven";
    const auto bytes =
        f.plot_bytes ? std::optional<int64_t>(static_cast<int64_t>(*f.plot_bytes)) : std::nullopt;
    if (format == ReportFormat::csv) {
        return std::string(f.kind) + "," + csv_field(f.path) + "," + csv_field(f.target) + "," +
               csv_field(f.source) + "," + status + "," + reason_code(f.code) + "," +
               csv_field(f.reason) + "," + csv_number(bytes) + "," + f.plot_sha256 + "\n";
    }
    JsonObject o;
    o.words("kind", f.kind).text("path", f.path).text("target", f.target).text("source", f.source);
    o.words("status", status);
    o.words_or_null("reason_code", reason_code(f.code));
    o.text_or_null("reason", f.reason);
    o.number("plot_bytes", bytes);
    o.words_or_null("plot_sha256", f.plot_sha256);
    return o.done() + "\n";
}

class Output {
  public:
    Output(const VerifyOptions& options, ReportFile& file, ReportFormat format)
        : options_(options), file_(file), format_(format) {}

    void add(const VerifyFinding& f) {
        if (file_.is_open()) {
            file_.add(finding_line(f, format_));
        }
        if (!f.proven) {
            const char* what = f.code == Reason::stray_plot           ? "stray plot"
                               : f.code == Reason::leftover_temporary ? "leftover"
                                                                      : "not proven";
            std::fprintf(stderr, "%s: %s: %s: %s\n", PROGRAM, quote_name(f.path).c_str(), what,
                         f.reason.c_str());
        } else if (options_.verbose) {
            std::fprintf(stderr, "%s: %s: proven\n", PROGRAM, quote_name(f.path).c_str());
        }
    }

  private:
    const VerifyOptions& options_;
    ReportFile& file_;
    ReportFormat format_;
};

void count(const VerifyFinding& f, Tally& t) {
    switch (f.code) {
    case Reason::stray_plot:
        ++t.strays;
        return;
    case Reason::leftover_temporary:
        ++t.leftovers;
        return;
    case Reason::unexpected_plot:
        ++t.unexpected;
        return;
    case Reason::cannot_read_directory:
    case Reason::report_changed:
        ++t.faults;
        return;
    default:
        if (std::string_view(f.kind) == "export") {
            ++t.exports;
            ++(f.proven ? t.exports_proven : t.exports_not_proven);
            return;
        }
        ++t.plots;
        ++(f.proven ? t.proven : t.not_proven);
    }
}

// The rows of one batch, verified on the workers; each chain of rows that
// a range run converted through one kept state goes to one worker whole.
void verify_batch(const std::vector<ReportRow>& rows, const Check& check,
                  std::vector<std::unique_ptr<Worker>>& workers,
                  std::vector<std::vector<VerifyFinding>>& out) {
    out.assign(rows.size(), {});
    std::vector<size_t> starts;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || !rows[i].kept_state) {
            starts.push_back(i);
        }
    }
    starts.push_back(rows.size());
    std::atomic<size_t> next{0};
    const auto work = [&](Worker& w) {
        for (size_t c; (c = next.fetch_add(1)) + 1 < starts.size();) {
            for (size_t i = starts[c]; i < starts[c + 1]; ++i) {
                verify_row(rows[i], check, w, out[i]);
            }
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers.size() && t + 1 < starts.size(); ++t) {
        try {
            threads.emplace_back(work, std::ref(*workers[t]));
        } catch (const std::system_error&) {
            break; // the threads there are do the work
        }
    }
    work(*workers[0]);
    for (std::thread& t : threads) {
        t.join();
    }
}

// The files under the destination that no row names, and what killed
// writers left there.
void search_tree(const fs::path& dest, std::vector<PathKey>& named,
                 const std::array<bool, EXPORT_FORMATS>& exported, Output& output, Tally& t) {
    std::sort(named.begin(), named.end());
    walk_tree(dest.string(), WalkOptions{}, [&](const WalkEntry& e) {
        const std::string_view rel = e.relative;
        const size_t slash = rel.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
        VerifyFinding f;
        f.path = std::string(e.path);
        f.proven = false;
        int pid = 0;
        switch (e.event) {
        case WalkEvent::unreadable:
        case WalkEvent::loop:
            f.kind = "directory";
            f.code = Reason::cannot_read_directory;
            f.reason = walk_fault(e);
            break;
        case WalkEvent::file:
        case WalkEvent::special:
            if (is_temporary_name(name, &pid)) {
                f.kind = "leftover";
                f.code = Reason::leftover_temporary;
                f.reason = "a writer's temporary file, not a plot (process " + std::to_string(pid) +
                           (kill(pid, 0) == 0 || errno != ESRCH ? ", still running)"
                                                                : ", no longer running)");
                break;
            }
            if (!is_output_name(name, exported) ||
                std::binary_search(named.begin(), named.end(),
                                   key_of(fs::path(rel).lexically_normal().string()))) {
                return true;
            }
            f.kind = "stray";
            f.code = Reason::stray_plot;
            f.reason = e.event == WalkEvent::special ? "no row names it, and " + walk_fault(e)
                                                     : "no row of the report names it";
            break;
        case WalkEvent::missing:
        case WalkEvent::directory:
        case WalkEvent::directory_link:
            return true;
        }
        count(f, t);
        output.add(f);
        return true;
    });
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The report must be the one the run wrote: its digest, read once, against
// the one its provenance gives.
void check_digest(const std::string& report, const Origin& origin, Output& output, Tally& tally) {
    if (!origin.known || origin.report_sha256.empty()) {
        return;
    }
    const int fd = open(report.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> none;
    const HashedRead r = fd >= 0 ? read_hashed(fd, none, true) : HashedRead{};
    if (fd >= 0) {
        close(fd);
    }
    if (r.sha256 != origin.report_sha256) {
        VerifyFinding f;
        f.kind = "report";
        f.path = report;
        f.proven = false;
        f.code = Reason::report_changed;
        f.reason = "its SHA-256 is not the one its provenance gives: it changed after the run";
        count(f, tally);
        output.add(f);
    }
}

// A verified row: the files it names (so that they are no strays) and its
// findings, counted and told.
void take_row(const ReportRow& r, const std::vector<VerifyFinding>& found, const PathMap& paths,
              std::vector<PathKey>& named, std::array<bool, EXPORT_FORMATS>& exported,
              Output& output, Tally& tally) {
    if (r.kind != "job") {
        ++tally.other_rows;
        return;
    }
    if (r.has_plot()) {
        name_file(paths, r.target, named);
    }
    for (int k = 0; k < EXPORT_FORMATS; ++k) {
        // A failed export's place is named too: a file there is
        // unexpected, not a stray.
        const std::string& status = r.exports[static_cast<size_t>(k)].status;
        exported[static_cast<size_t>(k)] = exported[static_cast<size_t>(k)] || status == "exported";
        if (!status.empty()) {
            name_file(paths, export_target(r.target, k), named);
        }
    }
    tally.failed_jobs += is_made(r) ? 0 : 1;
    for (const VerifyFinding& f : found) {
        count(f, tally);
        output.add(f);
    }
}

// Every row of the report, read in batches of bounded size (a chain of
// kept-state rows never split) and verified on threads workers; false with
// error when the report cannot be read on.
bool verify_rows(ReportReader& reader, const Check& check, int threads, std::vector<PathKey>& named,
                 std::array<bool, EXPORT_FORMATS>& exported, Output& output, Tally& tally,
                 std::string& error) {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<Worker>());
    }
    std::vector<ReportRow> batch;
    std::vector<std::vector<VerifyFinding>> found;
    const size_t batch_size = BATCH_PER_THREAD * static_cast<size_t>(threads);
    std::optional<ReportRow> pending;
    ReportRow row;
    for (;;) {
        batch.clear();
        if (pending) {
            batch.push_back(std::move(*pending));
            pending.reset();
        }
        while (reader.next(row, error)) {
            if (batch.size() >= batch_size && !row.kept_state) {
                pending = std::move(row);
                break;
            }
            batch.push_back(std::move(row));
        }
        if (!error.empty()) {
            return false;
        }
        verify_batch(batch, check, workers, found);
        for (size_t i = 0; i < batch.size(); ++i) {
            take_row(batch[i], found[i], check.paths, named, exported, output, tally);
        }
        if (!pending) {
            return true;
        }
    }
}

void print_summary(const Tally& tally, double seconds) {
    std::string exports;
    if (tally.exports > 0) {
        exports = "; " + plural(tally.exports, "exported file", "exported files") + ": " +
                  std::to_string(tally.exports_proven) + " proven, " +
                  std::to_string(tally.exports_not_proven) + " not proven";
    }
    std::fprintf(stderr,
                 "%s: verify: %s: %llu proven, %llu not proven%s; %s, %s, %s; %s without a plot, "
                 "as the report says; in %.1f s\n",
                 PROGRAM, plural(tally.plots, "plot", "plots").c_str(),
                 static_cast<unsigned long long>(tally.proven),
                 static_cast<unsigned long long>(tally.not_proven), exports.c_str(),
                 plural(tally.strays, "stray plot", "stray plots").c_str(),
                 plural(tally.leftovers, "leftover", "leftovers").c_str(),
                 plural(tally.unexpected, "unexpected plot", "unexpected plots").c_str(),
                 plural(tally.failed_jobs - tally.unexpected, "failed job", "failed jobs").c_str(),
                 seconds);
}

} // namespace

int run_verify(const VerifyOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const auto trouble = [](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, line.c_str());
        return 2;
    };
    std::string error;
    ReportReader reader;
    if (!reader.open(options.report, error)) {
        return trouble(error);
    }
    Origin origin;
    if (!read_origin(options.report, origin, error)) {
        return trouble(error);
    }
    if (!origin.known && options.dest.empty()) {
        return trouble(quote_name(provenance_path(options.report)) +
                       ": not found: give -o DEST, where the tree is");
    }
    ReportFormat format = ReportFormat::csv;
    ReportFile findings;
    if (!options.findings.empty() &&
        (!report_format_for(options.findings, format) ||
         !findings.open(options.findings, format == ReportFormat::csv ? FINDINGS_HEADER : ""))) {
        return trouble(quote_name(options.findings) +
                       (errno != 0 ? std::string(": ") + std::strerror(errno)
                                   : ": a report is .csv or .jsonl"));
    }
    const PathMap paths(origin, options.dest);
    std::error_code ec;
    if (!fs::is_directory(paths.dest_now(), ec)) {
        return trouble(quote_name(paths.dest_now().string()) + ": not a directory");
    }
    Output output(options, findings, format);
    Tally tally;
    check_digest(options.report, origin, output, tally);

    Check check{options, paths, nullptr, origin.listed, !origin.known};
    if (origin.known && !origin.dereference) {
        check.roots = std::make_shared<const std::vector<std::string>>(
            source_roots(origin.sources, origin.listed, origin.base, paths.cwd().string()));
    }
    std::vector<PathKey> named;
    std::array<bool, EXPORT_FORMATS> exported{}; // formats whose strays are looked for
    if (!verify_rows(reader, check, std::max(1, options.threads), named, exported, output, tally,
                     error)) {
        return trouble(error);
    }
    search_tree(paths.dest_now(), named, exported, output, tally);

    const bool proven = tally.not_proven == 0 && tally.exports_not_proven == 0 &&
                        tally.strays == 0 && tally.leftovers == 0 && tally.unexpected == 0 &&
                        tally.faults == 0;
    int status = proven ? 0 : 1;
    if (findings.is_open() && !findings.commit("")) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, quote_name(options.findings).c_str(),
                     std::strerror(errno));
        status = 2;
    }
    print_summary(tally,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return status;
}
