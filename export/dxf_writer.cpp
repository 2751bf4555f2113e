// ASCII DXF, release 2000 (AC1015), with each contour one LWPOLYLINE.
//
// Why R2000 and LWPOLYLINE rather than R12's POLYLINE and VERTEX: $INSUNITS,
// which a drawing needs to say its units, is an R2000 header variable, and a
// lightweight polyline holds a contour as one entity with a bulge a vertex
// and a closed flag, half the text of a POLYLINE with a VERTEX entity a
// point. R2000 needs its tables, blocks and objects with handles; they are
// written in full (the set that AutoCAD asks of a file it opens), so that
// strict readers take the file as it is.
#include "text_out.h"
#include "writers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace zub3 {

namespace {

// Handles of the fixed structure; the entities' follow.
enum Handle : unsigned {
    H_VPORT_TABLE = 1,
    H_VPORT_ACTIVE,
    H_LTYPE_TABLE,
    H_LTYPE_BYBLOCK,
    H_LTYPE_BYLAYER,
    H_LTYPE_CONTINUOUS,
    H_LAYER_TABLE,
    H_LAYER_0,
    H_LAYER_FIRST, // one a drawing layer
    H_STYLE_TABLE = H_LAYER_FIRST + DRAWING_LAYERS,
    H_STYLE_STANDARD,
    H_VIEW_TABLE,
    H_UCS_TABLE,
    H_APPID_TABLE,
    H_APPID_ACAD,
    H_DIMSTYLE_TABLE,
    H_DIMSTYLE_STANDARD,
    H_BLOCK_RECORD_TABLE,
    H_MODEL_SPACE,
    H_PAPER_SPACE,
    H_MODEL_BLOCK,
    H_MODEL_ENDBLK,
    H_PAPER_BLOCK,
    H_PAPER_ENDBLK,
    H_ROOT_DICTIONARY,
    H_GROUP_DICTIONARY,
    H_FIRST_ENTITY,
};

// AutoCAD colour numbers of the layers: white (black on paper), green, red.
constexpr int LAYER_COLOURS[DRAWING_LAYERS] = {7, 3, 1};

class Dxf {
  public:
    explicit Dxf(std::vector<uint8_t>& out) : t_(out) {}

    // Text that is already group codes and values.
    Dxf& text(std::string_view groups) {
        t_.put(groups);
        return *this;
    }
    Dxf& tag(int code, std::string_view value) {
        group(code).put(value).put('\n');
        return *this;
    }
    Dxf& num(int code, double value) {
        group(code).number(value).put('\n');
        return *this;
    }
    Dxf& whole(int code, int32_t value) {
        t_.piece(2 * 12, [&](char* at) {
            at = put_decimal(at, code);
            *at++ = '\n';
            at = put_decimal(at, value);
            *at++ = '\n';
            return at;
        });
        return *this;
    }
    Dxf& handle(int code, unsigned h) {
        char hex[16];
        int n = 0;
        do {
            hex[n++] = "0123456789ABCDEF"[h & 15];
            h >>= 4;
        } while (h != 0);
        group(code).piece(sizeof hex + 1, [&](char* at) {
            while (n > 0) {
                *at++ = hex[--n];
            }
            *at++ = '\n';
            return at;
        });
        return *this;
    }
    Dxf& point(int code, double x, double y) {
        return num(code, x).num(code + 10, y).num(code + 20, 0.0);
    }
    Dxf& table(const char* name, unsigned h, int entries) {
        tag(0, "TABLE").tag(2, name).handle(5, h).tag(330, "0").tag(100, "AcDbSymbolTable");
        return whole(70, entries);
    }
    Dxf& record(const char* type, unsigned h, unsigned owner, const char* subclass) {
        tag(0, type).handle(5, h).handle(330, owner).tag(100, "AcDbSymbolTableRecord");
        return tag(100, subclass);
    }
    // A vertex of a polyline, its bulge when it has one (the shortest form
    // that reads back as the same double): the file's bulk, so written in
    // one piece.
    Dxf& vertex(int32_t x, int32_t y, double bulge) {
        // "10\n", 11 characters of an int, "\n20\n", 11 more, "\n42\n", 24 of
        // a double and "\n".
        constexpr size_t most = 3 + 11 + 4 + 11 + 4 + 24 + 1;
        t_.piece(most, [&](char* at) {
            const auto put = [&at](std::string_view s) {
                std::memcpy(at, s.data(), s.size());
                at += s.size();
            };
            put("10\n");
            at = put_decimal(at, x);
            put("\n20\n");
            at = put_decimal(at, y);
            if (bulge != 0) {
                put("\n42\n");
                at = std::to_chars(at, at + 24, bulge).ptr;
            }
            put("\n");
            return at;
        });
        return *this;
    }
    Dxf& entity(const char* type, unsigned h, const char* layer) {
        tag(0, type).handle(5, h).handle(330, H_MODEL_SPACE).tag(100, "AcDbEntity");
        return tag(8, layer);
    }

  private:
    // A group's code and its line's end, before its value.
    TextOut& group(int code) {
        return t_.piece(12, [code](char* at) {
            at = put_decimal(at, static_cast<int32_t>(code));
            *at++ = '\n';
            return at;
        });
    }

    TextOut t_;
};

// A name in the file's own code page, plain ASCII: every other character as
// DXF writes one outside its code page, \U+XXXX, and so the backslash too.
std::string dxf_text(std::string_view utf8) {
    std::string s;
    for_each_code_point(utf8, [&s](uint32_t c) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += static_cast<char>(c);
            return;
        }
        char buf[12];
        const char* hex = "0123456789ABCDEF";
        buf[0] = '\\';
        buf[1] = 'U';
        buf[2] = '+';
        for (int k = 0; k < 4; ++k) {
            buf[3 + k] = hex[(c >> (12 - 4 * k)) & 15];
        }
        s.append(buf, 7);
    });
    return s;
}

void header(Dxf& dxf, const Drawing& drawing, unsigned handle_seed) {
    const DrawingExtent& e = drawing.extent();
    dxf.tag(0, "SECTION").tag(2, "HEADER");
    dxf.tag(9, "$ACADVER").tag(1, "AC1015");
    dxf.tag(9, "$DWGCODEPAGE").tag(3, "ANSI_1252");
    dxf.tag(9, "$INSBASE").point(10, 0, 0);
    dxf.tag(9, "$EXTMIN").point(10, e.min_x, e.min_y);
    dxf.tag(9, "$EXTMAX").point(10, e.max_x, e.max_y);
    dxf.tag(9, "$LIMMIN").num(10, e.min_x).num(20, e.min_y);
    dxf.tag(9, "$LIMMAX").num(10, e.max_x).num(20, e.max_y);
    // The job files do not say what their unit is: unitless, for the
    // reading program to take as it is told.
    dxf.tag(9, "$INSUNITS").whole(70, 0);
    dxf.tag(9, "$HANDSEED").handle(5, handle_seed);
    dxf.tag(0, "ENDSEC");
}

// The classes and the tables up to the active view's centre: from here to
// the ENTITIES section's head only the view's centre and size depend on the
// drawing, and the view opens on its extent.
void tables_to_view_centre(Dxf& dxf) {
    dxf.tag(0, "SECTION").tag(2, "CLASSES").tag(0, "ENDSEC");
    dxf.tag(0, "SECTION").tag(2, "TABLES");
    dxf.table("VPORT", H_VPORT_TABLE, 1);
    dxf.record("VPORT", H_VPORT_ACTIVE, H_VPORT_TABLE, "AcDbViewportTableRecord");
    dxf.tag(2, "*ACTIVE").whole(70, 0);
    dxf.num(10, 0).num(20, 0).num(11, 1).num(21, 1);
}

void view_between(Dxf& dxf) {
    dxf.num(13, 0).num(23, 0).num(14, 1).num(24, 1).num(15, 0).num(25, 0);
    dxf.num(16, 0).num(26, 0).num(36, 1).num(17, 0).num(27, 0).num(37, 0);
}

void view_centre(Dxf& dxf, const DrawingExtent& e) {
    dxf.num(12, (e.min_x + e.max_x) / 2).num(22, (e.min_y + e.max_y) / 2);
}

void view_size(Dxf& dxf, const DrawingExtent& e) {
    const double w = e.max_x - e.min_x;
    const double h = e.max_y - e.min_y;
    dxf.num(40, h > 0 ? h * 1.1 : (w > 0 ? w : 1)).num(41, h > 0 && w > 0 ? w / h : 1);
}

// The rest of the view, the other tables, the blocks and the head of the
// entities.
void view_end_to_entities(Dxf& dxf) {
    dxf.num(42, 50).num(43, 0).num(44, 0).num(50, 0).num(51, 0);
    dxf.whole(71, 0).whole(72, 100).whole(73, 1).whole(74, 3).whole(75, 0).whole(76, 0);
    dxf.whole(77, 0).whole(78, 0);
    dxf.tag(0, "ENDTAB");

    dxf.table("LTYPE", H_LTYPE_TABLE, 3);
    for (const auto& [h, name] :
         {std::pair{H_LTYPE_BYBLOCK, "ByBlock"}, std::pair{H_LTYPE_BYLAYER, "ByLayer"},
          std::pair{H_LTYPE_CONTINUOUS, "Continuous"}}) {
        dxf.record("LTYPE", h, H_LTYPE_TABLE, "AcDbLinetypeTableRecord");
        dxf.tag(2, name).whole(70, 0).tag(3, h == H_LTYPE_CONTINUOUS ? "Solid line" : "");
        dxf.whole(72, 65).whole(73, 0).num(40, 0);
    }
    dxf.tag(0, "ENDTAB");

    dxf.table("LAYER", H_LAYER_TABLE, 1 + DRAWING_LAYERS);
    dxf.record("LAYER", H_LAYER_0, H_LAYER_TABLE, "AcDbLayerTableRecord");
    dxf.tag(2, "0").whole(70, 0).whole(62, 7).tag(6, "Continuous");
    for (int i = 0; i < DRAWING_LAYERS; ++i) {
        dxf.record("LAYER", H_LAYER_FIRST + static_cast<unsigned>(i), H_LAYER_TABLE,
                   "AcDbLayerTableRecord");
        dxf.tag(2, drawing_layer_name(static_cast<DrawingLayer>(i))).whole(70, 0);
        dxf.whole(62, LAYER_COLOURS[i]).tag(6, "Continuous");
    }
    dxf.tag(0, "ENDTAB");

    dxf.table("STYLE", H_STYLE_TABLE, 1);
    dxf.record("STYLE", H_STYLE_STANDARD, H_STYLE_TABLE, "AcDbTextStyleTableRecord");
    dxf.tag(2, "Standard").whole(70, 0).num(40, 0).num(41, 1).num(50, 0).whole(71, 0);
    dxf.num(42, 2.5).tag(3, "txt").tag(4, "");
    dxf.tag(0, "ENDTAB");

    dxf.table("VIEW", H_VIEW_TABLE, 0).tag(0, "ENDTAB");
    dxf.table("UCS", H_UCS_TABLE, 0).tag(0, "ENDTAB");

    dxf.table("APPID", H_APPID_TABLE, 1);
    dxf.record("APPID", H_APPID_ACAD, H_APPID_TABLE, "AcDbRegAppTableRecord");
    dxf.tag(2, "ACAD").whole(70, 0);
    dxf.tag(0, "ENDTAB");

    // A dimension style's own handle has group 105.
    dxf.table("DIMSTYLE", H_DIMSTYLE_TABLE, 1).tag(100, "AcDbDimStyleTable").whole(71, 0);
    dxf.tag(0, "DIMSTYLE").handle(105, H_DIMSTYLE_STANDARD).handle(330, H_DIMSTYLE_TABLE);
    dxf.tag(100, "AcDbSymbolTableRecord").tag(100, "AcDbDimStyleTableRecord");
    dxf.tag(2, "Standard").whole(70, 0);
    dxf.tag(0, "ENDTAB");

    dxf.table("BLOCK_RECORD", H_BLOCK_RECORD_TABLE, 2);
    dxf.record("BLOCK_RECORD", H_MODEL_SPACE, H_BLOCK_RECORD_TABLE, "AcDbBlockTableRecord");
    dxf.tag(2, "*Model_Space");
    dxf.record("BLOCK_RECORD", H_PAPER_SPACE, H_BLOCK_RECORD_TABLE, "AcDbBlockTableRecord");
    dxf.tag(2, "*Paper_Space");
    dxf.tag(0, "ENDTAB");
    dxf.tag(0, "ENDSEC");

    dxf.tag(0, "SECTION").tag(2, "BLOCKS");
    for (const auto& [owner, begin, end, name] :
         {std::tuple{H_MODEL_SPACE, H_MODEL_BLOCK, H_MODEL_ENDBLK, "*Model_Space"},
          std::tuple{H_PAPER_SPACE, H_PAPER_BLOCK, H_PAPER_ENDBLK, "*Paper_Space"}}) {
        const bool paper = owner == H_PAPER_SPACE;
        dxf.tag(0, "BLOCK").handle(5, begin).handle(330, owner).tag(100, "AcDbEntity");
        if (paper) {
            dxf.whole(67, 1);
        }
        dxf.tag(8, "0").tag(100, "AcDbBlockBegin").tag(2, name).whole(70, 0).point(10, 0, 0);
        dxf.tag(3, name).tag(1, "");
        dxf.tag(0, "ENDBLK").handle(5, end).handle(330, owner).tag(100, "AcDbEntity");
        if (paper) {
            dxf.whole(67, 1);
        }
        dxf.tag(8, "0").tag(100, "AcDbBlockEnd");
    }
    dxf.tag(0, "ENDSEC");
    dxf.tag(0, "SECTION").tag(2, "ENTITIES");
}

// The end of the entities, the objects (the root dictionary and its group
// dictionary) and the file's end.
void objects_to_end(Dxf& dxf) {
    dxf.tag(0, "ENDSEC");
    dxf.tag(0, "SECTION").tag(2, "OBJECTS");
    dxf.tag(0, "DICTIONARY").handle(5, H_ROOT_DICTIONARY).tag(330, "0");
    dxf.tag(100, "AcDbDictionary").whole(281, 1);
    dxf.tag(3, "ACAD_GROUP").handle(350, H_GROUP_DICTIONARY);
    dxf.tag(0, "DICTIONARY").handle(5, H_GROUP_DICTIONARY).handle(330, H_ROOT_DICTIONARY);
    dxf.tag(100, "AcDbDictionary").whole(281, 1);
    dxf.tag(0, "ENDSEC");
    dxf.tag(0, "EOF");
}

// The text every file has between the pieces a drawing changes: about 3 KB,
// most of the file for a small job, written by the code above once.
struct FixedText {
    std::string to_view_centre;
    std::string view_between;
    std::string view_end_to_entities;
    std::string objects_to_end;
};

template <class Write> std::string rendered(Write write) {
    std::vector<uint8_t> bytes;
    {
        Dxf dxf(bytes); // its text is in bytes once it is gone
        write(dxf);
    }
    return std::string(bytes.begin(), bytes.end());
}

const FixedText& fixed_text() {
    // Made on first use (the language makes that once, whatever the
    // threads), only read after.
    static const FixedText text{rendered(tables_to_view_centre), rendered(view_between),
                                rendered(view_end_to_entities), rendered(objects_to_end)};
    return text;
}

double bulge_of(const DrawingVertex& to) {
    return to.shape == SegmentShape::arc ? to.arc.bulge : 0.0;
}

void polyline(Dxf& dxf, unsigned h, const char* layer, std::span<const DrawingVertex> vs,
              bool closed) {
    size_t n = vs.size();
    // A closed contour that comes back to its start ends at its first vertex:
    // the polyline's closing segment is that last segment.
    if (closed && n > 2 && vs[n - 1].x == vs[0].x && vs[n - 1].y == vs[0].y) {
        --n;
    }
    dxf.entity("LWPOLYLINE", h, layer).tag(100, "AcDbPolyline");
    dxf.whole(90, static_cast<int32_t>(n)).whole(70, closed ? 1 : 0);
    for (size_t i = 0; i < n; ++i) {
        // A vertex's bulge is that of the segment that starts there; the one
        // after the last is the closing segment, straight unless it was the
        // last segment.
        dxf.vertex(vs[i].x, vs[i].y, i + 1 < vs.size() ? bulge_of(vs[i + 1]) : 0.0);
    }
}

} // namespace

void write_dxf(const Drawing& drawing, const ExportInfo& info, std::vector<uint8_t>& out) {
    unsigned entities = 0;
    for (const DrawingFeature& f : drawing.features()) {
        entities += (f.vertex_count > 0 ? 1u : 0u) + (f.circle >= 0 ? 1u : 0u);
    }
    Dxf dxf(out);
    std::string about = "ZUB 3 job \"" + dxf_text(cp437_to_utf8(drawing.name())) + "\"";
    if (info.number >= 0) {
        about += " (number " + std::to_string(info.number) + ")";
    }
    dxf.tag(999, about + ", exported by zub3totd");
    header(dxf, drawing, H_FIRST_ENTITY + entities);
    const FixedText& fixed = fixed_text();
    dxf.text(fixed.to_view_centre);
    view_centre(dxf, drawing.extent());
    dxf.text(fixed.view_between);
    view_size(dxf, drawing.extent());
    dxf.text(fixed.view_end_to_entities);

    unsigned h = H_FIRST_ENTITY;
    for (const DrawingFeature& f : drawing.features()) {
        if (f.circle >= 0) {
            const DrawingCircle& c = drawing.circles()[static_cast<size_t>(f.circle)];
            dxf.entity("CIRCLE", h++, drawing_layer_name(DrawingLayer::circle));
            dxf.tag(100, "AcDbCircle").point(10, c.centre_x, c.centre_y).whole(40, c.radius);
        }
        const std::span<const DrawingVertex> vs = drawing.contour(f);
        const char* layer = drawing_layer_name(f.closed() ? DrawingLayer::closed_contour
                                                          : DrawingLayer::open_contour);
        if (vs.size() == 1) {
            // A start with no point after it: a point, as the plot has it.
            dxf.entity("POINT", h++, layer).tag(100, "AcDbPoint").point(10, vs[0].x, vs[0].y);
        } else if (vs.size() > 1) {
            polyline(dxf, h++, layer, vs, f.closed());
        }
    }
    dxf.text(fixed.objects_to_end);
}

} // namespace zub3
