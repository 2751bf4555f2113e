// The writers of each format, private to the export library.
#pragma once

#include "job_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zub3 {

void write_dxf(const Drawing& drawing, const ExportInfo& info, std::vector<uint8_t>& out);
void write_svg(const Drawing& drawing, const ExportInfo& info, std::vector<uint8_t>& out);
ExportResult write_pdf(const Drawing& drawing, const ExportInfo& info, std::vector<uint8_t>& out);

// The words a file says its job is by: the name, else the number.
std::string job_title_utf8(const Drawing& drawing, const ExportInfo& info);

// Where a PDF page puts a drawing: an A4 page (landscape for a drawing wider
// than tall), 10 mm margins, the title line at the top, the drawing scaled
// to fit the rest and centred there. Page units are points, y down.
struct PdfPageLayout {
    double width, height;  // the page
    double area_x, area_y; // the drawing's area below the title
    double area_width, area_height;
    double scale;              // points per job unit
    double origin_x, origin_y; // where the extent's top left corner (min x, max y) lands
};
PdfPageLayout pdf_page_layout(const DrawingExtent& extent);

} // namespace zub3
