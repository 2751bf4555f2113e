// How every call of libzub3 that can fail says so: a Status, or a Result
// that holds either a value or the Status of why there is none. Neither may
// be dropped unread.
#pragma once

#include <zub3/export.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace zub3 {

// Why a call failed. The values are those of the C API's ZUB3_ERROR_...
// constants and never change.
enum class ErrorKind : int {
    none = 0,
    // A job file.
    cannot_open = 1,       // the file could not be opened or read; sys_error says why
    short_header = 2,      // the file ends inside the name and header blocks
    short_parameters = 3,  // the file ends inside the parameter block
    count_too_large = 4,   // a record count above 3600
    records_cut_short = 5, // fewer records than the count
    // A plot file.
    plot_short_header = 6,     // fewer than 256 bytes
    bad_header = 7,            // a constant header field differs
    no_closing_block = 8,      // the file ends where a feature header or the closing block belongs
    short_feature_header = 9,  // fewer than 32 bytes where a feature header belongs
    block_cut_short = 10,      // a block's data length runs past the file's end
    short_contour_record = 11, // a block's data end inside a contour record
    bad_point_type = 12,       // a contour record of a type other than 0, 1 and 0x11
    short_control_record = 13, // a block's data end inside a control record
    trailing_bytes = 14,       // bytes after the closing block
    // Writing and the rest.
    cannot_write = 15,     // the output file could not be written; sys_error says why
    plot_too_large = 16,   // a plot larger than the format allows (no job makes one)
    out_of_memory = 17,    // an allocation failed (C API)
    invalid_argument = 18, // a null pointer or an index out of range (C API)
};

// The kind's name as reports print it, e.g. "records-cut-short".
ZUB3_API const char* error_kind_name(ErrorKind kind) noexcept;

// Success, or a failure with its kind, the byte it was found at and, for
// file system failures, the system's error number.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(ErrorKind kind, std::size_t offset, int sys_error, std::string message)
        : kind_(kind), offset_(offset), sys_error_(sys_error), message_(std::move(message)) {}

    bool ok() const noexcept { return kind_ == ErrorKind::none; }
    explicit operator bool() const noexcept { return ok(); }
    ErrorKind kind() const noexcept { return kind_; }
    // Where the fault is: the byte a reader needed next. 0 where no byte
    // applies (cannot_open, cannot_write).
    std::size_t offset() const noexcept { return offset_; }
    int sys_error() const noexcept { return sys_error_; }
    // The same words the programs print after the file's name, e.g.
    // "record 12 of 40 is cut short at byte 458"; "" on success.
    const std::string& message() const noexcept { return message_; }

  private:
    ErrorKind kind_ = ErrorKind::none;
    std::size_t offset_ = 0;
    int sys_error_ = 0;
    std::string message_;
};

// A value, or the Status of a failure. value() on a failed result ends the
// program (std::abort): check ok() first.
template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    // error must be a failure.
    Result(Status error) : status_(std::move(error)) {
        if (status_.ok()) {
            std::abort();
        }
    }

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // Success, or why there is no value.
    const Status& status() const noexcept { return status_; }

    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }
    T& operator*() & { return checked(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &value(); }

  private:
    T& checked() {
        if (!value_) {
            std::abort();
        }
        return *value_;
    }

    Status status_;
    std::optional<T> value_;
};

} // namespace zub3
