// dbutil info on a table (its counts, code page, memo file, pack
// generation and whether the indexes named are in step) and on an index
// (its key, tree and whether it matches its table), before and after a
// pack that leaves an index behind.
#include "dbutil_run.h"
#include "support.h"

using namespace tst;

namespace {

class Info : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        spit("j.schema", "REF C 6\nQTY N 4 0\nWHEN D\nNOTES M\n");
        ASSERT_EQ(dbutil("create JOBS j.schema").rc, 0);
        spit("in.csv", "REF,QTY,WHEN,NOTES,DELETED\r\na,1,2026-01-02,memo,\r\nb,2,,,*\r\n"
                       "c,3,2026-01-01,,\r\nd,2,,x,\r\n");
        ASSERT_EQ(dbutil("import JOBS in.csv").rc, 0);
        ASSERT_EQ(dbutil("index JOBS JREF REF --unique").rc, 0);
        ASSERT_EQ(dbutil("index JOBS JQTY QTY").rc, 0);
        ASSERT_EQ(dbutil("index JOBS JWHEN WHEN").rc, 0);
    }
};

const char* const kFields = "REF        C     6  0\n"
                            "QTY        N     4  0\n"
                            "WHEN       D     8  0\n"
                            "NOTES      M    10  0\n";

TEST_F(Info, TableAndItsIndexes) {
    // (The first line, with the update date, is tested elsewhere.)
    Outcome r = dbutil("info JOBS JREF JQTY");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.rfind("JOBS.DBF: 4 records, last updated ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              std::string("code page cp437 (language driver 01h)\n"
                          "1 of 4 records deleted\n"
                          "memo file JOBS.DBT, 3 blocks of 512 bytes\n"
                          "pack generation 0\n") +
                  kFields +
                  "JREF.NDX: in step with the table\n"
                  "JQTY.NDX: in step with the table\n");
    // A pack that names JREF alone: JQTY is left behind.
    ASSERT_EQ(dbutil("pack JOBS JREF").rc, 0);
    r = dbutil("info JOBS JREF JQTY NOSUCH");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.substr(r.out.find('\n')),
              std::string("\ncode page cp437 (language driver 01h)\n"
                          "0 of 3 records deleted\n"
                          "memo file JOBS.DBT, 3 blocks of 512 bytes\n"
                          "pack generation 1\n") +
                  kFields +
                  "JREF.NDX: in step with the table\n"
                  "JQTY.NDX is out of date: it predates the last pack; dbutil reindex rebuilds "
                  "it\n"
                  "NOSUCH.NDX: not found\n");
}

TEST_F(Info, AnIndexItsKeyTreeAndTable) {
    struct Case {
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"JREF", "JREF.NDX: key REF\n"
                 "key type C (text), length 6, 31 keys a block\n"
                 "unique yes: only the first record of each key\n"
                 "4 keys, depth 1, 2 blocks in the file\n"
                 "matches JOBS.DBF: every record once, with the key its expression gives\n"},
        {"JWHEN.NDX", "JWHEN.NDX: key WHEN\n"
                      "key type D (date), length 8, 31 keys a block\n"
                      "unique no\n"
                      "4 keys, depth 1, 2 blocks in the file\n"
                      "matches JOBS.DBF: every record once, with the key its expression gives\n"},
        {"JQTY JOBS", "JQTY.NDX: key QTY\n"
                      "key type N (number), length 8, 31 keys a block\n"
                      "unique no\n"
                      "4 keys, depth 1, 2 blocks in the file\n"
                      "matches JOBS.DBF: every record once, with the key its expression gives\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = dbutil(std::string("info ") + c.args);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, c.out);
    }
    // Another table with a QTY field: which one is not guessed.
    spit("o.schema", "QTY N 4 0\n");
    ASSERT_EQ(dbutil("create OTHER o.schema").rc, 0);
    EXPECT_EQ(dbutil("info JQTY").out,
              "JQTY.NDX: key QTY\n"
              "key type N (number or date), length 8, 31 keys a block\n"
              "unique no\n"
              "4 keys, depth 1, 2 blocks in the file\n"
              "table: several here have the fields its key names; give it (dbutil info INDEX "
              "TABLE)\n");
    // A tree whose root names a block past the file, and a key that no
    // longer matches its record.
    std::string x = slurp("JQTY.NDX");
    const std::string good = x;
    w32(x, 0, 9);
    spit("JQTY.NDX", x);
    Outcome r = dbutil("info JQTY JOBS");
    EXPECT_NE(r.out.find("\ntree damaged: block 9 cannot be reached (dbutil reindex rebuilds "
                         "it)\ndoes not match JOBS.DBF: "),
              std::string::npos)
        << r.out;
    spit("JQTY.NDX", good);
    std::string t = slurp("JOBS.DBF");
    const size_t qty = t.find("a     ") + 6; // the first record's QTY
    t.replace(qty, 4, "   7");
    spit("JOBS.DBF", t);
    r = dbutil("info JQTY JOBS");
    EXPECT_EQ(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1).rfind("does not match", 0), 0u)
        << r.out;
}

} // namespace
