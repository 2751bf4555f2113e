// The one case fold: the 26 letters only, whatever the locale, so that DOS
// names and code-page-437 bytes above 127 compare as they are written.
#include "ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

using zub3::ascii_iequal;
using zub3::ascii_lower;
using zub3::ascii_upper;

namespace {

TEST(AsciiCase, OnlyTheLettersFold) {
    for (int c = -128; c < 512; ++c) {
        const bool capital = c >= 'A' && c <= 'Z';
        const bool small = c >= 'a' && c <= 'z';
        EXPECT_EQ(ascii_lower(c), capital ? c + 32 : c) << c;
        EXPECT_EQ(ascii_upper(c), small ? c - 32 : c) << c;
    }
    EXPECT_EQ(ascii_lower(static_cast<char>('\xC9')), '\xC9'); // a negative char as it is
    EXPECT_EQ(ascii_lower(static_cast<unsigned char>(0xC9)), 0xC9);
}

TEST(AsciiCase, EqualIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"0001.JOB", "0001.job", true}, {"", "", true},
        {"Jobs", "jOBS", true},         {"job", "jobs", false}, // lengths differ
        {"@[`{", "`{@[", false}, // the neighbours of the letters do not fold
        {"\x82", "\x90", false}, // code-page-437 e acute and E acute stay apart
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii_iequal(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(ascii_iequal(std::string_view("a\0b", 3), std::string_view("A\0B", 3)));
    EXPECT_FALSE(ascii_iequal(std::string_view("a\0b", 3), std::string_view("A\0C", 3)));
}

} // namespace
