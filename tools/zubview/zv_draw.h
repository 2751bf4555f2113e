// Drawings simplified to a budget of points, for thumbnails and the archive
// index's detail pages: a plot's contours or a job's, lines and cubic curves
// in a grid of integers, thinned until the whole drawing has at most a given
// number of points, so that a picture's size does not grow with the job.
#pragma once

#include "zv_view.h"

#include <cstdint>
#include <string>
#include <vector>

// A box in job units, y upwards.
struct ZV_BOX {
    int64_t x0, y0, x1, y1;
};

// The plot header's job extent, with the writer's 200-unit margin on every
// side, so that strokes at the extent's edge stay visible.
ZV_BOX zv_plot_extent(const zub3::Plot& plot);
// The box of a job's records (a circle with its radius); false when the job
// has no record that is drawn.
bool zv_job_extent(const ZV_JOB& job, ZV_BOX& box);

// Job units to a grid of integers: the box's larger side is grid units long,
// y downwards.
struct ZV_FRAME {
    ZV_BOX box{0, 0, 1, 1};
    double scale = 1;
    ZV_FRAME() = default;
    ZV_FRAME(const ZV_BOX& b, int grid);
    double x(double job_x) const { return (job_x - static_cast<double>(box.x0)) * scale; }
    double y(double job_y) const { return (static_cast<double>(box.y1) - job_y) * scale; }
    long width() const;
    long height() const;
};

// A segment ends at (x, y); a curve has its two control points.
struct ZV_SEG {
    double x, y;
    bool curve = false;
    double c1x = 0, c1y = 0, c2x = 0, c2y = 0;
};

// A contour: the point it starts at, then its segments. kind: the class it
// is drawn with (a plot feature's kind, or the job's own classes).
struct ZV_CONTOUR {
    uint8_t kind = 0;
    double x = 0, y = 0;
    std::vector<ZV_SEG> segs;
};

using ZV_DRAWING = std::vector<ZV_CONTOUR>;

// A plot's features as contours, kinds 2 (filled), 3 (open) and 1 (any other).
void zv_draw_plot(const zub3::Plot& plot, const ZV_FRAME& frame, ZV_DRAWING& out);
// A job's contours as its records say, straight from point to point, and
// each circle as four quarter curves; kind 1 for both. Records the
// conversion ignores are left out.
void zv_draw_job(const ZV_JOB& job, const ZV_FRAME& frame, ZV_DRAWING& out);

// Thins the drawing until it has at most max_points points (a line's end is
// one, a curve's three) or the tolerance passes grid, the picture's size; then
// the contours that do not fit in the budget are left out. A run of segments
// within the tolerance of its chord becomes one segment: a single one as it
// was, curves one curve along their end tangents, anything else a line. A
// curve that bulges beyond the tolerance stays a curve, so circles stay round.
void zv_simplify(ZV_DRAWING& drawing, int max_points, double grid);

// Every coordinate times factor: a drawing for one grid made one for another.
void zv_rescale(ZV_DRAWING& drawing, double factor);

// A thumbnail (see zv_plot_thumb) of a drawing in frame's grid, simplified
// to max_points.
std::string zv_thumb_svg(ZV_DRAWING& drawing, const ZV_FRAME& frame, int max_points);

// The SVG path data of the contours of one kind, in relative integer steps;
// a contour smaller than a unit still shows as a dot.
std::string zv_path_data(const ZV_DRAWING& drawing, uint8_t kind);
