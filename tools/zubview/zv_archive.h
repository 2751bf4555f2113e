// The archive index's parts: what the walk and the report give, kept small
// (a few dozen bytes a job, its strings in one buffer), the pages written
// from it, and the directory they are built in and put in place from.
#pragma once

#include "zv_draw.h"
#include "zv_view.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Strings in one buffer: an entry holds references, not strings, so that an
// archive of a million jobs is not a million allocations.
struct ZV_REF {
    uint32_t at = 0, len = 0;
    bool empty() const { return len == 0; }
};

class ZV_TEXTS {
  public:
    // false once the strings would pass 4 GiB.
    bool add(std::string_view s, ZV_REF& ref);
    std::string_view operator()(ZV_REF r) const {
        return {chunks_[r.at / CHUNK].data() + r.at % CHUNK, r.len};
    }
    std::string str(ZV_REF r) const { return std::string((*this)(r)); }

  private:
    // In blocks of a fixed size that never move, so that growing never
    // copies what is there (nor doubles the memory while it does); a string
    // longer than a block gets one of its own size.
    static constexpr size_t CHUNK = size_t{1} << 20;
    std::vector<std::string> chunks_;
    size_t used_ = CHUNK; // of the last block
};

constexpr int ZV_STATUSES = 6; // the values of ZV_STATUS

// Where an entry's job file was found, and what reading it gave.
enum class ZV_JOB_FROM : uint8_t { none, beside, job_dir, report };
enum class ZV_JOB_STATE : uint8_t {
    none,    // no job file, or not found where it was named
    read,    // a job: its name is known
    damaged, // a file of the tree that does not read as a job
    refused, // a link out of the trees, not a regular file, or unreadable: not read
};

struct ZV_ENTRY {
    ZV_REF shown;  // the plot's path under DIR, or the report's target as the pages show it
    ZV_REF job;    // the job file's path; empty for none
    ZV_REF reason; // the report's or the reader's words on a problem
    ZV_REF name;   // a problem's job's name escaped for HTML; empty without one
    ZV_REF code;   // the reason code: the report's, or the plot reader's; empty for none
    uint32_t folder = 0;
    int32_t number = -1;                             // from the file name
    int32_t row = -1;                                // in the report
    int32_t features = -1, points = -1, curves = -1; // of a plot that reads
    std::array<uint16_t, zub3::NOTE_KINDS> notes{};  // records by kind, from the report
    ZV_STATUS status = ZV_STATUS::converted;
    ZV_STATUS reported = ZV_STATUS::converted; // what the report says
    ZV_JOB_FROM job_from = ZV_JOB_FROM::none;
    ZV_JOB_STATE job_state = ZV_JOB_STATE::none; // of a problem's job file
    bool has_plot = false;                       // a plot file under DIR, at shown
    bool fault = false;      // a damaged or missing plot: a line on standard error
    bool outside = false;    // shown is the report's target, which lies outside DIR
    bool up_to_date = false; // made before: the report's run left its plot alone

    // Records not converted (ignored, dropped) and written straight.
    int not_converted() const;
    int straight() const;
};

struct ZV_FOLDER {
    ZV_REF path;                   // under DIR ("" for DIR itself), or a directory outside it
    int32_t parent = -1;           // -1 for DIR itself and for a directory outside it
    int32_t depth = 0;             // 1 for a site: a directory right under DIR, or one outside it
    bool outside = false;          // a directory the report names outside DIR
    uint32_t first = 0, count = 0; // its own entries, in the sorted list
    uint32_t first_sheet = 0, sheets = 0;           // its sheets, in the list of sheets
    std::array<uint32_t, ZV_STATUSES> own{}, all{}; // by status: its own entries, and its tree's
    uint32_t total() const;
};

struct ZV_SHEET {
    uint32_t folder = 0, first = 0, count = 0; // entries [first, first + count)
    uint32_t part = 1;                         // of the folder's sheets, from 1
};

struct ZV_ARCHIVE {
    explicit ZV_ARCHIVE(const ZV_ARCHIVE_OPTIONS& options) : o(options) {}
    const ZV_ARCHIVE_OPTIONS& o;
    std::string root;               // DIR, absolute, without links
    std::string job_root;           // the job directory, the same; "" for none
    std::vector<std::string> roots; // where a job file may be read
    std::string site;               // where the index will lie, for links out of it
    std::string sources;            // the directory that holds every source of the report
    long report_rows = 0;
    ZV_TEXTS texts;
    std::vector<ZV_ENTRY> entries;  // by folder, then number, then path
    std::vector<ZV_FOLDER> folders; // in the order of the tree
    std::vector<ZV_SHEET> sheets;
    ZV_ARCHIVE_TOTALS totals;
    std::array<long, zub3::NOTE_KINDS> notes{}; // records by kind over every entry
    std::array<long, zub3::NOTE_KINDS> noted{}; // entries with a note of the kind
    std::vector<std::string> codes;             // the reason codes the filter offers, sorted

    std::string_view text(ZV_REF r) const { return texts(r); }
    std::string str_of(ZV_REF r) const { return texts.str(r); }
    // The plot file's absolute path; "" for an entry without one.
    std::string plot_of(const ZV_ENTRY& e) const;
    uint32_t sheet_of(size_t entry) const;
};

// What reading an entry's job file gave. The first pass reads the jobs of
// the problems, whose rows come before any sheet; the second every job, for
// its card and its page.
struct ZV_JOB_SEEN {
    ZV_JOB_STATE state = ZV_JOB_STATE::none;
    std::string name;  // escaped for HTML
    std::string fault; // why it was not read, or what is wrong with it
};

// What a detail page shows beside the entry's facts; any part may be absent.
struct ZV_DETAIL {
    const zub3::Plot* plot = nullptr;
    const ZV_JOB* job = nullptr;
    const std::vector<ZV_RECORD_FATE>* fates = nullptr; // of job
    std::string plot_fault;                             // the reader's words on a damaged plot
    ZV_JOB_SEEN seen;
    // The pictures, simplified, in one frame so that they line up.
    ZV_FRAME frame;
    ZV_DRAWING plot_drawing, job_drawing;
    bool drawn_plot = false, drawn_job = false;
};

// The pictures of a detail page drawn and simplified; the plot's drawing
// then serves its thumbnail too, where the frames agree (thumb: the
// thumbnail, "" without a plot to draw).
void zv_detail_drawings(const ZV_ARCHIVE_OPTIONS& o, ZV_DETAIL& detail, std::string& thumb);

// The pages' file names, relative to the index directory.
std::string zv_sheet_file(size_t sheet);  // "sheet-001.html"
std::string zv_detail_file(size_t entry); // "d/000001.html"
constexpr const char* ZV_DETAIL_DIR = "d";

std::string zv_card(const ZV_ARCHIVE& a, size_t entry, const std::string& thumb,
                    const ZV_JOB_SEEN& seen);
std::string zv_sheet_page(const ZV_ARCHIVE& a, size_t sheet, const std::string& cards);
std::string zv_detail_page(const ZV_ARCHIVE& a, size_t entry, const ZV_DETAIL& detail);
std::string zv_index_page(const ZV_ARCHIVE& a);
std::string zv_report_page(const ZV_ARCHIVE& a);

// The directory an index is built in, beside OUT, and put in OUT's place
// whole: OUT swapped with it in one rename where OUT holds nothing but an
// earlier index, the old index then removed file by file from its list.
// Nothing the index did not write is ever removed: an OUT that holds other
// files is refused. A link to a directory as OUT stays a link, to the new
// index.
class ZV_PUBLISH {
  public:
    ZV_PUBLISH() = default;
    ~ZV_PUBLISH(); // an index not put in place is removed
    ZV_PUBLISH(const ZV_PUBLISH&) = delete;
    ZV_PUBLISH& operator=(const ZV_PUBLISH&) = delete;

    // Makes the directory to build in; false with error.
    bool begin(const std::string& out, std::string& error);
    const std::string& dir() const { return build_; }
    // Where the index will lie: OUT, or the directory a link as OUT names.
    const std::string& target() const { return target_; }
    // names: every file written, relative to dir(). warnings: what was left
    // in place and why. false with error, and OUT as it was.
    bool commit(const std::vector<std::string>& names, std::vector<std::string>& warnings,
                std::string& error);

  private:
    std::string out_;    // as given
    std::string target_; // where the index goes: OUT, or the directory a link as OUT names
    std::string build_;
    bool inside_ = false; // built inside OUT: OUT's parent cannot be written
    bool done_ = false;
};
