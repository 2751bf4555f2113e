// What batch mode does with each kind of plot target and job source, and
// that no kill leaves a partial target or a temporary file. Device and FIFO
// targets are scratch nodes made in the test's own directory; links and
// directories of other users are made by root in it.
#include "output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::run_process;
using test_support::ScratchDir;
using test_support::write_bytes;

namespace {

// 600 records of small straight features: a plot file of about 9.7 KB.
std::vector<uint8_t> job() {
    std::vector<test_support::JobRecord> recs;
    for (int i = 0; i < 600; ++i) {
        recs.push_back({static_cast<uint8_t>(i % 3 == 0 ? 16 : 17), 0,
                        static_cast<int16_t>((i % 60) * 100),
                        static_cast<int16_t>((i / 60) * 100)});
    }
    return test_support::job_bytes("TARGETS", recs);
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class Targets : public ::testing::Test {
  protected:
    void SetUp() override {
        write_bytes(dir / "job.job", job());
        // The bytes a plain conversion gives, to compare every other target with.
        ASSERT_EQ(convert(dir / "ref.plt").status, 1);
        reference = read_bytes(dir / "ref.plt");
        fs::remove(dir / "ref.plt");
        ASSERT_GT(reference.size(), 9000u);
    }
    test_support::ProcessResult convert(const fs::path& plot, bool as_nobody = false) {
        test_support::ProcessSetup setup;
        setup.as_nobody = as_nobody;
        return run_process({ZUB3TOTD, (dir / "job.job").string(), plot.string()}, setup);
    }
    // Runs a shell line with ZUB and JOB set; its exit status.
    int shell(const std::string& line) {
        const std::string full = "ZUB='" + std::string(ZUB3TOTD) + "' JOB='" +
                                 (dir / "job.job").string() + "' D='" + dir.path().string() +
                                 "'; " + line;
        return run_process({"/bin/bash", "-c", full}).status;
    }
    ScratchDir dir{"zub-targets"};
    std::vector<uint8_t> reference;
};

TEST_F(Targets, SymlinksAreFollowedAndStay) {
    fs::create_directory(dir / "real");
    write_bytes(dir / "real" / "a.plt", {'o', 'l', 'd'});
    fs::create_symlink("real/a.plt", dir / "link.plt");
    fs::create_symlink("link.plt", dir / "link2.plt"); // a chain of two
    fs::create_symlink(dir / "real" / "new.plt", dir / "dangling.plt");
    for (const char* link : {"link.plt", "link2.plt", "dangling.plt"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(convert(dir / link).status, 1);
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(read_bytes(dir / link), reference);
    }
    EXPECT_EQ(read_bytes(dir / "real" / "a.plt"), reference);
    EXPECT_EQ(read_bytes(dir / "real" / "new.plt"), reference);
    EXPECT_EQ(entries(dir / "real"), (std::set<std::string>{"a.plt", "new.plt"}));
}

TEST_F(Targets, AReplacedFileKeepsItsModeAndOwner) {
    const fs::path plot = dir / "private.plt";
    write_bytes(plot, {'o', 'l', 'd'});
    chmod(plot.c_str(), 0600);
    ASSERT_EQ(convert(plot).status, 1);
    struct stat st {};
    ASSERT_EQ(stat(plot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes(plot), reference);

    if (geteuid() != 0) {
        GTEST_SKIP() << "a file of another user needs root";
    }
    const fs::path shared = dir / "shared.plt";
    write_bytes(shared, {'o', 'l', 'd'});
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
    chmod(shared.c_str(), 0640);
    ASSERT_EQ(convert(shared).status, 1);
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(Targets, DevicesAndFifosAreWrittenInPlace) {
    // A FIFO: the reader gets exactly the plot file, and the FIFO stays. The
    // reader is open before the run and the plot fits the pipe's buffer, so
    // that a converter that replaced the FIFO leaves it empty, not hanging.
    const fs::path fifo = dir / "pipe.plt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(convert(fifo).status, 1);
    std::vector<uint8_t> got(reference.size() + 1);
    const ssize_t n = read(reader, got.data(), got.size());
    close(reader);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(got, reference);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    if (geteuid() != 0) {
        GTEST_SKIP() << "scratch device nodes need root";
    }
    // A null device takes everything; a full one refuses it: status 0.
    struct Case {
        const char* name;
        unsigned minor;
        int status;
    };
    for (const Case& c : {Case{"null", 3, 1}, Case{"full", 7, 0}}) {
        SCOPED_TRACE(c.name);
        const fs::path node = dir / c.name;
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, c.minor)), 0);
        EXPECT_EQ(convert(node).status, c.status);
        ASSERT_EQ(lstat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
}

TEST_F(Targets, StandardOutputToAFileAndAPipe) {
    // The descriptor's own file: the shell's redirection, not a replacement.
    // A scratch link to the descriptor, as /dev/stdout is one: a converter
    // that replaced what it names destroys this link, not the machine's node.
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    EXPECT_EQ(shell("\"$ZUB\" \"$JOB\" \"$D/stdout\" > \"$D/out.plt\"; [ $? -eq 1 ]"), 0);
    EXPECT_EQ(read_bytes(dir / "out.plt"), reference);
    EXPECT_EQ(shell("\"$ZUB\" \"$JOB\" \"$D/stdout\" | cat > \"$D/piped.plt\"; "
                    "[ ${PIPESTATUS[0]} -eq 1 ]"),
              0);
    EXPECT_EQ(read_bytes(dir / "piped.plt"), reference);
    EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
    EXPECT_EQ(entries(dir.path()),
              (std::set<std::string>{"job.job", "out.plt", "piped.plt", "stdout"}));
}

TEST_F(Targets, DirectoriesAndSocketsStayFailures) {
    fs::create_directory(dir / "dir.plt");
    EXPECT_EQ(convert(dir / "dir.plt").status, 0);
    const fs::path sock = dir / "sock.plt";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(convert(sock).status, 0);
    close(fd);
    struct stat st {};
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_TRUE(fs::is_empty(dir / "dir.plt"));
}

// The temporary name is short and fixed in length: a target name near the
// 255-byte limit still converts.
TEST_F(Targets, ALongPlotName) {
    const std::string name = std::string(246, 'p') + ".plt";
    ASSERT_EQ(name.size(), 250u);
    ASSERT_EQ(convert(dir / name).status, 1);
    EXPECT_EQ(read_bytes(dir / name), reference);
}

// Read once: a job on a pipe or from a process substitution converts.
TEST_F(Targets, JobsFromPipes) {
    EXPECT_EQ(shell("cat \"$JOB\" | \"$ZUB\" /dev/stdin \"$D/a.plt\"; [ $? -eq 1 ]"), 0);
    EXPECT_EQ(read_bytes(dir / "a.plt"), reference);
    EXPECT_EQ(shell("\"$ZUB\" <(cat \"$JOB\") \"$D/b.plt\"; [ $? -eq 1 ]"), 0);
    EXPECT_EQ(read_bytes(dir / "b.plt"), reference);
    // An endless input is read only as far as a job can reach.
    EXPECT_EQ(shell("yes | timeout 20 \"$ZUB\" /dev/stdin \"$D/c.plt\"; [ $? -eq 1 ]"), 0);
}

constexpr uid_t NOBODY = 65534;
constexpr uid_t DAEMON = 1; // a third user, neither the caller nor the directory's owner

// A root-only file outside a sticky world-writable directory, and links to
// it and to its directory that nobody planted there: a root run must refuse
// them as the kernel does with fs.protected_symlinks on (it is off here).
TEST_F(Targets, ARootRunRefusesLinksNobodyPlanted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "links of another user need root";
    }
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path secret = dir / "private" / "secret";
    write_bytes(secret, {'S', 'E', 'C', 'R', 'E', 'T'});
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(secret.parent_path().c_str(), 0700), 0);
    fs::create_symlink(secret, shared / "0001.plt");
    fs::create_symlink(secret.parent_path(), shared / "plots");
    for (const char* link : {"0001.plt", "plots"}) {
        ASSERT_EQ(lchown((shared / link).c_str(), NOBODY, NOBODY), 0);
    }
    for (const fs::path& plot : {shared / "0001.plt", shared / "plots" / "secret"}) {
        SCOPED_TRACE(plot.string());
        EXPECT_EQ(convert(plot).status, 0);
        EXPECT_EQ(test_support::read_text(secret), "SECRET");
        struct stat st {};
        ASSERT_EQ(stat(secret.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(entries(secret.parent_path()), std::set<std::string>{"secret"});
        EXPECT_EQ(entries(shared), (std::set<std::string>{"0001.plt", "plots"}));
    }
}

// The rule row by row, for root and for nobody as the caller: in a sticky
// world-writable directory a link is followed only when it is the caller's
// or the directory owner's, as the last component or as a directory on the
// way; elsewhere every link is followed, as before. A followed link
// replaces the file it names and stays a link; a refused one leaves that
// file as it was (status 0).
TEST_F(Targets, LinksAreFollowedOnlyWhereTheKernelWould) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "links and directories of other users need root";
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0); // for nobody
    // What every link names: nobody's, so that both callers may replace it.
    const fs::path tgt = dir / "tgt";
    fs::create_directory(tgt);
    ASSERT_EQ(chown(tgt.c_str(), NOBODY, NOBODY), 0);
    struct Row {
        const char* what;
        uid_t dir_owner;
        mode_t dir_mode;
        uid_t link_owner;
        bool on_the_way; // the link is a directory on the way, not the plot itself
        bool root_follows;
        bool nobody_follows;
    };
    const Row rows[] = {
        {"1777 of root, nobody's link", 0, 01777, NOBODY, false, false, true},
        {"1777 of root, nobody's link on the way", 0, 01777, NOBODY, true, false, true},
        {"1777 of root, root's link", 0, 01777, 0, false, true, true},
        {"1777 of root, a third user's link", 0, 01777, DAEMON, false, false, false},
        {"1777 of root, a third user's link on the way", 0, 01777, DAEMON, true, false, false},
        {"1777 of nobody, root's link", NOBODY, 01777, 0, false, true, false},
        {"1777 of nobody, nobody's link", NOBODY, 01777, NOBODY, true, true, true},
        {"0777 of root (not sticky), a third user's link", 0, 0777, DAEMON, false, true, true},
        {"1775 of root (not world-writable), a third user's link", 0, 01775, DAEMON, true, true,
         true},
    };
    int n = 0;
    for (const Row& row : rows) {
        for (const bool as_nobody : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (as_nobody ? ", run as nobody" : ", run as root"));
            const fs::path d = dir / ("d" + std::to_string(++n));
            fs::create_directory(d);
            ASSERT_EQ(chown(d.c_str(), row.dir_owner, row.dir_owner), 0);
            ASSERT_EQ(chmod(d.c_str(), row.dir_mode), 0);
            const fs::path old_file = tgt / "t.plt";
            const std::vector<uint8_t> old{'O', 'L', 'D'};
            write_bytes(old_file, old);
            ASSERT_EQ(chown(old_file.c_str(), NOBODY, NOBODY), 0);
            const fs::path link = d / (row.on_the_way ? "sub" : "0001.plt");
            fs::create_symlink(row.on_the_way ? tgt : old_file, link);
            ASSERT_EQ(lchown(link.c_str(), row.link_owner, row.link_owner), 0);
            const fs::path plot = row.on_the_way ? link / "t.plt" : link;

            const bool follows = as_nobody ? row.nobody_follows : row.root_follows;
            // By its whole path, then as a name in the working directory.
            for (const bool from_inside : {false, true}) {
                SCOPED_TRACE(from_inside ? "from inside the directory" : "by the whole path");
                write_bytes(old_file, old);
                test_support::ProcessSetup setup;
                setup.as_nobody = as_nobody;
                const std::string relative = plot.lexically_relative(d).string();
                const int status =
                    from_inside
                        ? run_process({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\" \"$4\"",
                                       "sh", d.string(), ZUB3TOTD, (dir / "job.job").string(),
                                       relative},
                                      setup)
                              .status
                        : convert(plot, as_nobody).status;
                EXPECT_EQ(status, follows ? 1 : 0);
                EXPECT_EQ(read_bytes(old_file), follows ? reference : old);
                EXPECT_TRUE(fs::is_symlink(link));
                EXPECT_EQ(entries(tgt), std::set<std::string>{"t.plt"});
                EXPECT_EQ(entries(d), std::set<std::string>{link.filename().string()});
            }
        }
    }
}

// Runs a program with its arguments, standard output and error together;
// "" when it could not be run.
std::string output_of(const std::vector<std::string>& argv, int* status = nullptr) {
    const test_support::ProcessResult r = run_process(argv);
    if (status != nullptr) {
        *status = r.status;
    }
    return r.out + r.err;
}

std::string user_attribute(const fs::path& file, const char* name) {
    char value[256];
    const ssize_t n = getxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : std::string(value, n);
}

// A replaced file keeps its access ACL with the mask as it was (the group
// entry r--, the mask rw-: dropping the ACL gave the group rw-) and its
// user.* attributes; a file without an ACL in a directory whose default ACL
// names a user stays without one. As root on root's file and as nobody on
// nobody's.
TEST_F(Targets, AReplacedFileKeepsItsAclAndAttributes) {
    const std::string setfacl = test_support::on_path("setfacl");
    const std::string getfacl = test_support::on_path("getfacl");
    if (access(setfacl.c_str(), X_OK) != 0 || access(getfacl.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "setfacl and getfacl (Debian package acl) are not installed";
    }
    int status = 0;
    const fs::path probe = dir / "probe";
    write_bytes(probe, {});
    const std::string why = output_of({setfacl, "-m", "u:daemon:r", probe.string()}, &status);
    if (status != 0) {
        GTEST_SKIP() << "no ACLs on the scratch file system: " << why;
    }
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user attributes on the scratch file system: " << std::strerror(errno);
    }
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    for (const bool as_nobody : {false, true}) {
        if (as_nobody && !root) {
            continue;
        }
        SCOPED_TRACE(as_nobody ? "run as nobody" : "run as the owner");
        const fs::path d = dir / (as_nobody ? "nobody" : "owner");
        fs::create_directory(d);
        const fs::path plot = d / "acl.plt";
        write_bytes(plot, {'o', 'l', 'd'});
        if (as_nobody) {
            ASSERT_EQ(chown(d.c_str(), NOBODY, NOBODY), 0);
            ASSERT_EQ(chown(plot.c_str(), NOBODY, NOBODY), 0);
        }
        ASSERT_EQ(chmod(plot.c_str(), 0640), 0);
        output_of({setfacl, "-m", "u:daemon:rw-,g::r--,m::rw-", plot.string()}, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(setxattr(plot.c_str(), "user.origin", "job 17", 6, 0), 0);
        const std::string acl = output_of({getfacl, "-n", "--omit-header", plot.string()});
        ASSERT_NE(acl.find("mask::rw-"), std::string::npos) << acl;
        struct stat before {};
        ASSERT_EQ(stat(plot.c_str(), &before), 0);

        ASSERT_EQ(convert(plot, as_nobody).status, 1);
        EXPECT_EQ(read_bytes(plot), reference);
        EXPECT_EQ(output_of({getfacl, "-n", "--omit-header", plot.string()}), acl);
        EXPECT_EQ(user_attribute(plot, "user.origin"), "job 17");
        struct stat after {};
        ASSERT_EQ(stat(plot.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }

    const fs::path inherit = dir / "inherit";
    fs::create_directory(inherit);
    output_of({setfacl, "-d", "-m", "u:daemon:rwx", inherit.string()}, &status);
    ASSERT_EQ(status, 0);
    const fs::path plain = inherit / "plain.plt";
    write_bytes(plain, {'o', 'l', 'd'});
    output_of({setfacl, "-b", plain.string()}, &status); // as made before the default ACL
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    const std::string none = output_of({getfacl, "-n", "--omit-header", plain.string()});
    ASSERT_EQ(none.find("user:1:"), std::string::npos) << none;
    ASSERT_EQ(convert(plain).status, 1);
    EXPECT_EQ(output_of({getfacl, "-n", "--omit-header", plain.string()}), none);
}

// Set-user-ID and set-group-ID bits stay behind with the old content: the
// new file has the rest of the mode. As root, and as nobody on its own file.
TEST_F(Targets, SetIdBitsAreNotCarriedOver) {
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    struct Row {
        mode_t old_mode;
        mode_t new_mode;
    };
    const Row rows[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01644, 01644}, {0600, 0600}};
    for (const bool as_nobody : {false, true}) {
        if (as_nobody && !root) {
            continue;
        }
        const fs::path d = dir / (as_nobody ? "nobody" : "caller");
        fs::create_directory(d);
        if (as_nobody) {
            ASSERT_EQ(chown(d.c_str(), NOBODY, NOBODY), 0);
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.old_mode) + (as_nobody ? " as nobody" : ""));
            const fs::path plot = d / "setid.plt";
            write_bytes(plot, {'o', 'l', 'd'});
            if (as_nobody) {
                ASSERT_EQ(chown(plot.c_str(), NOBODY, NOBODY), 0);
            }
            ASSERT_EQ(chmod(plot.c_str(), row.old_mode), 0);
            ASSERT_EQ(convert(plot, as_nobody).status, 1);
            struct stat st {};
            ASSERT_EQ(stat(plot.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, row.new_mode);
            EXPECT_EQ(read_bytes(plot), reference);
        }
    }
}

// Start-up costs one sigaction call a signal: the handler is set and the
// old action read in one; a signal found ignored (nohup) gets a second call
// that puts SIG_IGN back.
TEST_F(Targets, EachSignalIsSetWithOneCall) {
    const std::string strace = test_support::on_path("strace");
    if (access(strace.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string trace = (dir / "trace").string();
    const char* names[] = {"SIGTERM", "SIGHUP",    "SIGINT",  "SIGQUIT", "SIGUSR1", "SIGUSR2",
                           "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGXFSZ", "SIGPIPE"};
    for (const bool hup_ignored : {false, true}) {
        SCOPED_TRACE(hup_ignored ? "SIGHUP ignored" : "nothing ignored");
        const std::string run = std::string(hup_ignored ? "trap '' HUP; " : "") + "'" + strace +
                                "' -qq -e trace=rt_sigaction -o '" + trace + "' \"$ZUB\" " +
                                "\"$JOB\" \"$D/x.plt\"";
        if (shell(run + "; [ $? -eq 1 ]") != 0) {
            // A LeakSanitizer build, for one, refuses to run under ptrace.
            GTEST_SKIP() << "the program does not run under strace here: "
                         << test_support::read_text(trace).substr(0, 2000);
        }
        std::map<std::string, int> calls;
        std::istringstream lines(test_support::read_text(trace));
        bool hup_back_to_ignored = false;
        for (std::string line; std::getline(lines, line);) {
            const size_t open = line.find("rt_sigaction(");
            if (open == std::string::npos) {
                continue;
            }
            const size_t start = open + std::strlen("rt_sigaction(");
            const std::string sig = line.substr(start, line.find(',', start) - start);
            ++calls[sig];
            hup_back_to_ignored |=
                sig == "SIGHUP" && line.find("sa_handler=SIG_IGN", start) < line.find('}', start);
        }
        for (const char* name : names) {
            const int want = hup_ignored && std::strcmp(name, "SIGHUP") == 0 ? 2 : 1;
            EXPECT_EQ(calls[name], want) << name;
        }
        EXPECT_EQ(hup_back_to_ignored, hup_ignored);
    }
}

// Many runs killed at random moments by every terminating signal that can be
// caught, and by SIGKILL: the target is always the old file (or none) or
// the complete new one. A new target takes its name straight from the
// unnamed file, so not even SIGKILL leaves a trace; replacing a target
// needs a name for the two calls between naming the finished file and
// renaming it, which the catchable signals clean up and a SIGKILL there
// leaves: a complete plot under the dead writer's name, which the clean-up
// of stale temporary files removes. ZUB_KILL_RUNS sets the runs of each
// kind (200; the long test 1000).
TEST_F(Targets, KilledAtRandomMomentsLeavesNoTrace) {
    const char* runs_env = std::getenv("ZUB_KILL_RUNS");
    const int runs = runs_env != nullptr ? std::atoi(runs_env) : 200;
    const fs::path plots = dir / "plots";
    fs::create_directory(plots);
    const std::vector<uint8_t> old{'O', 'L', 'D'};
    const int signals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGKILL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPIPE};
    std::mt19937 random(12345);
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing a target" : "a new target");
        int killed = 0;
        int leftovers = 0;
        for (int run = 0; run < runs; ++run) {
            std::error_code ec;
            fs::remove(plots / "p.plt", ec);
            if (replace) {
                write_bytes(plots / "p.plt", old);
            }
            const int sig = signals[static_cast<size_t>(run) % std::size(signals)];
            const pid_t pid = fork();
            if (pid == 0) {
                const rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                execl(ZUB3TOTD, ZUB3TOTD, (dir / "job.job").c_str(), (plots / "p.plt").c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            // A batch run takes about a millisecond here.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
            kill(pid, sig);
            int ws = 0;
            waitpid(pid, &ws, 0);
            killed += WIFSIGNALED(ws) ? 1 : 0;
            const bool there = fs::exists(plots / "p.plt");
            const std::vector<uint8_t> now = there ? read_bytes(plots / "p.plt") : old;
            ASSERT_TRUE(now == old || now == reference)
                << "run " << run << ", " << strsignal(sig) << ": a partial target";
            ASSERT_TRUE(replace || !there || now == reference) << "run " << run;
            std::set<std::string> left = entries(plots);
            left.erase("p.plt");
            ASSERT_TRUE(left.empty() || (sig == SIGKILL && replace))
                << "run " << run << ", " << strsignal(sig) << ": " << *left.begin() << " left";
            for (const std::string& name : left) {
                EXPECT_EQ(test_support::temporary_name_pid(name), pid) << name;
                EXPECT_EQ(read_bytes(plots / name), reference) << "not the finished file";
            }
            if (!left.empty()) {
                leftovers += static_cast<int>(left.size());
                EXPECT_EQ(zub3::remove_stale_temporaries(plots.c_str()),
                          static_cast<int>(left.size()));
            }
            ASSERT_EQ(entries(plots),
                      there ? std::set<std::string>{"p.plt"} : std::set<std::string>{})
                << "run " << run;
        }
        std::cout << (replace ? "replacing" : "new target") << ": " << runs << " runs, " << killed
                  << " ended by their signal, " << leftovers << " SIGKILL leftovers removed\n";
        // Enough of the runs were caught mid-way to mean something.
        EXPECT_GT(killed, runs / 10);
    }
}

} // namespace
