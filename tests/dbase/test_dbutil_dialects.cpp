// Tables of FoxPro, Visual FoxPro and dBASE IV read by dbutil info, check
// and export: tables written by python3-dbf exported equal to what it reads
// from them, and a dBASE IV table with its memo file built here byte by
// byte, also read by dbfread. import refuses them, naming what they are.
#include "dbutil_run.h"
#include "support.h"

using namespace tst;

namespace {

class Dialects : public ScratchDir {};

// python3-dbf writes a Visual FoxPro table (every binary type, memos, a
// deleted record, fields that may be null and one record whose null flags
// are set), a FoxPro 2 table with its .FPT and a dBASE III one; what
// dbutil exports of each as JSON is what python3-dbf reads.
TEST_F(Dialects, TablesOfPythonDbfExportAsItReadsThem) {
    spit("make.py", R"PY(import dbf, datetime
def make(name, kind, fields, rows, codepage="cp437"):
    t = dbf.Table(name, fields, dbf_type=kind, codepage=codepage)
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    dbf.delete(t[len(rows) - 1])
    t.close()
make("vfp.dbf", "vfp", "NAME C(12) null; QTY I null; PRICE Y; WHEN D null; STAMP T; OK L; "
     "NOTES M; AMT N(8,2) null; RATE B; FLT F(10,3)",
     [("Café £5", 42, 12.3456, datetime.date(2026, 1, 10), datetime.datetime(2026, 1, 10, 13, 45, 7),
       True, "two\nlines", 1549.89, 2.5, 3.125),
      ("nulls", 7, -1.5, datetime.date(1999, 12, 31), None, False, "", -0.5, -1e-3, None),
      ("gone", -3, 0, None, datetime.datetime(2000, 2, 29, 0, 0, 1), None, "x" * 300, 0, 0, 0)],
     codepage="cp1252")
make("fp.dbf", "fp", "NAME C(12); AMT N(8,2); WHEN D; OK L; NOTES M; FLT F(10,3)",
     [("Straße", 1549.89, datetime.date(2026, 1, 10), True, "memo text", 3.125),
      ("second", -0.5, None, False, "", None)], codepage="cp850")
make("db3.dbf", "db3", "NAME C(12); AMT N(8,2); WHEN D; OK L; NOTES M",
     [("Café £5", 1549.89, datetime.date(2026, 1, 10), True, "memo\r\ntext"),
      ("last", 2, None, None, "")])
# The second record of vfp.dbf: its first two nullable fields null (the low
# bits of _NullFlags, whose place in the record its descriptor gives).
d = bytearray(open("vfp.dbf", "rb").read())
hl, rl = d[8] | d[9] << 8, d[10] | d[11] << 8
at = d.index(b"_NULLFLAGS")
d[hl + rl + (d[at + 12] | d[at + 13] << 8)] = 0x03
open("vfp.dbf", "wb").write(d)
)PY");
    ASSERT_EQ(run_shell("/usr/bin/python3 make.py").out, "");
    spit("compare.py", R"PY(import dbf, json, sys, decimal, datetime
def plain(v):
    if v is None or isinstance(v, type(dbf.Null)): return None
    if isinstance(v, str): return v.rstrip()
    if isinstance(v, decimal.Decimal): return float(v)
    if isinstance(v, datetime.datetime): return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, datetime.date): return v.isoformat()
    return v
name, exported = sys.argv[1], sys.argv[2]
t = dbf.Table(name)
t.open()
want = [dict([(f.upper(), plain(r[f])) for f in t.field_names] + [("DELETED", dbf.is_deleted(r))])
        for r in t]
got = [json.loads(line) for line in open(exported, encoding="utf-8")]
print("same" if got == want else "differ:\n%s\n%s" % (got, want))
)PY");
    for (const char* table : {"vfp", "fp", "db3"}) {
        SCOPED_TRACE(table);
        Outcome r = dbutil(std::string("export ") + table + " --deleted --format json -o out.json");
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(
            run_shell(std::string("/usr/bin/python3 compare.py ") + table + ".dbf out.json").out,
            "same\n");
        EXPECT_EQ(dbutil(std::string("check ") + table).out, "ok\n");
    }
    // The null flags against values: in CSV and in SQLite.
    EXPECT_EQ(dbutil("export vfp --fields name,qty,when,stamp,amt,rate").out,
              "NAME,QTY,WHEN,STAMP,AMT,RATE\r\n"
              "Café £5,42,2026-01-10,2026-01-10 13:45:07,1549.89,2.5\r\n"
              ",,1999-12-31,,-0.50,-0.001\r\n");
    ASSERT_EQ(dbutil("export --format sqlite -o d.db vfp fp").rc, 0);
    EXPECT_EQ(run_shell("sqlite3 d.db 'SELECT name, typeof(qty), price, stamp, typeof(notes) "
                        "FROM vfp; SELECT * FROM fp'")
                  .out,
              "Café £5|integer|12.3455|2026-01-10 13:45:07|text\n"
              "|null|-1.5||text\n"
              "Straße|1549.89|2026-01-10|1|memo text|3.125\n");
    EXPECT_EQ(dbutil("info vfp").out,
              "vfp.DBF: Visual FoxPro table, read only; 3 records (1 deleted), last updated " +
                  run_shell("date +%Y-%m-%d").out +
                  "code page cp1252 (language driver 03h)\n"
                  "memo file vfp.fpt\n"
                  "NAME       C    12  0 null\n"
                  "QTY        I     4  0 null\n"
                  "PRICE      Y     8  0\n"
                  "WHEN       D     8  0 null\n"
                  "STAMP      T     8  0\n"
                  "OK         L     1  0\n"
                  "NOTES      M     4  0\n"
                  "AMT        N     8  2 null\n"
                  "RATE       B     8  0\n"
                  "FLT        F    10  3\n");
    // The engine, which the programs open their tables through, refuses
    // them, naming what they are; so do import and --where.
    for (const auto& [table, kind] : {std::pair<const char*, const char*>{"vfp", "(a Visual FoxPro "
                                                                                 "table)"},
                                      {"fp", "(a FoxPro table)"}}) {
        reported().clear();
        EXPECT_EQ(db_open(table), -1);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 200);
        EXPECT_EQ(reported()[0].lines,
                  (std::vector<std::string>{std::string(table) + ".DBF", kind}));
    }
    spit("rows.csv", "NAME\r\nx\r\n");
    EXPECT_EQ(dbutil("import vfp rows.csv").out,
              "dbutil: vfp.DBF is a Visual FoxPro table: dbutil reads it (info, check, export) "
              "but adds nothing to it\n");
    EXPECT_EQ(dbutil("export fp --where 'OK'").out,
              "dbutil: --where works on dBASE III PLUS tables; fp.DBF is a FoxPro 2 table\n");
}

void put16(std::string& s, size_t at, unsigned v) {
    s[at] = char(v & 255);
    s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i) & 255);
}

// A dBASE IV table with memo (version 8Bh) and its .DBT, built byte by
// byte: two texts in blocks of 512 bytes, each block led by FFh FFh 08h 00h
// and its length.
struct Db4 {
    std::string dbf, dbt;
    Db4() {
        struct F {
            const char* name;
            char type;
            int len, dec;
        };
        const F fields[] = {{"NAME", 'C', 10, 0}, {"AMT", 'N', 8, 2}, {"RATE", 'F', 10, 3},
                            {"WHEN", 'D', 8, 0},  {"OK", 'L', 1, 0},  {"NOTES", 'M', 10, 0}};
        const int n = 6, hdrlen = 32 + 32 * n + 1, reclen = 1 + 10 + 8 + 10 + 8 + 1 + 10;
        dbf.assign(size_t(hdrlen), '\0');
        dbf[0] = char(0x8B);
        dbf[1] = char(126);
        dbf[2] = 3;
        dbf[3] = 5;
        put32(dbf, 4, 2);
        put16(dbf, 8, unsigned(hdrlen));
        put16(dbf, 10, unsigned(reclen));
        dbf[29] = 0x01;
        for (int i = 0; i < n; ++i) {
            const size_t at = 32 + 32 * size_t(i);
            std::memcpy(&dbf[at], fields[i].name, std::strlen(fields[i].name));
            dbf[at + 11] = fields[i].type;
            dbf[at + 16] = char(fields[i].len);
            dbf[at + 17] = char(fields[i].dec);
        }
        dbf[size_t(hdrlen) - 1] = 0x0D;
        auto left = [](std::string t, size_t w) { return t + std::string(w - t.size(), ' '); };
        auto right = [](std::string t, size_t w) { return std::string(w - t.size(), ' ') + t; };
        dbf += " " +
               left(" Caf\x82 \x9c"
                    "5",
                    10) +
               right("1549.89", 8) + right("3.125", 10) + "20260110" + "T" + right("1", 10);
        dbf += "*" + left("old", 10) + right("-0.50", 8) + right("", 10) + right("", 8) + "?" +
               right("2", 10);
        dbf += '\x1a';
        dbt.assign(3 * 512, '\0');
        put32(dbt, 0, 3);
        put16(dbt, 20, 512);
        const std::string a = "two\r\nlines \xab", b = "second memo";
        for (const auto& [block, text] : {std::pair<size_t, std::string>{1, a}, {2, b}}) {
            dbt[512 * block] = char(0xFF);
            dbt[512 * block + 1] = char(0xFF);
            dbt[512 * block + 2] = 0x08;
            put32(dbt, 512 * block + 4, uint32_t(text.size() + 8));
            dbt.replace(512 * block + 8, text.size(), text);
        }
    }
};

TEST_F(Dialects, DbaseIvTableWithItsMemoFile) {
    Db4 t;
    spit("OLD4.DBF", t.dbf);
    spit("OLD4.DBT", t.dbt);
    // Another reader agrees with the bytes built. (dbfread takes a memo's
    // length as that of its text alone and reads 8 bytes past it, which
    // the block's padding holds: NULs, cut here.)
    EXPECT_EQ(run_shell("/usr/bin/python3 -c 'import dbfread\n"
                        "for r in dbfread.DBF(\"OLD4.DBF\", load=True).records: "
                        "print(list(r.values())[:5], r[\"NOTES\"].rstrip(chr(0)))'")
                  .out,
              "[' Café £5', 1549.89, 3.125, datetime.date(2026, 1, 10), True] two\r\nlines ½\n");
    EXPECT_EQ(dbutil("info OLD4").out,
              "OLD4.DBF: dBASE IV table, read only; 2 records (1 deleted), last updated "
              "2026-03-05\n"
              "code page cp437 (language driver 01h)\n"
              "memo file OLD4.DBT\n"
              "NAME       C    10  0\n"
              "AMT        N     8  2\n"
              "RATE       F    10  3\n"
              "WHEN       D     8  0\n"
              "OK         L     1  0\n"
              "NOTES      M    10  0\n");
    EXPECT_EQ(dbutil("check OLD4").out, "ok\n");
    // The engine, and so the programs, refuse it, naming what it is: its
    // memo blocks are not laid out as ours.
    reported().clear();
    EXPECT_EQ(db_open("OLD4"), -1);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 200);
    EXPECT_EQ(reported()[0].lines, (std::vector<std::string>{"OLD4.DBF", "(a dBASE IV table)"}));
    EXPECT_EQ(dbutil("export OLD4 --deleted").out,
              "NAME,AMT,RATE,WHEN,OK,NOTES,DELETED\r\n"
              "\" Café £5\",1549.89,3.125,2026-01-10,T,\"two\r\nlines ½\",\r\n"
              "old,-0.50,,,,second memo,*\r\n");
    // A memo named past the end of the memo file: check names it, export
    // stops there.
    std::string bad = t.dbf;
    const size_t notes = bad.size() - 1 - 10;
    bad.replace(notes, 10, "         9");
    spit("OLD4.DBF", bad);
    Outcome c = dbutil("check OLD4");
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.out, "OLD4.DBF: record 2: NOTES names block 9, outside the memo file\n");
    Outcome e = dbutil("export OLD4 --deleted -o out.csv");
    EXPECT_EQ(e.rc, 1);
    EXPECT_EQ(e.out, "dbutil: OLD4.DBF record 2: NOTES names block 9, outside the memo file\n");
    // Without its memo file.
    spit("OLD4.DBF", t.dbf);
    std::remove("OLD4.DBT");
    c = dbutil("check OLD4");
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.out, "OLD4.DBF: the memo file OLD4.DBT is missing\n"
                     "OLD4.DBF: record 1: NOTES its memo file cannot be read\n"
                     "OLD4.DBF: record 2: NOTES its memo file cannot be read\n");
}

} // namespace
