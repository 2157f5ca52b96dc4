// Point reads while a table is locked whole come out of a mapping of its
// files once they come back to a part of the file. A file cut short under
// the mapping (by a program that ignores the locks) must fail the read as a
// read call would, never end the program; a file that grows must read
// right past where it ended.
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

using namespace tst;

namespace {

constexpr long kRecords = 40000;

class View : public ScratchDir {
  protected:
    FieldRef key, val;
    int byval = -1;

    void SetUp() override {
        ScratchDir::SetUp();
        ASSERT_GE(db_create("V", {{"KEY", 'C', 20, 0}, {"VAL", 'N', 7, 0}}), 0);
        key = f4ref("KEY");
        val = f4ref("VAL");
        ASSERT_EQ(db_bulk_begin(), 0);
        for (long i = 1; i <= kRecords; ++i)
            put(i);
        ASSERT_EQ(db_bulk_end(1), 0);
        // Built whole: the leaves in key order from block 1, 25 keys each
        // (room kept for a fifth more).
        byval = ndx_create("VVAL", "VAL");
        ASSERT_GE(byval, 0);
    }
    void put(long i) {
        db_blank();
        fld_put_str(key, text_of(i).c_str());
        fld_put_double(val, double(i));
        ASSERT_EQ(db_append(), 0);
    }
    static std::string text_of(long i) {
        char k[32];
        std::snprintf(k, sizeof k, "R%05ld-%08lx", i, (unsigned long)(i * 2654435761u));
        return k;
    }
    // The record in the buffer, as "recno key value".
    std::string here() const {
        return std::to_string(db_recno()) + " " + fld_str(key) + " " +
               std::to_string(long(fld_double(val)));
    }
    static std::string expected(long i) {
        std::string k = text_of(i);
        k.resize(20, ' ');
        return std::to_string(i) + " " + k + " " + std::to_string(i);
    }
};

TEST_F(View, AFileCutShortUnderItFailsTheReadAndTheRestReadsOn) {
    // Two reads in the same part of each file map it; the third read there
    // meets the file cut short behind the mapping: pages wholly past the cut,
    // or the cut inside the very page read, which the mapping then shows as
    // zeros past the cut rather than failing.
    struct Case {
        const char* file;
        long long keep; // bytes left: the header alone, or 0 for the table's
                        // header and its first 1,000 records
        std::function<int()> first, second, third;
        Reported error;
    };
    const std::vector<Case> cases = {
        {"V.DBF", 0, [] { return db_go(30000); }, [] { return db_go(30100); },
         [] { return db_go(30200); }, {140, {"V.DBF", "Record: ", "     30200"}}},
        // The first 5 bytes of the last record left: the file's last page.
        {"V.DBF", 97 + (kRecords - 1) * 28 + 5, [] { return db_go(kRecords - 200); },
         [] { return db_go(kRecords - 100); }, [] { return db_go(kRecords); },
         {140, {"V.DBF", "Record: ", "     40000"}}},
        // The first 5 bytes of record 30200 left.
        {"V.DBF", 97 + 30199 * 28 + 5, [] { return db_go(30000); },
         [] { return db_go(30100); }, [] { return db_go(30200); },
         {140, {"V.DBF", "Record: ", "     30200"}}},
        // Leaves 100, 113 and 126: the first 64 KB of the index.
        {"VVAL.NDX", 512, [] { return ndx_seek_double(2500); },
         [] { return ndx_seek_double(2825); }, [] { return ndx_seek_double(3150); },
         {140, {"VVAL.NDX"}}},
        // The first 40 bytes of leaf 126 left.
        {"VVAL.NDX", 126 * 512 + 40, [] { return ndx_seek_double(2500); },
         [] { return ndx_seek_double(2825); }, [] { return ndx_seek_double(3150); },
         {140, {"VVAL.NDX"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        db_close_all();
        ASSERT_GE(db_open("V"), 0);
        ASSERT_GE(ndx_open("VVAL"), 0);
        if (std::string(c.file) == "V.DBF") ndx_select(-1);
        ASSERT_EQ(c.first(), 0);
        ASSERT_EQ(c.second(), 0);
        const std::string was = slurp(c.file);
        const long long keep = c.keep ? c.keep : 97 + 1000 * 28;
        ASSERT_EQ(::truncate(c.file, keep), 0);
        reported().clear();
        EXPECT_EQ(c.third(), -1);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, c.error.number);
        EXPECT_EQ(reported()[0].lines, c.error.lines);
        // What the file still holds reads on.
        ndx_select(-1);
        reported().clear();
        EXPECT_EQ(db_go(500), 0);
        EXPECT_EQ(here(), expected(500));
        EXPECT_TRUE(reported().empty());
        db_close_all();
        spit(c.file, was);
    }
}

TEST_F(View, RecordsAppendedAfterTheFileWasMappedReadBack) {
    ndx_select(-1);
    // Each read twice: the second comes out of the mapping.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(db_go(kRecords - 1), 0);
        EXPECT_EQ(here(), expected(kRecords - 1));
    }
    for (long i = kRecords + 1; i <= kRecords + 300; ++i)
        put(i);
    std::vector<std::string> got, want;
    for (int pass = 0; pass < 2; ++pass)
        for (long i = kRecords - 5; i <= kRecords + 300; ++i) {
            ASSERT_EQ(db_go(i), 0);
            got.push_back(here());
            want.push_back(expected(i));
        }
    EXPECT_EQ(got, want);
    // And seeks on the index they joined, its new blocks read back too.
    got.clear();
    want.clear();
    for (int pass = 0; pass < 2; ++pass)
        for (long i = kRecords - 5; i <= kRecords + 300; i += 7) {
            ndx_select(byval);
            ASSERT_EQ(ndx_seek_double(double(i)), 0);
            got.push_back(here());
            want.push_back(expected(i));
        }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(reported().empty());
}

} // namespace
