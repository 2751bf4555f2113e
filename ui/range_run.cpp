#include "range_run.h"

#include "ascii_case.h"
#include "console.h"
#include "dos_paths.h"
#include "drive_map.h"
#include "message_table.h"
#include "output_file.h"
#include "screen_layout.h"
#include "screen_text.h"
#include "settings.h"
#include "ui_context.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>

using namespace zub3;

namespace {

// The progress lines below the menu.
constexpr int16_t JOB_ROW = 12;
constexpr int16_t PLOT_ROW = 13;
constexpr int16_t PROGRESS_WIDTH = 78;

std::string lower_text(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
        c = ascii_lower(c);
    }
    return s;
}

// The files of one directory that match a pattern, read once per run.
// Looking up a name through the drive map means a search of the whole
// directory when the name is missing, once per job: 9999 jobs made that
// quadratic. Names are kept without regard to case; of several spellings of
// one, the one spelt as asked for ("0012.job") is taken, else the bytewise
// lowest, as the drive map resolves a name.
class ListedFiles {
  public:
    ListedFiles(const DriveMap& drives, const char* dir, const char* pattern) {
        dir_known_ = drives.resolve(dir, host_dir_);
        if (!dir_known_) {
            return;
        }
        for (const std::string& name : drives.find_files((std::string(dir) + pattern).c_str())) {
            const std::string key = lower_text(name);
            auto [at, added] = names_.emplace(key, name);
            if (!added && at->second != key && (name == key || name < at->second)) {
                at->second = name;
            }
        }
    }
    bool has(const char* file_name) const { return names_.count(lower_text(file_name)) != 0; }
    // Host path of a listed file, or false.
    bool host_path(const char* file_name, std::string& host) const {
        const auto at = names_.find(lower_text(file_name));
        if (at == names_.end()) {
            return false;
        }
        host = host_dir_ + "/" + at->second;
        return true;
    }
    // The directory's host path, or false when it is off the drive map.
    bool host_dir(std::string& host) const {
        host = host_dir_;
        return dir_known_;
    }

  private:
    std::unordered_map<std::string, std::string> names_;
    std::string host_dir_;
    bool dir_known_ = false;
};

// The plot files already in the target directory. A plot name not found
// there is new, and its host path is the directory's with the name as
// spelt, which is what the drive map gives a missing name.
class PlotDirectory {
  public:
    PlotDirectory(const DriveMap& drives, const char* target)
        : drives_(drives), files_(drives, target, "\\*.plt") {}
    bool has(const char* file_name) const { return files_.has(file_name); }
    // Host path of the plot file, or false when it is off the drive map.
    bool host_path(const char* plot_path, const char* file_name, std::string& host) const {
        if (has(file_name)) {
            return drives_.resolve(plot_path, host);
        }
        if (!files_.host_dir(host)) {
            return false;
        }
        host += "/";
        host += file_name;
        return true;
    }

    // What writers killed in the instant before a rename left in the
    // directory: removed once a run, not once a job.
    void remove_stale_temporaries() const {
        std::string dir;
        if (files_.host_dir(dir)) {
            zub3::remove_stale_temporaries(dir.c_str());
        }
    }

  private:
    const DriveMap& drives_;
    ListedFiles files_;
};

// The disk-full text for ENOSPC, the disk-error text for any other failure.
void show_disk_report(UiContext& ui, int err) {
    if (err == ENOSPC) {
        ui.screen.put_error(ErrorLine::formatted, ERR_BEEP + ERR_WAIT, "%s", ui.text.cDiskfull);
    } else {
        ui.screen.put_error(ErrorLine::disk_error, ERR_BEEP + ERR_WAIT);
    }
}

// What one number of the range ends in.
enum class JobStep { next, stop, write_failed };

// One range run: the job and plot directories, read once, and the paths of
// the number in hand.
class RangeRun {
  public:
    RangeRun(UiContext& ui, const char* drive, const char* target)
        : ui_(ui), drive_(drive), target_(target), plots_(ui.drives, target),
          jobs_(ui.drives, job_dir(drive).c_str(), "\\*.job") {
        plots_.remove_stale_temporaries();
    }

    // Converts job n when its file exists and loads.
    JobStep convert(int32_t n) {
        name_files(n);
        if (load()) {
            const JobStep step = write_plot();
            if (step != JobStep::next) {
                return step;
            }
        }
        ui_.screen.clear_line(JOB_ROW);
        ui_.screen.clear_line(PLOT_ROW);
        return JobStep::next;
    }

  private:
    static std::string job_dir(const char* drive) { return std::string(drive) + cJob_path; }

    void name_files(int32_t n) {
        const long number = n;
        std::snprintf(job_path_, sizeof job_path_, "%s%s\\%04ld%s", drive_, cJob_path, number,
                      ".job");
        std::snprintf(plot_path_, sizeof plot_path_, "%s\\%04ld%s", target_, number, ".plt");
        std::snprintf(plot_name_, sizeof plot_name_, "%04ld%s", number, ".plt");
        std::snprintf(job_name_, sizeof job_name_, "%04ld%s", number, ".job");
    }

    // A job that cannot be read shows the reader's report and is passed over.
    bool load() {
        if (!jobs_.host_path(job_name_, host_)) {
            return false;
        }
        JobError error;
        if (!read_job_file(host_.c_str(), ui_.conversion.job, error)) {
            show_disk_report(ui_, error.sys_error);
            return false;
        }
        return true;
    }

    JobStep write_plot() {
        if (ui_.settings.iWarn_first == 1 && plots_.has(plot_name_) &&
            exists(ui_.drives, plot_path_, DOS_MODE_FILE)) {
            const OverwriteAnswer answer = overwrite_question(ui_, plot_path_);
            if (answer == OverwriteAnswer::stop_run) {
                return JobStep::stop;
            }
            if (answer == OverwriteAnswer::keep) {
                return JobStep::next;
            }
        }
        Screen& screen = ui_.screen;
        screen.cv_message(JOB_ROW, 0, 0, PROGRESS_WIDTH, "%s '%s' ", ui_.text.cCvt_msg1, job_path_);
        screen.cv_message(PLOT_ROW, 0, 0, PROGRESS_WIDTH, "%s '%s'", ui_.text.cCvt_msg2,
                          plot_path_);
        // A plot path off the drive map cannot be written at all.
        if (!plots_.host_path(plot_path_, plot_name_, host_)) {
            show_disk_report(ui_, 0);
            return JobStep::write_failed;
        }
        RangeConversion& conversion = ui_.conversion;
        const OutputResult written =
            conversion.writer.write(host_.c_str(), conversion.job, conversion.converter);
        if (!written.ok) {
            show_disk_report(ui_, written.error);
            return JobStep::write_failed;
        }
        return JobStep::next;
    }

    UiContext& ui_;
    const char* drive_;
    const char* target_;
    const PlotDirectory plots_;
    const ListedFiles jobs_;
    char job_path_[128] = {};
    char plot_path_[128] = {};
    char job_name_[32] = {};
    char plot_name_[32] = {};
    std::string host_;
};

} // namespace

OverwriteAnswer overwrite_question(UiContext& ui, const char* plot_path) {
    Screen& screen = ui.screen;
    const Settings& settings = ui.settings;
    screen.buzz();
    screen.cv_message(screen.iRow1, 0, 0, MESSAGE_ROW_WIDTH, "%s '%s' %s (%c/%c)",
                      ui.text.cWarnmsg1, plot_path, ui.text.cWarnmsg2, settings.cYes,
                      ascii_lower(settings.cNo));
    const int key = screen.getkey();
    screen.clear_line(screen.iRow1);
    if (key == keys::esc) {
        return OverwriteAnswer::stop_run;
    }
    // Enter means yes; a cursor or function key is never the Yes letter,
    // and a Yes letter beyond ASCII compares as the byte it is.
    const bool yes = key == keys::enter || (keys::is_character(key) &&
                                            static_cast<char>(ascii_upper(key)) == settings.cYes);
    return yes ? OverwriteAnswer::replace : OverwriteAnswer::keep;
}

RunEnd convert_jobs(UiContext& ui, const char* drive, const char* target, int32_t first,
                    int32_t last) {
    if (last < first) {
        return RunEnd::completed;
    }
    RangeRun run(ui, drive, target);
    // Counting with a test at the end never steps past the last number.
    for (int32_t n = first;; ++n) {
        if (ui.screen.console().key_waiting() && ui.screen.getkey() == keys::esc) {
            return RunEnd::stopped;
        }
        switch (run.convert(n)) {
        case JobStep::next:
            break;
        case JobStep::stop:
            return RunEnd::stopped;
        case JobStep::write_failed:
            return RunEnd::write_failed;
        }
        if (n == last) {
            return RunEnd::completed;
        }
    }
}
