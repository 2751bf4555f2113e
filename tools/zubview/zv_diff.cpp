/*
 * Compares two plot files and turns their differences into printable lines. Each file is decoded
 * on its own, if need be with a seed recovered from its closing block. The two results are then
 * walked side by side: header, feature headers, contour records, control records. These steps feed
 * one shared collector, which counts every difference but stores lines only up to the caller's
 * limit. The entry point reads that count to tell a change of seed alone from a change of content,
 * so it must do so before adding its fallback line.
 */
#include "zv_view.h"

#include "scramble.h"
#include "zv_fields.h"

#include <algorithm>
#include <cstring>

using namespace zub3;

namespace {

// The feature-header seed of a plot: the one whose stream is its last 32
// bytes, which are the closing block (32 zero bytes scrambled). Only the
// sum of the seed's two bytes counts, so one seed of each sum is tried.
bool seed_of(std::span<const uint8_t> bytes, uint16_t& seed) {
    // Shorter input would put the tail pointer before the buffer or inside the plot header.
    if (bytes.size() < static_cast<size_t>(PLOT_HDR_SIZE + FEAT_HDR_SIZE)) {
        return false;
    }
    const uint8_t* tail = bytes.data() + bytes.size() - FEAT_HDR_SIZE;
    for (int sum = 0; sum <= 510; ++sum) {
        // Up to 255 the low byte carries the whole sum; above that the high byte is 255 and the
        // low one the rest. A sum of 300 gives 0xFF2D: 255 + 45.
        const auto s = static_cast<uint16_t>(sum <= 255 ? sum : 0xFF00 | (sum - 255));
        // Zeroed anew in each pass, since SCRAMBLE works in place and only scrambled zeros show
        // the bare stream.
        uint8_t stream[FEAT_HDR_SIZE] = {};
        SCRAMBLE(s, stream, FEAT_HDR_SIZE);
        if (std::memcmp(stream, tail, FEAT_HDR_SIZE) == 0) {
            seed = s;
            return true;
        }
    }
    return false;
}

int seed_sum(uint16_t seed) {
    return (seed >> 8) + (seed & 0xFF);
}

// A plot read with its own seed where the format's does not read it.
struct SIDE {
    Plot plot;
    PlotError fault;
    bool ok = false;
    // Changes only when another seed has read the plot, so a side that fails keeps the format's
    // seed and never counts as differing by seed.
    uint16_t seed = FEAT_HDR_SEED;
};

// The format's seed goes first. A recovered seed of the same sum is not tried, as it would give
// the same stream and fail again. The second read works on its own Plot and PlotError, so if it
// fails too, side keeps the first read's fault and whatever that read left in its plot.
void read_side(std::span<const uint8_t> bytes, SIDE& side) {
    side.ok = read_plot(bytes, side.plot, side.fault);
    uint16_t other = 0;
    if (!side.ok && seed_of(bytes, other) && seed_sum(other) != seed_sum(FEAT_HDR_SEED)) {
        Plot plot;
        PlotError fault;
        if (read_plot(bytes, plot, fault, other)) {
            side.plot = std::move(plot);
            side.ok = true;
            side.seed = other;
        }
    }
}

// is_unsigned matters only for two-byte fields: the bytes of 0xFFF0 give 65520 with it, -16
// without. Eight-byte fields must not come here, as the default case reads four bytes; diff_header
// formats them itself.
long field_value(const uint8_t* base, const ZV_FIELD& f, bool is_unsigned) {
    switch (f.size) {
    case 1:
        return base[f.offset];
    case 2:
        return is_unsigned ? static_cast<uint16_t>(zv_get16(base + f.offset))
                           : zv_get16(base + f.offset);
    default:
        return zv_get32(base + f.offset);
    }
}

// A max of 0 means no limit. Lines past the limit are dropped but still counted.
class Differences {
  public:
    explicit Differences(size_t max) : max_(max) {}
    void add(std::string line) {
        ++count_;
        if (max_ == 0 || lines_.size() < max_) {
            lines_.push_back(std::move(line));
        }
    }
    size_t count() const { return count_; }
    // Call once, last: it moves the lines out. With max 5 and 12 differences it gives six lines,
    // the sixth saying that 7 more exist.
    std::vector<std::string> take() {
        if (count_ > lines_.size()) {
            lines_.push_back(zv_printf("... %zu more differences (--max 0 lists them all)",
                                       count_ - lines_.size()));
        }
        return std::move(lines_);
    }

  private:
    size_t max_;
    size_t count_ = 0;
    std::vector<std::string> lines_;
};

void diff_header(const PlotHeader& a, const PlotHeader& b, Differences& d) {
    for (const ZV_FIELD& f : zv_header_fields) {
        // Compares raw bytes, so two doubles that print alike can still be reported.
        if (std::memcmp(a.bytes + f.offset, b.bytes + f.offset, static_cast<size_t>(f.size)) == 0) {
            continue;
        }
        if (f.size == 8) {
            d.add(zv_printf("header @%d %s: A %s, B %s", f.offset, f.name,
                            zv_format_measure(zv_get_double(a.bytes + f.offset)).c_str(),
                            zv_format_measure(zv_get_double(b.bytes + f.offset)).c_str()));
        } else {
            d.add(zv_printf("header @%d %s: A %ld, B %ld", f.offset, f.name,
                            field_value(a.bytes, f, false), field_value(b.bytes, f, false)));
        }
    }
    for (const ZV_RANGE& r : zv_zero_ranges) {
        for (int i = r.from; i < r.to; ++i) {
            if (a.bytes[i] != b.bytes[i]) {
                d.add(zv_printf("header @%d (zero area @%d-%d): A 0x%02X, B 0x%02X", i, r.from,
                                r.to - 1, a.bytes[i], b.bytes[i]));
            }
        }
    }
}

// One offset when both sides agree, else A's and B's, as in "feature 2 @64/@96".
std::string where(const char* what, size_t a, size_t b) {
    return a == b ? zv_printf("%s @%zu", what, a) : zv_printf("%s @%zu/@%zu", what, a, b);
}

// feature counts from 1, i from 0.
void diff_point(size_t feature, size_t i, const PlotPoint& a, const PlotPoint& b, Differences& d) {
    const std::string at = zv_printf("feature %zu, ", feature) +
                           where(zv_printf("contour record %zu", i).c_str(), a.offset, b.offset);
    if (a.type != b.type) {
        d.add(zv_printf("%s type: A 0x%02X, B 0x%02X", at.c_str(), a.type, b.type));
    }
    if (a.x != b.x) {
        d.add(zv_printf("%s x: A %d, B %d", at.c_str(), a.x, b.x));
    }
    if (a.y != b.y) {
        d.add(zv_printf("%s y: A %d, B %d", at.c_str(), a.y, b.y));
    }
    if (!a.has_ctl || !b.has_ctl) {
        return; // one without a control record: its type said so
    }
    const std::string ctl = zv_printf("feature %zu, ", feature) +
                            where(zv_printf("control record of contour record %zu", i).c_str(),
                                  a.ctl_offset, b.ctl_offset);
    const std::pair<const char*, std::pair<int16_t, int16_t>> fields[] = {
        {"c1 x", {a.ctl.iC1x, b.ctl.iC1x}},
        {"c1 y", {a.ctl.iC1y, b.ctl.iC1y}},
        {"c2 x", {a.ctl.iC2x, b.ctl.iC2x}},
        {"c2 y", {a.ctl.iC2y, b.ctl.iC2y}},
    };
    for (const auto& [name, v] : fields) {
        if (v.first != v.second) {
            d.add(zv_printf("%s %s: A %d, B %d", ctl.c_str(), name, v.first, v.second));
        }
    }
}

void diff_features(const Plot& a, const Plot& b, Differences& d) {
    if (a.features.size() != b.features.size()) {
        d.add(zv_printf("features: A %zu, B %zu", a.features.size(), b.features.size()));
    }
    // Features are paired by position, not matched by content: one inserted early in B shifts all
    // later pairs, which then show up as differences.
    const size_t n = std::min(a.features.size(), b.features.size());
    for (size_t k = 0; k < n; ++k) {
        const PlotFeature& fa = a.features[k];
        const PlotFeature& fb = b.features[k];
        const auto* ha = reinterpret_cast<const uint8_t*>(&fa.hdr);
        const auto* hb = reinterpret_cast<const uint8_t*>(&fb.hdr);
        const std::string at = where(zv_printf("feature %zu", k + 1).c_str(), fa.offset, fb.offset);
        for (const ZV_FIELD& f : zv_feature_fields) {
            // The field at offset 30 is printed unsigned, or a value above 32767 would come out
            // negative.
            const bool data_len = f.offset == 30;
            if (std::memcmp(ha + f.offset, hb + f.offset, static_cast<size_t>(f.size)) != 0) {
                d.add(zv_printf("%s %s: A %ld, B %ld", at.c_str(), f.name,
                                field_value(ha, f, data_len), field_value(hb, f, data_len)));
            }
        }
        if (fa.points.size() != fb.points.size()) {
            d.add(zv_printf("%s contour records read: A %zu, B %zu", at.c_str(), fa.points.size(),
                            fb.points.size()));
        }
        const size_t m = std::min(fa.points.size(), fb.points.size());
        for (size_t i = 0; i < m; ++i) {
            diff_point(k + 1, i, fa.points[i], fb.points[i], d);
        }
    }
}

} // namespace

ZV_DIFF zv_diff_plots(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t max,
                      std::vector<std::string>& lines) {
    lines.clear();
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) {
        return ZV_DIFF::same;
    }
    SIDE sa, sb;
    read_side(a, sa);
    read_side(b, sb);
    Differences d(max);
    const bool other_seed = seed_sum(sa.seed) != seed_sum(sb.seed);
    // A reader's fault goes through the collector, so it counts as content and rules out "same
    // content" below.
    for (const auto& [name, side] : {std::pair<const char*, SIDE*>{"A", &sa}, {"B", &sb}}) {
        if (!side->ok) {
            d.add(std::string(name) + ": " + side->fault.message());
        }
    }
    // Runs for a side that failed as well, on what its read left.
    diff_header(sa.plot.header, sb.plot.header, d);
    diff_features(sa.plot, sb.plot, d);
    const size_t content = d.count();
    if (other_seed) {
        // Put in lines directly, ahead of the rest, so the limit can't drop it and it isn't
        // counted.
        lines.push_back(zv_printf(
            "%s, other feature-header seed: A's generator starts at %d, B's at %d (0x%04X is "
            "the format's, %d)",
            content == 0 ? "same content" : "other content and", seed_sum(sa.seed),
            seed_sum(sb.seed), FEAT_HDR_SEED, seed_sum(FEAT_HDR_SEED)));
    }
    if (content == 0 && !other_seed) {
        // Bytes differ where no field decodes them: past the end of what
        // both readers took (they failed alike).
        const auto x = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first;
        // Where one file is the start of the other, mismatch stops at the shorter one's end: a
        // 100-byte A that begins a longer B reports byte 100.
        d.add(zv_printf("byte %zu: the files differ outside every field",
                        static_cast<size_t>(x - a.begin())));
    }
    for (std::string& line : d.take()) {
        lines.push_back(std::move(line));
    }
    // Also for files that differ by seed alone; only byte-equal input is the same.
    return ZV_DIFF::different;
}
