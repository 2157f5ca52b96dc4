// dbutil export beyond plain CSV: into SQLite (read back with the sqlite3
// shell), as a SQL script loaded by sqlite3 and PostgreSQL's psql, as JSON
// Lines read by Python, with fields picked and records filtered by a dBASE
// expression.
#include <filesystem>

#include "dbutil_run.h"
#include "support.h"

using namespace tst;

namespace {

// A table of every field type: code page 437 text with a leading blank and
// quotes, blank numbers, dates and logicals, a memo of two lines, and one
// deleted record; indexes that map onto columns and one that does not.
class Export : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        spit("jobs.schema", "REF C 8\nNAME C 20\nQTY N 4 0\nAMOUNT N 9 2\nSEEN D\nOK L\nNOTES M\n");
        ASSERT_EQ(dbutil("create JOBS jobs.schema").rc, 0);
        spit("in.csv", "REF,NAME,QTY,AMOUNT,SEEN,OK,NOTES,DELETED\r\n"
                       "r1,\" Café £5 ½\",12,1549.89,2026-01-10,T,\"two\nlines\",\r\n"
                       "r2,\"O'Brien \"\"Q\"\"\",,-0.5,,F,,\r\n"
                       "r3,plain,-7,0,20261231,,memo,\r\n"
                       "r4,gone,1,1,,Y,,*\r\n");
        ASSERT_EQ(dbutil("import JOBS in.csv").rc, 0);
        ASSERT_EQ(dbutil("index JOBS JOBQ 'STR(QTY,4)+REF'").rc, 0);
        ASSERT_EQ(dbutil("index JOBS JOBD 'DTOS(SEEN)'").rc, 0);
        ASSERT_EQ(dbutil("index JOBS JOBN 'UPPER(NAME)'").rc, 0);
    }
    // What the sqlite3 shell reads from database db: the rows as CSV, then
    // each column's type.
    static std::string sqlite_rows(const std::string& db, const std::string& table) {
        return run_shell("sqlite3 -csv " + db + " 'SELECT * FROM " + table + "'").out +
               run_shell("sqlite3 " + db +
                         " \"SELECT typeof(ref), typeof(name), typeof(qty), "
                         "typeof(amount), typeof(seen), typeof(ok), typeof(notes) FROM " +
                         table + "\"")
                   .out;
    }
};

const char* const kCsvAll = "REF,NAME,QTY,AMOUNT,SEEN,OK,NOTES,DELETED\r\n"
                            "r1,\" Café £5 ½\",12,1549.89,2026-01-10,T,\"two\nlines\",\r\n"
                            "r2,\"O'Brien \"\"Q\"\"\",,-0.50,,F,,\r\n"
                            "r3,plain,-7,0.00,2026-12-31,,memo,\r\n"
                            "r4,gone,1,1.00,,T,,*\r\n";

// The same values as the CSV export, typed: numbers as numbers, blanks as
// NULL, logicals 1/0, the deleted mark as a column of its own.
const char* const kSqliteAll = "r1,\" Café £5 ½\",12,1549.89,2026-01-10,1,\"two\nlines\",0\n"
                               "r2,\"O'Brien \"\"Q\"\"\",,-0.5,,0,\"\",0\n"
                               "r3,plain,-7,0.0,2026-12-31,,memo,0\n"
                               "r4,gone,1,1.0,,1,\"\",1\n"
                               "text|text|integer|real|text|integer|text\n"
                               "text|text|null|real|null|integer|text\n"
                               "text|text|integer|real|text|null|text\n"
                               "text|text|integer|real|null|integer|text\n";

TEST_F(Export, SqliteHoldsWhatCsvHolds) {
    Outcome csv = dbutil("export JOBS --deleted");
    ASSERT_EQ(csv.rc, 0) << csv.out;
    EXPECT_EQ(csv.out, kCsvAll);
    Outcome r = dbutil("export --format sqlite -o books.db JOBS JOBQ JOBD JOBN --deleted");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out, "dbutil: JOBN.NDX: its key UPPER(NAME) is not a list of the columns "
                     "written; no SQL index made for it\n");
    EXPECT_EQ(sqlite_rows("books.db", "jobs"), kSqliteAll);
    EXPECT_EQ(run_shell("sqlite3 books.db \"SELECT sql FROM sqlite_master ORDER BY name\"").out,
              "CREATE INDEX \"jobd\" ON \"jobs\" (\"seen\")\n"
              "CREATE INDEX \"jobq\" ON \"jobs\" (\"qty\", \"ref\")\n"
              "CREATE TABLE \"jobs\" (\"ref\" TEXT, \"name\" TEXT, \"qty\" INTEGER, \"amount\" "
              "REAL, \"seen\" TEXT, \"ok\" INTEGER, \"notes\" TEXT, \"deleted\" INTEGER)\n");

    // Run again, without the deleted record: the table is replaced, another
    // table in the database stays.
    ASSERT_EQ(run_shell("sqlite3 books.db 'CREATE TABLE keep(x); INSERT INTO keep VALUES(7)'").rc,
              0);
    r = dbutil("export --format sqlite -o books.db JOBS JOBQ --fields ref,qty");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(run_shell("sqlite3 -csv books.db 'SELECT * FROM jobs; SELECT * FROM keep; SELECT "
                        "name FROM sqlite_master ORDER BY name'")
                  .out,
              "r1,12\nr2,\nr3,-7\n7\njobq\njobs\nkeep\n");

    // A failure part way (the second table lacks a field --fields names)
    // leaves the database as it was: one transaction.
    spit("other.schema", "REF C 8\n");
    ASSERT_EQ(dbutil("create OTHER other.schema").rc, 0);
    const std::string before = slurp("books.db");
    r = dbutil("export --format sqlite -o books.db JOBS OTHER --fields ref,qty --deleted");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "dbutil: OTHER.DBF has no field named QTY (its fields: REF)\n");
    EXPECT_EQ(slurp("books.db"), before);
}

// The indexes of PostgreSQL's own tools, when they are installed.
std::string postgres_bin() {
    for (const char* dir : {"/usr/lib/postgresql/17/bin", "/usr/lib/postgresql/16/bin",
                            "/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/14/bin"})
        if (std::filesystem::exists(std::string(dir) + "/initdb")) return dir;
    return "";
}

TEST_F(Export, SqlScriptLoadsInSqliteAndPostgres) {
    Outcome r = dbutil("export --format sql -o jobs.sql JOBS JOBQ --deleted");
    ASSERT_EQ(r.rc, 0) << r.out;
    ASSERT_EQ(run_shell("sqlite3 -bail script.db '.read jobs.sql'").out, "");
    EXPECT_EQ(sqlite_rows("script.db", "jobs"),
              "r1,\" Café £5 ½\",12,1549.89,2026-01-10,1,\"two\nlines\",0\n"
              "r2,\"O'Brien \"\"Q\"\"\",,-0.5,,0,\"\",0\n"
              "r3,plain,-7,0,2026-12-31,,memo,0\n"
              "r4,gone,1,1,,1,\"\",1\n"
              "text|text|integer|real|text|integer|text\n"
              "text|text|null|real|null|integer|text\n"
              "text|text|integer|integer|text|null|text\n"
              "text|text|integer|integer|null|integer|text\n");
    // Loaded again over itself: the table replaced, not doubled.
    ASSERT_EQ(run_shell("sqlite3 -bail script.db '.read jobs.sql'").out, "");
    EXPECT_EQ(run_shell("sqlite3 script.db 'SELECT count(*) FROM jobs'").out, "4\n");

    // PostgreSQL: a server of the test's own, on a socket in the scratch
    // folder, run as the postgres user when the test runs as root.
    const std::string bin = postgres_bin();
    if (bin.empty() || run_shell("command -v psql").rc != 0)
        GTEST_SKIP() << "PostgreSQL is not installed (no initdb or psql): the script was "
                        "loaded by sqlite3 only";
    const std::string as = geteuid() == 0 ? "runuser -u postgres -- " : "";
    const std::string pg = dir_ + "/pg";
    std::filesystem::create_directory(pg);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    std::filesystem::permissions(pg, std::filesystem::perms::all);
    Outcome init = run_shell(as + bin + "/initdb -A trust -U postgres -D " + pg + "/data");
    if (init.rc != 0) GTEST_SKIP() << "initdb could not make a database: " << init.out;
    Outcome start = run_shell(as + bin + "/pg_ctl -w -D " + pg + "/data -l " + pg +
                              "/log -o \"-k " + pg + " -c listen_addresses='' -p 54329\" start");
    if (start.rc != 0) GTEST_SKIP() << "the PostgreSQL server did not start: " << start.out;
    struct Stop {
        std::string cmd;
        ~Stop() { run_shell(cmd); }
    } stop{as + bin + "/pg_ctl -w -m fast -D " + pg + "/data stop"};
    const std::string psql = "PGOPTIONS='-c client_min_messages=warning' psql -X -q -h " + pg +
                             " -p 54329 -U postgres -d postgres ";
    Outcome load = run_shell("cat jobs.sql | " + psql + "-v ON_ERROR_STOP=1");
    ASSERT_EQ(load.rc, 0) << load.out;
    EXPECT_EQ(load.out, "");
    EXPECT_EQ(run_shell(psql + "-A -F '|' -t -c 'SELECT * FROM jobs ORDER BY ref'").out,
              "r1| Café £5 ½|12|1549.89|2026-01-10|t|two\nlines|f\n"
              "r2|O'Brien \"Q\"||-0.50||f||f\n"
              "r3|plain|-7|0.00|2026-12-31||memo|f\n"
              "r4|gone|1|1.00||t||t\n");
}

TEST_F(Export, JsonLinesReadByPython) {
    Outcome r = dbutil("export --format json JOBS --deleted");
    ASSERT_EQ(r.rc, 0) << r.out;
    spit("jobs.jsonl", r.out);
    Outcome py = run_shell("/usr/bin/python3 -c 'import json, sys\n"
                           "for line in open(\"jobs.jsonl\", encoding=\"utf-8\"):\n"
                           "    print(json.loads(line))'");
    EXPECT_EQ(py.out,
              "{'REF': 'r1', 'NAME': ' Café £5 ½', 'QTY': 12, 'AMOUNT': 1549.89, 'SEEN': "
              "'2026-01-10', 'OK': True, 'NOTES': 'two\\nlines', 'DELETED': False}\n"
              "{'REF': 'r2', 'NAME': 'O\\'Brien \"Q\"', 'QTY': None, 'AMOUNT': -0.5, 'SEEN': "
              "None, 'OK': False, 'NOTES': '', 'DELETED': False}\n"
              "{'REF': 'r3', 'NAME': 'plain', 'QTY': -7, 'AMOUNT': 0.0, 'SEEN': '2026-12-31', "
              "'OK': None, 'NOTES': 'memo', 'DELETED': False}\n"
              "{'REF': 'r4', 'NAME': 'gone', 'QTY': 1, 'AMOUNT': 1.0, 'SEEN': None, 'OK': True, "
              "'NOTES': '', 'DELETED': True}\n");
}

TEST_F(Export, FieldsAndWhere) {
    struct Case {
        const char* args;
        int rc;
        const char* out;
    };
    const Case cases[] = {
        {"--fields amount,REF", 0, "AMOUNT,REF\r\n1549.89,r1\r\n-0.50,r2\r\n0.00,r3\r\n"},
        {"--where 'QTY > 0 .AND. AMOUNT > 0' --fields ref", 0, "REF\r\nr1\r\n"},
        {"--where 'OK' --fields ref --deleted", 0, "REF,DELETED\r\nr1,\r\nr4,*\r\n"},
        {"--where '\"Caf\" $ NAME .OR. DTOS(SEEN) > \"20260601\"' --fields ref --format json", 0,
         "{\"REF\":\"r1\"}\n{\"REF\":\"r3\"}\n"},
        {"--fields ref,WHO", 1,
         "dbutil: JOBS.DBF has no field named WHO (its fields: REF, NAME, "
         "QTY, AMOUNT, SEEN, OK, NOTES)\n"},
        {"--where 'QTY > 0 .AND. AMOUNT >'", 1,
         "dbutil: error 530 (Expression is not Complete): QTY > 0 .AND. AMOUNT >\n"
         "dbutil: --where: the expression goes wrong at character 23:\n"
         "  QTY > 0 .AND. AMOUNT >\n"
         "                        ^\n"},
        {"--where 'QTY = 1 .AND. AMUONT > 0'", 1,
         "dbutil: error 580 (Unrecognized Value in Expression): QTY = 1 .AND. AMUONT > 0\n"
         "dbutil: --where: the expression goes wrong at character 15:\n"
         "  QTY = 1 .AND. AMUONT > 0\n"
         "                ^\n"},
        {"--where 'REF = 1'", 1,
         "dbutil: error 550 (Parameter or Operator has the Wrong Type): Expression: REF = 1  "
         "Function: =\n"
         "dbutil: --where: the expression goes wrong at character 5:\n"
         "  REF = 1\n"
         "      ^\n"},
        {"--where 'QTY + 1'", 1, "dbutil: --where QTY + 1 gives a number, not true or false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = dbutil(std::string("export JOBS ") + c.args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out, c.out);
    }
}

} // namespace
