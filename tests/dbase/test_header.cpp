// The .DBF header decoder on hand-made headers: what it finds in sound
// bytes written by other programs, and which problem each damage shows.
#include <gtest/gtest.h>

#include <vector>

#include "dbase/internal.h"

using namespace dbi;

namespace {

struct Desc {
    const char* name;
    char type;
    int len, dec;
};

// A header of the given fields, its lengths as they should be, ended by 0Dh.
std::vector<unsigned char> header(const std::vector<Desc>& fields) {
    std::vector<unsigned char> h(32 + 32 * fields.size() + 1, 0);
    h[0] = 0x03;
    int reclen = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = h.data() + 32 + 32 * i;
        for (int k = 0; fields[i].name[k]; ++k) d[k] = (unsigned char)fields[i].name[k];
        d[11] = (unsigned char)fields[i].type;
        d[16] = (unsigned char)(fields[i].len & 0xFF);
        d[17] = (unsigned char)((fields[i].type | 0x20) == 'c' ? fields[i].len >> 8 : fields[i].dec);
        reclen += fields[i].len;
    }
    h.back() = 0x0D;
    put16(h.data() + 8, uint16_t(h.size()));
    put16(h.data() + 10, uint16_t(reclen));
    return h;
}

DbfHeader decode(const std::vector<unsigned char>& h, long long size = 100000) {
    DbfHeader d;
    dbf_decode_head(h.data(), size, &d);
    if (d.problems.empty()) dbf_decode_fields(h.data(), &d);
    return d;
}

TEST(DbfHeaderDecode, ReadsWhatOtherWritersStore) {
    auto h = header({{"name", 'c', 300, 0}, {"Amt", 'F', 12, 2}, {"D", 'D', 8, 0}});
    h[0] = 0x83;
    put32(h.data() + 4, 7);
    put16(h.data() + 12, 5);
    h[29] = 0x57;
    h.push_back(0x00); // the 00h older writers add after the 0Dh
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
        ASSERT_EQ(d.problems.size(), 1u);
        const P& p = d.problems[0];
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.field, c.field);
        EXPECT_EQ(p.found, c.found);
        EXPECT_EQ(p.limit, c.limit);
    }
}

} // namespace
