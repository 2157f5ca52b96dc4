// The checker behind `dbutil check`: reads a table and its index files
// byte by byte, apart from the engine's own structures, and lists what is
// wrong. It only reads: every file is opened for reading, nothing is
// finished, rebuilt or mended, and what the next open would mend (a pack or
// a record write a killed program left half done, an index out of date) is
// reported as such.
//
// What it reads is one state of the files: it takes shared locks where the
// writers take theirs (the open mark, then the append lock, which lies in
// the whole-table region, then each index's lock, in file-name order as the
// writers take them), so no write of another program is half done while it
// reads, and none starts until it is over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dbase/error_hook.h"
#include "dbase/internal.h"

using namespace dbi;

namespace {

// Put in place of the current hook around engine calls whose failures the checker either words
// itself or lets pass, so that none of them reaches the caller's own hook.
int quiet_hook(int, const char* const*, int) {
    return 0;
}

struct Report {
    std::vector<std::string>* problems;
    std::vector<std::string>* notes;
    std::string prefix;
    int count = 0;
    void bad(const std::string& s) {
        ++count;
        if (problems && count <= 50)
            problems->push_back(prefix + s);
        else if (problems && count == 51)
            problems->push_back(prefix + "(further problems not listed)");
    }
    // A line that names its file itself.
    void bad_line(const std::string& s) {
        ++count;
        if (problems) problems->push_back(s);
    }
    void note(const std::string& s) {
        if (notes) notes->push_back(prefix + s);
    }
};

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The arguments all travel as long long, so a format may only use conversions such as %lld or
// %llx, three at most. Names and other strings are joined on outside, since a %s here would take a
// number for a pointer. Text beyond 255 characters is cut.
std::string fmt(const char* f, long long a = 0, long long b = 0, long long c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// Reads the header of the table open on t.fd.
bool load_table(Table& t, Report& r) {
    if (t.fd < 0) {
        r.bad("cannot be opened");
        return false;
    }
    long long size = file_size(t.fd);
    unsigned char h[32];
    if (size < 32 || !read_at(t.fd, h, 32, 0)) {
        r.bad(fmt("file of %lld bytes is shorter than a header", size));
        return false;
    }
    using P = DbfProblem;
    DbfHeader dh;
    dbf_decode_head(h, size, &dh);
    t.count = dh.count;
    t.hdrlen = dh.hdrlen;
    t.reclen = dh.reclen;
    t.generation = dh.generation;
    for (const DbfProblem& p : dh.problems) {
        if (p.kind == P::BadVersion) {
            r.bad(fmt("version byte 0x%02llx is not a dBASE III table", p.found));
        } else if (p.kind == P::HeaderPastFile) {
            r.bad(fmt("header length %lld is longer than the file (%lld bytes)", p.found, p.limit));
            return false;
        } else if (p.kind == P::HeaderTooShort) {
            r.bad(fmt("header length %lld is too short for one field", p.found));
            return false;
        }
    }
    std::vector<unsigned char> hd(size_t(t.hdrlen));
    if (!read_at(t.fd, hd.data(), hd.size(), 0)) {
        r.bad("header cannot be read");
        return false;
    }
    dh.problems.clear();
    dbf_decode_fields(hd.data(), &dh);
    for (const DbfField& f : dh.fields)
        t.fields.push_back(f.field);
    const DbfProblem* reclen_wrong = nullptr;
    for (const DbfProblem& p : dh.problems) {
        const std::string name = p.field >= 0 ? "field " + t.fields[size_t(p.field)].name : "";
        switch (p.kind) {
        case P::BadName: r.bad(fmt("field %lld has no valid name", p.field + 1)); break;
        case P::UnknownType:
            r.bad(name + ": unknown type '" + std::string(1, t.fields[size_t(p.field)].type) + "'");
            break;
        case P::ZeroWidth: r.bad(name + ": width 0"); break;
        case P::WrongWidth: r.bad(name + fmt(": width %lld is wrong for its type", p.found)); break;
        case P::TooManyDecimals: r.bad(name + ": more decimals than width"); break;
        case P::NoTerminator:
            r.bad("field descriptors have no 0x0D terminator within the header");
            return false;
        case P::NoFields: r.bad("no fields"); return false;
        case P::RecordLength: reclen_wrong = &p; break;
        default: break;
        }
    }
    for (const Field& f : t.fields)
        if (f.type == 'D' && f.len < 8) return false; // its records cannot be read as dates
    if (reclen_wrong) {
        r.bad(fmt("record length %lld does not match the fields (%lld)", reclen_wrong->found,
                  reclen_wrong->limit));
        return false;
    }
    long long need = t.hdrlen + (long long)t.count * t.reclen;
    if (need > size) {
        r.bad(fmt("header counts %lld records but the file holds %lld", t.count,
                  (size - t.hdrlen) / t.reclen));
        return false;
    }
    long long whole = (size - t.hdrlen) / t.reclen;
    if (whole > (long long)t.count) {
        // An append that did not finish: harmless, the count rules.
        r.note(fmt("the file holds %lld whole records past the header's count of %lld (ignored)",
                   whole - t.count, t.count));
    } else {
        unsigned char last = 0;
        if (size == need || (read_at(t.fd, &last, 1, need) && last != 0x1A))
            r.note("no 0x1A after the last record");
    }
    t.rec.assign(size_t(t.reclen), ' ');
    return true;
}

// The memo file of a table with M fields: its block count (from the file's
// size), or -1 when it is missing. Problems with its block 0 and with the
// header's version byte are reported.
long long check_memo_file(Table& t, const unsigned char version, Report& r) {
    bool memo = false;
    for (const Field& f : t.fields)
        memo = memo || f.type == 'M';
    std::string path = memo_file_path(t);
    if (!memo) return -1;
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (fd < 0) {
        if (version & 0x80) r.bad("the memo file " + name + " is missing");
        return -1;
    }
    long long size = file_size(fd);
    unsigned char b0[4];
    long long blocks = (size + kBlock - 1) / kBlock;
    if (size < kBlock || !read_at(fd, b0, 4, 0)) {
        r.bad(name + fmt(": %lld bytes, shorter than its first block", size));
        blocks = 0;
    } else if (get32(b0) < 1) {
        r.bad(name + ": block 0 gives no next free block");
    } else if ((version & 0x0F) != 0x0B && (long long)get32(b0) < blocks) {
        r.note(name + fmt(": the next free block %lld is inside the file's %lld blocks "
                          "(new texts go past the file's end)",
                          get32(b0), blocks));
    }
    if (!(version & 0x80))
        r.bad(fmt("version byte 0x%02llx does not say that a memo file goes with the table",
                  version));
    return blocks;
}

// Needs a table that load_table accepted: the field offsets must fit the record length and the
// counted records must lie in the file.
void check_records(Table& t, Report& r) {
    unsigned char version = 0;
    read_at(t.fd, &version, 1, 0);
    long long memo_blocks = check_memo_file(t, version, r);
    // Room for 4096 records, so memory depends on the record length and not on the table's size.
    std::vector<char> buf(size_t(t.reclen) * 4096);
    ProgressScope progress("checking records", t.count);
    for (uint32_t first = 0; first < t.count; first += 4096) {
        uint32_t m = std::min<uint32_t>(4096, t.count - first);
        progress_add(m);
        if (!read_at(t.fd, buf.data(), size_t(m) * size_t(t.reclen),
                     t.hdrlen + (long long)first * t.reclen)) {
            r.bad("records cannot be read");
            return;
        }
        for (uint32_t i = 0; i < m; ++i) {
            const char* rec = buf.data() + size_t(i) * size_t(t.reclen);
            // Record numbers start at 1: the first record of the second batch is 4096 + 0 + 1 =
            // 4097.
            long n = long(first + i + 1);
            if (rec[0] != ' ' && rec[0] != '*')
                r.bad(fmt("record %lld: deletion flag is neither blank nor '*'", n));
            for (const Field& f : t.fields) {
                const char* p = rec + f.offset;
                if (f.type == 'D') {
                    double jd;
                    if (!dtos_to_julian(p, &jd))
                        r.bad(fmt("record %lld: ", n) + f.name + " is not a date");
                } else if (f.type == 'L') {
                    // strchr also finds the string's own terminating zero, so a zero byte would
                    // pass as a logical without the second test.
                    if (!std::strchr("TtYyFfNn? ", *p) || *p == 0)
                        r.bad(fmt("record %lld: ", n) + f.name + " is not a logical");
                } else if (f.type == 'M') {
                    // Block 0 holds the file's own header, and a 0 in the field is accepted as no
                    // text. With 3 blocks in the memo file, 1 and 2 are valid and 3 is reported.
                    long b = memo_block(p, f.len);
                    if (b < 0)
                        r.bad(fmt("record %lld: ", n) + f.name + " is not a memo block number");
                    else if (b > 0 && b >= memo_blocks)
                        r.bad(fmt("record %lld: ", n) + f.name +
                              fmt(" names block %lld, outside the memo file", b));
                } else if (f.type == 'N') {
                    // Tests which characters occur, not how they are arranged, and stops at the
                    // first bad one so that a field is reported once. A zero byte needs its own
                    // test, as with logicals.
                    for (int k = 0; k < f.len; ++k)
                        if (!std::strchr(" -.0123456789*", p[k]) || p[k] == 0) {
                            r.bad(fmt("record %lld: ", n) + f.name + " is not a number");
                            break;
                        }
                }
            }
        }
    }
}

// Reads and decodes the header of the index open on fd: false, with the
// problem reported, when its tree cannot be looked at (out of date, or a
// header that does not say where the tree is or how its keys are laid out).
bool check_header(Table& t, const std::string& name, int fd, Report& r, NdxHeader* d) {
    using P = NdxProblem;
    long long size = file_size(fd);
    unsigned char h[kBlock];
    if (size < kBlock || !read_at(fd, h, kBlock, 0)) {
        r.bad("shorter than one block");
        return false;
    }
    ndx_decode_header(h, size, d);
    {
        // Out of date: rebuilt when a program next opens it, so its tree is
        // not looked at.
        Index x;
        x.expr_text = d->expr;
        x.interrupted = d->interrupted;
        stamp_read(x, h);
        const std::string why = ndx_stale_reason(x, t, false);
        if (!why.empty()) {
            r.bad_line(name + " is out of date: " + why + "; dbutil reindex rebuilds it");
            return false;
        }
    }
    for (const NdxProblem& p : d->problems) {
        switch (p.kind) {
        case P::BadUnique: r.bad(fmt("unique flag %lld is neither 0 nor 1", p.found)); break;
        case P::KeyLength: r.bad(fmt("key length %lld is not 1 to 100", p.found)); return false;
        case P::EntrySize: r.bad(fmt("entry size %lld should be %lld", p.found, p.limit)); break;
        case P::KeysPerBlock: r.bad(fmt("%lld keys per block do not fit", p.found)); return false;
        case P::KeyType: r.bad(fmt("key type %lld is neither 0 nor 1", p.found)); return false;
        case P::NumericKeyLength: r.bad("a numeric key must be 8 bytes"); return false;
        case P::BlocksPastFile:
            r.bad(fmt("header counts %lld blocks but the file holds %lld", p.found, p.limit));
            return false;
        case P::LooseSize:
            r.note(fmt("file size %lld is not the block count times 512", p.found));
            break;
        case P::RootOutOfRange:
            r.bad(fmt("root block %lld is out of range", p.found));
            return false;
        case P::NoTerminator: r.bad("key expression has no terminator"); return false;
        }
    }
    return true;
}

// Compiles the key expression on the table into x (for key_cmp and
// make_key): false, reported, when it does not evaluate or does not give
// the header's key type.
bool check_key(Table& t, const NdxHeader& d, Report& r, Index& x) {
    x.keylen = d.keylen;
    x.esize = d.esize;
    x.maxkeys = d.maxkeys;
    {
        DbErrorHook old = db_set_error_hook(quiet_hook);
        bool ok = expr_compile(d.key.c_str(), &t, &x.expr);
        db_set_error_hook(old);
        if (!ok) {
            r.bad("key expression \"" + d.key + "\" does not evaluate on this table");
            return false;
        }
    }
    x.ktype = x.expr.type;
    if (x.ktype == 'L') {
        r.bad("key expression is logical");
        return false;
    }
    if ((x.ktype == 'C') != (d.type == 0)) {
        r.bad("key type does not match the expression's type");
        return false;
    }
    return true;
}

// The tree walked depth first from the root, with a bound on depth: each
// block reached once, the leaves at one depth, keys in order along each
// node, branch keys the largest below them; the leaf entries are kept in
// order for the checks against the table.
struct TreeWalk {
    int fd;
    const NdxHeader& d;
    const Index& x;
    Report& r;
    std::vector<uint8_t> seen;
    std::vector<std::pair<std::string, uint32_t>> entries;
    int leaf_depth = -1;

    TreeWalk(int f, const NdxHeader& h, const Index& ix, Report& rep)
        : fd(f), d(h), x(ix), r(rep), seen(h.nblocks, 0) {}

    std::string key_at(const unsigned char* blk, uint32_t i) const {
        return std::string(reinterpret_cast<const char*>(entry(blk, i) + 8), size_t(d.keylen));
    }
    const unsigned char* entry(const unsigned char* blk, uint32_t i) const {
        return blk + 4 + i * uint32_t(d.esize);
    }

    // Walks block b at depth; *maxkey gets the largest key below it.
    bool walk(uint32_t b, int depth, std::string* maxkey) {
        if (depth > 64) {
            r.bad("tree is deeper than 64 levels");
            return false;
        }
        if (b < 1 || b >= d.nblocks) {
            r.bad(fmt("block number %lld is out of range", b));
            return false;
        }
        if (seen[b]) {
            r.bad(fmt("block %lld is reached twice (a cycle or shared block)", b));
            return false;
        }
        seen[b] = 1;
        unsigned char blk[kBlock];
        if (!read_at(fd, blk, kBlock, (long long)b * kBlock)) {
            r.bad(fmt("block %lld cannot be read", b));
            return false;
        }
        const NdxNode nd = ndx_decode_node(blk, d.esize, d.maxkeys, d.nblocks, b == d.root, true);
        const uint32_t c = nd.count;
        if (nd.problem == NdxNode::TooManyKeys) {
            r.bad(fmt("block %lld holds %lld keys, more than the maximum", b, c));
            return false;
        }
        if (nd.empty) {
            r.bad(fmt("block %lld is an empty node", b));
            return false;
        }
        for (uint32_t i = 1; i < c; ++i)
            if (key_cmp(x, entry(blk, i - 1) + 8, entry(blk, i) + 8) > 0)
                r.bad(fmt("block %lld: keys out of order at entry %lld", b, i));
        return nd.leaf ? leaf(blk, b, nd, depth, maxkey) : branch(blk, b, nd, depth, maxkey);
    }

    bool leaf(const unsigned char* blk, uint32_t b, const NdxNode& nd, int depth,
              std::string* maxkey) {
        if (leaf_depth < 0)
            leaf_depth = depth;
        else if (leaf_depth != depth)
            r.bad(fmt("leaf block %lld is at depth %lld, others at %lld", b, depth, leaf_depth));
        if (nd.problem == NdxNode::Mixed) {
            r.bad(fmt("block %lld mixes leaf and branch entries", b));
            return false;
        }
        for (uint32_t i = 0; i < nd.count; ++i)
            entries.emplace_back(key_at(blk, i), get32(entry(blk, i) + 4));
        if (nd.count > 0 && maxkey) *maxkey = key_at(blk, nd.count - 1);
        return true;
    }

    bool branch(const unsigned char* blk, uint32_t b, const NdxNode& nd, int depth,
                std::string* maxkey) {
        // A child out of range is found when it is walked to, as the root is.
        for (uint32_t i = 0; i <= nd.count; ++i) {
            if (nd.problem == NdxNode::Mixed && nd.at == i) {
                r.bad(fmt("block %lld mixes leaf and branch entries", b));
                return false;
            }
            std::string sub;
            const size_t before = entries.size();
            if (!walk(get32(entry(blk, i)), depth + 1, &sub)) return false;
            if (i < nd.count) {
                if (entries.size() > before && sub != key_at(blk, i))
                    r.bad(fmt("block %lld: branch key %lld is not the largest key below it", b, i));
            } else if (maxkey) {
                *maxkey = sub;
            }
        }
        return true;
    }
};

// Order of the whole leaf sequence, equal keys by record number.
void check_order(const TreeWalk& w, Report& r) {
    const auto& entries = w.entries;
    for (size_t i = 1; i < entries.size(); ++i) {
        int c = key_cmp(w.x, reinterpret_cast<const unsigned char*>(entries[i - 1].first.data()),
                        reinterpret_cast<const unsigned char*>(entries[i].first.data()));
        if (c > 0)
            r.bad(fmt("keys out of order between entries %lld and %lld", (long long)i,
                      (long long)(i + 1)));
        else if (c == 0 && entries[i - 1].second > entries[i].second)
            r.note(fmt("equal keys not in record order at records %lld and %lld",
                       entries[i - 1].second, entries[i].second));
    }
}

// Every record once (a unique index: at most once), with its key equal to
// the expression's value on the record.
void check_entries(Table& t, Index& x, const TreeWalk& w, bool unique, Report& r) {
    std::vector<uint8_t> count(size_t(t.count) + 1, 0);
    std::vector<char> rec(size_t(t.reclen));
    std::string key;
    DbErrorHook old = db_set_error_hook(quiet_hook);
    ProgressScope progress("checking index entries", (long long)w.entries.size());
    size_t step = 0;
    for (const auto& [k, rn] : w.entries) {
        if (++step % 4096 == 0) progress_add(4096);
        if (rn < 1 || rn > t.count) {
            r.bad(fmt("entry for record %lld, beyond the table's %lld records", rn, t.count));
            continue;
        }
        if (count[rn] < 255) ++count[rn];
        if (!read_at(t.fd, rec.data(), rec.size(), t.hdrlen + (long long)(rn - 1) * t.reclen))
            continue;
        if (!make_key(x, &t, rec.data(), long(rn), &key)) {
            r.bad(fmt("record %lld: key cannot be evaluated", rn));
            continue;
        }
        if (key != k) r.bad(fmt("record %lld: the entry's key differs from the record's", rn));
    }
    db_set_error_hook(old);
    for (uint32_t i = 1; i <= t.count; ++i) {
        if (count[i] == 0 && !unique)
            r.bad(fmt("record %lld is missing from the index", i));
        else if (count[i] > 1)
            r.bad(fmt("record %lld appears %lld times", i, count[i]));
    }
}

void check_index(Table& t, const std::string& name, const std::string& path, int fd, Report& r) {
    if (fd < 0) {
        r.bad("cannot be opened");
        return;
    }
    NdxHeader d;
    if (!check_header(t, name, fd, r, &d)) return;
    Index x;
    x.name = path;
    if (!check_key(t, d, r, x)) return;
    TreeWalk w(fd, d, x, r);
    std::string top;
    if (!w.walk(d.root, 0, &top)) return;
    check_order(w, r);
    check_entries(t, x, w, d.unique_byte != 0, r);
}

} // namespace

int db_check(const char* table_name, const std::vector<std::string>& indexes,
             std::vector<std::string>* problems, std::vector<std::string>* notes) {
    std::string tname = with_ext(table_name ? table_name : "", ".DBF");
    std::string tpath = find_file(tname);
    if (tpath.empty()) {
        if (problems) problems->push_back(tname + ": not found");
        return -1;
    }
    Report r{problems, notes, tname + ": "};
    Table t;
    t.name = tname;
    t.path = tpath;
    t.fd.reset(::open(tpath.c_str(), O_RDONLY | O_CLOEXEC));
    struct Index {
        std::string name, path;
        FileHandle fd; // closes with its locks
    };
    std::vector<Index> xs;
    for (const auto& i : indexes) {
        Index x{with_ext(i, ".NDX"), "", FileHandle()};
        x.path = find_file(x.name);
        if (!x.path.empty()) x.fd.reset(::open(x.path.c_str(), O_RDONLY | O_CLOEXEC));
        xs.push_back(std::move(x));
    }
    // A table this program has open itself may be locked by it (its own
    // descriptions' locks would stand in the way): its writes cannot be
    // under way while this runs.
    bool open_here = false;
    for (const auto& o : g_tables)
        open_here = open_here || (o && ::strcasecmp(o->name.c_str(), tname.c_str()) == 0);
    if (t.fd >= 0 && !open_here) {
        // A pack waits for no reader: it needs the table alone, so the
        // check waits for it, and a writer that holds the table whole.
        lock_open_mark(t.fd, false, true);
        lock_region_read(t.fd, kLockBase, 1, true);
        std::vector<const Index*> order;
        for (const Index& x : xs)
            if (x.fd >= 0) order.push_back(&x);
        std::sort(order.begin(), order.end(),
                  [](const Index* a, const Index* b) { return a->path < b->path; });
        for (const Index* x : order)
            lock_region_read(x->fd, kLockBase, kLockBase, true, true);
    }
    if (t.fd >= 0) {
        struct stat st;
        if (::stat(pack_journal_name(t).c_str(), &st) == 0)
            r.note("a pack cut short left its journal " + base_name(pack_journal_name(t)) +
                   "; the next program to open the table finishes it or drops it");
        if (wal_pending(t))
            r.note("a record write cut short is pending in " + base_name(wal_name(t)) +
                   "; the next program to open the table finishes it or drops it");
    }
    bool ok = load_table(t, r);
    int total = 0;
    if (ok) check_records(t, r);
    total += r.count;
    if (ok) {
        for (const Index& x : xs) {
            Report ir{problems, notes, x.name + ": "};
            if (x.path.empty())
                ir.bad("not found");
            else
                check_index(t, x.name, x.path, x.fd, ir);
            total += ir.count;
        }
    }
    if (!ok && r.count == 0) return -1;
    return total > 0 ? 1 : 0;
}
