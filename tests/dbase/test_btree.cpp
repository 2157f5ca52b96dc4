// The B-tree under random inserts, key changes and removals, checked after
// every step against a sorted reference and the tree invariants, as read
// back from the file by the independent reader.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "dbase/internal.h"
#include "support.h"

using namespace tst;

namespace {

class BTree : public ScratchDir {};

// Key length 100 gives 4 keys a block, so a few hundred keys make a deep
// tree with many splits and merges.
TEST_F(BTree, RandomInsertsAndRemovalsKeepTheTreeSound) {
    int t = db_create("T", {{"K", 'C', 100, 0}});
    ASSERT_GE(t, 0);
    int h = ndx_create("TK", "K");
    ASSERT_GE(h, 0);
    dbi::Index& x = *dbi::index(h);
    ASSERT_EQ(x.maxkeys, 4);
    std::mt19937 rng(7);
    std::set<std::pair<std::string, uint32_t>> ref;
    int deepest = 0;
    auto key = [&](int v) {
        std::string k = "K" + std::to_string(v);
        k.resize(100, ' ');
        return k;
    };
    for (int step = 0; step < 1500; ++step) {
        bool insert = ref.empty() || rng() % 100 < (step < 700 ? 70 : 35);
        if (insert) {
            // Few distinct keys, so runs of duplicates span several leaves.
            std::string k = key(int(rng() % 60));
            uint32_t rec = 1 + rng() % 5000;
            if (ref.count({k, rec})) continue;
            ASSERT_TRUE(dbi::ndx_insert(x, k, rec));
            ref.insert({k, rec});
        } else {
            auto it = ref.begin();
            std::advance(it, long(rng() % ref.size()));
            ASSERT_TRUE(dbi::ndx_remove(x, it->first, it->second));
            ref.erase(it);
        }
        ASSERT_TRUE(dbi::ndx_commit_apply(x));
        Ndx n = read_ndx("TK.NDX");
        ASSERT_TRUE(n.problems.empty()) << "step " << step << ": " << n.problems[0];
        ASSERT_EQ(n.entries.size(), ref.size()) << "step " << step;
        deepest = std::max(deepest, n.depth);
        size_t i = 0;
        for (const auto& [k, r] : ref) {
            ASSERT_EQ(n.entries[i].key, k) << "step " << step << " entry " << i;
            ASSERT_EQ(n.entries[i].rec, r) << "step " << step << " entry " << i;
            ++i;
        }
    }
    EXPECT_GE(deepest, 3);
    // Emptied completely, the tree is an empty root leaf again.
    while (!ref.empty()) {
        ASSERT_TRUE(dbi::ndx_remove(x, ref.begin()->first, ref.begin()->second));
        ref.erase(ref.begin());
    }
    ASSERT_TRUE(dbi::ndx_commit_apply(x));
    Ndx n = read_ndx("TK.NDX");
    EXPECT_TRUE(n.problems.empty());
    EXPECT_TRUE(n.entries.empty());
    EXPECT_TRUE(reported().empty());
}

// Through the public calls: appends and rewrites in random order keep a
// numeric and a character index equal to the table sorted by key, equal
// keys in record order.
// Both with the table locked whole (cached blocks trusted) and without
// (every call rereads the tree).
class BTreeWrites : public ScratchDir, public ::testing::WithParamInterface<bool> {};

TEST_P(BTreeWrites, KeepEveryIndexEqualToTheSortedTable) {
    const bool unlocked = GetParam();
    if (unlocked) db_lock_mode(2);
    ASSERT_GE(db_create("T", {{"NAME", 'C', 30, 0}, {"AMT", 'N', 7, 2}}), 0);
    FieldRef name = f4ref("NAME"), amt = f4ref("AMT");
    int hn = ndx_create("TN", "AMT");
    int hc = ndx_create("TC", "UPPER(NAME)+STR(AMT,7,2)");
    ASSERT_GE(hn, 0);
    ASSERT_GE(hc, 0);
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, double>> rows;
    for (int step = 0; step < 600; ++step) {
        std::string nm = "n" + std::to_string(rng() % 40);
        double v = double(int(rng() % 2000) - 1000) / 4;
        if (unlocked) db_unlock(-1);
        if (rows.empty() || rng() % 3 != 0) {
            db_blank();
            fld_put_str(name, nm.c_str());
            fld_put_double(amt, v);
            ASSERT_EQ(db_append(), 0);
            rows.push_back({nm, v});
        } else {
            long r = 1 + long(rng() % rows.size());
            ASSERT_EQ(db_go(r), 0);
            fld_put_str(name, nm.c_str());
            fld_put_double(amt, v);
            ASSERT_EQ(db_write(r), 0);
            rows[size_t(r - 1)] = {nm, v};
        }
        if (step % 50 != 49) continue;
        db_flush(-1);
        Ndx n = read_ndx("TN.NDX");
        ASSERT_TRUE(n.problems.empty()) << n.problems[0];
        std::vector<std::pair<double, uint32_t>> want;
        for (size_t i = 0; i < rows.size(); ++i)
            want.push_back({rows[i].second, uint32_t(i + 1)});
        std::sort(want.begin(), want.end());
        ASSERT_EQ(n.entries.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(key_double(n.entries[i].key), want[i].first);
            EXPECT_EQ(n.entries[i].rec, want[i].second);
        }
        Ndx c = read_ndx("TC.NDX");
        ASSERT_TRUE(c.problems.empty()) << c.problems[0];
        ASSERT_EQ(c.entries.size(), rows.size());
    }
    // Walking the index visits the records in key order.
    ndx_select(hn);
    double last = -1e9;
    long seen = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        EXPECT_GE(fld_double(amt), last);
        last = fld_double(amt);
        ++seen;
    }
    EXPECT_EQ(seen, long(rows.size()));
    EXPECT_TRUE(reported().empty());
    db_lock_mode(-1);
}

INSTANTIATE_TEST_SUITE_P(Locking, BTreeWrites, ::testing::Values(false, true));

// The bulk rebuild gives the same entries as the updates did, with full
// leaves from block 1 and the root written last.
// Damage is reported as error 320 naming the file, and the index records
// which of its checks found it: a count past the block's room and a child
// past the end of the file are two checks of a node.
TEST_F(BTree, DamageRecordsTheCheckThatFoundIt) {
    struct Case {
        int offset;     // within the root block
        uint32_t value; // written there, little-endian
    } cases[] = {{0, 200}, {4, 5000}};
    std::vector<std::string> found;
    for (const Case& c : cases) {
        db_close_all();
        ASSERT_GE(db_create("T", {{"K", 'C', 100, 0}}), 0);
        ASSERT_GE(ndx_create("TK", "K"), 0);
        for (int i = 0; i < 20; ++i) {
            db_blank();
            fld_put_str(f4ref("K"), std::to_string(i).c_str());
            ASSERT_EQ(db_append(), 0);
        }
        db_close_all();
        std::string s = slurp("TK.NDX");
        const uint32_t root = uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8;
        for (int k = 0; k < 4; ++k)
            s[size_t(root) * 512 + size_t(c.offset + k)] = char(c.value >> (8 * k) & 0xFF);
        spit("TK.NDX", s);
        ASSERT_GE(db_open("T"), 0);
        const int h = ndx_open("TK");
        ASSERT_GE(h, 0);
        reported().clear();
        db_top();
        ASSERT_FALSE(reported().empty()) << c.offset;
        EXPECT_EQ(reported()[0].number, 320);
        EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"TK.NDX"});
        const std::string& damage = dbi::index(h)->damage;
        EXPECT_NE(damage.find("node("), std::string::npos) << damage;
        found.push_back(damage);
    }
    EXPECT_NE(found[0], found[1]);
}

// An older build logged each index update past the end of the .NDX: the
// changed blocks' new images, the record image, and a trailer block
// ("CRREDO1", counts, a checksum, the block numbers). Opening the index
// replays the log when the table holds the logged record (the update had
// reached its commit point), else drops it; a log that fails its checksum
// is never replayed. Either way the file is cut back to its blocks.
TEST_F(BTree, OlderBuildsLogIsReplayedOnlyWhenTheTableHoldsItsRecord) {
    auto fnv = [](const std::string& p, uint64_t h) {
        for (unsigned char c : p) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        return h;
    };
    auto le32 = [](uint32_t v) {
        return std::string{char(v & 255), char(v >> 8 & 255), char(v >> 16 & 255),
                           char(v >> 24 & 255)};
    };
    struct Case {
        const char* what;
        bool table_holds;
        bool spoil_sum;
        bool replayed;
    } cases[] = {
        {"committed", true, false, true},
        {"not committed", false, false, false},
        {"damaged log", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_close_all();
        ASSERT_GE(db_create("T", {{"K", 'C', 1, 0}}), 0);
        ASSERT_GE(ndx_create("TK", "K"), 0);
        for (const char* k : {"A", "B", "C"}) {
            db_blank();
            fld_put_str(f4ref("K"), k);
            ASSERT_EQ(db_append(), 0);
        }
        db_close_all();
        std::string ndx = slurp("TK.NDX");
        ASSERT_EQ(ndx.size(), 1024u); // the header and one leaf, the root
        ndx = unstamped(ndx); // an older build wrote no stamp
        const std::string before = ndx.substr(512);
        // The update the log holds: record 2's key B becomes D.
        std::string after = before;
        const size_t es = 12; // key length 1 + 8, rounded up to 4
        std::swap_ranges(after.begin() + 4 + es, after.begin() + 4 + 2 * es,
                         after.begin() + 4 + 2 * es);
        after[4 + 2 * es + 8] = 'D';
        const std::string rec = " D";
        std::string pad = rec;
        pad.resize(512, '\0');
        std::string tr = "CRREDO1";
        tr += '\0';
        tr += le32(1) + le32(2) + le32(uint32_t(rec.size())) + le32(2);
        uint64_t sum = fnv(tr.substr(8, 16), fnv(after + pad, 1469598103934665603ULL));
        if (c.spoil_sum) sum ^= 1;
        tr += le32(uint32_t(sum)) + le32(uint32_t(sum >> 32)) + le32(1);
        tr.resize(512, '\0');
        spit("TK.NDX", ndx + after + pad + tr);
        if (c.table_holds) {
            std::string dbf = slurp("T.DBF");
            const size_t hdrlen = size_t(uint8_t(dbf[8])) | size_t(uint8_t(dbf[9])) << 8;
            dbf.replace(hdrlen + rec.size(), rec.size(), rec);
            spit("T.DBF", dbf);
        }

        ASSERT_GE(db_open("T"), 0);
        ASSERT_GE(ndx_open("TK"), 0);
        EXPECT_TRUE(reported().empty());
        const std::string now = slurp("TK.NDX");
        EXPECT_EQ(now.size(), 1024u);
        EXPECT_EQ(now.substr(512), c.replayed ? after : before);
        std::vector<long> order;
        for (int s = db_top(); s == 0 && !db_eof(); s = db_skip(1))
            order.push_back(db_recno());
        const std::vector<long> want = c.replayed ? std::vector<long>{1, 3, 2}
                                                  : std::vector<long>{1, 2, 3};
        EXPECT_EQ(order, want);
    }
}

// A table T of 20 records and its index TK (key K of 100 bytes, 4 keys a
// block: a tree two levels deep), closed; the index file's bytes, or "".
std::string tree_of_twenty(bool unique) {
    if (db_create("T", {{"K", 'C', 100, 0}}) < 0 || ndx_create("TK", "K", unique) < 0) return "";
    for (int i = 0; i < 20; ++i) {
        db_blank();
        fld_put_str(f4ref("K"), std::to_string(100 + i).c_str());
        if (db_append() != 0) return "";
    }
    db_close_all();
    return slurp("TK.NDX");
}

// The checker on an index damaged in each field of its header and in its
// nodes: the whole list of problems and notes it gives for each.
TEST_F(BTree, CheckNamesEachDamageOfHeaderAndNodes) {
    const std::string sound = tree_of_twenty(false);
    ASSERT_FALSE(sound.empty());
    const uint32_t root = u32(sound, 0), blocks = u32(sound, 4);
    ASSERT_GT(blocks, 3u);
    ASSERT_NE(u32(sound, size_t(root) * 512 + 4), 0u); // the root is a branch
    const std::string r = std::to_string(root), nb = std::to_string(blocks);
    const size_t at_root = size_t(root) * 512, leaf1 = 512;
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        std::vector<std::string> problems, notes;
    } cases[] = {
        {"unique flag 2", [&](std::string& s) { s[23] = 2; },
         {"TK.NDX: unique flag 2 is neither 0 nor 1"}, {}},
        {"key length 0", [&](std::string& s) { w16(s, 12, 0); },
         {"TK.NDX: key length 0 is not 1 to 100"}, {}},
        {"entry size", [&](std::string& s) { w16(s, 18, 104); },
         {"TK.NDX: entry size 104 should be 108"}, {}},
        {"keys per block", [&](std::string& s) { w16(s, 14, 5); },
         {"TK.NDX: 5 keys per block do not fit"}, {}},
        {"key type 2", [&](std::string& s) { w16(s, 16, 2); },
         {"TK.NDX: key type 2 is neither 0 nor 1"}, {}},
        {"numeric key of 100", [&](std::string& s) { w16(s, 16, 1); },
         {"TK.NDX: a numeric key must be 8 bytes"}, {}},
        {"blocks past the file", [&](std::string& s) { w32(s, 4, blocks + 5); },
         {"TK.NDX: header counts " + std::to_string(blocks + 5) + " blocks but the file holds " +
          nb},
         {}},
        {"root past the blocks", [&](std::string& s) { w32(s, 0, blocks); },
         {"TK.NDX: root block " + nb + " is out of range"}, {}},
        {"a longer file", [&](std::string& s) { s.append(100, '\0'); }, {},
         {"TK.NDX: file size " + std::to_string(sound.size() + 100) +
          " is not the block count times 512"}},
        {"a leaf of too many keys", [&](std::string& s) { w32(s, leaf1, 9); },
         {"TK.NDX: block 1 holds 9 keys, more than the maximum"}, {}},
        {"a leaf entry with a child", [&](std::string& s) { w32(s, leaf1 + 4 + 108, 2); },
         {"TK.NDX: block 1 mixes leaf and branch entries"}, {}},
        {"a branch child 0", [&](std::string& s) { w32(s, at_root + 4 + 108, 0); },
         {"TK.NDX: block " + r + " mixes leaf and branch entries"}, {}},
        {"a branch child past the blocks",
         [&](std::string& s) { w32(s, at_root + 4 + 108, blocks + 1); },
         {"TK.NDX: block number " + std::to_string(blocks + 1) + " is out of range"}, {}},
        {"an empty leaf", [&](std::string& s) { w32(s, leaf1, 0); },
         {"TK.NDX: block 1 is an empty node"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = sound;
        c.spoil(s);
        spit("TK.NDX", s);
        std::vector<std::string> problems, notes;
        EXPECT_EQ(db_check("T", {"TK"}, &problems, &notes), c.problems.empty() ? 0 : 1);
        EXPECT_EQ(problems, c.problems);
        EXPECT_EQ(notes, c.notes);
    }
}

// An index file's header and tree as a utility reads them: the whole
// summary for a sound tree and for each damage that stops the walk.
TEST_F(BTree, FileInfoWalksTheTreeToItsLeaves) {
    const std::string sound = tree_of_twenty(true);
    ASSERT_FALSE(sound.empty());
    const uint32_t root = u32(sound, 0);
    ASSERT_EQ(u32(sound, 4), 7u); // the header, five full leaves and the root
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        long keys;
        int depth;
        const char* problem;
    } cases[] = {
        {"sound", [](std::string&) {}, 20, 2, ""},
        {"root past the blocks", [&](std::string& s) { w32(s, 0, 7); }, 0, 1,
         "block 7 cannot be reached"},
        {"a leaf of too many keys", [&](std::string& s) { w32(s, 512, 5); }, 0, 2,
         "block 1 counts too many keys"},
        {"a branch child 0", [&](std::string& s) { w32(s, root * 512 + 4 + 108, 0); }, 4, 2,
         "block 0 cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = sound;
        c.spoil(s);
        spit("TK.NDX", s);
        NdxFileInfo i;
        ASSERT_EQ(ndx_file_info("TK.NDX", &i), 0);
        EXPECT_EQ(i.root, u32(s, 0));
        EXPECT_EQ(i.blocks, 7u);
        EXPECT_EQ(i.keylen, 100);
        EXPECT_EQ(i.maxkeys, 4);
        EXPECT_EQ(i.type, 0);
        EXPECT_TRUE(i.unique);
        EXPECT_EQ(i.expr, "K");
        EXPECT_EQ(i.keys, c.keys);
        EXPECT_EQ(i.depth, c.depth);
        EXPECT_EQ(i.problem, c.problem);
    }
    spit("SHORT.NDX", sound.substr(0, 511));
    NdxFileInfo i;
    EXPECT_EQ(ndx_file_info("SHORT.NDX", &i), -2);
    EXPECT_EQ(ndx_file_info("NONE.NDX", &i), -1);
}


// A key above every other goes into the last leaf: while that leaf has
// room, it is the only block changed, not the branches down the right edge
// above it (which keep no key for their last child).
TEST_F(BTree, AKeyAboveAllChangesOnlyTheLastLeaf) {
    ASSERT_GE(db_create("T", {{"K", 'C', 100, 0}}), 0);
    for (int i = 0; i < 300; ++i) {
        db_blank();
        fld_put_str(f4ref("K"), ("K" + std::to_string(1000 + i)).c_str());
        ASSERT_EQ(db_append(), 0);
    }
    const int h = ndx_create("TK", "K"); // built with room in each leaf
    ASSERT_GE(h, 0);
    dbi::Index& x = *dbi::index(h);
    // The last leaf: the last child at each level down from the root.
    uint32_t n = x.root;
    int depth = 0;
    for (const unsigned char* b; (b = dbi::ndx_block(x, n)) && dbi::get32(b + 4) != 0; ++depth)
        n = dbi::get32(b + 4 + dbi::get32(b) * uint32_t(x.esize));
    ASSERT_GE(depth, 3);
    std::string key = "K9999";
    key.resize(100, ' ');
    ASSERT_TRUE(dbi::ndx_insert(x, key, 301, true));
    EXPECT_EQ(x.dirty, std::vector<uint32_t>{n});
    ASSERT_TRUE(dbi::ndx_commit_apply(x));
    EXPECT_TRUE(reported().empty());
}
TEST_F(BTree, RebuildMatchesAndFillsLeaves) {
    ASSERT_GE(db_create("T", {{"N", 'N', 6, 0}}), 0);
    FieldRef f = f4ref("N");
    int h = ndx_create("TN", "N");
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i) {
        db_blank();
        fld_put_double(f, double(rng() % 300));
        ASSERT_EQ(db_append(), 0);
    }
    db_flush(-1);
    Ndx before = read_ndx("TN.NDX");
    ASSERT_EQ(ndx_reindex(h), 0);
    Ndx after = read_ndx("TN.NDX");
    ASSERT_TRUE(after.problems.empty()) << after.problems[0];
    ASSERT_EQ(after.entries.size(), before.entries.size());
    for (size_t i = 0; i < after.entries.size(); ++i) {
        EXPECT_EQ(after.entries[i].key, before.entries[i].key);
        EXPECT_EQ(after.entries[i].rec, before.entries[i].rec);
    }
    std::string s = slurp("TN.NDX");
    // Block 1: a leaf of 25 of the 31 keys a block holds, room kept for the
    // records added after the rebuild.
    EXPECT_EQ(u32(s, 512), 25u);
    EXPECT_EQ(after.root, after.nblocks - 1); // the root last
    // And with no records: an empty root leaf.
    ASSERT_GE(db_create("E", {{"N", 'N', 6, 0}}), 0);
    ASSERT_GE(ndx_create("EN", "N"), 0);
    Ndx e = read_ndx("EN.NDX");
    EXPECT_TRUE(e.problems.empty());
    EXPECT_EQ(e.nblocks, 2u);
    EXPECT_EQ(db_top(), 3);
    EXPECT_TRUE(reported().empty());
}

// Appends that split leaves change the header's root and block count and
// move the stamp on, in one write of block 0: the bytes a foreign writer
// left after the expression stay as they were, and the stamp written names
// the table, so the next open takes the index as it is (a rebuild would
// clear those bytes).
TEST_F(BTree, HeaderWritesKeepForeignBytesAndAStampThatHolds) {
    ASSERT_GE(db_create("T", {{"K", 'C', 100, 0}}), 0);
    ASSERT_GE(ndx_create("TK", "K"), 0);
    db_close_all();
    std::string ndx = slurp("TK.NDX");
    for (size_t i = 24 + 2; i < 300; ++i) // after "K" and its NUL
        ndx[i] = char('a' + i % 26);
    spit("TK.NDX", ndx);
    const std::string middle = ndx.substr(8, 456 - 8);
    for (int round = 0; round < 2; ++round) {
        ASSERT_GE(db_open("T"), 0);
        ASSERT_GE(ndx_open("TK"), 0);
        FieldRef k = f4ref("K");
        for (int i = 0; i < 40; ++i) {
            db_blank();
            fld_put_str(k, std::to_string((i * 37 + round) % 101).c_str());
            ASSERT_EQ(db_append(), 0);
        }
        db_close_all();
        ndx = slurp("TK.NDX");
        EXPECT_EQ(ndx.substr(8, 456 - 8), middle) << "round " << round;
        EXPECT_EQ(ndx.substr(456, 4), "CRST");
        EXPECT_EQ(u32(ndx, 460), uint32_t(40 * (round + 1)));
        Ndx n = read_ndx("TK.NDX");
        ASSERT_TRUE(n.problems.empty()) << n.problems[0];
        EXPECT_EQ(n.entries.size(), size_t(40 * (round + 1)));
        EXPECT_GT(n.nblocks, 10u); // the leaves split, the header moved on
    }
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// Keys of the common shapes are built straight from the record bytes; the
// checker evaluates each expression in full and must agree on every record.
TEST_F(BTree, ShortCutKeysEqualTheExpression) {
    ASSERT_GE(
        db_create("K",
                  {{"NAME", 'C', 8, 0}, {"N0", 'N', 5, 0}, {"N2", 'N', 7, 2}, {"D", 'D', 8, 0}}),
        0);
    struct Row {
        const char* name;
        const char* n0;
        double n2;
        const char* d;
    };
    const Row rows[] = {{"smith", "42", 1.5, "20010305"},    {"", "", 0, ""},
                        {"Ab cD", "-7", -0.004, "19991231"}, {"zz", "99999", 99.99, "20260101"},
                        {" lead", "0", -12.5, ""},           {"Smith", "-0", 3, "20010305"}};
    for (const Row& r : rows) {
        db_blank();
        fld_put_str(f4ref("NAME"), r.name);
        fld_put_str(f4ref("N0"), r.n0);
        fld_put_double(f4ref("N2"), r.n2);
        fld_put_str(f4ref("D"), r.d);
        ASSERT_EQ(db_append(), 0);
    }
    const char* exprs[] = {"NAME",    "UPPER(NAME)", "SUBSTR(NAME,2,3)",    "STR(N0,5)+NAME",
                           "STR(N0)", "STR(N0,2)",   "DTOS(D)+UPPER(NAME)", "N0",
                           "N2",      "D",           "STR(N2,8,2)+NAME"};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(exprs); ++i) {
        names.push_back("K" + std::to_string(i));
        ASSERT_GE(ndx_create(names.back().c_str(), exprs[i]), 0) << exprs[i];
    }
    db_close_all();
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("K", names, &problems, nullptr), 0) << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// A unique index holds only the first record of each key (flag byte 23);
// later duplicates stay in the table but not in the index.
TEST_F(BTree, UniqueIndexKeepsTheFirstOfEachKey) {
    ASSERT_GE(db_create("U", {{"K", 'N', 3, 0}}), 0);
    FieldRef k = f4ref("K");
    for (int v : {5, 3, 5, 1, 3}) {
        db_blank();
        fld_put_double(k, v);
        ASSERT_EQ(db_append(), 0);
    }
    int h = ndx_create("UK", "K", true);
    ASSERT_GE(h, 0);
    db_blank();
    fld_put_double(k, 1); // record 6, a duplicate of record 4
    ASSERT_EQ(db_append(), 0);
    db_blank();
    fld_put_double(k, 7); // record 7, new
    ASSERT_EQ(db_append(), 0);
    db_flush(-1);
    Ndx n = read_ndx("UK.NDX");
    EXPECT_TRUE(n.problems.empty());
    EXPECT_EQ(n.unique, 1);
    std::vector<uint32_t> recs;
    for (const auto& e : n.entries)
        recs.push_back(e.rec);
    EXPECT_EQ(recs, (std::vector<uint32_t>{4, 2, 1, 7}));
    std::vector<std::string> problems;
    db_close_all();
    EXPECT_EQ(db_check("U", {"UK"}, &problems, nullptr), 0)
        << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// The bulk-built layout, written here from src/dbase/internal.h: entries in
// key order (equal keys by record), a unique index keeping the first of
// each key; leaves of maxkeys less a fifth of it (at least one less) in
// blocks 1, 2, ..., the last one holding what is left; each branch level
// above shares its children out evenly, at most maxkeys + 1 a node; the
// root last.
std::string reference_tree(const std::string& header, const std::vector<std::string>& keys) {
    std::string h = header;
    Ndx shape;
    shape.keylen = u16(h, 12);
    shape.type = u16(h, 16);
    const size_t kl = size_t(shape.keylen), es = u16(h, 18), maxk = u16(h, 14);
    const size_t fill = maxk - std::max<size_t>(1, maxk / 5);
    std::vector<uint32_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return ndx_compare(shape, keys[a], keys[b]) < 0;
    });
    if (h[23] == 1)
        order.erase(std::unique(order.begin(), order.end(),
                                [&](uint32_t a, uint32_t b) {
                                    return ndx_compare(shape, keys[a], keys[b]) == 0;
                                }),
                    order.end());
    std::string out(512, '\0');
    auto block = [&]() {
        out.resize(out.size() + 512, '\0');
        return out.size() - 512;
    };
    struct Item {
        uint32_t block;
        std::string max;
    };
    std::vector<Item> level;
    for (size_t i = 0; i < order.size(); i += fill) {
        size_t b = block(), m = std::min(fill, order.size() - i);
        w32(out, b, uint32_t(m));
        for (size_t j = 0; j < m; ++j) {
            w32(out, b + 4 + j * es + 4, order[i + j] + 1);
            out.replace(b + 4 + j * es + 8, kl, keys[order[i + j]]);
        }
        level.push_back({uint32_t(b / 512), keys[order[i + m - 1]]});
    }
    if (level.empty()) level.push_back({uint32_t(block() / 512), ""});
    while (level.size() > 1) {
        size_t nodes = (level.size() + maxk) / (maxk + 1);
        std::vector<Item> up;
        for (size_t k = 0, pos = 0; k < nodes; ++k) {
            size_t m = level.size() / nodes + (k < level.size() % nodes ? 1 : 0);
            size_t b = block();
            w32(out, b, uint32_t(m - 1));
            for (size_t j = 0; j < m; ++j) {
                w32(out, b + 4 + j * es, level[pos + j].block);
                if (j + 1 < m) out.replace(b + 4 + j * es + 8, kl, level[pos + j].max);
            }
            up.push_back({uint32_t(b / 512), level[pos + m - 1].max});
            pos += m;
        }
        level.swap(up);
    }
    w32(h, 0, level[0].block);
    w32(h, 4, uint32_t(out.size() / 512));
    out.replace(0, 512, h);
    return out;
}

// A rebuild writes exactly the bulk-built layout, whether its keys fit in
// memory or are sorted in runs and merged: on random records with many
// equal keys, equal first bytes in long keys, negative and zero numbers and
// blank dates, for a unique index too.
TEST_F(BTree, RebuildWritesTheBulkLayoutAtAnyBudget) {
    struct Ix {
        const char* name;
        const char* expr;
        bool unique;
    };
    const Ix ixs[] = {{"RC", "C", false},      {"RN", "N", false},    {"RD", "D", false},
                      {"RS", "S", true},       {"RX", "S+C", false},  {"RY", "SUBSTR(C,2,5)", false},
                      {"RZ", "UPPER(C)+DTOS(D)", false}};
    const size_t saved = dbi::g_sort_budget;
    for (int rows : {0, 1, 31, 700, 6000}) {
        for (size_t budget : {size_t(32) << 20, size_t(20000)}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, budget " + std::to_string(budget));
            db_close_all();
            ASSERT_GE(db_create("R", {{"C", 'C', 20, 0}, {"N", 'N', 8, 2}, {"D", 'D', 8, 0},
                                      {"S", 'C', 3, 0}}),
                      0);
            std::mt19937 rng{unsigned(rows)};
            for (int i = 0; i < rows; ++i) {
                db_blank();
                std::string c(size_t(rng() % 21), ' ');
                for (char& ch : c)
                    ch = "abAB"[rng() % 4];
                fld_put_str(f4ref("C"), c.c_str());
                if (rng() % 7) fld_put_double(f4ref("N"), double(int(rng() % 2001) - 1000) / 100);
                char d[9];
                std::snprintf(d, sizeof d, "%04d%02d%02d", 1990 + int(rng() % 20),
                              1 + int(rng() % 12), 1 + int(rng() % 28));
                if (rng() % 5) fld_put_str(f4ref("D"), d);
                std::string s = {char('A' + rng() % 3), char('A' + rng() % 3)};
                fld_put_str(f4ref("S"), s.c_str());
                ASSERT_EQ(db_append(), 0);
            }
            for (const Ix& ix : ixs)
                ASSERT_GE(ndx_create(ix.name, ix.expr, ix.unique), 0);
            db_flush(-1);
            dbi::g_sort_budget = budget;
            ASSERT_EQ(ndx_reindex(-1), 0);
            dbi::g_sort_budget = saved;
            for (const Ix& ix : ixs) {
                // The keys as the independent checker computes them.
                std::string file = slurp(std::string(ix.name) + ".NDX");
                std::vector<std::string> keys;
                ndx_select(-1);
                for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
                    ExprValue v;
                    ASSERT_EQ(expr_eval(ix.expr, &v), 0);
                    if (v.type == 'C') {
                        v.text.resize(size_t(u16(file, 12)), ' ');
                        keys.push_back(v.text.substr(0, size_t(u16(file, 12))));
                    } else {
                        keys.push_back(num_key(v.number));
                    }
                }
                EXPECT_EQ(file, reference_tree(file.substr(0, 512), keys)) << ix.name;
            }
        }
    }
    dbi::g_sort_budget = saved;
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// Another dBASE reader (Perl's XBase::Index) reads the trees a rebuild
// writes, with room left in their leaves, and the records added after it
// that went into that room, in the order ours gives: key and record
// number of every entry.
TEST_F(BTree, RebuiltTreesWithRoomInTheirLeavesReadByAnotherReader) {
    if (std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "libdbd-xbase-perl is not installed: scripts/check-tools.sh (make tools, "
                        "as root) installs it";
    ASSERT_GE(db_create("T", {{"K", 'C', 10, 0}, {"N", 'N', 6, 0}}), 0);
    std::mt19937 rng(11);
    auto add = [&] {
        db_blank();
        const std::string k = "k" + std::to_string(rng() % 5000);
        fld_put_str(f4ref("K"), k.c_str());
        fld_put_double(f4ref("N"), double(rng() % 20000));
        ASSERT_EQ(db_append(), 0);
    };
    for (int i = 0; i < 3000; ++i)
        add();
    ASSERT_GE(ndx_create("TK", "K"), 0);
    ASSERT_GE(ndx_create("TN", "N"), 0);
    for (int i = 0; i < 300; ++i)
        add();
    struct Case {
        const char* index;
        const char* field;
        const char* format; // of the key, in Perl's sprintf
    };
    for (const Case& c : {Case{"TK", "K", "%s"}, Case{"TN", "N", "%d"}}) {
        SCOPED_TRACE(c.index);
        std::string ours;
        ndx_select(ndx_find(c.index));
        for (int rc = db_top(); rc == 0 && !db_eof(); rc = db_skip(1)) {
            std::string k = fld_str(f4ref(c.field));
            if (c.field[0] == 'N') k = std::to_string(long(fld_double(f4ref(c.field))));
            ours += k + " " + std::to_string(db_recno()) + "\n";
        }
        ASSERT_EQ(std::count(ours.begin(), ours.end(), '\n'), 3300);
        db_flush(-1);
        std::ofstream("read.pl") << "use XBase::Index;\n"
                                    "my $x = XBase::Index->new('" << c.index << ".NDX') or die;\n"
                                    "$x->prepare_select;\n"
                                    "while (my ($k, $r) = $x->fetch) { printf(\"" << c.format
                                 << " %d\\n\", $k, $r); }\n";
        std::string theirs;
        if (std::FILE* p = ::popen("perl read.pl 2>&1", "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                theirs.append(buf, n);
            ::pclose(p);
        }
        EXPECT_EQ(theirs, ours);
    }
    EXPECT_TRUE(reported().empty());
}

} // namespace
