/* The C API of libzub3, for C programs and other languages' foreign function
   interfaces. Stable: names, values and structures only ever grow.

   - Every call that can fail returns a zub3_error_kind (ZUB3_OK, 0, on
     success) and, where it takes one, fills a zub3_error the caller owns.
   - No allocation failure or other C++ exception crosses these calls: each
     is a returned ZUB3_ERROR_OUT_OF_MEMORY.
   - Handles are opaque. Calls on distinct handles may run on distinct
     threads at once; one handle is used by one thread at a time.
   - The plot bytes and notes of a conversion are owned by the converter and
     stay valid until the next conversion on it or its destruction: copy them
     to keep them. */
#ifndef ZUB3_H
#define ZUB3_H

#include <stddef.h>
#include <stdint.h>

#include <zub3/export.h>
#include <zub3/version.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why a call failed; the values of zub3::ErrorKind. */
typedef enum zub3_error_kind {
    ZUB3_OK = 0,
    ZUB3_ERROR_CANNOT_OPEN = 1,       /* a file could not be opened or read: sys_error */
    ZUB3_ERROR_SHORT_HEADER = 2,      /* a job ends inside its name and header blocks */
    ZUB3_ERROR_SHORT_PARAMETERS = 3,  /* a job ends inside its parameter block */
    ZUB3_ERROR_COUNT_TOO_LARGE = 4,   /* a job's record count is above 3600 */
    ZUB3_ERROR_RECORDS_CUT_SHORT = 5, /* a job holds fewer records than its count */
    ZUB3_ERROR_PLOT_SHORT_HEADER = 6, /* a plot of fewer than 256 bytes */
    ZUB3_ERROR_BAD_HEADER = 7,        /* a constant field of a plot header differs */
    ZUB3_ERROR_NO_CLOSING_BLOCK = 8,  /* a plot ends where a feature header belongs */
    ZUB3_ERROR_SHORT_FEATURE_HEADER = 9,
    ZUB3_ERROR_BLOCK_CUT_SHORT = 10, /* a block's data length runs past the end */
    ZUB3_ERROR_SHORT_CONTOUR_RECORD = 11,
    ZUB3_ERROR_BAD_POINT_TYPE = 12, /* a contour record of a type other than 0, 1, 0x11 */
    ZUB3_ERROR_SHORT_CONTROL_RECORD = 13,
    ZUB3_ERROR_TRAILING_BYTES = 14, /* bytes after a plot's closing block */
    ZUB3_ERROR_CANNOT_WRITE = 15,   /* an output file could not be written: sys_error */
    ZUB3_ERROR_PLOT_TOO_LARGE = 16, /* larger than the format allows (no job makes one) */
    ZUB3_ERROR_OUT_OF_MEMORY = 17,
    ZUB3_ERROR_INVALID_ARGUMENT = 18 /* a null pointer or an index out of range */
} zub3_error_kind;

/* Why a record is not carried over as the job says; zub3::NoteKind. */
typedef enum zub3_note_kind {
    ZUB3_NOTE_IGNORED_TYPE = 0,           /* a type the converter does not know */
    ZUB3_NOTE_DROPPED_NEAR = 1,           /* within 2 units of the type-41 record before it */
    ZUB3_NOTE_STRAIGHT_NEAR_START = 2,    /* an arc point near its start: drawn straight */
    ZUB3_NOTE_STRAIGHT_FIT_FAILED = 3,    /* a curve no arc fits: drawn straight */
    ZUB3_NOTE_FIRST_SEGMENT_STRAIGHT = 4, /* a contour's first curve no arc fits */
    ZUB3_NOTE_CURVE_FAR_OUTSIDE = 5       /* a curve with a control point far outside the job */
} zub3_note_kind;

#define ZUB3_MESSAGE_SIZE 256

typedef struct zub3_error {
    int kind;                        /* a zub3_error_kind */
    size_t offset;                   /* the byte the fault is at; 0 where no byte applies */
    int sys_error;                   /* errno for CANNOT_OPEN and CANNOT_WRITE, else 0 */
    char message[ZUB3_MESSAGE_SIZE]; /* the words the programs print after a
                                        file's name; "" on success */
} zub3_error;

typedef struct zub3_note {
    int kind;        /* a zub3_note_kind */
    int type;        /* the record's type */
    int record;      /* the record's index in the job */
    int near_record; /* DROPPED_NEAR: the type-41 record it is near; else -1 */
    int distance;    /* CURVE_FAR_OUTSIDE: how far outside the job's box its farthest
                        control point lies, in job units (65535 for that or more); else 0 */
} zub3_note;

typedef struct zub3_conversion {
    const uint8_t* plot; /* the plot file, as zub3totd JOB PLOT writes it */
    size_t plot_size;
    const zub3_note* notes; /* in record order */
    size_t note_count;
    int records;  /* the job's records walked */
    int features; /* the feature starts, as the plot header counts them */
} zub3_conversion;

typedef struct zub3_converter zub3_converter;

/* The version of the library loaded, e.g. "1.1.0" (ZUB3_VERSION_STRING is
   the one of the headers). */
ZUB3_API const char* zub3_version(void);

/* A converter in the state of a fresh start: *out is set on success, NULL
   on failure. */
ZUB3_API int zub3_converter_create(zub3_converter** out);
/* NULL is allowed. */
ZUB3_API void zub3_converter_destroy(zub3_converter* converter);
/* The next job converts as in a fresh converter, as batch mode does. */
ZUB3_API void zub3_converter_forget_previous_job(zub3_converter* converter);

/* Converts the bytes of a job file after the jobs the converter converted
   before (the range run); call zub3_converter_forget_previous_job first for
   batch mode. On success *out points into the converter. error may be
   NULL. */
ZUB3_API int zub3_convert(zub3_converter* converter, const uint8_t* job, size_t job_size,
                          zub3_conversion* out, zub3_error* error);

/* What zub3_convert_salvaging did with a job whose records end before its
   count says. */
typedef struct zub3_salvage {
    int salvaged;  /* 0 for a whole job */
    int damage;    /* the fault zub3_convert gives: RECORDS_CUT_SHORT or COUNT_TOO_LARGE */
    size_t offset; /* the fault's byte */
    int declared;  /* the count the file gives */
    int kept;      /* the whole records kept and converted */
    char message[ZUB3_MESSAGE_SIZE]; /* "kept 3 of 5 records, the file ends at byte 350" */
} zub3_salvage;

/* As zub3_convert, but a job whose records end before its count says (a
   count larger than the records present, a record cut short) converts its
   whole records, exactly as the same file with its count set to them would;
   *salvage says what was kept. A job cut short in its header or parameter
   block still fails. salvage and error may be NULL. */
ZUB3_API int zub3_convert_salvaging(zub3_converter* converter, const uint8_t* job, size_t job_size,
                                    zub3_conversion* out, zub3_salvage* salvage, zub3_error* error);

/* Writes bytes as the whole content of path, as the programs write their
   plot files: under a temporary file renamed over the target when complete;
   a device or a FIFO written in place. error may be NULL. */
ZUB3_API int zub3_write_file(const char* path, const uint8_t* bytes, size_t size,
                             zub3_error* error);

/* A plot file, decoded and checked. */
typedef struct zub3_plot zub3_plot;

typedef struct zub3_plot_header {
    int32_t ext_min_x, ext_min_y; /* the job extent */
    int32_t ext_max_x, ext_max_y; /* the job extent's maximum plus 200 */
    double job_measure;
    int16_t feature_count; /* the feature starts plus one, as stored */
    int32_t max_x_raw;     /* the job extent's maximum x */
    int32_t view_x, view_y, view_w, view_h;
    uint8_t bytes[256]; /* the whole header */
} zub3_plot_header;

typedef struct zub3_feature {
    size_t offset; /* of its feature header */
    int kind;      /* 1, 2 (closed) or 3 (open) */
    int32_t origin_x, origin_y;
    int num_points; /* as its header says */
    int min_x, min_y, max_x, max_y;
    unsigned data_len;
    size_t point_count; /* the contour records read */
} zub3_feature;

typedef struct zub3_point {
    size_t offset; /* of the contour record */
    int type;      /* 0x00 first, 0x01 line, 0x11 curve */
    int x, y;      /* relative to the feature origin */
    int has_ctl;   /* a curve's control record follows */
    size_t ctl_offset;
    int c1x, c1y, c2x, c2y;
} zub3_point;

/* Decodes a plot file; *out is set on success (free it with
   zub3_plot_destroy), NULL on failure. error may be NULL. */
ZUB3_API int zub3_read_plot(const uint8_t* bytes, size_t size, zub3_plot** out, zub3_error* error);
/* NULL is allowed. */
ZUB3_API void zub3_plot_destroy(zub3_plot* plot);
ZUB3_API int zub3_plot_get_header(const zub3_plot* plot, zub3_plot_header* out);
ZUB3_API size_t zub3_plot_feature_count(const zub3_plot* plot);
ZUB3_API int zub3_plot_get_feature(const zub3_plot* plot, size_t feature, zub3_feature* out);
ZUB3_API int zub3_plot_get_point(const zub3_plot* plot, size_t feature, size_t point,
                                 zub3_point* out);

/* Names as reports print them, e.g. "records-cut-short", "dropped-near";
   "unknown" for a value outside the enumeration. */
ZUB3_API const char* zub3_error_kind_name(int kind);
ZUB3_API const char* zub3_note_kind_name(int kind);

/* The reason codes of the programs' reports (zubmigrate's, its --verify's,
   the archive index's filter): the error kinds' names first, in their
   order, then the walk's and the verification's. */
typedef struct zub3_reason_code {
    const char* code;       /* e.g. "records-cut-short" */
    const char* words;      /* what it means */
    const char* emitted_by; /* e.g. "zubmigrate, zubmigrate --verify" */
} zub3_reason_code;

ZUB3_API size_t zub3_reason_code_count(void);
/* The code at index; ZUB3_ERROR_INVALID_ARGUMENT past the last one. */
ZUB3_API int zub3_reason_code_get(size_t index, zub3_reason_code* out);

#ifdef __cplusplus
}
#endif

#endif
