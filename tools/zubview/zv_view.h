// What zubview makes of the files the library reads: SVG drawings, the
// text dump and the HTML index of a directory or an archive.
#pragma once

#include "conversion_report.h"
#include "job_reader.h"
#include "plot_reader.h"
#include "plot_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A job file as the library's reader reads it. The job's count is that of
// the records read (the whole records a cut-short file holds), so that it
// converts as a job of those records; the count as stored is kept beside it.
struct ZV_JOB {
    size_t size = 0; // of the file
    std::unique_ptr<zub3::Job> job = std::make_unique<zub3::Job>();
    int16_t count = 0; // as stored

    std::span<const zub3::JOB_REC> records() const {
        return {job->pcArray, static_cast<size_t>(job->record_count())};
    }
    std::string_view name() const { return job->name(); }
    const uint8_t* name_bytes() const { return job->cName; }
    size_t name_len() const { return name().size(); }
    uint16_t measure() const { return job->stParam.uJob_measure; }
};

// What the converter does with one job record, from its conversion report.
enum class ZV_FATE { converted, ignored, dropped, straight };

struct ZV_RECORD_FATE {
    ZV_FATE fate = ZV_FATE::converted;
    int by = -1; // dropped: index of the type-41 record it is near
    zub3::NoteKind note = zub3::NoteKind::ignored_type; // the report's reason, unless converted
    int32_t far = 0; // a curve of it far outside the job: the distance in job units; else 0
};

// What a drawing shows, for checking against the dump.
struct ZV_DRAWN {
    int features = 0;
    int points = 0;
    int curves = 0;
};

// Little-endian reads; the caller has checked the bounds.
int16_t zv_get16(const uint8_t* p);
int32_t zv_get32(const uint8_t* p);
double zv_get_double(const uint8_t* p);

// Reads a job file with the library's reader. false with its fault; job then
// holds what was read before it.
bool zv_read_job(std::span<const uint8_t> bytes, ZV_JOB& job, zub3::JobError& error);

// A converter with its report and plot buffer, for a thread that converts
// job after job.
struct ZV_CONVERTER {
    std::unique_ptr<zub3::detail::Converter> converter =
        std::make_unique<zub3::detail::Converter>();
    std::unique_ptr<zub3::ConversionReport> report = std::make_unique<zub3::ConversionReport>();
    zub3::PlotFileWriter writer;
};

// The job converted as batch mode converts it, with nothing before its first
// record: one fate a record, from the conversion report.
std::vector<ZV_RECORD_FATE> zv_job_fates(const ZV_JOB& job);
std::vector<ZV_RECORD_FATE> zv_job_fates(const ZV_JOB& job, ZV_CONVERTER& with);
// The plot file that conversion writes.
std::vector<uint8_t> zv_job_plot(const ZV_JOB& job);

// Text helpers.
std::string zv_xml_escape_cp437(const uint8_t* text, size_t len); // CP437 to UTF-8, escaped
std::string zv_xml_escape(const std::string& utf8);
std::string zv_c_escape(const uint8_t* text, size_t len); // printable ASCII, else \xNN
std::string zv_format_measure(double measure);
void zv_put_utf8(std::string& out, uint32_t code_point); // up to U+10FFFF
std::string zv_lower(std::string s);                     // ASCII letters
// The job number of a file name's stem of digits ("0042" is job 42), else -1.
long zv_job_number(const std::string& stem);
// A short formatted text (cut at 199 characters).
std::string zv_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// SVG drawings. pixels: the larger side of the drawing; title: a visible
// title line above it (a thumbnail has none).
std::string zv_plot_svg(const zub3::Plot& plot, const ZV_JOB* overlay, int pixels, bool title,
                        ZV_DRAWN* drawn);
std::string zv_job_svg(const ZV_JOB& job, int pixels, bool title);

// One job record as --dump lists it, with what the conversion does to it.
std::string zv_record_text(const ZV_JOB& job, size_t index, const ZV_RECORD_FATE& fate);

// What a full picture of a plot says beside the drawing.
struct ZV_PICTURE {
    std::string label; // "job 12", from the file name; "" when unknown
    const ZV_JOB* overlay = nullptr;
    std::string warning; // shown on the picture, e.g. a job that does not match
    bool title = true;   // false: the drawing alone, as a thumbnail
};
std::string zv_plot_picture(const zub3::Plot& plot, const ZV_PICTURE& picture, int pixels,
                            ZV_DRAWN* drawn);

// Why job is not the job plot was converted from ("" when it may be):
// another job number in the file names, or its conversion has another
// feature count or extent.
std::string zv_overlay_mismatch(const zub3::Plot& plot, const std::string& plot_path,
                                const ZV_JOB& job, const std::string& job_path);

// The --dump listings; the first limit points or records only, with a line
// saying how many more there are. fates: the job's, where they are known.
std::string zv_dump_plot(const zub3::Plot& plot, size_t limit = SIZE_MAX);
std::string zv_dump_job(const ZV_JOB& job, size_t limit = SIZE_MAX,
                        const std::vector<ZV_RECORD_FATE>* fates = nullptr);

// Reads a whole file; false with a message.
bool zv_load_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// What reading a file of an archive found.
enum class ZV_UNDER { ok, missing, not_regular, outside, too_large, unreadable };
const char* zv_under_words(ZV_UNDER result); // "not a regular file, not read", ...

// Reads a regular file that lies, as it is opened, under one of roots
// (absolute paths without links): a link may lead to a file under them,
// never out; a FIFO, socket or device is never opened; at most max bytes are
// kept (too_large past them). error: errno of a failure.
ZV_UNDER zv_read_under(const std::string& path, const std::vector<std::string>& roots, size_t max,
                       std::vector<uint8_t>& bytes, int& error);

// The HTML page for a directory of plot files (and the job files of the same
// name beside them). faults: one line per plot file that did not validate.
// false with error when the directory cannot be read.
bool zv_make_index(const std::string& dir, std::string& html, int& entries,
                   std::vector<std::string>& faults, std::string& error);

// A small drawing of a plot for a contact sheet: coordinates in a grid of
// twice its display size, each contour simplified until the whole drawing
// has at most max_points points, so its size does not grow with the job.
std::string zv_plot_thumb(const zub3::Plot& plot, int pixels, int max_points);

// A job's status in a migration: a damaged plot is one whose file did not
// validate, whatever the migration said.
enum class ZV_STATUS { converted, notes, failed, skipped, damaged, salvaged };
const char* zv_status_name(ZV_STATUS status); // "converted", "notes", ...

// One record of a migration report (CSV with a header row, or JSON Lines).
// A new column is a member here and a row of the reader's column table.
struct ZV_REPORT_ROW {
    std::string source, target, reason;
    std::string reason_code; // "" where the report gives none
    ZV_STATUS status = ZV_STATUS::converted;
    long records = -1, features = -1; // -1: not given
    std::array<long, zub3::NOTE_KINDS> notes{};
    bool up_to_date = false; // its plot file made, not written by this run (written: no)

    bool operator==(const ZV_REPORT_ROW&) const = default;
};

// The bounds of a report's record (a line of JSON Lines, a CSV record with
// its quoted line breaks) and of a CSV header's fields; a report of any
// size is read within them.
constexpr size_t ZV_REPORT_MAX_RECORD = size_t{1} << 20;
constexpr size_t ZV_REPORT_MAX_FIELDS = 1024;

// A migration report read one row at a time, so that memory does not grow
// with the report: one buffer of input and one record. Field names,
// statuses and note kinds in any case, '_' or '-'; unknown fields are
// ignored; JSON nested at any depth is skipped without recursion.
class ZV_REPORT_READER {
  public:
    ZV_REPORT_READER() = default;
    ~ZV_REPORT_READER();
    ZV_REPORT_READER(const ZV_REPORT_READER&) = delete;
    ZV_REPORT_READER& operator=(const ZV_REPORT_READER&) = delete;

    // false with "path: why".
    bool open(const std::string& path, std::string& error);
    // Bytes in memory, handed over chunk bytes at a time as a file's are,
    // named name in the messages.
    void open_bytes(std::span<const uint8_t> bytes, const std::string& name, size_t chunk = 65536);
    // The next row; false at the end (error empty) or at a fault (error
    // "path:line: why", and every later call false).
    bool next(ZV_REPORT_ROW& row, std::string& error);

  private:
    enum class FORM { unknown, csv, jsonl };
    int get();
    void unget();
    bool more();
    bool csv_record(ZV_REPORT_ROW* row, bool& blank, std::string& error);
    bool fault(std::string& error, int line, const std::string& what);
    bool read_error(std::string& error);

    std::string name_;
    std::FILE* file_ = nullptr;
    std::span<const uint8_t> bytes_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
    bool read_error_ = false, failed_ = false;
    FORM form_ = FORM::unknown;
    int line_ = 1;
    std::vector<int> header_; // each CSV column's field, -1 for an unknown one
    std::string line_buf_;
    std::vector<char> nesting_;
};

// The whole report at once, for a small one.
bool zv_read_report(const std::string& path, std::vector<ZV_REPORT_ROW>& rows, std::string& error);

struct ZV_ARCHIVE_OPTIONS {
    std::string dir;              // searched recursively for plot files
    std::string job_dir;          // job files by the same relative path; "" for none
    std::string report;           // a migration report; "" for none
    std::string out;              // the directory the index is put in
    bool follow_links = false;    // -L: links to directories entered (loops refused)
    int per_sheet = 250;          // entries a sheet
    int thumb_pixels = 160;       // a thumbnail's display size
    int thumb_points = 600;       // a thumbnail's point budget
    int detail_pixels = 420;      // a detail page's pictures' display size
    int detail_points = 1500;     // a detail picture's point budget
    int detail_lines = 60;        // records and points a detail page's dumps list
    int threads = 1;              // drawing the entries; the pages are the same for any number
    std::string tool = "zubview"; // the program and its version, for the pages
    std::string command_line;     // the command as it was run, for the printable report
    long long when = 0;           // the date on the pages, in seconds since 1970
};

struct ZV_ARCHIVE_TOTALS {
    int entries = 0, converted = 0, notes = 0, salvaged = 0, failed = 0, skipped = 0, damaged = 0,
        sheets = 0;
    int folders = 0;
    std::vector<std::string> warnings; // what was left in place, and why
};

// The index of an archive, grouped by folder: index.html with the tree of
// folders and their totals and each folder's problems, sheet-NNN.html of
// thumbnails (a folder's entries in number order, paged), a detail page for
// every entry under d/, and report.html, the migration report to print. The
// entries are drawn on options.threads threads, a sheet's worth at a time;
// one plot and one job are held a thread, and a few dozen bytes an entry, so
// that memory grows neither with the plots' size nor much with their number.
// The pages are built in a new directory and put in OUT's place whole (see
// ZV_PUBLISH). faults: one line per damaged or missing plot, and one for
// each directory that cannot be read, each loop and each FIFO, socket or
// device named as a plot or a job, as zubmigrate's walk reports them; names
// quoted for a terminal. false with error when DIR, the report or an output
// file cannot be read or written.
bool zv_make_archive(const ZV_ARCHIVE_OPTIONS& options, ZV_ARCHIVE_TOTALS& totals,
                     std::vector<std::string>& faults, std::string& error);

// A structural diff of two plot files, in the format's terms: header
// fields, feature N's header fields, contour record M of feature N and its
// control record, each with its byte offsets; a plot written with another
// feature-header seed is read with its own and named so. lines: at most max
// differences (0: all), then how many more.
enum class ZV_DIFF { same, different };
ZV_DIFF zv_diff_plots(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t max,
                      std::vector<std::string>& lines);

enum class ZV_KIND { plot, job, unknown };

// Plot or job by content; the extension (".plt", ".job", any case) decides
// only for a file whose content fits neither, so that its fault is reported.
ZV_KIND zv_kind(const std::string& path, const uint8_t* data, size_t size);

// Writes text to path; false with a message.
bool zv_save_file(const std::string& path, const std::string& text, std::string& error);
