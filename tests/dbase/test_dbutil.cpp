// The dbutil program as a user runs it: creating, importing and exporting
// CSV (UTF-8 against code page 437, RFC 4180 quoting), checking sound and
// damaged files, packing, and each command's help.
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <thread>

#include "support.h"

using namespace tst;

namespace {

struct Outcome {
    int rc;
    std::string out;
};

Outcome dbutil(const std::string& args) {
    std::string cmd = std::string(COSTREL_BINARY_DIR) + "/tools/dbutil/dbutil " + args + " 2>&1";
    Outcome r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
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
    EXPECT_NE(r.out.find("4 records added"), std::string::npos);
    Dbf d = read_dbf("NAMES.DBF");
    ASSERT_EQ(d.count, 4u);
    EXPECT_EQ(d.value(2, "ALLNAMES"), "\x9c"
                                      "5 Caf\x82             ");
    EXPECT_EQ(d.value(1, "SEEN"), "20260305");
    EXPECT_EQ(d.value(2, "OK"), "F");
    Outcome e = dbutil("export NAMES");
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.out, "ALLNAMES,PROJECT,SEEN,OK\r\n"
                     "\"Mill Lane, Phase 2\",101,20260110,T\r\n"
                     "\"The \"\"Old\"\" Forge\",102,20260305,F\r\n"
                     "£5 Café,103,,F\r\n"
                     "\" two\nlines\",104,,T\r\n");
}

TEST_F(Dbutil, ImportStopsAtABadRow) {
    struct Case {
        const char* csv;
        const char* message;
    };
    const Case cases[] = {
        {"ALLNAMES,NOSUCH\r\nx,1\r\n", ": NOSUCH"},
        {"ALLNAMES,PROJECT\r\nok,1\r\nbad,12x\r\n", "line 3: PROJECT: \"12x\" is not a number"},
        {"ALLNAMES,PROJECT\r\nok,1\r\nbig,12345\r\n", "does not fit in 4 characters"},
        {"ALLNAMES,SEEN\r\nx,20261345\r\n", "\"20261345\" is not a date"},
        {"ALLNAMES\r\n€uro\r\n", "has no code page 437 character"},
        {"ALLNAMES\r\nabcdefghijklmnopqrstuvwxyz\r\n", "text longer than 20 characters"},
        {"ALLNAMES,PROJECT\r\nx\r\n", "1 fields, the header has 2"},
        {"ALLNAMES\r\n\"open\r\n", "a quoted field is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        ASSERT_EQ(dbutil("create NAMES names.schema --force").rc, 0);
        spit("bad.csv", c.csv);
        Outcome r = dbutil("import NAMES bad.csv");
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The rows before the bad one stay, and the table is sound.
        EXPECT_EQ(dbutil("check NAMES").rc, 0);
    }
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
    EXPECT_NE(bad.out.find("NAMP.NDX: block 1: keys out of order"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("the entry's key differs"), std::string::npos) << bad.out;
    // A record left out of an index.
    Outcome reindex = dbutil("reindex NAMES NAMP");
    EXPECT_EQ(reindex.rc, 0);
    ASSERT_EQ(dbutil("check NAMES NAMN NAMP").rc, 0);
    spit("one.csv", "ALLNAMES,PROJECT\r\nlate,999\r\n");
    ASSERT_EQ(dbutil("import NAMES one.csv NAMN").rc, 0);
    Outcome missing = dbutil("check NAMES NAMN NAMP");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.out.find("NAMP.NDX: record 201 is missing from the index"), std::string::npos)
        << missing.out;

    Outcome pack = dbutil("pack NAMES NAMN NAMP");
    ASSERT_EQ(pack.rc, 0) << pack.out;
    EXPECT_EQ(pack.out, "151 records kept, 50 removed\n");
    EXPECT_EQ(dbutil("check NAMES NAMN NAMP").rc, 0);
    Dbf d = read_dbf("NAMES.DBF");
    EXPECT_EQ(d.count, 151u);
    EXPECT_EQ(d.tail, "\x1a");
    for (const auto& r : d.records)
        EXPECT_EQ(r[0], ' ');
    EXPECT_EQ(d.value(0, "PROJECT"), "   1");
}

TEST_F(Dbutil, CreateNeverReplacesATableByAccident) {
    spit("in.csv", "ALLNAMES\r\nkeep me\r\n");
    ASSERT_EQ(dbutil("import NAMES in.csv").rc, 0);
    Outcome r = dbutil("create names names.schema");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("names.DBF exists; give --force"), std::string::npos) << r.out;
    EXPECT_EQ(read_dbf("NAMES.DBF").count, 1u);
    EXPECT_EQ(dbutil("create NAMES names.schema --force").rc, 0);
    EXPECT_EQ(read_dbf("NAMES.DBF").count, 0u);
    spit("bad.schema", "A C\n");
    Outcome b = dbutil("create OTHER bad.schema");
    EXPECT_EQ(b.rc, 1);
    EXPECT_NE(b.out.find("line 1: field A needs a width"), std::string::npos) << b.out;
    spit("bad.schema", "1A C 3\n");
    b = dbutil("create OTHER bad.schema");
    EXPECT_EQ(b.rc, 1);
    EXPECT_NE(b.out.find("error 270"), std::string::npos) << b.out;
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
    EXPECT_EQ(dbutil("").rc, 2);
    EXPECT_EQ(dbutil("frobnicate").rc, 2);
    EXPECT_EQ(dbutil("--help").rc, 0);
    Outcome missing = dbutil("check NOSUCH");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.out.find("NOSUCH.DBF: not found"), std::string::npos);
    Outcome info = dbutil("info NAMES");
    EXPECT_EQ(info.rc, 0);
    EXPECT_NE(info.out.find("ALLNAMES   C    20  0"), std::string::npos) << info.out;
}

} // namespace

namespace {

// A table another program holds (locked whole) can be exported and checked
// at once; a pack says it waits and goes ahead when the other lets go.
TEST_F(Dbutil, TableHeldByAnotherProgram) {
    spit("in.csv", "ALLNAMES,PROJECT\r\nkept,1\r\n");
    ASSERT_EQ(dbutil("import NAMES in.csv").rc, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_open("NAMES");
        char c = 1;
        (void)!write(ready[1], &c, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Outcome e = dbutil("export NAMES");
    EXPECT_EQ(e.rc, 0);
    EXPECT_NE(e.out.find("kept,1"), std::string::npos);
    EXPECT_EQ(dbutil("check NAMES").rc, 0);
    Outcome p = dbutil("pack NAMES");
    EXPECT_EQ(p.rc, 0);
    EXPECT_NE(p.out.find("NAMES.DBF is in use by another program; waiting"), std::string::npos)
        << p.out;
    int status;
    waitpid(pid, &status, 0);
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
    EXPECT_NE(sound.out.find("nothing to repair"), std::string::npos) << sound.out;
    std::string s = slurp("NAMES.DBF");
    s.resize(s.size() - 1 - 10); // the 0x1A and part of record 5
    spit("NAMES.DBF", s);
    Outcome bad = dbutil("check NAMES");
    EXPECT_EQ(bad.rc, 1);
    EXPECT_NE(bad.out.find("header counts 5 records but the file holds 4"), std::string::npos)
        << bad.out;
    Outcome r = dbutil("repair NAMES");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("record count 5 set to the 4 whole records"), std::string::npos) << r.out;
    EXPECT_EQ(dbutil("check NAMES").rc, 0);
    EXPECT_EQ(dbutil("check NAMES NAMP").rc, 1); // an entry for record 5 remains
    EXPECT_EQ(dbutil("reindex NAMES NAMP").rc, 0);
    EXPECT_EQ(dbutil("check NAMES NAMP").rc, 0);
    Outcome info = dbutil("info NAMES");
    EXPECT_NE(info.out.find("NAMES.DBF: 4 records, last updated "), std::string::npos) << info.out;
}

} // namespace
