// The writer's held directory and its clean-up of what dead writers left:
// only exact temporary names of processes that are gone, only regular
// files; writes through the held directory follow it when it is renamed.
#include "output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zub3;

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::ScratchDir;
using test_support::write_text;

namespace {

// Hidden names are listed too, which matters since the temporary names start with a dot;
// subdirectories are not entered.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

using test_support::temporary_name;

TEST(StaleTemporaries, OnlyRegularFilesOfExactNamesOfGoneWritersGo) {
    ScratchDir dir("zub-stale");
    const pid_t dead = test_support::gone_pid();
    // A living child gives a process ID that is neither dead nor the test's own. It waits in
    // pause() until SIGKILL, and _exit would keep it from running the test program's exit
    // handlers.
    const pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    // removed and is_temp are separate because a name can be well formed while its entry must
    // stay: the writer lives, or the entry is no regular file.
    struct Row {
        std::string name;
        char kind; // f file, d directory, l link, p FIFO
        bool removed;
        bool is_temp; // what is_temporary_name says
    };
    // Just the first two rows are to go. In the six-digit row, ".zub-" has 5 characters, so
    // substr(6) drops the first digit of the process ID as well.
    const std::vector<Row> rows = {
        {temporary_name(dead), 'f', true, true},
        {temporary_name(dead, "3f1a"), 'f', true, true},
        {temporary_name(getpid()), 'f', false, true}, // this process: a write in hand
        {temporary_name(live), 'f', false, true},     // a live writer
        {temporary_name(1), 'f', false, true},
        {temporary_name(dead, "0001"), 'd', false, true},
        {temporary_name(dead, "0002"), 'l', false, true},
        {temporary_name(dead, "0003"), 'p', false, true},
        // Near misses, all of the dead writer.
        {temporary_name(dead, "00AB"), 'f', false, false},
        {temporary_name(dead, "000"), 'f', false, false},
        {temporary_name(dead, "00g0"), 'f', false, false},
        {temporary_name(dead) + "x", 'f', false, false},
        {"x" + temporary_name(dead), 'f', false, false},
        {".zub-" + temporary_name(dead).substr(6), 'f', false, false}, // six digits
        {".zub-abc123.tmp", 'f', false, false}, // an older writer's: whose, unknown
        {"0001.plt", 'f', false, false},
    };
    // The link gets a real target: a clean-up that followed it would damage this file, whose text
    // is read again at the end.
    write_text(dir / "kept.plt", "target of the link");
    for (const Row& r : rows) {
        const fs::path p = dir / r.name;
        switch (r.kind) {
        case 'f':
            write_text(p, "leftover");
            break;
        case 'd':
            fs::create_directory(p);
            break;
        case 'l':
            fs::create_symlink("kept.plt", p);
            break;
        case 'p':
            ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
            break;
        }
    }
    const std::set<std::string> before = entries(dir.path());
    EXPECT_EQ(remove_stale_temporaries(dir.path().c_str()), 2);
    const std::set<std::string> after = entries(dir.path());
    // The child may end only after the clean-up has run, or its file would count as a dead
    // writer's. waitpid then reaps it.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(after.count(r.name) == 0, r.removed);
        int pid = 0;
        EXPECT_EQ(is_temporary_name(r.name, &pid), r.is_temp);
    }
    EXPECT_EQ(before.size() - after.size(), 2u);
    EXPECT_EQ(read_text(dir / "kept.plt"), "target of the link");
    EXPECT_EQ(remove_stale_temporaries((dir / "missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(HeldDirectory, WritesFollowTheDirectoryWhenItIsRenamed) {
    ScratchDir dir("zub-held");
    fs::create_directory(dir / "a");
    // Opened before the rename: from here on the object stands for the directory itself, not for
    // the path it was opened by.
    const OutputDirectory out((dir / "a").c_str());
    ASSERT_TRUE(out.is_open());
    const std::vector<uint8_t> bytes{'n', 'e', 'w'};
    ASSERT_TRUE(out.write("1.plt", bytes).ok);
    fs::rename(dir / "a", dir / "b");
    ASSERT_TRUE(out.write("2.plt", bytes).ok);
    write_text(dir / "b" / "3.plt", "old");
    ASSERT_TRUE(out.write("3.plt", bytes).ok);
    // The exact set shows that no temporary file is left in the renamed directory.
    EXPECT_EQ(entries(dir / "b"), (std::set<std::string>{"1.plt", "2.plt", "3.plt"}));
    EXPECT_EQ(read_text(dir / "b" / "3.plt"), "new");

    // The old path is gone since the rename, so opening fails; the object keeps that error and
    // write() returns it.
    const OutputDirectory missing((dir / "a").c_str());
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(missing.write("1.plt", bytes).error, ENOENT);
}

// The held directory's own path is resolved under the link rule: a link
// another user planted in a sticky world-writable directory is refused,
// one of the directory's owner is followed.
TEST(HeldDirectory, ItsPathFollowsOnlyLinksTheKernelWouldFollow) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "links of other users need root";
    }
    ScratchDir dir("zub-held");
    fs::create_directory(dir / "shared");
    // chmod sets the mode whatever the umask; 01777 is the sticky, world-writable mode of /tmp, to
    // which the kernel's protected_symlinks rule applies.
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", dir / "shared" / "planted");
    // lchown changes the link's owner, not the target's. 65534 is neither root, who follows the
    // link, nor the owner of shared, so the link must be refused.
    ASSERT_EQ(lchown((dir / "shared" / "planted").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir / "elsewhere", dir / "shared" / "owners");

    const OutputDirectory planted((dir / "shared" / "planted").c_str());
    EXPECT_FALSE(planted.is_open());
    EXPECT_EQ(planted.error(), EACCES);
    // With "/." added the link is no longer the last component: the rule has to hold for links in
    // the middle of a path as well.
    const OutputDirectory through((dir / "shared" / "planted" / ".").c_str());
    EXPECT_EQ(through.error(), EACCES);
    const OutputDirectory owners((dir / "shared" / "owners").c_str());
    ASSERT_TRUE(owners.is_open());
    EXPECT_TRUE(owners.write("x.plt", std::vector<uint8_t>{'x'}).ok);
    EXPECT_EQ(read_text(dir / "elsewhere" / "x.plt"), "x");
}

} // namespace

namespace {

// What a name may hold when create() finds it taken, made in dir as root.
enum class Held { nothing, own_file, others_file, others_link, owners_dangling_link, directory };

void plant(const fs::path& dir, Held held) {
    const fs::path name = dir / "t.plt";
    switch (held) {
    case Held::nothing:
        break;
    case Held::own_file:
        write_text(name, "old");
        (void)!chmod(name.c_str(), 0640);
        break;
    case Held::others_file:
        write_text(name, "nobody's");
        (void)!chown(name.c_str(), 65534, 65534);
        (void)!chmod(name.c_str(), 0604);
        break;
    case Held::others_link:
        // The target exists, so a write that followed the link would change outside, whose text
        // the test compares.
        fs::create_symlink(dir / ".." / "outside", name);
        (void)!lchown(name.c_str(), 65534, 65534);
        break;
    case Held::owners_dangling_link:
        // The target does not exist yet, so a write through the link creates made-by-link beside
        // it.
        fs::create_symlink("made-by-link", name);
        break;
    case Held::directory:
        fs::create_directory(name);
        break;
    }
}

// The name, and the file the link made, as they stand: type, owner, mode, bytes.
std::string state_of(const fs::path& dir) {
    std::string text;
    for (const char* n : {"t.plt", "made-by-link"}) {
        struct stat st {};
        // lstat describes the link itself; stat would describe its target and show a dangling link
        // as none.
        if (lstat((dir / n).c_str(), &st) != 0) {
            text += std::string(n) + ": none\n";
            continue;
        }
        text += std::string(n) + ": " + std::to_string(st.st_mode) + " " +
                std::to_string(st.st_uid) + " ";
        text += S_ISREG(st.st_mode) ? read_text(dir / n) : "";
        text += "\n";
    }
    return text;
}

} // namespace

// create() saves write()'s look at the name only: whatever holds it, the
// outcome is write()'s, in a sticky directory open to all of another owner.
TEST(HeldDirectory, CreateEndsAsWriteWhateverHoldsTheName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "files of other users need root";
    }
    const std::vector<uint8_t> bytes{'n', 'e', 'w'};
    for (const Held held : {Held::nothing, Held::own_file, Held::others_file, Held::others_link,
                            Held::owners_dangling_link, Held::directory}) {
        ScratchDir scratch("zub-held");
        std::vector<std::string> states;
        std::vector<int> errors;
        // write() runs first, so index 0 of states and errors is its outcome and index 1 that of
        // create(). Each gets a tree of its own.
        for (const bool create : {false, true}) {
            const fs::path base = scratch / (create ? "c" : "w");
            const fs::path dir = base / "spool";
            fs::create_directories(dir);
            write_text(base / "outside", "outside");
            // User 1 is neither root, who writes, nor 65534, who owns the others' entries.
            ASSERT_EQ(chown(dir.c_str(), 1, 1), 0);
            ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
            plant(dir, held);
            const OutputDirectory out(dir.c_str());
            ASSERT_TRUE(out.is_open());
            const OutputResult r = create ? out.create("t.plt", bytes) : out.write("t.plt", bytes);
            errors.push_back(r.ok ? 0 : r.error);
            states.push_back(state_of(dir) + read_text(base / "outside"));
            // Two entries stand for the link and the file made through it; otherwise there is one,
            // and any more would be a temporary file left behind.
            EXPECT_EQ(entries(dir).size(), held == Held::owners_dangling_link ? 2u
                                           : held == Held::nothing            ? 1u
                                                                              : 1u);
        }
        const int h = static_cast<int>(held);
        EXPECT_EQ(errors[1], errors[0]) << "case " << h;
        EXPECT_EQ(states[1], states[0]) << "case " << h;
        // Only write()'s error is held against fixed values, as the check above ties create()'s to
        // it. The others' link gives EACCES because its owner is neither the writer nor the
        // directory's owner; the dangling link belongs to root, the writer, and is followed.
        EXPECT_EQ(errors[0], held == Held::others_link ? EACCES
                             : held == Held::directory ? EISDIR
                                                       : 0)
            << "case " << h;
    }
}
