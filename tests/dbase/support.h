// Test support for the engine's tests: a scratch directory made current for
// each test, a hook that records reported errors, and an independent reader
// of .DBF and .NDX files written from the file layouts at the top of
// src/dbase/internal.h alone (it shares no code with the engine), with the
// tree invariants a sound index must keep.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/error_hook.h"

namespace tst {

// The address sanitizer reserves terabytes of address space for its shadow
// memory, so a program it builds cannot start under a small ulimit -v.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Gives each test its own directory and turns the bytes of a table or index on disk into plain
// structs that it can compare. The hook installed for the test appends to one shared list, which
// the tests check for being empty at their end. The two readers load a file whole and see only
// what it holds at that moment. Damage they find goes into the error or problems member instead of
// failing the test, so a caller must look there before trusting the rest.
struct Reported {
    int number;
    std::vector<std::string> lines;
};

// The list lives inside an inline function, so every source file including this header shares the
// same one.
inline std::vector<Reported>& reported() {
    static std::vector<Reported> v;
    return v;
}

// Copies the text, so a report outlives the caller's pointers; a null line is kept as an empty one
// so that the others keep their positions.
inline int record_hook(int number, const char* const* lines, int count) {
    Reported r{number, {}};
    for (int i = 0; i < count; ++i)
        r.lines.push_back(lines[i] ? lines[i] : "");
    reported().push_back(r);
    return 0;
}

// Each test runs in a fresh directory with the recording hook installed.
class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/costrel-dbase-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        // The list outlives a test, so reports of the previous one are dropped before the hook can
        // add new ones.
        reported().clear();
        db_set_error_hook(record_hook);
        db_init(3, 8, 50, 1000, 200000);
        db_lock_mode(-1);
    }
    void TearDown() override {
        // Closing comes first, while the hook still records and the files still exist.
        db_close_all();
        db_set_error_hook(nullptr);
        // Step out before the removal, or the process would be left standing in a deleted
        // directory.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    std::filesystem::path old_;
};

// A file that cannot be opened gives an empty string, which both readers then report as "short".
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// An index file's bytes without the stamp of the table state it agrees
// with (block 0, bytes 456-503): the table file's times are in it, so two
// runs that build the same tree differ there and nowhere else.
inline std::string unstamped(std::string ndx) {
    if (ndx.size() >= 504) std::fill(ndx.begin() + 456, ndx.begin() + 504, '\0');
    return ndx;
}
inline std::string slurp_ndx(const std::string& path) {
    return unstamped(slurp(path));
}
// Removes that stamp from the file, as another program's index has none:
// the engine then takes the tree as it is, so a test can show how it meets
// an index that does not agree with its table.
inline void unstamp(const std::string& path) {
    spit(path, unstamped(slurp(path)));
}

// Low byte first: 00 02 00 00 reads as 512. The bytes are taken as unsigned so that values from
// 128 up don't turn negative. Nothing checks the range, so off + 4 must lie within the string.
inline uint32_t u32(const std::string& s, size_t off) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + off;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t u16(const std::string& s, size_t off) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + off;
    return uint16_t(p[0] | p[1] << 8);
}
// Overwrites four bytes in place and never grows the string, so the caller must have sized it.
inline void w32(std::string& s, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[off + size_t(i)] = char((v >> (8 * i)) & 255);
}
inline void w16(std::string& s, size_t off, uint16_t v) {
    s[off] = char(v & 255);
    s[off + 1] = char(v >> 8);
}

// ---------------------------------------------------------------- DBF

struct DbfField {
    std::string name;
    char type;
    int len, dec;
};

struct Dbf {
    int version = 0, yy = 0, mm = 0, dd = 0;
    uint32_t count = 0;
    int hdrlen = 0, reclen = 0;
    std::vector<DbfField> fields;
    std::vector<std::string> records; // flag byte first
    std::string tail;                 // bytes after the counted records
    std::string error;

    // Field value of record i (from 0) as stored.
    std::string value(size_t rec, const std::string& field) const {
        // Starts at 1 to step over the flag byte; each field begins where the one before it ends.
        size_t off = 1;
        for (const auto& f : fields) {
            if (f.name == field) return records[rec].substr(off, size_t(f.len));
            off += size_t(f.len);
        }
        return "<no field>";
    }
};

inline Dbf read_dbf(const std::string& path) {
    Dbf d;
    std::string s = slurp(path);
    if (s.size() < 32) {
        d.error = "short";
        return d;
    }
    d.version = (unsigned char)s[0];
    d.yy = (unsigned char)s[1];
    d.mm = (unsigned char)s[2];
    d.dd = (unsigned char)s[3];
    d.count = u32(s, 4);
    d.hdrlen = u16(s, 8);
    d.reclen = u16(s, 10);
    size_t pos = 32;
    while (pos < s.size() && (unsigned char)s[pos] != 0x0D) {
        // A descriptor must end within the header length. With two fields and a header of 97
        // bytes, positions 32 and 64 pass, but going on at 96 would need 128.
        if (pos + 32 > size_t(d.hdrlen)) {
            d.error = "no terminator";
            return d;
        }
        DbfField f;
        f.name = std::string(s.c_str() + pos, strnlen(s.c_str() + pos, 11));
        f.type = s[pos + 11];
        unsigned char lo = (unsigned char)s[pos + 16], hi = (unsigned char)s[pos + 17];
        // Character fields use both bytes for the length: 44 and 1 make 44 + 256 = 300. For other
        // types the second byte is the decimals.
        if (f.type == 'C') {
            f.len = lo + 256 * hi;
            f.dec = 0;
        } else {
            f.len = lo;
            f.dec = hi;
        }
        d.fields.push_back(f);
        pos += 32;
    }
    for (uint32_t i = 0; i < d.count; ++i) {
        size_t off = size_t(d.hdrlen) + size_t(i) * size_t(d.reclen);
        if (off + size_t(d.reclen) > s.size()) {
            d.error = "short records";
            return d;
        }
        d.records.push_back(s.substr(off, size_t(d.reclen)));
    }
    size_t end = size_t(d.hdrlen) + size_t(d.count) * size_t(d.reclen);
    if (end <= s.size()) d.tail = s.substr(end);
    return d;
}

// ---------------------------------------------------------------- NDX

struct NdxEntry {
    std::string key;
    uint32_t rec;
};

struct Ndx {
    uint32_t root = 0, nblocks = 0;
    int keylen = 0, maxkeys = 0, type = 0, esize = 0, unique = 0;
    std::string expr;
    std::vector<NdxEntry> entries;     // in tree order
    std::vector<std::string> problems; // broken invariants
    int depth = 0;
};

inline double key_double(const std::string& k) {
    double d;
    std::memcpy(&d, k.data(), 8);
    return d;
}

// Uses only the type and key length of n, so a caller may pass an otherwise empty Ndx. Numbers
// can't be compared bytewise: stored low byte first, 1.0 would sort after 2.0.
inline int ndx_compare(const Ndx& n, const std::string& a, const std::string& b) {
    if (n.type == 0) {
        int r = std::memcmp(a.data(), b.data(), size_t(n.keylen));
        return r < 0 ? -1 : r > 0;
    }
    double x = key_double(a), y = key_double(b);
    return x < y ? -1 : x > y;
}

inline Ndx read_ndx(const std::string& path) {
    Ndx n;
    std::string s = slurp(path);
    if (s.size() < 512) {
        n.problems.push_back("short");
        return n;
    }
    n.root = u32(s, 0);
    n.nblocks = u32(s, 4);
    n.keylen = u16(s, 12);
    n.maxkeys = u16(s, 14);
    n.type = u16(s, 16);
    n.esize = u16(s, 18);
    n.unique = (unsigned char)s[23];
    n.expr = std::string(s.c_str() + 24, strnlen(s.c_str() + 24, 488));
    auto bad = [&](const std::string& m) { n.problems.push_back(m); };
    if (s.size() % 512 != 0 || s.size() != size_t(n.nblocks) * 512)
        bad("file size is not blocks x 512");
    // Two 4-byte numbers and the key, rounded up to a multiple of 4. A key of 100 gives entries of
    // 108 and (512 - 4) / 108 = 4 keys a block; a numeric key of 8 gives 16 and 31.
    if (n.esize != (n.keylen + 8 + 3) / 4 * 4) bad("entry size");
    if (n.maxkeys != (512 - 4) / n.esize) bad("maxkeys");
    // Block 0 is the header, so no node may be there.
    if (n.root < 1 || n.root >= n.nblocks) {
        bad("root out of range");
        return n;
    }
    std::set<uint32_t> seen;
    int leaf_depth = -1;
    // Returns the largest key under block b.
    std::function<std::string(uint32_t, int)> walk = [&](uint32_t b, int depth) -> std::string {
        // The insert both tests and marks the block, so a loop or a child shared by two branches
        // is reported instead of walked again.
        if (depth > 50 || b < 1 || b >= n.nblocks || !seen.insert(b).second) {
            bad("bad or repeated block " + std::to_string(b));
            return "";
        }
        size_t base = size_t(b) * 512;
        uint32_t c = u32(s, base);
        if (c > uint32_t(n.maxkeys)) {
            bad("count over maxkeys");
            return "";
        }
        auto e = [&](uint32_t i) { return base + 4 + size_t(i) * size_t(n.esize); };
        // A zero child number in the first entry marks a leaf; an all-zero root block thus counts
        // as an empty leaf, the one node allowed to have no keys.
        bool leaf = u32(s, e(0)) == 0;
        if (c == 0 && !(leaf && b == n.root)) bad("empty node " + std::to_string(b));
        std::string last;
        if (leaf) {
            if (leaf_depth < 0) leaf_depth = depth;
            if (leaf_depth != depth) bad("leaves at different depths");
            for (uint32_t i = 0; i < c; ++i) {
                if (u32(s, e(i)) != 0) bad("mixed leaf");
                n.entries.push_back({s.substr(e(i) + 8, size_t(n.keylen)), u32(s, e(i) + 4)});
            }
            if (c) last = s.substr(e(c - 1) + 8, size_t(n.keylen));
            return last;
        }
        // A branch with c keys has c + 1 children, hence i <= c. The last child has no key beside
        // it; its largest key is handed up as that of the whole node.
        for (uint32_t i = 0; i <= c; ++i) {
            uint32_t ch = u32(s, e(i));
            if (ch == 0) {
                bad("branch with a zero child");
                return "";
            }
            if (i < c && u32(s, e(i) + 4) != 0) bad("branch record number not 0");
            std::string m = walk(ch, depth + 1);
            if (i < c && m != s.substr(e(i) + 8, size_t(n.keylen)))
                bad("branch key is not its subtree's largest");
            last = m;
        }
        return last;
    };
    walk(n.root, 0);
    // Counted from 0, so a tree of a single root leaf has depth 0.
    n.depth = leaf_depth;
    for (size_t i = 1; i < n.entries.size(); ++i) {
        int c = ndx_compare(n, n.entries[i - 1].key, n.entries[i].key);
        if (c > 0) bad("keys out of order");
        // The >= also catches the same key and record entered twice.
        if (c == 0 && n.entries[i - 1].rec >= n.entries[i].rec)
            bad("equal keys not in record order");
    }
    return n;
}

inline std::string num_key(double d) {
    std::string k(8, '\0');
    std::memcpy(k.data(), &d, 8);
    return k;
}

} // namespace tst
