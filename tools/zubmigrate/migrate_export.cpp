/*
 * Turns --format lists into options and back into text, names export files, draws them and
 * compares them with files on disk. Formats are numbered by ExportFormat value, with a negative
 * number for the plot file. ExportMaker lends out its own buffer, so a caller must finish with one
 * format's bytes before making the next.
 */
#include "migrate_export.h"

#include "ascii_case.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zub3;

const char* output_format_name(int format) {
    return format < 0 ? "plt" : export_format_name(export_format_at(format));
}

bool parse_formats(std::string_view list, MigrateOptions& options, std::string& bad) {
    // The first --format replaces the default; later ones add to it.
    bool any = false;
    bool plot = false;
    // Names are collected here first, so an unknown one in the middle of the list leaves options
    // unchanged.
    std::array<bool, EXPORT_FORMATS> exports{};
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        ExportFormat f{};
        if (ascii_iequal(name, "plt")) {
            plot = true;
        } else if (parse_export_format(name, f)) {
            exports[static_cast<size_t>(f)] = true;
        } else {
            bad = std::string(name);
            return false;
        }
        any = true;
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    if (!any) {
        return false;
    }
    // Must run before formats_given is set below; otherwise the first list would add to the
    // default instead of replacing it.
    options.plot = plot || (options.formats_given && options.plot);
    for (size_t i = 0; i < exports.size(); ++i) {
        options.exports[i] = exports[i] || (options.formats_given && options.exports[i]);
    }
    options.formats_given = true;
    return true;
}

std::string formats_text(const MigrateOptions& options) {
    std::string text = options.plot ? "plt" : "";
    for (int i = 0; i < EXPORT_FORMATS; ++i) {
        if (options.exports[static_cast<size_t>(i)]) {
            text += (text.empty() ? "" : " ") + std::string(output_format_name(i));
        }
    }
    return text;
}

std::string export_target(const std::string& plot_target, int format) {
    const std::string_view ext = ".plt";
    std::string target = plot_target;
    // The match is on exact case: "a/b.plt" becomes "a/b.dxf", but "B.PLT" becomes "B.PLT.dxf".
    if (target.size() >= ext.size() &&
        std::string_view(target).substr(target.size() - ext.size()) == ext) {
        target.resize(target.size() - ext.size());
    }
    return target + "." + output_format_name(format);
}

const char* export_status_name(const ExportOutcome& e) {
    // Not made and without a reason means the job gave nothing to export, which is no failure.
    if (!e.asked || (!e.made && e.reason_code == Reason::none)) {
        return "";
    }
    return e.made ? "exported" : "failed";
}

ExportResult ExportMaker::make(const Drawing& drawing, const ExportResult& recorded, int format,
                               const ExportInfo& info, std::span<const uint8_t>& bytes) {
    bytes = {};
    // A fault already recorded is passed on without drawing, and bytes stays empty.
    if (!recorded.ok) {
        return recorded;
    }
    // clear keeps the capacity, so later jobs reuse the memory.
    bytes_.clear();
    const ExportResult r = write_drawing(drawing, export_format_at(format), info, bytes_);
    if (r.ok) {
        bytes = bytes_;
    }
    return r;
}

bool same_file_bytes(const std::string& path, std::span<const uint8_t> bytes) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then refuses whatever
    // is not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<uint64_t>(st.st_size) == bytes.size();
    std::array<uint8_t, 65536> piece;
    size_t at = 0;
    while (same) {
        const ssize_t n = read(fd, piece.data(), piece.size());
        if (n <= 0) {
            // The end of the file matches only when every byte was compared; a read error counts
            // as different.
            same = n == 0 && at == bytes.size();
            break;
        }
        const auto got = static_cast<size_t>(n);
        // The file may have grown since fstat, so the length is tested before std::equal reads
        // from bytes. On a mismatch the loop ends before at is used again.
        same = got <= bytes.size() - at &&
               std::equal(piece.begin(), piece.begin() + n, bytes.begin() + at);
        at += got;
    }
    close(fd);
    return same;
}
