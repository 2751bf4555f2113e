// Names printed for people: plain names unchanged, every other name quoted
// so that it carries no control byte and no invalid UTF-8, and reads back
// through a shell as the same bytes.
#include "quote_name.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using zub3::plain_name;
using zub3::quote_name;

namespace {

// Nothing in the quoted text a terminal would act on.
bool safe_to_print(const std::string& s) {
    return zub3::plain_name(s);
}

TEST(QuoteName, CasesAsAReaderChecksThem) {
    struct Case {
        std::string name, quoted;
    };
    const Case cases[] = {
        {"0001.job", "0001.job"},
        {"site A/Müller 0001.JOB", "site A/Müller 0001.JOB"}, // UTF-8 and spaces print
        {"it's.job", "it's.job"},
        {"a\x1b[2Jb", "'a'$'\\033''[2Jb'"},                             // ESC
        {"x\x1b]0;owned\a.job", "'x'$'\\033'']0;owned'$'\\007''.job'"}, // OSC title, BEL
        {"two\nlines", "'two'$'\\012''lines'"},
        {"back\rover", "'back'$'\\015''over'"},
        {"del\x7f", "'del'$'\\177'"},
        {"M\xFCller.job", "'M'$'\\374''ller.job'"}, // Latin-1, not UTF-8
        {"c1\xC2\x9B"
         "31m",
         "'c1'$'\\302'$'\\233''31m'"},                // U+009B, a C1 CSI
        {"\xC0\xAF", "$'\\300'$'\\257'"},             // an overlong slash
        {"\xED\xA0\x80", "$'\\355'$'\\240'$'\\200'"}, // a surrogate
        {"it's\n", "'it'\\''s'$'\\012'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote_name(c.name), c.quoted) << c.quoted;
        EXPECT_EQ(plain_name(c.name), c.name == c.quoted) << c.quoted;
        EXPECT_TRUE(safe_to_print(quote_name(c.name))) << c.quoted;
    }
}

// Random names of hostile bytes: the quoted form prints safely, and bash
// reads it back as the original bytes.
TEST(QuoteName, RandomNamesReadBackThroughTheShell) {
    std::mt19937 rng(20261225);
    const std::string alphabet = "ab'\" \\$\x1b\n\r\t\x7f\x9b\xc2\xe2\x80\xff";
    std::string script;
    std::string want;
    for (int n = 0; n < 300; ++n) {
        std::string name;
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) {
            name += alphabet[rng() % alphabet.size()];
        }
        const std::string quoted = quote_name(name);
        ASSERT_TRUE(safe_to_print(quoted)) << quoted;
        // A plain name is printed as it stands; the test quotes it itself to
        // pass it through the shell as one word.
        std::string word = quoted;
        if (plain_name(name)) {
            word = "'";
            for (const char c : name) {
                word += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            word += "'";
        }
        script += "printf '%s/' " + word + "\n";
        want += name + "/";
    }
    test_support::ScratchDir dir("zub-quote");
    test_support::write_text(dir / "names.sh", script);
    const auto r =
        test_support::run_process({test_support::on_path("bash"), (dir / "names.sh").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
}

} // namespace
