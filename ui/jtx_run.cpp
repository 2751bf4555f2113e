#include "jtx_run.h"

#include "console.h"
#include "dosfs.h"
#include "job_reader.h"
#include "jtx_glob.h"
#include "jtx_menu.h"
#include "jtx_subs.h"
#include "jtx_text.h"
#include "plot_writer.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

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

// The plot files already in the target directory, read once per run. Looking
// up a name that is missing means a search of the whole directory through
// the drive map, once per job: 9999 jobs into one directory made that
// quadratic. A plot name not found here is new, and its host path is the
// directory's with the name as spelt, which is what the drive map gives a
// missing name.
class PlotDirectory {
  public:
    explicit PlotDirectory(const char* target) {
        char pattern[128];
        std::snprintf(pattern, sizeof pattern, "%s\\*.plt", target);
        for (const std::string& name : dos_find_files(pattern)) {
            names_.insert(lower_text(name));
        }
        dir_known_ = resolve_dos_path(target, host_dir_);
    }
    bool has(const char* file_name) const { return names_.count(lower_text(file_name)) != 0; }
    // Host path of the plot file, or false when it is off the drive map.
    bool host_path(const char* plot_path, const char* file_name, std::string& host) const {
        if (has(file_name)) {
            return resolve_dos_path(plot_path, host);
        }
        if (!dir_known_) {
            return false;
        }
        host = host_dir_ + "/" + file_name;
        return true;
    }

  private:
    std::unordered_set<std::string> names_;
    std::string host_dir_;
    bool dir_known_ = false;
};

// The disk-full text for ENOSPC, the disk-error text for any other failure.
void report_disk_failure(int err) {
    if (err == ENOSPC) {
        put_error(4, ERR_BEEP + ERR_WAIT, "%s", cDiskfull);
    } else {
        put_error(3, ERR_BEEP + ERR_WAIT);
    }
}

// What the range run keeps from one job to the next, for the whole program.
struct RangeState {
    Converter converter;
    Job job;
};

RangeState& range_state() {
    static const std::unique_ptr<RangeState> state = std::make_unique<RangeState>();
    return *state;
}

} // namespace

int overwrite_question(const char* plot_path) {
    buzz();
    cv_message(iRow1, 0, 0, 79, "%s '%s' %s (%c/%c)", cWarnmsg1, plot_path, cWarnmsg2, cYes,
               lower_ascii(cNo));
    int key = getkey();
    clear_line(iRow1);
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
    return folded == cYes ? 1 : 0;
}

int16_t convert_jobs(const char* drive, const char* target, int32_t first, int32_t last) {
    if (last < first) {
        return 1;
    }
    char job_path[128];
    char plot_path[128];
    char plot_name[32];
    std::string host;
    const PlotDirectory plots(target);
    // Counting with a test at the end never steps past the last number.
    for (int32_t n = first;; ++n) {
        if (console().key_waiting() && getkey() == KEY_ESC) {
            return 0;
        }
        std::snprintf(job_path, sizeof job_path, "%s%s\\%04ld%s", drive, cJob_path,
                      static_cast<long>(n), ".job");
        std::snprintf(plot_path, sizeof plot_path, "%s\\%04ld%s", target, static_cast<long>(n),
                      ".plt");
        std::snprintf(plot_name, sizeof plot_name, "%04ld%s", static_cast<long>(n), ".plt");
        RangeState& state = range_state();
        JobError job_error;
        bool loaded = false;
        if (exists(job_path, EXISTS_FILE) == 1 && resolve_dos_path(job_path, host)) {
            loaded = read_job_file(host.c_str(), state.job, job_error);
            if (!loaded) {
                report_disk_failure(0);
            }
        }
        if (loaded) {
            bool write = true;
            if (iWarn_first == 1 && plots.has(plot_name) && exists(plot_path, EXISTS_FILE) == 1) {
                int answer = overwrite_question(plot_path);
                if (answer == KEY_ESC) {
                    return 0;
                }
                write = answer == 1;
            }
            if (write) {
                cv_message(JOB_ROW, 0, 0, 78, "%s '%s' ", cCvt_msg1, job_path);
                cv_message(PLOT_ROW, 0, 0, 78, "%s '%s'", cCvt_msg2, plot_path);
                // A plot path off the drive map cannot be written at all.
                if (!plots.host_path(plot_path, plot_name, host)) {
                    report_disk_failure(0);
                    return 0;
                }
                const PlotWrite written = write_plot_file(host.c_str(), state.job, state.converter);
                if (!written.ok) {
                    report_disk_failure(written.error);
                    return 0;
                }
            }
        }
        clear_line(JOB_ROW);
        clear_line(PLOT_ROW);
        if (n == last) {
            break;
        }
    }
    return 1;
}
