// Every program as a well-kept command-line tool: --help and --version,
// GNU option parsing, and man pages and completion in step with --help.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using test_support::on_path;
using test_support::read_bytes;
using test_support::read_text;
using test_support::run_process;
using test_support::ScratchDir;
using test_support::write_text;
using test_support::fs::path;

namespace {

// The name does double duty: it is the word the program prints about itself, and it also builds
// the paths of its man page and completion script. The bin path is only what gets run.
struct Program {
    std::string name;
    std::string bin;
};

// The tests that loop over this table hold each entry to the same --help, --version, man page and
// completion rules, so a program added here needs all four to pass.
const std::vector<Program> programs = {{"zub3totd", ZUB3TOTD_BIN},
                                       {"zubview", ZUBVIEW_BIN},
                                       {"mkjob", MKJOB_BIN},
                                       {"zubmigrate", ZUBMIGRATE_BIN}};

// The long options a text names, as "--name". Roff's "\-" counts as "-".
std::set<std::string> long_options(const std::string& text) {
    // The first pass drops only the backslash of a "\-" pair; the hyphen is copied on the next
    // turn, so "\-\-dump" becomes "--dump". Other backslashes stay. At the last character compare
    // sees a single character, so nothing is read past the end.
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\-") != 0) {
            plain += text[i];
        }
    }
    const auto is_name = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    std::set<std::string> found;
    // The search goes on two characters after each "--", whether or not a name followed it. A run
    // of three hyphens therefore names nothing: in "---foo" the first hit is followed by a hyphen,
    // and the rest holds no further "--".
    for (size_t at = plain.find("--"); at != std::string::npos; at = plain.find("--", at + 2)) {
        size_t end = at + 2;
        // A lower-case letter must follow at once, which keeps a bare "--" out of the set. The
        // name then runs over letters and hyphens, so "--output=FILE" counts as "--output".
        if (end < plain.size() && plain[end] >= 'a' && plain[end] <= 'z') {
            while (end < plain.size() && is_name(plain[end])) {
                ++end;
            }
            found.insert(plain.substr(at, end - at));
        }
    }
    return found;
}

// Only standard output is handed back and the status is dropped, so a caller has to check that the
// text is a real help text before relying on it.
std::string help_of(const Program& p) {
    return run_process({p.bin, "--help"}).out;
}

TEST(Programs, AnswerHelpAndVersionOnStandardOutput) {
    for (const Program& p : programs) {
        const auto help = run_process({p.bin, "--help"});
        EXPECT_EQ(help.status, 0) << p.name;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // starts-with test. The blank after the name keeps a longer name from passing.
        EXPECT_EQ(help.out.rfind("usage: " + p.name + " ", 0), 0u) << p.name << ": " << help.out;
        const std::string bugs = "\n\nReport bugs to <zub3totd@example.org>.\n";
        // The smaller of the two sizes is taken off so that a help text shorter than the closing
        // lines is compared from its start; a plain subtraction would wrap around below zero.
        EXPECT_EQ(help.out.compare(help.out.size() - std::min(help.out.size(), bugs.size()),
                                   std::string::npos, bugs),
                  0)
            << p.name << " --help does not end with where bugs go: " << help.out;
        EXPECT_EQ(help.err, "") << p.name;
        // GNU's form: name and version, copyright, license, no warranty.
        const auto version = run_process({p.bin, "--version"});
        EXPECT_EQ(version.status, 0) << p.name;
        EXPECT_EQ(version.out, p.name + " " + ZUB_VERSION +
                                   "\nCopyright (C) 2026 The zub3totd authors.\n"
                                   "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                   "This is free software: you are free to change and "
                                   "redistribute it.\n"
                                   "There is NO WARRANTY, to the extent permitted by law.\n");
    }
}

// The tools follow the shell's convention; a usage error is status 2 with
// its reason, whatever form the option took.
TEST(Programs, UsageErrorsAreStatusTwo) {
    // The err text is a piece looked for inside the error output, not the whole of it, so the
    // programs may put a prefix or a hint around the reason.
    struct Case {
        std::string bin;
        std::vector<std::string> args;
        std::string err;
    };
    // For mkjob, -o stands in for the second operand. That is why "a -o" lacks a value, while "a b
    // -o c" names the job file twice over and is refused as too many arguments.
    const std::vector<Case> cases = {
        {ZUBVIEW_BIN, {"--bogus"}, "unknown option --bogus"},
        {ZUBVIEW_BIN, {"-q", "x"}, "unknown option -q"},
        {ZUBVIEW_BIN, {"x", "-o"}, "-o needs a value"},
        {ZUBVIEW_BIN, {"--dump=a", "--dump=b"}, "--dump given twice"},
        {ZUBVIEW_BIN, {"-L", "x", "-o", "y.svg"}, "-L goes with an archive's index"},
        {MKJOB_BIN, {"--bogus=1", "a", "b"}, "unknown option --bogus=1"},
        {MKJOB_BIN, {"-x", "a", "b"}, "unknown option -x"},
        {MKJOB_BIN, {"a", "-o"}, "-o needs a value"},
        {MKJOB_BIN, {}, "no LISTING given"},
        {MKJOB_BIN, {"a"}, "no JOBFILE given"},
        {MKJOB_BIN, {"a", "b", "c"}, "too many arguments"},
        {MKJOB_BIN, {"a", "b", "-o", "c"}, "too many arguments"},
    };
    for (const Case& c : cases) {
        // The program's path has to come first in the vector; the case's own arguments follow it
        // unchanged and in order.
        std::vector<std::string> argv{c.bin};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_process(argv);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.err << " not in: " << r.err;
        // The reason belongs on standard error alone, so that a pipe reading the tool's output
        // never receives an error message as data.
        EXPECT_EQ(r.out, "") << c.err;
    }
    // Nothing asked at all: a hint, not the whole usage.
    const auto bare = run_process({ZUBVIEW_BIN});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err, "Try 'zubview --help' for more information.\n");
}

// With a second argument the options are operands of the batch contract:
// a job file named --help, missing, fails silently with status 0.
TEST(Zub3totd, OptionsCountOnlyAsTheOneArgument) {
    ScratchDir dir;
    for (const char* option : {"--help", "--version"}) {
        // The same two words that print a text and succeed when given alone are read here as the
        // job file's name, with out.plt as the file to write.
        const auto r = run_process({ZUB3TOTD_BIN, option, (dir / "out.plt").string()});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_EQ(r.err, "") << option;
        // Silence and status 0 could also come from a conversion that worked, so the missing
        // output file is what shows that nothing was converted.
        EXPECT_FALSE(exists(dir / "out.plt")) << option;
    }
}

TEST(Mkjob, EveryFormOfTheArgumentsWritesTheSameJob) {
    ScratchDir dir;
    // A listing whose name looks like an option reaches mkjob only after --.
    const std::string text = "name Form\nmeasure 2000\n16 0 1 2\n17 1 30 40\n";
    write_text(dir / "-l.txt", text);
    // The same text under a second name shows that the listing's file name leaves no trace in the
    // job, since the results are compared byte for byte.
    write_text(dir / "l.txt", text);
    const std::string listing = (dir / "-l.txt").string();
    // This run with two plain operands makes the reference that the other forms are measured
    // against, so a failure here ends the test.
    ASSERT_EQ(run_process({MKJOB_BIN, "--", listing, (dir / "ref.job").string()}).status, 0);
    const auto ref = read_bytes(dir / "ref.job");
    // The size is 314 bytes plus 12 for each of the two numbered lines in the listing, 338 in all.
    // Adding a numbered line to the text changes this sum.
    ASSERT_EQ(ref.size(), 314u + 2 * 12);

    const auto out = [&dir](const char* name) { return (dir / name).string(); };
    // The forms cover an option after the operand, a short option before it, and a long option
    // with its value joined by "=" or given as the next word.
    const std::vector<std::vector<std::string>> forms = {
        {(dir / "l.txt").string(), "-o", out("a.job")},
        {"-o", out("b.job"), "--", listing},
        {"--output=" + out("c.job"), "--", listing},
        {"--output", out("d.job"), "--", listing},
    };
    // Entry i must be the file that forms[i] writes. Each form has a file of its own, so one that
    // writes nothing cannot pass on the output of another.
    const char* names[] = {"a.job", "b.job", "c.job", "d.job"};
    for (size_t i = 0; i < forms.size(); ++i) {
        std::vector<std::string> argv{MKJOB_BIN};
        argv.insert(argv.end(), forms[i].begin(), forms[i].end());
        EXPECT_EQ(run_process(argv).status, 0) << names[i];
        EXPECT_EQ(read_bytes(dir / names[i]), ref) << names[i];
    }
    // Standard input to standard output.
    const auto piped = run_process({MKJOB_BIN, "-", "-o", "-"}, dir / "-l.txt");
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The captured text is turned into bytes to match what read_bytes returns; the job must come
    // through standard output without a single byte changed or added.
    EXPECT_EQ(std::vector<uint8_t>(piped.out.begin(), piped.out.end()), ref);
}

TEST(Zubview, LongOptionsTakeTheirValueEitherWay) {
    ScratchDir dir;
    const std::string job = (dir / "j.job").string();
    write_text(dir / "j.txt", "name View\nmeasure 1000\n16 0 0 0\n17 0 50 50\n");
    // The job is made by mkjob rather than kept as a fixture, so this test also depends on mkjob
    // working and stops here when it does not.
    ASSERT_EQ(run_process({MKJOB_BIN, (dir / "j.txt").string(), job}).status, 0);
    const auto joined = run_process({ZUBVIEW_BIN, "--dump=" + job});
    const auto apart = run_process({ZUBVIEW_BIN, "--dump", job});
    EXPECT_EQ(joined.status, 0) << joined.err;
    // The listing again has two numbered lines, so the size is 314 + 2 * 12 = 338, the same sum as
    // in the mkjob test.
    EXPECT_NE(joined.out.find("job file, 338 bytes"), std::string::npos) << joined.out;
    EXPECT_EQ(joined.out, apart.out);
    // A value of "-" sends the drawing to standard output, and "--" ends the options before the
    // job's path.
    const auto svg = run_process({ZUBVIEW_BIN, "--output=-", "--", job});
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
}

// Each entry is a name, a dot and a one-digit section. The SEE ALSO test builds its names in the
// same form and compares them with this list, so a new page must be added here and named in the
// other pages.
const std::vector<std::string> man_pages = {"zub3totd.1", "zubview.1", "mkjob.1", "zubmigrate.1",
                                            "zub3totd.5"};

TEST(ManPages, FormatWithoutWarningsAndCarryTheVersion) {
    const std::string groff = on_path("groff");
    const std::string man = on_path("man");
    // man keeps a database file of its own in TMPDIR and leaves it there.
    const test_support::ScratchDir man_tmp("zub-man");
    // Going through env sets TMPDIR for the one man process and leaves the environment of the test
    // program alone.
    const std::string env = on_path("env");
    for (const std::string& page : man_pages) {
        const path source = path(ZUB_SOURCE_DIR) / "man" / page;
        // With -z groff formats the page but prints nothing, and -ww turns on all its warnings, so
        // whatever appears on standard error is a complaint.
        const auto g = run_process({groff, "-ww", "-z", "-man", source.string()});
        EXPECT_EQ(g.status, 0) << page;
        // Warnings alone need not change the exit status, so the empty error output is checked
        // apart from it.
        EXPECT_EQ(g.err, "") << page;
        const auto m = run_process(
            {env, "TMPDIR=" + man_tmp.path().string(), man, "--warnings", "-l", source.string()});
        EXPECT_EQ(m.status, 0) << page << ": " << m.err;
        EXPECT_EQ(m.err, "") << page;
        EXPECT_NE(m.out.find("NAME"), std::string::npos) << page;
        const std::string text = read_text(source);
        // The quotes are part of the text sought, so the version has to end where ZUB_VERSION
        // ends; a longer one that merely begins the same way does not pass.
        EXPECT_NE(text.find("\"zub3totd " ZUB_VERSION "\""), std::string::npos)
            << page << " names another version";
    }
}

// Read as a user reads them: a DOS path shows single backslashes, and each
// page's SEE ALSO names every other page.
TEST(ManPages, RenderDosPathsAndSeeEveryOtherPage) {
    const std::string man = on_path("man");
    const test_support::ScratchDir man_tmp("zub-man");
    const std::string env = on_path("env");
    // The width of 200 columns leaves room for the lines searched below, so that a path is less
    // likely to be broken in two. Only the rendered text is returned; a failed run shows up as
    // text not found.
    const auto rendered = [&](const std::string& page) {
        const path source = path(ZUB_SOURCE_DIR) / "man" / page;
        return run_process({env, "TMPDIR=" + man_tmp.path().string(), "MANWIDTH=200", man, "-l",
                            source.string()})
            .out;
    };
    const std::string converter = rendered("zub3totd.1");
    // The doubled backslashes are C++ escapes: the page must show single ones. The blanks and the
    // comma around each path pin down where it starts and ends.
    for (const char* dos_path : {" C:\\windows\\hbn,", " \\jobs\\NNNN.job "}) {
        EXPECT_NE(converter.find(dos_path), std::string::npos) << dos_path << " in:\n" << converter;
    }
    for (const std::string& page : man_pages) {
        EXPECT_EQ(rendered(page).find("\\\\"), std::string::npos) << page << " shows a doubled \\";

        const std::string text = read_text(path(ZUB_SOURCE_DIR) / "man" / page);
        const size_t see_also = text.find("\n.SH SEE ALSO\n");
        ASSERT_NE(see_also, std::string::npos) << page;
        std::set<std::string> named;
        // The heading with its two line ends is 14 characters long, so the text begins with the
        // first line below it. Reading stops at the next .SH or at the end of the page.
        std::istringstream lines(text.substr(see_also + 14));
        for (std::string line; std::getline(lines, line) && line.rfind(".SH", 0) != 0;) {
            // ".BR name (N)," names the page name.N.
            if (line.rfind(".BR ", 0) == 0 && line.find(" (") != std::string::npos) {
                const size_t open = line.find(" (");
                // In ".BR mkjob (1)," the " (" is at 9, so five characters from 4 give "mkjob" and
                // the one at 11 gives "1", together "mkjob.1". Only one character of the section
                // is taken.
                named.insert(line.substr(4, open - 4) + "." + line.substr(open + 2, 1));
            }
        }
        std::set<std::string> others(man_pages.begin(), man_pages.end());
        // With the page itself taken out, the comparison fails for a page left out, for an unknown
        // one, and for a page that names itself.
        others.erase(page);
        EXPECT_EQ(named, others) << page;
    }
}

// The Debian package's version is the project's.
TEST(Package, DebianChangelogCarriesTheVersion) {
    const auto r =
        run_process({on_path("dpkg-parsechangelog"), "-l",
                     std::string(ZUB_SOURCE_DIR) + "/debian/changelog", "-S", "Version"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The match is exact up to the line end, so a changelog version with a packaging suffix such
    // as "-1" would fail.
    EXPECT_EQ(r.out, std::string(ZUB_VERSION) + "\n");
}

// Each program's page and completion offer exactly the long options its
// --help lists.
TEST(ManPages, AndCompletionListTheOptionsOfHelp) {
    const std::string bash = on_path("bash");
    for (const Program& p : programs) {
        const std::set<std::string> help = long_options(help_of(p));
        // Without this check an empty or broken help text could agree with an equally empty page
        // or completion and pass.
        ASSERT_TRUE(help.count("--help") && help.count("--version")) << p.name;
        const std::string page = read_text(path(ZUB_SOURCE_DIR) / "man" / (p.name + ".1"));
        // The page is scanned as roff source, where hyphens may be written "\-". Every long option
        // it mentions counts, even one quoted from some other program.
        EXPECT_EQ(long_options(page), help) << p.name;

        // The script acts out a user who typed the program's name and "--" and then asked for
        // completion: word 1 is the one being completed. It calls the function named "_" plus the
        // program and prints one candidate per line.
        const std::string script = "source '" ZUB_SOURCE_DIR "/completion/" + p.name +
                                   "'; COMP_WORDS=(" + p.name + " --); COMP_CWORD=1; _" + p.name +
                                   "; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const auto r = run_process({bash, "-c", script});
        EXPECT_EQ(r.status, 0) << p.name << ": " << r.err;
        std::set<std::string> offered;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // A candidate such as "--dump=" is cut before its "=" to match the form long_options
            // gives. Without "=" the search returns npos and the line is kept whole. If nothing is
            // offered, printf still prints one empty line, which then fails the comparison.
            offered.insert(line.substr(0, line.find('=')));
        }
        EXPECT_EQ(offered, help) << p.name;
    }
}

} // namespace
