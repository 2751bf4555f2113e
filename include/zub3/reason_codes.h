// The reason codes of the programs' reports: one stable name for each kind
// of fault or finding, as zubmigrate's report, its --verify and the archive
// index's filter print it. The names of the readers' faults are those of
// error_kind_name, and so of Python's JobError.kind.
#pragma once

#include <zub3/export.h>

#include <span>
#include <string_view>

namespace zub3 {

struct ReasonCode {
    const char* code;       // e.g. "records-cut-short"; never changes once released
    const char* words;      // what it means, in plain words
    const char* emitted_by; // the programs that report it, e.g. "zubmigrate, zubmigrate --verify"
};

// Every code, in a fixed order: the readers' faults in the order of
// ErrorKind, then the walk's, then --update's and --verify's findings.
ZUB3_API std::span<const ReasonCode> reason_codes() noexcept;

// The entry of code; null for a name that is none.
ZUB3_API const ReasonCode* find_reason_code(std::string_view code) noexcept;

} // namespace zub3
