// The drawing an export writes: a job's geometry as its conversion draws it,
// taken from the converter itself (ConversionObserver), in job units with y
// up. Contours have the job's own points as vertices, each segment straight
// or a true arc; whole circles are circles. What the plot does not carry
// (ignored types, points dropped as too near) is not here either, and a
// curve that the conversion writes straight is straight here.
#pragma once

#include "converter.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zub3 {

// Whether an export worked, and why not in plain words when it did not.
struct ExportResult {
    bool ok = true;
    std::string reason;
    int error = 0;   // errno when a file could not be written, else 0
    int record = -1; // the job record a drawing was refused at, or -1
};

enum class SegmentShape : uint8_t {
    start,    // a contour's first vertex: no segment ends here
    straight, // a straight segment from the vertex before
    arc,      // an arc of a circle from the vertex before
};

// Which of the circles the conversion fitted an arc is on. A curve fitted
// from one neighbour follows that circle: behind (through the point before
// the segment) or ahead (through the point after it). One fitted from both
// leaves its start along the circle behind and reaches its end along the
// circle ahead, so that no one circle carries it: it is exported on the one
// of the two that passes nearer the curve's middle.
enum class ArcSource : uint8_t { circle_behind, circle_ahead };

struct DrawingArc {
    double centre_x = 0;
    double centre_y = 0;
    double radius = 0;
    // tan(sweep / 4), the sweep being the angle from the segment's start to
    // its end round the centre: positive anticlockwise, above 1 in size for
    // more than half a circle. DXF's bulge; found without trigonometry.
    double bulge = 0;
    ArcSource source = ArcSource::circle_behind;
    bool two_circles = false; // the curve was fitted from both neighbours
};

struct DrawingVertex {
    int32_t x = 0;
    int32_t y = 0;
    int16_t record = 0; // the job record it comes from
    SegmentShape shape = SegmentShape::start;
    DrawingArc arc; // shape arc: the segment ending here
};

struct DrawingCircle {
    int32_t centre_x = 0;
    int32_t centre_y = 0;
    int32_t radius = 0; // the job's radius without its sign: the circle drawn is the same
    int16_t record = 0;
};

// One layer per kind of feature, in every format.
enum class DrawingLayer : uint8_t { closed_contour, open_contour, circle };
constexpr int DRAWING_LAYERS = 3;
// "closed_contour", "open_contour", "circle".
const char* drawing_layer_name(DrawingLayer layer);

// A feature of the plot: a contour, a circle, or a circle that later points
// continue from its last point. A contour is closed where the job closes it
// (its last record's type has bit 1, which every kind but 3 means); a
// closed contour's last segment goes back to its first vertex, straight
// unless its last vertex is its first.
struct DrawingFeature {
    uint8_t kind = 0;         // as the plot's feature header
    int32_t first_vertex = 0; // its contour in Drawing::vertices
    int32_t vertex_count = 0; // 0: no contour; 1: a lone point
    int32_t circle = -1;      // its circle in Drawing::circles, or -1
    bool closed() const { return kind != 3 && vertex_count > 1; }
};

struct DrawingExtent {
    bool empty = true; // nothing drawn; the box is then (0, 0)-(0, 0)
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
};

class Drawing {
  public:
    Drawing();

    std::span<const DrawingFeature> features() const { return features_; }
    std::span<const DrawingVertex> contour(const DrawingFeature& f) const {
        return std::span<const DrawingVertex>(vertices_).subspan(
            static_cast<size_t>(f.first_vertex), static_cast<size_t>(f.vertex_count));
    }
    std::span<const DrawingCircle> circles() const { return circles_; }
    // The box of every vertex, every arc's bulge and every circle.
    const DrawingExtent& extent() const { return extent_; }
    // The job's name as its file holds it, code page 437, up to its first zero.
    std::string_view name() const { return {name_, name_len_}; }
    // How many segments are arcs, and how many of those come from a curve
    // fitted from both neighbours, for listings.
    int arcs() const { return arcs_; }
    int arcs_of_two_circles() const { return two_circle_arcs_; }

  private:
    friend class DrawingRecorder;
    std::vector<DrawingFeature> features_;
    std::vector<DrawingVertex> vertices_;
    std::vector<DrawingCircle> circles_;
    DrawingExtent extent_;
    char name_[JOB_NAME_SIZE]{};
    size_t name_len_ = 0;
    int arcs_ = 0;
    int two_circle_arcs_ = 0;
};

// Fills a Drawing from what a conversion tells it. Pass it to
// Converter::convert between begin() and finish(); a run that writes the
// plot too gets the drawing from the same conversion. The drawing's buffers
// hold a job of any size, so nothing is allocated while recording.
class DrawingRecorder final : public ConversionObserver {
  public:
    explicit DrawingRecorder(Drawing& drawing) : d_(drawing) {}

    // Empties the drawing for job, which must outlive the conversion.
    void begin(const Job& job);
    // After the conversion: the extent; not ok when the job's geometry is
    // not what its plot draws (a point more than 32767 units from its
    // feature's origin, a circle too large), so that it cannot be exported.
    ExportResult finish();

    void feature_begin(int32_t origin_x, int32_t origin_y) override;
    void contour_point(int16_t pos, int16_t record, uint8_t type, int16_t x, int16_t y) override;
    void curve(int16_t pos, const CurveFit& fit) override;
    void straight(int16_t pos) override;
    void circle(int16_t record, int32_t centre_x, int32_t centre_y, int16_t radius) override;
    void feature_end(uint8_t kind) override;

  private:
    DrawingVertex* vertex_at(int16_t pos);
    void refuse(int16_t record, const char* why);

    Drawing& d_;
    const Job* job_ = nullptr;
    int32_t origin_x_ = 0;
    int32_t origin_y_ = 0;
    int16_t first_pos_ = 0; // the contour record of the feature's first vertex
    bool in_feature_ = false;
    int16_t refused_record_ = -1;
    const char* refused_why_ = nullptr;
};

// The arc's angle from its start to its end, in radians, anticlockwise > 0.
double arc_sweep(const DrawingArc& arc);

// The arc a curve fit is exported as, relative to the feature's origin as
// the fit is: choose_arc's from the fit's circles (stBehind, stAhead), on a
// circle the conversion fitted, travelled the way the curve leaves it (the
// circle behind) or reaches it (the circle ahead); false when neither
// circle is usable (then straight). For a fit told without its arc chosen.
bool arc_of_fit(const CurveFit& fit, DrawingArc& arc);

} // namespace zub3
