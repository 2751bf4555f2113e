#include "migrate_report.h"

#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zub3;

const char* job_status_name(JobStatus status) {
    switch (status) {
    case JobStatus::converted:
        return "converted";
    case JobStatus::converted_with_notes:
        return "converted with notes";
    case JobStatus::failed:
        return "failed";
    case JobStatus::skipped:
        return "skipped";
    }
    return "?";
}

namespace {

std::string notes_text(const JobResult& r) {
    std::string text;
    for (int k = 0; k < NOTE_KINDS; ++k) {
        const int n = r.notes[static_cast<size_t>(k)];
        if (n > 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(n) + " " +
                    note_kind_name(static_cast<NoteKind>(k));
        }
    }
    return text;
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) {
        return s;
    }
    std::string out = "\"";
    for (const char c : s) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// "1 directory" or "2 directories".
std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string problem_line(const JobResult& r) {
    switch (r.status) {
    case JobStatus::failed:
        return r.reason;
    case JobStatus::converted_with_notes:
        return "converted with notes: " + notes_text(r);
    case JobStatus::skipped:
        return "";
    case JobStatus::converted:
        return "";
    }
    return "";
}

bool report_format_for(const std::string& path, ReportFormat& format) {
    auto ends = [&](const char* ext) {
        const std::string e = ext;
        return path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".csv")) {
        format = ReportFormat::csv;
        return true;
    }
    if (ends(".jsonl")) {
        format = ReportFormat::jsonl;
        return true;
    }
    return false;
}

ReportFile::~ReportFile() {
    if (spool_ != nullptr) {
        std::fclose(spool_);
    }
}

bool ReportFile::open(const std::string& path, ReportFormat format) {
    format_ = format;
    path_ = path;
    // Refused now, as the writer would refuse it at the end.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            return false;
        }
    }
    const std::string dir = directory_of(path);
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        spool_ = fdopen(fd, "w+");
        if (spool_ == nullptr) {
            close(fd);
            return false;
        }
    } else {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;
        }
        // A file system without unnamed files: the spool goes where the
        // system keeps them, and is unnamed there.
        if (access(dir.c_str(), W_OK) != 0 || (spool_ = std::tmpfile()) == nullptr) {
            return false;
        }
    }
    if (format_ == ReportFormat::csv) {
        std::fputs("source,target,status,reason,records,features", spool_);
        for (int k = 0; k < NOTE_KINDS; ++k) {
            std::fprintf(spool_, ",%s", note_kind_name(static_cast<NoteKind>(k)));
        }
        std::fputc('\n', spool_);
    }
    return true;
}

void ReportFile::add(const JobResult& r) {
    if (spool_ == nullptr) {
        return;
    }
    if (format_ == ReportFormat::csv) {
        std::string line = csv_field(r.source) + "," + csv_field(r.target) + "," +
                           job_status_name(r.status) + "," + csv_field(r.reason) + "," +
                           std::to_string(r.records) + "," + std::to_string(r.features);
        for (const int n : r.notes) {
            line += "," + std::to_string(n);
        }
        line += '\n';
        std::fputs(line.c_str(), spool_);
        return;
    }
    std::string line =
        "{\"source\":" + json_string(r.source) + ",\"target\":" + json_string(r.target) +
        ",\"status\":" + json_string(job_status_name(r.status)) +
        ",\"reason\":" + json_string(r.reason) + ",\"records\":" + std::to_string(r.records) +
        ",\"features\":" + std::to_string(r.features) + ",\"notes\":{";
    for (int k = 0; k < NOTE_KINDS; ++k) {
        line += (k == 0 ? "" : ",") + json_string(note_kind_name(static_cast<NoteKind>(k))) + ":" +
                std::to_string(r.notes[static_cast<size_t>(k)]);
    }
    line += "}}\n";
    std::fputs(line.c_str(), spool_);
}

bool ReportFile::commit() {
    if (spool_ == nullptr) {
        return true;
    }
    std::FILE* spool = spool_;
    spool_ = nullptr;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{spool};
    if (std::fflush(spool) != 0 || std::ferror(spool) != 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fileno(spool), &st) != 0) {
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* bytes = nullptr;
    if (size > 0) {
        bytes = mmap(nullptr, size, PROT_READ, MAP_SHARED, fileno(spool), 0);
        if (bytes == MAP_FAILED) {
            return false;
        }
    }
    OutputOptions options;
    options.durable = true;
    const OutputResult r = write_output_file(
        path_.c_str(), std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size), options);
    if (bytes != nullptr) {
        munmap(bytes, size);
    }
    errno = r.error;
    return r.ok;
}

void RunCounts::add(const JobResult& r) {
    switch (r.kind) {
    case ResultKind::job:
        ++jobs;
        ++by_status[static_cast<int>(r.status)];
        return;
    case ResultKind::directory:
        ++unreadable_directories;
        return;
    case ResultKind::loop:
        ++loops;
        return;
    case ResultKind::not_a_job:
        ++not_jobs;
        return;
    case ResultKind::source:
        ++sources;
        return;
    }
}

std::string summary_line(const RunCounts& c, double seconds, uint64_t links_not_followed) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%" PRIu64 " jobs: %" PRIu64 " converted, %" PRIu64
                  " converted with notes, %" PRIu64 " failed, %" PRIu64
                  " skipped in %.1f s (%.0f jobs/s)",
                  c.jobs, c.by_status[static_cast<int>(JobStatus::converted)],
                  c.by_status[static_cast<int>(JobStatus::converted_with_notes)],
                  c.by_status[static_cast<int>(JobStatus::failed)],
                  c.by_status[static_cast<int>(JobStatus::skipped)], seconds,
                  seconds > 0 ? static_cast<double>(c.jobs) / seconds : 0.0);
    std::string line = text;
    if (c.unreadable_directories > 0) {
        line += "; " + counted(c.unreadable_directories, "directory", "directories") +
                " could not be read";
    }
    if (c.loops > 0) {
        line +=
            "; " + counted(c.loops, "symbolic link loop", "symbolic link loops") + " not entered";
    }
    if (c.not_jobs > 0) {
        line += "; " + (c.not_jobs == 1 ? std::string("1 file named as a job is not a regular file")
                                        : std::to_string(c.not_jobs) +
                                              " files named as jobs are not regular files");
    }
    if (c.sources > 0) {
        line += "; " + counted(c.sources, "source", "sources") + " could not be read";
    }
    if (links_not_followed > 0) {
        line += "; " + counted(links_not_followed, "link", "links") +
                " to directories not followed (-L follows them)";
    }
    return line;
}

std::string jobs_left(const RunProgress& p, const char* what) {
    const uint64_t total = p.total();
    const uint64_t left = total > p.done ? total - p.done : 0;
    if (!p.total_known()) {
        return left == 0 ? std::string("the jobs not yet found were ") + what
                         : "at least " + counted(left, "job", "jobs") + " were " + what +
                               " (the count of the sources had not ended)";
    }
    return counted(left, "job", "jobs") + (left == 1 ? " was " : " were ") + what;
}

std::string clock_text(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

ProgressLine::ProgressLine(bool enabled, int fd, std::atomic<int>* resized)
    : enabled_(enabled), fd_(fd), resized_(resized) {
    if (enabled_) {
        read_width();
    }
}

void ProgressLine::read_width() {
    winsize ws{};
    columns_ = ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

std::string ProgressLine::text(const RunProgress& p, uint64_t failed, double seconds, int columns) {
    // The last column is never written: a terminal that wraps there would
    // leave the line behind.
    const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    const bool known = p.total_known();
    const uint64_t total = p.total();
    const uint64_t done = std::min(p.done, total);
    const double rate = seconds >= 0.5 && p.done > 0 ? static_cast<double>(p.done) / seconds : 0.0;
    char buffer[64];

    // By where each stands on the line; filled in the order of need.
    enum Place { PERCENT, COUNT, BAR, RATE, LEFT, FAILED, PLACES };
    std::string parts[PLACES];
    std::vector<std::pair<Place, std::string>> wanted;
    if (known) {
        std::snprintf(buffer, sizeof buffer, "%3d%%",
                      total > 0 ? static_cast<int>(done * 100 / total) : 100);
        wanted.emplace_back(PERCENT, buffer);
    }
    wanted.emplace_back(COUNT, std::to_string(done) + "/" + std::to_string(total) +
                                   (known ? "" : "+ so far"));
    if (known) {
        wanted.emplace_back(LEFT, (rate > 0 ? clock_text(static_cast<double>(total - done) / rate)
                                            : std::string("-:--")) +
                                      " left");
    }
    wanted.emplace_back(FAILED, std::to_string(failed) + " failed");
    if (rate > 0) {
        std::snprintf(buffer, sizeof buffer, "%.0f jobs/s", rate);
        wanted.emplace_back(RATE, buffer);
    }
    size_t used = 0;
    for (auto& [place, part] : wanted) {
        const size_t need = part.size() + (used > 0 ? 1 : 0);
        if (used + need <= width) {
            used += need;
            parts[place] = std::move(part);
        }
    }
    // The bar takes what is left, when that is enough to show anything.
    constexpr size_t MIN_BAR = 12;
    if (known && used + 1 + MIN_BAR <= width) {
        const size_t inner = width - used - 1 - 2;
        const size_t filled = total > 0 ? static_cast<size_t>(done * inner / total) : inner;
        parts[BAR] = "[" + std::string(filled, '#') + std::string(inner - filled, '.') + "]";
    }
    std::string line;
    for (const std::string& part : parts) {
        if (!part.empty()) {
            line += (line.empty() ? "" : " ") + part;
        }
    }
    if (line.empty() && !wanted.empty()) {
        line = wanted.front().second.substr(0, width);
    }
    return line;
}

void ProgressLine::update(const RunProgress& p, uint64_t failed) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool resized = resized_ != nullptr && resized_->exchange(0) != 0;
    if (!resized && shown_ && now - drawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    if (resized) {
        read_width();
    }
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The cursor waits at the start of the line: the terminal's echo of
    // Ctrl+C lands on the line, where the next draw or the clear covers it,
    // not past its end, where it would wrap and leave the line behind.
    drawn_text_ = text(p, failed, seconds, columns_);
    std::fprintf(stderr, "\r%s\033[K\r", drawn_text_.c_str());
    std::fflush(stderr);
    shown_ = true;
    drawn_ = now;
}

void ProgressLine::above(const std::string& line) {
    if (!shown_) {
        std::fputs(line.c_str(), stderr);
        return;
    }
    const std::string all = "\r\033[K" + line + "\r" + drawn_text_ + "\033[K\r";
    std::fwrite(all.data(), 1, all.size(), stderr);
    std::fflush(stderr);
}

void ProgressLine::clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
}
