/*
 * Gives tests files, job bytes and child processes to work with. The file helpers build on one
 * another: text goes through the byte writer, and linked files are copies of one written file. A
 * process run takes its own scratch directory, sends the child's output to files there, waits, and
 * reads them back before the directory goes. The job builders lay records out in memory and touch
 * no file.
 */
#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer, and tmpl
    // holds the real path afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // Tests take write and search rights away to provoke failures; give them
    // back so that everything can go.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator opens a subdirectory when it is incremented, after the loop body has restored
    // the rights on it. Symbolic links are passed over because a change of permissions would reach
    // their target, perhaps outside the scratch directory.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
    // The stream is a temporary, closed at the end of the statement, so a child started next finds
    // the bytes written.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& file, const std::string& text) {
    write_bytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

void write_linked_files(const fs::path& dir, const std::vector<std::string>& names,
                        const std::vector<uint8_t>& bytes) {
    // ext4 takes at most 65,000 links to one file.
    constexpr size_t LINKS_PER_FILE = 50000;
    fs::path source;
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path file = dir / names[i];
        // Indexes 0, 50000, 100000 and so on start a new real file, and the names between link to
        // the latest one. Linked names share their contents, so writing in place through one
        // changes the others.
        if (i % LINKS_PER_FILE == 0) {
            write_bytes(file, bytes);
            source = file;
        } else {
            fs::create_hard_link(source, file);
        }
    }
}

std::vector<std::string> large_job_stems(long count) {
    std::vector<std::string> stems{"0001"};
    // A count of 5 gives 0001, 5000_0000001 to 5000_0000003, and 9999. The zero padding makes text
    // order agree with number order.
    for (long n = 1; n <= count - 2; ++n) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "5000_%07ld", n);
        stems.emplace_back(stem);
    }
    stems.emplace_back("9999");
    return stems;
}

ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& stdin_file) {
    ProcessSetup setup;
    setup.stdin_file = stdin_file;
    return run_process(argv, setup);
}

// Output goes to files and not to pipes, so the parent can simply wait: a child that prints a lot
// never blocks on a full pipe.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessSetup& setup) {
    const fs::path& stdin_file = setup.stdin_file;
    ScratchDir capture("zub-run");
    const fs::path out = capture / "out";
    const fs::path err = capture / "err";
    const fs::path in = stdin_file.empty() ? capture / "in" : stdin_file;
    if (stdin_file.empty()) {
        write_text(in, "");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd_in = open(in.c_str(), O_RDONLY);
        const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd_in < 0 || fd_out < 0 || fd_err < 0) {
            // _exit leaves out the exit handlers and stream buffers copied from the parent, which
            // would otherwise run or be flushed twice.
            _exit(126);
        }
        dup2(fd_in, 0);
        dup2(fd_out, 1);
        dup2(fd_err, 2);
        if (setup.file_limit > 0) {
            // An ignored signal stays ignored across execv, so a write past the limit returns an
            // error to the program and does not kill it.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{static_cast<rlim_t>(setup.file_limit),
                             static_cast<rlim_t>(setup.file_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        // The capture files are already open, as nobody could not enter root's scratch directory.
        // Groups go first and the user last, because after setuid the process may no longer change
        // its groups.
        if (setup.as_nobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ProcessResult r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
    // Read before the return, since the destructor of capture deletes both files.
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

namespace {
// Low byte first: 1000, which is 0x03E8, is stored as E8 03.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v & 0xff);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
} // namespace

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

std::vector<uint8_t> job_bytes(const std::string& name, const std::vector<JobRecord>& records,
                               uint16_t measure, std::optional<int16_t> count) {
    constexpr size_t kParams = 282;
    constexpr size_t kRecords = 314;
    // Three records make 314 + 36 = 350 bytes. Whatever is not set below stays zero, including
    // bytes 6 to 9 of each record.
    std::vector<uint8_t> b(kRecords + 12 * records.size(), 0);
    // A longer name is cut at 26 bytes and then has no terminating zero.
    std::memcpy(b.data(), name.data(), name.size() < 26 ? name.size() : 26);
    // A given count is stored even when it disagrees with the records; -1 becomes FF FF.
    put16(b, kParams, static_cast<uint16_t>(count ? *count : static_cast<int>(records.size())));
    put16(b, kParams + 12, measure);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = kRecords + 12 * i;
        b[at] = records[i].type;
        b[at + 1] = records[i].flag;
        put16(b, at + 2, static_cast<uint16_t>(records[i].x));
        put16(b, at + 4, static_cast<uint16_t>(records[i].y));
        put16(b, at + 10, static_cast<uint16_t>(records[i].radius));
    }
    return b;
}

std::vector<uint8_t> simple_job_bytes(const std::string& name, int records) {
    std::vector<JobRecord> recs;
    // Three records give the points (0, 0), (101, 10) and (2, 20), the first of type 16 and the
    // others of type 17.
    for (int i = 0; i < records; ++i) {
        recs.push_back({static_cast<uint8_t>(i == 0 ? 16 : 17), 0,
                        static_cast<int16_t>((i % 2) * 100 + i), static_cast<int16_t>(i * 10)});
    }
    return job_bytes(name, recs);
}

int temporary_name_pid(const std::string& name) {
    const std::string prefix = ".zub-";
    const std::string suffix = ".tmp";
    // The length, 21 in all, is tested first so that the fixed positions read below exist. The
    // digits are at 5 to 11, the dash at 12 and the hexadecimal digits at 13 to 16.
    if (name.size() != prefix.size() + 7 + 1 + 4 + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        name[prefix.size() + 7] != '-') {
        return -1;
    }
    int pid = 0;
    for (size_t i = prefix.size(); i < prefix.size() + 7; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return -1;
        }
        pid = pid * 10 + (name[i] - '0');
    }
    for (size_t i = prefix.size() + 8; i < prefix.size() + 12; ++i) {
        if (std::string_view("0123456789abcdef").find(name[i]) == std::string_view::npos) {
            return -1;
        }
    }
    return pid;
}

std::string temporary_name(int pid, const std::string& tag) {
    char name[64];
    std::snprintf(name, sizeof name, ".zub-%07d-%s.tmp", pid, tag.c_str());
    return name;
}

int gone_pid() {
    for (;;) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        // Until it is reaped, an ended child still counts as existing for kill. Signal 0 only asks
        // whether the process exists, and the loop tries again if the number has been taken
        // meanwhile.
        waitpid(pid, nullptr, 0);
        if (kill(pid, 0) != 0 && errno == ESRCH) {
            return pid;
        }
    }
}

bool timed_tests_wanted() {
    const char* wanted = std::getenv("ZUB_PERF_TESTS");
    return wanted != nullptr && std::string(wanted) == "1";
}

std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    // An unset PATH yields no directories, and empty entries are skipped, so both end in the bare
    // name.
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return name;
}

} // namespace test_support
