// Whole-file operations: creating a table, creating and rebuilding indexes
// (keys computed in one pass over the table, sorted, and the tree written
// bottom-up) and packing out deleted records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <cstdlib>
#include <strings.h>
#include <thread>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/fileio.h"
#include "platform/clock.h"

using namespace dbi;

namespace {

Table* cur() {
    return table(g_current);
}

// Holds the whole-table lock for one call when the table is not already
// locked whole.
struct WholeLock {
    Table& t;
    bool taken = false;
    int rc = 0;
    explicit WholeLock(Table& tt) : t(tt) {
        if (t.lock.whole()) return;
        rc = lock_region(t.fd, kLockBase, kLockBase, true);
        if (rc == 0) {
            taken = true;
            t.lock.set(TableLock::Whole);
            refresh_all(t); // what others wrote meanwhile
        }
    }
    ~WholeLock() {
        if (taken) {
            wal_release(t);
            see_all(t); // the caches kept, as the files are now
            t.lock.set(TableLock::Shared);
            unlock_region(t.fd, kLockBase, kLockBase);
        }
    }
};

#pragma pack(push, 4)
struct SortItem {
    uint64_t k; // the key's first 8 bytes (big-endian), or an ordered double
    uint32_t i; // position in the run, from 0
};
#pragma pack(pop)

// Stable LSD radix sort of n items on k, through tmp (as long); passes in
// which every item has the same byte are skipped. Returns where the sorted
// items are (v or tmp).
SortItem* radix_sort(SortItem* v, SortItem* tmp, size_t n) {
    for (int pass = 0; pass < 8; ++pass) {
        int shift = pass * 8;
        size_t count[256] = {};
        for (size_t i = 0; i < n; ++i)
            ++count[(v[i].k >> shift) & 255];
        bool single = false;
        for (size_t c : count)
            if (c == n) single = true;
        if (single) continue;
        size_t pos[256];
        size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            pos[b] = sum;
            sum += count[b];
        }
        for (size_t i = 0; i < n; ++i)
            tmp[pos[(v[i].k >> shift) & 255]++] = v[i];
        std::swap(v, tmp);
    }
    return v;
}

uint64_t ordered_bits(double d) {
    if (std::isnan(d)) d = 0;
    if (d == 0) d = 0; // -0 and 0 are one key
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return (b >> 63) ? ~b : b | (1ULL << 63);
}

// The 64-bit sort prefix of a key: a character key's first 8 bytes, big
// end first (zero-padded), or a numeric key's ordered bits. Keys with equal
// prefixes are ordered by the rest of the key (character keys longer than
// 8), then by record number.
uint64_t key_prefix(const Index& x, const char* key) {
    if (x.ktype != 'C') {
        double d;
        std::memcpy(&d, key, 8);
        return ordered_bits(d);
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
    size_t kl = size_t(x.keylen);
    uint64_t k = 0;
    for (size_t b = 0; b < 8; ++b)
        k = k << 8 | (b < kl ? p[b] : 0);
    return k;
}

// A scratch file for sorted runs, beside the index: unnamed where the
// system allows, else named and removed at once. Nothing is left behind by
// a program killed during the rebuild.
FileHandle scratch_file(const Index& x) {
    std::string dir = ".";
    size_t slash = x.path.rfind('/');
    if (slash != std::string::npos) dir = x.path.substr(0, slash == 0 ? 1 : slash);
#ifdef O_TMPFILE
    FileHandle fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd >= 0) return fd;
#else
    FileHandle fd;
#endif
    std::string name = dir + "/.rebuild-XXXXXX";
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// The keys of one index during a rebuild. The extraction pass fills a run
// of entries in memory; a full run is sorted and, past the memory budget,
// written to a scratch file. At the end the runs are merged into the tree.
// An entry in a run file: prefix (8 bytes), record number (4), key.
struct KeySort {
    Index& x;
    size_t kl;
    size_t esize; // bytes of an entry in a run file
    size_t cap = 0;
    size_t n = 0;       // entries in the run in memory
    uint32_t first = 1; // record number of its first entry
    std::unique_ptr<char[]> keys;
    std::unique_ptr<SortItem[]> items, tmp;
    SortItem* sorted = nullptr;
    FileHandle fd; // the scratch file, once a run is written
    long long file_end = 0;
    std::vector<std::pair<long long, size_t>> runs; // offset and entries of each run written
    std::vector<char> out;                          // write buffer
    bool ok = true;

    KeySort(Index& ix, size_t capacity)
        : x(ix), kl(size_t(ix.keylen)), esize(12 + kl), cap(capacity) {
        keys.reset(new char[cap * kl]);
        items.reset(new SortItem[cap]);
        tmp.reset(new SortItem[cap]);
    }
    KeySort(const KeySort&) = delete;
    KeySort& operator=(const KeySort&) = delete;

    char* key_at(size_t i) { return keys.get() + i * kl; }

    // The run in memory, sorted by key then record number.
    void sort_run() {
        for (size_t i = 0; i < n; ++i)
            items[i] = {key_prefix(x, key_at(i)), uint32_t(i)};
        sorted = radix_sort(items.get(), tmp.get(), n);
        if (x.ktype != 'C' || kl <= 8) return;
        // Runs with equal first bytes: by the rest of the key, then record.
        const char* kp = keys.get();
        auto less = [&](const SortItem& p, const SortItem& q) {
            return std::memcmp(kp + p.i * kl + 8, kp + q.i * kl + 8, kl - 8) < 0;
        };
        for (size_t a = 0; a < n;) {
            size_t b = a + 1;
            while (b < n && sorted[b].k == sorted[a].k)
                ++b;
            if (b - a > 16) {
                std::stable_sort(sorted + a, sorted + b, less);
            } else {
                // Short runs (the usual case): insertion sort, stable.
                for (size_t i = a + 1; i < b; ++i) {
                    SortItem v = sorted[i];
                    size_t j = i;
                    while (j > a && less(v, sorted[j - 1])) {
                        sorted[j] = sorted[j - 1];
                        --j;
                    }
                    sorted[j] = v;
                }
            }
            a = b;
        }
    }

    // Keys are short: copied in words rather than through a library call.
    void copy_key(char* to, const char* from) const {
        size_t i = 0;
        for (; i + 8 <= kl; i += 8)
            std::memcpy(to + i, from + i, 8);
        for (; i < kl; ++i)
            to[i] = from[i];
    }

    // Sorts the run in memory and writes it to the scratch file.
    bool spill() {
        sort_run();
        if (fd < 0 && (fd = scratch_file(x)) < 0) {
            db_error(DB_ERR_INDEX_BUILD, {x.name.c_str()});
            return false;
        }
        const size_t per = std::max<size_t>(1, (1 << 20) / esize);
        out.resize(per * esize);
        runs.push_back({file_end, n});
        for (size_t i = 0; i < n; i += per) {
            size_t m = std::min(per, n - i);
            char* o = out.data();
            for (size_t j = i; j < i + m; ++j, o += esize) {
                const SortItem& s = sorted[j];
                uint32_t rec = first + s.i;
                std::memcpy(o, &s.k, 8);
                std::memcpy(o + 8, &rec, 4);
                copy_key(o + 12, key_at(s.i));
            }
            if (!write_at(fd, out.data(), m * esize, file_end)) {
                db_error(DB_ERR_INDEX_BUILD, {x.name.c_str()});
                return false;
            }
            file_end += (long long)(m * esize);
        }
        first += uint32_t(n);
        n = 0;
        return true;
    }

    // Sorts what is left, merges it with the runs written, and writes the
    // tree. A unique index keeps the first record of each key.
    bool finish(size_t read_budget) {
        // Everything the build needs is taken before the index is marked
        // as being rebuilt: memory that runs out leaves it as it was.
        TreeWriter w(x);
        uint64_t last_k = 0;
        std::vector<char> last_key(kl);
        bool any = false;
        auto emit = [&](uint64_t k, const char* key, uint32_t rec) {
            if (x.unique && any && k == last_k &&
                (x.ktype != 'C' || std::memcmp(last_key.data(), key, kl) == 0))
                return true;
            if (x.unique) {
                last_k = k;
                std::memcpy(last_key.data(), key, kl);
                any = true;
            }
            return w.add(key, rec);
        };
        if (runs.empty()) {
            if (!w.begin(n)) return false;
            sort_run();
            for (size_t i = 0; i < n; ++i)
                if (!emit(sorted[i].k, key_at(sorted[i].i), first + sorted[i].i)) return false;
            return w.finish();
        }
        if (n > 0 && !spill()) return false;
        // Free the run buffers before the merge takes its own.
        keys.reset();
        items.reset();
        tmp.reset();
        std::vector<char>().swap(out);
        struct Cursor {
            long long off; // next byte in the file
            size_t left;   // entries not yet read into buf
            std::vector<char> buf;
            size_t at = 0, have = 0; // the next entry in buf, and how many it holds
        };
        const size_t per =
            std::max<size_t>(16, read_budget / std::max<size_t>(1, runs.size()) / esize);
        std::vector<Cursor> cs(runs.size());
        size_t entries = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            cs[r].buf.reserve(std::min(per, runs[r].second) * esize);
            entries += runs[r].second;
        }
        if (!w.begin(entries)) return false;
        auto refill = [&](Cursor& c) {
            size_t m = std::min(per, c.left);
            c.buf.resize(m * esize);
            if (m && !read_at(fd, c.buf.data(), m * esize, c.off)) {
                db_error(DB_ERR_INDEX_BUILD, {x.name.c_str()});
                return false;
            }
            c.off += (long long)(m * esize);
            c.left -= m;
            c.have = m;
            c.at = 0;
            return true;
        };
        auto entry = [&](const Cursor& c) { return c.buf.data() + c.at * esize; };
        auto less = [&](const char* a, const char* b) {
            uint64_t ka, kb;
            std::memcpy(&ka, a, 8);
            std::memcpy(&kb, b, 8);
            if (ka != kb) return ka < kb;
            if (x.ktype == 'C' && kl > 8) {
                int r = std::memcmp(a + 20, b + 20, kl - 8);
                if (r != 0) return r < 0;
            }
            uint32_t ra, rb;
            std::memcpy(&ra, a + 8, 4);
            std::memcpy(&rb, b + 8, 4);
            return ra < rb;
        };
        // A binary heap of the cursors, the least entry on top.
        std::vector<size_t> heap;
        for (size_t r = 0; r < runs.size(); ++r) {
            cs[r].off = runs[r].first;
            cs[r].left = runs[r].second;
            if (!refill(cs[r])) return false;
            if (cs[r].have) heap.push_back(r);
        }
        auto heap_less = [&](size_t a, size_t b) { return less(entry(cs[b]), entry(cs[a])); };
        std::make_heap(heap.begin(), heap.end(), heap_less);
        // The top's cursor moves on: its new entry sinks to its place.
        auto sift_down = [&]() {
            size_t n = heap.size(), i = 0;
            size_t v = heap[0];
            for (;;) {
                size_t l = 2 * i + 1;
                if (l >= n) break;
                size_t c =
                    l + 1 < n && less(entry(cs[heap[l + 1]]), entry(cs[heap[l]])) ? l + 1 : l;
                if (!less(entry(cs[heap[c]]), entry(cs[v]))) break;
                heap[i] = heap[c];
                i = c;
            }
            heap[i] = v;
        };
        while (!heap.empty()) {
            Cursor& c = cs[heap[0]];
            const char* e = entry(c);
            uint64_t k;
            uint32_t rec;
            std::memcpy(&k, e, 8);
            std::memcpy(&rec, e + 8, 4);
            if (!emit(k, e + 12, rec)) return false;
            if (++c.at == c.have && !refill(c)) return false;
            if (c.have == 0) {
                heap[0] = heap.back();
                heap.pop_back();
            }
            if (!heap.empty()) sift_down();
        }
        return w.finish();
    }
};

// Runs body(j) for each j < count, on threads of their own but the first,
// and gathers their reports (kept back while they run, shown in order
// after). False when any failed.
template <class F> bool run_each(size_t count, F body) {
    std::vector<std::vector<DbDeferredError>> errors(count);
    std::vector<char> ok(count, 0);
    auto one = [&](size_t j) {
        db_defer_errors(&errors[j]);
        try {
            ok[j] = body(j);
        } catch (const std::bad_alloc&) {
            db_error(DB_ERR_SORT_MEMORY);
            ok[j] = 0;
        }
        db_defer_errors(nullptr);
    };
    std::vector<std::thread> workers;
    size_t started = 1;
    try {
        workers.reserve(count);
        for (; started < count; ++started)
            workers.emplace_back(one, started);
    } catch (const std::exception&) {
        // Short of memory or threads: what did not get a thread of its own
        // runs on this one.
    }
    if (count > 0) one(0);
    for (size_t j = started; j < count; ++j)
        one(j);
    for (auto& w : workers)
        w.join();
    bool all = true;
    for (size_t j = 0; j < count; ++j) {
        db_replay_errors(errors[j]);
        all = all && ok[j];
    }
    return all;
}

// Rebuilds the indexes xs of t: the keys of all of them computed in one
// pass over the table, sorted (each index on a thread of its own) and the
// trees written bottom-up.
bool build_all(Table& t, const std::vector<Index*>& xs) {
    // A write left half done is settled first: it must not be replayed
    // over the new trees later.
    if (!wal_settle(t)) return false;
    const size_t rl = size_t(t.reclen);
    size_t per_record = 0;
    for (Index* x : xs)
        per_record += size_t(x->keylen) + 2 * sizeof(SortItem);
    size_t cap = std::max<size_t>(256, g_sort_budget / per_record);
    cap = std::min<size_t>(cap, std::max<size_t>(t.count, 1));
    std::vector<std::unique_ptr<KeySort>> sorts;
    std::unique_ptr<char[]> chunk;
    const size_t per = std::max<size_t>(1, (1 << 20) / rl);
    try {
        for (Index* x : xs)
            sorts.push_back(std::make_unique<KeySort>(*x, cap));
        chunk.reset(new char[per * rl]);
    } catch (const std::bad_alloc&) {
        db_error(DB_ERR_SORT_MEMORY);
        return false;
    }
    // Progress: reading the keys is half the work, merging and writing the
    // trees (an index at a time) the other half.
    ProgressScope progress("building indexes", 2LL * t.count * (long long)xs.size());
    // The trees agree with the records read now: their stamps name the
    // table as it is, with the sum of the records worked out on the way.
    uint64_t sum = 0;
    for (size_t first = 0; first < t.count; first += per) {
        size_t m = std::min<size_t>(per, t.count - first);
        if (!read_at(t.fd, chunk.get(), m * rl, t.hdrlen + (long long)first * t.reclen)) {
            db_error(DB_ERR_READ, {t.name.c_str()});
            return false;
        }
        progress_add((long long)(m * xs.size()));
        for (size_t i = 0; i < m; ++i) {
            const char* rec = chunk.get() + i * rl;
            sum += record_hash(uint32_t(first + i + 1), rec, rl);
            for (auto& s : sorts)
                if (!make_key(s->x, &t, rec, long(first + i + 1), s->key_at(s->n++))) return false;
            // A full run is written out only when records follow it: the
            // last one (every key, when they all fit) is merged from memory.
            if (sorts[0]->n == cap && first + i + 1 < t.count &&
                !run_each(sorts.size(), [&](size_t j) { return sorts[j]->spill(); }))
                return false;
        }
    }
    chunk.reset();
    stamp_built(t, xs, sum);
    const size_t read_budget = g_sort_budget / 4 / std::max<size_t>(1, sorts.size());
    return run_each(sorts.size(), [&](size_t j) {
        bool ok = sorts[j]->finish(read_budget);
        progress_add(t.count);
        return ok;
    });
}

bool rebuild(Table& t, const std::vector<Index*>& xs) {
    if (xs.empty()) return true;
    // Readers of another program take the index lock: they wait for the
    // new trees rather than read half-written ones.
    std::vector<Index*> held;
    struct Release {
        std::vector<Index*>& v;
        ~Release() {
            for (Index* x : v)
                ndx_unlock(*x);
        }
    } release{held};
    std::vector<Index*> sorted = xs;
    std::sort(sorted.begin(), sorted.end(), [](Index* a, Index* b) { return a->path < b->path; });
    for (Index* x : sorted) {
        if (ndx_lock(*x) != 0) return false;
        held.push_back(x);
    }
    // Each new tree is built for the table as it now stands.
    for (Index* x : xs) {
        x->stamped = true;
        x->stamp = t.generation;
    }
    return build_all(t, xs);
}

} // namespace

// Past 32 MB of keys a rebuild sorts in runs, so its memory stays flat at
// any table size.
size_t dbi::g_sort_budget = 32u << 20;

bool dbi::rebuild_indexes(Table& t, const std::vector<Index*>& xs) {
    return rebuild(t, xs);
}

namespace {

bool valid_name(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    if (!std::isalpha((unsigned char)s[0])) return false;
    for (char c : s)
        if (!std::isalnum((unsigned char)c) && c != '_') return false;
    return true;
}

} // namespace

namespace {

int reindex_now(int h) {
    Table* t = cur();
    if (!t) {
        db_error(DB_ERR_NO_DATABASE);
        return -1;
    }
    if (db_flush(g_current) != 0) return -1;
    std::vector<Index*> xs;
    for (int xh : t->indexes) {
        Index* x = index(xh);
        if (x && (h == -1 || xh == h)) xs.push_back(x);
    }
    if (h != -1 && xs.empty()) return -1;
    WholeLock lock(*t);
    if (lock.rc != 0) return -1;
    return rebuild(*t, xs) ? 0 : -1;
}

} // namespace

int ndx_reindex(int h) {
    // Memory or threads that run out are reported; nothing is thrown to the
    // caller, and an index not yet begun is left as it was.
    try {
        return reindex_now(h);
    } catch (const std::bad_alloc&) {
        db_error(DB_ERR_SORT_MEMORY);
    } catch (const std::exception&) {
        db_error(DB_ERR_INDEX_BUILD);
    }
    return -1;
}

int ndx_create(const char* name, const char* expression, bool unique) {
    Table* t = cur();
    if (!t) {
        db_error(DB_ERR_NO_DATABASE);
        return -1;
    }
    std::string want = with_ext(name ? name : "", ".NDX");
    Expr e;
    if (!expr_compile(expression ? expression : "", t, &e)) return -1;
    if (e.type == 'L') {
        db_error(DB_ERR_KEY_LOGICAL, {want.c_str()});
        return -1;
    }
    int keylen;
    if (!key_length(e, t, want, &keylen)) return -1;
    std::string path = find_file(want);
    if (path.empty()) path = want;
    FileHandle fd(plat_open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0) {
        db_error(DB_ERR_CREATE, {want.c_str()});
        return -1;
    }
    // A fresh, empty tree; the rebuild fills it.
    unsigned char blk[2 * kBlock] = {};
    ndx_encode_header(ndx_header_of(1, 2, keylen, e.type, unique, expression), blk);
    const bool ok = write_at(fd, blk, sizeof blk, 0);
    fd.reset();
    if (!ok) {
        db_error(DB_ERR_CREATE, {want.c_str()});
        return -1;
    }
    int h = ndx_find(want.c_str());
    if (h >= 0 && index(h)->table == g_current) {
        // Already open: reload it from the new file.
        t->indexes.erase(std::remove(t->indexes.begin(), t->indexes.end(), h), t->indexes.end());
        g_indexes[size_t(h)].reset(); // its descriptor closes with it
    }
    h = ndx_open(want.c_str());
    if (h < 0) return -1;
    if (ndx_reindex(h) != 0) return -1;
    return h;
}

int db_create(const char* name, const std::vector<FieldSpec>& fields) {
    std::string want = with_ext(name ? name : "", ".DBF");
    std::vector<unsigned char> hdr(32 + 32 * fields.size() + 1, 0);
    int reclen = 1;
    bool memo = false;
    if (fields.empty()) {
        db_error(DB_ERR_FIELD_NAME);
        return -1;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldSpec f = fields[i];
        for (auto& c : f.name)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (f.type >= 'a' && f.type <= 'z') f.type = char(f.type - 32);
        int len = f.len, dec = 0;
        switch (f.type) {
        case 'C':
            if (len < 1 || len > 65535) len = -1;
            break;
        case 'N':
            dec = f.dec;
            if (len < 1 || len > 19 || dec < 0 || (dec > 0 && dec > len - 2)) len = -1;
            break;
        case 'D':
            len = 8;
            break;
        case 'L':
            len = 1;
            break;
        case 'M':
            len = 10;
            memo = true;
            break;
        default:
            len = -1;
        }
        if (!valid_name(f.name) || len < 0) {
            db_error(DB_ERR_FIELD_NAME, {f.name.c_str()});
            return -1;
        }
        for (size_t j = 0; j < i; ++j) {
            std::string o = fields[j].name;
            if (::strcasecmp(o.c_str(), f.name.c_str()) == 0) {
                db_error(DB_ERR_FIELD_NAME, {f.name.c_str()});
                return -1;
            }
        }
        unsigned char* d = hdr.data() + 32 + 32 * i;
        std::memcpy(d, f.name.data(), f.name.size());
        d[11] = (unsigned char)f.type;
        if (f.type == 'C') {
            d[16] = (unsigned char)(len & 255);
            d[17] = (unsigned char)(len >> 8);
        } else {
            d[16] = (unsigned char)len;
            d[17] = (unsigned char)dec;
        }
        reclen += len;
    }
    if (reclen > 65535 || hdr.size() > 65535) {
        db_error(DB_ERR_RECORD_LENGTH);
        return -1;
    }
    hdr.back() = 0x0D;
    dbf_encode_count(hdr.data(), memo ? 0x83 : 0x03, 0);
    // The language driver: code page 437, the PC text the tables hold, so
    // that other dBASE readers decode it unaided.
    hdr[29] = 0x01;
    put16(hdr.data() + 8, uint16_t(hdr.size()));
    put16(hdr.data() + 10, uint16_t(reclen));
    hdr.push_back(0x1A);
    // Close it first if it is open.
    for (size_t i = 0; i < g_tables.size(); ++i)
        if (g_tables[i] && ::strcasecmp(g_tables[i]->name.c_str(), want.c_str()) == 0)
            db_close(int(i));
    std::string path = find_file(want);
    if (path.empty()) path = want;
    FileHandle fd(plat_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd < 0) {
        db_error(DB_ERR_CREATE, {want.c_str()});
        return -1;
    }
    // A table being replaced is first taken alone: another program that
    // has it open keeps it as it is.
    if (lock_table_alone(fd) != 0) {
        db_error(DB_ERR_LOCK, {want.c_str(), "In use by another program"});
        return -1;
    }
    // Nothing written to an older table of that name carries over.
    plat_unlink((path + ".wal").c_str());
    const bool ok = plat_ftruncate(fd, 0) == 0 && write_at(fd, hdr.data(), hdr.size(), 0);
    fd.reset(); // and its locks: the table opens below
    if (!ok) {
        db_error(DB_ERR_CREATE, {want.c_str()});
        return -1;
    }
    if (memo) {
        // The memo file that goes with a version 0x83 table: block 0 only,
        // next free block 1.
        std::string dbt = path.substr(0, path.size() - 4) + (path.back() == 'f' ? ".dbt" : ".DBT");
        unsigned char m[kBlock];
        dbt_encode_empty(m);
        FileHandle mfd(plat_open(dbt.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (mfd < 0 || !write_at(mfd, m, sizeof m, 0)) {
            db_error(DB_ERR_CREATE, {dbt.c_str()});
            return -1;
        }
    }
    return db_open(want.c_str());
}

uint16_t dbi::next_generation(uint16_t g) {
    return g == 0xFFFF ? 1 : uint16_t(g + 1);
}

namespace {

// The pack journal ("<table file>.pack"). It names the table state it was
// made from and carries checksums, so that only a journal of this table,
// whole, is ever carried out:
//    0  8  magic "CRPACK3\0"
//    8  4  records kept            12  4  record length
//   16  4  header length           20  4  the generation the pack moves to
//   24  4  the table's record count before the pack
//   28  4  the table's generation before the pack
//   32  8  checksum of the table's header as it was, but for the bytes a
//          pack changes (1-7, the date and count; 12-13, the generation)
//   40  8  checksum of the records kept     48  8  checksum of the sums list
//   56  8  checksum of bytes 0-55
//   64     the records kept, in order
//          the sums list: the records of the table before the pack (the
//          file from the header's end to the last record's end) cut at each
//          multiple of 512 bytes of the file, and for each piece the low 32
//          bits of its checksum. A power cut while the records move may
//          leave each 512-byte sector of the file old or new, apart.
//          the closing mark "CRPACKOK"
// Each part is on the disk before the next: the records and the list, then
// the head and the mark, then the table is changed.
const char kPackMagic[8] = {'C', 'R', 'P', 'A', 'C', 'K', '3', 0};
const char kPackDone[8] = {'C', 'R', 'P', 'A', 'C', 'K', 'O', 'K'};
constexpr long long kPackHead = 64;
constexpr uint64_t kPackSeed = 0x13198A2E03707344ULL;

uint64_t header_sum(const unsigned char* h, size_t hdrlen) {
    uint64_t sum = checksum(h, 1, kPackSeed);
    sum = checksum(h + 8, 4, sum);
    return checksum(h + 14, hdrlen - 14, sum);
}

uint32_t piece_sum32(const char* p, size_t len) {
    return uint32_t(checksum(p, len, kPackSeed));
}

constexpr long long kSector = 512;

// The pieces of the records' part of the file [from, to), cut at every
// multiple of kSector: how many, and where piece i starts.
long long pieces(long long from, long long to) {
    return to <= from ? 0 : (to - 1) / kSector - from / kSector + 1;
}
long long piece_start(long long from, long long i) {
    return i == 0 ? from : (from / kSector + i) * kSector;
}

struct Journal {
    uint32_t kept = 0, reclen = 0, hdrlen = 0, count = 0;
    uint16_t gen_after = 0, gen_before = 0;
    uint64_t header = 0, records = 0, sums = 0;
    long long sums_at() const { return kPackHead + (long long)kept * reclen; }
    long long nsums() const { return pieces(hdrlen, hdrlen + (long long)count * reclen); }
    long long size() const { return sums_at() + 4LL * nsums() + 8; }
};

void journal_head(const Journal& j, unsigned char* h) {
    std::memset(h, 0, kPackHead);
    std::memcpy(h, kPackMagic, 8);
    put32(h + 8, j.kept);
    put32(h + 12, j.reclen);
    put32(h + 16, j.hdrlen);
    put32(h + 20, j.gen_after);
    put32(h + 24, j.count);
    put32(h + 28, j.gen_before);
    std::memcpy(h + 32, &j.header, 8);
    std::memcpy(h + 40, &j.records, 8);
    std::memcpy(h + 48, &j.sums, 8);
    uint64_t own = checksum(h, 56, kPackSeed);
    std::memcpy(h + 56, &own, 8);
}

// Copies the records of a complete pack journal into the table, sets the
// count and the generation and cuts the file. Safe to repeat.
bool pack_apply(Table& t, int jfd, uint32_t kept, uint16_t generation) {
    // Every record may move and the file is cut: nothing cached holds.
    cache_drop(t);
    // Each write ends on a multiple of kSector of the file (the last one
    // aside), as a write cut short by a kill does (at a page's end) and as a
    // power cut leaves the sectors: every piece the journal's list sums is
    // then wholly old or wholly new, which is what the journal is checked
    // against when the pack is finished at the next open.
    constexpr long long kChunk = 1 << 20; // a multiple of kSector
    static_assert(kChunk % kSector == 0);
    std::vector<char> buf(static_cast<size_t>(kChunk));
    const long long from = t.hdrlen, to = from + (long long)kept * t.reclen;
    long long counted = 0; // records reported to the progress line
    for (long long at = from; at < to;) {
        const long long next = std::min(to, (at / kChunk + 1) * kChunk);
        const size_t bytes = size_t(next - at);
        if (!read_at(jfd, buf.data(), bytes, kPackHead + (at - from)) ||
            !write_at(t.fd, buf.data(), bytes, at)) {
            db_error(DB_ERR_WRITE, {t.name.c_str()});
            return false;
        }
        at = next;
        const long long done = (at - from) / t.reclen;
        progress_add(done - counted);
        counted = done;
    }
    // The records on the disk before the count that takes them in.
    if (!sync_file(t.fd, t.name)) return false;
    t.count = kept;
    unsigned char h[14] = {};
    if (!read_at(t.fd, h, sizeof h, 0)) {
        db_error(DB_ERR_READ, {t.name.c_str()});
        return false;
    }
    dbf_encode_count(h, t.version, kept, generation);
    unsigned char eofb = 0x1A;
    long long end = t.hdrlen + (long long)kept * t.reclen;
    // The count comes down, on the disk, before the mark after the last
    // record lands on the flag of the first record past it and the file is
    // cut: a count the file cannot hold never appears, nor a record the
    // count takes in with a damaged flag.
    if (!write_at(t.fd, h, sizeof h, 0) || plat_sync(t.fd) != 0 || !write_at(t.fd, &eofb, 1, end) ||
        plat_ftruncate(t.fd, end + 1) != 0) {
        db_error(DB_ERR_WRITE, {t.name.c_str()});
        return false;
    }
    if (!sync_file(t.fd, t.name)) return false;
    t.generation = generation;
    t.header_dirty = false;
    cache_drop(t);
    return true;
}

// Reads a journal's head: false when it is not one of ours, whole.
bool read_journal_head(int jfd, Journal* j) {
    unsigned char h[kPackHead];
    if (!read_at(jfd, h, kPackHead, 0) || std::memcmp(h, kPackMagic, 8) != 0) return false;
    uint64_t own;
    std::memcpy(&own, h + 56, 8);
    if (checksum(h, 56, kPackSeed) != own) return false;
    j->kept = get32(h + 8);
    j->reclen = get32(h + 12);
    j->hdrlen = get32(h + 16);
    j->gen_after = uint16_t(get32(h + 20));
    j->count = get32(h + 24);
    j->gen_before = uint16_t(get32(h + 28));
    std::memcpy(&j->header, h + 32, 8);
    std::memcpy(&j->records, h + 40, 8);
    std::memcpy(&j->sums, h + 48, 8);
    return j->reclen > 0 && j->kept <= j->count;
}

// Whether a whole journal belongs to table t as it is now: made from this
// table, and the table either as the pack found it, or part way through
// moving the records, or with them all moved (each record either as it was
// or as the journal has it). Its records and list are checked against
// their sums on the way.
bool journal_matches(Table& t, int jfd, const Journal& j) {
    if (j.reclen != uint32_t(t.reclen) || j.hdrlen != uint32_t(t.hdrlen)) return false;
    std::vector<unsigned char> hdr(size_t(t.hdrlen));
    if (!read_at(t.fd, hdr.data(), hdr.size(), 0) || header_sum(hdr.data(), hdr.size()) != j.header)
        return false;
    const uint32_t count = get32(hdr.data() + 4);
    const uint16_t gen = get16(hdr.data() + 12);
    const bool before = count == j.count && gen == j.gen_before;
    const bool after = count == j.kept && gen == j.gen_after;
    if (!before && !after) return false;
    // Each piece of the file holds what the journal moves there, or what
    // it held before (by checksum); the pieces past the records kept are as
    // they were while the count is the old one, and are not looked at once
    // it has come down (the file is cut there).
    const long long from = t.hdrlen;
    const long long to = from + (long long)j.count * t.reclen;
    const long long moved = from + (long long)j.kept * t.reclen; // end of what moves
    const long long end = before ? to : moved;
    const long long size = file_size(t.fd);
    const long long n = pieces(from, to);
    const size_t rl = size_t(t.reclen);
    constexpr long long kBatch = 2048; // pieces read at once
    std::vector<char> mine(size_t(kBatch * kSector)), theirs(size_t(kBatch * kSector));
    std::vector<unsigned char> sums(size_t(kBatch) * 4);
    uint64_t rsum = kPackSeed, lsum = kPackSeed;
    for (long long first = 0; first < n; first += kBatch) {
        const long long m = std::min(kBatch, n - first);
        const long long a = piece_start(from, first);
        const long long b = first + m < n ? piece_start(from, first + m) : to;
        const long long held = std::min(b, end);
        const long long jb = std::min(b, moved);
        if (!read_at(jfd, sums.data(), size_t(4 * m), j.sums_at() + 4 * first) ||
            (held > a && (size < held || !read_at(t.fd, mine.data(), size_t(held - a), a))) ||
            (jb > a && !read_at(jfd, theirs.data(), size_t(jb - a), kPackHead + (a - from))))
            return false;
        for (long long i = 0; i < m; ++i)
            lsum = checksum(sums.data() + 4 * i, 4, lsum);
        for (long long i = 0; i < m; ++i) {
            const long long pa = piece_start(from, first + i);
            const long long pb = first + i + 1 < n ? piece_start(from, first + i + 1) : to;
            if (pa >= end) break;
            const char* cur = mine.data() + (pa - a);
            const long long new_end = std::min(pb, moved);
            if (new_end > pa &&
                std::memcmp(cur, theirs.data() + (pa - a), size_t(new_end - pa)) == 0)
                continue;
            if (pb > held || piece_sum32(cur, size_t(pb - pa)) != get32(sums.data() + 4 * i))
                return false;
        }
    }
    // The records kept, summed a record at a time as they were written.
    std::vector<char> rec(rl);
    for (uint32_t i = 0; i < j.kept; ++i) {
        if ((i & 4095) == 0) {
            const uint32_t m = std::min<uint32_t>(4096, j.kept - i);
            theirs.resize(size_t(m) * rl);
            if (!read_at(jfd, theirs.data(), theirs.size(), kPackHead + (long long)i * rl))
                return false;
        }
        rsum = checksum(theirs.data() + size_t(i & 4095) * rl, rl, rsum);
    }
    return rsum == j.records && lsum == j.sums;
}

// A journal that may not be carried out goes aside, under a name of its
// own, for whoever wants to look at it; the table is left as it is.
bool set_journal_aside(const std::string& jn, const char* why) {
    std::string aside;
    for (int i = 0; i < 1000; ++i) {
        aside = jn + (i == 0 ? std::string(".bad") : ".bad" + std::to_string(i));
        struct stat st;
        if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) break;
    }
    if (plat_rename(jn.c_str(), aside.c_str()) != 0) {
        db_error(DB_ERR_REMOVE, {jn.c_str()});
        return false;
    }
    plat_sync_dir(jn);
    db_error(DB_ERR_OPEN, {jn.c_str(), why, "Not carried out; the table is left as it was.",
                           "Kept as:", aside.c_str()});
    return true;
}

} // namespace

namespace dbi {

std::string pack_journal_name(const Table& t) {
    return t.path + ".pack";
}

uint16_t read_generation(const Table& t) {
    unsigned char g[2] = {0, 0};
    return read_at(t.fd, g, 2, 12) ? get16(g) : t.generation;
}

bool pack_recover(Table& t) {
    std::string jn = pack_journal_name(t);
    FileHandle journal_file(::open(jn.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const int jfd = journal_file; // closes on every return
    if (jfd < 0) {
        if (errno == ENOENT) {
            // Another program opening at once has seen to it: the count and
            // the generation read before it did are no longer the table's,
            // and an index stamped with the old generation must be rebuilt.
            unsigned char h[8];
            if (read_at(t.fd, h, 8, 0)) t.count = get32(h + 4);
            t.generation = read_generation(t);
            return true;
        }
        // A link or something else planted under the name is no journal of
        // ours: said, left alone, and the table opens as it is.
        const bool planted = errno == ELOOP;
        report_side_file(DB_ERR_OPEN, jn);
        return planted;
    }
    const long long size = file_size(jfd);
    char tail[8] = {};
    const bool marked = size >= kPackHead + 8 && read_at(jfd, tail, 8, size - 8) &&
                        std::memcmp(tail, kPackDone, 8) == 0;
    // Without its closing mark a journal was cut short before the table was
    // touched (the mark is on the disk before the first record moves): it
    // is dropped. With it, only a whole journal made from this table as it
    // stands is carried out: the pack may have begun to move records.
    if (marked) {
        Journal j;
        const char* why = nullptr;
        if (!read_journal_head(jfd, &j) || size != j.size())
            why = "The pack journal is damaged.";
        else if (!journal_matches(t, jfd, j))
            why = "The pack journal was not made from this table as it is.";
        if (why) return set_journal_aside(jn, why);
        // Its new generation tells every index built before it that it is
        // out of date.
        if (!pack_apply(t, jfd, j.kept, j.gen_after)) return false;
    }
    if (plat_unlink(jn.c_str()) != 0 && errno != ENOENT) {
        db_error(DB_ERR_REMOVE, {jn.c_str()});
        return false;
    }
    plat_sync_dir(jn);
    return true;
}

} // namespace dbi

int db_lock_exclusive() {
    Table* t = cur();
    if (!t) {
        db_error(DB_ERR_NO_DATABASE);
        return -1;
    }
    if (t->lock.alone()) return 0;
    if (db_flush(g_current) != 0) return -1;
    // A whole-table lock this program holds already does not stand in the
    // way (it is on the same open file description).
    int r = lock_table_alone(t->fd);
    if (r != 0) return r;
    const bool was_whole = t->lock.whole();
    t->lock.set(TableLock::Alone);
    if (!was_whole) refresh_all(*t); // what others wrote meanwhile
    return 0;
}

namespace {

// Whether a file was opened for writing (a file that may not be written is
// opened for reading only).
bool opened_for_writing(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

// The pack writes the table and each of its open indexes (its journal is
// made first, before any change): each must be open for writing. Reported
// (160, the file's name) when one is not.
bool pack_can_write(const Table& t) {
    if (!opened_for_writing(t.fd)) {
        db_error(DB_ERR_WRITE, {t.name.c_str()});
        return false;
    }
    for (int h : t.indexes)
        if (const Index* x = index(h); x && !opened_for_writing(x->fd)) {
            db_error(DB_ERR_WRITE, {x->name.c_str()});
            return false;
        }
    return true;
}

} // namespace

long db_pack() {
    Table* t = cur();
    if (!t) {
        db_error(DB_ERR_NO_DATABASE);
        return -1;
    }
    if (db_flush(g_current) != 0) return -1;
    // Records move: no other program may have the table open meanwhile.
    if (int r = db_lock_exclusive(); r != 0) {
        if (r == -2) db_error(DB_ERR_LOCK, {t->name.c_str(), "In use by another program"});
        return -1;
    }
    // Every file the pack writes can be written, or nothing is begun: a
    // pack that fails has changed nothing and left nothing to be finished.
    if (!pack_can_write(*t)) return -1;
    try {
        // The records kept go to a journal first; only once it is complete
        // are they moved down in the table, so a pack cut short either left
        // the table as it was or is finished when the table is next opened.
        // The journal goes once the indexes open here are rebuilt; the new
        // generation marks every other index of the table out of date.
        std::string jn = pack_journal_name(*t);
        // A fresh file each time, with the table's permissions: an older
        // one (or anything planted under the name) is not written through.
        struct stat lst;
        if (::lstat(jn.c_str(), &lst) == 0 && !S_ISREG(lst.st_mode)) {
            errno = ELOOP;
            report_side_file(DB_ERR_CREATE, jn);
            return -1;
        }
        if (plat_unlink(jn.c_str()) != 0 && errno != ENOENT) {
            db_error(DB_ERR_REMOVE, {jn.c_str()});
            return -1;
        }
        FileHandle journal_file = open_side_file(*t, jn, true); // closes on every return
        if (journal_file < 0) {
            report_side_file(DB_ERR_CREATE, jn);
            return -1;
        }
        const int jfd = journal_file;
        Journal j;
        j.reclen = uint32_t(t->reclen);
        j.hdrlen = uint32_t(t->hdrlen);
        j.count = t->count;
        j.gen_before = read_generation(*t);
        {
            std::vector<unsigned char> hdr(size_t(t->hdrlen));
            if (!read_at(t->fd, hdr.data(), hdr.size(), 0)) {
                db_error(DB_ERR_READ, {t->name.c_str()});
                return -1;
            }
            j.header = header_sum(hdr.data(), hdr.size());
        }
        const size_t rl = size_t(t->reclen);
        const size_t per = std::max<size_t>(1, (1 << 20) / rl);
        std::vector<char> in(per * rl), out;
        std::vector<unsigned char> sums; // the list, written last
        out.reserve(in.size());
        uint32_t kept = 0;
        long long joff = kPackHead;
        uint64_t rsum = kPackSeed, lsum = kPackSeed;
        // Each record is read once and each one kept is written twice.
        ProgressScope progress("packing records", 2LL * t->count);
        for (uint32_t first = 0; first < t->count; first += uint32_t(per)) {
            size_t m = std::min<size_t>(per, t->count - first);
            progress_add((long long)m);
            if (!read_at(t->fd, in.data(), m * rl, t->hdrlen + (long long)first * t->reclen)) {
                db_error(DB_ERR_READ, {t->name.c_str()});
                return -1;
            }
            out.clear();
            for (size_t i = 0; i < m; ++i) {
                const char* r = in.data() + i * rl;
                if (r[0] == '*') continue;
                out.insert(out.end(), r, r + t->reclen);
                rsum = checksum(r, rl, rsum);
                ++kept;
            }
            if (!out.empty() && !write_at(jfd, out.data(), out.size(), joff)) {
                db_error(DB_ERR_WRITE, {jn.c_str()});
                return -1;
            }
            joff += (long long)out.size();
        }
        j.kept = kept;
        {
            // The pieces of the records' part of the file as they are.
            const long long from = t->hdrlen, to = from + (long long)t->count * t->reclen;
            const long long n = pieces(from, to);
            sums.resize(size_t(4 * n));
            std::vector<char> buf;
            constexpr long long kBatch = 2048;
            for (long long first = 0; first < n; first += kBatch) {
                const long long m = std::min(kBatch, n - first);
                const long long a = piece_start(from, first);
                const long long b = first + m < n ? piece_start(from, first + m) : to;
                buf.resize(size_t(b - a));
                if (!read_at(t->fd, buf.data(), buf.size(), a)) {
                    db_error(DB_ERR_READ, {t->name.c_str()});
                    return -1;
                }
                for (long long i = 0; i < m; ++i) {
                    const long long pa = piece_start(from, first + i);
                    const long long pb = first + i + 1 < n ? piece_start(from, first + i + 1) : to;
                    put32(sums.data() + 4 * (first + i),
                          piece_sum32(buf.data() + (pa - a), size_t(pb - pa)));
                }
            }
        }
        if (!sums.empty() && !write_at(jfd, sums.data(), sums.size(), j.sums_at())) {
            db_error(DB_ERR_WRITE, {jn.c_str()});
            return -1;
        }
        for (size_t i = 0; i < sums.size(); i += 4)
            lsum = checksum(sums.data() + i, 4, lsum);
        uint16_t generation = next_generation(j.gen_before);
        j.gen_after = generation;
        j.records = rsum;
        j.sums = lsum;
        unsigned char h[kPackHead];
        journal_head(j, h);
        if (!sync_file(jfd, jn)) return -1;
        if (!write_at(jfd, h, sizeof h, 0) || !write_at(jfd, kPackDone, 8, j.size() - 8)) {
            db_error(DB_ERR_WRITE, {jn.c_str()});
            return -1;
        }
        // Complete, and on the disk, before the first record moves.
        if (!sync_file(jfd, jn)) return -1;
        if (!pack_apply(*t, jfd, kept, generation)) return -1;
        t->recno = 0;
        t->base_recno = 0;
        std::fill(t->rec.begin(), t->rec.end(), ' ');
        std::vector<Index*> xs;
        for (int xh : t->indexes)
            if (Index* x = index(xh)) xs.push_back(x);
        if (!rebuild(*t, xs)) return -1;
        if (plat_unlink(jn.c_str()) != 0) {
            db_error(DB_ERR_REMOVE, {jn.c_str()});
            return -1;
        }
        // Gone for good before anything else changes the table.
        plat_sync_dir(jn);
        return long(kept);
    } catch (const std::bad_alloc&) {
        db_error(DB_ERR_SORT_MEMORY, {t->name.c_str()});
        return -1;
    } catch (const std::exception&) {
        db_error(DB_ERR_WRITE, {t->name.c_str()});
        return -1;
    }
}
