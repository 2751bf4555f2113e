// The drive map against real temporary directories: path resolution, drive
// counts, file types, directory creation, wildcard search and file opening.
#include "drive_map.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drive C: JOBS/{0012.JOB, 0013.job, notes.txt, dir.job/}, Mix/, mix/.
// Drive D: empty. Drive E: mapped to a directory that does not exist.
class Drives : public ::testing::Test {
  protected:
    test_support::ScratchDir scratch{"dosfs-test"};
    fs::path top;
    fs::path c, d, e;
    DriveMap drives;

    void SetUp() override {
        top = scratch.path();
        c = top / "c";
        d = top / "d";
        e = top / "missing";
        fs::create_directories(c / "JOBS" / "dir.job");
        fs::create_directories(c / "Mix");
        // The two names differ only in case, so the fixture needs a host file system that tells
        // them apart; the path tests ask which one a DOS name picks.
        fs::create_directories(c / "mix");
        fs::create_directories(d);
        test_support::write_text(c / "JOBS" / "0012.JOB", "job twelve");
        test_support::write_text(c / "JOBS" / "0013.job", "");
        test_support::write_text(c / "JOBS" / "notes.txt", "");
        drives.clear();
        drives.map_drive('C', c.string());
        drives.map_drive('d', d.string());
        drives.map_drive('E', e.string());
    }

    // Turns the success flag and the output string into one value, so a refused path cannot be
    // mistaken for a string. A test can compare the result with a host path directly, because an
    // empty optional equals no string.
    std::optional<std::string> resolve(const char* dos) {
        std::string host;
        if (!drives.resolve(dos, host)) {
            return std::nullopt;
        }
        return host;
    }
};

TEST_F(Drives, ResolvesDosPaths) {
    struct Case {
        const char* dos;
        const char* drive_dir; // "c", "d"; nullptr: not resolvable
        const char* below;     // host path below the drive root
    };
    // A component found on disk takes the spelling it has there, and one not found keeps the
    // spelling given: C:\jobs/New\Dir becomes JOBS/New/Dir. Below a missing component nothing can
    // match, so nEw\0012.job keeps its lower case. Going up from the root stays at the root, so
    // the path with etc\passwd still ends below drive C. Between Mix and mix an exact match wins;
    // MIX matches neither exactly and gets Mix, first in byte order.
    const Case cases[] = {
        {"C:\\JOBS\\0012.JOB", "c", "JOBS/0012.JOB"},
        {"c:/jobs/0012.job", "c", "JOBS/0012.JOB"},
        {"\\jobs\\0013.JOB", "c", "JOBS/0013.job"},
        {"jobs\\0013.job", "c", "JOBS/0013.job"},
        {"C:jobs", "c", "JOBS"},
        {"C:\\jobs/New\\Dir", "c", "JOBS/New/Dir"},
        {"C:\\jobs\\nEw\\0012.job", "c", "JOBS/nEw/0012.job"},
        {"C:\\\\jobs\\\\\\0012.job\\", "c", "JOBS/0012.JOB"},
        {"C:\\.\\jobs\\.\\0012.job", "c", "JOBS/0012.JOB"},
        {"C:\\..\\..\\jobs", "c", "JOBS"},
        {"C:\\jobs\\..\\..\\..\\etc\\passwd", "c", "etc/passwd"},
        {"C:\\jobs\\new\\..\\0013.JOB", "c", "JOBS/0013.job"},
        {"C:\\...", "c", "..."},
        {"C:\\mix", "c", "mix"},
        {"C:\\Mix", "c", "Mix"},
        {"C:\\MIX", "c", "Mix"},
        {"C:\\", "c", ""},
        {"C:", "c", ""},
        {"..", "c", ""},
        {"D:\\Plots\\0012.plt", "d", "Plots/0012.plt"},
        {"B:\\jobs", nullptr, ""},
        {"z:", nullptr, ""},
        {"1:\\jobs", nullptr, ""},
        {"", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dos ? k.dos : "(null)");
        const auto got = resolve(k.dos);
        if (k.drive_dir == nullptr) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        fs::path want = top / k.drive_dir;
        // Appending an empty path would add a trailing separator, and a drive root is expected
        // without one.
        if (*k.below != '\0') {
            want /= k.below;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, want.string());
    }
}

TEST_F(Drives, PathWithoutDriveUsesCurrentDrive) {
    drives.set_current_drive('d');
    EXPECT_EQ(drives.current_drive(), 'D');
    EXPECT_EQ(resolve("\\x"), (d / "x").string());
    EXPECT_EQ(resolve("C:\\x"), (c / "x").string());
    drives.set_current_drive('B');
    EXPECT_FALSE(resolve("x").has_value());
}

TEST_F(Drives, DriveCounts) {
    struct Case {
        const char* mapped;
        int logical;
        int floppies;
    };
    // The drive count is the position of the highest mapped letter, gaps included, and at least 3:
    // CZ gives 26, ACE gives 5, B alone gives 3. The floppy count is 2 when B is mapped and 1
    // otherwise, whether or not A is.
    const Case cases[] = {
        {"", 3, 1},   {"A", 3, 1},   {"AB", 3, 2}, {"B", 3, 2},
        {"CD", 4, 1}, {"CZ", 26, 1}, {"BF", 6, 2}, {"ACE", 5, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mapped);
        drives.clear();
        for (const char* p = k.mapped; *p; ++p) {
            drives.map_drive(*p, c.string());
        }
        EXPECT_EQ(drives.logical_drives(), k.logical);
        EXPECT_EQ(drives.floppies(), k.floppies);
    }
    // The map still holds A, C and E from the last case. A mapped F would raise the count to 6; it
    // stays at 5, the position of E.
    drives.map_drive('F', "");
    EXPECT_EQ(drives.logical_drives(), 5) << "an empty directory unmaps the drive";
}

TEST_F(Drives, StatReportsDosTypeBits) {
    // A FIFO is the opposite case to the socket: its type bits, 0x1000, contain neither DOS bit.
    // Both must report mode 0, so masking the host's mode is not enough.
    ASSERT_EQ(mkfifo((c / "pipe").c_str(), 0600), 0);
    // A socket's type bits are 0xC000: both of the DOS bits.
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = (c / "sock").string();
    // The comparison is strict to leave room for the final null: copy writes none, and the zeroed
    // structure supplies it.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
    fs::create_symlink(c / "JOBS" / "0012.JOB", c / "link.job");

    struct Case {
        const char* dos;
        bool exists;
        uint16_t mode;
    };
    const Case cases[] = {
        {"C:\\", true, DOS_MODE_DIR},
        {"C:\\jobs", true, DOS_MODE_DIR},
        {"c:\\JOBS\\0012.job", true, DOS_MODE_FILE},
        {"C:\\jobs\\DIR.JOB", true, DOS_MODE_DIR},
        {"C:\\LINK.JOB", true, DOS_MODE_FILE},
        {"C:\\pipe", true, 0},
        {"C:\\sock", true, 0},
        {"C:\\jobs\\0099.job", false, 0},
        {"C:\\jobs\\0012.job\\x", false, 0},
        {"D:\\", true, DOS_MODE_DIR},
        {"E:\\", false, 0},
        {"B:\\", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dos);
        // A value that no case expects, so a mode left unwritten shows up, even where 0 is the
        // right answer.
        uint16_t mode = 0x1234;
        EXPECT_EQ(drives.stat(k.dos, &mode), k.exists);
        if (k.exists) {
            EXPECT_EQ(mode, k.mode);
        }
    }
}

TEST_F(Drives, MakesDirectoriesOnlyWhereDosCould) {
    // Fixes the permission result whatever mask the tests run under: 0777 without 002 is the 0775
    // checked below. The old mask is put back before any fatal assertion can leave the test.
    const mode_t old_mask = umask(002);
    EXPECT_EQ(drives.mkdir("C:\\jobs\\Plots"), 0);
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat((c / "JOBS" / "Plots").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0775u);

    // The first entry depends on the directory just made: JOBS\plots must be found as Plots, not
    // created beside it.
    const char* refused[] = {
        "C:\\JOBS\\plots",       // exists, in another case
        "C:\\jobs",              // exists
        "C:\\none\\deeper",      // parent missing
        "C:\\jobs\\0012.job\\x", // parent is a file
        "C:\\",
        "C:",
        "D:", // a root is never made
        "E:",
        "E:\\x", // the drive's directory is missing
        "B:\\x", // unmapped
        "",
    };
    for (const char* dos : refused) {
        SCOPED_TRACE(dos);
        EXPECT_EQ(drives.mkdir(dos), -1);
    }
    // A refusal must also leave nothing behind: neither the drive's own directory nor a missing
    // parent may be made on the way.
    EXPECT_FALSE(fs::exists(e));
    EXPECT_FALSE(fs::exists(c / "none"));
}

TEST_F(Drives, FindsFilesByDosWildcard) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Names want;
    };
    // Directories are left out: dir.job matches *.job but is not expected, and C:\* finds nothing
    // because the root holds only directories. The pattern covers the whole name, so *.jo does not
    // match 0012.JOB, and a question mark stands for one character.
    const Case cases[] = {
        {"C:\\jobs\\*.job", {"0012.JOB", "0013.job"}},
        {"c:/JOBS/*.JOB", {"0012.JOB", "0013.job"}},
        {"\\jobs\\*.job", {"0012.JOB", "0013.job"}},
        {"C:\\jobs\\*", {"0012.JOB", "0013.job", "notes.txt"}},
        {"C:\\jobs\\00?2.*", {"0012.JOB"}},
        {"C:\\jobs\\0012.job", {"0012.JOB"}},
        {"C:\\jobs\\*.jo", {}},
        {"C:\\jobs\\?.job", {}},
        {"C:\\jobs\\", {}},
        {"C:\\*", {}},
        {"C:\\missing\\*.job", {}},
        {"E:\\*", {}},
        {"B:\\*.job", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        Names got = drives.find_files(k.pattern);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, k.want);
    }
    test_support::write_text(d / "a.job", "");
    EXPECT_EQ(drives.find_files("D:*.JOB"), Names{"a.job"});
}

TEST_F(Drives, OpensFilesThroughTheMap) {
    FILE* f = drives.fopen("c:\\jobs\\0012.job", "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 10u);
    std::fclose(f);
    EXPECT_STREQ(buf, "job twelve");

    f = drives.fopen("C:\\JOBS\\0014.Plt", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::is_regular_file(c / "JOBS" / "0014.Plt"));

    EXPECT_EQ(drives.fopen("C:\\jobs\\0099.job", "rb"), nullptr);
    EXPECT_EQ(drives.fopen("B:\\x", "wb"), nullptr);
    EXPECT_EQ(drives.fopen("E:\\x", "wb"), nullptr);
    EXPECT_EQ(drives.fopen("C:\\jobs\\0012.job", nullptr), nullptr);
}

// The environment as the program sees it at start.
class DriveEnvironment : public Drives {
  protected:
    void SetUp() override {
        Drives::SetUp();
        for (char l = 'A'; l <= 'Z'; ++l) {
            unsetenv((std::string("ZUB3TOTD_DRIVE_") + l).c_str());
        }
        unsetenv("ZUB3TOTD_CURRENT_DRIVE");
        old_cwd = fs::current_path();
        // Moves to D's directory, so that a default taken from the working directory cannot be
        // confused with the c directory that the base fixture maps as C.
        fs::current_path(d);
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time that goes away.
    void TearDown() override { fs::current_path(old_cwd); }
    fs::path old_cwd;
};

TEST_F(DriveEnvironment, CurrentDriveAndDefaultC) {
    struct Case {
        const char* current; // nullptr: unset
        char want;
    };
    // One letter, in either case and with or without a colon, is accepted, even E, which is not
    // mapped here; the other values fall back to C.
    const Case cases[] = {
        {nullptr, 'C'}, {"D", 'D'}, {"d", 'D'}, {"E:", 'E'}, {"", 'C'}, {"1", 'C'}, {"DE", 'C'},
    };
    setenv("ZUB3TOTD_DRIVE_B", c.c_str(), 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.current ? k.current : "(unset)");
        if (k.current) {
            setenv("ZUB3TOTD_CURRENT_DRIVE", k.current, 1);
        } else {
            unsetenv("ZUB3TOTD_CURRENT_DRIVE");
        }
        drives.load_environment();
        EXPECT_EQ(drives.current_drive(), k.want);
    }
    // C unset: the working directory; D unset: not mapped.
    EXPECT_EQ(resolve("C:\\x"), (d / "x").string());
    // The base fixture mapped D by hand; loading the environment dropped that mapping.
    EXPECT_FALSE(resolve("D:\\x").has_value());
    EXPECT_EQ(resolve("B:\\JOBS"), (c / "JOBS").string());
    EXPECT_EQ(drives.floppies(), 2);
    EXPECT_EQ(drives.logical_drives(), 3);
}

TEST_F(DriveEnvironment, DriveVariables) {
    setenv("ZUB3TOTD_DRIVE_C", "", 1);      // empty: as unset
    setenv("ZUB3TOTD_DRIVE_F", "../c/", 1); // relative to the working directory
    setenv("ZUB3TOTD_DRIVE_G", "", 1);      // empty: not mapped
    setenv("ZUB3TOTD_CURRENT_DRIVE", "f", 1);
    drives.load_environment();
    fs::current_path(old_cwd); // the map does not move with the working directory
    EXPECT_EQ(resolve("C:\\x"), (d / "x").string());
    EXPECT_EQ(resolve("\\jobs"), (d / ".." / "c" / "JOBS").string());
    EXPECT_FALSE(resolve("G:\\x").has_value());
    // F is the highest mapped letter, the sixth; G, set but empty, would have made it 7.
    EXPECT_EQ(drives.logical_drives(), 6);
    EXPECT_EQ(drives.floppies(), 1);
}

} // namespace
