/*
 * Turns a parsed plot or job into a plain text listing, each line with the file offset its data
 * comes from. The plot listing goes from the header's fields through each feature and its points
 * to the closing block and the totals; the job listing goes from the name and the parameters
 * through the records to what the conversion made of them. The helpers append to one string that
 * the public functions return. The fates are parallel to the job's records, so an index into one
 * is valid in the other. A limit shortens the lists but not the totals or the notes on conversion.
 */
#include "zv_view.h"

#include "record_kinds.h"
#include "zv_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

using namespace zub3;

namespace {

// printf-style, so that every call site's format is checked.
__attribute__((format(printf, 2, 3))) void add(std::string& out, const char* fmt, ...) {
    // One call appends at most 299 characters, since the buffer also holds the terminating zero.
    // Text of unbounded length, such as an escaped name, is therefore appended with += and does
    // not come through here.
    char buf[300];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what it wrote, so a result
    // of 350 is brought down to the 299 characters that are in buf. A negative result, an encoding
    // error, appends nothing.
    if (n > 0) {
        out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    }
}

// printf's %-Nd and %Nd (left: the former) for the listings' lines of a
// point or a record, which a page holds by the dozen: no format parsed.
void put_number(std::string& out, long long v, size_t width, bool left) {
    // A 64-bit number takes at most 20 characters with its sign, so 24 are enough and ec needs no
    // test. to_chars writes no terminating zero; the length comes from end alone.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    const auto len = static_cast<size_t>(end - buf);
    // The comparison comes first because both are unsigned and width - len would wrap for a number
    // wider than its field. 42 in a field of 6 gets four spaces; 1234567 gets none and is printed
    // whole, as printf does.
    const size_t pad = width > len ? width - len : 0;
    if (!left) {
        out.append(pad, ' ');
    }
    out.append(buf, len);
    if (left) {
        out.append(pad, ' ');
    }
}

// Any type other than the two named is listed as a curve; the raw type byte stands beside the name
// in the listing, so an unexpected value can still be seen.
const char* point_name(uint8_t type) {
    switch (type) {
    case PT_FIRST:
        return "move";
    case PT_LINE:
        return "line";
    default:
        return "curve";
    }
}

// Meant for a record whose fate is straight: any kind of note without a case of its own falls to
// the general reason.
const char* straight_reason(NoteKind kind) {
    switch (kind) {
    case NoteKind::straight_near_start:
        return "an arc point within 2 units of its start";
    case NoteKind::first_segment_straight:
        return "the contour's first curve, which no arc fits";
    default:
        return "a curve that no arc fits";
    }
}

// A point's line, and its control line when it has one.
void add_point(std::string& out, const PlotPoint& p, size_t i, const FEAT_HDR& h) {
    // "  @%-6zu point %-4zu type 0x%02X %-5s (%d, %d) at (%ld, %ld)\n"
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string_view name = point_name(p.type);
    out += "  @";
    put_number(out, static_cast<long long>(p.offset), 6, true);
    out += " point ";
    put_number(out, static_cast<long long>(i), 4, true);
    out += " type 0x";
    // The high four bits, then the low four, each as an index into hex: type 0x2A gives '2' and
    // then 'A'. Both indexes are below 16 because the type is one byte.
    out += hex[p.type >> 4];
    out += hex[p.type & 15];
    out += ' ';
    out += name;
    // Pads the name to five columns, so "move" gets one space and the longer names none; the
    // comparison keeps the unsigned subtraction from wrapping.
    out.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
    out += " (";
    put_number(out, p.x, 0, false);
    out += ", ";
    put_number(out, p.y, 0, false);
    out += ") at (";
    // A point is stored relative to its feature's origin. The origin is widened before the
    // addition, so a sum beyond 32 bits is still printed right: origin 1000 and x -30 give 970.
    put_number(out, static_cast<long long>(h.lOrg_x) + p.x, 0, false);
    out += ", ";
    put_number(out, static_cast<long long>(h.lOrg_y) + p.y, 0, false);
    out += ")\n";
    if (p.has_ctl) {
        // "  @%-6zu control    c1 (%d, %d) c2 (%d, %d)\n"
        out += "  @";
        put_number(out, static_cast<long long>(p.ctl_offset), 6, true);
        out += " control    c1 (";
        put_number(out, p.ctl.iC1x, 0, false);
        out += ", ";
        put_number(out, p.ctl.iC1y, 0, false);
        out += ") c2 (";
        put_number(out, p.ctl.iC2x, 0, false);
        out += ", ";
        put_number(out, p.ctl.iC2y, 0, false);
        out += ")\n";
    }
}

// The header's fields, then any nonzero byte where the format keeps zeros.
void add_header(std::string& out, const Plot& plot) {
    add(out, "header @0, 256 bytes\n");
    for (const ZV_FIELD& f : zv_header_fields) {
        // The one field of 8 bytes is a double and is formatted as a measure. The rest of the
        // header table has sizes 2 and 4 only, which is why the choice below needs no case for a
        // single byte.
        if (f.size == 8) {
            add(out, "  @%-4d %-24s %s\n", f.offset, f.name,
                zv_format_measure(zv_get_double(plot.header.bytes + f.offset)).c_str());
            continue;
        }
        const long v = f.size == 2 ? zv_get16(plot.header.bytes + f.offset)
                                   : zv_get32(plot.header.bytes + f.offset);
        add(out, "  @%-4d %-24s %ld\n", f.offset, f.name, v);
    }
    // Each range runs from its first byte up to but not including its end. A range with nothing
    // but zeros adds no line; otherwise one line gives the number of nonzero bytes, not their
    // places.
    for (const ZV_RANGE& r : zv_zero_ranges) {
        int nonzero = 0;
        for (int i = r.from; i < r.to; ++i) {
            nonzero += plot.header.bytes[i] != 0 ? 1 : 0;
        }
        if (nonzero != 0) {
            add(out, "  @%-4d %d nonzero bytes in the zero area up to @%d\n", r.from, nonzero,
                r.to);
        }
    }
}

// The first limit records, a line each, then what the file holds past the
// last.
void add_records(std::string& out, const ZV_JOB& job, size_t limit) {
    for (size_t i = 0; i < job.records().size() && i < limit; ++i) {
        const JOB_REC& r = job.records()[i];
        // "  #%-4zu @%-6zu type %3u flag %3u x %6d y %6d radius %6d  %s\n"
        out += "  #";
        put_number(out, static_cast<long long>(i), 4, true);
        out += " @";
        put_number(out, static_cast<long long>(JOB_RECS_OFFSET + i * sizeof(JOB_REC)), 6, true);
        out += " type ";
        put_number(out, r.cRec_type, 3, false);
        out += " flag ";
        put_number(out, r.cRec_flag, 3, false);
        out += " x ";
        put_number(out, r.iRec_x, 6, false);
        out += " y ";
        put_number(out, r.iRec_y, 6, false);
        out += " radius ";
        put_number(out, r.iRec_radius, 6, false);
        out += "  ";
        out += record_kind(r.cRec_type).summary;
        out += '\n';
    }
    if (job.records().size() > limit) {
        add(out, "  (%zu more records not listed here: zubview --dump lists them all)\n",
            job.records().size() - limit);
    }
    // Where the last record that was read ends: with 12 bytes a record, three records end 36 bytes
    // after JOB_RECS_OFFSET. Any bytes of the file beyond that are reported, whatever the limit
    // was.
    const size_t end = JOB_RECS_OFFSET + job.records().size() * sizeof(JOB_REC);
    if (job.size > end) {
        add(out, "  %zu bytes after the last record, not read\n", job.size - end);
    }
}

// The records the converter does not carry, then those it draws straight.
void add_not_converted(std::string& out, const ZV_JOB& job,
                       const std::vector<ZV_RECORD_FATE>& fates) {
    // Both lists are collected in strings of their own during one pass, because each heading gives
    // a count that is known only after the last record.
    int missing = 0;
    int drawn_straight = 0;
    std::string lines;
    std::string straight;
    for (size_t i = 0; i < fates.size(); ++i) {
        const JOB_REC& r = job.records()[i];
        const size_t at = JOB_RECS_OFFSET + i * sizeof(JOB_REC);
        if (fates[i].fate == ZV_FATE::ignored) {
            add(lines, "  #%zu @%zu type %u: ignored type\n", i, at,
                static_cast<unsigned>(r.cRec_type));
            ++missing;
        } else if (fates[i].fate == ZV_FATE::dropped) {
            // For a dropped record, by is the index of the type-41 record that displaced it, so it
            // is used as an index only under this fate.
            const JOB_REC& by = job.records()[static_cast<size_t>(fates[i].by)];
            add(lines,
                "  #%zu @%zu type %u (%d, %d): dropped, within 2 units of the type-41 record #%d "
                "(%d, %d)\n",
                i, at, static_cast<unsigned>(r.cRec_type), r.iRec_x, r.iRec_y, fates[i].by,
                by.iRec_x, by.iRec_y);
            ++missing;
        } else if (fates[i].fate == ZV_FATE::straight) {
            add(straight, "  #%zu @%zu type %u (%d, %d): %s\n", i, at,
                static_cast<unsigned>(r.cRec_type), r.iRec_x, r.iRec_y,
                straight_reason(fates[i].note));
            ++drawn_straight;
        }
    }
    if (missing == 0) {
        out += "not converted: none\n";
    } else {
        add(out, "not converted: %d records\n", missing);
        out += lines;
    }
    if (drawn_straight != 0) {
        add(out, "drawn straight instead of curved: %d records\n", drawn_straight);
        out += straight;
    }
}

void add_far_curves(std::string& out, const ZV_JOB& job, const std::vector<ZV_RECORD_FATE>& fates) {
    std::string far;
    int far_out = 0;
    for (size_t i = 0; i < fates.size(); ++i) {
        // A distance above zero marks a curve with a control point outside the job's points. It is
        // independent of the fate, so a record can be listed here as well as in the lists before.
        if (fates[i].far > 0) {
            const JOB_REC& r = job.records()[i];
            add(far,
                "  #%zu @%zu type %u (%d, %d): a control point %d units beyond the job's points\n",
                i, JOB_RECS_OFFSET + i * sizeof(JOB_REC), static_cast<unsigned>(r.cRec_type),
                r.iRec_x, r.iRec_y, static_cast<int>(fates[i].far));
            ++far_out;
        }
    }
    if (far_out != 0) {
        add(out, "curves far outside the job, drawn as it says: %d records\n", far_out);
        out += far;
    }
}

} // namespace

std::string zv_dump_plot(const Plot& plot, size_t limit) {
    std::string out;
    add(out, "plot file, %zu bytes\n", plot.size);
    // A file shorter than the header has no fields to read at their offsets, so the listing ends
    // with its size.
    if (plot.size < PLOT_HDR_SIZE) {
        return out;
    }
    add_header(out, plot);
    int points = 0;
    int curves = 0;
    // Features and points count alike against the limit.
    size_t listed = 0, left_features = 0, left_points = 0;
    for (size_t n = 0; n < plot.features.size(); ++n) {
        const PlotFeature& f = plot.features[n];
        const FEAT_HDR& h = f.hdr;
        // One counter serves features and points, and it goes on past the limit. With a limit of
        // 3, a feature of four points is listed with its first two points; the other two, and
        // every feature after it, are only counted as left out.
        const bool shown = listed++ < limit;
        left_features += shown ? 0 : 1;
        if (shown) {
            add(out,
                "feature %zu @%zu: kind %u, origin (%ld, %ld), points %d, box (%d, %d)-(%d, %d), "
                "data %u bytes, constants %u %d %d %d %d %d\n",
                n + 1, f.offset, static_cast<unsigned>(h.cKind), static_cast<long>(h.lOrg_x),
                static_cast<long>(h.lOrg_y), h.iNum_points, h.iMin_x, h.iMin_y, h.iMax_x, h.iMax_y,
                static_cast<unsigned>(f.data_len), static_cast<unsigned>(h.cConst1), h.iConst2,
                h.iZero4, h.iZero6, h.iConst8, h.iZero10);
        }
        for (size_t i = 0; i < f.points.size(); ++i) {
            const PlotPoint& p = f.points[i];
            // Counted ahead of the limit's test, so that the totals in the last line cover points
            // that are not listed.
            curves += p.has_ctl ? 1 : 0;
            ++points;
            if (listed++ >= limit) {
                ++left_points;
                continue;
            }
            add_point(out, p, i, h);
        }
        // The header's count and the points found in the block are separate facts, and a
        // difference is worth showing. The note is tied to the feature's own line, even when the
        // limit has cut its points short.
        if (shown && static_cast<size_t>(h.iNum_points) != f.points.size()) {
            add(out, "  note: the header counts %d points, the block holds %zu\n", h.iNum_points,
                f.points.size());
        }
    }
    if (left_features + left_points > 0) {
        add(out,
            "(%zu more features and %zu more points not listed here: zubview --dump lists them "
            "all)\n",
            left_features, left_points);
    }
    if (plot.closed) {
        add(out, "closing block @%zu\n", plot.closing_offset);
    }
    add(out, "total: %zu features, %d points, %d curves\n", plot.features.size(), points, curves);
    return out;
}

std::string zv_dump_job(const ZV_JOB& job, size_t limit, const std::vector<ZV_RECORD_FATE>* known) {
    std::string out;
    add(out, "job file, %zu bytes\n", job.size);
    // The sections are listed as far as the file reaches: the size alone when it ends before the
    // parameters, the name too when it ends before the records.
    if (job.size < static_cast<size_t>(JOB_PARAM_OFFSET)) {
        return out;
    }
    out += "  @0    name     \"" + zv_c_escape(job.name_bytes(), job.name_len()) + "\"\n";
    if (job.size < static_cast<size_t>(JOB_RECS_OFFSET)) {
        return out;
    }
    add(out, "  @%-4d count    %d\n", JOB_PARAM_OFFSET, job.count);
    // Shows the job's own measure beside the value that plot_job_measure makes of it for the plot
    // header, as the two can differ.
    add(out, "  @%-4d measure  %u (plot header: %u)\n", JOB_PARAM_OFFSET + 12,
        static_cast<unsigned>(job.measure()),
        static_cast<unsigned>(detail::plot_job_measure(job.measure())));
    if (job.count < 0) {
        out += "  a negative count: the converter reads no records\n";
    }
    add(out, "records @%d, 12 bytes each\n", JOB_RECS_OFFSET);
    // The caller's fates when it has them, not a copy: there is one a record.
    std::vector<ZV_RECORD_FATE> found;
    // Working out the fates takes a pass over the job, so it is done only when the caller passes
    // none. A caller's vector must belong to this same job, with no more entries than it has
    // records.
    if (known == nullptr) {
        found = zv_job_fates(job);
    }
    const std::vector<ZV_RECORD_FATE>& fates = known != nullptr ? *known : found;
    add_records(out, job, limit);
    add_not_converted(out, job, fates);
    add_far_curves(out, job, fates);
    return out;
}

// One record as a single line without a line end, for a caller that shows it by itself. i must be
// a valid index and fate the one found for that very record; neither is checked.
std::string zv_record_text(const ZV_JOB& job, size_t i, const ZV_RECORD_FATE& fate) {
    const JOB_REC& r = job.records()[i];
    std::string out;
    add(out, "#%zu @%zu type %u flag %u x %d y %d radius %d: %s", i,
        JOB_RECS_OFFSET + i * sizeof(JOB_REC), static_cast<unsigned>(r.cRec_type),
        static_cast<unsigned>(r.cRec_flag), r.iRec_x, r.iRec_y, r.iRec_radius,
        record_kind(r.cRec_type).summary);
    // A converted record gets no remark. The others get one, and a far control point may add a
    // second after it.
    switch (fate.fate) {
    case ZV_FATE::converted:
        break;
    case ZV_FATE::ignored:
        out += "; not converted: ignored type";
        break;
    case ZV_FATE::dropped:
        add(out, "; not converted: within 2 units of the type-41 record #%d", fate.by);
        break;
    case ZV_FATE::straight:
        out += std::string("; written straight: ") + straight_reason(fate.note);
        break;
    }
    if (fate.far > 0) {
        add(out, "; a curve far outside the job: a control point %d units beyond its points",
            static_cast<int>(fate.far));
    }
    return out;
}
