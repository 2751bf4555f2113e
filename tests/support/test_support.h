// What many test programs need: a scratch directory of their own, whole
// files in and out, the real programs run as a caller runs them, and the
// bytes of job files built by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it,
// read-only parts included, when the object goes.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix = "zub-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

  private:
    fs::path path_;
};

std::vector<uint8_t> read_bytes(const fs::path& file);
std::string read_text(const fs::path& file);
// Creates the parent directories as needed.
void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes);
void write_text(const fs::path& file, const std::string& text);
// Every name in dir (made as needed) holding the same bytes: hard links of
// a few files, so that a directory of a hundred thousand names takes about
// a second. Throws fs::filesystem_error when a name cannot be made.
void write_linked_files(const fs::path& dir, const std::vector<std::string>& names,
                        const std::vector<uint8_t>& bytes);
// The stems of a large job directory, in list order: "0001", then
// "5000_0000001" to "5000_NNNNNNN", then "9999": count in all (at least 2),
// so that position p of the list is known and the lowest and highest job
// numbers are 1 and 9999.
std::vector<std::string> large_job_stems(long count);

// How many times needle (not empty) occurs in text, without overlaps.
int count_of(const std::string& text, const std::string& needle);

struct ProcessResult {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// What the child is started with besides its arguments.
struct ProcessSetup {
    fs::path stdin_file;    // empty: an empty file of the scratch kind
    long file_limit = 0;    // > 0: RLIMIT_FSIZE, with SIGXFSZ ignored so that writes fail
    bool as_nobody = false; // as root: run as the unprivileged user nobody (65534)
};

// Runs argv[0] with standard input from stdin_file ("" for /dev/null of the
// scratch kind: an empty file), capturing its output.
ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& stdin_file = {});
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessSetup& setup);

// The program name as the shell would find it on PATH (run_process does not
// search); the name itself when it is nowhere.
std::string on_path(const std::string& name);

// Whether the timed tests (label perf) run: their limits hold on an idle
// machine, so they are skipped unless ZUB_PERF_TESTS=1 (make bench and CI
// set it) and plain ctest and make test time nothing.
bool timed_tests_wanted();

// The process ID in one of the output writer's temporary file names as
// its documentation gives them (".zub-" + seven digits + "-" + four
// lower-case hexadecimal digits + ".tmp"); -1 for any other name. Written
// apart from the writer, so that a test does not take the writer's word.
int temporary_name_pid(const std::string& name);
// Such a name for pid, with tag as its four hexadecimal digits.
std::string temporary_name(int pid, const std::string& tag = "0000");
// A process ID that no process has now: a child's, once it is reaped.
int gone_pid();

// One job record as the job file holds it.
struct JobRecord {
    uint8_t type;
    uint8_t flag = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t radius = 0;
};

// A whole job file: 26-byte name, four unused blocks, the parameter block
// with the count and the measure, then the records. Without a count, the
// number of records given.
std::vector<uint8_t> job_bytes(const std::string& name, const std::vector<JobRecord>& records,
                               uint16_t measure = 1000, std::optional<int16_t> count = {});

// An open contour of straight segments: a start and records - 1 points.
std::vector<uint8_t> simple_job_bytes(const std::string& name, int records = 3);

} // namespace test_support
