#include "range_run.h"

#include "console.h"
#include "dos_paths.h"
#include "drive_map.h"
#include "message_table.h"
#include "output_file.h"
#include "screen_text.h"
#include "settings.h"
#include "ui_context.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>

using namespace zub3;

namespace {

constexpr int16_t JOB_ROW = 12;
constexpr int16_t PLOT_ROW = 13;

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
        c = lower_ascii(c);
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
        ui.screen.put_error(4, ERR_BEEP + ERR_WAIT, "%s", ui.text.cDiskfull);
    } else {
        ui.screen.put_error(3, ERR_BEEP + ERR_WAIT);
    }
}

} // namespace

int overwrite_question(UiContext& ui, const char* plot_path) {
    Screen& screen = ui.screen;
    const Settings& settings = ui.settings;
    screen.buzz();
    screen.cv_message(screen.iRow1, 0, 0, 79, "%s '%s' %s (%c/%c)", ui.text.cWarnmsg1, plot_path,
                      ui.text.cWarnmsg2, settings.cYes, lower_ascii(settings.cNo));
    int key = screen.getkey();
    screen.clear_line(screen.iRow1);
    if (key == KEY_ESC) {
        return KEY_ESC;
    }
    if (key == KEY_ENTER) {
        return 1;
    }
    // Extended keys (256 and above) are never the Yes letter.
    if (key < 0 || key > 255) {
        return 0;
    }
    char folded =
        (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
    return folded == settings.cYes ? 1 : 0;
}

int16_t convert_jobs(UiContext& ui, const char* drive, const char* target, int32_t first,
                     int32_t last) {
    Screen& screen = ui.screen;
    if (last < first) {
        return 1;
    }
    char job_path[128];
    char plot_path[128];
    char plot_name[32];
    std::string host;
    const PlotDirectory plots(ui.drives, target);
    plots.remove_stale_temporaries();
    char job_dir[128];
    std::snprintf(job_dir, sizeof job_dir, "%s%s", drive, cJob_path);
    const ListedFiles jobs(ui.drives, job_dir, "\\*.job");
    char job_name[32];
    // Counting with a test at the end never steps past the last number.
    for (int32_t n = first;; ++n) {
        if (screen.console().key_waiting() && screen.getkey() == KEY_ESC) {
            return 0;
        }
        std::snprintf(job_path, sizeof job_path, "%s%s\\%04ld%s", drive, cJob_path,
                      static_cast<long>(n), ".job");
        std::snprintf(plot_path, sizeof plot_path, "%s\\%04ld%s", target, static_cast<long>(n),
                      ".plt");
        std::snprintf(plot_name, sizeof plot_name, "%04ld%s", static_cast<long>(n), ".plt");
        std::snprintf(job_name, sizeof job_name, "%04ld%s", static_cast<long>(n), ".job");
        RangeConversion& conversion = ui.conversion;
        bool loaded = false;
        if (jobs.host_path(job_name, host)) {
            JobError error;
            loaded = read_job_file(host.c_str(), conversion.job, error);
            if (!loaded) {
                show_disk_report(ui, error.sys_error);
            }
        }
        if (loaded) {
            bool write = true;
            if (ui.settings.iWarn_first == 1 && plots.has(plot_name) &&
                exists(ui.drives, plot_path, EXISTS_FILE) == 1) {
                int answer = overwrite_question(ui, plot_path);
                if (answer == KEY_ESC) {
                    return 0;
                }
                write = answer == 1;
            }
            if (write) {
                screen.cv_message(JOB_ROW, 0, 0, 78, "%s '%s' ", ui.text.cCvt_msg1, job_path);
                screen.cv_message(PLOT_ROW, 0, 0, 78, "%s '%s'", ui.text.cCvt_msg2, plot_path);
                // A plot path off the drive map cannot be written at all.
                if (!plots.host_path(plot_path, plot_name, host)) {
                    show_disk_report(ui, 0);
                    return 0;
                }
                const PlotWrite written =
                    conversion.writer.write(host.c_str(), conversion.job, conversion.converter);
                if (!written.ok) {
                    show_disk_report(ui, written.error);
                    return 0;
                }
            }
        }
        screen.clear_line(JOB_ROW);
        screen.clear_line(PLOT_ROW);
        if (n == last) {
            break;
        }
    }
    return 1;
}
