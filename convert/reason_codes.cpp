/*
 * Holds one table of reason names, their wording and the programs that report them, and looks it
 * up in both directions. The row number is the Reason value, so a reason finds its name by index,
 * while a name is searched for row by row. ErrorKind shares the first numbers and therefore the
 * same rows. Entry 0 keeps the numbering aligned and is hidden from the searches and from the
 * public list.
 */
#include "reason.h"

#include <array>

namespace zub3 {

namespace {

// These texts fill the last column of TABLE. A row's place matters: Reason::bad_header is 7 and
// must find its text in TABLE[7]. The array's size comes from REASONS, so a row too many does not
// compile, but two rows swapped do. REASONS is counted from cannot_export, so a reason added after
// that one must take its place in the count.
constexpr const char* MIGRATE = "zubmigrate";
constexpr const char* MIGRATE_VERIFY = "zubmigrate, zubmigrate --verify";
constexpr const char* VERIFY = "zubmigrate --verify";
constexpr const char* VERIFY_INDEX = "zubmigrate --verify, zubview --index";
constexpr const char* WALKS = "zubmigrate, zubmigrate --verify, zubview --index";
constexpr const char* LIBRARY = "the library (C++, C, Python)";

// By Reason value; entry 0 is ErrorKind::none's name, no code.
constexpr std::array<ReasonCode, REASONS> TABLE = {{
    {"none", "no fault", LIBRARY},
    {"cannot-open", "the job file cannot be opened or read", MIGRATE_VERIFY},
    {"short-header", "the job file ends inside its name and header blocks (before byte 282)",
     MIGRATE_VERIFY},
    {"short-parameters", "the job file ends inside its parameter block (bytes 282 to 313)",
     MIGRATE_VERIFY},
    {"count-too-large", "the job's record count is above 3600", MIGRATE_VERIFY},
    {"records-cut-short", "the job holds fewer whole records than its count says", MIGRATE_VERIFY},
    {"plot-short-header", "the plot file is shorter than its 256-byte header", VERIFY_INDEX},
    {"bad-header", "a constant field of the plot header differs", VERIFY_INDEX},
    {"no-closing-block", "the plot file ends where a feature header or the closing block belongs",
     VERIFY_INDEX},
    {"short-feature-header", "the plot file ends inside a feature header", VERIFY_INDEX},
    {"block-cut-short", "a feature's data length runs past the end of the plot file", VERIFY_INDEX},
    {"short-contour-record", "a feature's data end inside a contour record", VERIFY_INDEX},
    {"bad-point-type", "a contour record of a type other than 0, 1 and 0x11", VERIFY_INDEX},
    {"short-control-record", "a feature's data end inside a control record", VERIFY_INDEX},
    {"trailing-bytes", "bytes after the plot file's closing block", VERIFY_INDEX},
    {"cannot-write", "the plot file, or an exported file, cannot be written", MIGRATE},
    {"plot-too-large", "a plot larger than the format allows (no job makes one)", LIBRARY},
    {"out-of-memory", "an allocation failed", LIBRARY},
    {"invalid-argument", "a null pointer or an index out of range", LIBRARY},
    {"target-collision", "another source, earlier in walk order, was written to the same plot file",
     MIGRATE},
    {"symlink-loop", "a link to a directory above it: not entered (-L)", WALKS},
    {"not-a-job",
     "a FIFO, socket, device, dangling link or link out of the sources named as a job: never "
     "opened",
     WALKS},
    {"cannot-read-directory", "a directory that cannot be opened or listed", WALKS},
    {"source-missing", "a SOURCE or listed path that does not exist or cannot be reached", MIGRATE},
    {"listed-path-refused",
     "a listed path that climbs out of its directory with .., or is longer than 65536 bytes",
     MIGRATE},
    {"destination-inside", "the destination lies inside this source", MIGRATE},
    {"stale-plot",
     "--update: the plot file was newer than its job but not what the job converts to; rewritten",
     MIGRATE},
    {"plot-missing", "the report names a plot or exported file that is not there", VERIFY},
    {"size-differs", "the plot or exported file's size is not the report's", VERIFY},
    {"checksum-differs", "the plot or exported file's SHA-256 is not the report's", VERIFY},
    {"reconversion-differs", "the job converts (or exports) to other bytes than the file holds",
     VERIFY},
    {"job-changed", "the job file's SHA-256 is not the report's", VERIFY},
    {"no-checksum", "the report gives no SHA-256 for a plot it says was made", VERIFY},
    {"job-not-rereadable", "the job came from standard input and cannot be read again", VERIFY},
    {"unexpected-plot", "a plot file where the report says none was made", VERIFY},
    {"stray-plot", "a plot file under the destination that no row of the report names", VERIFY},
    {"leftover-temporary", "a writer's temporary file, left by a run that was killed",
     VERIFY_INDEX},
    {"report-changed", "the report is not the one its provenance describes", VERIFY},
    {"cannot-export",
     "--format: the job's geometry is not what its plot draws (a point more than 32767 units "
     "from its feature's origin, a circle too large), so it is not exported",
     MIGRATE},
}};

} // namespace

const char* reason_code(Reason reason) noexcept {
    const auto i = static_cast<size_t>(reason);
    // A value cast from outside the enum gets the same empty string as none: with 39 rows, 38 is
    // the last that has a code.
    return reason == Reason::none || i >= TABLE.size() ? "" : TABLE[i].code;
}

bool reason_named(std::string_view code, Reason& reason) noexcept {
    // Starts at 1, so the word "none" is not accepted as a code. The match is exact, including
    // case, and on failure the caller's reason keeps its value.
    for (size_t i = 1; i < TABLE.size(); ++i) {
        if (code == TABLE[i].code) {
            reason = static_cast<Reason>(i);
            return true;
        }
    }
    return false;
}

std::span<const ReasonCode> reason_codes() noexcept {
    // Entry 0 is left out, so element i of the span describes Reason i + 1. The span views the
    // static table and stays valid for the whole run.
    return std::span<const ReasonCode>(TABLE).subspan(1);
}

const ReasonCode* find_reason_code(std::string_view code) noexcept {
    Reason reason = Reason::none;
    // The pointer leads into the static table, so the caller has nothing to free. The initial none
    // is not used as an index, because a failed search gives null.
    return reason_named(code, reason) ? &TABLE[static_cast<size_t>(reason)] : nullptr;
}

const char* error_kind_name(ErrorKind kind) noexcept {
    const auto i = static_cast<size_t>(kind);
    // Unlike reason_code, this names none as "none". The upper limit is the last ErrorKind, not
    // the end of the table: 19 has a row, but it belongs to a Reason that no ErrorKind matches, so
    // it gives "unknown". The index is computed before the range test but used only after it.
    return kind < ErrorKind::none || kind > ErrorKind::invalid_argument ? "unknown" : TABLE[i].code;
}

} // namespace zub3
