// The shared walk over trees an archive may hold: every kind of entry told
// apart without opening it, links to directories followed only when asked
// and then loops refused, a bounded number of descriptors however deep, and
// a directory swapped for a link while the walk is at it never followed.
#include "open_below.h"
#include "test_support.h"
#include "tree_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using test_support::ScratchDir;
using test_support::write_text;
using zub3::walk_fault;
using zub3::walk_tree;
using zub3::WalkEntry;
using zub3::WalkEvent;
using zub3::WalkOptions;

namespace fs = std::filesystem;

namespace {

// Turns an event into the fixed word that the expected lists below are spelled with. The switch
// has no default, so a compiler that warns about unhandled enumerators can point at a newly added
// event; a value outside the enumeration comes out as "?".
const char* event_name(WalkEvent e) {
    switch (e) {
    case WalkEvent::file:
        return "file";
    case WalkEvent::special:
        return "special";
    case WalkEvent::directory:
        return "dir";
    case WalkEvent::directory_link:
        return "dirlink";
    case WalkEvent::unreadable:
        return "unreadable";
    case WalkEvent::loop:
        return "loop";
    case WalkEvent::missing:
        return "missing";
    }
    return "?";
}

// "event relative" for each entry, with " link" for one through a link.
std::vector<std::string> walk_lines(const fs::path& root, bool follow) {
    // The root's own relative path is empty, so its line is "dir " or "file " with a trailing
    // space, and a file root reached through a link reads "file  link" with two spaces. The
    // visitor returns true throughout, so the walk is not cut short from here.
    WalkOptions options;
    options.follow_links = follow;
    std::vector<std::string> lines;
    walk_tree(root.string(), options, [&](const WalkEntry& e) {
        lines.push_back(std::string(event_name(e.event)) + " " + std::string(e.relative) +
                        (e.through_link ? " link" : ""));
        return true;
    });
    return lines;
}

// A socket file of the test's own, as a server leaves one behind.
bool make_socket(const fs::path& path) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array, and the length must be strictly smaller than it so that strcpy
    // below has room for the terminating null.
    if (s < 0 || path.string().size() >= sizeof addr.sun_path) {
        return false;
    }
    std::strcpy(addr.sun_path, path.c_str());
    // For a path address bind creates the socket file itself. Closing the descriptor afterwards
    // does not remove that name, which is how the tree comes to hold a socket that nobody listens
    // on.
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// Listing /proc/self/fd takes a descriptor of its own, which is counted too. It is in every result
// alike, so it cancels out when two counts are subtracted, as the depth test does.
int open_descriptors() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// One entry of each kind the walk tells apart, made once for several tests. The tree sits in a
// subdirectory of the scratch directory, so a test can put a link or a missing name beside it
// without changing what the walk lists. dir must stay declared before root, which is built from
// it.
struct MixedTree {
    ScratchDir dir{"zub-walk"};
    fs::path root = dir / "root";
    bool device = false;

    MixedTree() {
        write_text(root / "b.job", "b");
        write_text(root / "a.txt", "a");
        write_text(root / "dirB/x.job", "x");
        fs::create_directories(root / "dirA");
        // A link's text is resolved from the directory that holds the link, so "b.job" and "dirB"
        // lead to their neighbours in root, and "nowhere" to a name that is not there.
        fs::create_symlink("b.job", root / "lfile");
        fs::create_directory_symlink("dirB", root / "ldir");
        fs::create_symlink("nowhere", root / "dangling");
        mkfifo((root / "fifo").c_str(), 0600);
        make_socket(root / "sock");
        // A scratch device of the test's own, never the machine's.
        device = mknod((root / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
};

TEST(Walk, EveryKindOfEntryIsToldApartInNameOrderFilesFirst) {
    MixedTree t;
    // Root first, then what is not a directory in name order, then the directories, each with its
    // contents after it. A link to a directory that is not followed counts among the former, which
    // is why ldir stands between fifo and lfile here.
    std::vector<std::string> physical = {
        "dir ",         "file a.txt",        "file b.job",      "special dangling link",
        "special fifo", "dirlink ldir link", "file lfile link", "special null",
        "special sock", "dir dirA",          "dir dirB",        "file dirB/x.job",
    };
    // Once followed, ldir is a directory like the others: it moves behind dirB, loses the " link"
    // mark and brings its own copy of x.job. The dangling link and the link to a file read the
    // same in both lists.
    std::vector<std::string> followed = {
        "dir ",
        "file a.txt",
        "file b.job",
        "special dangling link",
        "special fifo",
        "file lfile link",
        "special null",
        "special sock",
        "dir dirA",
        "dir dirB",
        "file dirB/x.job",
        "dir ldir",
        "file ldir/x.job",
    };
    // Making a device node usually needs privileges, so without one the expectation is dropped
    // instead of failing the test. Both lists hold the line, so find cannot return end() for
    // erase.
    if (!t.device) {
        physical.erase(std::find(physical.begin(), physical.end(), "special null"));
        followed.erase(std::find(followed.begin(), followed.end(), "special null"));
    }
    EXPECT_EQ(walk_lines(t.root, false), physical);
    EXPECT_EQ(walk_lines(t.root, true), followed);
}

// walk_fault gives an empty string for an entry that has nothing wrong with it, and this includes
// a link to a directory that is left unfollowed.
TEST(Walk, FaultsAreSaidInTheWordsBothToolsPrint) {
    MixedTree t;
    std::vector<std::pair<std::string, std::string>> said;
    walk_tree(t.root.string(), {}, [&](const WalkEntry& e) {
        said.emplace_back(std::string(e.relative), walk_fault(e));
        return true;
    });
    const std::vector<std::pair<std::string, std::string>> want = {
        {"", ""},
        {"a.txt", ""},
        {"b.job", ""},
        {"dangling", "a symbolic link that leads nowhere: No such file or directory"},
        {"fifo", "not a regular file: a FIFO"},
        {"ldir", ""},
        {"lfile", ""},
        {"null", "not a regular file: a character device"},
        {"sock", "not a regular file: a socket"},
        {"dirA", ""},
        {"dirB", ""},
        {"dirB/x.job", ""},
    };
    // Each wanted pair is looked up by itself, so this test does not depend on the order of the
    // walk and would not notice an extra entry; the test above compares whole lists for that.
    for (const auto& w : want) {
        if (w.first == "null" && !t.device) {
            continue;
        }
        EXPECT_NE(std::find(said.begin(), said.end(), w), said.end()) << w.first;
    }
}

TEST(Walk, RootsAreFollowedAndTakenAsTheyAre) {
    MixedTree t;
    // The link lies beside the tree and not in it, so walking root itself gives the same lines as
    // before the link was made.
    fs::create_directory_symlink("root", t.dir / "to-root");
    struct Case {
        fs::path root;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {t.dir / "missing", {"missing "}},
        {t.root / "b.job", {"file "}},
        {t.root / "lfile", {"file  link"}},
        // Named on its own, a FIFO is still only named: nothing opens it.
        {t.root / "fifo", {"special "}},
        {t.root / "dirA", {"dir "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk_lines(c.root, false), c.lines) << c.root;
    }
    // The root is followed even with follow_links off. Its line is plain "dir " without the link
    // mark, so the whole list equals that of the directory it leads to.
    const auto through = walk_lines(t.dir / "to-root", false);
    EXPECT_EQ(through, walk_lines(t.root, false));
}

TEST(Walk, LinksMultiplyOnlyWhenFollowedAndLoopsAreRefused) {
    ScratchDir dir("zub-walk");
    const fs::path root = dir / "root";
    write_text(root / "c/j.job", "j");
    fs::create_directories(root / "a");
    // up leads to root and self to a itself, both of them directories the walk is already inside
    // when it meets the links. x and y both lead to c, which is no ancestor of theirs, so they are
    // repeats and not loops.
    fs::create_directory_symlink("..", root / "a/up");
    fs::create_directory_symlink(".", root / "a/self");
    fs::create_directories(root / "b");
    fs::create_directory_symlink("../c", root / "b/x");
    fs::create_directory_symlink("../c", root / "b/y");
    // Unfollowed, j.job is listed once, under c. Followed, as below, it comes three times: through
    // b/x, b/y and c.
    EXPECT_EQ(walk_lines(root, false),
              (std::vector<std::string>{"dir ", "dir a", "dirlink a/self link", "dirlink a/up link",
                                        "dir b", "dirlink b/x link", "dirlink b/y link", "dir c",
                                        "file c/j.job"}));
    // As find -L: each path to c is walked; a directory above is refused.
    EXPECT_EQ(walk_lines(root, true),
              (std::vector<std::string>{"dir ", "dir a", "loop a/self link", "loop a/up link",
                                        "dir b", "dir b/x", "file b/x/j.job", "dir b/y",
                                        "file b/y/j.job", "dir c", "file c/j.job"}));
}

TEST(Walk, DeepTreesCostABoundedNumberOfDescriptors) {
    ScratchDir dir("zub-walk");
    // Each of the 200 levels holds two files and, but for the last, a directory d. A walk that
    // kept one descriptor open for every level would go far past the limit checked at the end.
    constexpr int DEPTH = 200;
    fs::path p = dir / "root";
    for (int i = 0; i < DEPTH; ++i) {
        write_text(p / "f.job", "f");
        write_text(p / "g.job", "g");
        p /= "d";
    }
    // Taken before the walk starts, so that whatever the test runner already holds open is not
    // charged to the walk.
    const int before = open_descriptors();
    int files = 0;
    int most = 0;
    std::string deepest;
    walk_tree((dir / "root").string(), {}, [&](const WalkEntry& e) {
        if (e.event == WalkEvent::file) {
            ++files;
            // Overwritten by each file in turn. Files come before directories at every level, so
            // the value left at the end is g.job of the innermost level.
            deepest = std::string(e.relative);
        }
        // A level that could not be opened would arrive as unreadable, and the walk would go on
        // without it; this reports it where it happens and not just as a wrong count.
        EXPECT_NE(e.event, WalkEvent::unreadable) << e.path;
        most = std::max(most, open_descriptors());
        return true;
    });
    EXPECT_EQ(files, 2 * DEPTH);
    // The innermost file lies 199 times "d/" below the root, 398 characters, and "g.job" adds 5,
    // so the path is 403 long.
    EXPECT_EQ(deepest.size(), static_cast<size_t>((DEPTH - 1) * 2 + 5)) << deepest;
    EXPECT_LE(most - before, 40) << "descriptors held by the walk";
}

TEST(Walk, TheVisitorEndsTheWalk) {
    MixedTree t;
    int seen = 0;
    // The visitor returns true for the first two entries and false for the third. The walk must
    // then return false and not call again, though the tree has more entries to give.
    EXPECT_FALSE(walk_tree(t.root.string(), {}, [&](const WalkEntry&) { return ++seen < 3; }));
    EXPECT_EQ(seen, 3);
}

// A neighbour swaps a directory for a link to another tree after it was
// listed and before it is entered: the walk refuses the link.
TEST(Walk, ADirectorySwappedForALinkIsNotFollowed) {
    ScratchDir dir("zub-walk");
    const fs::path root = dir / "root";
    write_text(root / "sub/mine.job", "m");
    write_text(dir / "elsewhere/secret.job", "s");
    std::vector<std::string> lines;
    std::string fault;
    walk_tree(root.string(), {}, [&](const WalkEntry& e) {
        lines.push_back(std::string(event_name(e.event)) + " " + std::string(e.relative));
        // The root is visited first, and testing e.root makes the swap run once. The names are
        // already listed by then: sub still comes up as a directory that could not be read, not as
        // a link to one.
        if (e.event == WalkEvent::directory && e.root) {
            fs::rename(root / "sub", dir / "moved");
            fs::create_directory_symlink(dir / "elsewhere", root / "sub");
        }
        if (e.event == WalkEvent::unreadable) {
            fault = walk_fault(e);
        }
        return true;
    });
    // Neither secret.job behind the link nor mine.job in the moved directory may appear.
    EXPECT_EQ(lines, (std::vector<std::string>{"dir ", "unreadable sub"}));
    // O_NOFOLLOW meets the link where the directory was.
    EXPECT_EQ(fault, "cannot read directory: Not a directory");
}

// Run as nobody when the test is root, who may read every directory.
TEST(Walk, AnUnreadableDirectoryIsSaidAndTheRestWalked) {
    ScratchDir dir("zub-walk");
    const fs::path root = dir / "root";
    write_text(root / "a/1.job", "1");
    write_text(root / "locked/2.job", "2");
    write_text(root / "z/3.job", "3");
    // The child may run as another user, so the directories on its way are opened to everyone.
    // locked loses its permissions last, after its file is written, since nobody but root could
    // write into it afterwards.
    fs::permissions(dir.path(), fs::perms::all);
    for (const char* d : {"root", "root/a", "root/z"}) {
        fs::permissions(dir / d, fs::perms::all);
    }
    fs::permissions(root / "locked", fs::perms::none);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Giving up root cannot be undone within a process, so the walk runs in a child and sends its
    // lines back through the pipe.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipe_fds[0]);
        // The group goes first: after setuid the process is no longer root and setgid would be
        // refused. Exit status 3 marks a failure here and 4 a short write, so the parent can tell
        // them apart.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        std::string out;
        walk_tree(root.string(), {}, [&](const WalkEntry& e) {
            out += std::string(event_name(e.event)) + " " + std::string(e.relative) + " " +
                   walk_fault(e) + "\n";
            return true;
        });
        // _exit leaves at once, without destructors or exit handlers, so the child does not run on
        // into the rest of the test or tidy up objects that belong to the parent.
        _exit(write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0
                                                                                             : 4);
    }
    // The parent's copy of the write end has to be closed before reading, or read would never
    // report the end of the data after the child has gone.
    close(pipe_fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The root line has two spaces because both its relative path and its fault are empty. z after
    // locked shows that the walk went on past the failure.
    EXPECT_EQ(got, "dir  \n"
                   "dir a \n"
                   "file a/1.job \n"
                   "unreadable locked cannot read directory: Permission denied\n"
                   "dir z \n"
                   "file z/3.job \n");
}

// A root is a whole path: a name that merely begins like it is not below.
TEST(OpenBelow, LiesBelowByWholeComponents) {
    // A path equal to a root counts as below it, and a slash at the end of a root changes nothing.
    // "/a/src2/x.job" shares the letters of "/a/src" but not the component, so it is outside. "/"
    // holds /etc/shadow; an empty list of roots holds nothing.
    const struct {
        const char* real;
        std::vector<std::string> roots;
        bool below;
    } cases[] = {
        {"/a/src", {"/a/src"}, true},
        {"/a/src/b/x.job", {"/a/src"}, true},
        {"/a/src/x.job", {"/a/src/"}, true},
        {"/a/src2/x.job", {"/a/src"}, false},
        {"/a/srcx.job", {"/a/src"}, false},
        {"/a", {"/a/src"}, false},
        {"/etc/shadow", {"/a/src", "/b"}, false},
        {"/b/x.job", {"/a/src", "/b"}, true},
        {"/etc/shadow", {"/"}, true},
        {"/a/src/x.job", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zub3::lies_below(c.real, c.roots), c.below) << c.real;
    }
}

// What the descriptor reads is what was checked: a regular file below the
// roots, through any chain of links; nothing else is opened, and without
// roots a link leads anywhere but still only to a regular file.
TEST(OpenBelow, OpensOnlyRegularFilesBelowTheRoots) {
    ScratchDir dir("zub-open-below");
    const fs::path root = dir / "src";
    write_text(root / "a/job", "inside");
    write_text(dir / "secret", "outside");
    write_text(dir / "src2/job", "sibling");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(root / "b");
    fs::create_symlink("../a/job", root / "b/in");
    fs::create_symlink(dir / "secret", root / "out");
    fs::create_symlink("../src2/job", root / "sibling");
    // chain leaves the root for hop, and hop leads back in to a/job. It is expected to open, so
    // the end of the chain decides and not the stops between.
    fs::create_symlink(dir / "hop", root / "chain");
    fs::create_symlink(root / "a/job", dir / "hop");
    fs::create_symlink(dir / "fifo", root / "fifo");
    fs::create_symlink("nowhere", root / "dangling");
    fs::create_directories(root / "dir");
    fs::create_symlink(root, dir / "alias");
    // Given in canonical form, so that a link somewhere above the scratch directory cannot make a
    // file inside look as if it were outside.
    const std::vector<std::string> roots = {fs::canonical(root).string()};
    using zub3::OpenBelow;
    // confined is what is expected with the roots, anywhere with a null pointer for them. Null
    // means no limit, which is not the same as an empty list, below which nothing lies.
    const struct {
        const char* name;
        OpenBelow confined;
        OpenBelow anywhere;
        const char* text; // what an opened one reads
    } cases[] = {
        {"a/job", OpenBelow::ok, OpenBelow::ok, "inside"},
        {"b/in", OpenBelow::ok, OpenBelow::ok, "inside"},
        {"chain", OpenBelow::ok, OpenBelow::ok, "inside"},
        {"out", OpenBelow::outside, OpenBelow::ok, "outside"},
        {"sibling", OpenBelow::outside, OpenBelow::ok, "sibling"},
        {"fifo", OpenBelow::not_regular, OpenBelow::not_regular, ""},
        {"dir", OpenBelow::not_regular, OpenBelow::not_regular, ""},
        {"dangling", OpenBelow::missing, OpenBelow::missing, ""},
        // Spelled with "..", with or without a link on the way.
        {"dir/../a/job", OpenBelow::ok, OpenBelow::ok, "inside"},
        {"a/../../secret", OpenBelow::outside, OpenBelow::ok, "outside"},
        {"../alias/a/job", OpenBelow::ok, OpenBelow::ok, "inside"},
        {"../alias/../secret", OpenBelow::outside, OpenBelow::ok, "outside"},
    };
    for (const auto& c : cases) {
        for (const bool confine : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (confine ? " confined" : " anywhere"));
            struct stat st {};
            // Starts at a value that no case expects, so a call that left result unset would fail
            // the comparison.
            OpenBelow result = OpenBelow::unreadable;
            const int fd =
                zub3::open_below((root / c.name).c_str(), confine ? &roots : nullptr, st, result);
            const OpenBelow want = confine ? c.confined : c.anywhere;
            EXPECT_EQ(static_cast<int>(result), static_cast<int>(want));
            EXPECT_EQ(fd >= 0, want == OpenBelow::ok);
            if (fd < 0) {
                continue;
            }
            // A FIFO can be opened without waiting for a writer by using O_NONBLOCK. The
            // descriptor handed out must not carry that flag, whatever was used to open it.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            char bytes[16] = {};
            const ssize_t n = read(fd, bytes, sizeof bytes);
            close(fd);
            // The text tells which file was really opened; the result alone would not notice a
            // wrong target. The longest text has 7 bytes, so one read into 16 is enough.
            EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0), c.text);
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
    }
    // Relative to the working directory, as a SOURCE given relative is.
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    // src2/job is outside without any link, src/sibling through one, and alias/a/job enters by a
    // name beside the root yet ends inside it.
    for (const auto& [name, want] : {std::pair{"src/a/job", OpenBelow::ok},
                                     {"src2/job", OpenBelow::outside},
                                     {"src/sibling", OpenBelow::outside},
                                     {"alias/a/job", OpenBelow::ok}}) {
        struct stat st {};
        OpenBelow result = OpenBelow::unreadable;
        const int fd = zub3::open_below(name, &roots, st, result);
        EXPECT_EQ(static_cast<int>(result), static_cast<int>(want)) << name;
        if (fd >= 0) {
            close(fd);
        }
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow and before the scratch directory goes.
    fs::current_path(was);
}

// What a directory below a base opened by its components leads to: the
// directory itself, never a link on the way, never above the base.
TEST(OpenBelow, DirectoriesBeneathABaseOpenWithoutALinkOnTheWay) {
    ScratchDir dir("zub-open-beneath");
    const fs::path base = dir / "src";
    write_text(base / "a/b/mark", "ab");
    write_text(dir / "outside/b/mark", "outside");
    // link leads out of the base and near stays inside it. Both are refused below, so it is the
    // link itself that counts and not where it ends.
    fs::create_directory_symlink(dir / "outside", base / "link");
    fs::create_directory_symlink("a", base / "near");
    write_text(base / "file", "f");
    const int base_fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_fd, 0);
    // Empty and "." components are skipped, so "/a//b/" opens a/b under the base and not a path
    // from the file system's root. ".." is refused wherever it stands, even in "a/../a", which
    // would end inside. An empty path opens the base itself.
    const struct {
        const char* rel;
        int error;        // 0: opened
        const char* mark; // the mark that directory holds, or ""
    } cases[] = {
        {"", 0, ""},           {".", 0, ""},         {"a", 0, ""},          {"a/b", 0, "ab"},
        {"/a//b/", 0, "ab"},   {"./a/./b", 0, "ab"}, {"link", ELOOP, ""},   {"link/b", ELOOP, ""},
        {"near/b", ELOOP, ""}, {"..", EXDEV, ""},    {"a/../a", EXDEV, ""}, {"file", ENOTDIR, ""},
        {"none", ENOENT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        errno = 0;
        const int fd = zub3::open_dir_beneath(base_fd, c.rel);
        // Saved at once, because the checks and the calls after this may change errno.
        const int e = errno;
        if (c.error != 0) {
            EXPECT_EQ(fd, -1);
            // A link met with O_NOFOLLOW | O_DIRECTORY is ELOOP or ENOTDIR by kernel.
            if (c.error == ELOOP) {
                EXPECT_TRUE(e == ELOOP || e == ENOTDIR) << std::strerror(e);
            } else {
                EXPECT_EQ(e, c.error) << std::strerror(e);
            }
            continue;
        }
        ASSERT_GE(fd, 0) << std::strerror(e);
        char mark[16] = {};
        // Opening mark relative to the descriptor shows which directory it stands for: b under the
        // base holds "ab", the one outside holds "outside". The base and a have no mark and give
        // an empty text.
        const int m = openat(fd, "mark", O_RDONLY | O_CLOEXEC);
        const ssize_t n = m < 0 ? 0 : read(m, mark, sizeof mark);
        if (m >= 0) {
            close(m);
        }
        close(fd);
        EXPECT_EQ(std::string(mark, n > 0 ? static_cast<size_t>(n) : 0), c.mark);
    }
    close(base_fd);
}

// A root given as a descriptor is walked as that directory, named as the
// root says, whatever the name leads to now.
TEST(Walk, ARootGivenByItsDescriptorIsWalkedWhateverItsNameLeadsTo) {
    ScratchDir dir("zub-walk");
    write_text(dir / "root/sub/mine.job", "m");
    write_text(dir / "elsewhere/secret.job", "s");
    WalkOptions options;
    // Opened before the rename below, so the descriptor stays with the directory that is moved
    // away while its old name comes to lead elsewhere.
    options.root_fd = open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(options.root_fd, 0);
    fs::rename(dir / "root", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "root");
    std::vector<std::string> lines;
    int dir_fds = 0;
    walk_tree((dir / "root").string(), options, [&](const WalkEntry& e) {
        lines.push_back(std::string(event_name(e.event)) + " " + std::string(e.path));
        // Counts the directory events that bring a usable descriptor of their directory; the two
        // expected are the root and sub.
        dir_fds += e.event == WalkEvent::directory && e.dir_fd >= 0 ? 1 : 0;
        return true;
    });
    close(options.root_fd);
    const std::string root = (dir / "root").string();
    // The paths carry the name the root was given, although that name now leads to elsewhere.
    // mine.job and not secret.job shows which tree was read.
    EXPECT_EQ(lines, (std::vector<std::string>{"dir " + root, "dir " + root + "/sub",
                                               "file " + root + "/sub/mine.job"}));
    EXPECT_EQ(dir_fds, 2);
}

} // namespace
