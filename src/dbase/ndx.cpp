// .NDX B-trees: loading and checking the header, a block cache, cursor
// movement, seeks, insertion and removal of (key, record) entries, the
// bottom-up bulk build, and the completion of an older build's per-index
// redo log left by a killed process; and, at the end, the interface's calls on
// the open indexes (ndx_find, ndx_select, ndx_name and their like).
//
// Tree shape (the dBASE III PLUS layout): a leaf entry is (0, record, key);
// a branch with n keys has n + 1 children, the last in the child slot of the
// uncounted entry n, and branch key i is the largest key in child i's
// subtree. Entries are ordered by key, equal keys by record number.
//
// An update (ndx_insert/ndx_remove) only marks cached blocks dirty. The
// caller writes the write-ahead record of every changed block (wal.cpp),
// then the record to the table (the commit point), then calls
// ndx_commit_apply on each changed index (blocks written in place).
// ndx_recover finishes or drops a log an older build wrote past the end of
// the file: the update counts as done when the table holds the logged
// record image.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/fileio.h"

namespace dbi {

namespace {

constexpr int kMaxDepth = 40;
const char kLogMagic[8] = {'C', 'R', 'R', 'E', 'D', 'O', '1', 0};

uint32_t cnt(const unsigned char* b) {
    return get32(b);
}
// Entry i of a node: 0 to keys-per-block entries, and in a branch the
// child slot after the last one.
unsigned char* ent(const Index& x, unsigned char* b, int i) {
    assert(i >= 0 && i <= x.maxkeys);
    return b + 4 + i * x.esize;
}
const unsigned char* ent(const Index& x, const unsigned char* b, int i) {
    assert(i >= 0 && i <= x.maxkeys);
    return b + 4 + i * x.esize;
}
uint32_t child(const Index& x, const unsigned char* b, int i) {
    return get32(ent(x, b, i));
}
uint32_t recof(const Index& x, const unsigned char* b, int i) {
    return get32(ent(x, b, i) + 4);
}
const unsigned char* keyof(const Index& x, const unsigned char* b, int i) {
    return ent(x, b, i) + 8;
}
bool is_leaf(const Index& x, const unsigned char* b) {
    return child(x, b, 0) == 0;
}

// Reports the index as damaged and records which check found it (the
// caller's routine and line), so that a test or a debugger can tell the 22
// checks apart. The compiler's __builtin_FUNCTION and __builtin_LINE give
// them as default arguments in gcc and clang alike; std::source_location
// cannot be built by clang 14 over the C++ library of gcc 12.
void report_bad(const Index& x, const char* function = __builtin_FUNCTION(),
                int line = __builtin_LINE()) {
    x.damage = std::string(function) + "():" + std::to_string(line);
    db_error(DB_ERR_NOT_INDEX, {x.name.c_str()});
}

uint64_t fnv(const unsigned char* p, size_t n, uint64_t h = 1469598103934665603ULL) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

// What a search in a node looks for: a key, compared over its first len
// bytes in a C index (a seek's text may be shorter than the key), and with
// by_rec the record number that orders equal keys.
struct Probe {
    const unsigned char* key;
    int len;
    bool by_rec = false;
    uint32_t rec = 0;
};

Probe probe(const Index& x, const std::string& key) {
    return Probe{reinterpret_cast<const unsigned char*>(key.data()), x.keylen};
}
Probe probe(const Index& x, const std::string& key, uint32_t rec) {
    return Probe{reinterpret_cast<const unsigned char*>(key.data()), x.keylen, true, rec};
}

// Compares entry i of node b with the probe.
int cmp_probe(const Index& x, const unsigned char* b, int i, const Probe& p) {
    const unsigned char* e = keyof(x, b, i);
    int r;
    if (x.ktype == 'C') {
        r = std::memcmp(e, p.key, size_t(p.len));
        r = r < 0 ? -1 : r > 0 ? 1 : 0;
    } else {
        r = key_cmp(x, e, p.key);
    }
    if (r != 0 || !p.by_rec) return r;
    const uint32_t er = recof(x, b, i);
    return er < p.rec ? -1 : er > p.rec ? 1 : 0;
}

// The key search of every descent: the first of node b's c entries that is
// not below the probe, or with upper the first above it.
int search(const Index& x, const unsigned char* b, int c, const Probe& p, bool upper = false) {
    int lo = 0, hi = c;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int r = cmp_probe(x, b, mid, p);
        if (r < 0 || (upper && r == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A block checked to be a sound node: count within limits, and children of
// a branch in range. An empty node is read past (foreign files hold them).
unsigned char* node(Index& x, uint32_t n) {
    unsigned char* b = ndx_block(x, n);
    if (!b) return nullptr;
    // Each kind of damage is reported from its own line (report_bad).
    switch (ndx_decode_node(b, x.esize, x.maxkeys, x.nblocks, n == x.root).problem) {
    case NdxNode::None: return b;
    case NdxNode::TooManyKeys: report_bad(x); break;
    case NdxNode::Mixed: report_bad(x); break;
    case NdxNode::ChildOutOfRange: report_bad(x); break;
    }
    return nullptr;
}

Block* cached(const Index& x, uint32_t n) {
    const int p = x.slots.find(uint64_t(n) + 1);
    return p < 0 ? nullptr : x.pool[size_t(p)];
}

// Keeps block 0 as the file now holds it.
void keep_head(Index& x, const unsigned char* h) {
    std::memcpy(x.head, h, kBlock);
    x.head_known = true;
}

// The clock's lives of a block looked at. An insert at random keys reaches
// a different leaf each time but the same few branches above them: with as
// many lives as a leaf, the branches of a large index were given up as
// often as the leaves and read again at nearly every insert. Three passes
// keep the branch levels cached (about one block in thirty of a tree)
// while the leaves come and go.
constexpr uint8_t kLeafLives = 1, kBranchLives = 8;
uint8_t lives_of(const Index& x, const unsigned char* b) {
    return is_leaf(x, b) ? kLeafLives : kBranchLives;
}

// A pool block to hold block n: a spare one, a new one while the pool is
// below its cap, else a clean one the clock hand finds with no lives left.
Block* take_block(Index& x, uint32_t n) {
    Block* b = nullptr;
    if (!x.spare.empty()) {
        b = x.spare.back();
        x.spare.pop_back();
    } else if (x.pool.size() >= x.cache_cap) {
        for (size_t tries = 0; tries < (kBranchLives + 1u) * x.pool.size(); ++tries) {
            Block* c = x.pool[x.hand];
            x.hand = (x.hand + 1) % x.pool.size();
            if (c->dirty) continue;
            if (c->lives > 0) {
                --c->lives;
                continue;
            }
            x.slots.erase(uint64_t(c->n) + 1);
            b = c;
            break;
        }
    }
    if (!b) {
        // Room for more: blocks come in chunks, so none ever moves.
        constexpr size_t kChunk = 64;
        if (x.pool.size() % kChunk == 0) x.chunks.emplace_back(new Block[kChunk]);
        b = &x.chunks.back()[x.pool.size() % kChunk];
        b->pos = uint32_t(x.pool.size());
        x.pool.push_back(b);
    }
    x.slots.put(uint64_t(n) + 1, int(b->pos));
    b->n = n;
    b->lives = kLeafLives;
    b->dirty = false;
    b->sum_known = false;
    return b;
}

void mark_dirty(Index& x, uint32_t n) {
    assert(n >= 1 && n < x.nblocks); // block 0 is the header, written apart
    Block* b = cached(x, n);
    if (b && !b->dirty) {
        b->dirty = true;
        x.dirty.push_back(n);
    }
}

// The header's root or block count is about to change: what the header on
// disk says is kept for the write-ahead record.
void touch_header(Index& x) {
    if (x.header_dirty) return;
    x.disk_root = x.root;
    x.disk_nblocks = x.nblocks;
    x.header_dirty = true;
}

// A new block at the end of the file (NDX has no free list).
uint32_t new_block(Index& x) {
    touch_header(x);
    uint32_t n = x.nblocks++;
    Block* b = take_block(x, n);
    std::memset(b->b, 0, kBlock);
    b->dirty = true;
    x.dirty.push_back(n);
    return n;
}

struct Branch {
    std::vector<uint32_t> c;    // children, c.size() == k.size() + 1
    std::vector<std::string> k; // k[i]: largest key under c[i]
};

Branch decode(const Index& x, const unsigned char* b) {
    Branch br;
    int n = int(cnt(b));
    br.c.reserve(size_t(n) + 2); // room for the child a split adds
    br.k.reserve(size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        br.c.push_back(child(x, b, i));
        br.k.emplace_back(reinterpret_cast<const char*>(keyof(x, b, i)), size_t(x.keylen));
    }
    br.c.push_back(child(x, b, n));
    return br;
}

// The tree's shape as every node keeps it: 1 <= root < block count.
[[maybe_unused]] bool sound_root(const Index& x) {
    return x.root >= 1 && x.root < x.nblocks;
}

// A branch as a node holds it: at most keys-per-block keys, one child more,
// each a block of the file past the header.
[[maybe_unused]] bool sound_branch(const Index& x, const Branch& br) {
    if (br.c.size() != br.k.size() + 1 || int(br.k.size()) > x.maxkeys) return false;
    for (uint32_t c : br.c)
        if (c < 1 || c >= x.nblocks) return false;
    return true;
}

void encode(const Index& x, unsigned char* b, const Branch& br) {
    assert(sound_branch(x, br));
    std::memset(b, 0, kBlock);
    int n = int(br.k.size());
    put32(b, uint32_t(n));
    for (int i = 0; i < n; ++i) {
        unsigned char* e = ent(x, b, i);
        put32(e, br.c[size_t(i)]);
        std::memcpy(e + 8, br.k[size_t(i)].data(), size_t(x.keylen));
    }
    put32(ent(x, b, n), br.c[size_t(n)]);
}

std::string leaf_max(const Index& x, const unsigned char* b) {
    int n = int(cnt(b));
    return std::string(reinterpret_cast<const char*>(keyof(x, b, n - 1)), size_t(x.keylen));
}

// The record number of the last entry under block n (for placing a
// duplicate key in record order).
bool last_rec(Index& x, uint32_t n, uint32_t* rec) {
    for (int d = 0; d < kMaxDepth; ++d) {
        unsigned char* b = node(x, n);
        if (!b) return false;
        if (is_leaf(x, b)) {
            int c = int(cnt(b));
            *rec = c ? recof(x, b, c - 1) : 0;
            return true;
        }
        n = child(x, b, int(cnt(b)));
    }
    report_bad(x);
    return false;
}

// Among children i0 to i1 of branch b, where those from i0 to i1 - 1 hold
// keys equal to the sought one: the first whose subtree's last record
// number is at least rec, else i1. So (key, rec) is placed or found in a
// long run of equal keys without walking it entry by entry. The last of
// them is looked at first: an entry above all equal ones needs one look.
// The children are kept by number, since last_rec may read blocks (b is
// not to be used after); -1 on damage.
int child_reaching(Index& x, const unsigned char* b, int i0, int i1, uint64_t rec) {
    if (i1 <= i0) return i1;
    std::vector<uint32_t> kids;
    for (int j = i0; j < i1; ++j)
        kids.push_back(child(x, b, j));
    uint32_t lr;
    if (!last_rec(x, kids.back(), &lr)) return -1;
    if (lr < rec) return i1;
    int lo = i0, hi = i1 - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (!last_rec(x, kids[size_t(mid - i0)], &lr)) return -1;
        if (lr >= rec)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

struct InsResult {
    bool max_changed = false;
    std::string max; // the node's (the right part's, after a split) largest key
    bool split = false;
    uint32_t right = 0;
    std::string left_max;
};

// Inserts (key, rec) into leaf n, splitting it when it is full.
bool ins_leaf(Index& x, uint32_t n, unsigned char* b, const std::string& key, uint32_t rec,
              InsResult* r) {
    const int c = int(cnt(b));
    assert(rec >= 1 && c <= x.maxkeys); // a leaf entry's record; node() checked the count
    const int p = search(x, b, c, probe(x, key, rec), true);
    // The new entry list in a scratch area: c + 1 entries always fit.
    unsigned char all[2 * kBlock];
    const size_t es = size_t(x.esize);
    std::memcpy(all, ent(x, b, 0), size_t(p) * es);
    unsigned char* e = all + size_t(p) * es;
    put32(e, 0);
    put32(e + 4, rec);
    std::memcpy(e + 8, key.data(), size_t(x.keylen));
    std::memcpy(e + es, ent(x, b, p), size_t(c - p) * es);
    const int total = c + 1;
    r->max_changed = p == c;
    if (total <= x.maxkeys) {
        std::memcpy(ent(x, b, 0), all, size_t(total) * es);
        put32(b, uint32_t(total));
        mark_dirty(x, n);
        if (r->max_changed) r->max = key;
        return true;
    }
    // Half and half, except for a key past the end of the leaf (records
    // appended in key order): then the old leaf stays full.
    const int left = p == c ? total - 1 : (total + 1) / 2;
    const uint32_t rn = new_block(x);
    b = ndx_block(x, n); // taking the new block may have evicted n
    unsigned char* rb = ndx_block(x, rn);
    if (!b || !rb) return false;
    std::memset(b + 4, 0, kBlock - 4);
    std::memcpy(ent(x, b, 0), all, size_t(left) * es);
    put32(b, uint32_t(left));
    std::memcpy(ent(x, rb, 0), all + size_t(left) * es, size_t(total - left) * es);
    put32(rb, uint32_t(total - left));
    mark_dirty(x, n);
    mark_dirty(x, rn);
    r->split = true;
    r->right = rn;
    r->left_max = leaf_max(x, b);
    r->max = leaf_max(x, rb);
    return true;
}

// The child of branch n that (key, rec) goes under: the first whose largest
// key is not below the key, and among children holding equal keys the one
// its record number places it in (after them all for the newest record).
// -1 on damage.
int ins_child(Index& x, uint32_t n, const std::string& key, uint32_t rec, bool newest) {
    unsigned char* b = ndx_block(x, n);
    if (!b) return -1;
    const int m = int(cnt(b));
    const int i0 = search(x, b, m, probe(x, key));
    const int i1 = search(x, b, m, probe(x, key), true);
    if (newest) return i1;
    return child_reaching(x, b, i0, i1, uint64_t(rec) + 1);
}

// Takes child i's change into branch n: its new largest key, or the new
// block a split made beside it; splits the branch when that leaves it with
// too many keys.
bool ins_branch(Index& x, uint32_t n, int i, const InsResult& cr, InsResult* r) {
    unsigned char* b = ndx_block(x, n);
    if (!b) return false;
    Branch br = decode(x, b);
    const bool last = i == int(br.k.size());
    if (cr.split) {
        if (!last) {
            std::string right_max = cr.max_changed ? cr.max : br.k[size_t(i)];
            br.k[size_t(i)] = cr.left_max;
            br.k.insert(br.k.begin() + i + 1, right_max);
            br.c.insert(br.c.begin() + i + 1, cr.right);
        } else {
            br.k.push_back(cr.left_max);
            br.c.push_back(cr.right);
            r->max_changed = cr.max_changed;
            r->max = cr.max;
        }
    } else if (!last) {
        br.k[size_t(i)] = cr.max;
    } else {
        // The last child's largest key is not kept in this node but above
        // it: the node stays as it is (records appended in key order would
        // otherwise write every node down the right edge again).
        r->max_changed = true;
        r->max = cr.max;
        return true;
    }
    const int m = int(br.k.size());
    if (m <= x.maxkeys) {
        encode(x, b, br);
        mark_dirty(x, n);
        return true;
    }
    // Split the branch: the left keeps h children (h - 1 keys and its extra
    // pointer), the right the rest, whose largest key is the old node's (or
    // the child's new one, already in r).
    const int h = last ? m - 1 : (m + 1) / 2;
    Branch L, R;
    L.c.assign(br.c.begin(), br.c.begin() + h);
    L.k.assign(br.k.begin(), br.k.begin() + (h - 1));
    R.c.assign(br.c.begin() + h, br.c.end());
    R.k.assign(br.k.begin() + h, br.k.end());
    const uint32_t rn = new_block(x);
    b = ndx_block(x, n);
    unsigned char* rb = ndx_block(x, rn);
    if (!b || !rb) return false;
    encode(x, b, L);
    encode(x, rb, R);
    mark_dirty(x, n);
    mark_dirty(x, rn);
    r->split = true;
    r->right = rn;
    r->left_max = br.k[size_t(h - 1)];
    return true;
}

// Inserts (key, rec) under node n: into the leaf, or down the child it goes
// under and then the child's change into this branch. newest: rec is above
// every record number in the tree (an append), so it goes after all equal
// keys without looking for their last record.
bool ins(Index& x, uint32_t n, const std::string& key, uint32_t rec, bool newest, int depth,
         InsResult* r) {
    if (depth > kMaxDepth) {
        report_bad(x);
        return false;
    }
    unsigned char* b = node(x, n);
    if (!b) return false;
    if (is_leaf(x, b)) return ins_leaf(x, n, b, key, rec, r);
    const int i = ins_child(x, n, key, rec, newest);
    if (i < 0) return false;
    b = ndx_block(x, n);
    if (!b) return false;
    InsResult cr;
    if (!ins(x, child(x, b, i), key, rec, newest, depth + 1, &cr)) return false;
    if (!cr.split && !cr.max_changed) return true; // nothing changed at this level
    return ins_branch(x, n, i, cr, r);
}

struct RemResult {
    bool found = false;
    bool empty = false;  // node has no entries (leaf) or no children (branch)
    bool single = false; // branch left with one child and no key
    bool max_changed = false;
    std::string max;
};

bool rem(Index& x, uint32_t n, const std::string& key, uint32_t rec, int depth, bool is_root,
         RemResult* r);

// Repairs child i of br, a branch left with a single child, by moving that
// child into a sibling or borrowing one from it.
bool fix_single(Index& x, Branch& br, int i) {
    int m = int(br.k.size());
    uint32_t bn = br.c[size_t(i)];
    unsigned char* bb = ndx_block(x, bn);
    if (!bb) return false;
    Branch B = decode(x, bb); // one child, no key
    if (m == 0) return true;  // no sibling: the caller sees a single child too
    bool use_left = i > 0;
    uint32_t sn = br.c[size_t(use_left ? i - 1 : i + 1)];
    unsigned char* sb = node(x, sn);
    if (!sb || is_leaf(x, sb)) {
        report_bad(x);
        return false;
    }
    Branch S = decode(x, sb);
    if (int(S.k.size()) < x.maxkeys) {
        if (use_left) {
            // S's extra child gets S's key in the parent; B's child becomes
            // S's new extra.
            S.k.push_back(br.k[size_t(i - 1)]);
            S.c.push_back(B.c[0]);
            br.c.erase(br.c.begin() + i);
            br.k.erase(br.k.begin() + (i - 1));
        } else {
            S.k.insert(S.k.begin(), br.k[0]);
            S.c.insert(S.c.begin(), B.c[0]);
            br.c.erase(br.c.begin());
            br.k.erase(br.k.begin());
        }
        sb = ndx_block(x, sn);
        if (!sb) return false;
        encode(x, sb, S);
        mark_dirty(x, sn);
        return true;
    }
    if (use_left) {
        // Borrow S's extra child.
        Branch nb;
        nb.c = {S.c.back(), B.c[0]};
        nb.k = {br.k[size_t(i - 1)]};
        S.c.pop_back();
        br.k[size_t(i - 1)] = S.k.back();
        S.k.pop_back();
        B = nb;
    } else {
        // Borrow S's first child.
        Branch nb;
        nb.c = {B.c[0], S.c.front()};
        nb.k = {br.k[size_t(i)]};
        br.k[size_t(i)] = S.k.front();
        S.c.erase(S.c.begin());
        S.k.erase(S.k.begin());
        B = nb;
    }
    sb = ndx_block(x, sn);
    if (!sb) return false;
    encode(x, sb, S);
    mark_dirty(x, sn);
    bb = ndx_block(x, bn);
    if (!bb) return false;
    encode(x, bb, B);
    mark_dirty(x, bn);
    return true;
}

bool rem(Index& x, uint32_t n, const std::string& key, uint32_t rec, int depth, bool is_root,
         RemResult* r) {
    if (depth > kMaxDepth) {
        report_bad(x);
        return false;
    }
    unsigned char* b = node(x, n);
    if (!b) return false;
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key.data());
    const Probe want = probe(x, key);
    if (is_leaf(x, b)) {
        int c = int(cnt(b));
        // Equal keys are looked through one by one: a foreign writer may not
        // have kept them in record order.
        int j = search(x, b, c, want);
        while (j < c && key_cmp(x, keyof(x, b, j), k) == 0 && recof(x, b, j) != rec)
            ++j;
        if (j >= c || key_cmp(x, keyof(x, b, j), k) != 0) {
            // Not here; equal keys may go on in the next leaf.
            r->found = false;
            return true;
        }
        std::memmove(ent(x, b, j), ent(x, b, j + 1), size_t(c - 1 - j) * size_t(x.esize));
        std::memset(ent(x, b, c - 1), 0, size_t(x.esize));
        put32(b, uint32_t(c - 1));
        mark_dirty(x, n);
        r->found = true;
        r->empty = c - 1 == 0 && !is_root;
        if (j == c - 1 && c - 1 > 0) {
            r->max_changed = true;
            r->max = leaf_max(x, b);
        }
        return true;
    }
    Branch br = decode(x, b);
    int m = int(br.k.size());
    int i = search(x, b, m, want);
    RemResult cr;
    for (; i <= m; ++i) {
        cr = RemResult{};
        if (!rem(x, br.c[size_t(i)], key, rec, depth + 1, false, &cr)) return false;
        if (cr.found) break;
        if (i < m &&
            key_cmp(x, reinterpret_cast<const unsigned char*>(br.k[size_t(i)].data()), k) != 0)
            break;
    }
    if (!cr.found || i > m) {
        r->found = false;
        return true;
    }
    r->found = true;
    bool last = i == m;
    if (cr.empty) {
        br.c.erase(br.c.begin() + i);
        if (last) {
            if (m > 0) {
                r->max_changed = true;
                r->max = br.k.back();
                br.k.pop_back();
            }
        } else {
            br.k.erase(br.k.begin() + i);
        }
    } else {
        if (cr.max_changed) {
            if (!last)
                br.k[size_t(i)] = cr.max;
            else {
                r->max_changed = true;
                r->max = cr.max;
            }
        }
        if (cr.single && !fix_single(x, br, i)) return false;
    }
    b = ndx_block(x, n);
    if (!b) return false;
    if (br.c.empty()) {
        r->empty = true;
        put32(b, 0);
        mark_dirty(x, n);
        return true;
    }
    encode(x, b, br);
    mark_dirty(x, n);
    r->single = br.k.empty();
    return true;
}

// Cursor helpers.
bool descend(Index& x, uint32_t n, bool first) {
    for (int d = 0; d < kMaxDepth; ++d) {
        if (int(x.cursor.size()) > kMaxDepth) break;
        unsigned char* b = node(x, n);
        if (!b) return false;
        int c = int(cnt(b));
        if (is_leaf(x, b) || (c == 0 && child(x, b, 0) == 0)) {
            x.cursor.push_back({n, first ? 0 : c - 1});
            return true;
        }
        int i = first ? 0 : c;
        x.cursor.push_back({n, i});
        n = child(x, b, i);
    }
    report_bad(x);
    return false;
}

// The leaf entry the cursor is on is valid (not an empty leaf).
bool on_entry(Index& x) {
    if (x.cursor.empty()) return false;
    auto [n, i] = x.cursor.back();
    unsigned char* b = ndx_block(x, n);
    return b && i >= 0 && i < int(cnt(b));
}

} // namespace

int key_cmp(const Index& x, const unsigned char* a, const unsigned char* b) {
    if (x.ktype == 'C') {
        int r = std::memcmp(a, b, size_t(x.keylen));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    double da, db;
    std::memcpy(&da, a, 8);
    std::memcpy(&db, b, 8);
    if (std::isnan(da)) da = 0;
    if (std::isnan(db)) db = 0;
    return da < db ? -1 : da > db ? 1 : 0;
}

bool make_key(Index& x, Table* t, const char* rec, long recno, char* key) {
    if (!x.plan.empty()) {
        double d = 0;
        if (x.ktype == 'C') {
            if (run_key_plan(x.plan, rec, key, x.keylen, &d)) return true;
        } else if (run_key_plan(x.plan, rec, nullptr, 0, &d)) {
            std::memcpy(key, &d, 8);
            return true;
        }
    }
    Value v;
    if (!expr_run(x.expr, t, rec, recno, &v)) return false;
    if (x.ktype == 'C') {
        size_t n = std::min(v.s.size(), size_t(x.keylen));
        std::memcpy(key, v.s.data(), n);
        std::memset(key + n, ' ', size_t(x.keylen) - n);
    } else {
        std::memcpy(key, &v.n, 8);
    }
    return true;
}

bool make_key(Index& x, Table* t, const char* rec, long recno, std::string* key) {
    key->resize(x.ktype == 'C' ? size_t(x.keylen) : 8);
    return make_key(x, t, rec, recno, key->data());
}

// Blocks are read through the index file's view while the table is locked
// whole (view.cpp), except while a walk's read-ahead steps through the
// leaves, each once.
static bool viewed(const Index& x) {
    const Table* t = table(x.table);
    return t && t->lock.whole() && !x.listing && !walk_reading(*t, x);
}

// Blocks at most read at once while listing (32 KB).
constexpr uint32_t kRunBlocks = 64;
constexpr uint32_t kRunStart = 8;
// Reads away from a run with leaves still unused before it is given up.
constexpr uint32_t kRunStrays = 2;

// While the walk read-ahead steps through the leaves: block n from the
// blocks read with the last call, else with a new call from n on. Leaves
// of an index built in key order follow one another in the file, so one
// call brings many of them. The branch over the next leaves lies
// elsewhere: a read or two away from the run while it still holds unused
// leaves is made on its own. The run grows while its blocks are used and
// shrinks while they are not (leaves split since lie at the file's end).
// Nothing else is written while a listing runs, and blocks cached are
// never looked for here, so what the run holds is what the file holds.
static bool listed_read(Index& x, uint32_t n, unsigned char* out) {
    if (n >= x.run_first && n - x.run_first < x.run_count) {
        ++x.run_used;
        std::memcpy(out, x.run.data() + size_t(n - x.run_first) * kBlock, kBlock);
        return true;
    }
    if (x.run_count > 0 && x.run_used < x.run_count && ++x.run_strays <= kRunStrays)
        return false; // the caller's own call
    if (x.run_count > 0) {
        if (x.run_used * 2 > x.run_count)
            x.run_span = std::min(kRunBlocks, x.run_span * 2);
        else if (x.run_used * 8 < x.run_count)
            x.run_span = std::max(1u, x.run_span / 2);
    }
    const uint32_t count = std::min(x.run_span, x.nblocks - n);
    x.run_count = 0;
    x.run_strays = 0;
    if (count <= 1) return false; // one block: the caller's own call
    x.run.resize(size_t(count) * kBlock);
    if (!read_at(x.fd, x.run.data(), x.run.size(), (long long)n * kBlock)) return false;
    x.run_first = n;
    x.run_count = count;
    x.run_used = 1;
    std::memcpy(out, x.run.data(), kBlock);
    return true;
}

void ndx_end_listing(Index& x) {
    x.listing = false;
    x.run_count = 0;
    x.run_used = 0;
    x.run_strays = 0;
    x.run_span = kRunStart;
    std::vector<unsigned char>().swap(x.run);
}

unsigned char* ndx_block(Index& x, uint32_t n) {
    if (n >= x.nblocks) {
        report_bad(x);
        return nullptr;
    }
    if (Block* b = cached(x, n)) {
        // A block a long walk read ahead is done with once the walk has
        // been there (the listing ahead of it keeps the upper levels
        // alive): it goes before the leaves listed ahead of the walk.
        b->lives = x.walked_ahead && !x.listing ? 0 : lives_of(x, b->b);
        return b->b;
    }
    Block* b = take_block(x, n);
    const long long off = (long long)n * kBlock;
    // Read through the file's view, the checksum of what the file holds is
    // worked out only when a write asks for it (ndx_disk_sum), from the
    // view again; read with a call, it is worked out now.
    if (viewed(x) && x.view.read(x.fd, b->b, kBlock, off)) return b->b;
    if (!(x.listing && listed_read(x, n, b->b)) && !read_at(x.fd, b->b, kBlock, off)) {
        x.slots.erase(uint64_t(n) + 1);
        b->n = Block::kNoBlock;
        x.spare.push_back(b);
        db_error(DB_ERR_READ, {x.name.c_str()});
        return nullptr;
    }
    b->disk_sum = block_sum(b->b);
    b->sum_known = true;
    b->lives = lives_of(x, b->b);
    return b->b;
}

const unsigned char* ndx_cached(const Index& x, uint32_t n) {
    Block* b = cached(x, n);
    return b ? b->b : nullptr;
}

bool ndx_disk_sum(Index& x, uint32_t n, uint64_t* sum) {
    Block* b = cached(x, n);
    if (!b) return false;
    if (!b->sum_known) {
        unsigned char disk[kBlock];
        if (!viewed(x) || !x.view.read_now(x.fd, disk, kBlock, (long long)n * kBlock))
            return false;
        b->disk_sum = block_sum(disk);
        b->sum_known = true;
    }
    *sum = b->disk_sum;
    return true;
}

void ndx_drop_cache(Index& x) {
    x.dirty.clear();
    x.spare.clear();
    x.slots.clear();
    for (Block* b : x.pool) {
        b->n = Block::kNoBlock;
        b->dirty = false;
        x.spare.push_back(b);
    }
    x.cursor.clear();
    x.path_valid = false;
}

// Compiles the key expression of a decoded header for table t into x.
static bool compile_key(Index& x, const NdxHeader& d, Table* t) {
    x.expr_text = d.expr;
    if (!expr_compile(d.key.c_str(), t, &x.expr)) return false;
    if (x.expr.type == 'L') {
        db_error(DB_ERR_KEY_LOGICAL, {x.name.c_str()});
        return false;
    }
    x.ktype = x.expr.type;
    expr_key_plan(x.expr, t, &x.plan);
    return true;
}

// Takes an index's header for use: everything it says must be sound, and
// its key type must be its expression's.
static bool parse_header(Index& x, const unsigned char* h, long long size, Table* t) {
    using P = NdxProblem;
    NdxHeader d;
    ndx_decode_header(h, size, &d);
    if (d.keylen > 100) {
        char e[490];
        std::memcpy(e, h + 24, 488);
        e[488] = 0;
        db_error(DB_ERR_KEY_LENGTH, {x.name.c_str(), "Expression:", e});
        return false;
    }
    // A node must hold two keys for a split to leave both halves a key.
    for (const NdxProblem& p : d.problems)
        if (p.kind != P::BadUnique && p.kind != P::EntrySize && p.kind != P::LooseSize) {
            report_bad(x);
            return false;
        }
    if (d.maxkeys < 2) {
        report_bad(x);
        return false;
    }
    x.root = d.root;
    x.nblocks = d.nblocks;
    x.keylen = d.keylen;
    x.maxkeys = d.maxkeys;
    x.esize = d.esize;
    x.unique = d.unique_byte == 1;
    // Root and block count both 0: a rebuild was cut short. The index is
    // built again once it is open (its expression is intact).
    x.interrupted = d.interrupted;
    if (x.interrupted) {
        x.root = 1;
        x.nblocks = 2;
    }
    x.expr_text = d.expr;
    stamp_read(x, h);
    if (!compile_key(x, d, t)) return false;
    if ((x.ktype == 'C') != (d.type == 0)) {
        db_error(DB_ERR_KEY_CHANGED, {x.name.c_str()});
        return false;
    }
    return true;
}

bool key_length(const Expr& e, Table* t, const std::string& name, int* keylen) {
    *keylen = 8;
    if (e.type != 'C') return true;
    Value v;
    std::vector<char> blank(size_t(t ? t->reclen : 1), ' ');
    if (!expr_run(e, t, blank.data(), 0, &v)) return false;
    *keylen = int(v.s.size());
    if (*keylen > 100) {
        db_error(DB_ERR_KEY_LENGTH, {name.c_str(), "Expression:", e.text.c_str()});
        return false;
    }
    if (*keylen < 1) {
        db_error(DB_ERR_INDEX_BUILD, {name.c_str()});
        return false;
    }
    return true;
}

// The header of an index about to be rebuilt: only the key expression (and
// the unique flag) must be readable. The key's type, length and the block
// layout follow from the expression; when the stored ones differ, or the
// root or block count cannot be right, the index is marked as a rebuild
// cut short, so that it is rebuilt at once whatever its tree holds.
static bool parse_header_to_mend(Index& x, const unsigned char* h, long long size, Table* t) {
    using P = NdxProblem;
    NdxHeader d;
    ndx_decode_header(h, size, &d);
    if (ndx_has(d, P::NoTerminator) || d.key.empty()) {
        report_bad(x);
        return false;
    }
    if (!compile_key(x, d, t)) return false;
    int keylen;
    if (!key_length(x.expr, t, x.name, &keylen)) return false;
    x.keylen = keylen;
    x.esize = ndx_entry_size(keylen);
    x.maxkeys = ndx_keys_per_block(keylen);
    x.unique = d.unique_byte == 1;
    x.root = d.root;
    x.nblocks = d.nblocks;
    const bool sound = d.keylen == keylen && d.maxkeys == x.maxkeys &&
                       d.type == (x.ktype == 'C' ? 0 : 1) && !d.interrupted &&
                       !ndx_has(d, P::BlocksPastFile) && !ndx_has(d, P::RootOutOfRange);
    if (!sound) {
        x.interrupted = true;
        x.root = 1;
        x.nblocks = 2;
    }
    return true;
}

// True when the file runs on past the blocks its header counts: an older
// build's log of an update (ndx_recover) may be there.
static bool log_may_follow(const unsigned char* h, long long size) {
    const uint32_t nb = get32(h + 4);
    return nb >= 2 && (long long)nb * kBlock < size;
}

Index* ndx_load(const std::string& name, const std::string& path, FileHandle fd, int table_h,
                bool mend) {
    auto x = std::make_unique<Index>();
    x->name = name;
    x->path = path;
    x->fd = std::move(fd);
    x->table = table_h;
    x->cache_cap = 2048;
    Table* t = table(table_h);
    unsigned char h[kBlock];
    long long size = file_size(x->fd);
    if (size < kBlock || !read_at(x->fd, h, kBlock, 0)) {
        report_bad(*x);
        return nullptr;
    }
    if (mend) {
        // Whatever a killed update left is moot: the whole tree is rebuilt.
        if (!parse_header_to_mend(*x, h, size, t)) return nullptr;
        g_indexes.push_back(std::move(x));
        return g_indexes.back().get();
    }
    // Finish or drop an update a killed process left behind, then read the
    // header as it now stands.
    if (log_may_follow(h, size)) {
        x->nblocks = get32(h + 4);
        if (!ndx_recover(*x, t)) return nullptr;
        size = file_size(x->fd);
        if (!read_at(x->fd, h, kBlock, 0)) {
            report_bad(*x);
            return nullptr;
        }
    }
    if (!parse_header(*x, h, size, t)) return nullptr;
    keep_head(*x, h);
    g_indexes.push_back(std::move(x));
    return g_indexes.back().get();
}

bool ndx_reload_header(Index& x, Table* t) {
    // A tree about to be rebuilt has nothing on disk worth reading.
    if (x.interrupted) return true;
    unsigned char h[kBlock];
    if (!read_at(x.fd, h, kBlock, 0)) {
        report_bad(x);
        return false;
    }
    long long size = file_size(x.fd);
    if (log_may_follow(h, size)) {
        x.nblocks = get32(h + 4);
        if (!ndx_recover(x, t)) return false;
        if (!read_at(x.fd, h, kBlock, 0)) {
            report_bad(x);
            return false;
        }
        size = file_size(x.fd);
    }
    NdxHeader d;
    ndx_decode_header(h, size, &d);
    if (d.interrupted || ndx_has(d, NdxProblem::BlocksPastFile) ||
        ndx_has(d, NdxProblem::RootOutOfRange)) {
        report_bad(x);
        return false;
    }
    x.root = d.root;
    x.nblocks = d.nblocks;
    stamp_read(x, h); // another of our programs may have moved it on
    x.stamp_due = false;
    keep_head(x, h);
    return true;
}

static void header_image(const Index& x, unsigned char* h) {
    NdxHeader d = ndx_header_of(x.root, x.nblocks, x.keylen, x.ktype, x.unique, x.expr_text);
    d.maxkeys = x.maxkeys; // as another writer's file has it, when it fills blocks less
    d.esize = x.esize;
    ndx_encode_header(d, h);
    stamp_write(x, h);
}

bool ndx_write_header(Index& x) {
    unsigned char h[kBlock];
    header_image(x, h);
    x.head_known = false;
    if (!write_at(x.fd, h, kBlock, 0)) {
        db_error(DB_ERR_WRITE, {x.name.c_str()});
        return false;
    }
    keep_head(x, h);
    x.header_dirty = false;
    x.marked = false;
    return true;
}

bool ndx_insert(Index& x, const std::string& key, uint32_t recno, bool newest) {
    if (x.unique) {
        // Only the first record with a key is entered.
        std::string k = key;
        uint32_t r;
        int s = ndx_seek(x, k, x.keylen, &r);
        if (s == 0) return true;
        if (s < 0) return false;
    }
    x.path_valid = false;
    InsResult r;
    if (!ins(x, x.root, key, recno, newest, 0, &r)) return false;
    if (r.split) {
        uint32_t nr = new_block(x);
        unsigned char* b = ndx_block(x, nr);
        if (!b) return false;
        Branch br;
        br.c = {x.root, r.right};
        br.k = {r.left_max};
        encode(x, b, br);
        mark_dirty(x, nr);
        touch_header(x);
        x.root = nr;
    }
    assert(sound_root(x));
    return true;
}

bool ndx_remove(Index& x, const std::string& key, uint32_t recno) {
    x.path_valid = false;
    RemResult r;
    if (!rem(x, x.root, key, recno, 0, true, &r)) return false;
    if (!r.found) {
        // The record was not under its old key. In a unique index that is
        // normal (another record holds the key); otherwise the index no
        // longer matches the table.
        if (!x.unique) db_error(DB_ERR_INDEX_STALE, {x.name.c_str()});
        return true;
    }
    // A root branch with a single child gives way to that child.
    for (int d = 0; d < kMaxDepth; ++d) {
        unsigned char* b = ndx_block(x, x.root);
        if (!b) return false;
        if (is_leaf(x, b) || cnt(b) > 0) break;
        uint32_t only = child(x, b, 0);
        if (only == 0 || only >= x.nblocks) break;
        touch_header(x);
        x.root = only;
    }
    {
        // A root branch whose children all went: an empty leaf again.
        unsigned char* b = ndx_block(x, x.root);
        if (b && cnt(b) == 0 && child(x, b, 0) != 0 && r.empty) {
            std::memset(b, 0, kBlock);
            mark_dirty(x, x.root);
        }
    }
    assert(sound_root(x));
    return true;
}

// ------------------------------------------------------------ commit and log

static std::vector<uint32_t> dirty_blocks(const Index& x) {
    std::vector<uint32_t> v = x.dirty;
    std::sort(v.begin(), v.end());
    return v;
}

bool ndx_commit_apply(Index& x) {
    std::vector<uint32_t> d = dirty_blocks(x);
    // Blocks next to each other (the new ones at the end) in one write.
    iovec iov[16];
    Block* blocks[16];
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        int cnt = 0;
        while (j < d.size() && cnt < 16 && d[j] == d[i] + uint32_t(cnt)) {
            Block* b = cached(x, d[j]);
            if (!b) break;
            iov[cnt] = {b->b, kBlock};
            blocks[cnt++] = b;
            b->dirty = false;
            ++j;
        }
        if (cnt == 0) {
            ++i; // not cached: nothing to write
            continue;
        }
        long long off = (long long)d[i] * kBlock;
        if (!plat_pwritev(x.fd, iov, cnt, off)) {
            db_error(DB_ERR_WRITE, {x.name.c_str()});
            return false;
        }
        for (int k = 0; k < cnt; ++k) {
            blocks[k]->disk_sum = block_sum(blocks[k]->b);
            blocks[k]->sum_known = true;
        }
        i = j;
    }
    x.dirty.clear();
    // While the header is marked as being rebuilt it stays so: the caller
    // writes it whole once everything is on the disk.
    if (x.header_dirty && !x.marked) {
        // Only the root and the block count change (and the stamp, when it
        // is due): the rest of the header (a foreign writer's bytes after
        // the expression too) stays. With block 0 known, one write of it
        // whole carries both.
        const bool whole = x.head_known && x.stamp_due;
        unsigned char h[kBlock];
        if (whole) std::memcpy(h, x.head, kBlock);
        put32(h, x.root);
        put32(h + 4, x.nblocks);
        if (whole) stamp_write(x, h);
        if (!write_at(x.fd, h, whole ? size_t(kBlock) : 8, 0)) {
            db_error(DB_ERR_WRITE, {x.name.c_str()});
            x.head_known = false;
            return false;
        }
        if (whole) x.stamp_due = false;
        if (x.head_known) std::memcpy(x.head, h, whole ? size_t(kBlock) : 8);
        x.header_dirty = false;
    }
    return true;
}

void ndx_discard(Index& x) {
    ndx_drop_cache(x);
    unsigned char h[kBlock];
    x.head_known = false;
    if (read_at(x.fd, h, kBlock, 0)) {
        x.root = get32(h);
        x.nblocks = get32(h + 4);
        keep_head(x, h);
    }
    x.header_dirty = false;
}

bool ndx_recover(Index& x, Table* t) {
    long long size = file_size(x.fd);
    long long base = (long long)x.nblocks * kBlock; // as the header on disk says
    if (size <= base) return true;
    bool committed = false;
    std::vector<unsigned char> log;
    uint32_t nimg = 0, new_nblocks = 0;
    if (size % kBlock == 0 && size - base >= 2 * kBlock) {
        unsigned char tr[kBlock];
        if (read_at(x.fd, tr, kBlock, size - kBlock) && std::memcmp(tr, kLogMagic, 8) == 0) {
            nimg = get32(tr + 8);
            uint32_t recno = get32(tr + 12), reclen = get32(tr + 16);
            new_nblocks = get32(tr + 20);
            size_t recpad = (size_t(reclen) + kBlock - 1) / kBlock * kBlock;
            long long start = size - kBlock - (long long)nimg * kBlock - (long long)recpad;
            if (nimg >= 1 && nimg <= 100 && reclen <= 65535 && new_nblocks >= x.nblocks &&
                start == (long long)new_nblocks * kBlock) {
                log.resize(size_t(size - start));
                if (read_at(x.fd, log.data(), log.size(), start)) {
                    uint64_t sum = fnv(log.data(), nimg * kBlock + recpad);
                    sum = fnv(tr + 8, 16, sum);
                    uint64_t stored;
                    std::memcpy(&stored, tr + 24, 8);
                    if (sum == stored && t && recno >= 1 && int(reclen) == t->reclen) {
                        // The update took place when the table holds the record.
                        std::vector<char> cur(reclen);
                        unsigned char ch[8];
                        uint32_t count = 0;
                        if (read_at(t->fd, ch, 8, 0)) count = get32(ch + 4);
                        if (recno <= count &&
                            read_at(t->fd, cur.data(), reclen,
                                    t->hdrlen + (long long)(recno - 1) * reclen) &&
                            std::memcmp(cur.data(), log.data() + nimg * kBlock, reclen) == 0)
                            committed = true;
                    }
                }
            }
        }
    }
    if (committed) {
        const unsigned char* tr = log.data() + log.size() - kBlock;
        for (uint32_t i = 0; i < nimg; ++i) {
            uint32_t bn = get32(tr + 32 + 4 * i);
            if (!write_at(x.fd, log.data() + size_t(i) * kBlock, kBlock, (long long)bn * kBlock)) {
                db_error(DB_ERR_WRITE, {x.name.c_str()});
                return false;
            }
        }
        base = (long long)new_nblocks * kBlock;
    }
    if (plat_ftruncate(x.fd, base) != 0) {
        db_error(DB_ERR_WRITE, {x.name.c_str()});
        return false;
    }
    ndx_drop_cache(x);
    return true;
}

// ------------------------------------------------------------ positioning

int ndx_first(Index& x, uint32_t* recno) {
    x.cursor.clear();
    x.path_valid = false;
    if (!descend(x, x.root, true)) return -1;
    x.path_valid = true;
    if (!on_entry(x)) {
        int s = ndx_step(x, 1, recno);
        return s;
    }
    auto [n, i] = x.cursor.back();
    *recno = recof(x, ndx_block(x, n), i);
    return 0;
}

int ndx_last(Index& x, uint32_t* recno) {
    x.cursor.clear();
    x.path_valid = false;
    if (!descend(x, x.root, false)) return -1;
    x.path_valid = true;
    if (!on_entry(x)) return ndx_step(x, -1, recno) == 0 ? 0 : 3;
    auto [n, i] = x.cursor.back();
    *recno = recof(x, ndx_block(x, n), i);
    return 0;
}

bool ndx_peek(const Index& x, int ahead, uint32_t* recno) {
    if (!x.path_valid || x.cursor.empty()) return false;
    auto [n, i] = x.cursor.back();
    const unsigned char* b = ndx_cached(x, n);
    if (!b) return false;
    int at = i + ahead;
    if (!is_leaf(x, b) || at < 0 || at >= int(cnt(b))) return false;
    *recno = recof(x, b, at);
    return true;
}

int ndx_step(Index& x, int dir, uint32_t* recno) {
    // At most one pass over the path per step plus empty leaves on the way.
    for (int guard = 0; guard < 100000; ++guard) {
        if (x.cursor.empty()) return dir > 0 ? 3 : 1;
        auto& [n, i] = x.cursor.back();
        unsigned char* b = ndx_block(x, n);
        if (!b) return -1;
        int c = int(cnt(b));
        bool leaf = is_leaf(x, b) || (c == 0 && child(x, b, 0) == 0);
        if (leaf) {
            int ni = i + dir;
            if (ni >= 0 && ni < c) {
                i = ni;
                *recno = recof(x, b, i);
                return 0;
            }
            x.cursor.pop_back();
        } else {
            int ni = i + dir;
            if (ni >= 0 && ni <= c) {
                i = ni;
                uint32_t ch = child(x, b, i);
                if (!descend(x, ch, dir > 0)) return -1;
                if (on_entry(x)) {
                    auto [ln, li] = x.cursor.back();
                    *recno = recof(x, ndx_block(x, ln), li);
                    return 0;
                }
                // An empty leaf (tolerated in foreign files): step on
                // past it, from its start or its end.
                auto& back = x.cursor.back();
                back.second = dir > 0 ? -1 : 0;
                continue;
            }
            x.cursor.pop_back();
        }
        if (int(x.cursor.size()) > kMaxDepth) {
            report_bad(x);
            return -1;
        }
    }
    report_bad(x);
    return -1;
}

bool ndx_locate(Index& x, const std::string& key, uint32_t recno) {
    // Straight down to (key, recno): among children holding equal keys the
    // first whose last record number reaches recno.
    x.cursor.clear();
    x.path_valid = false;
    uint32_t n = x.root;
    for (int d = 0; d <= kMaxDepth; ++d) {
        unsigned char* b = node(x, n);
        if (!b) return false;
        int c = int(cnt(b));
        if (is_leaf(x, b)) {
            const Probe want = probe(x, key, recno);
            const int i = search(x, b, c, want);
            if (i >= c || cmp_probe(x, b, i, want) != 0) return false;
            x.cursor.push_back({n, i});
            x.path_valid = true;
            return true;
        }
        const int i0 = search(x, b, c, probe(x, key));
        const int i1 = search(x, b, c, probe(x, key), true); // i0..i1 may hold the key
        const int i = i1 > i0 ? child_reaching(x, b, i0, i1, recno) : i0;
        if (i < 0) return false;
        b = ndx_block(x, n);
        if (!b) return false;
        x.cursor.push_back({n, i});
        n = child(x, b, i);
    }
    report_bad(x);
    return false;
}

int ndx_seek(Index& x, const std::string& key, int cmp_len, uint32_t* recno) {
    x.cursor.clear();
    x.path_valid = false;
    x.walked_ahead = false; // seeks keep what they read as long as ever
    if (cmp_len > x.keylen) cmp_len = x.keylen;
    const Probe want{reinterpret_cast<const unsigned char*>(key.data()), cmp_len};
    uint32_t n = x.root;
    for (int d = 0;; ++d) {
        if (d > kMaxDepth) {
            report_bad(x);
            return -1;
        }
        unsigned char* b = node(x, n);
        if (!b) return -1;
        int c = int(cnt(b));
        int lo = search(x, b, c, want);
        if (is_leaf(x, b)) {
            x.cursor.push_back({n, lo});
            x.path_valid = true;
            if (lo >= c) {
                // Past this leaf: the next entry, if any, is the answer.
                x.cursor.back().second = c - 1;
                int s = ndx_step(x, 1, recno);
                if (s != 0) return s < 0 ? -1 : 3;
                auto [ln, li] = x.cursor.back();
                b = ndx_block(x, ln);
                if (!b) return -1;
                lo = li;
            } else {
                *recno = recof(x, b, lo);
            }
            if (cmp_probe(x, b, lo, want) != 0) return 2;
            if (x.ktype != 'C' || cmp_len >= x.keylen) return 0;
            const unsigned char* e = keyof(x, b, lo);
            for (int j = cmp_len; j < x.keylen; ++j)
                if (e[j] != ' ') return 1;
            return 0;
        }
        x.cursor.push_back({n, lo});
        n = child(x, b, lo);
    }
}

// ------------------------------------------------------------ bulk build

int ndx_bulk_fill(int maxkeys) {
    return maxkeys - std::max(1, maxkeys / kBulkRoomPart);
}

TreeWriter::TreeWriter(Index& ix)
    : x(ix), kl(size_t(ix.keylen)), fill(ndx_bulk_fill(ix.maxkeys)) {}

bool TreeWriter::begin(size_t entries) {
    // The buffers for the leaves and their largest keys first, before the
    // index is touched.
    const size_t leaves = entries / size_t(fill) + 1;
    batch.reserve(size_t(kBatch) * kBlock);
    leaf_max.reserve(leaves * kl);
    ndx_drop_cache(x);
    // First a header marking the rebuild as under way (root and block count
    // 0), then the blocks, the real header, and the cut of what an older,
    // larger tree left. A rebuild cut short is done again at the next open.
    unsigned char marker[kBlock];
    header_image(x, marker);
    put32(marker, 0);
    put32(marker + 4, 0);
    x.head_known = false;
    if (!write_at(x.fd, marker, kBlock, 0) || plat_sync(x.fd) != 0) return fail();
    keep_head(x, marker);
    return true;
}

bool TreeWriter::fail() {
    if (!failed) db_error(DB_ERR_INDEX_BUILD, {x.name.c_str()});
    failed = true;
    return false;
}

bool TreeWriter::flush_batch() {
    if (batch.empty()) return true;
    uint32_t blocks = uint32_t(batch.size() / kBlock);
    if (!write_at(x.fd, batch.data(), batch.size(), (long long)(leaves - blocks + 1) * kBlock))
        return fail();
    batch.clear();
    return true;
}

bool TreeWriter::add(const char* key, uint32_t recno) {
    assert(recno >= 1 && in_leaf < fill);
    if (in_leaf == 0) {
        if (batch.size() >= size_t(kBatch) * kBlock && !flush_batch()) return false;
        batch.resize(batch.size() + kBlock, 0);
        ++leaves;
    }
    unsigned char* b = batch.data() + batch.size() - kBlock;
    unsigned char* e = b + 4 + size_t(in_leaf) * size_t(x.esize);
    put32(e + 4, recno);
    std::memcpy(e + 8, key, kl);
    put32(b, uint32_t(++in_leaf));
    if (in_leaf == fill) {
        leaf_max.insert(leaf_max.end(), key, key + kl);
        in_leaf = 0;
    }
    return true;
}

bool TreeWriter::finish() {
    if (failed) return false;
    if (in_leaf > 0) {
        // The last leaf's largest key is its last entry.
        const unsigned char* b = batch.data() + batch.size() - kBlock;
        const unsigned char* e = b + 4 + size_t(in_leaf - 1) * size_t(x.esize) + 8;
        leaf_max.insert(leaf_max.end(), e, e + kl);
        in_leaf = 0;
    }
    uint32_t next;
    if (leaves == 0) {
        // No entries: an empty root leaf.
        batch.assign(kBlock, 0);
        leaves = 1;
        if (!flush_batch()) return false;
        x.root = 1;
        next = 2;
    } else {
        if (!flush_batch()) return false;
        // Each branch level over the one below: its nodes share the
        // children out evenly, at most maxkeys + 1 each.
        next = leaves + 1;
        std::vector<uint32_t> level(leaves);
        for (uint32_t i = 0; i < leaves; ++i)
            level[i] = i + 1;
        std::vector<char> keys = std::move(leaf_max), up_keys;
        std::vector<uint32_t> up;
        std::vector<unsigned char> out;
        while (level.size() > 1) {
            up.clear();
            up_keys.clear();
            out.clear();
            size_t per = size_t(x.maxkeys) + 1;
            size_t nodes = (level.size() + per - 1) / per;
            size_t base = level.size() / nodes, extra = level.size() % nodes;
            size_t pos = 0;
            uint32_t first = next;
            for (size_t k = 0; k < nodes; ++k) {
                size_t m = base + (k < extra ? 1 : 0); // children of this branch (>= 2)
                out.resize(out.size() + kBlock, 0);
                unsigned char* b = out.data() + out.size() - kBlock;
                put32(b, uint32_t(m - 1));
                for (size_t j = 0; j < m; ++j) {
                    unsigned char* e = b + 4 + j * size_t(x.esize);
                    put32(e, level[pos + j]);
                    if (j + 1 < m) std::memcpy(e + 8, keys.data() + (pos + j) * kl, kl);
                }
                up.push_back(next++);
                const char* last = keys.data() + (pos + m - 1) * kl;
                up_keys.insert(up_keys.end(), last, last + kl);
                pos += m;
            }
            if (!write_at(x.fd, out.data(), out.size(), (long long)first * kBlock)) return fail();
            level.swap(up);
            keys.swap(up_keys);
        }
        x.root = level[0];
    }
    x.nblocks = next;
    if (x.defer_header) {
        // The tree on the disk; the header that names it waits for the
        // records it holds to be counted.
        if (plat_sync(x.fd) != 0) return fail();
        x.header_dirty = false;
        x.marked = true;
        return true;
    }
    return ndx_finish_deferred(x) || fail();
}

bool ndx_finish_deferred(Index& x) {
    x.defer_header = false;
    unsigned char h[kBlock];
    header_image(x, h);
    // The tree on the disk before the header that names it.
    x.head_known = false;
    if (plat_sync(x.fd) != 0 || !write_at(x.fd, h, kBlock, 0) ||
        plat_ftruncate(x.fd, (long long)x.nblocks * kBlock) != 0 || plat_sync(x.fd) != 0)
        return false;
    keep_head(x, h);
    x.header_dirty = false;
    x.marked = false;
    return true;
}

bool ndx_mark_rebuilding(Index& x) {
    unsigned char h[kBlock];
    header_image(x, h);
    put32(h, 0);
    put32(h + 4, 0);
    ndx_drop_cache(x);
    x.head_known = false;
    if (!write_at(x.fd, h, kBlock, 0) || plat_sync(x.fd) != 0) {
        db_error(DB_ERR_INDEX_BUILD, {x.name.c_str()});
        return false;
    }
    x.marked = true;
    return true;
}

int ndx_lock(Index& x) {
    if (x.locks++ > 0) return 0;
    int r = lock_region(x.fd, kLockBase, kLockBase, true, true);
    if (r != 0) x.locks = 0;
    return r;
}

void ndx_unlock(Index& x) {
    if (x.locks <= 0) return;
    if (--x.locks == 0) unlock_region(x.fd, kLockBase, kLockBase);
}

} // namespace dbi

// ---------------------------------------------------------------- the interface
// The open indexes by handle: finding, selecting and describing them. Opening
// one (with its table's registry) and seeking in it (a positioning of the
// table) stay with the table code; building one is in build.cpp.

using namespace dbi;

namespace {

std::string g_ndx_text; // ndx_name / ndx_expr results

Table* current_table() {
    return table(g_current);
}

} // namespace

int ndx_find(const char* name) {
    std::string want = with_ext(name ? name : "", ".NDX");
    for (size_t i = 0; i < g_indexes.size(); ++i) {
        Index* x = g_indexes[i].get();
        if (x && ::strcasecmp(x->name.c_str(), want.c_str()) == 0) return int(i);
    }
    return -1;
}

int ndx_select(int h) {
    Table* t = current_table();
    if (!t) return -1;
    int prev = t->selected;
    Index* x = index(h);
    if (h == -1)
        t->selected = -1;
    else if (x && x->table == g_current) {
        t->selected = h;
        x->path_valid = false;
    }
    return prev;
}

int ndx_current() {
    Table* t = current_table();
    if (!t) return -1;
    if (index(t->selected)) return t->selected;
    if (index(t->last_opened)) return t->last_opened;
    return -1;
}

std::vector<int> ndx_list(int h) {
    Table* t = h == -1 ? current_table() : table(h);
    std::vector<int> out;
    if (!t) return out;
    for (int x : t->indexes)
        if (index(x)) out.push_back(x);
    return out;
}

int ndx_key_type(int h) {
    Index* x = index(h);
    return x ? x->ktype : 0;
}

const char* ndx_name(int h) {
    Index* x = index(h);
    g_ndx_text = x ? x->name : "";
    return g_ndx_text.c_str();
}

const char* ndx_expr(int h) {
    Index* x = index(h);
    g_ndx_text = x ? x->expr_text : "";
    return g_ndx_text.c_str();
}
