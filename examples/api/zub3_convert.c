/* zub3_convert JOB PLOT: converts one job file as zub3totd JOB PLOT does,
   through libzub3's C API, and says what went wrong when it fails (status 0
   on success, 1 on failure).

   cc -o zub3_convert zub3_convert.c $(pkg-config --cflags --libs zub3) */
#include <zub3/zub3.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* The largest job file the format can describe; later bytes are ignored. */
enum { MAX_JOB_FILE = 314 + 3600 * 12 };

static unsigned char job[MAX_JOB_FILE];

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: zub3_convert JOB PLOT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "zub3_convert: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    const size_t size = fread(job, 1, sizeof job, in);
    const int read_failed = ferror(in);
    fclose(in);
    if (read_failed) {
        fprintf(stderr, "zub3_convert: %s: cannot read\n", argv[1]);
        return 1;
    }

    zub3_converter* converter = NULL;
    if (zub3_converter_create(&converter) != ZUB3_OK) {
        fprintf(stderr, "zub3_convert: out of memory\n");
        return 1;
    }
    zub3_conversion conversion;
    zub3_error error;
    int status = 0;
    if (zub3_convert(converter, job, size, &conversion, &error) != ZUB3_OK) {
        /* e.g. "record 3 of 3 is cut short at byte 349" */
        fprintf(stderr, "zub3_convert: %s: %s\n", argv[1], error.message);
        status = 1;
    } else {
        for (size_t i = 0; i < conversion.note_count; ++i) {
            const zub3_note* note = &conversion.notes[i];
            fprintf(stderr, "zub3_convert: %s: record %d (type %d): %s\n", argv[1], note->record,
                    note->type, zub3_note_kind_name(note->kind));
        }
        if (zub3_write_file(argv[2], conversion.plot, conversion.plot_size, &error) != ZUB3_OK) {
            fprintf(stderr, "zub3_convert: %s: %s\n", argv[2], error.message);
            status = 1;
        }
    }
    zub3_converter_destroy(converter);
    return status;
}
