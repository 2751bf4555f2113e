// zubview: draws, lists and validates plot files and job files.
// Exit status: 0 valid / done, 1 a structural fault or bad input, 2 a usage
// error (the shell's convention; only the converter keeps its inverted one).
#include "zv_view.h"

#include "job_export.h"
#include "output_file.h"
#include "program_info.h"
#include "quote_name.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <getopt.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace zub3;

namespace {

// Printed by --help on standard output and by usage() on standard error. The defaults it states
// are set elsewhere and have to be changed together with it: 50 for --max in diff(), the cores
// available for -j in archive().
const char cUsage[] =
    "usage: zubview FILE -o OUT.svg            draw a plot file or a job file\n"
    "       zubview PLOT --with JOB -o OUT.svg  a plot file with its job's points\n"
    "       zubview JOB --format=FORMAT -o OUT  the job exported as dxf, svg or pdf\n"
    "       zubview --dump FILE                 list a plot file or a job file\n"
    "       zubview --diff [--max N] A B        compare two plot files field by field\n"
    "       zubview --index DIR -o OUT.html     a page of all plot files in DIR\n"
    "       zubview --index DIR [--job-dir JOBDIR] [--report REPORT] [-L] [-j N]\n"
    "               -o OUTDIR/\n"
    "                                           an archive's index: DIR searched\n"
    "                                           recursively, grouped by folder, the\n"
    "                                           migration report's jobs listed, a page\n"
    "                                           for each job, a report to print\n"
    "       zubview --help | --version\n"
    "\n"
    "  -o, --output=OUT  where the picture or the page goes ('-': standard output)\n"
    "  --with=JOB        draw the points of the job file JOB over the plot\n"
    "  --format=FORMAT   export the job file FILE for other programs: dxf (true\n"
    "                    arcs and circles), svg (plain geometry) or pdf (a page)\n"
    "  --dump=FILE       a readable listing with byte offsets on standard output;\n"
    "                    for a job file, every record the converter will not carry\n"
    "  --diff            the differences of plot files A and B in the format's\n"
    "                    terms (header field, feature N, contour or control record\n"
    "                    M, field) on standard output; a plot written with another\n"
    "                    feature-header seed is read with its own and named so.\n"
    "                    Exit status as cmp's: 0 the same, 1 different, 2 trouble\n"
    "  --max=N           with --diff: list at most N differences (default 50, 0 all)\n"
    "  --index=DIR       thumbnails of the plot files in DIR: one page for an OUT\n"
    "                    file, an archive's index for an OUT directory\n"
    "  --job-dir=JOBDIR  with --index: the job files, by the plots' relative paths\n"
    "                    (--jobs=JOBDIR is its old name, accepted in this release\n"
    "                    with a warning; --jobs will count threads as in zubmigrate)\n"
    "  --report=FILE     with --index: the migration report (.csv or .jsonl)\n"
    "  -L, --dereference with an archive's index: follow links to directories, as\n"
    "                    zubmigrate -L does (loops are refused); without it they\n"
    "                    are not followed. A directory that cannot be read, a loop\n"
    "                    and a FIFO or device named as a plot or a job are faults\n"
    "  -j N              with an archive's index: draw on N threads (default: the\n"
    "                    cores available); the pages are the same for any N\n"
    "\n"
    "FILE '-' reads standard input. Files are told apart by content. Exit\n"
    "status: 0 valid / done, 1 a structural fault or bad input (one line on\n"
    "stderr with the byte offset), 2 a usage error.\n";

// Handed to both zv_job_svg and zv_plot_picture, so a job and a plot are drawn at one size.
constexpr int pixels = 800;

// Returns the status so that a caller can end with "return usage(...)". The text is read only
// during the call, which is why callers may pass the c_str() of a temporary string; a null reason
// prints the usage alone.
int usage(const char* why) {
    if (why != nullptr) {
        std::fprintf(stderr, "zubview: %s\n", why);
    }
    std::fputs(cUsage, stderr);
    return 2;
}

// Returns 1 for callers that end here with a fault. Where another result is needed the return
// value is dropped: load() turns it into false, diff() into 2, and archive() also prints its
// warnings this way.
int bad(const std::string& line) {
    std::fprintf(stderr, "zubview: %s\n", line.c_str());
    return 1;
}

// The readers' own words, as every tool prints them.
int fault_line(const std::string& path, const PlotError& f) {
    return bad(quote_name(path) + ": " + f.message());
}
int fault_line(const std::string& path, const JobError& f) {
    return bad(quote_name(path) + ": " + f.message());
}

// Values are kept as the text that was typed; numbers are parsed by the mode that uses them. A
// has_ flag records that an option was given, which its text cannot show, since "--with=" gives an
// empty value. The vector files holds every operand; file stays empty until run() fills it, and is
// not filled at all for --diff.
struct ARGS {
    std::string file, out, with, dump, index, jobs, report, threads, format, max;
    std::vector<std::string> files;
    bool has_out = false, has_with = false, has_dump = false, has_index = false;
    bool has_jobs = false, has_report = false, has_threads = false, has_format = false;
    bool has_max = false, diff = false;
    bool dereference = false;
    std::string command_line; // as a shell would read it back, for the report page
};

int cores_available() {
    cpu_set_t set;
    // Counts the CPUs this process may run on, not those of the machine, so a limit set with
    // taskset carries over to the thread count. If the call fails, one thread is the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    return 1;
}

// An argument as a shell reads it back: as it stands when nothing in it is
// special to a shell, else quoted.
std::string shell_word(const std::string& arg) {
    // An empty argument has to miss this branch: the search finds nothing special in it, and it
    // would vanish from the command line instead of showing as a quoted empty word.
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./=:,+@%") == std::string::npos) {
        return arg;
    }
    // What plain_name() refuses is left to quote_name(); the remaining words only need the single
    // quotes put on below.
    if (!plain_name(arg)) {
        return quote_name(arg);
    }
    std::string q = "'";
    for (const char c : arg) {
        // A single quote cannot stand inside single quotes, so it closes the string, adds an
        // escaped quote and opens the string again: it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// The date on the pages: SOURCE_DATE_EPOCH where it is set, so that a
// rebuilt index can be the same byte for byte.
long long page_date() {
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    // The test for an empty value matters: strtoll would read it as 0 with nothing left over, and
    // the pages would be dated 1970.
    if (fixed != nullptr && *fixed != '\0') {
        char* end = nullptr;
        const long long v = std::strtoll(fixed, &end, 10);
        // The whole text has to be a number of 0 or more. "12x" stops at the x and "-5" is
        // negative, so both fall through to the current time.
        if (*end == '\0' && v >= 0) {
            return v;
        }
    }
    return static_cast<long long>(std::time(nullptr));
}

// Loads path and tells its kind; false after the report.
bool load(const std::string& path, std::vector<uint8_t>& bytes, ZV_KIND& kind) {
    // The fault is already printed when this returns false, so callers just return their status.
    // They declare kind without a value and may not read it after a failure; after success it is
    // never ZV_KIND::unknown.
    std::string err;
    if (!zv_load_file(path, bytes, err)) {
        bad(err);
        return false;
    }
    kind = zv_kind(path, bytes.data(), bytes.size());
    if (kind == ZV_KIND::unknown) {
        bad(quote_name(path) +
            ": offset 0: expected a plot header (int16 4, int16 0) or a job file");
        return false;
    }
    return true;
}

// The job file a.file as a file of a.format at a.out: the geometry its
// conversion draws, with the number from its name and its file's date.
int export_job(const ARGS& a) {
    // The format is checked before the file is opened, so a wrong format ends with status 2 even
    // where the job file is missing or damaged.
    zub3::ExportFormat format;
    if (!zub3::parse_export_format(a.format, format)) {
        return usage(("--format " + a.format + ": not dxf, svg or pdf").c_str());
    }
    std::vector<uint8_t> bytes;
    ZV_KIND kind;
    if (!load(a.file, bytes, kind)) {
        return 1;
    }
    if (kind != ZV_KIND::job) {
        return bad(a.file + ": offset 282: expected a job file for --format");
    }
    const auto job = std::make_unique<Job>();
    JobError error;
    if (!read_job(bytes, *job, error)) {
        return bad(a.file + ": " + error.message());
    }
    zub3::ExportInfo info;
    struct stat st {};
    // Standard input has no name to take a number from and no file date, so info keeps its
    // defaults. A stat() that fails likewise leaves only the date at its default and does not stop
    // the export.
    if (a.file != "-") {
        info.number = zub3::export_job_number(a.file);
        if (stat(a.file.c_str(), &st) == 0) {
            info.date = zub3::export_date(st.st_mtime);
        }
    }
    zub3::Exporter exporter;
    // The exporter is given a path, so '-' has to be turned into one that means standard output.
    const zub3::ExportResult r =
        exporter.write_file(a.out == "-" ? "/dev/stdout" : a.out.c_str(), *job, format, info);
    if (!r.ok) {
        // A nonzero r.error puts the blame on the output and names a.out; otherwise the job itself
        // is named, as in "FILE: cannot be exported: reason".
        return bad((r.error != 0 ? a.out : a.file + ": cannot be exported") + ": " + r.reason);
    }
    return 0;
}

int dump(const std::string& path) {
    std::vector<uint8_t> bytes;
    ZV_KIND kind;
    if (!load(path, bytes, kind)) {
        return 1;
    }
    PlotError plot_fault;
    JobError job_fault;
    bool ok = false;
    std::string listing;
    // The reader's result is kept and not acted on yet: the listing is made from whatever the
    // reader left in the plot or job, so a damaged file is still listed. The fault line and status
    // 1 follow after the listing.
    if (kind == ZV_KIND::plot) {
        Plot plot;
        ok = read_plot(bytes, plot, plot_fault);
        listing = zv_dump_plot(plot);
    } else {
        ZV_JOB job;
        ok = zv_read_job(bytes, job, job_fault);
        listing = zv_dump_job(job);
    }
    // A listing that did not reach its reader is a failure, not a success.
    std::string err;
    if (!zv_save_file("-", listing, err)) {
        return bad(err);
    }
    if (ok) {
        return 0;
    }
    // The plot and job readers report through different types, so kind has to pick the fault
    // object that was filled.
    return kind == ZV_KIND::plot ? fault_line(path, plot_fault) : fault_line(path, job_fault);
}

// As cmp: 0 the same, 1 different, 2 trouble (a file that cannot be read
// or is not a plot file, a usage error).
int diff(const ARGS& a) {
    char* end = nullptr;
    // Without --max, end stays null; the check below tests has_max first and so never follows it.
    const long max = a.has_max ? std::strtol(a.max.c_str(), &end, 10) : 50;
    // The number has to use up the whole text: "10x" stops at the x and is refused, as are an
    // empty value and "-1". "0" passes, and stands for no limit.
    if (a.has_max && (a.max.empty() || *end != '\0' || max < 0)) {
        return usage(
            ("--max needs a number of 0 or more, not '" + quote_name(a.max) + "'").c_str());
    }
    std::vector<uint8_t> bytes[2];
    // Both files are loaded and recognised before anything is compared. The status of bad() is
    // dropped here because 1 would tell a script that the files differ.
    for (int i = 0; i < 2; ++i) {
        std::string err;
        if (!zv_load_file(a.files[static_cast<size_t>(i)], bytes[i], err)) {
            bad(err);
            return 2;
        }
        if (!looks_like_plot(bytes[i])) {
            bad(quote_name(a.files[static_cast<size_t>(i)]) +
                ": offset 0: expected a plot header (int16 4, int16 0)");
            return 2;
        }
    }
    std::vector<std::string> lines;
    // Equal files print nothing at all, not even the two header lines.
    if (zv_diff_plots(bytes[0], bytes[1], static_cast<size_t>(max), lines) == ZV_DIFF::same) {
        return 0;
    }
    std::string text =
        "--- A " + quote_name(a.files[0]) + "\n+++ B " + quote_name(a.files[1]) + "\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    std::string err;
    // Differences that could not be written are trouble, 2, and not the 1 that promises a listing.
    if (!zv_save_file("-", text, err)) {
        bad(err);
        return 2;
    }
    return 1;
}

// The job of --with; the exit status of its fault, or 0.
int read_with(const std::string& path, ZV_JOB& job) {
    std::vector<uint8_t> bytes;
    ZV_KIND kind;
    if (!load(path, bytes, kind)) {
        return 1;
    }
    // Only the content shows that the file is of the wrong kind, so this counts as bad input with
    // status 1, not as a usage error.
    if (kind != ZV_KIND::job) {
        return bad(quote_name(path) + ": offset 282: expected a job file for --with");
    }
    JobError fault;
    if (!zv_read_job(bytes, job, fault)) {
        return fault_line(path, fault);
    }
    return 0;
}

// The content decides the route: a job goes through zv_read_job and zv_job_svg, a plot through
// read_plot and zv_plot_picture. Both end as text in svg, and a.out is written only in the last
// step, so a fault in any input returns before the output is touched.
int draw(const ARGS& a) {
    std::vector<uint8_t> bytes;
    ZV_KIND kind;
    if (!load(a.file, bytes, kind)) {
        return 1;
    }
    PlotError fault;
    JobError job_fault;
    std::string svg;
    if (kind == ZV_KIND::job) {
        // This pairing can be refused only here, since FILE is known to be a job only once it is
        // loaded. It is still a usage error, with status 2.
        if (a.has_with) {
            return usage("--with needs a plot file as FILE");
        }
        ZV_JOB job;
        if (!zv_read_job(bytes, job, job_fault)) {
            return fault_line(a.file, job_fault);
        }
        svg = zv_job_svg(job, pixels, true);
    } else {
        Plot plot;
        if (!read_plot(bytes, plot, fault)) {
            return fault_line(a.file, fault);
        }
        // Declared outside the has_with blocks because picture.overlay holds its address until
        // zv_plot_picture has run.
        ZV_JOB job;
        if (a.has_with) {
            if (const int status = read_with(a.with, job); status != 0) {
                return status;
            }
        }
        ZV_PICTURE picture;
        // Only the file name without folder and extension is looked at: "plots/123.x" is passed on
        // as "123". A negative result means there is no number, and the picture then gets no
        // label.
        const long number = zv_job_number(std::filesystem::path(a.file).stem().string());
        if (number >= 0) {
            picture.label = "job " + std::to_string(number);
        }
        if (a.has_with) {
            picture.overlay = &job;
            // A mismatch does not stop the drawing. The reason goes both into the picture and to
            // standard error, and the exit status stays 0.
            const std::string why = zv_overlay_mismatch(plot, a.file, job, a.with);
            if (!why.empty()) {
                picture.warning = "This job may not be the one the plot was made from: " + why;
                std::fprintf(stderr, "zubview: warning: %s does not match %s: %s\n",
                             quote_name(a.with).c_str(), quote_name(a.file).c_str(), why.c_str());
            }
        }
        svg = zv_plot_picture(plot, picture, pixels, nullptr);
    }
    std::string err;
    // The XML declaration is allowed only at the very start of a document, so it is put in front
    // of the finished picture here.
    if (!zv_save_file(a.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg, err)) {
        return bad(err);
    }
    return 0;
}

// An output directory is named with a trailing '/' or exists as one.
bool is_dir_target(const std::string& out) {
    std::error_code ec;
    // The empty test guards back(), which needs at least one character. With ec, is_directory()
    // answers false for a path that does not exist instead of throwing, so a directory still to be
    // made is recognised only by its trailing '/'.
    return !out.empty() && (out.back() == '/' || std::filesystem::is_directory(out, ec));
}

// The options only an archive's index takes.
bool archive_options(const ARGS& a) {
    // -L is left out on purpose of this list: run() accepts it only where is_archive_index()
    // already holds, so it never turns a single page into an archive by itself.
    return a.has_jobs || a.has_report || a.has_threads;
}

// --index makes an archive's index, not one page.
bool is_archive_index(const ARGS& a) {
    // One archive option is enough, whatever OUT looks like: "--index D -j 4 -o pages" makes an
    // archive even if "pages" does not exist yet.
    return archive_options(a) || is_dir_target(a.out);
}

int archive(const ARGS& a) {
    ZV_ARCHIVE_OPTIONS o;
    o.dir = a.index;
    o.job_dir = a.jobs;
    o.report = a.report;
    o.out = a.out;
    o.follow_links = a.dereference;
    // The default, replaced below when -j was given.
    o.threads = cores_available();
    if (a.has_threads) {
        char* end = nullptr;
        const long n = std::strtol(a.threads.c_str(), &end, 10);
        // The whole text has to be a number in range: 1024 passes, while 1025, 0 and "4x" are
        // refused. A number too large for long comes back as LONG_MAX and is refused as well, and
        // the upper bound keeps the cast to int exact.
        if (a.threads.empty() || *end != '\0' || n < 1 || n > 1024) {
            return usage("-j needs a number of threads from 1 to 1024");
        }
        o.threads = static_cast<int>(n);
    }
    o.tool = std::string("zubview ") + ZUB_VERSION;
    o.command_line = a.command_line;
    o.when = page_date();
    ZV_ARCHIVE_TOTALS t;
    std::vector<std::string> faults;
    std::string err;
    // False means the index as a whole failed, and err says why. Faults of single files are
    // returned in the list beside a true result, so they are printed with the totals and only
    // change the exit status.
    if (!zv_make_archive(o, t, faults, err)) {
        return bad(err);
    }
    for (const std::string& f : faults) {
        bad(f);
    }
    // Warnings borrow bad() for its "zubview: " prefix only; they do not affect the exit status,
    // which depends on faults alone.
    for (const std::string& w : t.warnings) {
        bad("warning: " + w);
    }
    std::fprintf(stderr,
                 "zubview: %d jobs: %d converted, %d with notes, %d salvaged, %d failed, %d "
                 "skipped, %d damaged plots; %d sheets in %d folders\n",
                 t.entries, t.converted, t.notes, t.salvaged, t.failed, t.skipped, t.damaged,
                 t.sheets, t.folders);
    // A damaged plot, or one the report says was written and is not there.
    return faults.empty() ? 0 : 1;
}

int index(const ARGS& a) {
    if (is_archive_index(a)) {
        return archive(a);
    }
    std::string html, err;
    int entries = 0;
    std::vector<std::string> faults;
    if (!zv_make_index(a.index, html, entries, faults, err)) {
        return bad(err);
    }
    // The page is saved before the faults are reported, so damaged plots give status 1 but still
    // leave a page behind.
    if (!zv_save_file(a.out, html, err)) {
        return bad(err);
    }
    for (const std::string& f : faults) {
        bad(f);
    }
    return faults.empty() ? 0 : 1;
}

// The codes start at 256 so that none can equal a letter used as a short option. option_name()
// depends on this to tell the two apart.
enum { WITH = 256, DUMP, INDEX, JOB_DIR, OLD_JOBS, REPORT, FORMAT, VERSION, DIFF, MAX };

// A long option with a short form carries its letter, so both spellings reach the same case in
// read_options(). getopt_long also accepts unambiguous beginnings of these names, so a new entry
// can make an abbreviation that used to work ambiguous. The row of zeros ends the table.
const option longs[] = {
    {"output", required_argument, nullptr, 'o'},
    {"with", required_argument, nullptr, WITH},
    {"dump", required_argument, nullptr, DUMP},
    {"index", required_argument, nullptr, INDEX},
    {"job-dir", required_argument, nullptr, JOB_DIR},
    {"jobs", required_argument, nullptr, OLD_JOBS},
    {"report", required_argument, nullptr, REPORT},
    {"format", required_argument, nullptr, FORMAT},
    {"dereference", no_argument, nullptr, 'L'},
    {"diff", no_argument, nullptr, DIFF},
    {"max", required_argument, nullptr, MAX},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};

// The option as it was typed: "--with", or "-o".
std::string option_name(int c) {
    for (const option& o : longs) {
        // WITH is 256 and gives "--with"; a letter such as 'o' skips the table's names and gives
        // "-o" below.
        if (o.val == c && c > 255) {
            return std::string("--") + o.name;
        }
    }
    return std::string("-") + static_cast<char>(c);
}

// Where an option's value goes, and whether it was given; null for an
// option there is no such place for.
struct VALUE_SLOT {
    // Both pointers stay null for an option without a slot; read_options() tests value for that
    // before it uses seen.
    std::string* value = nullptr;
    bool* seen = nullptr;
};

// The pointers lead into a, so a slot is usable only while that ARGS lives. OLD_JOBS needs no case
// because read_options() changes it to JOB_DIR first. A new option with a value needs its case
// here as well as its row in longs, or it is reported as unknown.
VALUE_SLOT value_slot(int c, ARGS& a) {
    switch (c) {
    case MAX:
        return {&a.max, &a.has_max};
    case 'o':
        return {&a.out, &a.has_out};
    case WITH:
        return {&a.with, &a.has_with};
    case DUMP:
        return {&a.dump, &a.has_dump};
    case INDEX:
        return {&a.index, &a.has_index};
    case JOB_DIR:
        return {&a.jobs, &a.has_jobs};
    case 'j':
        return {&a.threads, &a.has_threads};
    case REPORT:
        return {&a.report, &a.has_report};
    case FORMAT:
        return {&a.format, &a.has_format};
    default:
        return {};
    }
}

// The options into a, each value given at most once; an exit status when
// they end the program (--help, --version, a usage error).
std::optional<int> read_options(int argc, char** argv, ARGS& a) {
    opterr = 0; // the reports below name the option as it was typed
    // The leading ':' in the short options makes getopt_long return ':' for a missing value
    // instead of '?', which gives that mistake its own message below.
    for (int c; (c = getopt_long(argc, argv, ":o:hLj:", longs, nullptr)) != -1;) {
        switch (c) {
        case 'h':
            std::fputs(cUsage, stdout);
            std::fputs(bug_report_line, stdout);
            // Output is buffered, so only the flush shows whether the text got out; if it did not,
            // the status is 1. The returned 0 still counts as a value of the optional and ends the
            // program.
            return std::fflush(stdout) == 0 ? 0 : 1;
        case VERSION:
            print_program_version("zubview");
            return std::fflush(stdout) == 0 ? 0 : 1;
        case 'L':
            a.dereference = true;
            // Options without a value skip the slot handling below, so repeating one is harmless.
            continue;
        case DIFF:
            a.diff = true;
            continue;
        case OLD_JOBS:
            std::fputs("zubview: warning: --jobs is now --job-dir; the old name goes in the next "
                       "release, when --jobs will count threads as in zubmigrate\n",
                       stderr);
            c = JOB_DIR; // either name, given twice, is one option given twice
            break;
        case ':':
            return usage((option_name(optopt) + " needs a value").c_str());
        default:
            break;
        }
        // Reached by every option with a value, and by '?', for which there is no slot.
        const VALUE_SLOT slot = value_slot(c, a);
        // For an unknown letter optopt holds that letter, so -x is named "-x". For an unknown long
        // name it is 0, and the word getopt_long has just passed, argv[optind - 1], is shown
        // instead.
        if (slot.value == nullptr) {
            return usage(("unknown option " +
                          (optopt != 0 ? option_name(optopt) : std::string(argv[optind - 1])))
                             .c_str());
        }
        // The flag is tested and not the text, so an empty first value counts too: "--with=
        // --with=x" is refused.
        if (*slot.seen) {
            return usage((option_name(c) + " given twice").c_str());
        }
        *slot.seen = true;
        *slot.value = optarg;
    }
    return std::nullopt;
}

int diff_mode(const ARGS& a) {
    // Reached with --max alone as well, so a.diff may be false, and the message is chosen by it.
    // Every option that does not belong to --diff is listed here; a new one has to be added, or it
    // would be silently ignored.
    if (!a.diff || a.files.size() != 2 || a.has_out || a.has_with || a.has_dump || a.has_index ||
        a.has_jobs || a.has_report || a.has_threads || a.has_format || a.dereference) {
        return usage(a.diff ? "--diff takes two plot files A B and --max N"
                            : "--max goes with --diff");
    }
    return diff(a);
}

int dump_mode(const ARGS& a) {
    // The file to list is the value of --dump itself, so any operand would be a second file.
    if (!a.file.empty() || a.has_out || a.has_with || a.has_index || a.has_jobs || a.has_report ||
        a.has_threads || a.has_format) {
        return usage("--dump takes one FILE and nothing else");
    }
    return dump(a.dump);
}

int index_mode(const ARGS& a) {
    if (!a.file.empty() || a.has_with || !a.has_out || a.has_format) {
        return usage("--index takes DIR and -o OUT.html");
    }
    // A single page may go to standard output, but an archive's index is a directory of files and
    // cannot.
    if (archive_options(a) && a.out == "-") {
        return usage("--job-dir, --report and -j write a directory: -o OUTDIR/");
    }
    return index(a);
}

// FILE -o OUT: its picture, or with --format its export.
int file_mode(const ARGS& a) {
    if (archive_options(a)) {
        return usage("--job-dir, --report and -j go with --index");
    }
    if (a.file.empty() || !a.has_out) {
        // When both are missing, the missing FILE is reported first.
        return usage(a.file.empty() ? "no FILE given" : "no -o OUT.svg given");
    }
    if (a.has_format) {
        return a.has_with ? usage("--format takes a job file and -o OUT, not --with")
                          : export_job(a);
    }
    return draw(a);
}

// Which options go with which, then the one thing asked for.
int run(ARGS& a) {
    // Has to come before the loop below, which refuses a second operand: --diff needs two. It also
    // catches --max without --diff.
    if (a.diff || a.has_max) {
        return diff_mode(a);
    }
    for (const std::string& file : a.files) {
        if (!a.file.empty()) {
            return usage("more than one FILE");
        }
        a.file = file;
    }
    // Modes are tried in a fixed order and each refuses the others' options itself, so --dump
    // together with --index is reported by dump_mode().
    if (a.has_dump) {
        return dump_mode(a);
    }
    // Checked before index_mode(), so -L with a single-page OUT is a usage error and not silently
    // dropped.
    if (a.dereference && (!a.has_index || !is_archive_index(a))) {
        return usage("-L goes with an archive's index (--index DIR -o OUTDIR/)");
    }
    if (a.has_index) {
        return index_mode(a);
    }
    return file_mode(a);
}

} // namespace

int main(int argc, char** argv) {
    // Comes first, before any mode can open an output.
    install_output_cleanup();
    // Nothing asked: a hint, not the whole usage.
    if (argc < 2) {
        std::fputs("Try 'zubview --help' for more information.\n", stderr);
        return 2;
    }
    ARGS a;
    // The command line has to be copied before read_options() runs, because getopt_long may
    // reorder argv and the report would then show the words in another order than they were typed.
    for (int i = 0; i < argc; ++i) {
        a.command_line += (i > 0 ? " " : "") + shell_word(argv[i]);
    }
    // The test asks whether there is a status, not whether it is nonzero: --help yields 0 and
    // still ends here.
    if (const auto status = read_options(argc, argv, a)) {
        return *status;
    }
    // optind is where getopt_long stopped, with the operands gathered behind the options, so this
    // is valid only after read_options() has gone through all of them.
    a.files.assign(argv + optind, argv + argc);
    return run(a);
}
