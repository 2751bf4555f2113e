// PDF through cairo: a page a job, the drawing as vector paths scaled to fit
// the page, under a title line with the job's name, number and date. Pages
// are written to the file as they are finished (cairo's PDF surface keeps
// only what the document's end needs: the page list, the outline, the
// font), so that a book of many jobs stays small in memory.
#include "output_file.h"
#include "text_out.h"
#include "writers.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

namespace zub3 {

namespace {

constexpr double A4_SHORT = 595.2756; // 210 mm in points
constexpr double A4_LONG = 841.8898;  // 297 mm
constexpr double MARGIN = 28.3465;    // 10 mm
constexpr double TITLE_SIZE = 10;     // points
constexpr double TITLE_BASELINE = 10; // below the top margin
constexpr double TITLE_ROOM = 18;     // from the top margin to the drawing's area
constexpr double LINE_WIDTH = 0.5;

void draw_contour(cairo_t* cr, std::span<const DrawingVertex> vs, bool closed) {
    cairo_move_to(cr, vs[0].x, vs[0].y);
    for (size_t i = 1; i < vs.size(); ++i) {
        const DrawingVertex& v = vs[i];
        if (v.shape != SegmentShape::arc) {
            cairo_line_to(cr, v.x, v.y);
            continue;
        }
        // y is up in these units: an increasing angle turns anticlockwise.
        const DrawingArc& a = v.arc;
        const double from = std::atan2(vs[i - 1].y - a.centre_y, vs[i - 1].x - a.centre_x);
        const double sweep = arc_sweep(a);
        if (sweep > 0) {
            cairo_arc(cr, a.centre_x, a.centre_y, a.radius, from, from + sweep);
        } else {
            cairo_arc_negative(cr, a.centre_x, a.centre_y, a.radius, from, from + sweep);
        }
        // The arc ends on the vertex up to rounding: end exactly there.
        cairo_line_to(cr, v.x, v.y);
    }
    if (closed) {
        cairo_close_path(cr);
    }
}

std::string title_line(const Drawing& drawing, const ExportInfo& info) {
    std::string line = drawing.name().empty()
                           ? std::string("(no name)")
                           : "\xE2\x80\x9C" + cp437_to_utf8(drawing.name()) + "\xE2\x80\x9D";
    if (info.number >= 0) {
        line += "   job " + std::to_string(info.number);
    }
    if (!info.date.empty()) {
        line += "   " + clean_utf8(info.date);
    }
    return line;
}

// One page: its size first, then the title and the drawing.
void draw_page(cairo_surface_t* surface, cairo_t* cr, const Drawing& drawing,
               const ExportInfo& info) {
    const PdfPageLayout l = pdf_page_layout(drawing.extent());
    cairo_pdf_surface_set_size(surface, l.width, l.height);

    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, TITLE_SIZE);
    const std::string title = title_line(drawing, info);
    cairo_text_extents_t te{};
    cairo_text_extents(cr, title.c_str(), &te);
    if (te.x_advance > l.area_width) {
        cairo_set_font_size(cr, TITLE_SIZE * l.area_width / te.x_advance);
    }
    cairo_move_to(cr, MARGIN, MARGIN + TITLE_BASELINE);
    cairo_show_text(cr, title.c_str());
    cairo_new_path(cr);

    const DrawingExtent& e = drawing.extent();
    if (!e.empty) {
        cairo_save(cr);
        cairo_translate(cr, l.origin_x, l.origin_y);
        cairo_scale(cr, l.scale, -l.scale);
        cairo_translate(cr, -e.min_x, -e.max_y);
        for (const DrawingFeature& f : drawing.features()) {
            if (f.circle >= 0) {
                const DrawingCircle& c = drawing.circles()[static_cast<size_t>(f.circle)];
                cairo_new_sub_path(cr);
                cairo_arc(cr, c.centre_x, c.centre_y, c.radius, 0, 2 * std::numbers::pi);
                cairo_close_path(cr);
            }
            if (f.vertex_count > 1) {
                draw_contour(cr, drawing.contour(f), f.closed());
            }
        }
        // The line's width in points, whatever the drawing's scale.
        cairo_restore(cr);
        cairo_set_line_width(cr, LINE_WIDTH);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    }
    cairo_show_page(cr);
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t stream_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<OutputStream*>(closure);
    return out->write(std::span<const uint8_t>(data, length)) ? CAIRO_STATUS_SUCCESS
                                                              : CAIRO_STATUS_WRITE_ERROR;
}

// The same bytes for the same jobs: no creation date (cairo would write the
// time of the run); the date a page shows is the job's.
void set_metadata(cairo_surface_t* surface, const std::string& title) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "zub3totd");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
}

ExportResult not_open() {
    ExportResult r;
    r.ok = false;
    r.reason = "the book is not open";
    return r;
}

// The outline's words for a page: its number and its name.
std::string page_entry(const Drawing& drawing, const ExportInfo& info) {
    if (info.number < 0 || drawing.name().empty()) {
        return job_title_utf8(drawing, info);
    }
    return "job " + std::to_string(info.number) + " \xE2\x80\x9C" + cp437_to_utf8(drawing.name()) +
           "\xE2\x80\x9D";
}

ExportResult cairo_failure(cairo_status_t status) {
    ExportResult r;
    r.ok = false;
    r.reason = std::string("the PDF could not be made: ") + cairo_status_to_string(status);
    return r;
}

} // namespace

PdfPageLayout pdf_page_layout(const DrawingExtent& e) {
    const double w = e.max_x - e.min_x;
    const double h = e.max_y - e.min_y;
    PdfPageLayout l{};
    const bool landscape = w > h;
    l.width = landscape ? A4_LONG : A4_SHORT;
    l.height = landscape ? A4_SHORT : A4_LONG;
    l.area_x = MARGIN;
    l.area_y = MARGIN + TITLE_ROOM;
    l.area_width = l.width - 2 * MARGIN;
    l.area_height = l.height - MARGIN - l.area_y;
    if (w > 0 && h > 0) {
        l.scale = std::min(l.area_width / w, l.area_height / h);
    } else if (w > 0 || h > 0) {
        l.scale = w > 0 ? l.area_width / w : l.area_height / h;
    } else {
        l.scale = 1;
    }
    l.origin_x = l.area_x + (l.area_width - w * l.scale) / 2;
    l.origin_y = l.area_y + (l.area_height - h * l.scale) / 2;
    return l;
}

ExportResult write_pdf(const Drawing& drawing, const ExportInfo& info, std::vector<uint8_t>& out) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(append_bytes, &out, A4_SHORT, A4_LONG);
    set_metadata(surface, job_title_utf8(drawing, info));
    cairo_t* cr = cairo_create(surface);
    draw_page(surface, cr, drawing, info);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? ExportResult{} : cairo_failure(status);
}

struct PdfBook::State {
    OutputStream file;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int pages = 0;
    // The outline entry of each folder met so far, by its path.
    std::map<std::string, int> folders;
    std::unique_ptr<Exporter> exporter;

    ~State() {
        if (cr != nullptr) {
            cairo_destroy(cr);
        }
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
    int folder_entry(const std::string& folder);
};

// A folder's entry under its parent's, made when its first page comes.
int PdfBook::State::folder_entry(const std::string& folder) {
    if (folder.empty()) {
        return CAIRO_PDF_OUTLINE_ROOT;
    }
    const auto found = folders.find(folder);
    if (found != folders.end()) {
        return found->second;
    }
    const size_t slash = folder.find_last_of('/');
    const int parent = folder_entry(slash == std::string::npos ? "" : folder.substr(0, slash));
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    const std::string link = "page=" + std::to_string(pages);
    const int id = cairo_pdf_surface_add_outline(surface, parent, clean_utf8(name).c_str(),
                                                 link.c_str(), cairo_pdf_outline_flags_t{});
    folders.emplace(folder, id);
    return id;
}

PdfBook::PdfBook() = default;
PdfBook::~PdfBook() = default;

int PdfBook::pages() const {
    return state_ == nullptr ? 0 : state_->pages;
}

ExportResult PdfBook::open(const char* path, const OutputOptions& options) {
    state_ = std::make_unique<State>();
    const OutputResult opened = state_->file.open(path, options);
    if (!opened.ok) {
        ExportResult r;
        r.ok = false;
        r.error = opened.error;
        r.reason = std::strerror(opened.error);
        state_.reset();
        return r;
    }
    state_->surface =
        cairo_pdf_surface_create_for_stream(stream_bytes, &state_->file, A4_SHORT, A4_LONG);
    set_metadata(state_->surface, "ZUB 3 jobs");
    state_->cr = cairo_create(state_->surface);
    const cairo_status_t status = cairo_status(state_->cr);
    if (status != CAIRO_STATUS_SUCCESS) {
        state_.reset();
        return cairo_failure(status);
    }
    return {};
}

ExportResult PdfBook::add_page(const Drawing& drawing, const ExportInfo& info) {
    if (state_ == nullptr) {
        return not_open();
    }
    State& s = *state_;
    ++s.pages;
    // Folders by their names' bytes, cleaned only where they are shown: two
    // whose names differ only in bytes that are not text stay two. Empty
    // names ("/a", "a//b", "a/") are no folders.
    std::string folder;
    for (size_t at = 0; at <= info.folder.size();) {
        const size_t end = std::min(info.folder.find('/', at), info.folder.size());
        if (end > at) {
            folder += (folder.empty() ? "" : "/") + info.folder.substr(at, end - at);
        }
        at = end + 1;
    }
    const int parent = s.folder_entry(folder);
    const std::string link = "page=" + std::to_string(s.pages);
    cairo_pdf_surface_add_outline(s.surface, parent, page_entry(drawing, info).c_str(),
                                  link.c_str(), cairo_pdf_outline_flags_t{});
    if (info.number >= 0) {
        cairo_pdf_surface_set_page_label(s.surface, std::to_string(info.number).c_str());
    }
    draw_page(s.surface, s.cr, drawing, info);
    const cairo_status_t status = cairo_status(s.cr);
    if (status != CAIRO_STATUS_SUCCESS) {
        ExportResult r = cairo_failure(status);
        if (s.file.error() != 0) {
            r.error = s.file.error();
            r.reason = std::strerror(r.error);
        }
        return r;
    }
    return {};
}

ExportResult PdfBook::add_job(const Job& job, const ExportInfo& info) {
    if (state_ == nullptr) {
        return not_open();
    }
    if (state_->exporter == nullptr) {
        state_->exporter = std::make_unique<Exporter>();
    }
    const ExportResult recorded = state_->exporter->record(job);
    if (!recorded.ok) {
        return recorded;
    }
    return add_page(state_->exporter->drawing(), info);
}

ExportResult PdfBook::close() {
    if (state_ == nullptr) {
        return not_open();
    }
    State& s = *state_;
    cairo_destroy(s.cr);
    s.cr = nullptr;
    cairo_surface_finish(s.surface);
    const cairo_status_t status = cairo_surface_status(s.surface);
    ExportResult r;
    if (status != CAIRO_STATUS_SUCCESS) {
        r = cairo_failure(status);
        if (s.file.error() != 0) {
            r.error = s.file.error();
            r.reason = std::strerror(r.error);
        }
        s.file.abandon();
    } else {
        const OutputResult committed = s.file.commit();
        if (!committed.ok) {
            r.ok = false;
            r.error = committed.error;
            r.reason = std::strerror(committed.error);
        }
    }
    state_.reset();
    return r;
}

} // namespace zub3
