// Tables and indexes on disk: every field type written and read back, the
// files checked byte by byte by the independent reader, a table and an
// index written by hand from the file layouts (src/dbase/internal.h), and
// damaged files reported with their error numbers.
#include "dbase/internal.h"
#include "crash.h"
#include "support.h"

using namespace tst;

namespace {

class Table : public ScratchDir {};

TEST_F(Table, EveryFieldTypeRoundTrips) {
    ASSERT_GE(db_create("ALL", {{"TEXT", 'C', 20, 0},
                                {"WIDE", 'C', 300, 0},
                                {"AMT", 'N', 8, 2},
                                {"WHOLE", 'N', 5, 0},
                                {"DAY", 'D', 8, 0},
                                {"OK", 'L', 1, 0},
                                {"NOTE", 'M', 10, 0}}),
              0);
    struct Row {
        const char* text;
        double amt;
        double whole;
        const char* day;
        const char* ok;
    };
    const Row rows[] = {{"Mill Lane", 1234.567, 1001, "20010305", "T"},
                        {"", -12.5, -3, "", "F"},
                        {"\x9c"
                         "5 \x82t\xe9",
                         -0.001, 99999, "19991231", "Y"}};
    for (const Row& r : rows) {
        db_blank();
        fld_put_str(f4ref("text"), r.text);
        fld_put_str(f4ref("WIDE"), std::string(299, 'w').c_str());
        fld_put_double(f4ref("Amt"), r.amt);
        fld_put_double(f4ref("WHOLE"), r.whole);
        fld_put_str(f4ref("DAY"), r.day);
        fld_put_str(f4ref("OK"), r.ok);
        fld_put_str(f4ref("NOTE"), "         1");
        ASSERT_EQ(db_append(), 0);
    }
    ASSERT_EQ(db_delete(2), 0);
    db_close_all();

    // The files as the layouts in src/dbase/internal.h describe them.
    Dbf d = read_dbf("ALL.DBF");
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.version, 0x83); // a memo field
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.hdrlen, 32 + 32 * 7 + 1);
    EXPECT_EQ(d.reclen, 1 + 20 + 300 + 8 + 5 + 8 + 1 + 10);
    ASSERT_EQ(d.fields.size(), 7u);
    EXPECT_EQ(d.fields[1].len, 300); // the 16-bit C width
    EXPECT_EQ(d.fields[2].dec, 2);
    EXPECT_EQ(d.tail, "\x1a");
    EXPECT_EQ(d.value(0, "TEXT"), "Mill Lane           ");
    EXPECT_EQ(d.value(0, "AMT"), " 1234.57");
    EXPECT_EQ(d.value(0, "WHOLE"), " 1001");
    EXPECT_EQ(d.value(0, "DAY"), "20010305");
    EXPECT_EQ(d.value(0, "OK"), "T");
    EXPECT_EQ(d.value(0, "NOTE"), "         1");
    EXPECT_EQ(d.value(1, "AMT"), "  -12.50");
    EXPECT_EQ(d.value(1, "WHOLE"), "   -3");
    EXPECT_EQ(d.value(1, "DAY"), "        ");
    EXPECT_EQ(d.value(2, "AMT"), "    0.00"); // no sign on a value that rounds to 0
    EXPECT_EQ(d.records[0][0], ' ');
    EXPECT_EQ(d.records[1][0], '*');
    EXPECT_TRUE(std::filesystem::exists("ALL.DBT"));

    // And through the engine again.
    ASSERT_GE(db_open("all"), 0);
    EXPECT_STREQ(db_name(), "all.DBF");
    ASSERT_EQ(db_go(1), 0);
    EXPECT_STREQ(fld_str(f4ref("TEXT")), "Mill Lane           ");
    EXPECT_DOUBLE_EQ(fld_double(f4ref("AMT")), 1234.57);
    EXPECT_EQ(fld_long(f4ref("WHOLE")), 1001);
    EXPECT_EQ(fld_double(f4ref("DAY")), 2451974);
    EXPECT_EQ(fld_double(f4ref("OK")), 1);
    EXPECT_EQ(fld_len(f4ref("WIDE")), 300);
    EXPECT_EQ(std::strlen(fld_str(f4ref("WIDE"))), 256u); // the shared buffer's limit
    ASSERT_EQ(db_go(2), 0);
    EXPECT_EQ(db_deleted(), 1);
    EXPECT_EQ(fld_double(f4ref("DAY")), 1e100);
    ASSERT_EQ(db_go(3), 0);
    EXPECT_STREQ(fld_str(f4ref("TEXT")), "\x9c"
                                         "5 \x82t\xe9              ");
    ASSERT_EQ(db_recall(2), 0);
    ASSERT_EQ(db_go(2), 0);
    EXPECT_EQ(db_deleted(), 0);
    FieldRef f = fld_by_number(3);
    EXPECT_STREQ(fld_name(f), "AMT");
    EXPECT_EQ(fld_type(f), 'N');
    EXPECT_EQ(fld_decimals(f), 2);
    EXPECT_EQ(fld_count(), 7);
    EXPECT_FALSE(fld_valid(fld_by_number(8)));
    EXPECT_TRUE(reported().empty());
}

TEST_F(Table, NumbersAtWidthAndDecimals) {
    ASSERT_GE(db_create("N", {{"A", 'N', 8, 2}, {"B", 'N', 4, 0}, {"C", 'C', 6, 0},
                              {"D", 'N', 18, 0}, {"E", 'N', 4, 2}}),
              0);
    struct Case {
        int field;
        double v;
        const char* text;
        const char* stored;
    };
    const Case cases[] = {
        {1, 2.675, nullptr, "    2.68"},
        {1, -9999.994, nullptr, "-9999.99"},
        {1, 1.0049999999999999, nullptr, "    1.01"}, // 1.005 as computed
        {1, 0, "1.00499999999999999", "    1.00"},   // text rounds on its own digits
        {1, 0, " -0.004 ", "    0.00"},
        {1, 99999.994, nullptr, "99999.99"},
        {2, 0, " 17 ", "  17"},
        {1, 0, "3.5", "    3.50"},
        {1, 0, "", "        "},
        {3, 0, "abcdefgh", "abcdef"},
        {3, 12.5, nullptr, "12.5  "},
        {4, 0, "999999999999999", "   999999999999999"},
        {4, 0, "100000000000000000", "100000000000000000"},
        {4, 1.2345678901234568e17, nullptr, "123456789012346000"},
        {5, 0.5, nullptr, "0.50"},
        {5, -0.25, nullptr, "-.25"},
        {5, 0, "-0.25", "-.25"},
        {5, 0, "0.996", "1.00"},                       // the carry past the point
        {1, 0, "9999.995", "10000.00"},                // and into a new digit
        {1, 0, "-0007.50", "   -7.50"},
        {1, 0, "00000000000000000000012.345", "   12.35"}, // more digits than a word holds
        {4, 0, "+000000000000000000000000001", "                 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : std::to_string(c.v));
        FieldRef f = fld_by_number(c.field);
        int rc = c.text ? fld_put_str(f, c.text) : fld_put_double(f, c.v);
        EXPECT_EQ(rc, 0);
        EXPECT_STREQ(fld_str(f), c.stored);
    }
    EXPECT_TRUE(reported().empty());
}

// A number that does not fit is refused (540, naming the field and the
// value) and the field keeps what it held: never fewer decimals, never
// asterisks, never digits a double does not hold.
TEST_F(Table, NumbersThatDoNotFitAreRefused) {
    ASSERT_GE(db_create("N", {{"A", 'N', 10, 2}, {"B", 'N', 4, 0}, {"D", 'N', 18, 0}}), 0);
    struct Case {
        int field;
        double v;
        const char* text;
        const char* value; // as reported
    };
    const Case cases[] = {
        {1, 99999999.995, nullptr, "99999999.995"},
        {1, 0, "99999999.995", "99999999.995"},
        {1, 0, "-9999999.995", "-9999999.995"},
        {1, 123456789.5, nullptr, "123456789.5"},
        {2, 12345, nullptr, "12345"},
        {2, 0, "-1000", "-1000"},
        {3, 0, "123456789012345678", "123456789012345678"},
        {1, INFINITY, nullptr, "inf"},
        {1, NAN, nullptr, "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FieldRef f = fld_by_number(c.field);
        ASSERT_EQ(fld_put_str(f, "1"), 0);
        const std::string before = fld_str(f);
        reported().clear();
        int rc = c.text ? fld_put_str(f, c.text) : fld_put_double(f, c.v);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(fld_str(f), before);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 540);
        EXPECT_EQ(reported()[0].lines, (std::vector<std::string>{fld_name(f), c.value}));
    }
    // What fld_number_check says of texts, as the importer sees them.
    struct Check {
        const char* text;
        int fits;
    };
    const Check checks[] = {
        {" 12.345 ", 0}, {"+1", 0},   {"-.5", 0},       {"5.", 0},         {"0x10", -1},
        {"0x1p3", -1},   {"inf", -1}, {"nan", -1},      {"1e3", -1},       {"1 2", -1},
        {"1.2.3", -1},   {"", -1},    {"-", -1},        {".", -1},         {"--1", -1},
        {"123456789", -2}, {"9999999.99", 0}, {"9999999.995", -2},
    };
    // fld_put_number_text says the same, and stores what fld_put_str does.
    FieldRef a = fld_by_number(1);
    for (const Check& c : checks) {
        EXPECT_EQ(fld_number_check(a, c.text), c.fits) << c.text;
        ASSERT_EQ(fld_put_str(a, "1"), 0);
        const std::string before = fld_str(a);
        std::string want = before;
        if (c.fits == 0) {
            ASSERT_EQ(fld_put_str(a, c.text), 0);
            want = fld_str(a);
            ASSERT_EQ(fld_put_str(a, "1"), 0);
        }
        reported().clear();
        EXPECT_EQ(fld_put_number_text(a, c.text), c.fits) << c.text;
        EXPECT_EQ(fld_str(a), want) << c.text;
        EXPECT_TRUE(reported().empty());
    }
    EXPECT_EQ(fld_number_check(fld_by_number(3), "1234567890123456"), -3);
    EXPECT_EQ(fld_number_check(fld_by_number(3), "1000000000000000"), 0);
}

// A table in the older Clipper layout (0x0D 0x00 after the descriptors,
// stale descriptor bytes, a stray byte after the 0x1A) and a numeric index
// with a branch over two leaves, both written byte by byte from the notes
// and under lower-case names.
TEST_F(Table, HandWrittenFilesAreReadAndKeptSound) {
    std::string h(32, '\0');
    h[0] = 0x03;
    h[1] = 101;
    h[2] = 7;
    h[3] = 14; // 2001-07-14
    w32(h, 4, 3);
    w16(h, 8, 32 * 2 + 34);
    w16(h, 10, 1 + 4 + 5);
    auto desc = [](const char* name, char type, int len, int dec) {
        std::string d(32, '\0');
        std::memcpy(d.data(), name, std::strlen(name));
        d[11] = type;
        d[12] = char(0x5a);
        d[13] = char(0x11); // stale "data address"
        d[16] = char(len);
        d[17] = char(dec);
        d[20] = 3; // Clipper's work area
        return d;
    };
    h += desc("CODE", 'C', 4, 0) + desc("QTY", 'N', 5, 1);
    h += std::string("\x0d\x00", 2);
    h += " AB1  12.5";
    h += "*CD2   3.0";
    h += " EF3 -40.2";
    h += "\x1a";
    h += "!";
    spit("hand.dbf", h);

    // Numeric index on QTY: leaf 1 (-40.2 rec 3, 3.0 rec 2), leaf 2 (12.5
    // rec 1), root branch 3 whose key is leaf 1's largest.
    std::string x(4 * 512, '\0');
    w32(x, 0, 3);
    w32(x, 4, 4);
    w16(x, 12, 8);
    w16(x, 14, 31);
    w16(x, 16, 1);
    w16(x, 18, 16);
    std::memcpy(x.data() + 24, "qty ", 4);
    auto entry = [&](size_t block, int i, uint32_t child, uint32_t rec, double key) {
        size_t off = block * 512 + 4 + size_t(i) * 16;
        w32(x, off, child);
        w32(x, off + 4, rec);
        std::memcpy(x.data() + off + 8, &key, 8);
    };
    w32(x, 512, 2);
    entry(1, 0, 0, 3, -40.2);
    entry(1, 1, 0, 2, 3.0);
    w32(x, 1024, 1);
    entry(2, 0, 0, 1, 12.5);
    w32(x, 1536, 1);
    entry(3, 0, 1, 0, 3.0);
    w32(x, 1536 + 4 + 16, 2); // the extra right-most child
    spit("hand.ndx", x);

    ASSERT_GE(db_open("HAND"), 0);
    EXPECT_EQ(db_reccount(), 3);
    int n = ndx_open("HAND");
    ASSERT_GE(n, 0);
    EXPECT_EQ(ndx_key_type(n), 'N');
    EXPECT_STREQ(ndx_expr(n), "qty ");
    std::vector<long> order;
    for (int rc = db_top(); rc == 0; rc = db_skip(1))
        order.push_back(db_recno());
    EXPECT_EQ(order, (std::vector<long>{3, 2, 1}));
    EXPECT_EQ(ndx_seek_double(3), 0);
    EXPECT_EQ(db_recno(), 2);
    EXPECT_EQ(db_deleted(), 1);
    EXPECT_STREQ(fld_str(f4ref("code")), "CD2 ");
    // Appending keeps both files sound for any reader.
    db_blank();
    fld_put_str(f4ref("CODE"), "GH4");
    fld_put_double(f4ref("QTY"), 5);
    ASSERT_EQ(db_append(), 0);
    db_close_all();
    Dbf d = read_dbf("hand.dbf");
    EXPECT_EQ(d.count, 4u);
    EXPECT_EQ(d.value(3, "QTY"), "  5.0");
    EXPECT_EQ(d.tail, "\x1a");
    Ndx i = read_ndx("hand.ndx");
    EXPECT_TRUE(i.problems.empty()) << i.problems[0];
    ASSERT_EQ(i.entries.size(), 4u);
    EXPECT_EQ(i.entries[2].rec, 4u);
    EXPECT_EQ(i.expr, "qty "); // the stored text is kept
    std::vector<std::string> problems, notes;
    EXPECT_EQ(db_check("HAND", {"HAND"}, &problems, &notes), 0)
        << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(reported().empty());
}

// Files that are damaged or are not tables or indexes at all.
TEST_F(Table, DamagedFilesAreReported) {
    ASSERT_GE(db_create("GOOD", {{"A", 'C', 3, 0}, {"B", 'N', 4, 0}}), 0);
    for (int i = 0; i < 40; ++i) {
        db_blank();
        fld_put_str(f4ref("A"), std::to_string(i).c_str());
        fld_put_double(f4ref("B"), i);
        ASSERT_EQ(db_append(), 0);
    }
    ASSERT_GE(ndx_create("GOODB", "B"), 0);
    db_close_all();
    const std::string dbf = slurp("GOOD.DBF"), ndx = slurp("GOODB.NDX");

    struct TableCase {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const TableCase tables[] = {
        {"text file", [](std::string& s) { s = "hello, world\n"; }},
        {"empty file", [](std::string& s) { s.clear(); }},
        {"header longer than the file", [](std::string& s) { w16(s, 8, 60000); }},
        {"count beyond the file", [](std::string& s) { w32(s, 4, 41); }},
        {"no terminator", [](std::string& s) { s[32 + 64] = 'X'; }},
        {"record length wrong", [](std::string& s) { w16(s, 10, 99); }},
        {"dBASE IV version", [](std::string& s) { s[0] = 0x04; }},
        {"zero-width field", [](std::string& s) { s[32 + 16] = 0; }},
        {"truncated in the header", [](std::string& s) { s.resize(40); }},
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(c.what);
        std::string s = dbf;
        c.damage(s);
        spit("BAD.DBF", s);
        reported().clear();
        EXPECT_EQ(db_open("BAD"), -1);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 200);
        EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"BAD.DBF"});
        std::vector<std::string> problems;
        EXPECT_NE(db_check("BAD", {}, &problems, nullptr), 0);
        EXPECT_FALSE(problems.empty());
    }

    reported().clear();
    EXPECT_EQ(db_open("NOSUCH"), -1);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 120);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"NOSUCH.DBF"});

    struct IndexCase {
        const char* what;
        std::function<void(std::string&)> damage;
        int number;
        bool at_open;
    };
    const IndexCase indexes[] = {
        {"root out of range", [](std::string& s) { w32(s, 0, 99); }, 320, true},
        {"block count beyond the file", [](std::string& s) { w32(s, 4, 99); }, 320, true},
        {"key length 0", [](std::string& s) { w16(s, 12, 0); }, 320, true},
        {"key length 101", [](std::string& s) { w16(s, 12, 101); }, 370, true},
        {"expression does not parse",
         [](std::string& s) { std::memcpy(s.data() + 24, "B +\0", 4); }, 530, true},
        {"expression names no field", [](std::string& s) { std::memcpy(s.data() + 24, "ZZ\0", 3); },
         580, true},
        {"logical key", [](std::string& s) { std::memcpy(s.data() + 24, "B=1\0", 4); }, 350, true},
        {"character key on a numeric index",
         [](std::string& s) { std::memcpy(s.data() + 24, "A\0", 2); }, 360, true},
        {"short file", [](std::string& s) { s.resize(100); }, 320, true},
        {"child out of range",
         [](std::string& s) {
             uint32_t root = u32(s, 0);
             w32(s, size_t(root) * 512 + 4, 77);
         },
         320, false},
        {"loop back to the root",
         [](std::string& s) {
             uint32_t root = u32(s, 0);
             w32(s, size_t(root) * 512 + 4, root);
         },
         320, false},
        {"count over the maximum", [](std::string& s) { w32(s, 512, 500); }, 320, false},
    };
    for (const auto& c : indexes) {
        SCOPED_TRACE(c.what);
        std::string s = ndx;
        c.damage(s);
        spit("GOODB.NDX", s);
        reported().clear();
        ASSERT_GE(db_open("GOOD"), 0);
        int h = ndx_open("GOODB");
        if (c.at_open) {
            EXPECT_EQ(h, -1);
        } else {
            ASSERT_GE(h, 0);
            EXPECT_LT(ndx_seek_double(0), 0);
        }
        ASSERT_FALSE(reported().empty());
        EXPECT_EQ(reported()[0].number, c.number);
        if (c.number == 320 || c.number == 350 || c.number == 360) {
            EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"GOODB.NDX"});
        }
        db_close_all();
        std::vector<std::string> problems;
        EXPECT_NE(db_check("GOOD", {"GOODB"}, &problems, nullptr), 0);
        EXPECT_FALSE(problems.empty());
    }
    spit("GOODB.NDX", ndx);
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("GOOD", {"GOODB"}, &problems, nullptr), 0);
}

// Whole records past the header's count (an append cut short) are ignored
// on opening and noted by the checker; the next append takes their place.
TEST_F(Table, RecordsPastTheCount) {
    ASSERT_GE(db_create("P", {{"A", 'C', 3, 0}}), 0);
    for (const char* v : {"one", "two"}) {
        db_blank();
        fld_put_str(f4ref("A"), v);
        ASSERT_EQ(db_append(), 0);
    }
    db_close_all();
    std::string s = slurp("P.DBF");
    w32(s, 4, 1);
    spit("P.DBF", s);
    std::vector<std::string> problems, notes;
    EXPECT_EQ(db_check("P", {}, &problems, &notes), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("1 whole records past the header's count of 1"), std::string::npos)
        << notes[0];
    ASSERT_GE(db_open("P"), 0);
    EXPECT_EQ(db_reccount(), 1);
    db_blank();
    fld_put_str(f4ref("A"), "new");
    ASSERT_EQ(db_append(), 0);
    db_close_all();
    Dbf d = read_dbf("P.DBF");
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.value(1, "A"), "new");
}

TEST_F(Table, FieldReferencesAndNames) {
    reported().clear();
    EXPECT_FALSE(fld_valid(f4ref("A")));
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 240);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"When Calling 'f4ref()'"});
    ASSERT_GE(db_create("Mixed", {{"PROJ_NO", 'N', 4, 0}}), 0);
    db_close_all();
    // Found without regard to case; an open table is only selected.
    int h = db_open("MIXED");
    ASSERT_GE(h, 0);
    EXPECT_EQ(db_open("mixed.dbf"), h);
    EXPECT_EQ(f4ref("proj_no").field, 0);
    EXPECT_EQ(f4ref(" Proj_No ").field, 0);
    reported().clear();
    EXPECT_FALSE(fld_valid(f4ref("PROJ")));
    EXPECT_FALSE(fld_valid(f4ref("")));
    EXPECT_FALSE(fld_valid(f4ref("PROJ_NO_TOO_LONG")));
    ASSERT_EQ(reported().size(), 3u);
    EXPECT_EQ(reported()[0].number, 270);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"PROJ"});
    EXPECT_TRUE(reported()[1].lines.empty());
    // Indexes: opened once, found by name, selected.
    int i = ndx_create("MIXEDP", "PROJ_NO");
    ASSERT_GE(i, 0);
    EXPECT_EQ(ndx_open("mixedp"), i);
    EXPECT_EQ(ndx_find("MIXEDP.NDX"), i);
    EXPECT_EQ(ndx_find("OTHER"), -1);
    EXPECT_EQ(ndx_current(), i);
    EXPECT_EQ(ndx_select(-1), i);
    EXPECT_EQ(ndx_current(), i); // the last opened
    EXPECT_STREQ(ndx_name(i), "MIXEDP.NDX");
    reported().clear();
    EXPECT_EQ(ndx_open("NOPE"), -1);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 120);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"NOPE.NDX"});
}

// Each table lists its own open indexes in the order they were opened; a
// closed table has none.
TEST_F(Table, OpenIndexesOfEachTable) {
    const int a = db_create("LISTA", {{"N", 'N', 4, 0}});
    ASSERT_GE(a, 0);
    const int a2 = ndx_create("LISTA2", "N");
    const int a1 = ndx_create("LISTA1", "-N");
    const int b = db_create("LISTB", {{"N", 'N', 4, 0}});
    ASSERT_GE(b, 0);
    EXPECT_EQ(ndx_list(-1), std::vector<int>{});
    const int b1 = ndx_create("LISTB1", "N");
    EXPECT_EQ(ndx_list(-1), std::vector<int>{b1});
    EXPECT_EQ(ndx_list(a), (std::vector<int>{a2, a1}));
    EXPECT_EQ(ndx_list(b), std::vector<int>{b1});
    db_close(a);
    EXPECT_EQ(ndx_list(a), std::vector<int>{});
    EXPECT_EQ(ndx_list(b), std::vector<int>{b1});
    EXPECT_EQ(ndx_list(99), std::vector<int>{});
}

// Moving off a changed record writes it first; closing writes it too.
TEST_F(Table, ChangedBufferIsWrittenBeforeMoving) {
    ASSERT_GE(db_create("W", {{"A", 'C', 3, 0}}), 0);
    FieldRef a = f4ref("A");
    for (const char* v : {"aaa", "bbb"}) {
        db_blank();
        fld_put_str(a, v);
        ASSERT_EQ(db_append(), 0);
    }
    int h = ndx_create("WA", "A");
    ASSERT_EQ(db_go(1), 0);
    fld_put_str(a, "zzz");
    ASSERT_EQ(db_go(2), 0);
    ASSERT_EQ(db_go(1), 0);
    EXPECT_STREQ(fld_str(a), "zzz");
    ndx_select(h);
    EXPECT_EQ(db_bottom(), 0);
    EXPECT_EQ(db_recno(), 1); // the index moved the entry too
    fld_put_str(a, "ccc");
    db_close_all();
    EXPECT_EQ(read_dbf("W.DBF").value(0, "A"), "ccc");
    Ndx n = read_ndx("WA.NDX");
    ASSERT_EQ(n.entries.size(), 2u);
    EXPECT_EQ(n.entries[0].key, "bbb");
    EXPECT_EQ(n.entries[1].key, "ccc");
}

} // namespace

namespace {

// A key changed while its index was closed: the next change finds the old
// key missing and reports the index out of date (and still files the record
// under its new key).
TEST_F(Table, IndexOutOfDateIsReported) {
    ASSERT_GE(db_create("O", {{"A", 'C', 3, 0}}), 0);
    db_blank();
    fld_put_str(f4ref("A"), "old");
    ASSERT_EQ(db_append(), 0);
    ASSERT_GE(ndx_create("OA", "A"), 0);
    db_close_all();
    ASSERT_GE(db_open("O"), 0);
    ASSERT_EQ(db_go(1), 0);
    fld_put_str(f4ref("A"), "mid");
    ASSERT_EQ(db_write(1), 0);
    // Without its stamp the index is taken as it is (else it would be
    // rebuilt as it opens, having been left behind by the write).
    unstamp("OA.NDX");
    ASSERT_GE(ndx_open("OA"), 0);
    reported().clear();
    fld_put_str(f4ref("A"), "new");
    EXPECT_EQ(db_write(1), 0);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 330);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"OA.NDX"});
    EXPECT_EQ(ndx_seek_str("new"), 0);
}

} // namespace

namespace {

// An index entry for a record the table no longer has.
TEST_F(Table, EntryForAMissingRecord) {
    ASSERT_GE(db_create("S", {{"A", 'N', 3, 0}}), 0);
    for (int i = 1; i <= 5; ++i) {
        db_blank();
        fld_put_double(f4ref("A"), i);
        ASSERT_EQ(db_append(), 0);
    }
    ASSERT_GE(ndx_create("SA", "A"), 0);
    db_close_all();
    std::string s = slurp("S.DBF");
    w32(s, 4, 3); // the last two records cut off
    s.resize(s.size() - 2 * 4 - 1);
    spit("S.DBF", s);
    unstamp("SA.NDX"); // taken as it is
    ASSERT_GE(db_open("S"), 0);
    ASSERT_GE(ndx_open("SA"), 0);
    reported().clear();
    EXPECT_EQ(ndx_seek_double(5), -1);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 335);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"SA.NDX"});
    EXPECT_EQ(ndx_seek_double(2), 0);
    db_close_all();
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("S", {"SA"}, &problems, nullptr), 1);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("entry for record 4, beyond the table's 3 records"),
              std::string::npos)
        << problems[0];
}

} // namespace

namespace {

// Stored numbers are read leniently: blanks, a lost value ('*'), a point
// without digits after it.
TEST(NumberText, ParsedLeniently) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"   12.50", 12.5},
        {"  -3", -3},
        {"1.", 1},
        {".5", 0.5},
        {"-.25", -0.25},
        {"    ", 0},
        {"", 0},
        {"****", 0},
        {" 12 ", 12},
        {"  0.1", 0.1},
        {"99999999", 99999999},
        {"1e3", 1000},
        {"12-3", 12},
        {"1234567890123456789", 1234567890123456789.0},
        {"-0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dbi::parse_number(c.text, int(std::strlen(c.text))), c.value) << c.text;
}

} // namespace

namespace {

// A pack cut short: with its journal complete, the next open finishes it
// and rebuilds the indexes opened; with the journal incomplete the table
// was not touched, and the journal is dropped.
TEST_F(Table, InterruptedPackIsFinishedOnOpening) {
    ASSERT_GE(db_create("PK", {{"A", 'N', 3, 0}}), 0);
    for (int i = 1; i <= 10; ++i) {
        db_blank();
        fld_put_double(f4ref("A"), i);
        ASSERT_EQ(db_append(), 0);
        if (i % 3 == 0) {
            ASSERT_EQ(db_delete(0), 0);
        }
    }
    ASSERT_GE(ndx_create("PKA", "A"), 0);
    db_close_all();
    const std::string before = slurp("PK.DBF");
    const Dbf d = read_dbf("PK.DBF");
    std::string kept;
    for (const auto& r : d.records)
        if (r[0] != '*') kept += r;
    // A real pack, recorded: its journal as it stood once complete, and as
    // it stood before its head and closing mark were written.
    crash::Run run;
    crash::begin(run);
    ASSERT_GE(db_open("PK"), 0);
    ASSERT_EQ(db_pack(), 7);
    db_close_all();
    crash::end();
    std::vector<size_t> syncs;
    for (size_t i = 0; i < run.ops.size(); ++i)
        if (run.ops[i].kind == PlatIoKind::Sync && run.ops[i].name == "PK.DBF.pack")
            syncs.push_back(i + 1);
    ASSERT_EQ(syncs.size(), 2u);
    auto all = [] { return true; };
    std::string journal = crash::disk_after(run, syncs[1], all)["PK.DBF.pack"];
    const std::string body = crash::disk_after(run, syncs[0], all)["PK.DBF.pack"];
    ASSERT_EQ(journal.compare(journal.size() - 8, 8, "CRPACKOK"), 0);
    ASSERT_EQ(journal.substr(64, kept.size()), kept);
    crash::lay_out(run.start);

    // Incomplete (no closing mark): dropped, the table as it was.
    spit("PK.DBF.pack", body);
    ASSERT_GE(db_open("PK"), 0);
    EXPECT_EQ(db_reccount(), 10);
    EXPECT_FALSE(std::filesystem::exists("PK.DBF.pack"));
    db_close_all();
    EXPECT_EQ(slurp("PK.DBF"), before);

    // Complete, and the records moved down (the file's one sector of them
    // written), the count not yet lowered.
    spit("PK.DBF.pack", journal);
    std::string s = before;
    for (size_t i = 0; i < kept.size(); ++i)
        s[size_t(d.hdrlen) + i] = kept[i];
    spit("PK.DBF", s);
    ASSERT_GE(db_open("PK"), 0);
    EXPECT_EQ(db_reccount(), 7);
    ASSERT_GE(ndx_open("PKA"), 0);
    db_close_all();
    EXPECT_FALSE(std::filesystem::exists("PK.DBF.pack"));
    Dbf after = read_dbf("PK.DBF");
    ASSERT_EQ(after.count, 7u);
    std::vector<std::string> values;
    for (size_t i = 0; i < 7; ++i)
        values.push_back(after.value(i, "A"));
    EXPECT_EQ(values, (std::vector<std::string>{"  1", "  2", "  4", "  5", "  7", "  8", " 10"}));
    EXPECT_EQ(after.tail, "\x1a");
    EXPECT_EQ(u16(slurp("PK.DBF"), 12), 1); // the pack's generation
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("PK", {"PKA"}, &problems, nullptr), 0)
        << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// A rebuild cut short leaves its mark (root and block count 0) on a
// half-written file: the next open builds the index again.
TEST_F(Table, InterruptedRebuildIsDoneAgain) {
    ASSERT_GE(db_create("RB", {{"A", 'N', 4, 0}}), 0);
    for (int i = 0; i < 200; ++i) {
        db_blank();
        fld_put_double(f4ref("A"), (i * 37) % 101);
        ASSERT_EQ(db_append(), 0);
    }
    ASSERT_GE(ndx_create("RBA", "A"), 0);
    db_close_all();
    std::string s = slurp("RBA.NDX");
    w32(s, 0, 0);
    w32(s, 4, 0);
    for (size_t i = 512; i < s.size(); i += 7)
        s[i] = char(i);
    s.resize(s.size() - 512);
    spit("RBA.NDX", s);
    ASSERT_GE(db_open("RB"), 0);
    ASSERT_GE(ndx_open("RBA"), 0);
    EXPECT_EQ(ndx_seek_double(100), 0);
    db_close_all();
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("RB", {"RBA"}, &problems, nullptr), 0)
        << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(reported().empty());
}

} // namespace
