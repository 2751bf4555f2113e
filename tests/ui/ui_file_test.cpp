/*
 * Tests the sorted name list, the directory listing built on it and the drawing of a page of
 * names. A list is filled either directly through insert_fname or from files written below the
 * scratch drive C, then read back along its links, by position or by name. The drawing tests
 * compare console cells, and the out-of-memory tests set a node budget so that insertion fails at
 * a known point. In the last test a plain walk over a vector gives the reference order for both
 * ways of filling a list from a search.
 */
#include "ui_fixture.h"

#include "ascii_case.h"

#include <random>
#include <set>

namespace {

// A node of that name whose header starts with the tag byte.
bool insert(NameList& list, const char* name, unsigned char tag = 0) {
    // The initialiser sets the first byte and leaves the others zero, so a tag of 0 gives an
    // all-zero header.
    unsigned char header[FHEADER_SIZE] = {tag};
    return list.insert_fname(name, header);
}

// Joins the names in link order with commas, adding a slash and the first header byte where that
// byte is not zero. The tag tells equal names apart: w, X1 tagged 'b' and x1 tagged 'a' give
// "w,X1/b,x1/a".
std::string names(const NameList& list) {
    std::string s;
    for (const fname_rec* n = list.head(); n != nullptr; n = n->pNext) {
        s += std::string(s.empty() ? "" : ",") + n->cName;
        if (n->cHeader[0] != 0) {
            s += std::string("/") + static_cast<char>(n->cHeader[0]);
        }
    }
    return s;
}

TEST_F(UiTest, InsertionKeepsAscendingOrderIgnoringCase) {
    struct Case {
        std::vector<std::pair<const char*, unsigned char>> inserted;
        const char* listed;
    };
    // The "_A" case fixes the direction of folding: the underscore (0x5F) sorts before 'b' (0x62)
    // but after 'B' (0x42), so "_A,B" comes out only when names are compared in lower case.
    const Case cases[] = {
        {{{"0010", 0}, {"0002", 0}, {"0001", 0}}, "0001,0002,0010"},
        {{{"B", 0}, {"_A", 0}}, "_A,B"},
        {{{"2", 0}, {"10", 0}}, "10,2"}, // characters, not numbers
        {{{"abc", 0}, {"ABD", 0}, {"Abb", 0}}, "Abb,abc,ABD"},
        {{{"x1", 'a'}, {"X1", 'b'}, {"w", 0}}, "w,X1/b,x1/a"}, // an equal name goes first
        {{{"ab", 0}, {"a", 0}, {"abc", 0}}, "a,ab,abc"},
    };
    for (const Case& c : cases) {
        NameList list;
        for (auto [name, tag] : c.inserted) {
            EXPECT_TRUE(insert(list, name, tag));
        }
        EXPECT_EQ(names(list), c.listed);
        EXPECT_EQ(list.iLi_num_names(), static_cast<int64_t>(c.inserted.size()));
        // Each position holds the node the links reach there.
        int64_t pos = 0;
        for (const fname_rec* n = list.head(); n != nullptr; n = n->pNext, ++pos) {
            EXPECT_EQ(list.find_name(pos), n) << c.listed << " at " << pos;
        }
        list.free_fnames();
        EXPECT_EQ(list.head(), nullptr);
        EXPECT_EQ(list.iLi_num_names(), 0);
    }
}

TEST_F(UiTest, LookupsByIndexAndName) {
    NameList list;
    // Sorted, these stand at positions 0 to 3 as 0001, 0002, 0002, 0010.
    for (const char* n : {"0010", "0002", "0001", "0002"}) {
        insert(list, n);
    }
    // An absent name gives index 0, just as a hit on the first node does, so only cNot_found tells
    // "0000" from "0001". Of the two equal names the first is found, at 1. "001" and "00100" show
    // that a shared beginning is not a match.
    struct Case {
        const char* name;
        int64_t index;
        uint8_t not_found;
    };
    // Found and absent in turn: each lookup sets the flag afresh.
    const Case cases[] = {{"0003", 0, 1},  {"0001", 0, 0}, {"", 0, 1},    {"0002", 1, 0},
                          {"00100", 0, 1}, {"0010", 3, 0}, {"001", 0, 1}, {"0000", 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(list.find_name_index(c.name), c.index) << c.name;
        EXPECT_EQ(list.cNot_found(), c.not_found) << c.name;
    }
    NameList upper;
    insert(upper, "ABC");
    EXPECT_EQ(upper.find_name_index("abc"), 0);
    EXPECT_EQ(upper.cNot_found(), 0);
    upper.free_fnames();

    EXPECT_STREQ(list.find_name(0)->cName, "0001");
    EXPECT_STREQ(list.find_name(3)->cName, "0010");
    // Four nodes make 0 to 3 the valid positions; one past the end, a negative position and an
    // empty list all give null.
    EXPECT_EQ(list.find_name(4), nullptr);
    EXPECT_EQ(list.find_name(-1), nullptr);
    EXPECT_EQ(NameList().find_name(0), nullptr);
    list.free_fnames();
}

// Past 32,767 nodes a 16-bit count wraps negative: the count, the positions
// and the pages derived from them must not.
TEST_F(UiTest, CountsAndPositionsPastSixteenBits) {
    // Above 65,536 as well, so that an unsigned 16-bit count would wrap too.
    constexpr int64_t COUNT = 70000;
    NameList list;
    for (int64_t n = 0; n < COUNT; ++n) {
        char name[8];
        // Zero-padding to five digits makes text order equal number order, so the name of each
        // node is also its position.
        std::snprintf(name, sizeof name, "%05ld", static_cast<long>(n));
        ASSERT_TRUE(insert(list, name));
    }
    EXPECT_EQ(list.iLi_num_names(), COUNT);
    // These lie on both sides of the signed and the unsigned 16-bit limits, plus the last node.
    // Cut to 16 bits, position 65536 would become 0 and find "00000".
    for (int64_t pos :
         {int64_t{32767}, int64_t{32768}, int64_t{65535}, int64_t{65536}, COUNT - 1}) {
        char name[8];
        std::snprintf(name, sizeof name, "%05ld", static_cast<long>(pos));
        ASSERT_NE(list.find_name(pos), nullptr) << pos;
        EXPECT_STREQ(list.find_name(pos)->cName, name);
        EXPECT_EQ(list.find_name_index(name), pos);
        EXPECT_EQ(list.cNot_found(), 0);
    }
    EXPECT_EQ(list.find_name(COUNT), nullptr);
    EXPECT_EQ(list.find_name(COUNT - 1)->pNext, nullptr);
    // The last page: the last five names, then blank cells.
    show_list(screen, list, COUNT - 5, 1, 8, 9, 0);
    // The page starts at position 69995 on row 9, so the fifth name lands on row 13 and row 14 is
    // the first blank one.
    EXPECT_EQ(row(9, 0, 64), pad("69995", 64));
    EXPECT_EQ(row(13, 0, 64), pad("69999", 64));
    EXPECT_EQ(row(14, 0, 64), std::string(64, ' '));
}

TEST_F(UiTest, ShowListCellsAndBlankTail) {
    NameList list;
    unsigned char a[FHEADER_SIZE] = {'B', 'r', 'a', 'c', 'k', 'e', 't'};
    unsigned char b[FHEADER_SIZE];
    std::memcpy(b, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26); // no zero byte
    list.insert_fname("0002", b);
    list.insert_fname("0001", a);

    for (int r = 0; r < 25; ++r) {
        // Fills the whole screen with 'x' first, so that a cell blanked by show_list can be told
        // from one it never touched.
        screen.cv_message(static_cast<int16_t>(r), 0, 0, 80, "%s", std::string(80, 'x').c_str());
    }
    show_list(screen, list, 0, 1, 4, 9, 0);
    // A name shorter than 7 is padded to 7 and three blanks follow, which puts the header at
    // column 10.
    EXPECT_EQ(row(9, 0, 64), pad("0001      Bracket", 64));
    // With no zero byte to end it, the header must be cut by its length: 26 letters, then blanks.
    EXPECT_EQ(row(10, 0, 64), pad("0002      ABCDEFGHIJKLMNOPQRSTUVWXYZ", 64));
    EXPECT_EQ(row(11, 0, 64), std::string(64, ' '));
    EXPECT_EQ(row(12, 0, 64), std::string(64, ' '));
    // Four rows were asked for from row 9, so row 13 keeps its 'x', and so do columns 64 to 79
    // beside a single column.
    EXPECT_EQ(row(13, 0, 64), std::string(64, 'x'));
    EXPECT_EQ(row(9, 64, 16), std::string(16, 'x'));
    EXPECT_EQ(con.row_colours(9), std::string(80, '.'));

    // Two columns; a first position beyond the end gives only blank cells.
    show_list(screen, list, 1, 2, 1, 14, 0);
    EXPECT_EQ(row(14, 0, 64), pad("0002      ABCDEFGHIJKLMNOPQRSTUVWXYZ", 64));
    // Position 1 is the last name, so the second cell of the row has none and is drawn blank over
    // the 'x'.
    EXPECT_EQ(row(14, 64, 16), std::string(16, ' '));
    show_list(screen, list, 5, 1, 2, 9, 0);
    EXPECT_EQ(row(9, 0, 64), std::string(64, ' '));
    EXPECT_EQ(row(10, 0, 64), std::string(64, ' '));

    // A long name fills the first column wider than 7.
    NameList wide;
    insert(wide, "ABCDEFGHIJKL", 'n');
    show_list(screen, wide, 0, 1, 1, 15, 0);
    EXPECT_EQ(row(15, 0, 64), pad("ABCDEFGHIJKL   n", 64));
    wide.free_fnames();
    list.free_fnames();
}

TEST_F(UiTest, MakeFListReadsHeadersFromTheDriveMap) {
    // The upper-case extension must still match the ".job" pattern.
    write_bytes(jobs() / "0010.JOB", simple_job_bytes("Tenth"));
    write_bytes(jobs() / "0002.job", simple_job_bytes("Second"));
    write_bytes(jobs() / "0001.job", {'S', 'h', 'o', 'r', 't'}); // shorter than 26 bytes
    write_bytes(jobs() / "ABCDEFGHIJKLM.job", simple_job_bytes("thirteen before the dot"));
    write_bytes(jobs() / "notes.txt", simple_job_bytes("not a job"));

    NameList list;
    const fname_rec* head =
        make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
    EXPECT_EQ(head, list.head());
    EXPECT_EQ(names(list), "0001/S,0002/S,0010/T"); // with the first header byte
    EXPECT_EQ(list.iLi_num_names(), 3);
    // The file has only 5 bytes, so the other 21 of the header must be zero; the initialiser here
    // supplies the same zeros.
    unsigned char short_hdr[26] = {'S', 'h', 'o', 'r', 't'};
    EXPECT_EQ(std::memcmp(list.find_name(0)->cHeader, short_hdr, 26), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(list.find_name(1)->cHeader), "Second");
    EXPECT_STREQ(reinterpret_cast<const char*>(list.find_name(2)->cHeader), "Tenth");

    // Names only, into a list still holding the last one: the headers stay zero.
    make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", 0);
    // Still 3 and not 6: make_f_list drops the old nodes before it adds new ones.
    EXPECT_EQ(list.iLi_num_names(), 3);
    EXPECT_EQ(list.find_name(1)->cHeader[0], 0);
    list.free_fnames();

    // A missing directory gives an empty list and a null head without ringing the bell.
    EXPECT_EQ(
        make_f_list(list, drives, screen, text, "C:", "\\nowhere", "*", ".job", FLIST_HEADERS),
        nullptr);
    EXPECT_EQ(list.iLi_num_names(), 0);
    EXPECT_EQ(con.bells(), 0);
}

TEST_F(UiTest, MakeFNameKeepsAnUnreadableFileWithZeroHeader) {
    NameList list;
    auto make_name = [&](const char* file, int16_t flags) {
        return make_f_name(list, drives, screen, text, "C:", "\\jobs", file, flags);
    };
    // No such file was written, so its header cannot be read; the name is listed all the same.
    EXPECT_EQ(make_name("0099.job", FLIST_HEADERS), NameAdded::added);
    const fname_rec* head = list.head();
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->cName, "0099");
    EXPECT_EQ(std::memcmp(head->cHeader, std::string(26, '\0').data(), 26), 0);
    // Thirteen characters before the dot are passed over, not cut.
    EXPECT_EQ(make_name("0123456789012.job", 0), NameAdded::passed_over);
    EXPECT_EQ(list.iLi_num_names(), 1);
    // Twelve characters are the longest name that is taken.
    EXPECT_EQ(make_name("012345678901.job", 0), NameAdded::added);
    EXPECT_EQ(list.iLi_num_names(), 2);
    EXPECT_STREQ(list.find_name(1)->cName, "012345678901");
    // The name ends at the first dot.
    EXPECT_EQ(make_name("x.y.job", 0), NameAdded::added);
    EXPECT_STREQ(list.find_name(2)->cName, "x");
    // A budget of 0 refuses the next node, while the three nodes already listed stay.
    list.set_node_budget(0);
    EXPECT_EQ(make_name("0100.job", 0), NameAdded::no_memory);
    EXPECT_EQ(list.iLi_num_names(), 3);
    list.free_fnames();
}

TEST_F(UiTest, OutOfMemoryAtTheHundredthFileKeepsNinetyNine) {
    for (int n = 1; n <= 120; ++n) {
        make_job(n);
    }
    NameList list;
    // There are 120 files, so the hundredth insertion is the first to fail.
    list.set_node_budget(99);
    con.push_key('k'); // must not be consumed: the report does not wait
    const fname_rec* head =
        make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
    EXPECT_EQ(list.iLi_num_names(), 99);
    int count = 0;
    std::string prev;
    for (const fname_rec* n = head; n != nullptr; n = n->pNext, ++count) {
        // The empty string sorts before the first name, and the strict comparison also rules out a
        // name listed twice. Which 99 files are kept is left open, as that depends on the search
        // order.
        EXPECT_LT(prev, std::string(n->cName));
        prev = n->cName;
    }
    EXPECT_EQ(count, 99);
    EXPECT_EQ(row(20), pad("*** ERROR *** Out of Memory.", 80));
    EXPECT_EQ(con.bells(), 1);
    EXPECT_EQ(con.keys_left(), 1u);
    list.free_fnames();
}

} // namespace

namespace {

// The design's insertion, as a reference: a walk from the head to the
// first name that compares greater than or equal, case ignored.
std::vector<std::string> walk_insert(const std::vector<std::string>& stems) {
    auto folded = [](std::string t) {
        for (char& c : t) {
            c = zub3::ascii_lower(c);
        }
        return t;
    };
    std::vector<std::pair<std::string, std::string>> list; // folded, as given
    for (const std::string& stem : stems) {
        const std::string key = folded(stem);
        auto at = list.begin();
        // Stops at the first key that is not less, so a new name goes in front of its equals: "b"
        // and then "B" gives B, b.
        while (at != list.end() && at->first < key) {
            ++at;
        }
        list.insert(at, {key, stem});
    }
    std::vector<std::string> given;
    for (const auto& [key, stem] : list) {
        given.push_back(stem);
    }
    return given;
}

TEST_F(UiTest, ListingOrderIsTheWalksWhateverTheSearchOrder) {
    // Names such as "a.job" and "A.JOB" must be separate files, so the host file system has to
    // distinguish case. Cut at the first dot and folded, four of the 14 become "a", two "b1" and
    // two "ab".
    const char* files[] = {"b.job",    "B1.JOB",   "a.job",   "A.JOB",  "_x.job",
                           "0002.job", "0001.Job", "b1.job",  "z.job",  "0010.job",
                           "Ab.job",   "aB.JOB",   "a.b.job", "A.c.job"};
    for (const char* f : files) {
        write_bytes(jobs() / f, simple_job_bytes(f));
    }
    std::vector<std::string> search_stems;
    NameList walked_list;
    // The order among equal names depends on the search order, so the stems are recorded as the
    // search returns them. make_f_list searches again by itself, and the comparison relies on both
    // searches giving the same order.
    for (const std::string& f : drives.find_files("C:\\jobs\\*.job")) {
        search_stems.push_back(f.substr(0, f.find('.')));
        make_f_name(walked_list, drives, screen, text, "C:", "\\jobs", f.c_str(), 0);
    }
    NameList built_list;
    make_f_list(built_list, drives, screen, text, "C:", "\\jobs", "*", ".job", 0);
    auto stems = [](const NameList& list) {
        std::vector<std::string> v;
        for (const fname_rec* n = list.head(); n != nullptr; n = n->pNext) {
            v.push_back(n->cName);
        }
        return v;
    };
    const std::vector<std::string> expected = walk_insert(search_stems);
    EXPECT_EQ(expected.size(), 14u);
    EXPECT_EQ(stems(built_list), expected);
    EXPECT_EQ(stems(walked_list), expected);

    // Thousands of short names of a few letters in both cases: long runs of
    // equal names, in whatever order the search gives them.
    fs::remove_all(jobs());
    // The fixed seed gives the same set of names on every run.
    std::mt19937 random(7);
    const std::string letters = "aAbB_0";
    std::set<std::string> made;
    // The set drops repeated file names, so the loop runs until there are 3000 different files.
    while (made.size() < 3000) {
        std::string stem(1 + random() % 5, ' ');
        for (char& c : stem) {
            c = letters[random() % letters.size()];
        }
        // Both endings match the search, and the stem ends at the first dot, so "aA.job" and
        // "aA.x.JOB" are equal even without folding.
        made.insert(stem + (random() % 2 ? ".job" : ".x.JOB"));
    }
    test_support::write_linked_files(jobs(), {made.begin(), made.end()}, {'j'});
    search_stems.clear();
    for (const std::string& f : drives.find_files("C:\\jobs\\*.job")) {
        search_stems.push_back(f.substr(0, f.find('.')));
    }
    make_f_list(built_list, drives, screen, text, "C:", "\\jobs", "*", ".job", 0);
    // The 14 names of the first listing are gone from the reused list.
    EXPECT_EQ(built_list.iLi_num_names(), 3000);
    EXPECT_EQ(stems(built_list), walk_insert(search_stems));
}

} // namespace
