// `make install` into a staging directory, moved elsewhere afterwards: the
// installed program must find its own message files there, and only there.
#include "test_support.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using test_support::on_path;
using test_support::run_process;
using test_support::ScratchDir;
using test_support::fs::path;

namespace {

TEST(Install, StagedTreeWorksAfterBeingMoved) {
    ScratchDir dir("zub-install");
    // DESTDIR only goes in front of the paths written to, while PREFIX is the place the programs
    // are told they will live. The files therefore land in stage/opt/zub, and moving them makes
    // that prefix wrong on purpose.
    const auto made = run_process({on_path("make"), "-C", ZUB_SOURCE_DIR, "install",
                                   "INSTALL_DEPS=true", "INSTALL_BUILD=" ZUB_BUILD_DIR,
                                   "PREFIX=/opt/zub", "DESTDIR=" + (dir / "stage").string()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const path moved = dir / "elsewhere";
    // Both names lie in the same scratch directory, so a plain rename can move the tree. The
    // result is not looked at here; a move that failed would show as every file in the list below
    // missing.
    rename((dir / "stage/opt/zub").c_str(), moved.c_str());

    // The paths are relative to the prefix. The library entries join ZUB_INSTALL_LIBDIR to the
    // text after it at compile time, so that macro has to be a string literal.
    const char* installed[] = {
        "bin/zub3totd",
        "bin/zubview",
        "bin/mkjob",
        "bin/zubmigrate",
        "share/man/man1/zub3totd.1.gz",
        "share/man/man1/zubview.1.gz",
        "share/man/man1/mkjob.1.gz",
        "share/man/man1/zubmigrate.1.gz",
        "share/man/man5/zub3totd.5.gz",
        "share/zub3totd/lang/language.txt",
        "share/zub3totd/lang/jtxtextK.lng",
        "share/doc/zub3totd/README.md",
        "share/doc/zub3totd/LICENSE",
        "share/doc/zub3totd/CHANGELOG.md",
        "share/doc/zub3totd/docs/formats.md",
        "share/doc/zub3totd/docs/export.md",
        "share/doc/zub3totd/examples/jobs/0003.job",
        "share/doc/zub3totd/examples/jobs/src/0003.txt",
        "share/bash-completion/completions/zub3totd",
        "share/bash-completion/completions/zubview",
        "share/bash-completion/completions/mkjob",
        "share/bash-completion/completions/zubmigrate",
        "share/doc/zub3totd/docs/api.md",
        "share/doc/zub3totd/examples/api/zub3_convert.c",
        "include/zub3/zub3.h",
        "include/zub3/zub3.hpp",
        "include/zub3/version.h",
        ZUB_INSTALL_LIBDIR "/libzub3.so.1",
        ZUB_INSTALL_LIBDIR "/libzub3.so",
        ZUB_INSTALL_LIBDIR "/pkgconfig/zub3.pc",
        ZUB_INSTALL_LIBDIR "/cmake/zub3/zub3Config.cmake",
        ZUB_INSTALL_LIBDIR "/cmake/zub3/zub3ConfigVersion.cmake",
    };
    for (const char* file : installed) {
        EXPECT_TRUE(exists(moved / file)) << file;
    }
    // Only the public headers are installed.
    EXPECT_FALSE(exists(moved / "include/zub3/version.h.in"));
    // This header is checked by name because it sits directly in include, outside the zub3
    // directory that holds the installed ones.
    EXPECT_FALSE(exists(moved / "include/converter.h"));
    // pkg-config finds the moved tree from where its file now is.
    const std::string pc_dir = (moved / ZUB_INSTALL_LIBDIR "/pkgconfig").string();
    // PKG_CONFIG_LIBDIR replaces pkg-config's default directories, so a zub3 already installed on
    // the system cannot answer in place of the moved one.
    const auto cflags =
        run_process({on_path("env"), "PKG_CONFIG_PATH=" + pc_dir, "PKG_CONFIG_LIBDIR=" + pc_dir,
                     on_path("pkg-config"), "--cflags", "zub3"});
    // The flag has to start from the directory the .pc file is in now. One built from /opt/zub
    // would fail here, and so would an empty answer.
    ASSERT_EQ(cflags.out.rfind("-I" + pc_dir + "/", 0), 0u) << cflags.out << cflags.err;
    // This strips "-I" and the trailing blanks. In "-I/a/b" followed by a blank the last other
    // character is at 5, and a length of 5 - 1 = 4 from position 2 gives "/a/b".
    const path include_dir = cflags.out.substr(2, cflags.out.find_last_not_of(" \n") - 1);
    // The path may climb out of the pkgconfig directory with "..", so both sides are brought to
    // their plain form before they are compared.
    EXPECT_EQ(weakly_canonical(include_dir), weakly_canonical(moved / "include")) << cflags.out;
    const std::string program = (moved / "bin/zub3totd").string();
    const auto batch =
        run_process({program, (moved / "share/doc/zub3totd/examples/jobs/0003.job").string(),
                     (dir / "0003.plt").string()});
    // Status 1 is success here, and 0 goes with a missing job file, as the command-line tests
    // show. The output file is checked next so that the number does not stand alone.
    EXPECT_EQ(batch.status, 1) << "batch mode succeeds with 1";
    EXPECT_TRUE(exists(dir / "0003.plt"));

    // Neither the working directory nor drive C holds a message file.
    const path work = dir / "work";
    create_directory(work);
    // Starts the program where neither place has a message file, waits for the list, and presses
    // b. The result of the start or of the wait goes back to the caller's assertion; both must
    // have the same type, since the lambda's return type is deduced from them.
    const auto choose_french = [&](tmux_e2e::TmuxSession& s) {
        s.set_cwd(work.string());
        s.set_env("ZUB3TOTD_DRIVE_C", work.string());
        const auto started = s.start({program});
        if (!started) {
            return started;
        }
        // The ç matters: the built-in list spells the name "Francais", so this text can appear
        // only if the installed language.txt was found and read.
        const auto listed = s.wait_for_text("B - Français");
        s.send_keys({"b"});
        return listed;
    };
    {
        tmux_e2e::TmuxSession s;
        ASSERT_TRUE(choose_french(s));
        // A French menu line shows that the message file was loaded too, not only the list of
        // languages.
        ASSERT_TRUE(s.wait_for_text("1  Lecteur ZUB 3"));
        s.send_keys({"Escape"});
        int status = -1;
        ASSERT_TRUE(s.wait_for_exit(status));
        // Leaving with Esc also ends in status 1, the same value as a batch run that worked.
        EXPECT_EQ(status, 1);
    }
    // The source tree still holds French, but an installed program never
    // falls back to it.
    remove(moved / "share/zub3totd/lang/jtxtextB.lng");
    tmux_e2e::TmuxSession s;
    ASSERT_TRUE(choose_french(s));
    // The list still comes up and b is still accepted; only the message file is gone. The error is
    // in English because no other texts were loaded.
    ASSERT_TRUE(s.wait_for_row(20, "*** ERROR *** Language file not found."));
}

// Every file and directory under a tree, relative to it, sorted.
std::vector<std::string> tree_of(const path& top) {
    // Directory iteration has no fixed order, so the names are sorted to let two trees be compared
    // with ==. Names alone are recorded, so a file whose contents changed would look the same.
    std::vector<std::string> found;
    for (const auto& entry : test_support::fs::recursive_directory_iterator(top)) {
        found.push_back(entry.path().lexically_relative(top).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// GNU's lower-case prefix; uninstall takes back exactly what install wrote
// and created, and leaves what was there before, even an empty directory in
// the middle of the installed tree.
TEST(Install, UninstallRemovesWhatInstallWroteAndNothingElse) {
    ScratchDir dir("zub-uninstall");
    const path stage = dir / "stage";
    // The empty share/man is a directory that install also needs. It was there first, so uninstall
    // may empty it again but must not remove it.
    create_directories(stage / "opt/zub/share/man");
    create_directories(stage / "opt/zub/bin");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before install runs beside it.
    std::ofstream(stage / "opt/zub/bin/theirs") << "not ours\n";
    const std::vector<std::string> before = tree_of(stage);

    // The shared arguments use lower-case prefix, where the test above uses PREFIX. Each run
    // copies the vector and appends its goal, so the same settings reach install and uninstall;
    // with others, uninstall would look in the wrong place.
    const std::vector<std::string> make = {on_path("make"),
                                           "-C",
                                           ZUB_SOURCE_DIR,
                                           "INSTALL_DEPS=true",
                                           "INSTALL_BUILD=" ZUB_BUILD_DIR,
                                           "prefix=/opt/zub",
                                           "DESTDIR=" + stage.string()};
    // install keeps the symbol table, install-strip (over it) does not.
    for (const auto& [goal, symbols] : {std::pair{"install", true}, {"install-strip", false}}) {
        std::vector<std::string> argv = make;
        argv.push_back(goal);
        const auto installed = run_process(argv);
        ASSERT_EQ(installed.status, 0) << goal << installed.out << installed.err;
        // readelf lists the sections of one installed program. Having .symtab after the first goal
        // and not after the second also shows that install-strip replaced the file already there.
        const auto sections =
            run_process({on_path("readelf"), "-S", (stage / "opt/zub/bin/zubmigrate").string()});
        EXPECT_EQ(sections.out.find(".symtab") != std::string::npos, symbols) << goal;
    }
    EXPECT_TRUE(exists(stage / "opt/zub/bin/zubmigrate"));
    EXPECT_TRUE(exists(stage / "opt/zub/share/man/man1/zubmigrate.1.gz"));
    EXPECT_FALSE(exists(stage / "usr/local")) << "prefix= is not the prefix";
    // Six entries exist beforehand, from opt down to share/man, so more than 56 must be present
    // now. This keeps the comparison after uninstall from passing because little was installed.
    EXPECT_GT(tree_of(stage).size(), before.size() + 50);

    std::vector<std::string> argv = make;
    argv.push_back("uninstall");
    const auto removed = run_process(argv);
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    // Two installs have gone over the same tree, and a single uninstall must bring it back to the
    // earlier list, with neither leftovers nor losses.
    EXPECT_EQ(tree_of(stage), before);
    // A second uninstall finds nothing to do.
    const auto again = run_process(argv);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tree_of(stage), before);
}

} // namespace
