// The dbutil program as a user runs it: creating, importing and exporting
// CSV (UTF-8 against code page 437, RFC 4180 quoting), checking sound and
// damaged files, packing, and each command's help.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/clock.h"
#include "platform/date.h"
#include "dbutil_run.h"
#include "support.h"

using namespace tst;
using namespace std::literals;

namespace {

// The date a table written now carries in its header, as info shows it.
std::string today_iso() {
    const PlatTime t = plat_now();
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.year, t.month, t.day);
    return b;
}

class Dbutil : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        spit("names.schema", "# a names table\nALLNAMES C 20\n\nPROJECT N 4 0\nSEEN D\nOK L\n");
        ASSERT_EQ(dbutil("create NAMES names.schema").rc, 0);
    }
};

TEST_F(Dbutil, CsvRoundTripsThroughCodePage437) {
    // Quotes, a comma, a line break, a leading blank, the pound sign and an
    // accented letter; fields in another order than the table's.
    const std::string csv = "project,ALLNAMES,SEEN,OK\r\n"
                            "101,\"Mill Lane, Phase 2\",20260110,T\r\n"
                            "102,\"The \"\"Old\"\" Forge\",2026-03-05,F\r\n"
                            "103,£5 Café,,\r\n"
                            "104,\" two\nlines\",,T\r\n";
    spit("in.csv", csv);
    Outcome r = dbutil("import NAMES in.csv");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out, "dbutil: 4 records added to NAMES\n");
    Dbf d = read_dbf("NAMES.DBF");
    ASSERT_EQ(d.count, 4u);
    EXPECT_EQ(d.value(2, "ALLNAMES"), "\x9c"
                                      "5 Caf\x82             ");
    EXPECT_EQ(d.value(1, "SEEN"), "20260305");
    EXPECT_EQ(d.value(2, "OK"), "?"); // unknown
    Outcome e = dbutil("export NAMES");
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.out, "ALLNAMES,PROJECT,SEEN,OK\r\n"
                     "\"Mill Lane, Phase 2\",101,2026-01-10,T\r\n"
                     "\"The \"\"Old\"\" Forge\",102,2026-03-05,F\r\n"
                     "£5 Café,103,,\r\n"
                     "\" two\nlines\",104,,T\r\n");
}

// A row that does not fit stops the import before anything is stored: the
// table and its index stay byte for byte as they were.
TEST_F(Dbutil, ImportIsAllOrNothing) {
    struct Case {
        std::string_view csv;
        const char* message;
    };
    const Case cases[] = {
        {"ALLNAMES,NOSUCH\r\nx,1\r\n",
         "line 1: no column named NOSUCH in NAMES.DBF"},
        {"ALLNAMES,PROJECT\r\nok,1\r\nbad,12x\r\n",
         "line 3, column 2 (PROJECT): \"12x\" is not a number"},
        {"ALLNAMES,PROJECT\r\nok,1\r\nbig,12345\r\n",
         "line 3, column 2 (PROJECT): 12345 does not fit in 4 characters"},
        {"ALLNAMES,SEEN\r\nx,20261345\r\n",
         "line 2, column 2 (SEEN): \"20261345\" is not a date"},
        {"ALLNAMES\r\n€uro\r\n",
         "line 2, column 1 (ALLNAMES): € has no code page 437 character"},
        {"ALLNAMES\r\nabcdefghijklmnopqrstuvwxyz\r\n",
         "line 2, column 1 (ALLNAMES): text longer than 20 characters"},
        {"ALLNAMES,PROJECT\r\nx\r\n",
         "line 2: 1 fields, the header has 2"},
        {"ALLNAMES\r\n\"open\r\n",
         "line 3: a quoted field is not closed"},
        {"ALLNAMES,OK\r\nx,T\r\ny,maybe\r\n",
         "line 3, column 2 (OK): \"maybe\" is not T, F, Y, N, TRUE, FALSE, yes, no, 1, 0 or ?"},
        // Input that would mean something else than it says.
        {"ALLNAMES,PROJECT,allnames\r\nx,1,y\r\n",
         "line 1, column 3: ALLNAMES is named twice (column 1 too)"},
        {"ALLNAMES,PROJECT\r\nab\0cd,1\r\n"sv,
         "line 2, column 1 (ALLNAMES): a NUL byte"},
        {"ALLNAMES,DELETED\r\nx,*\r\ny,T\r\n",
         "line 3, column 2 (DELETED): \"T\" is not * or blank"},
        {"ALLNAMES,DELETED\r\nx,yes\r\n",
         "line 2, column 2 (DELETED): \"yes\" is not * or blank"},
        {"ALLNAMES,PROJECT\r\nx,1\r\n , \r\ny,2\r\n",
         "line 3: every field is empty"},
        {"ALLNAMES\r\nx\r\n\r\ny\r\n",
         "line 3: a blank line between rows"},
        {"ALLNAMES\r\nA\xc0\x81\r\n",
         "line 2, column 1 (ALLNAMES): a byte that is not UTF-8"},
        {"ALLNAMES\r\nA\xe0\x80\x81\r\n",
         "line 2, column 1 (ALLNAMES): a sequence that is not UTF-8 (an overlong form, a "
         "surrogate or past U+10FFFF)"},
        {"ALLNAMES\r\nA\xed\xa0\x80\r\n",
         "line 2, column 1 (ALLNAMES): a sequence that is not UTF-8 (an overlong form, a "
         "surrogate or past U+10FFFF)"},
        {"ALLNAMES,PROJECT\r\nx,1,2,3,4,5,6\r\n",
         "line 2: more than 5 fields"},
    };
    spit("first.csv", "ALLNAMES,PROJECT\r\nthere,7\r\n");
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    ASSERT_EQ(dbutil("import NAMES first.csv NAMP").rc, 0);
    const std::string dbf = slurp("NAMES.DBF"), ndx = slurp("NAMP.NDX");
    for (const Case& c : cases) {
        for (const char* replace : {"", " --replace"}) {
            SCOPED_TRACE(std::string(c.csv) + replace);
            spit("bad.csv", std::string(c.csv));
            Outcome r = dbutil(std::string("import NAMES bad.csv NAMP") + replace);
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, std::string("dbutil: bad.csv ") + c.message +
                                 "\ndbutil: nothing added to NAMES\n");
            EXPECT_EQ(slurp("NAMES.DBF"), dbf);
            EXPECT_EQ(slurp("NAMP.NDX"), ndx);
        }
    }
    // --replace: the table emptied first, its index kept and rebuilt; an
    // index not named is out of date (check says so, and leaves it) and is
    // rebuilt when it is next opened.
    ASSERT_EQ(dbutil("index NAMES NAMN ALLNAMES").rc, 0);
    spit("new.csv", "ALLNAMES,PROJECT\r\nnew,3\r\n");
    ASSERT_EQ(::chmod("NAMES.DBF", 0640), 0);
    Outcome r = dbutil("import NAMES new.csv NAMP --replace");
    ASSERT_EQ(r.rc, 0) << r.out;
    // The new file in the table's place keeps its mode.
    struct stat st;
    ASSERT_EQ(::stat("NAMES.DBF", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(std::filesystem::exists("NAMES.DBF.new"));
    EXPECT_EQ(dbutil("export NAMES").out, "ALLNAMES,PROJECT,SEEN,OK\r\nnew,3,,\r\n");
    const std::string namn = slurp("NAMN.NDX");
    Outcome stale = dbutil("check NAMES NAMP NAMN");
    EXPECT_EQ(stale.rc, 1);
    EXPECT_EQ(stale.out,
              "NAMN.NDX is out of date: it predates the last pack; dbutil reindex rebuilds it\n");
    EXPECT_EQ(slurp("NAMN.NDX"), namn);
    ASSERT_EQ(dbutil("reindex NAMES NAMN").rc, 0);
    EXPECT_EQ(dbutil("check NAMES NAMP NAMN").out, "ok\n");
    EXPECT_EQ(read_dbf("NAMES.DBF").tail, "\x1a");
}

// A number is stored only when its digits at the field's decimals fit the
// field: more decimals are rounded as the engine rounds, anything else is
// refused with its line, column and value, and nothing is added.
TEST_F(Dbutil, ImportStoresNumbersOnlyWhenTheyFit) {
    spit("nums.schema", "A N 10 2\nB N 18 0\nC N 8 2\nD N 4 0\n");
    ASSERT_EQ(dbutil("create NUMS nums.schema").rc, 0);
    struct Case {
        const char* column;
        const char* value;
        const char* stored;  // the field's text, or null when refused
        const char* message; // the refusal
    };
    const Case cases[] = {
        {"A", "99999999.99", nullptr,
         "line 2, column 1 (A): 99999999.99 does not fit in 10 characters at 2 decimals"},
        {"A", "-9999999.99", nullptr,
         "line 2, column 1 (A): -9999999.99 does not fit in 10 characters at 2 decimals"},
        {"A", "9999999.994", "9999999.99", nullptr},
        {"A", "9999999.995", nullptr,
         "line 2, column 1 (A): 9999999.995 does not fit in 10 characters at 2 decimals"},
        {"A", " +2.675 ", "      2.68", nullptr},
        {"A", "-0.001", "      0.00", nullptr},
        {"B", "123456789012345678", nullptr,
         "line 2, column 1 (B): 123456789012345678 needs more than 15 significant digits"},
        {"B", "999999999999999", "   999999999999999", nullptr},
        {"B", "100000000000000000", "100000000000000000", nullptr},
        {"C", "123456.78", nullptr,
         "line 2, column 1 (C): 123456.78 does not fit in 8 characters at 2 decimals"},
        {"C", "12345678.9", nullptr,
         "line 2, column 1 (C): 12345678.9 does not fit in 8 characters at 2 decimals"},
        {"D", "12345", nullptr,
         "line 2, column 1 (D): 12345 does not fit in 4 characters"},
        {"D", "0x10", nullptr,
         "line 2, column 1 (D): \"0x10\" is not a number"},
        {"D", "0x1p3", nullptr,
         "line 2, column 1 (D): \"0x1p3\" is not a number"},
        {"D", "inf", nullptr,
         "line 2, column 1 (D): \"inf\" is not a number"},
        {"D", "nan", nullptr,
         "line 2, column 1 (D): \"nan\" is not a number"},
        {"D", "1e3", nullptr,
         "line 2, column 1 (D): \"1e3\" is not a number"},
        {"D", "1,5", nullptr,
         "line 2: 2 fields, the header has 1"},
        {"D", "\"1 5\"", nullptr,
         "line 2, column 1 (D): \"1 5\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        spit("in.csv", std::string(c.column) + "\r\n" + c.value + "\r\n");
        const std::string before = slurp("NUMS.DBF");
        Outcome r = dbutil("import NUMS in.csv");
        if (c.stored) {
            ASSERT_EQ(r.rc, 0) << r.out;
            Dbf d = read_dbf("NUMS.DBF");
            EXPECT_EQ(d.value(d.count - 1, c.column), c.stored);
        } else {
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, std::string("dbutil: in.csv ") + c.message +
                                 "\ndbutil: nothing added to NUMS\n");
            EXPECT_EQ(slurp("NUMS.DBF"), before);
        }
    }
    // What is stored exports as it was given, and imports again unchanged.
    const std::string once = dbutil("export NUMS").out;
    spit("again.csv", once);
    ASSERT_EQ(dbutil("import NUMS again.csv --replace").rc, 0);
    EXPECT_EQ(dbutil("export NUMS").out, once);
}

// The file is read in pieces of a megabyte: rows, quoted fields with their
// doubled quotes, and line ends cut at a piece's end read as any other.
TEST_F(Dbutil, ImportReadsRowsAcrossTheReadersPieces) {
    std::string csv = "PROJECT,ALLNAMES\n", want = "ALLNAMES,PROJECT,SEEN,OK\r\n";
    for (int i = 0; csv.size() < (3u << 20); ++i) {
        const std::string n = std::to_string(i % 9999 + 1), name = "n\"\"" + std::to_string(i);
        csv += n + ",\"" + name + ",x\"" + (i % 3 ? "\r\n" : "\n");
        want += "\"" + name + ",x\"," + n + ",,\r\n";
    }
    spit("in.csv", csv);
    Outcome r = dbutil("import NAMES in.csv");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(dbutil("export NAMES").out, want);
}

// A field longer than any the table could take is refused as soon as it is
// read: a line of 1 GB (a sparse file) in 200 MB of address space.
TEST_F(Dbutil, ImportRefusesAHugeFieldInBoundedMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot run under ulimit -v";
    spit("big.csv", "ALLNAMES\r\n");
    ASSERT_EQ(::truncate("big.csv", 1LL << 30), 0);
    const std::string dbf = slurp("NAMES.DBF");
    Outcome r = run_shell("ulimit -v 200000; " + std::string(COSTREL_BINARY_DIR) +
                          "/tools/dbutil/dbutil import NAMES big.csv");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "dbutil: big.csv line 2: field 1 is longer than 316 bytes, more than the "
                     "table can hold\ndbutil: nothing added to NAMES\n");
    EXPECT_EQ(slurp("NAMES.DBF"), dbf);
}

// The checked rows are kept for the store pass in memory up to a budget and
// in a temporary file past it: the table and index come out the same byte
// for byte whichever holds them, or both.
TEST_F(Dbutil, ImportSameWhereverTheCheckedRowsAreKept) {
    std::string csv = "ALLNAMES,PROJECT,SEEN,OK,DELETED\r\n";
    for (int i = 0; i < 300; ++i)
        csv += "name " + std::to_string(i * 7919 % 300) + "," + std::to_string(i % 97) + ",2026" +
               (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "1" + std::to_string(i % 9) +
               "," + "TFY?"[i % 4] + "," + (i % 5 ? "" : "*") + "\r\n";
    spit("rows.csv", csv);
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    const std::string dbf = slurp("NAMES.DBF"), ndx = slurp("NAMP.NDX");
    std::string want_dbf, want_ndx;
    // One entry is the 34-byte record: 350 bytes keep ten rows in memory.
    for (const char* budget : {"", "0", "350"}) {
        SCOPED_TRACE(budget);
        spit("NAMES.DBF", dbf);
        spit("NAMP.NDX", ndx);
        std::string env = *budget ? std::string("DBUTIL_IMPORT_MEMORY=") + budget + " " : "";
        Outcome r = run_shell(env + COSTREL_BINARY_DIR +
                              "/tools/dbutil/dbutil import NAMES "
                              "rows.csv NAMP");
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.out, "dbutil: 300 records added to NAMES\n");
        if (!*budget) {
            want_dbf = slurp("NAMES.DBF");
            want_ndx = slurp_ndx("NAMP.NDX");
            EXPECT_EQ(dbutil("check NAMES NAMP").out, "ok\n");
            continue;
        }
        EXPECT_EQ(slurp("NAMES.DBF"), want_dbf);
        EXPECT_EQ(slurp_ndx("NAMP.NDX"), want_ndx);
    }
}

// Rows are converted in batches on several threads: the table and index
// come out as on one thread, and of several faults in the file the first is
// the one named, wherever the batches stand.
TEST_F(Dbutil, ImportOnSeveralThreadsAsOnOne) {
    std::string good = "ALLNAMES,PROJECT,SEEN,OK,DELETED\r\n";
    for (int i = 0; i < 10000; ++i)
        good += (i % 3 ? "\"n\"\"" + std::to_string(i) + "\"\",x\"" : " Caf\xc3\xa9 " + std::to_string(i)) +
                "," + (i % 7 ? std::to_string(i % 9973) + ".5" : "") + "," +
                (i % 5 ? "2026-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 10) : "") +
                "," + "TFYn?"[i % 5] + "," + (i % 11 ? "" : "*") + "\r\n";
    spit("good.csv", good);
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    const std::string dbf = slurp("NAMES.DBF"), ndx = slurp("NAMP.NDX");
    auto import = [&](const char* threads, const char* csv) {
        return run_shell(std::string("COSTREL_THREADS=") + threads + " " + COSTREL_BINARY_DIR +
                         "/tools/dbutil/dbutil import NAMES " + csv + " NAMP");
    };
    std::string want_dbf, want_ndx;
    for (const char* threads : {"1", "2", "6"}) {
        SCOPED_TRACE(threads);
        spit("NAMES.DBF", dbf);
        spit("NAMP.NDX", ndx);
        Outcome r = import(threads, "good.csv");
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.out, "dbutil: 10000 records added to NAMES\n");
        if (want_dbf.empty()) {
            want_dbf = slurp("NAMES.DBF");
            want_ndx = slurp_ndx("NAMP.NDX");
            EXPECT_EQ(dbutil("check NAMES NAMP").out, "ok\n");
            continue;
        }
        EXPECT_EQ(slurp("NAMES.DBF"), want_dbf);
        EXPECT_EQ(slurp_ndx("NAMP.NDX"), want_ndx);
    }
    // The good rows with faults put in at lines (from 2) of their own.
    auto with = [&](std::vector<std::pair<int, std::string>> faults, std::string tail) {
        std::string csv;
        size_t at = 0;
        int line = 1;
        while (at < good.size()) {
            size_t e = good.find('\n', at) + 1;
            for (const auto& f : faults)
                if (f.first == line) csv += f.second;
            csv += good.substr(at, e - at);
            at = e;
            ++line;
        }
        return csv + tail;
    };
    struct Case {
        std::string csv;
        const char* message;
    };
    const Case cases[] = {
        {with({{7001, "a,12x,,,\r\n"}, {9001, "b,1,2026-13-01,,\r\n"}}, "\"open\r\n"),
         "line 7001, column 2 (PROJECT): \"12x\" is not a number"},
        {with({{3, "a,1,,maybe,\r\n"}}, "x,1,2,3,4,5,6\r\n"),
         "line 3, column 4 (OK): \"maybe\" is not T, F, Y, N, TRUE, FALSE, yes, no, 1, 0 or ?"},
        {with({}, "x,1,,,\r\nx,1,2,3,4,5,6\r\n"), "line 10003: more than 5 fields"},
        {with({{5000, "a,12345,,,\r\n"}, {8000, "\r\n"}}, ""),
         "line 5000, column 2 (PROJECT): 12345 does not fit in 4 characters"},
        {with({{8000, "\r\n"}, {8001, "a,12345,,,\r\n"}}, ""), "line 8000: a blank line between rows"},
    };
    // The table and index as the last import left them, which the
    // imports refused leave as they are.
    const std::string full_dbf = slurp("NAMES.DBF"), full_ndx = slurp("NAMP.NDX");
    for (const Case& c : cases) {
        spit("bad.csv", c.csv);
        for (const char* threads : {"1", "6"}) {
            SCOPED_TRACE(std::string(c.message) + ", threads " + threads);
            Outcome r = import(threads, "bad.csv");
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, std::string("dbutil: bad.csv ") + c.message +
                                 "\ndbutil: nothing added to NAMES\n");
            EXPECT_EQ(slurp("NAMES.DBF"), full_dbf);
            EXPECT_EQ(slurp("NAMP.NDX"), full_ndx);
        }
    }
}

// Logicals: the eight letters dBASE accepts, blank and ? as unknown.
TEST_F(Dbutil, LogicalsImportedAndExported) {
    spit("in.csv", "ALLNAMES,OK\r\na,T\r\nb,t\r\nc,Y\r\nd,y\r\ne,F\r\nf,f\r\ng,N\r\nh,n\r\n"
                   "i,\r\nj,?\r\nk, \r\n");
    ASSERT_EQ(dbutil("import NAMES in.csv").rc, 0);
    std::string stored;
    for (const auto& rec : read_dbf("NAMES.DBF").records)
        stored += rec.back();
    EXPECT_EQ(stored, "TTTTFFFF???");
    EXPECT_EQ(dbutil("export NAMES").out, "ALLNAMES,PROJECT,SEEN,OK\r\na,,,T\r\nb,,,T\r\nc,,,T\r\n"
                                          "d,,,T\r\ne,,,F\r\nf,,,F\r\ng,,,F\r\nh,,,F\r\n"
                                          "i,,,\r\nj,,,\r\nk,,,\r\n");
    // As other programs store them: any of the eight letters, ? or blank.
    Dbf d = read_dbf("NAMES.DBF");
    std::string s = slurp("NAMES.DBF");
    const char stored_elsewhere[] = "tYynfNn ?? ";
    for (size_t i = 0; i < d.records.size(); ++i)
        s[size_t(d.hdrlen) + (i + 1) * size_t(d.reclen) - 1] = stored_elsewhere[i];
    spit("NAMES.DBF", s);
    EXPECT_EQ(dbutil("export NAMES").out, "ALLNAMES,PROJECT,SEEN,OK\r\na,,,T\r\nb,,,T\r\nc,,,T\r\n"
                                          "d,,,F\r\ne,,,F\r\nf,,,F\r\ng,,,F\r\nh,,,\r\n"
                                          "i,,,\r\nj,,,\r\nk,,,\r\n");
}

TEST_F(Dbutil, CheckFindsDamageAndPackRebuilds) {
    std::string csv = "ALLNAMES,PROJECT,DELETED\r\n";
    for (int i = 0; i < 200; ++i)
        csv += "name" + std::to_string(i % 37) + "," + std::to_string(i) + "," +
               (i % 4 == 0 ? "*" : "") + "\r\n";
    spit("in.csv", csv);
    ASSERT_EQ(dbutil("index NAMES NAMN ALLNAMES").rc, 0);
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    ASSERT_EQ(dbutil("import NAMES in.csv NAMN NAMP").rc, 0);
    Outcome ok = dbutil("check NAMES NAMN NAMP");
    EXPECT_EQ(ok.rc, 0) << ok.out;
    EXPECT_EQ(ok.out, "ok\n");

    // Two keys of the first leaf swapped: out of order, and keys that no
    // longer match their records.
    std::string good = slurp("NAMP.NDX"), s = good;
    std::string first = s.substr(512 + 4 + 8, 8);
    std::memcpy(s.data() + 512 + 4 + 8, s.data() + 512 + 4 + 16 + 8, 8);
    std::memcpy(s.data() + 512 + 4 + 16 + 8, first.data(), 8);
    spit("NAMP.NDX", s);
    Outcome bad = dbutil("check NAMES NAMN NAMP");
    EXPECT_EQ(bad.rc, 1);
    EXPECT_EQ(bad.out, "NAMP.NDX: block 1: keys out of order at entry 1\n"
                       "NAMP.NDX: keys out of order between entries 1 and 2\n"
                       "NAMP.NDX: record 1: the entry's key differs from the record's\n"
                       "NAMP.NDX: record 2: the entry's key differs from the record's\n");
    // A record left out of an index: the index an import was not given is
    // out of date, and is rebuilt when next opened (here by the pack).
    Outcome reindex = dbutil("reindex NAMES NAMP");
    EXPECT_EQ(reindex.rc, 0);
    ASSERT_EQ(dbutil("check NAMES NAMN NAMP").rc, 0);
    spit("one.csv", "ALLNAMES,PROJECT\r\nlate,999\r\n");
    Outcome one = dbutil("import NAMES one.csv NAMN");
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(one.out, "dbutil: 1 record added to NAMES\n"
                       "dbutil: out of date now, as they were not named: NAMP.NDX (rebuilt when "
                       "a program next opens them, or by dbutil reindex NAMES NAMP)\n");
    Outcome missing = dbutil("check NAMES NAMN NAMP");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(missing.out, "NAMP.NDX is out of date: NAMES.DBF was changed without it; dbutil "
                           "reindex rebuilds it\n");
    // Without its stamp it is taken as it is, and the record is missing.
    const std::string namp = slurp("NAMP.NDX");
    unstamp("NAMP.NDX");
    missing = dbutil("check NAMES NAMN NAMP");
    EXPECT_EQ(missing.out, "NAMP.NDX: record 201 is missing from the index\n");
    spit("NAMP.NDX", namp);

    Outcome pack = dbutil("pack NAMES NAMN NAMP");
    ASSERT_EQ(pack.rc, 0) << pack.out;
    EXPECT_EQ(pack.out, "dbutil: NAMES.DBF was changed by another program, or without its "
                        "indexes; its indexes are rebuilt before they are used.\n"
                        "151 records kept, 50 removed\n");
    EXPECT_EQ(dbutil("check NAMES NAMN NAMP").rc, 0);
    Dbf d = read_dbf("NAMES.DBF");
    EXPECT_EQ(d.count, 151u);
    EXPECT_EQ(d.tail, "\x1a");
    for (const auto& r : d.records)
        EXPECT_EQ(r[0], ' ');
    EXPECT_EQ(d.value(0, "PROJECT"), "   1");
}

// A folder copied without keeping the times (cp -r): the indexes still
// agree with the records, and an import that leaves one out names it.
TEST_F(Dbutil, ImportNamesTheIndexesItLeavesBehindAfterACopy) {
    spit("in.csv", "ALLNAMES,PROJECT\r\na,1\r\nb,2\r\n");
    ASSERT_EQ(dbutil("index NAMES NAMN ALLNAMES").rc, 0);
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    ASSERT_EQ(dbutil("import NAMES in.csv NAMN NAMP").rc, 0);
    const std::string dbf = slurp("NAMES.DBF");
    std::filesystem::remove("NAMES.DBF");
    spit("NAMES.DBF", dbf); // new times, the same bytes
    ASSERT_EQ(dbutil("check NAMES NAMN NAMP").out, "ok\n");
    spit("one.csv", "ALLNAMES,PROJECT\r\nlate,999\r\n");
    Outcome one = dbutil("import NAMES one.csv NAMN");
    EXPECT_EQ(one.rc, 0);
    EXPECT_EQ(one.out, "dbutil: 1 record added to NAMES\n"
                       "dbutil: out of date now, as they were not named: NAMP.NDX (rebuilt when "
                       "a program next opens them, or by dbutil reindex NAMES NAMP)\n");
}

// Another table's indexes are not this table's, though both tables are
// empty (the same count and the same sum of no records).
TEST_F(Dbutil, ImportNamesOnlyItsOwnTablesIndexes) {
    spit("other.schema", "CODE C 4\n");
    ASSERT_EQ(dbutil("create OTHER other.schema").rc, 0);
    ASSERT_EQ(dbutil("index OTHER OTHC CODE").rc, 0);
    ASSERT_EQ(dbutil("index NAMES NAMN ALLNAMES").rc, 0);
    spit("one.csv", "ALLNAMES,PROJECT\r\nlate,999\r\n");
    Outcome one = dbutil("import NAMES one.csv");
    EXPECT_EQ(one.rc, 0);
    EXPECT_EQ(one.out, "dbutil: 1 record added to NAMES\n"
                       "dbutil: out of date now, as they were not named: NAMN.NDX (rebuilt when "
                       "a program next opens them, or by dbutil reindex NAMES NAMN)\n");
}

TEST_F(Dbutil, CreateNeverReplacesATableByAccident) {
    spit("in.csv", "ALLNAMES\r\nkeep me\r\n");
    ASSERT_EQ(dbutil("import NAMES in.csv").rc, 0);
    Outcome r = dbutil("create names names.schema");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out,
              "dbutil: names.DBF exists; give --force to replace it (its records are lost)\n");
    EXPECT_EQ(read_dbf("NAMES.DBF").count, 1u);
    EXPECT_EQ(dbutil("create NAMES names.schema --force").rc, 0);
    EXPECT_EQ(read_dbf("NAMES.DBF").count, 0u);
    spit("bad.schema", "A C\n");
    Outcome b = dbutil("create OTHER bad.schema");
    EXPECT_EQ(b.rc, 1);
    EXPECT_EQ(b.out, "dbutil: bad.schema line 1: field A needs a width\n");
    spit("bad.schema", "1A C 3\n");
    b = dbutil("create OTHER bad.schema");
    EXPECT_EQ(b.rc, 1);
    EXPECT_EQ(b.out, "dbutil: error 270 (Unrecognized Field): 1A\n");
}

TEST_F(Dbutil, HelpAndUsage) {
    for (const char* cmd :
         {"create", "index", "check", "export", "import", "reindex", "pack", "info"}) {
        SCOPED_TRACE(cmd);
        Outcome r = dbutil(std::string(cmd) + " --help");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: dbutil ") + cmd, 0), 0u) << r.out;
        EXPECT_EQ(dbutil(cmd).rc, 2); // arguments missing
    }
    const std::string usage = "usage: dbutil COMMAND ARGUMENTS  (dbutil COMMAND --help for one "
                              "command)\ncommands: create, index, check, export, import, reindex, "
                              "pack, info, repair, codepage\n";
    struct Bad {
        const char* args;
        std::string out;
    };
    const Bad bad[] = {
        {"", usage},
        {"frobnicate", "dbutil: unknown command \"frobnicate\"\n" + usage},
        {"--frob", "dbutil: unknown argument \"--frob\"\n" + usage},
        {"info NAMES --frob",
         "dbutil info: unknown argument \"--frob\"\n"
         "usage: dbutil info TABLE [INDEX...]   or   dbutil info INDEX [TABLE]\n"
         "Prints the table's record count, last update date, code page, deleted\n"
         "records, memo file, pack generation and fields, and whether each index\n"
         "named is in step with it or out of date. For an index: its key\n"
         "expression, key type and length, unique flag, number of keys and depth,\n"
         "and whether it matches its table (the one named, or the one table\n"
         "beside it that has the fields its key names). Only reads the files.\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args);
        Outcome r = dbutil(b.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, b.out);
    }
    // What it is, where it works, where the sets are: run from the build
    // tree, the build's own sets, as the six programs name them.
    Outcome help = dbutil("--help");
    EXPECT_EQ(help.rc, 0);
    const std::string data =
        std::filesystem::weakly_canonical(COSTREL_BINARY_DIR).string() + "/data/";
    const std::string folders = "Spare (empty) tables:  " + data + "spare/jobcost/\n" +
                                "                       " + data + "spare/timecost/\n" +
                                "Example tables:        " + data + "example/jobcost/\n" +
                                "                       " + data + "example/timecost/\n" +
                                "To start a new folder: cp " + data + "spare/jobcost/* .\n";
    for (const std::string& part :
         {std::string("dbutil: the database utility of jobcost and timecost."),
          std::string("tables and indexes in the current folder"),
          std::string("import  TABLE CSV [INDEX...] [--replace]"), "\n\n" + folders + "\n"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;
    Outcome version = dbutil("--version");
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out.rfind("dbutil (Costrel) ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out; // one line
    Outcome missing = dbutil("check NOSUCH");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(missing.out, "NOSUCH.DBF: not found\n");
    Outcome info = dbutil("info NAMES");
    EXPECT_EQ(info.rc, 0);
    EXPECT_EQ(info.out, "NAMES.DBF: 0 records, last updated " + today_iso() + "\n" +
                            std::string("code page cp437 (language driver 01h)\n"
                                        "0 of 0 records deleted\n"
                                        "memo file none\n"
                                        "pack generation 0\n"
                                        "ALLNAMES   C    20  0\n"
                                        "PROJECT    N     4  0\n"
                                        "SEEN       D     8  0\n"
                                        "OK         L     1  0\n"));
}

} // namespace

namespace {

// A table another program has open can be exported and checked at once;
// the commands that need it alone (pack, create --force, repair) say that
// it is in use and change nothing, whether the other program holds its
// locks (as at start-up) or none (as while browsing), and go ahead once it
// has closed the table.
TEST_F(Dbutil, TableHeldByAnotherProgram) {
    spit("in.csv", "ALLNAMES,PROJECT,DELETED\r\nkept,1,\r\ngone,2,*\r\n");
    ASSERT_EQ(dbutil("import NAMES in.csv").rc, 0);
    const std::string before = slurp("NAMES.DBF");
    for (int mode : {-1, 2}) {
        SCOPED_TRACE("lock mode " + std::to_string(mode));
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t pid = fork();
        if (pid == 0) {
            db_lock_mode(mode);
            db_open("NAMES");
            char c = 1;
            (void)!write(ready[1], &c, 1);
            (void)!read(done[0], &c, 1);
            db_close_all();
            _exit(0);
        }
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        Outcome e = dbutil("export NAMES");
        EXPECT_EQ(e.rc, 0);
        EXPECT_EQ(e.out, "ALLNAMES,PROJECT,SEEN,OK\r\n"
                         "kept,1,,\r\n");
        // A check reads one state of the files: it waits while the other
        // program holds the table whole (it may be writing), and checks
        // as soon as it lets go.
        std::FILE* check = nullptr;
        if (mode == 2)
            EXPECT_EQ(dbutil("check NAMES").out, "ok\n");
        else
            check = popen(
                (std::string(COSTREL_BINARY_DIR) + "/tools/dbutil/dbutil check NAMES 2>&1").c_str(),
                "r");
        for (const char* cmd : {"pack NAMES", "create NAMES names.schema --force", "repair NAMES",
                                "import NAMES in.csv --replace"}) {
            SCOPED_TRACE(cmd);
            Outcome r = dbutil(cmd);
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, "dbutil: NAMES.DBF is in use by another program; nothing changed\n");
            EXPECT_EQ(slurp("NAMES.DBF"), before);
        }
        if (check) {
            // Its wait is noted after a quarter of a second.
            pollfd waiting{fileno(check), POLLIN, 0};
            poll(&waiting, 1, 2000);
        }
        c = 1;
        (void)!write(done[1], &c, 1);
        int status;
        waitpid(pid, &status, 0);
        if (check) {
            std::string out;
            char buf[256];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, check)) > 0)
                out.append(buf, n);
            EXPECT_EQ(pclose(check), 0);
            EXPECT_EQ(out, "Waiting for NAMES.DBF, which another program has locked\nok\n");
        }
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            close(fd);
    }
    Outcome p = dbutil("pack NAMES");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.out, "1 records kept, 1 removed\n");
}

} // namespace

namespace {

// A file cut short in its last record: the engine refuses it, repair fits
// the count to the whole records, and a reindex makes the indexes agree.
TEST_F(Dbutil, RepairFitsTheCountToTheFile) {
    std::string csv = "ALLNAMES,PROJECT\r\n";
    for (int i = 1; i <= 5; ++i)
        csv += "n" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
    spit("in.csv", csv);
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    ASSERT_EQ(dbutil("import NAMES in.csv NAMP").rc, 0);
    Outcome sound = dbutil("repair NAMES");
    EXPECT_EQ(sound.rc, 0);
    EXPECT_EQ(sound.out, "NAMES.DBF: the header's count of 5 fits the file; nothing to repair\n");
    std::string s = slurp("NAMES.DBF");
    s.resize(s.size() - 1 - 10); // the 0x1A and part of record 5
    spit("NAMES.DBF", s);
    Outcome bad = dbutil("check NAMES");
    EXPECT_EQ(bad.rc, 1);
    EXPECT_EQ(bad.out, "NAMES.DBF: header counts 5 records but the file holds 4\n");
    Outcome r = dbutil("repair NAMES");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(
        r.out,
        "NAMES.DBF: record count 5 set to the 4 whole records in the file; reindex its indexes\n");
    EXPECT_EQ(dbutil("check NAMES").rc, 0);
    EXPECT_EQ(dbutil("check NAMES NAMP").rc, 1); // an entry for record 5 remains
    EXPECT_EQ(dbutil("reindex NAMES NAMP").rc, 0);
    EXPECT_EQ(dbutil("check NAMES NAMP").rc, 0);
    Outcome info = dbutil("info NAMES");
    EXPECT_EQ(info.out, "NAMES.DBF: 4 records, last updated " + today_iso() + "\n" +
                            std::string("code page cp437 (language driver 01h)\n"
                                        "0 of 4 records deleted\n"
                                        "memo file none\n"
                                        "pack generation 0\n"
                                        "ALLNAMES   C    20  0\n"
                                        "PROJECT    N     4  0\n"
                                        "SEEN       D     8  0\n"
                                        "OK         L     1  0\n"));
}

} // namespace

namespace {

// The Python interpreter that has dbfread, an independent dBASE reader
// (the project's set-up installs it), or "".
std::string python_with_dbfread() {
    for (const char* py : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(py) + " -c 'import dbfread' >/dev/null 2>&1").c_str()) == 0)
            return py;
    return "";
}

// Makes JOBS (with a memo field) and imports five rows into it, two of them
// deleted; returns the long text of the fourth.
std::string jobs_with_memos() {
    spit("jobs.schema", "REF C 4\nNOTES M\nDONE L\n");
    EXPECT_EQ(dbutil("create JOBS jobs.schema").rc, 0);
    const std::string long_text(600, 'z'); // over one block
    spit("in.csv", "REF,NOTES,DONE,DELETED\r\n"
                   "a1,\"hello memo\r\nsecond line, with a comma\",T,\r\n"
                   "a2,,F,*\r\n"
                   "a3,Café £5 \"quoted\",,\r\n"
                   "a4," +
                       long_text +
                       ",T,*\r\n"
                       "a5,\"  leading and trailing blanks  \",F,\r\n");
    Outcome r = dbutil("import JOBS in.csv");
    EXPECT_EQ(r.rc, 0) << r.out;
    return long_text;
}

// Memo texts go into the .DBT on import and come back out on export; check
// sees pointers that name no text; pack keeps the texts of the records it
// keeps.
TEST_F(Dbutil, MemoTextsRoundTrip) {
    const std::string long_text = jobs_with_memos();
    const std::string out = "REF,NOTES,DONE,DELETED\r\n"
                            "a1,\"hello memo\r\nsecond line, with a comma\",T,\r\n"
                            "a2,,F,*\r\n"
                            "a3,\"Café £5 \"\"quoted\"\"\",,\r\n"
                            "a4," +
                            long_text +
                            ",T,*\r\n"
                            "a5,\"  leading and trailing blanks  \",F,\r\n";
    EXPECT_EQ(dbutil("export JOBS --deleted").out, out);
    EXPECT_EQ(read_dbf("JOBS.DBF").version, 0x83);
    EXPECT_EQ(dbutil("check JOBS").out, "ok\n");
    // A failing import writes no memo text either.
    const std::string dbf = slurp("JOBS.DBF"), dbt = slurp("JOBS.DBT");
    spit("bad.csv", "REF,NOTES,DONE\r\nb1,a text,T\r\nb2,another,maybe\r\n");
    Outcome bad = dbutil("import JOBS bad.csv");
    EXPECT_EQ(bad.out, "dbutil: bad.csv line 3, column 3 (DONE): \"maybe\" is not T, F, Y, N, "
                       "TRUE, "
                       "FALSE, yes, no, 1, 0 or ?\n"
                       "dbutil: nothing added to JOBS\n");
    EXPECT_EQ(slurp("JOBS.DBF"), dbf);
    EXPECT_EQ(slurp("JOBS.DBT"), dbt);

    // Pack: the records kept keep their texts.
    Outcome p = dbutil("pack JOBS");
    ASSERT_EQ(p.rc, 0) << p.out;
    EXPECT_EQ(dbutil("export JOBS").out, "REF,NOTES,DONE\r\n"
                                         "a1,\"hello memo\r\nsecond line, with a comma\",T\r\n"
                                         "a3,\"Café £5 \"\"quoted\"\"\",\r\n"
                                         "a5,\"  leading and trailing blanks  \",F\r\n");
    EXPECT_EQ(dbutil("check JOBS").out, "ok\n");

    // Pointers that name no text, as another program's import left them.
    Dbf d = read_dbf("JOBS.DBF");
    std::string s = slurp("JOBS.DBF");
    std::memcpy(s.data() + d.hdrlen + 5, "hello memo", 10);
    std::memcpy(s.data() + d.hdrlen + d.reclen + 5, "        99", 10);
    spit("JOBS.DBF", s);
    Outcome c = dbutil("check JOBS");
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.out, "JOBS.DBF: record 1: NOTES is not a memo block number\n"
                     "JOBS.DBF: record 2: NOTES names block 99, outside the memo file\n");
    Outcome e = dbutil("export JOBS");
    EXPECT_EQ(e.rc, 1);
    EXPECT_EQ(e.out,
              "dbutil: error 140 (Reading from File): JOBS.DBT Field: NOTES Block: hello memo\n"
              "REF,NOTES,DONE\r\n");

    // --replace: the new texts follow the old ones in the memo file (the
    // old rows keep theirs until the new are wholly in place); without
    // texts of its own it empties the memo file with the table.
    const std::string old_dbt = slurp("JOBS.DBT");
    spit("new.csv", "REF,NOTES\r\nn1,new text\r\n");
    ASSERT_EQ(dbutil("import JOBS new.csv --replace").rc, 0);
    std::string b0 = old_dbt.substr(0, 512), b1 = "new text\x1a\x1a";
    b0[0] = char(old_dbt.size() / 512 + 1);
    b1.resize(512, '\0');
    EXPECT_EQ(slurp("JOBS.DBT"), b0 + old_dbt.substr(512) + b1);
    EXPECT_EQ(dbutil("export JOBS").out, "REF,NOTES,DONE\r\nn1,new text,\r\n");
    spit("bare.csv", "REF\r\nn2\r\n");
    ASSERT_EQ(dbutil("import JOBS bare.csv --replace").rc, 0);
    b0 = old_dbt.substr(0, 512);
    b0[0] = 1;
    EXPECT_EQ(slurp("JOBS.DBT"), b0);
    EXPECT_EQ(dbutil("export JOBS").out, "REF,NOTES,DONE\r\nn2,,\r\n");
}

// dbfread, a reader that shares nothing with the engine, reads the texts.
TEST_F(Dbutil, MemoTextsReadByAnotherReader) {
    jobs_with_memos();
    std::string py = python_with_dbfread();
    if (py.empty()) {
        // The continuous integration installs it, so there it is a fault.
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "python3-dbfread is not installed";
        GTEST_SKIP() << "python3-dbfread is not installed: scripts/check-tools.sh "
                        "(make tools, as root) installs it";
    }
    spit("read.py",
         "import dbfread\n"
         "t = dbfread.DBF('JOBS.DBF', encoding='cp437')\n"
         "for r in t:\n"
         "    print(repr((r['REF'], r['NOTES'], r['DONE'])))\n"
         "print(len(t.deleted), 'deleted:', [(r['NOTES'] or '')[:3] for r in t.deleted])\n");
    Outcome d = run_shell(py + " read.py");
    // Deleted records (a2, a4) are left out, as dbfread does.
    EXPECT_EQ(d.out, "('a1', 'hello memo\\r\\nsecond line, with a comma', True)\n"
                     "('a3', 'Café £5 \"quoted\"', None)\n"
                     "('a5', '  leading and trailing blanks  ', False)\n"
                     "2 deleted: ['', 'zzz']\n");
}

} // namespace

namespace {

// The header's update date: a year byte counted from 1900 (126) and the
// year without its century that other programs write (26) both show as
// 2026; the century of a two-digit year is the one the dates take.
TEST_F(Dbutil, InfoShowsTheUpdateDateAsDatesAreRead) {
    const int bytes[] = {126, 26, 91};
    for (int year : bytes) {
        SCOPED_TRACE(year);
        std::string s = slurp("NAMES.DBF");
        s[1] = char(year);
        s[2] = 3;
        s[3] = 5;
        spit("NAMES.DBF", s);
        char date[16];
        std::snprintf(date, sizeof date, "%04d-03-05", plat_full_year(year));
        Outcome r = dbutil("info NAMES");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, std::string("NAMES.DBF: 0 records, last updated ") + date +
                             "\n"
                             "code page cp437 (language driver 01h)\n"
                             "0 of 0 records deleted\n"
                             "memo file none\n"
                             "pack generation 0\n"
                             "ALLNAMES   C    20  0\n"
                             "PROJECT    N     4  0\n"
                             "SEEN       D     8  0\n"
                             "OK         L     1  0\n");
    }
}

} // namespace

namespace {

// Runs dbutil with standard output and standard error on a pseudo-terminal,
// as a user at a terminal does; returns all it wrote there.
std::string dbutil_on_terminal(const std::string& args, const char* progress_after) {
    std::string cmd = std::string(COSTREL_BINARY_DIR) + "/tools/dbutil/dbutil " + args;
    int fd;
    pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (progress_after)
            setenv("DBUTIL_PROGRESS_AFTER", progress_after, 1);
        else
            unsetenv("DBUTIL_PROGRESS_AFTER");
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) // EIO once the program has gone
        out.append(buf, size_t(n));
    close(fd);
    int status;
    waitpid(pid, &status, 0);
    return out;
}

// Long work shows a progress line on standard error when it is a terminal,
// and wipes it before the command's own last words. Quick work, and work
// whose standard error is not a terminal (every other test here), shows
// none.
TEST_F(Dbutil, ProgressLineOnATerminal) {
    std::string csv = "ALLNAMES,PROJECT\r\n";
    for (int i = 0; i < 600; ++i)
        csv += "n" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
    spit("in.csv", csv);
    ASSERT_EQ(dbutil("index NAMES NAMP PROJECT").rc, 0);
    const std::string wipe = "\r\x1b[K";
    // Shown from the start (as after a second of work).
    std::string out = dbutil_on_terminal("import NAMES in.csv NAMP", "0");
    for (const std::string& part : {wipe + "dbutil import NAMES: checking rows (0%)",
                                    wipe + "dbutil import NAMES: adding records 0 of 600 (0%)",
                                    wipe + "dbutil import NAMES: building indexes (100%)"})
        EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
    const std::string added = wipe + "dbutil: 600 records added to NAMES\r\n";
    EXPECT_EQ(out.substr(out.size() - added.size()), added);
    out = dbutil_on_terminal("check NAMES NAMP", "0");
    EXPECT_NE(out.find(wipe + "dbutil check NAMES: checking records (100%)"), std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 8), wipe + "ok\r\n");
    // Work of less than a second: nothing but the command's own output.
    EXPECT_EQ(dbutil_on_terminal("check NAMES NAMP", nullptr), "ok\r\n");
    EXPECT_EQ(dbutil_on_terminal("pack NAMES NAMP", nullptr), "600 records kept, 0 removed\r\n");
}

} // namespace

namespace {

// A C field wider than fld_str's 256 characters is exported whole.
TEST_F(Dbutil, WideTextRoundTrips) {
    spit("wide.schema", "BODY C 300\n");
    ASSERT_EQ(dbutil("create WIDE wide.schema").rc, 0);
    const std::string text = " " + std::string(297, 'w') + "!";
    spit("in.csv", "BODY\r\n\"" + text + "\"\r\n");
    ASSERT_EQ(dbutil("import WIDE in.csv").rc, 0);
    EXPECT_EQ(read_dbf("WIDE.DBF").value(0, "BODY"), text + " ");
    EXPECT_EQ(dbutil("export WIDE").out, "BODY\r\n\"" + text + "\"\r\n");
}

// ------------------------------------------------- imports cut short

// The table that the imports below are stopped in: old rows with memo
// texts, two indexes; and the inputs of a replace, of a few rows (their
// keys entered into the indexes) and of many (the indexes rebuilt).
class ImportCut : public Dbutil {
  protected:
    struct Kind {
        const char* name;
        const char* csv;
        const char* args; // after "import JOBS <csv> J2 J3"
        long long room;   // more bytes free than it needs on a disk
    };
    static constexpr Kind kKinds[] = {
        {"replace", "new.csv", " --replace", 700 << 10},
        {"a few rows", "few.csv", "", 32 << 10},
        {"many rows", "many.csv", "", 700 << 10},
    };
    const std::vector<std::string> files_ = {"JOBS.DBF", "JOBS.DBT", "J2.NDX", "J3.NDX"};
    std::map<std::string, std::string> old_;   // the files before
    std::map<std::string, std::string> after_; // each kind's export when done
    std::string old_export_;

    static std::string rows(int first, int n) {
        std::string csv = "REF,PROJ_NO,AMT,NOTES\r\n";
        for (int i = first; i < first + n; ++i)
            csv += "R" + std::to_string(i) + "," + std::to_string(i % 97) + "," +
                   std::to_string(i % 1000) + ".25," + (i % 3 ? "note " + std::to_string(i) : "") +
                   "\r\n";
        return csv;
    }
    void SetUp() override {
        Dbutil::SetUp();
        spit("jobs.schema", "REF C 8\nPROJ_NO N 4 0\nAMT N 10 2\nNOTES M\n");
        ASSERT_EQ(dbutil("create JOBS jobs.schema").rc, 0);
        ASSERT_EQ(dbutil("index JOBS J2 REF").rc, 0);
        ASSERT_EQ(dbutil("index JOBS J3 'STR(PROJ_NO,4)+REF'").rc, 0);
        spit("old.csv", rows(0, 1500));
        ASSERT_EQ(dbutil("import JOBS old.csv J2 J3").rc, 0);
        spit("new.csv", rows(5000, 800));
        spit("few.csv", rows(9000, 12));
        spit("many.csv", rows(10000, 800));
        for (const auto& f : files_)
            old_[f] = slurp(f);
        old_export_ = dbutil("export JOBS").out;
        for (const Kind& k : kKinds) {
            ASSERT_EQ(dbutil(std::string("import JOBS ") + k.csv + " J2 J3" + k.args).rc, 0);
            after_[k.name] = dbutil("export JOBS").out;
            put_back();
        }
    }
    void put_back() {
        for (const auto& [name, bytes] : old_)
            spit(name, bytes);
        std::filesystem::remove("JOBS.DBF.new");
    }
    // The table holds the old rows or all the new ones, and once opened as
    // the programs open it (an import of no rows) every index is sound.
    // Returns true for the new.
    bool all_or_nothing(const Kind& k) {
        const std::string now = dbutil("export JOBS").out;
        EXPECT_TRUE(now == old_export_ || now == after_[k.name]) << now.substr(0, 200);
        spit("none.csv", "REF\r\n");
        Outcome o = dbutil("import JOBS none.csv J2 J3");
        EXPECT_EQ(o.rc, 0) << o.out;
        // (Notes allowed: a killed memo write leaves blocks that nothing names.)
        Outcome c = dbutil("check JOBS J2 J3");
        EXPECT_EQ(c.rc, 0) << c.out;
        EXPECT_TRUE(c.out.size() >= 3 && c.out.compare(c.out.size() - 3, 3, "ok\n") == 0) << c.out;
        return now != old_export_;
    }
};

// Killed at any of its writes (SIGKILL, SIGINT, SIGHUP or SIGTERM in turn,
// each delivered by strace at the n-th write, cut, rename or sync of the
// run): the table holds the old rows or all the new ones.
TEST_F(ImportCut, KilledAtAnyMomentKeepsAllOrNothing) {
    if (run_shell("strace -f -o /dev/null true").rc != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    const char* calls = "pwrite64,pwritev,write,ftruncate,rename,fsync,fdatasync,unlink";
    const char* signals[] = {"SIGKILL", "SIGINT", "SIGHUP", "SIGTERM"};
    auto run = [&](const Kind& k, long n, const char* sig) {
        return run_shell(std::string("strace -f -o /dev/null -e trace=") + calls +
                         " -e inject=" + calls + ":signal=" + sig + ":when=" + std::to_string(n) +
                         " " + COSTREL_BINARY_DIR + "/tools/dbutil/dbutil import JOBS " + k.csv +
                         " J2 J3" + k.args);
    };
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // The calls of a whole run (past the last, no signal comes): the
        // kills fall evenly over them, and on each of the last ten, where
        // the commit and what follows it lie.
        auto completes = [&](long n) {
            bool done = run(k, n, "SIGKILL").out.find("records added") != std::string::npos;
            put_back();
            return done;
        };
        long low = 1, high = 2;
        while (!completes(high)) {
            low = high, high *= 2;
            ASSERT_LT(high, 65536) << "more calls than strace counts";
        }
        while (high - low > 1) {
            long mid = (low + high) / 2;
            (completes(mid) ? high : low) = mid;
        }
        const long calls = low; // the n-th call is the last
        std::vector<long> moments;
        const int even = std::string(k.name) == "replace" ? 30 : 10;
        for (int i = 0; i < even; ++i)
            moments.push_back(1 + long(i) * calls / even);
        for (long n = std::max(1L, calls - 9); n <= calls; ++n)
            moments.push_back(n);
        int olds = 0, news = 0;
        for (size_t i = 0; i < moments.size(); ++i) {
            SCOPED_TRACE("killed at call " + std::to_string(moments[i]) + " of " +
                         std::to_string(calls));
            run(k, moments[i], signals[i % 4]);
            (all_or_nothing(k) ? news : olds)++;
            put_back();
        }
        EXPECT_GT(olds, 0);
        EXPECT_GT(news, 0);
        std::printf("%s: %zu kills, %d left the old rows, %d the new\n", k.name, moments.size(),
                    olds, news);
    }
}

// Memory runs out at any point of an import (less and less address space,
// ulimit -v): never an abort; the import is done and says so, or it says
// "nothing added" and every file is byte for byte as it was.
TEST_F(ImportCut, ShortOfMemoryKeepsEveryFileOrAddsAll) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot run under ulimit -v";
    spit("none.csv", "REF\r\n");
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        int failed = 0, done = 0;
        for (int kb = 8000; kb <= 80000; kb += 6000) {
            SCOPED_TRACE(std::to_string(kb) + " KB");
            put_back();
            ASSERT_EQ(dbutil("import JOBS none.csv J2 J3").rc, 0);
            std::map<std::string, std::string> before;
            for (const auto& f : files_)
                before[f] = slurp(f);
            Outcome r = run_shell("ulimit -v " + std::to_string(kb) + "; " + COSTREL_BINARY_DIR +
                                  "/tools/dbutil/dbutil import JOBS " + k.csv + " J2 J3" + k.args);
            ASSERT_TRUE(r.rc == 0 || r.rc == 1) << r.rc << " " << r.out;
            if (r.rc == 0) {
                ++done;
                EXPECT_EQ(dbutil("export JOBS").out, after_[k.name]);
            } else {
                ++failed;
                EXPECT_NE(r.out.find("dbutil: nothing added to JOBS\n"), std::string::npos)
                    << r.out;
                for (const auto& [name, bytes] : before)
                    EXPECT_TRUE(slurp(name) == bytes) << name << " changed; " << r.out;
            }
        }
        EXPECT_GT(failed, 0);
        EXPECT_GT(done, 0);
    }
    put_back();
}

// The disk fills at any point of an import (a small tmpfs, with less and
// less of it free): the import is done and says so, or it says "nothing
// added" and the table, its memo file and its indexes are byte for byte as
// they were.
TEST_F(ImportCut, FullDiskKeepsEveryFileOrAddsAll) {
    std::filesystem::create_directory("disk");
    if (::mount("tmpfs", "disk", "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    struct Unmount {
        ~Unmount() { ::umount2("disk", MNT_DETACH); }
    } unmount;
    spit("none.csv", "REF\r\n");
    for (const auto& f : {"new.csv", "few.csv", "many.csv", "none.csv"})
        std::filesystem::copy_file(f, std::string("disk/") + f);
    std::filesystem::current_path("disk");
    auto free_bytes = [] {
        struct statvfs v;
        return ::statvfs(".", &v) == 0 ? (long long)v.f_bavail * (long long)v.f_frsize : 0LL;
    };
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const int steps = 30;
        int failed = 0, done = 0;
        for (int i = 0; i <= steps; ++i) {
            put_back();
            std::filesystem::remove("filler");
            // From nothing free to more than the import needs.
            const long long room = (long long)i * k.room / steps;
            const long long fill = free_bytes() - room;
            if (fill > 0) {
                int fd = ::open("filler", O_CREAT | O_WRONLY, 0644);
                ASSERT_EQ(::posix_fallocate(fd, 0, fill), 0);
                ::close(fd);
            }
            SCOPED_TRACE(std::to_string(room) + " bytes free");
            // The files as the import finds them, once opened: an open
            // brings the indexes' stamps up to date with the files put back.
            ASSERT_EQ(dbutil("import JOBS none.csv J2 J3").rc, 0);
            std::map<std::string, std::string> before;
            for (const auto& f : files_)
                before[f] = slurp(f);
            Outcome r = dbutil(std::string("import JOBS ") + k.csv + " J2 J3" + k.args);
            if (r.rc == 0) {
                ++done;
                EXPECT_NE(r.out.find("records added to JOBS"), std::string::npos) << r.out;
                std::filesystem::remove("filler");
                EXPECT_EQ(dbutil("export JOBS").out, after_[k.name]);
                Outcome c = dbutil("check JOBS J2 J3");
                EXPECT_EQ(c.out.substr(0, 3), "ok\n") << c.out;
            } else {
                ++failed;
                EXPECT_NE(r.out.find("dbutil: nothing added to JOBS\n"), std::string::npos)
                    << r.out;
                for (const auto& [name, bytes] : before)
                    EXPECT_TRUE(slurp(name) == bytes) << name << " changed; " << r.out;
                EXPECT_FALSE(std::filesystem::exists("JOBS.DBF.new"));
            }
        }
        EXPECT_GT(failed, 0);
        EXPECT_GT(done, 0);
        std::printf("%s: %d full disks, %d refused with nothing changed, %d done\n", k.name,
                    steps + 1, failed, done);
    }
    std::filesystem::current_path("..");
}

} // namespace
