// Code pages and spreadsheet CSV in dbutil: the language-driver byte that
// our tables carry and `dbutil codepage` sets, text round-tripped through
// each code page against the iconv program, characters a code page cannot
// hold, and the delimiters, header names, dates and logicals of CSV files
// that spreadsheets write.
#include "dbutil_run.h"
#include "support.h"

using namespace tst;

namespace {

class Codepages : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        spit("t.schema", "NAME C 20\nNOTES M\n");
        ASSERT_EQ(dbutil("create T t.schema").rc, 0);
    }
};

// A new table names code page 437; dbfread and python3-dbf then decode its
// text unaided, and check still finds it sound.
TEST_F(Codepages, NewTablesNameCodePage437) {
    EXPECT_EQ(slurp("T.DBF")[29], '\x01');
    spit("in.csv", "NAME,NOTES\r\nCafé £5 ½,\"two\nlines ±\"\r\n");
    ASSERT_EQ(dbutil("import T in.csv").rc, 0);
    Outcome py = run_shell("/usr/bin/python3 -c 'import dbf, dbfread\n"
                           "print([(r[\"NAME\"], r[\"NOTES\"]) for r in dbfread.DBF(\"T.DBF\")])\n"
                           "t = dbf.Table(\"T.DBF\"); t.open()\n"
                           "print(t.codepage, [(r[0].strip(), r[1]) for r in t])'");
    EXPECT_EQ(py.out, "[('Café £5 ½', 'two\\nlines ±')]\n"
                      "cp437 (U.S. MS-DOS) [('Café £5 ½', 'two\\nlines ±')]\n");
    EXPECT_EQ(dbutil("check T").out, "ok\n");
}

TEST_F(Codepages, CodepageShowsAndSetsTheByte) {
    struct Case {
        const char* args;
        int rc;
        const char* out;
        char byte;
    };
    const Case cases[] = {
        {"T", 0, "T.DBF: code page cp437 (language driver 01h)\n", 0x01},
        {"T CP1251", 0, "T.DBF: code page cp1251 (language driver C9h)\n", char(0xC9)},
        {"T 850", 0, "T.DBF: code page cp850 (language driver 02h)\n", 0x02},
        {"T none", 0, "T.DBF: code page none named (language driver 00h), read as cp437\n", 0},
        {"T koi8-r", 2,
         "dbutil: no language driver names the code page \"koi8-r\" (cp437, cp850, cp852, "
         "cp865, cp866, cp1250, cp1251, cp1252, ...)\n",
         0},
        {"NOSUCH cp437", 1, "dbutil: NOSUCH.DBF: not found\n", 0},
        {"T cp852", 0, "T.DBF: code page cp852 (language driver 64h)\n", 0x64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = dbutil(std::string("codepage ") + c.args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(slurp("T.DBF")[29], c.byte);
    }
    // info names it too; the table is still sound.
    EXPECT_NE(dbutil("info T").out.find("\ncode page cp852 (language driver 64h)\n"),
              std::string::npos);
    EXPECT_EQ(dbutil("check T").out, "ok\n");
}

// Each code page: a CSV file in it (made by iconv) imported into a table in
// it and exported back gives the same bytes; the table holds the code
// page's bytes; exported as UTF-8 it is the text first written.
TEST_F(Codepages, EachCodePageRoundTripsThroughIconv) {
    struct Case {
        const char* codepage;
        const char* iconv;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        {"cp437", "CP437", "Café £5 ½ ╬"},      {"cp850", "CP850", "Straße Ø ¾"},
        {"cp852", "CP852", "Łódź Řeka"},        {"cp866", "CP866", "Привет мир"},
        {"cp1250", "CP1250", "Łódź Žluťoučký"}, {"cp1251", "CP1251", "Привет €"},
        {"cp1252", "CP1252", "Café € “q”"},     {"iso-8859-1", "ISO-8859-1", "Café ½ ÿ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage);
        const std::string cp = c.codepage;
        const std::string utf8 = std::string("NAME,NOTES\r\n") + c.text + "," + c.text + "\r\n";
        spit("utf8.csv", utf8);
        ASSERT_EQ(run_shell(std::string("iconv -f UTF-8 -t ") + c.iconv + " utf8.csv > cp.csv").rc,
                  0);
        ASSERT_EQ(run_shell(std::string("printf '%s' '") + c.text + "' | iconv -f UTF-8 -t " +
                            c.iconv + " > text.bin")
                      .rc,
                  0);
        ASSERT_EQ(dbutil("create T t.schema --force").rc, 0);
        // iso-8859-1 has no language driver: the table's side is given.
        const std::string table_side = cp == "iso-8859-1" ? " --table-encoding iso-8859-1" : "";
        if (table_side.empty()) {
            ASSERT_EQ(dbutil("codepage T " + cp).rc, 0);
        }
        Outcome r = dbutil("import T cp.csv --encoding " + cp + table_side);
        ASSERT_EQ(r.rc, 0) << r.out;
        Dbf d = read_dbf("T.DBF");
        const std::string bytes = slurp("text.bin");
        EXPECT_EQ(d.value(0, "NAME"), bytes + std::string(20 - bytes.size(), ' '));
        EXPECT_EQ(dbutil("export T --encoding " + cp + table_side).out, slurp("cp.csv"));
        EXPECT_EQ(dbutil("export T" + table_side).out, utf8);
    }
}

// A character the code page written cannot hold stops the export or the
// import, naming where it is; with --replace-unmappable it becomes ? and is
// counted.
TEST_F(Codepages, UnmappableCharactersAreNamedOrReplaced) {
    spit("in.csv", "NAME,NOTES\r\nplain,text\r\nbox ╬╬,ok\r\n");
    ASSERT_EQ(dbutil("import T in.csv").rc, 0);
    // (Into a file: none is left. On standard output the rows before it
    // have gone out.)
    Outcome r = dbutil("export T --encoding cp1252 -o out.csv");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "dbutil: T.DBF record 2: NAME: \"╬\" has no cp1252 character; nothing "
                     "written (--replace-unmappable writes ? for it)\n");
    EXPECT_EQ(run_shell("ls").out, "T.DBF\nT.DBT\nin.csv\nt.schema\n");
    r = dbutil("export T --encoding cp1252 --replace-unmappable");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "NAME,NOTES\r\nplain,text\r\nbox ??,ok\r\n"
                     "dbutil: 2 characters with no cp1252 character written as ?\n");
    // Into a cp850 table (whose byte CEh is the same box corner): the
    // Cyrillic letters have no place there.
    ASSERT_EQ(dbutil("codepage T cp850").rc, 0);
    const std::string dbf = slurp("T.DBF");
    spit("ru.csv", "NAME,NOTES\r\nok,Ø\r\nДа,x\r\n");
    r = dbutil("import T ru.csv");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "dbutil: ru.csv line 3, column 1 (NAME): \"Д\" has no cp850 character "
                     "(--replace-unmappable stores ? for it)\ndbutil: nothing added to T\n");
    EXPECT_EQ(slurp("T.DBF"), dbf);
    r = dbutil("import T ru.csv --replace-unmappable");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "dbutil: 2 records added to T\n"
                     "dbutil: 2 characters with no cp850 character stored as ?\n");
    EXPECT_EQ(dbutil("export T").out, "NAME,NOTES\r\nplain,text\r\nbox ╬╬,ok\r\nok,Ø\r\n??,x\r\n");
}

class SpreadsheetCsv : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        spit("s.schema", "REF C 6\nAMOUNT N 8 2\nWHEN D\nOK L\n");
        ASSERT_EQ(dbutil("create S s.schema").rc, 0);
    }
};

TEST_F(SpreadsheetCsv, ImportReadsWhatSpreadsheetsWrite) {
    struct Case {
        const char* csv;
        const char* options;
        int rc;
        const char* out;
        const char* exported; // the rows, when added
    };
    const Case cases[] = {
        // Semicolons and tabs found from the header line.
        {"REF;AMOUNT;WHEN;OK\r\na;1.5;2026-01-10;TRUE\r\n", "", 0, "dbutil: 1 record added to S\n",
         "a,1.50,2026-01-10,T\r\n"},
        {"REF\tAMOUNT\tOK\na\t2\tno\nb\t3\tYes\n", "", 0, "dbutil: 2 records added to S\n",
         "a,2.00,,F\r\nb,3.00,,T\r\n"},
        // LibreOffice's dBASE header names, and logicals 1 and 0.
        {"\"REF,C,6\",\"AMOUNT,N,8,2\",\"OK,L,1\"\r\nx,9,1\r\ny,8,0\r\n", "", 0,
         "dbutil: 2 records added to S\n", "x,9.00,,T\r\ny,8.00,,F\r\n"},
        // Dates with slashes in the order given.
        {"REF,WHEN\r\nd,10/01/2026\r\n", "--date-order dmy", 0, "dbutil: 1 record added to S\n",
         "d,,2026-01-10,\r\n"},
        {"REF,WHEN\r\nm,1/10/2026\r\n", "--date-order mdy", 0, "dbutil: 1 record added to S\n",
         "m,,2026-01-10,\r\n"},
        {"REF,WHEN\r\nd,10/01/2026\r\n", "", 1,
         "dbutil: in.csv line 2, column 2 (WHEN): \"10/01/2026\" is not a date (give "
         "--date-order dmy or mdy for dates with slashes)\ndbutil: nothing added to S\n",
         ""},
        {"REF,WHEN\r\nd,31/02/2026\r\n", "--date-order dmy", 1,
         "dbutil: in.csv line 2, column 2 (WHEN): \"31/02/2026\" is not a date\n"
         "dbutil: nothing added to S\n",
         ""},
        // A semicolon file read with commas: the words say what to do.
        {"REF;AMOUNT\r\na;1\r\n", "--delimiter ,", 1,
         "dbutil: in.csv line 1: no column named REF (the columns are separated by ';'? use "
         "--delimiter ';')\ndbutil: nothing added to S\n",
         ""},
        {"REF,AMOUNT,WHO\r\na,1,me\r\n", "", 1,
         "dbutil: in.csv line 1: no column named WHO in S.DBF\ndbutil: nothing added to S\n", ""},
        {"REF;AMOUNT\r\n\"a;b\";1\r\n", "--delimiter ';'", 0, "dbutil: 1 record added to S\n",
         "a;b,1.00,,\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        ASSERT_EQ(dbutil("create S s.schema --force").rc, 0);
        spit("in.csv", c.csv);
        Outcome r = dbutil(std::string("import S in.csv ") + c.options);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(dbutil("export S").out, std::string("REF,AMOUNT,WHEN,OK\r\n") + c.exported);
    }
}

TEST_F(SpreadsheetCsv, ExportWritesWhatSpreadsheetsRead) {
    spit("in.csv", "REF,AMOUNT,WHEN,OK\r\na;1,1.5,2026-01-10,T\r\nb,-2,,\r\n");
    ASSERT_EQ(dbutil("import S in.csv").rc, 0);
    EXPECT_EQ(dbutil("export S --delimiter ';' --bom --dates dbase").out,
              "\xEF\xBB\xBFREF;AMOUNT;WHEN;OK\r\n\"a;1\";1.50;20260110;T\r\nb;-2.00;;\r\n");
    EXPECT_EQ(dbutil("export S --delimiter tab").out,
              "REF\tAMOUNT\tWHEN\tOK\r\na;1\t1.50\t2026-01-10\tT\r\nb\t-2.00\t\t\r\n");
    // What export writes, import reads back whole.
    ASSERT_EQ(run_shell(std::string(COSTREL_BINARY_DIR) +
                        "/tools/dbutil/dbutil export S --delimiter tab --bom > back.csv")
                  .rc,
              0);
    ASSERT_EQ(dbutil("import S back.csv --replace").rc, 0);
    EXPECT_EQ(dbutil("export S").out,
              "REF,AMOUNT,WHEN,OK\r\na;1,1.50,2026-01-10,T\r\nb,-2.00,,\r\n");
}

} // namespace
