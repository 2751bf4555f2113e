/*
 * Runs arbitrary bytes through the program's readers and converter and returns the first broken
 * property as text, or "" when it holds. Checks whose readers take file names work under one
 * scratch directory, created on first use and removed at exit; the others pass the bytes directly.
 * An input that a reader rejects usually counts as a pass, so the checks also add to the shared
 * fuzz_reached counters once an input gets far enough. Large objects are kept in function statics
 * between calls, so a check must not rely on them starting empty.
 */
#include "fuzz_checks.h"

#include "drive_map.h"
#include "job_reader.h"
#include "language_files.h"
#include "memory_console.h"
#include "message_table.h"
#include "plot_reader.h"
#include "plot_writer.h"
#include "screen_text.h"
#include "zv_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>

using namespace zub3;

namespace fs = std::filesystem;

// Totals for the whole process: the checks only add to it and nothing here resets it, so a caller
// that wants the effect of one input must compare before and after.
FuzzReached fuzz_reached;

namespace {

// One scratch directory per process, removed at exit: the readers under test
// take file names, not buffers. A plain array, so that it is still there when
// the exit handler runs after the static objects are gone.
char cScratch[4096];

void remove_scratch() {
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, since an exception leaving an
    // exit handler would end the process.
    fs::remove_all(cScratch, ec);
}

fs::path scratch_dir() {
    // An empty name means no directory yet. The name is stored only after mkdtemp succeeds, so the
    // directory is made and the exit handler registered once.
    if (cScratch[0] == '\0') {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zubfuzz.XXXXXX";
        if (pattern.size() >= sizeof cScratch || mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        // mkdtemp has replaced the X's in pattern by now; the extra byte copies the terminator,
        // which the size test above left room for.
        std::memcpy(cScratch, pattern.c_str(), pattern.size() + 1);
        std::atexit(remove_scratch);
    }
    return fs::path(cScratch);
}

bool write_bytes(const fs::path& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool complete = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // a write error can surface only here.
    return std::fclose(f) == 0 && complete;
}

// A screen for the readers' error reports: waits for a key end at once,
// since an exhausted script answers Esc.
MemoryConsole& memory_console() {
    static MemoryConsole con;
    return con;
}

bool terminated(const char* field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

} // namespace

std::string check_convert_job(const uint8_t* data, size_t size) {
    static const std::unique_ptr<Job> job = std::make_unique<Job>();
    JobError error;
    if (!read_job(std::span<const uint8_t>(data, size), *job, error)) {
        // An offset equal to size is allowed: it is the position just past the last byte, where
        // input that ends too early fails.
        return error.offset <= size ? "" : "a fault beyond the end of the input";
    }
    // A new converter for each input, so that no state from an earlier job can influence this one
    // and a kept input replays alike.
    detail::Converter converter;
    ConversionReport report;
    const std::vector<uint8_t> bytes = convert_to_bytes(converter, *job, &report);
    for (const ConversionNote& note : report.notes()) {
        if (note.record < 0 || note.record >= job->record_count()) {
            return "a note names record " + std::to_string(note.record) + " of " +
                   std::to_string(job->record_count());
        }
    }
    Plot plot;
    PlotError where;
    if (!read_plot(bytes, plot, where)) {
        return "invalid plot file of " + std::to_string(bytes.size()) +
               " bytes: " + where.message();
    }
    ++fuzz_reached.plots_validated;
    return "";
}

// Reads the job, lets salvage_job work on what the failed read left in job and error, then
// compares its plot with that of a second job read from a shortened, corrected copy of the bytes.
// The failed read must come first, as the salvage takes its result.
std::string check_salvage_job(const uint8_t* data, size_t size) {
    static const std::unique_ptr<Job> job = std::make_unique<Job>();
    static const std::unique_ptr<Job> again = std::make_unique<Job>();
    static const std::unique_ptr<detail::Converter> converter =
        std::make_unique<detail::Converter>();
    JobError error;
    if (read_job(std::span<const uint8_t>(data, size), *job, error)) {
        return salvageable(error) ? "a whole job called salvageable" : "";
    }
    const bool salvaged = salvage_job(error, *job);
    if (!salvaged) {
        // Only records cut short oblige the salvage to succeed; for the other faults a refusal is
        // accepted.
        return error.kind == JobError::Kind::records_cut_short ? "records cut short not salvaged"
                                                               : "";
    }
    if (error.kind != JobError::Kind::records_cut_short &&
        error.kind != JobError::Kind::count_too_large) {
        return "salvaged a job cut short before its records: " + error.message();
    }
    const int kept = job->stParam.iRec_count;
    const size_t whole = JOB_RECS_OFFSET + static_cast<size_t>(kept) * JOB_REC_SIZE;
    // At least one record must have been given up, hence kept >= error.count is a violation. A
    // negative kept would make whole meaningless, so it is tested before whole is compared.
    if (kept < 0 || kept >= error.count || kept > MAX_JOB_RECS || whole > size) {
        return "kept " + std::to_string(kept) + " of " + std::to_string(error.count) +
               " records from " + std::to_string(size) + " bytes";
    }
    ++fuzz_reached.jobs_salvaged;
    // Builds the reference job: with 10 records declared and 7 kept, the copy ends after the
    // seventh record and its count is overwritten with 7, so the ordinary reader should accept it.
    std::vector<uint8_t> rewritten(data, data + whole);
    const auto count = static_cast<int16_t>(kept);
    std::memcpy(rewritten.data() + JOB_PARAM_OFFSET, &count, sizeof count);
    JobError none;
    if (!read_job(rewritten, *again, none)) {
        return "the job with its count rewritten does not read: " + none.message();
    }
    // The converter is static and carries state from job to job; clearing it before both
    // conversions gives them the same start, so a difference in bytes comes from the jobs.
    converter->forget_previous_job();
    const std::vector<uint8_t> salvaged_plot = convert_to_bytes(*converter, *job);
    converter->forget_previous_job();
    if (salvaged_plot != convert_to_bytes(*converter, *again)) {
        return "the salvaged plot is not the conversion of the job with its count rewritten";
    }
    PlotError where;
    if (!check_plot(salvaged_plot, where)) {
        return "invalid salvaged plot: " + where.message();
    }
    return "";
}

std::string check_language_files(const uint8_t* data, size_t size) {
    static const char separator[] = "\n=====\n";
    const size_t sep_len = sizeof separator - 1;
    const uint8_t* sep = nullptr;
    // Adding sep_len to i, rather than subtracting it from size, keeps the unsigned arithmetic
    // from wrapping on inputs shorter than the separator.
    for (size_t i = 0; i + sep_len <= size; ++i) {
        if (std::memcmp(data + i, separator, sep_len) == 0) {
            sep = data + i;
            break;
        }
    }
    const uint8_t* list = data;
    size_t list_size = size;
    const uint8_t* messages = data;
    size_t messages_size = size;
    if (sep != nullptr) {
        list_size = static_cast<size_t>(sep - data);
        messages = sep + sep_len;
        // The separator is 7 bytes. In an input of 20 bytes with it at offset 5, the list gets 5
        // bytes and the messages the 8 from offset 12; either part may be empty.
        messages_size = size - list_size - sep_len;
    }

    // cLang_path is C:\windows\hbn; C is the scratch directory.
    const fs::path root = scratch_dir() / "langdrive";
    const fs::path lang_dir = root / "windows" / "hbn";
    std::error_code ec;
    fs::create_directories(lang_dir, ec);
    // Both files are truncated and rewritten on each call, so nothing of a longer earlier input
    // remains.
    if (!write_bytes(lang_dir / "language.txt", list, list_size) ||
        !write_bytes(lang_dir / "jtxtextA.lng", messages, messages_size)) {
        return "cannot write the language files";
    }
    DriveMap drives;
    drives.map_drive('C', root.string());
    drives.set_current_drive('C');
    MessageTable text;
    Screen screen(memory_console(), text.cDiskerr);
    const LanguageFiles files(drives, LanguageFiles::installed_data_dirs());

    read_language_list(text, files);
    if (text.iNum_langs < 0 || text.iNum_langs > 20) {
        return "iNum_langs " + std::to_string(text.iNum_langs) + " outside 0..20";
    }
    // All 20 slots are checked, not just the first iNum_langs, so an overrun into an unused slot
    // shows too.
    for (int i = 0; i < 20; ++i) {
        if (!terminated(text.cLang_names[i], sizeof text.cLang_names[i])) {
            return "language name " + std::to_string(i) + " not terminated";
        }
    }

    MessageLoader loader(text, screen, files);
    const MessageLoad loaded = loader.load_messages("jtxtextA");
    if (loaded == MessageLoad::file_not_found) {
        return "the message file was written but not found";
    }
    for (const MessageField& field : MESSAGE_FIELDS) {
        // The extra byte is the terminator's: a text of exactly field.longest characters still
        // passes.
        if (!terminated(message_text(text, field), static_cast<size_t>(field.longest) + 1)) {
            return std::string(field.name) + " not terminated within its field";
        }
    }
    if (!terminated(loader.cLng_line, sizeof loader.cLng_line)) {
        return "cLng_line not terminated within its field";
    }
    if (loaded == MessageLoad::loaded) {
        if (loader.iLng_line != 25) {
            return "all messages loaded but iLng_line is " + std::to_string(loader.iLng_line);
        }
        ++fuzz_reached.messages_loaded;
    }
    return "";
}

std::string check_viewer_parsers(const uint8_t* data, size_t size) {
    Plot plot;
    PlotError fault;
    if (read_plot({data, size}, plot, fault)) {
        ++fuzz_reached.plots_parsed;
    }

    ZV_JOB job;
    JobError job_fault;
    if (zv_read_job({data, size}, job, job_fault)) {
        ++fuzz_reached.jobs_parsed;
        const std::vector<ZV_RECORD_FATE> fates = zv_job_fates(job);
        if (fates.size() != job.records().size()) {
            return "zv_job_fates gave " + std::to_string(fates.size()) + " fates for " +
                   std::to_string(job.records().size()) + " records";
        }
        for (size_t i = 0; i < fates.size(); ++i) {
            // The by index is tested only for dropped records; for other fates its value is not
            // looked at.
            if (fates[i].fate == ZV_FATE::dropped &&
                (fates[i].by < 0 || static_cast<size_t>(fates[i].by) >= job.records().size())) {
                return "record " + std::to_string(i) + " dropped by record " +
                       std::to_string(fates[i].by) + ", which does not exist";
            }
        }
    }
    return "";
}

std::string check_report_reader(const uint8_t* data, size_t size) {
    struct READ {
        std::vector<ZV_REPORT_ROW> rows;
        std::string error;
    };
    // Each read gets its own reader, so the two results can differ only through the chunk size.
    const auto read = [&](size_t chunk) {
        READ r;
        ZV_REPORT_READER reader;
        reader.open_bytes({data, size}, "report", chunk);
        ZV_REPORT_ROW row;
        while (reader.next(row, r.error)) {
            r.rows.push_back(row);
        }
        return r;
    };
    const READ whole = read(65536);
    // Gives sizes from 1 to 13: a first byte of 30 leaves 4, so 5 bytes at a time. Empty input has
    // no first byte to read and uses 1.
    const READ pieces = read(size == 0 ? 1 : 1 + data[0] % 13);
    if (whole.rows != pieces.rows || whole.error != pieces.error) {
        return "small reads give another result: \"" + pieces.error + "\" for \"" + whole.error +
               "\"";
    }
    // Counts one more than the newlines, so a last line without one is included; after a final
    // newline this is one too many, which only loosens the limit.
    const size_t lines = 1 + static_cast<size_t>(std::count(data, data + size, '\n'));
    if (whole.rows.size() > lines) {
        return std::to_string(whole.rows.size()) + " rows from " + std::to_string(lines) + " lines";
    }
    if (!whole.error.empty()) {
        if (whole.error.rfind("report:", 0) != 0) {
            return "a fault that does not name the report: " + whole.error;
        }
        // Skips the 7 characters of "report:", so "report:12" gives 12. atol returns 0 where no
        // number follows, which passes.
        const long line = std::atol(whole.error.c_str() + 7);
        if (line < 0 || static_cast<size_t>(line) > lines) {
            return "a fault at a line the report does not have: " + whole.error;
        }
    }
    fuzz_reached.report_rows += static_cast<int>(whole.rows.size());
    return "";
}

std::string check_dos_path(const uint8_t* data, size_t size) {
    // Two drives, with directories that differ only in case, so that the
    // case-blind matching has a choice to make.
    struct Drive {
        char letter;
        fs::path root;
    };
    static const Drive drives[] = {{'C', (scratch_dir() / "c").lexically_normal()},
                                   {'D', (scratch_dir() / "d").lexically_normal()}};
    static const bool made = [] {
        std::error_code ec;
        for (const char* sub : {"jobs", "JOBS", "plots/deep/deeper", "Plots"}) {
            fs::create_directories(drives[0].root / sub, ec);
        }
        fs::create_directories(drives[1].root / "x", ec);
        return !ec;
    }();
    if (!made) {
        return "cannot make the drive directories";
    }
    DriveMap map;
    for (const Drive& d : drives) {
        map.map_drive(d.letter, d.root.string());
    }
    map.set_current_drive('C');

    // The input has no terminator of its own, so strnlen stops at the first zero byte or at size,
    // and the string supplies the terminator for resolve.
    const std::string dos_path(reinterpret_cast<const char*>(data),
                               strnlen(reinterpret_cast<const char*>(data), size));
    std::string host;
    if (!map.resolve(dos_path.c_str(), host)) {
        return "";
    }
    ++fuzz_reached.paths_resolved;
    // Folding ".." first matters: a host path that climbs out of a root through it would otherwise
    // still begin with that root's name.
    const fs::path normal = fs::path(host).lexically_normal();
    for (const Drive& d : drives) {
        const fs::path rel = normal.lexically_relative(d.root);
        // Compared by path component, not by text: for a root /t/c, /t/c/jobs gives "jobs" and
        // passes, while /t/cc gives "../cc" and does not. The root itself gives "." and passes.
        if (!rel.empty() && *rel.begin() != "..") {
            return "";
        }
    }
    return "\"" + dos_path + "\" resolved to \"" + host + "\", outside every drive root";
}
