// The .DBF and .NDX header decoders and the .NDX node decoder on hand-made
// bytes: what they find in sound bytes written by other programs, and which
// problem each damage shows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbase/internal.h"

using namespace dbi;

namespace {

// Builds table headers, index headers and index nodes in memory and checks what the dbi decoders
// make of them. Table cases go from a list of Desc through header() and an optional spoil function
// to decode(), which runs the head decoder and then the field decoder. Index header cases start
// from ndx_header(), whose numbers agree with one another, and node cases fill a block by hand.
// The header damage tables expect exactly one problem a case, so a spoil function must keep the
// other bytes in step with its change. No file is opened: the file size is just a number handed to
// the decoders.
struct Desc {
    const char* name;
    char type;
    int len, dec;
};

// A header of the given fields, its lengths as they should be, ended by 0Dh.
std::vector<unsigned char> header(const std::vector<Desc>& fields) {
    // 32 bytes of head, 32 for a field and one for the closing 0Dh, so one field gives 65 bytes.
    // The zero fill also ends the names shorter than 11 bytes.
    std::vector<unsigned char> h(32 + 32 * fields.size() + 1, 0);
    h[0] = 0x03;
    // Starts at 1 for the deletion flag in front of a record's fields.
    int reclen = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = h.data() + 32 + 32 * i;
        // The NUL is not copied, so an 11-byte name fills bytes 0-10 right up to the type in byte
        // 11.
        for (int k = 0; fields[i].name[k]; ++k) d[k] = (unsigned char)fields[i].name[k];
        d[11] = (unsigned char)fields[i].type;
        d[16] = (unsigned char)(fields[i].len & 0xFF);
        // A character width may pass 255, so its high byte goes where the other types keep their
        // decimals: 300 is 012Ch, stored as 2Ch in byte 16 and 01h here. The OR with 20h lets 'C'
        // and 'c' both match.
        d[17] = (unsigned char)((fields[i].type | 0x20) == 'c' ? fields[i].len >> 8 : fields[i].dec);
        reclen += fields[i].len;
    }
    h.back() = 0x0D;
    put16(h.data() + 8, uint16_t(h.size()));
    put16(h.data() + 10, uint16_t(reclen));
    return h;
}

// The size stands for the file's length and need not match the vector. 100000 is more than any
// header built here, so the check against the file's end stays quiet unless a case passes its own
// size.
DbfHeader decode(const std::vector<unsigned char>& h, long long size = 100000) {
    DbfHeader d;
    dbf_decode_head(h.data(), size, &d);
    // Fields are decoded only after a sound head, so a problem in the head comes back alone,
    // without complaints that merely follow from it.
    if (d.problems.empty()) dbf_decode_fields(h.data(), &d);
    return d;
}

// Lower-case names and types come back in upper case and F as N, while stored_type keeps the byte
// found in the descriptor.
TEST(DbfHeaderDecode, ReadsWhatOtherWritersStore) {
    auto h = header({{"name", 'c', 300, 0}, {"Amt", 'F', 12, 2}, {"D", 'D', 8, 0}});
    h[0] = 0x83;
    put32(h.data() + 4, 7);
    put16(h.data() + 12, 5);
    h[29] = 0x57;
    h.push_back(0x00); // the 00h older writers add after the 0Dh
    // The stored length has to take in the added byte, 32 + 96 + 2 = 130. The 0Dh is then the last
    // byte but one and must still count as the terminator.
    put16(h.data() + 8, uint16_t(h.size()));
    const DbfHeader d = decode(h);
    EXPECT_EQ(d.version, 0x83);
    EXPECT_EQ(d.count, 7u);
    EXPECT_EQ(d.hdrlen, 32 + 3 * 32 + 2);
    EXPECT_EQ(d.reclen, 1 + 300 + 12 + 8);
    EXPECT_EQ(d.generation, 5);
    EXPECT_EQ(d.language, 0x57);
    EXPECT_TRUE(d.terminated);
    EXPECT_TRUE(d.problems.empty());
    ASSERT_EQ(d.fields.size(), 3u);
    // Offsets count from the flag byte at 0: NAME starts at 1, AMT at 1 + 300 = 301 and D at 301 +
    // 12 = 313.
    struct Want {
        const char* name;
        char type;
        int len, dec, offset;
        unsigned char stored;
    } want[] = {{"NAME", 'C', 300, 0, 1, 'c'}, {"AMT", 'N', 12, 2, 301, 'F'},
                {"D", 'D', 8, 0, 313, 'D'}};
    for (size_t i = 0; i < 3; ++i) {
        const DbfField& f = d.fields[i];
        EXPECT_EQ(f.field.name, want[i].name);
        EXPECT_EQ(f.field.type, want[i].type);
        EXPECT_EQ(f.field.len, want[i].len);
        EXPECT_EQ(f.field.dec, want[i].dec);
        EXPECT_EQ(f.field.offset, want[i].offset);
        EXPECT_EQ(f.stored_type, want[i].stored);
    }
}

TEST(DbfHeaderDecode, NamesEachDamage) {
    using P = DbfProblem;
    // The field is the index of the faulty descriptor, or -1 when the problem belongs to the
    // header as a whole. Where a problem carries numbers, found is the offending value and limit
    // what it was held against: the last case stores record length 9 where the fields give 1 + 4 =
    // 5.
    struct Case {
        const char* what;
        std::vector<Desc> fields;
        void (*spoil)(std::vector<unsigned char>&);
        long long size;
        P::Kind kind;
        int field;
        long long found, limit;
    } cases[] = {
        {"dBASE IV level", {{"A", 'C', 1, 0}}, [](auto& h) { h[0] = 0x04; }, 100000,
         P::BadVersion, -1, 0x04, 0},
        {"header past the file", {{"A", 'C', 1, 0}}, nullptr, 64, P::HeaderPastFile, -1, 65, 64},
        {"header too short", {{"A", 'C', 1, 0}}, [](auto& h) { put16(h.data() + 8, 64); },
         100000, P::HeaderTooShort, -1, 64, 0},
        {"record length 1", {{"A", 'C', 1, 0}}, [](auto& h) { put16(h.data() + 10, 1); },
         100000, P::RecordTooShort, -1, 1, 0},
        {"no name", {{"A", 'C', 1, 0}, {"", 'C', 1, 0}}, nullptr, 100000, P::BadName, 1, 0, 0},
        {"11-byte name", {{"ABCDEFGHIJK", 'C', 1, 0}}, nullptr, 100000, P::BadName, 0, 11, 0},
        {"type X", {{"A", 'X', 1, 0}}, nullptr, 100000, P::UnknownType, 0, 0, 0},
        {"type 00h", {{"A", '\0', 1, 0}}, nullptr, 100000, P::UnknownType, 0, 0, 0},
        {"width 0", {{"A", 'C', 1, 0}, {"B", 'C', 0, 0}}, nullptr, 100000, P::ZeroWidth, 1, 0,
         0},
        {"logical of 2", {{"A", 'L', 2, 0}}, nullptr, 100000, P::WrongWidth, 0, 2, 0},
        {"decimals past width", {{"A", 'N', 3, 3}}, nullptr, 100000, P::TooManyDecimals, 0, 0, 0},
        {"no 0Dh", {{"A", 'C', 1, 0}}, [](auto& h) { h.back() = 0x20; }, 100000,
         P::NoTerminator, -1, 0, 0},
        {"record length off", {{"A", 'C', 4, 0}}, [](auto& h) { put16(h.data() + 10, 9); },
         100000, P::RecordLength, -1, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = header(c.fields);
        if (c.spoil) c.spoil(h);
        const DbfHeader d = decode(h, c.size);
        // An ASSERT, because problems[0] below needs an entry to exist. A size of 2 would mean
        // that one damage set off a second report.
        ASSERT_EQ(d.problems.size(), 1u);
        const P& p = d.problems[0];
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.field, c.field);
        EXPECT_EQ(p.found, c.found);
        EXPECT_EQ(p.limit, c.limit);
    }
}

// Block 0 of a sound character index: key length 10, 3 blocks, root 2.
std::vector<unsigned char> ndx_header(const char* expr = "NAME") {
    std::vector<unsigned char> h(kBlock, 0);
    put32(h.data(), 2);
    put32(h.data() + 4, 3);
    put16(h.data() + 12, 10);
    put16(h.data() + 14, 25); // 508 / 20
    // A 10-byte key takes 8 bytes more for the child block and the record number; 18 rounded up to
    // a multiple of 4 is 20. The 508 above is the 512-byte block less the 4-byte key count of a
    // node.
    put16(h.data() + 18, 20);
    std::memcpy(h.data() + 24, expr, std::strlen(expr));
    return h;
}

TEST(NdxHeaderDecode, ReadsWhatOtherWritersStore) {
    // The expression ends in a space and a tab: expr must keep them as stored, while key drops
    // them.
    auto h = ndx_header("upper(NAME) \t");
    h[23] = 1;
    // The text is 13 bytes long, so its NUL is at 24 + 13 and this byte lies just behind it.
    h[24 + 14] = 'x'; // garbage after the expression's NUL
    NdxHeader d;
    ndx_decode_header(h.data(), 3 * kBlock, &d);
    EXPECT_EQ(d.root, 2u);
    EXPECT_EQ(d.nblocks, 3u);
    EXPECT_EQ(d.keylen, 10);
    EXPECT_EQ(d.maxkeys, 25);
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.esize, 20);
    EXPECT_EQ(d.unique_byte, 1);
    EXPECT_FALSE(d.interrupted);
    EXPECT_EQ(d.expr, "upper(NAME) \t");
    EXPECT_EQ(d.key, "upper(NAME)");
    EXPECT_TRUE(d.problems.empty());

    // A rebuild cut short: no tree, so nothing said about root or blocks.
    put32(h.data(), 0);
    // Both numbers are 0 here. A root of 0 beside a block count of 3 is not taken as a cut rebuild
    // but reported as RootOutOfRange, as the damage table below expects.
    put32(h.data() + 4, 0);
    NdxHeader cut;
    ndx_decode_header(h.data(), kBlock, &cut);
    EXPECT_TRUE(cut.interrupted);
    EXPECT_TRUE(cut.problems.empty());
}

TEST(NdxHeaderDecode, NamesEachDamage) {
    using P = NdxProblem;
    // The size is the file's length in bytes: 2 blocks and 100 bytes hold 2 whole blocks against
    // the 3 stated, and for LooseSize found is the length itself. A root of 3 fails because 3
    // blocks are numbered 0 to 2.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<unsigned char>&);
        long long size;
        P::Kind kind;
        long long found, limit;
    } cases[] = {
        {"unique 2", [](auto& h) { h[23] = 2; }, 3 * kBlock, P::BadUnique, 2, 0},
        {"key length 0", [](auto& h) { put16(h.data() + 12, 0); put16(h.data() + 18, 8); },
         3 * kBlock, P::KeyLength, 0, 0},
        {"key length 101",
         [](auto& h) {
             // The entry size and the keys a block follow the new length, 101 + 8 = 109 rounded up
             // to 112 and 508 / 112 = 4, so that the key length stays the one problem.
             put16(h.data() + 12, 101);
             put16(h.data() + 18, 112);
             put16(h.data() + 14, 4);
         },
         3 * kBlock, P::KeyLength, 101, 0},
        {"entry size", [](auto& h) { put16(h.data() + 18, 18); }, 3 * kBlock, P::EntrySize, 18,
         20},
        {"no keys a block", [](auto& h) { put16(h.data() + 14, 0); }, 3 * kBlock,
         P::KeysPerBlock, 0, 25},
        {"too many keys a block", [](auto& h) { put16(h.data() + 14, 26); }, 3 * kBlock,
         P::KeysPerBlock, 26, 25},
        {"key type 2", [](auto& h) { put16(h.data() + 16, 2); }, 3 * kBlock, P::KeyType, 2, 0},
        {"numeric key of 10", [](auto& h) { put16(h.data() + 16, 1); }, 3 * kBlock,
         P::NumericKeyLength, 10, 0},
        {"blocks past the file", nullptr, 2 * kBlock + 100, P::BlocksPastFile, 3, 2},
        {"longer file", nullptr, 4 * kBlock, P::LooseSize, 4 * kBlock, 0},
        {"root 0", [](auto& h) { put32(h.data(), 0); }, 3 * kBlock, P::RootOutOfRange, 0, 0},
        {"root past the blocks", [](auto& h) { put32(h.data(), 3); }, 3 * kBlock,
         P::RootOutOfRange, 3, 0},
        {"no NUL", [](auto& h) { std::memset(h.data() + 24, 'A', 488); }, 3 * kBlock,
         P::NoTerminator, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = ndx_header();
        if (c.spoil) c.spoil(h);
        NdxHeader d;
        ndx_decode_header(h.data(), c.size, &d);
        ASSERT_EQ(d.problems.size(), 1u);
        const P& p = d.problems[0];
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.found, c.found);
        EXPECT_EQ(p.limit, c.limit);
    }
}

// Nodes of an index with 20-byte entries, 25 a block, 10 blocks.
TEST(NdxNodeDecode, NamesEachDamage) {
    // The flags root and whole go into the decoder; the members after them are what it must
    // return. In these cases a first child of 0 makes the node a leaf. Without whole, the stray 7
    // in a leaf's later entry passes, but a 0 among a branch's children is still found. A node of
    // no keys is empty unless it is a root leaf. Child 9 passes and 10 fails, as 10 blocks are
    // numbered 0 to 9.
    struct Case {
        const char* what;
        uint32_t count;
        std::vector<uint32_t> children; // the child of each entry, the extra one too
        bool root, whole;
        bool leaf, empty;
        NdxNode::Problem problem;
        uint32_t at;
    } cases[] = {
        {"leaf", 3, {0, 0, 0}, false, true, true, false, NdxNode::None, 0},
        {"empty root leaf", 0, {}, true, true, true, false, NdxNode::None, 0},
        {"empty leaf elsewhere", 0, {}, false, true, true, true, NdxNode::None, 0},
        {"branch", 2, {4, 5, 9}, false, false, false, false, NdxNode::None, 0},
        {"branch of one child", 0, {4}, true, false, false, true, NdxNode::None, 0},
        {"too many keys", 26, {0}, false, true, true, false, NdxNode::TooManyKeys, 0},
        {"leaf entry with a child", 3, {0, 0, 7}, false, true, true, false, NdxNode::Mixed, 2},
        {"leaf entry with a child, not looked at", 3, {0, 0, 7}, false, false, true, false,
         NdxNode::None, 0},
        {"branch child 0", 2, {4, 0, 9}, false, false, false, false, NdxNode::Mixed, 1},
        {"branch child past the blocks", 2, {4, 5, 10}, false, true, false, false,
         NdxNode::ChildOutOfRange, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char b[kBlock] = {};
        put32(b, c.count);
        for (size_t i = 0; i < c.children.size(); ++i) {
            // Entries follow the 4-byte count, each with its child block first. A branch has one
            // child more than keys, placed where the next entry would begin: 4 + 20 * 2 = 44 for
            // two keys.
            put32(b + 4 + 20 * i, c.children[i]);
            // Entries without a child get record numbers from 1 up, as in a leaf; those with a
            // child get 0.
            put32(b + 8 + 20 * i, c.children[i] ? 0 : uint32_t(i + 1));
        }
        const NdxNode n = ndx_decode_node(b, 20, 25, 10, c.root, c.whole);
        EXPECT_EQ(n.count, c.count);
        EXPECT_EQ(n.leaf, c.leaf);
        EXPECT_EQ(n.empty, c.empty);
        EXPECT_EQ(n.problem, c.problem);
        EXPECT_EQ(n.at, c.at);
    }
}

} // namespace
