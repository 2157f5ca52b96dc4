// The page cache of table records: one pool of 4 KB pages of .DBF files,
// shared by every open table and bounded whatever the tables' sizes, with
// the least recently used page given up first.
//
// A table's pages are kept while it is locked whole by this process (no
// other program can then write to it: each writer holds a lock inside the
// table's region while it writes), and between locks while its file is as
// this program last saw it (seen.cpp); every write of our own goes through
// cache_forget first. Whoever finds the file changed by another program
// calls cache_drop, so nothing read before is trusted afterwards. Records
// read in index order lie all over the file; the pages let the neighbours
// of a record (read soon after, by the next group of an index walk) come
// without a system call each.
// A page is read whole on its second miss in a short while, or when the
// misses run over consecutive pages (a walk in record order), which reads
// several pages with one call; reads that never come back to a page cost
// what they cost without the cache. A long walk in index order is read
// ahead instead (the walk read-ahead below), under the same rules.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "dbase/error_hook.h"
#include "dbase/internal.h"

namespace dbi {

namespace {

constexpr long long kPage = 4096;
constexpr size_t kPages = 2048; // 8 MB in all
constexpr int kReadAhead = 16;  // pages read at once by a walk in record order

struct Slot {
    uint64_t key = 0;   // table serial and page number, see key_of
    uint32_t valid = 0; // bytes of the page the file held when read
    int prev = -1, next = -1;
    std::unique_ptr<char[]> data;
};

struct Pool {
    std::vector<Slot> slots;
    // Where each cached page is (key 0 is an empty place; serials start at
    // 1, so no page has key 0): four places for each page the pool holds.
    SlotMap where{kPages * 4};
    // Keys of pages missed lately, one place for each of a spread of keys
    // (a later miss takes the place over).
    static constexpr size_t kMissed = 2048;
    std::vector<uint64_t> missed = std::vector<uint64_t>(kMissed);
    static size_t missed_place(uint64_t key) {
        return size_t((key * 0xD6E8FEB86659FD93ull) >> 40) & (kMissed - 1);
    }
    std::vector<int> free;
    int head = -1, tail = -1; // most and least recently used
};

Pool& pool() {
    static Pool p;
    return p;
}

uint64_t key_of(const Table& t, long long page) {
    return uint64_t(t.serial) << 40 | uint64_t(page);
}

void unlink(Pool& p, int i) {
    Slot& s = p.slots[size_t(i)];
    if (s.prev >= 0)
        p.slots[size_t(s.prev)].next = s.next;
    else
        p.head = s.next;
    if (s.next >= 0)
        p.slots[size_t(s.next)].prev = s.prev;
    else
        p.tail = s.prev;
    s.prev = s.next = -1;
}

void push_front(Pool& p, int i) {
    Slot& s = p.slots[size_t(i)];
    s.prev = -1;
    s.next = p.head;
    if (p.head >= 0) p.slots[size_t(p.head)].prev = i;
    p.head = i;
    if (p.tail < 0) p.tail = i;
}

void release(Pool& p, int i) {
    unlink(p, i);
    p.where.erase(p.slots[size_t(i)].key);
    p.free.push_back(i);
}

// A slot for a new page: a free one, a new one while the pool is not full,
// else the least recently used page's. Not yet in the map or the list.
int take_slot(Pool& p) {
    if (!p.free.empty()) {
        int i = p.free.back();
        p.free.pop_back();
        return i;
    }
    if (p.slots.size() < kPages) {
        p.slots.emplace_back();
        p.slots.back().data = std::make_unique<char[]>(size_t(kPage));
        return int(p.slots.size()) - 1;
    }
    int i = p.tail;
    unlink(p, i);
    p.where.erase(p.slots[size_t(i)].key);
    return i;
}

// Reads pages first .. first+n-1 of t into fresh slots with one call;
// returns the slot of the first page, or -1 when nothing could be read.
int fill(Pool& p, Table& t, long long first, int n) {
    int idx[kReadAhead];
    iovec iov[kReadAhead];
    for (int k = 0; k < n; ++k) {
        idx[k] = take_slot(p);
        iov[k].iov_base = p.slots[size_t(idx[k])].data.get();
        iov[k].iov_len = size_t(kPage);
    }
    ssize_t got = plat_preadv(t.fd, iov, n, first * kPage);
    int result = -1;
    for (int k = 0; k < n; ++k) {
        long long have = got - (long long)k * kPage;
        if (have <= 0) {
            p.free.push_back(idx[k]);
            continue;
        }
        Slot& s = p.slots[size_t(idx[k])];
        s.key = key_of(t, first + k);
        // A page read ahead may be held already: the fresh copy replaces it.
        int old = p.where.find(s.key);
        if (old >= 0) release(p, old);
        s.valid = uint32_t(std::min(have, kPage));
        p.where.put(s.key, idx[k]);
        push_front(p, idx[k]);
        if (k == 0) result = idx[k];
    }
    // The first page was taken last to the front: put it there, as the one
    // wanted now.
    if (result >= 0 && p.head != result) {
        unlink(p, result);
        push_front(p, result);
    }
    return result;
}

} // namespace

bool cached_read(Table& t, char* buf, size_t n, long long off) {
    Pool& p = pool();
    while (n > 0) {
        long long page = off / kPage;
        long long at = off - page * kPage;
        size_t part = size_t(std::min<long long>((long long)n, kPage - at));
        int i = p.where.find(key_of(t, page));
        if (i >= 0 && p.slots[size_t(i)].valid < at + (long long)part) {
            // The page was read when the file ended inside it.
            release(p, i);
            i = -1;
        }
        if (i < 0) {
            // A page is only read whole once it has been missed before
            // (it is among the recent misses) or the misses run in record
            // order; a first miss reads just the bytes asked for, so that
            // reads all over a large file cost no more than without a cache.
            const uint64_t key = key_of(t, page);
            uint64_t& seen = p.missed[p.missed_place(key)];
            const bool in_order = page == t.last_miss + 1;
            t.last_miss = page;
            if (!in_order && seen != key) {
                // All that is left is read at once: a record that runs on
                // into the next page is not a walk in record order.
                seen = key;
                t.last_hit = false;
                return read_at(t.fd, buf, n, off);
            }
            t.last_hit = false;
            i = fill(p, t, page, in_order ? kReadAhead : 1);
            // The walk in record order goes on at the page after those read.
            if (in_order) t.last_miss = page + kReadAhead - 1;
            if (i < 0 || p.slots[size_t(i)].valid < at + (long long)part) return false;
        } else {
            t.last_hit = true;
            if (p.head != i) {
                unlink(p, i);
                push_front(p, i);
            }
        }
        std::memcpy(buf, p.slots[size_t(i)].data.get() + at, part);
        buf += part;
        n -= part;
        off += (long long)part;
    }
    return true;
}

void cache_prefetch(Table& t, long long off, size_t n) {
    Pool& p = pool();
    long long page = off / kPage;
    int i = p.where.find(key_of(t, page));
    if (i < 0) return;
    const char* d = p.slots[size_t(i)].data.get();
    long long end = std::min<long long>(off + (long long)n, (page + 1) * kPage);
    for (long long at = off; at < end; at += 64)
        __builtin_prefetch(d + (at - page * kPage));
    __builtin_prefetch(d + (end - 1 - page * kPage));
}

// ------------------------------------------------------------ walk read-ahead
//
// An index walk over a table larger than the pool reaches its records in an
// order that has nothing to do with where they lie, so that nearly every
// record would cost a read call of its own. Instead the next records of the
// index are listed (the cursor stepped ahead and put back) and read in file
// order: each stretch of the file that holds some of them is read with one
// call and the records copied out, or, where they lie far apart, read record
// by record, whichever costs less. The list grows from a few records to a
// bounded number of bytes, so that a short walk (a screenful of the browser)
// reads little it does not use and a long one goes to the file about once
// for each stretch it needs.
//
// A long walk keeps two lists: the one it is reaching and the one after it,
// which reader threads fill meanwhile (each stretch read by one of them;
// nothing else is shared), so that the reads of a table far larger than
// the lists cost the walk little time. The cursor is left where the second
// list ends, so the next listing starts there instead of stepping through
// it again, and the index's block cache is made to hold the leaves between
// the walk and that point, so the walk does not read them a second time.
// Memory stays within kAheadBytes of records whatever the table's size.

// A walk over a table of fewer bytes of records reads it on its own thread,
// faster than threads can be started for it.
long long g_threaded_table = 32ll << 20;

// A walk over a table of at most this many bytes of records is not read
// ahead: the table's view maps the whole file in a few windows (its pages
// are in the system's cache after the first walk), and records and leaves
// are copied from there, with a call only for the first read in each
// window. Listing and reading ahead would read the file over again for
// each list, into fresh memory. The view's pages count towards the
// resident size, so only small tables go this way.
long long g_mapped_table = 16ll << 20;

struct AheadBatch {
    std::vector<uint32_t> recnos; // in the order the walk reaches them
    std::vector<char> valid;      // 0: forgotten since it was read
    std::vector<char> images;     // reclen bytes for each slot
    // The slots by stretch of the file: entries[starts[w] .. starts[w+1])
    // are the slots whose records start in stretch w.
    std::vector<uint32_t> starts, entries;
    size_t leaves = 0; // of the index, stepped into while listing it
};

struct WalkAhead {
    const Index* index = nullptr; // the index walked
    int dir = 0;                  // and the direction
    size_t pos = 0;               // the slot of `cur` the walk reaches next
    size_t next_batch = 0;        // records to list the next time
    int last_dir = 0;             // the direction of the last step not listed
    AheadBatch cur;               // the list the walk is reaching
    AheadBatch after;             // the list after it, while has_after
    bool has_after = false;
    // The cursor on the last entry of `after` (empty: not known).
    std::vector<std::pair<uint32_t, int>> resume;
    std::vector<std::thread> readers; // filling `after`
    // A description of the table file of each reader's own, opened when
    // first needed: threads reading through one description contend for
    // its reference count at every call.
    std::vector<FileHandle> fds;
    int reader_fd = -1; // the table's descriptor they were opened from
    void wait() {
        for (auto& r : readers)
            r.join();
        readers.clear();
    }
    ~WalkAhead() { wait(); }
};

namespace {

constexpr size_t kAheadBytes = 10u << 20; // records held ahead of a walk, both lists
constexpr long long kStretch = 256 << 10; // bytes read at once at most
constexpr size_t kFirstBatch = 32;
constexpr size_t kThreadedBatch = 8192; // lists at least this long are read by threads
// Records at least this far apart on average are read one by one: a read
// call costs about as much as copying this many bytes more.
constexpr long long kSparse = 8192;

// The threads the engine's long work may use: COSTREL_THREADS when set
// (1 keeps everything on the calling thread), else the processors, at most 8.
size_t work_threads() {
    static const size_t n = [] {
        if (const char* e = std::getenv("COSTREL_THREADS"); e && std::atoi(e) > 0)
            return size_t(std::atoi(e));
        const unsigned hw = std::thread::hardware_concurrency();
        return size_t(std::clamp(hw == 0 ? 1u : hw, 1u, 8u));
    }();
    return n;
}

long long record_offset(const Table& t, uint32_t r) {
    return t.hdrlen + (long long)(r - 1) * t.reclen;
}

// Sorts the slots of b by stretch and sizes its images; the reading itself
// is read_stretches'.
size_t prepare_batch(const Table& t, AheadBatch& b, long long size) {
    const size_t n = b.recnos.size();
    const size_t rl = size_t(t.reclen);
    // Grown by a fresh allocation, the old one freed first: its records are
    // of no more use, and the peak stays that of the larger one alone.
    if (b.images.size() < n * rl) {
        std::vector<char>().swap(b.images);
        b.images.resize(n * rl);
    }
    b.valid.assign(n, 1);
    const size_t stretches = size_t(std::max<long long>(size, 1) / kStretch) + 1;
    b.starts.assign(stretches + 1, 0);
    b.entries.resize(n);
    // A record past the file's end (which the count does not allow) goes
    // in the last stretch and is found past the end there.
    auto stretch_of = [&](uint32_t r) {
        return std::min(stretches - 1, size_t(record_offset(t, r) / kStretch));
    };
    for (size_t i = 0; i < n; ++i)
        ++b.starts[stretch_of(b.recnos[i]) + 1];
    for (size_t k = 1; k <= stretches; ++k)
        b.starts[k] += b.starts[k - 1];
    std::vector<uint32_t> at(b.starts.begin(), b.starts.end() - 1);
    for (size_t i = 0; i < n; ++i)
        b.entries[at[stretch_of(b.recnos[i])]++] = uint32_t(i);
    return stretches;
}

// Reads the records of every stretch k of b with k % step == first, from
// fd (the table file). Touches only those stretches' slots, so threads may
// share a batch.
void read_stretches(const Table& t, int fd, AheadBatch& b, long long size, size_t first,
                    size_t step) {
    const size_t rl = size_t(t.reclen);
    const size_t stretches = b.starts.size() - 1;
    std::vector<char> buf;
    for (size_t k = first; k < stretches; k += step) {
        const uint32_t s = b.starts[k], e = b.starts[k + 1];
        if (s == e) continue;
        long long lo = LLONG_MAX, hi = 0;
        for (uint32_t j = s; j < e; ++j) {
            const long long off = record_offset(t, b.recnos[b.entries[j]]);
            lo = std::min(lo, off);
            hi = std::max(hi, off + t.reclen);
        }
        hi = std::min(hi, size);
        const bool sparse = (hi - lo) / (long long)(e - s) > kSparse;
        bool have = false;
        if (!sparse && hi > lo) {
            buf.resize(size_t(hi - lo));
            have = read_at(fd, buf.data(), buf.size(), lo);
        }
        for (uint32_t j = s; j < e; ++j) {
            const uint32_t slot = b.entries[j];
            const long long off = record_offset(t, b.recnos[slot]);
            char* dst = b.images.data() + size_t(slot) * rl;
            if (off + t.reclen > hi)
                b.valid[slot] = 0; // past the end of the file: read as usual
            else if (have)
                std::memcpy(dst, buf.data() + (off - lo), rl);
            else
                b.valid[slot] = read_at(fd, dst, rl, off);
        }
    }
}

bool threaded_table(const Table& t) {
    return (long long)t.count * t.reclen >= g_threaded_table;
}

// The descriptor reader k of w reads the table file through: one of its
// own where it can be had, else the table's.
int reader_fd(const Table& t, WalkAhead& w, size_t k) {
    if (w.reader_fd != t.fd) {
        w.fds.clear();
        w.reader_fd = t.fd;
    }
    while (w.fds.size() <= k) {
        // A new description of the same file (not a copy of the
        // descriptor, which would share its description); the locks, held
        // by the table's own description, are not touched by it.
        const std::string self = "/proc/self/fd/" + std::to_string(int(t.fd));
        w.fds.emplace_back(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    }
    return w.fds[k] >= 0 ? int(w.fds[k]) : int(t.fd);
}

// Reads batch b: on this thread alone when it is short or threads are not
// to be used, else on reader threads, which `readers` receives (the caller
// joins them) or which are joined here when readers is null.
void fill_batch(Table& t, WalkAhead& w, AheadBatch& b, std::vector<std::thread>* readers) {
    const long long size = file_size(t.fd);
    const size_t stretches = prepare_batch(t, b, size);
    const size_t threads = std::min(work_threads(), stretches);
    std::vector<std::thread> own;
    std::vector<std::thread>& pool = readers ? *readers : own;
    size_t started = 0;
    if (threads > 1 && b.recnos.size() >= kThreadedBatch && threaded_table(t)) {
        try {
            for (; started < threads; ++started)
                pool.emplace_back(read_stretches, std::cref(t), reader_fd(t, w, started),
                                  std::ref(b), size, started, threads);
        } catch (const std::exception&) {
            // No more threads: what has none of its own is read here.
        }
    }
    if (started == 0) {
        read_stretches(t, t.fd, b, size, 0, 1);
    } else {
        for (size_t j = started; j < threads; ++j)
            read_stretches(t, t.fd, b, size, j, threads);
    }
    for (auto& r : own)
        r.join();
}

// Steps the cursor of x on from where it is, adding up to `count` records to
// list (those the count allows); faults met on the way are left for the walk
// to report when it gets there.
// Returns the leaves it stepped into.
size_t list_ahead(Table& t, Index& x, int dir, size_t count, std::vector<uint32_t>& list) {
    std::vector<DbDeferredError> ahead_of_time;
    db_defer_errors(&ahead_of_time);
    // The leaves are read once each, in order: with calls, not through the
    // index file's view, where they would only add to the resident size.
    x.listing = true;
    uint32_t r;
    size_t leaves = 0;
    uint32_t leaf = x.cursor.empty() ? 0 : x.cursor.back().first;
    while (list.size() < count && ndx_step(x, dir, &r) == 0 && r >= 1 && r <= t.count) {
        list.push_back(r);
        if (x.cursor.back().first != leaf) {
            leaf = x.cursor.back().first;
            ++leaves;
        }
    }
    ndx_end_listing(x);
    db_defer_errors(nullptr);
    return leaves;
}

// With the cursor on the last entry of w.cur: lists up to count records
// after it into w.after and starts reading them; the cursor is left on the
// last one listed, and w.resume holds it.
void list_after(Table& t, Index& x, WalkAhead& w, size_t count) {
    // The leaves of both lists stay cached, so that the walk does not read
    // them again: as many as the listing of the list in hand met for its
    // records, leaves being seldom full.
    const size_t per_leaf =
        w.cur.leaves > 0 ? std::max<size_t>(1, w.cur.recnos.size() / w.cur.leaves)
                         : size_t(std::max(x.maxkeys, 1));
    const size_t leaves = (w.cur.recnos.size() + count) / per_leaf;
    x.cache_cap = std::max(x.cache_cap, leaves + leaves / 8 + 64);
    x.walked_ahead = true;
    w.after.recnos.clear();
    w.after.leaves = list_ahead(t, x, w.dir, count, w.after.recnos);
    w.resume = x.cursor;
    w.has_after = !w.after.recnos.empty();
    if (w.has_after) fill_batch(t, w, w.after, &w.readers);
}

} // namespace

void walk_ahead(Table& t, Index& x, int dir, uint32_t next) {
    // An entry past the table's end (a damaged index) is the step's to report.
    if (next < 1 || next > t.count) return;
    if ((long long)t.count * t.reclen <= g_mapped_table) return;
    if (!t.ahead) t.ahead = std::make_shared<WalkAhead>();
    WalkAhead& w = *t.ahead;
    const bool same_walk = w.index == &x && w.dir == dir;
    if (same_walk && w.pos < w.cur.recnos.size() && w.cur.recnos[w.pos] == next) return;
    // Single steps to and fro (the browser's arrow keys) are not a walk.
    const bool run = w.last_dir == dir;
    w.last_dir = dir;
    if (!run) return;
    const size_t cap =
        std::max<size_t>(kFirstBatch, kAheadBytes / 2 / size_t(std::max(t.reclen, 1)));
    const auto saved = x.cursor;
    const bool saved_valid = x.path_valid;
    auto put_back = [&] {
        x.cursor = saved;
        x.path_valid = saved_valid;
    };
    if (same_walk && w.pos == w.cur.recnos.size() && w.has_after && w.after.recnos[0] == next) {
        // On into the list read meanwhile; the one after it is listed from
        // where the last listing stopped (checked to be still there), else
        // by stepping through this one.
        w.wait();
        std::swap(w.cur, w.after);
        w.pos = 0;
        w.has_after = false;
        bool positioned = false;
        uint32_t r;
        if (!w.resume.empty()) {
            x.cursor = w.resume;
            x.path_valid = true;
            positioned = ndx_peek(x, 0, &r) && r == w.cur.recnos.back();
        }
        if (!positioned) {
            put_back();
            std::vector<uint32_t> passed;
            list_ahead(t, x, dir, w.cur.recnos.size() - 1, passed);
            positioned = passed.size() == w.cur.recnos.size() - 1;
        }
        if (positioned) list_after(t, x, w, cap);
        put_back();
        return;
    }
    w.wait();
    w.has_after = false;
    w.resume.clear();
    // A walk that left the list before its end (a seek, a change of
    // direction or an index changed under it) starts again with a short one.
    if (!same_walk || w.pos < w.cur.recnos.size() || w.next_batch == 0) w.next_batch = kFirstBatch;
    x.walked_ahead = false;
    w.index = &x;
    w.dir = dir;
    w.pos = 0;
    w.cur.recnos.clear();
    w.cur.recnos.push_back(next);
    w.cur.leaves = 1 + list_ahead(t, x, dir, w.next_batch, w.cur.recnos);
    const bool ended = w.cur.recnos.size() < w.next_batch;
    w.next_batch = std::min(cap, w.next_batch * 2);
    fill_batch(t, w, w.cur, nullptr);
    // A long walk reads its next list while it reaches this one.
    if (!ended && w.next_batch >= kThreadedBatch && work_threads() > 1 && threaded_table(t))
        list_after(t, x, w, w.next_batch);
    put_back();
}

bool walk_reading(const Table& t, const Index& x) {
    return t.ahead && t.ahead->index == &x && t.ahead->cur.recnos.size() >= kThreadedBatch;
}

bool walk_read(Table& t, long n, char* buf) {
    if (!t.ahead) return false;
    WalkAhead& w = *t.ahead;
    if (w.pos >= w.cur.recnos.size() || w.cur.recnos[w.pos] != uint32_t(n)) return false;
    const size_t slot = w.pos++;
    if (!w.cur.valid[slot]) return false;
    std::memcpy(buf, w.cur.images.data() + slot * size_t(t.reclen), size_t(t.reclen));
    return true;
}

namespace {

// Forgets the listed records of b that bytes off..off+len-1 of t's file touch.
void batch_forget(const Table& t, AheadBatch& b, long long off, long long len) {
    if (b.recnos.empty() || b.starts.empty()) return;
    const long long end = off + len; // one past
    if (end <= t.hdrlen) return;
    const long long first = std::max<long long>(0, (off - t.hdrlen) / t.reclen) + 1;
    const long long last = (end - 1 - t.hdrlen) / t.reclen + 1;
    const size_t stretches = b.starts.size() - 1;
    // A record starts at most one record before the bytes it holds.
    const long long from = std::max<long long>(0, off - t.reclen) / kStretch;
    for (size_t k = size_t(from); k < stretches && (long long)k * kStretch < end; ++k)
        for (uint32_t j = b.starts[k]; j < b.starts[k + 1]; ++j) {
            const uint32_t slot = b.entries[j];
            const long long r = b.recnos[slot];
            if (r >= first && r <= last) b.valid[slot] = 0;
        }
}

void walk_forget(Table& t, long long off, long long len) {
    if (!t.ahead || t.reclen <= 0) return;
    WalkAhead& w = *t.ahead;
    // The readers finish first: what they copy may be what is forgotten.
    w.wait();
    batch_forget(t, w.cur, off, len);
    if (w.has_after) batch_forget(t, w.after, off, len);
}

} // namespace

void cache_forget(Table& t, long long off, long long len) {
    t.left_known = false; // the file is written: its state is taken again
    walk_forget(t, off, len);
    Pool& p = pool();
    if (p.where.empty() || len <= 0) return;
    for (long long page = off / kPage; page <= (off + len - 1) / kPage; ++page) {
        int i = p.where.find(key_of(t, page));
        if (i >= 0) release(p, i);
    }
}

void cache_update(Table& t, const void* data, long long off, long long len) {
    t.left_known = false; // the file is written: its state is taken again
    walk_forget(t, off, len);
    Pool& p = pool();
    if (p.where.empty() || len <= 0) return;
    const char* bytes = static_cast<const char*>(data);
    for (long long page = off / kPage; page <= (off + len - 1) / kPage; ++page) {
        int i = p.where.find(key_of(t, page));
        if (i < 0) continue;
        Slot& s = p.slots[size_t(i)];
        const long long from = std::max(off, page * kPage) - page * kPage;
        const long long to = std::min(off + len, (page + 1) * kPage) - page * kPage;
        // A page that ended before the write began would get a hole.
        if (from > (long long)s.valid) {
            release(p, i);
            continue;
        }
        std::memcpy(s.data.get() + from, bytes + (page * kPage + from - off), size_t(to - from));
        s.valid = uint32_t(std::max<long long>(s.valid, to));
    }
}

void cache_drop(Table& t) {
    t.left_known = false;
    t.ahead.reset();
    t.view.drop();
    Pool& p = pool();
    t.last_miss = -2;
    if (p.where.empty()) return;
    for (size_t i = 0; i < p.slots.size(); ++i) {
        Slot& s = p.slots[i];
        if (s.key >> 40 != uint64_t(t.serial)) continue;
        if (p.where.find(s.key) == int(i)) release(p, int(i));
    }
}

} // namespace dbi
