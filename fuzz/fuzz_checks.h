// The properties the fuzz targets hold the program to, one check per target.
// Each takes arbitrary bytes and returns "" when the property holds, else a
// description of the violation. The fuzz drivers abort on a violation; the
// regression tests replay kept inputs through the same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How often each check got as far as its property, so that a replay can
// tell a corpus that tests something from one that only fails early.
struct FuzzReached {
    int plots_validated = 0; // check_convert_job: conversions checked by the viewer
    int messages_loaded = 0; // check_language_files: message files read whole
    int jobs_parsed = 0;     // check_viewer_parsers: inputs the job parser accepted
    int plots_parsed = 0;    // check_viewer_parsers: inputs the plot parser accepted
    int paths_resolved = 0;  // check_dos_path: paths that resolved
    int jobs_salvaged = 0;   // check_salvage_job: damaged jobs salvaged and compared
    int report_rows = 0;     // check_report_reader: rows the report reader gave
};
extern FuzzReached fuzz_reached;

// Job file bytes -> read_job -> a conversion into memory: a fault lies within
// the input, every job that reads converts, its report names only its own
// records, and the plot file passes the viewer's validation.
std::string check_convert_job(const uint8_t* data, size_t size);

// The bytes up to the first "\n=====\n" become "language.txt", the rest the
// message file of language A (without the separator: the whole input is
// both). Reading them must keep every count and text inside its field.
std::string check_language_files(const uint8_t* data, size_t size);

// The viewer's plot and job parsers on the same bytes.
std::string check_viewer_parsers(const uint8_t* data, size_t size);

// Job file bytes through the salvage: a job cut short in its header or
// parameter block is never salvaged; a salvaged one keeps fewer records
// than it declares and no more than the bytes hold whole, and converts
// byte for byte as the same bytes with the count set to those records.
std::string check_salvage_job(const uint8_t* data, size_t size);
// The bytes as a migration report: read in one piece and again in small
// reads (the first byte picks their size), the rows and the fault must be
// the same; a fault names the report and a line the input has; there are no
// more rows than lines.
std::string check_report_reader(const uint8_t* data, size_t size);

// The bytes up to the first zero byte as a DOS path: a path that resolves
// must lie within the root of a mapped drive.
std::string check_dos_path(const uint8_t* data, size_t size);
