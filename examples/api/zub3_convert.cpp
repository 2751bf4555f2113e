// zub3_convert_cpp JOB PLOT: converts one job file as zub3totd JOB PLOT
// does, through libzub3's C++ API (status 0 on success, 1 on failure).
//
// cmake -S . -B build && cmake --build build   (find_package(zub3 CONFIG))
#include <zub3/zub3.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zub3_convert_cpp JOB PLOT\n");
        return 2;
    }
    const zub3::Result<zub3::Job> job = zub3::read_job(argv[1]);
    if (!job) {
        std::fprintf(stderr, "zub3_convert_cpp: %s: %s\n", argv[1], job.status().message().c_str());
        return 1;
    }
    // A fresh state, as batch mode converts; a zub3::Converter would keep
    // the state a range run carries from job to job.
    const zub3::Result<zub3::Conversion> conversion = zub3::convert(*job);
    if (!conversion) {
        std::fprintf(stderr, "zub3_convert_cpp: %s: %s\n", argv[1],
                     conversion.status().message().c_str());
        return 1;
    }
    for (const zub3::ConversionNote& note : conversion->report.notes()) {
        std::fprintf(stderr, "zub3_convert_cpp: %s: record %d (type %d): %s\n", argv[1],
                     note.record, note.type, zub3::note_kind_name(note.kind));
    }
    const zub3::Status written = zub3::write_file(argv[2], conversion->plot);
    if (!written) {
        std::fprintf(stderr, "zub3_convert_cpp: %s: %s\n", argv[2], written.message().c_str());
        return 1;
    }
    return 0;
}
