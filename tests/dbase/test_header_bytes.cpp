// The header bytes the engine writes for new indexes and tables, compared
// whole with what earlier builds wrote: files made before and after a
// change to the encoders stay the same.
#include "dbase/internal.h"
#include "platform/clock.h"
#include "support.h"

using namespace tst;

namespace {

// Creates indexes, tables and memo files through the engine in a scratch directory and compares
// their header bytes with those spelled out in the tests. Index and table headers are kept as hex
// that unhex() turns into bytes; block0() then adds the key expression and the padding, and
// dated() puts in the day's date. The table test takes a table through create, append, pack and
// zap in that order, and the expected counts rest on the steps before. Each test ends by checking
// that the engine reported nothing.
class HeaderBytes : public ScratchDir {};

std::string unhex(const char* h) {
    std::string b;
    // Testing both digits stops the loop at the NUL without reading past it; an odd last digit is
    // dropped.
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        b += char(std::stoi(std::string(h + i, 2), nullptr, 16));
    return b;
}

// Block 0 as written: its first 24 bytes in hex, then the expression, the
// rest of the block zero.
std::string block0(const char* head_hex, const std::string& expr) {
    // The hex must give exactly 24 bytes (48 digits), since the expression has to begin at byte
    // 24.
    std::string b = unhex(head_hex) + expr;
    b.resize(512, '\0');
    return b;
}

TEST_F(HeaderBytes, IndexHeaderOfEachKeyShape) {
    ASSERT_GE(db_create("T", {{"C1", 'C', 1, 0},
                              {"C10", 'C', 10, 0},
                              {"C100", 'C', 100, 0},
                              {"N", 'N', 10, 2},
                              {"D", 'D', 8, 0}}),
              0);
    // Three keys fit one leaf even at 4 keys a block, the fewest in the cases below, so all the
    // heads show root 1 and 2 blocks.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(db_blank(), 0);
        ASSERT_EQ(db_append(), 0);
    }
    // Numbers are stored low byte first. For C1 the entry is 1 + 8 = 9 bytes rounded up to 12
    // (0Ch), and 508 / 12 gives 42 keys (2Ah). N and D both have key type 1 and 8-byte keys, so
    // entries of 16 and 31 keys a block. DTOS(D)+C10 is a character key of 8 + 10 = 18 bytes. The
    // last byte of the head is the unique flag.
    struct Case {
        const char* file;
        const char* expr;
        bool unique;
        const char* head;
    } cases[] = {
        {"I1", "C1", false, "01000000020000000000000001002a0000000c0000000000"},
        {"I10", "C10", true, "0100000002000000000000000a0019000000140000000001"},
        {"I100", "C100", false, "0100000002000000000000006400040000006c0000000000"},
        {"I37", "C10+C1+C10+C10+C1+C1+C1+C1+C1", false,
         "01000000020000000000000024000b0000002c0000000000"},
        {"IN", "N", false, "01000000020000000000000008001f000100100000000000"},
        {"ID", "D", true, "01000000020000000000000008001f000100100000000001"},
        {"IE", "DTOS(D)+C10", false, "0100000002000000000000001200120000001c0000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_GE(ndx_create(c.file, c.expr, c.unique), 0);
        std::string got = slurp_ndx(std::string(c.file) + ".NDX").substr(0, 512);
        EXPECT_EQ(got, block0(c.head, c.expr));
    }
    EXPECT_TRUE(reported().empty());
}

// A table's header as written, today's date put into bytes 1-3.
std::string dated(const char* h) {
    std::string b = unhex(h);
    PlatTime now = plat_now();
    // Whatever date the hex holds is overwritten, so the expected strings hold on any day. The
    // year is stored less 1900: 2026 becomes 126.
    b[1] = char(now.year - 1900);
    b[2] = char(now.month);
    b[3] = char(now.day);
    return b;
}

// Every writer of the table header: the create (the whole header and the
// end mark), then the count as appends, a pack and a zap leave it.
TEST_F(HeaderBytes, TableHeaderThroughCreateAppendPackAndZap) {
    // The count in bytes 4-7 goes 0, 3, 2, 0. Bytes 12-13 go 0, 0, 1, 2: the pack and the zap
    // raise them, appends do not. Widths given as 0 come out as 8 for D, 1 for L and 10 for M, so
    // PLAIN's record length is 1 + 1 + 19 + 8 + 1 = 30 (1Eh).
    struct Case {
        const char* name;
        std::vector<FieldSpec> fields;
        const char *created, *appended, *packed, *zapped;
    } cases[] = {
        {"PLAIN",
         {{"name", 'c', 1, 0}, {"AMT", 'N', 19, 4}, {"WHEN", 'D', 0, 0}, {"OK", 'L', 0, 0}},
         "037f010100000000a1001e0000000000000000000000000000000000000100004e414d4500000000000000430000000001000000000000000000000000000000414d5400000000000000004e00000000130400000000000000000000000000005748454e000000000000004400000000080000000000000000000000000000004f4b0000000000000000004c00000000010000000000000000000000000000000d1a",
         "037f010103000000a1001e0000000000000000000000000000000000000100004e414d4500000000000000430000000001000000000000000000000000000000414d5400000000000000004e00000000130400000000000000000000000000005748454e000000000000004400000000080000000000000000000000000000004f4b0000000000000000004c00000000010000000000000000000000000000000d",
         "037f010102000000a1001e0001000000000000000000000000000000000100004e414d4500000000000000430000000001000000000000000000000000000000414d5400000000000000004e00000000130400000000000000000000000000005748454e000000000000004400000000080000000000000000000000000000004f4b0000000000000000004c00000000010000000000000000000000000000000d",
         "037f010100000000a1001e0002000000000000000000000000000000000100004e414d4500000000000000430000000001000000000000000000000000000000414d5400000000000000004e00000000130400000000000000000000000000005748454e000000000000004400000000080000000000000000000000000000004f4b0000000000000000004c00000000010000000000000000000000000000000d1a"},
        {"MEMO", {{"LONGNAME_1", 'C', 300, 0}, {"NOTE", 'M', 0, 0}, {"N", 'N', 1, 0}},
         "837f0101000000008100380100000000000000000000000000000000000100004c4f4e474e414d455f310043000000002c0100000000000000000000000000004e4f5445000000000000004d000000000a0000000000000000000000000000004e000000000000000000004e00000000010000000000000000000000000000000d1a",
         "837f0101030000008100380100000000000000000000000000000000000100004c4f4e474e414d455f310043000000002c0100000000000000000000000000004e4f5445000000000000004d000000000a0000000000000000000000000000004e000000000000000000004e00000000010000000000000000000000000000000d",
         "837f0101020000008100380101000000000000000000000000000000000100004c4f4e474e414d455f310043000000002c0100000000000000000000000000004e4f5445000000000000004d000000000a0000000000000000000000000000004e000000000000000000004e00000000010000000000000000000000000000000d",
         "837f0101000000008100380102000000000000000000000000000000000100004c4f4e474e414d455f310043000000002c0100000000000000000000000000004e4f5445000000000000004d000000000a0000000000000000000000000000004e000000000000000000004e00000000010000000000000000000000000000000d1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".DBF";
        int t = db_create(c.name, c.fields);
        ASSERT_GE(t, 0);
        const std::string created = slurp(file);
        EXPECT_EQ(created, dated(c.created));
        // A new table is its header and one end mark, 1Ah, so all but the last byte is header: 161
        // bytes for PLAIN, 32 + 4 * 32 + 1.
        const size_t hdrlen = created.size() - 1;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(db_blank(), 0);
            ASSERT_EQ(db_append(), 0);
        }
        ASSERT_EQ(db_close(t), 0);
        // Records now follow the header, so the comparison stops at its end; the appended and
        // packed strings leave out the 1Ah for that reason.
        EXPECT_EQ(slurp(file).substr(0, hdrlen), dated(c.appended));
        t = db_open(c.name);
        ASSERT_GE(t, 0);
        ASSERT_EQ(db_delete(2), 0);
        // One of the three records is marked deleted, and the pack returns the 2 that remain.
        ASSERT_EQ(db_pack(), 2);
        ASSERT_EQ(db_close(t), 0);
        EXPECT_EQ(slurp(file).substr(0, hdrlen), dated(c.packed));
        t = db_open(c.name);
        ASSERT_GE(t, 0);
        ASSERT_EQ(db_zap(), 0);
        ASSERT_EQ(db_close(t), 0);
        // With no records left the file is header and end mark again, so it is compared whole,
        // which also shows that no record bytes stay behind.
        EXPECT_EQ(slurp(file), dated(c.zapped));
    }
    EXPECT_TRUE(reported().empty());
}

// The memo file's block 0 (next free block 1, version 3 in byte 16) as the
// create, a zap and the first memo of a table without its file write it.
TEST_F(HeaderBytes, MemoFileBlock0) {
    std::string fresh(512, '\0');
    fresh[0] = 1;
    fresh[16] = 3;
    int t = db_create("M", {{"NOTE", 'M', 0, 0}});
    ASSERT_GE(t, 0);
    EXPECT_EQ(slurp("M.DBT"), fresh);
    ASSERT_EQ(db_blank(), 0);
    ASSERT_EQ(db_append(), 0);
    ASSERT_EQ(fld_put_memo(fld_by_number(1), "text"), 0);
    ASSERT_EQ(db_zap(), 0);
    // The whole file is compared, so the zap must leave a single block of 512 bytes and set the
    // next free block back to 1.
    EXPECT_EQ(slurp("M.DBT"), fresh);
    ASSERT_EQ(db_close(t), 0);
    // Removed after the close and before the open, so that the table opens with no memo file
    // beside it. The open must still succeed, and the first text then brings the file into being.
    std::filesystem::remove("M.DBT");
    ASSERT_GE(db_open("M"), 0);
    ASSERT_EQ(db_blank(), 0);
    ASSERT_EQ(db_append(), 0);
    ASSERT_EQ(fld_put_memo(fld_by_number(1), "text"), 0);
    ASSERT_EQ(db_close_all(), 0);
    // The text took block 1, so the next free block is 2; the other 511 bytes must equal those of
    // a fresh file.
    EXPECT_EQ(slurp("M.DBT").substr(0, 512), std::string("\2", 1) + fresh.substr(1));
    EXPECT_TRUE(reported().empty());
}

} // namespace
