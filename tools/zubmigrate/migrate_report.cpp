#include "migrate_report.h"

#include <cerrno>
#include <cinttypes>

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

std::string duration(double seconds) {
    const auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

std::string problem_line(const JobResult& r) {
    switch (r.status) {
    case JobStatus::failed:
        return r.reason;
    case JobStatus::converted_with_notes:
        return "converted with notes: " + notes_text(r);
    case JobStatus::skipped:
        // An up-to-date plot needs no look; a loop in the tree does.
        return r.is_job ? "" : r.reason;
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
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool ReportFile::open(const std::string& path, ReportFormat format) {
    format_ = format;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        return false;
    }
    if (format_ == ReportFormat::csv) {
        std::fputs("source,target,status,reason,records,features", file_);
        for (int k = 0; k < NOTE_KINDS; ++k) {
            std::fprintf(file_, ",%s", note_kind_name(static_cast<NoteKind>(k)));
        }
        std::fputc('\n', file_);
    }
    return true;
}

void ReportFile::add(const JobResult& r) {
    if (file_ == nullptr) {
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
        std::fputs(line.c_str(), file_);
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
    std::fputs(line.c_str(), file_);
}

bool ReportFile::close() {
    if (file_ == nullptr) {
        return true;
    }
    const bool ok = std::ferror(file_) == 0;
    const int e = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) {
        errno = e;
    }
    return ok && closed;
}

void RunCounts::add(const JobResult& r) {
    if (!r.is_job) {
        directory_problems += r.status == JobStatus::failed ? 1 : 0;
        return;
    }
    ++jobs;
    ++by_status[static_cast<int>(r.status)];
}

std::string summary_line(const RunCounts& c, double seconds) {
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
    if (c.directory_problems > 0) {
        line += "; " + std::to_string(c.directory_problems) + " directories could not be read";
    }
    return line;
}

void ProgressBar::update(uint64_t done, uint64_t found, bool walk_done) {
    if (!enabled_) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
    constexpr int WIDTH = 30;
    const int filled = found > 0 ? static_cast<int>(WIDTH * done / found) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(WIDTH, '.');
    // Until the walk ends the total still grows: no time left to promise.
    const std::string left = walk_done && rate > 0
                                 ? duration(static_cast<double>(found - done) / rate) + " left"
                                 : "counting";
    std::fprintf(stderr, "\r[%s] %" PRIu64 "/%" PRIu64 "%s  %.0f jobs/s  %s\033[K", bar.c_str(),
                 done, found, walk_done ? "" : "+", rate, left.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
}
