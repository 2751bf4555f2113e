#include "ui_fixture.h"

namespace {

fname_rec* node(const char* name, unsigned char tag = 0) {
    fname_rec* n = new fname_rec{};
    std::strcpy(n->cName, name);
    n->cHeader[0] = tag;
    return n;
}

std::string names(fname_rec* head) {
    std::string s;
    for (fname_rec* n = head; n != nullptr; n = n->pNext) {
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
            insert_fname(list, node(name, tag));
        }
        EXPECT_EQ(names(list.head), c.listed);
        EXPECT_EQ(list.iLi_num_names, static_cast<int16_t>(c.inserted.size()));
        free_fnames(list);
        EXPECT_EQ(list.head, nullptr);
        EXPECT_EQ(list.iLi_num_names, 0);
    }
}

TEST_F(UiTest, LookupsByIndexAndName) {
    NameList list;
    for (const char* n : {"0010", "0002", "0001"}) {
        insert_fname(list, node(n));
    }
    fname_rec* head = list.head;
    struct Case {
        const char* name;
        int index;
        uint8_t not_found;
    };
    const Case cases[] = {
        {"0001", 0, 0}, {"0002", 1, 0}, {"0010", 2, 0}, {"0003", 0, 1}, {"", 0, 1}};
    for (const Case& c : cases) {
        list.cNot_found = 7;
        EXPECT_EQ(find_name_index(list, c.name), c.index) << c.name;
        EXPECT_EQ(list.cNot_found, c.not_found) << c.name;
    }
    NameList upper;
    insert_fname(upper, node("ABC"));
    EXPECT_EQ(find_name_index(upper, "abc"), 0);
    EXPECT_EQ(upper.cNot_found, 0);
    free_fnames(upper);

    EXPECT_STREQ(find_name(head, 0)->cName, "0001");
    EXPECT_STREQ(find_name(head, 2)->cName, "0010");
    EXPECT_EQ(find_name(head, 3), nullptr);
    EXPECT_EQ(find_name(head, -1), nullptr);
    EXPECT_EQ(find_name(nullptr, 0), nullptr);
    free_fnames(list);
}

TEST_F(UiTest, ShowListCellsAndBlankTail) {
    NameList list;
    fname_rec* a = node("0001");
    std::memcpy(a->cHeader, "Bracket", 7);
    fname_rec* b = node("0002");
    std::memcpy(b->cHeader, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26); // no zero byte
    insert_fname(list, b);
    insert_fname(list, a);
    fname_rec* head = list.head;

    for (int r = 0; r < 25; ++r) {
        screen.cv_message(static_cast<int16_t>(r), 0, 0, 80, "%s", std::string(80, 'x').c_str());
    }
    show_list(screen, head, 0, 1, 4, 9, 0);
    EXPECT_EQ(row(9, 0, 64), pad("0001      Bracket", 64));
    EXPECT_EQ(row(10, 0, 64), pad("0002      ABCDEFGHIJKLMNOPQRSTUVWXYZ", 64));
    EXPECT_EQ(row(11, 0, 64), std::string(64, ' '));
    EXPECT_EQ(row(12, 0, 64), std::string(64, ' '));
    EXPECT_EQ(row(13, 0, 64), std::string(64, 'x'));
    EXPECT_EQ(row(9, 64, 16), std::string(16, 'x'));
    EXPECT_EQ(con.row_colours(9), std::string(80, '.'));

    // Two columns; a first position beyond the end gives only blank cells.
    show_list(screen, head, 1, 2, 1, 14, 0);
    EXPECT_EQ(row(14, 0, 64), pad("0002      ABCDEFGHIJKLMNOPQRSTUVWXYZ", 64));
    EXPECT_EQ(row(14, 64, 16), std::string(16, ' '));
    show_list(screen, head, 5, 1, 2, 9, 0);
    EXPECT_EQ(row(9, 0, 64), std::string(64, ' '));
    EXPECT_EQ(row(10, 0, 64), std::string(64, ' '));

    // A long name fills the first column wider than 7.
    NameList wide;
    fname_rec* w = node("ABCDEFGHIJKL");
    std::memcpy(w->cHeader, "n", 1);
    insert_fname(wide, w);
    show_list(screen, wide.head, 0, 1, 1, 15, 0);
    EXPECT_EQ(row(15, 0, 64), pad("ABCDEFGHIJKL   n", 64));
    free_fnames(wide);
    free_fnames(list);
}

TEST_F(UiTest, MakeFListReadsHeadersFromTheDriveMap) {
    write_bytes(jobs() / "0010.JOB", simple_job_bytes("Tenth"));
    write_bytes(jobs() / "0002.job", simple_job_bytes("Second"));
    write_bytes(jobs() / "0001.job", {'S', 'h', 'o', 'r', 't'}); // shorter than 26 bytes
    write_bytes(jobs() / "ABCDEFGHIJKLM.job", simple_job_bytes("thirteen before the dot"));
    write_bytes(jobs() / "notes.txt", simple_job_bytes("not a job"));

    NameList list;
    fname_rec* head =
        make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
    std::string listed;
    for (fname_rec* n = head; n != nullptr; n = n->pNext) {
        listed += std::string(listed.empty() ? "" : ",") + n->cName;
    }
    EXPECT_EQ(listed, "0001,0002,0010");
    EXPECT_EQ(list.iLi_num_names, 3);
    unsigned char short_hdr[26] = {'S', 'h', 'o', 'r', 't'};
    EXPECT_EQ(std::memcmp(find_name(head, 0)->cHeader, short_hdr, 26), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(find_name(head, 1)->cHeader), "Second");
    EXPECT_STREQ(reinterpret_cast<const char*>(find_name(head, 2)->cHeader), "Tenth");
    free_fnames(list);

    // Names only: the headers stay zero.
    head = make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", 0);
    EXPECT_EQ(list.iLi_num_names, 3);
    EXPECT_EQ(find_name(head, 1)->cHeader[0], 0);
    free_fnames(list);

    EXPECT_EQ(
        make_f_list(list, drives, screen, text, "C:", "\\nowhere", "*", ".job", FLIST_HEADERS),
        nullptr);
    EXPECT_EQ(list.iLi_num_names, 0);
    EXPECT_EQ(con.bells(), 0);
}

TEST_F(UiTest, MakeFNameKeepsAnUnreadableFileWithZeroHeader) {
    NameList list;
    auto make_name = [&](const char* file, int16_t flags) {
        return make_f_name(list, drives, screen, text, "C:", "\\jobs", file, flags);
    };
    EXPECT_EQ(make_name("0099.job", FLIST_HEADERS), 1);
    fname_rec* head = list.head;
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->cName, "0099");
    EXPECT_EQ(std::memcmp(head->cHeader, std::string(26, '\0').data(), 26), 0);
    // Thirteen characters before the dot are passed over, not cut.
    EXPECT_EQ(make_name("0123456789012.job", 0), 1);
    EXPECT_EQ(list.iLi_num_names, 1);
    EXPECT_EQ(make_name("012345678901.job", 0), 1);
    EXPECT_EQ(list.iLi_num_names, 2);
    EXPECT_STREQ(find_name(list.head, 1)->cName, "012345678901");
    // The name ends at the first dot.
    EXPECT_EQ(make_name("x.y.job", 0), 1);
    EXPECT_STREQ(find_name(list.head, 2)->cName, "x");
    free_fnames(list);
}

TEST_F(UiTest, OutOfMemoryAtTheHundredthFileKeepsNinetyNine) {
    for (int n = 1; n <= 120; ++n) {
        make_job(n);
    }
    NameList list;
    list.node_budget = 99;
    con.push_key('k'); // must not be consumed: the report does not wait
    fname_rec* head =
        make_f_list(list, drives, screen, text, "C:", "\\jobs", "*", ".job", FLIST_HEADERS);
    EXPECT_EQ(list.iLi_num_names, 99);
    int count = 0;
    std::string prev;
    for (fname_rec* n = head; n != nullptr; n = n->pNext, ++count) {
        EXPECT_LT(prev, std::string(n->cName));
        prev = n->cName;
    }
    EXPECT_EQ(count, 99);
    EXPECT_EQ(row(20), pad("*** ERROR *** Out of Memory.", 80));
    EXPECT_EQ(con.bells(), 1);
    EXPECT_EQ(con.keys_left(), 1u);
    free_fnames(list);
}

} // namespace

namespace {

TEST_F(UiTest, ListingOrderIsTheWalksWhateverTheSearchOrder) {
    const char* files[] = {"b.job",    "B1.JOB", "a.job", "A.JOB",    "_x.job", "0002.job",
                           "0001.Job", "b1.job", "z.job", "0010.job", "Ab.job", "aB.JOB"};
    for (const char* f : files) {
        write_bytes(jobs() / f, simple_job_bytes(f));
    }
    NameList built_list;
    fname_rec* built =
        make_f_list(built_list, drives, screen, text, "C:", "\\jobs", "*", ".job", 0);
    NameList walked_list;
    for (const std::string& f : drives.find_files("C:\\jobs\\*.job")) {
        make_f_name(walked_list, drives, screen, text, "C:", "\\jobs", f.c_str(), 0);
    }
    fname_rec* walked = walked_list.head;
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (fname_rec* n = built; n != nullptr; n = n->pNext) {
        a.push_back(n->cName);
    }
    for (fname_rec* n = walked; n != nullptr; n = n->pNext) {
        b.push_back(n->cName);
    }
    EXPECT_EQ(a.size(), 12u);
    EXPECT_EQ(a, b);
    free_fnames(built_list);
    free_fnames(walked_list);
}

} // namespace
