// The C API over the C++ one. Every entry point catches whatever the C++
// side throws, so no exception crosses it: only allocations can throw
// (std::bad_alloc, or std::length_error for a size no allocation could
// hold), and each is an out-of-memory error.
#include <zub3/zub3.h>
#include <zub3/zub3.hpp>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

using zub3::ErrorKind;

// Kinds cross the API by a plain static_cast, with no table in between, so the numbers on both
// sides must agree. An enumerator put in on one side only that shifts one of the values checked
// here stops the build.
static_assert(static_cast<int>(ErrorKind::invalid_argument) == ZUB3_ERROR_INVALID_ARGUMENT);
static_assert(static_cast<int>(ErrorKind::trailing_bytes) == ZUB3_ERROR_TRAILING_BYTES);
static_assert(static_cast<int>(zub3::NoteKind::first_segment_straight) ==
              ZUB3_NOTE_FIRST_SEGMENT_STRAIGHT);
static_assert(static_cast<int>(zub3::NoteKind::curve_far_outside) == ZUB3_NOTE_CURVE_FAR_OUTSIDE);
// The count has to be one past the last kind, since zub3_note_kind_name uses it as its upper
// bound.
static_assert(zub3::NOTE_KINDS == ZUB3_NOTE_CURVE_FAR_OUTSIDE + 1);

// Fills the caller's error, if one was passed, and returns the same kind as the result code, so an
// entry point can end with "return report(...)". Given a default Status it overwrites whatever an
// earlier failure left there.
int report(zub3_error* error, const zub3::Status& status) {
    if (error != nullptr) {
        error->kind = static_cast<int>(status.kind());
        error->offset = status.offset();
        error->sys_error = status.sys_error();
        // A longer message is cut to the array and still ends in a zero byte. The "%s" keeps a
        // percent sign in the message, which may quote a path, from being read as a format.
        std::snprintf(error->message, sizeof error->message, "%s", status.message().c_str());
    }
    return static_cast<int>(status.kind());
}

// Without a Status, which would itself allocate.
int report(zub3_error* error, ErrorKind kind, const char* words) {
    if (error != nullptr) {
        error->kind = static_cast<int>(kind);
        // The errors reported this way have no place in the input to point at.
        error->offset = 0;
        error->sys_error = 0;
        std::snprintf(error->message, sizeof error->message, "%s", words);
    }
    return static_cast<int>(kind);
}

// Called from the catch blocks, when memory may be gone: the words are a literal and no
// std::string or Status is built on the way.
int out_of_memory(zub3_error* error) {
    return report(error, ErrorKind::out_of_memory, "out of memory");
}

} // namespace

// All that one handle owns: the engine, the job last read, its conversion and the notes in their C
// form. The plot and notes handed out by a conversion point into it, so they hold only until the
// next conversion with this handle or its destruction, and two threads must not convert with one
// handle at once.
struct zub3_converter {
    zub3::Converter converter;
    std::unique_ptr<zub3::Job> job = std::make_unique<zub3::Job>();
    zub3::Conversion conversion;
    // One slot for each record a job can hold, allocated with the handle.
    zub3_note notes[zub3::MAX_JOB_RECS];
};

// Keeps the C++ plot behind a pointer: C callers reach its contents through the getters below,
// which copy values out.
struct zub3_plot {
    zub3::Plot plot;
};

namespace {

// The body of both public conversions: read the job, convert it, then describe the result in C
// terms. The result is cleared before the work and filled after the last step that can fail, so a
// call that fails past the argument check leaves it zeroed, with no pointer to an older plot.
int convert(zub3_converter* converter, const uint8_t* job, size_t job_size, zub3_conversion* out,
            zub3_salvage* salvage, bool salvaging, zub3_error* error) {
    // A null job is accepted with size 0 and reaches the reader as an empty span, which then
    // decides what to report.
    if (converter == nullptr || out == nullptr || (job == nullptr && job_size != 0)) {
        return report(error, ErrorKind::invalid_argument, "a null argument");
    }
    *out = zub3_conversion{};
    // Optional even when salvaging; a caller that passes null is not told that records were lost.
    // Cleared early, so it reads 0 after a failure or an undamaged job.
    if (salvage != nullptr) {
        *salvage = zub3_salvage{};
    }
    try {
        // Read in place: the converter's own job, no copy of its 43 KB.
        const std::span<const uint8_t> bytes(job, job_size);
        zub3::Salvage kept;
        zub3::Status status = salvaging ? zub3::read_job_salvaging(bytes, *converter->job, kept)
                                        : zub3::read_job(bytes, *converter->job);
        if (!status) {
            return report(error, status);
        }
        // Overwrites the handle's previous result, so plot pointers given out earlier must not be
        // used from here on.
        status = converter->converter.convert(*converter->job, converter->conversion);
        if (!status) {
            return report(error, status);
        }
        // Salvage is not an error: a job that declares 3600 records and keeps 2700 returns ZUB3_OK
        // with salvaged 1, declared 3600 and kept 2700. Only these fields tell the caller of the
        // damage.
        if (salvage != nullptr && kept.salvaged) {
            salvage->salvaged = 1;
            salvage->damage = static_cast<int>(kept.damage.kind());
            salvage->offset = kept.damage.offset();
            salvage->declared = kept.declared;
            salvage->kept = kept.kept;
            std::snprintf(salvage->message, sizeof salvage->message, "%s", kept.message.c_str());
        }
    } catch (...) {
        return out_of_memory(error);
    }
    const zub3::Conversion& c = converter->conversion;
    size_t n = 0;
    // Written from slot 0 each time, over the notes of the conversion before. The caller gets no
    // memory to free.
    for (const zub3::ConversionNote& note : c.report.notes()) {
        converter->notes[n++] =
            zub3_note{static_cast<int>(note.kind), note.type, note.record, note.by, note.distance};
    }
    out->plot = c.plot.data();
    out->plot_size = c.plot.size();
    // Set even when there are no notes, and slots past the count may hold older ones, so callers
    // must go by note_count and not by a null test.
    out->notes = converter->notes;
    out->note_count = n;
    out->records = c.records;
    out->features = c.features;
    report(error, zub3::Status{});
    return ZUB3_OK;
}

} // namespace

extern "C" {

const char* zub3_version(void) {
    return zub3::version();
}

// There is no zub3_error here, so the code is the only report. The pointer is nulled before the
// allocation, and a failed create therefore leaves a value that zub3_converter_destroy accepts.
int zub3_converter_create(zub3_converter** out) {
    if (out == nullptr) {
        return ZUB3_ERROR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    try {
        *out = new zub3_converter;
    } catch (...) {
        return ZUB3_ERROR_OUT_OF_MEMORY;
    }
    return ZUB3_OK;
}

// Null is allowed, as for any delete. The plot and notes of the last conversion go with the
// handle.
void zub3_converter_destroy(zub3_converter* converter) {
    delete converter;
}

// Only the engine is told: the last plot and notes stay in the handle, and pointers to them still
// hold. Null is ignored.
void zub3_converter_forget_previous_job(zub3_converter* converter) {
    if (converter != nullptr) {
        converter->converter.forget_previous_job();
    }
}

int zub3_convert(zub3_converter* converter, const uint8_t* job, size_t job_size,
                 zub3_conversion* out, zub3_error* error) {
    // Without salvaging, a job the reader rejects ends the call with its error.
    return convert(converter, job, job_size, out, nullptr, false, error);
}

int zub3_convert_salvaging(zub3_converter* converter, const uint8_t* job, size_t job_size,
                           zub3_conversion* out, zub3_salvage* salvage, zub3_error* error) {
    return convert(converter, job, job_size, out, salvage, true, error);
}

int zub3_write_file(const char* path, const uint8_t* bytes, size_t size, zub3_error* error) {
    if (path == nullptr || (bytes == nullptr && size != 0)) {
        return report(error, ErrorKind::invalid_argument, "a null argument");
    }
    // Turning the C string into a filesystem path can allocate, so the call belongs inside the
    // try.
    try {
        return report(error, zub3::write_file(path, std::span<const uint8_t>(bytes, size)));
    } catch (...) {
        return out_of_memory(error);
    }
}

// On success the caller owns the new handle and frees it with zub3_plot_destroy. On a failure past
// the argument check the pointer is null.
int zub3_read_plot(const uint8_t* bytes, size_t size, zub3_plot** out, zub3_error* error) {
    if (out == nullptr || (bytes == nullptr && size != 0)) {
        return report(error, ErrorKind::invalid_argument, "a null argument");
    }
    *out = nullptr;
    try {
        zub3::Result<zub3::Plot> plot = zub3::read_plot(std::span<const uint8_t>(bytes, size));
        if (!plot) {
            return report(error, plot.status());
        }
        *out = new zub3_plot{std::move(*plot)};
    } catch (...) {
        return out_of_memory(error);
    }
    report(error, zub3::Status{});
    return ZUB3_OK;
}

// Structs filled by the getters are copies and outlive the plot.
void zub3_plot_destroy(zub3_plot* plot) {
    delete plot;
}

// Decodes chosen fields at their PH_ offsets and passes the raw header along too, so a caller can
// still reach a field that has no member of its own.
int zub3_plot_get_header(const zub3_plot* plot, zub3_plot_header* out) {
    if (plot == nullptr || out == nullptr) {
        return ZUB3_ERROR_INVALID_ARGUMENT;
    }
    const zub3::PlotHeader& h = plot->plot.header;
    *out = zub3_plot_header{};
    out->ext_min_x = h.get32(zub3::PH_EXT_MIN_X);
    out->ext_min_y = h.get32(zub3::PH_EXT_MIN_Y);
    out->ext_max_x = h.get32(zub3::PH_EXT_MAX_X);
    out->ext_max_y = h.get32(zub3::PH_EXT_MAX_Y);
    out->job_measure = h.get_double(zub3::PH_JOB_MEASURE);
    out->feature_count = h.get16(zub3::PH_FEATURE_COUNT);
    out->max_x_raw = h.get32(zub3::PH_MAX_X_RAW);
    out->view_x = h.get32(zub3::PH_VIEW_X);
    out->view_y = h.get32(zub3::PH_VIEW_Y);
    out->view_w = h.get32(zub3::PH_VIEW_W);
    out->view_h = h.get32(zub3::PH_VIEW_H);
    std::memcpy(out->bytes, h.bytes, sizeof out->bytes);
    return ZUB3_OK;
}

// Null counts as no features, so a loop over them simply does not run.
size_t zub3_plot_feature_count(const zub3_plot* plot) {
    return plot != nullptr ? plot->plot.features.size() : 0;
}

int zub3_plot_get_feature(const zub3_plot* plot, size_t feature, zub3_feature* out) {
    // Indexes start at 0: with 5 features, 4 is the last one accepted. A negative number passed by
    // a C caller wraps to a huge size_t and is refused.
    if (plot == nullptr || out == nullptr || feature >= plot->plot.features.size()) {
        return ZUB3_ERROR_INVALID_ARGUMENT;
    }
    // The struct is filled by position, so the values must stay in the order zub3_feature declares
    // its members; two of the same type swapped would still compile. The last value is the bound
    // for zub3_plot_get_point.
    const zub3::PlotFeature& f = plot->plot.features[feature];
    *out = zub3_feature{f.offset,          f.hdr.cKind,  f.hdr.lOrg_x,   f.hdr.lOrg_y,
                        f.hdr.iNum_points, f.hdr.iMin_x, f.hdr.iMin_y,   f.hdr.iMax_x,
                        f.hdr.iMax_y,      f.data_len,   f.points.size()};
    return ZUB3_OK;
}

int zub3_plot_get_point(const zub3_plot* plot, size_t feature, size_t point, zub3_point* out) {
    // The order matters: the feature index is checked before it is used to look up the number of
    // points.
    if (plot == nullptr || out == nullptr || feature >= plot->plot.features.size() ||
        point >= plot->plot.features[feature].points.size()) {
        return ZUB3_ERROR_INVALID_ARGUMENT;
    }
    // The control values are copied whether or not the point has them, so callers must look at the
    // 1 or 0 before using them.
    const zub3::PlotPoint& p = plot->plot.features[feature].points[point];
    *out = zub3_point{p.offset,     p.type,     p.x,        p.y,        p.has_ctl ? 1 : 0,
                      p.ctl_offset, p.ctl.iC1x, p.ctl.iC1y, p.ctl.iC2x, p.ctl.iC2y};
    return ZUB3_OK;
}

const char* zub3_error_kind_name(int kind) {
    // Checked as an int, before the cast, since C callers can pass any number. The bound takes
    // invalid_argument as the last kind: one added after it would be "unknown" until this line
    // changes.
    if (kind < 0 || kind > ZUB3_ERROR_INVALID_ARGUMENT) {
        return "unknown";
    }
    return zub3::error_kind_name(static_cast<ErrorKind>(kind));
}

size_t zub3_reason_code_count(void) {
    return zub3::reason_codes().size();
}

int zub3_reason_code_get(size_t index, zub3_reason_code* out) {
    const std::span<const zub3::ReasonCode> codes = zub3::reason_codes();
    // The limit comes from the same table that zub3_reason_code_count measures, so an index equal
    // to that count is refused.
    if (out == nullptr || index >= codes.size()) {
        return ZUB3_ERROR_INVALID_ARGUMENT;
    }
    *out = zub3_reason_code{codes[index].code, codes[index].words, codes[index].emitted_by};
    return ZUB3_OK;
}

const char* zub3_note_kind_name(int kind) {
    // Uses >= where zub3_error_kind_name uses >, because NOTE_KINDS is a count and not the last
    // kind.
    if (kind < 0 || kind >= zub3::NOTE_KINDS) {
        return "unknown";
    }
    return zub3::note_kind_name(static_cast<zub3::NoteKind>(kind));
}

} // extern "C"
