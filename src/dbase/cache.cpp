// The page cache of table records: one pool of 4 KB pages of .DBF files,
// shared by every open table and bounded whatever the tables' sizes, with
// the least recently used page given up first.
//
// A table's pages are only kept while it is locked whole by this process:
// no other program can then write to it (each writer holds a lock inside
// the table's region while it writes), and every write of our own goes
// through cache_forget first. Whoever lets the whole-table lock go, or
// takes it after a time without it, calls cache_drop, so nothing read
// before is trusted afterwards. Records read in index order lie all over
// the file; the pages let the neighbours of a record (read soon after, by
// the next group of an index walk) come without a system call each.
// A page is read whole on its second miss in a short while, or when the
// misses run over consecutive pages (a walk in record order), which reads
// several pages with one call; reads that never come back to a page cost
// what they cost without the cache.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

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

// Where each cached page is: an open-addressed table with linear probing
// (key 0 is an empty place; serials start at 1, so no page has key 0),
// four places for each page the pool holds, so that probes stay short and
// the table itself stays in the processor's cache.
class PageMap {
  public:
    int find(uint64_t key) const {
        for (size_t i = home(key);; i = (i + 1) & kMask) {
            if (places_[i].key == key) return places_[i].slot;
            if (places_[i].key == 0) return -1;
        }
    }
    void put(uint64_t key, int slot) {
        size_t i = home(key);
        while (places_[i].key != 0 && places_[i].key != key)
            i = (i + 1) & kMask;
        if (places_[i].key == 0) ++count_;
        places_[i] = {key, slot};
    }
    void erase(uint64_t key) {
        size_t i = home(key);
        while (places_[i].key != key) {
            if (places_[i].key == 0) return;
            i = (i + 1) & kMask;
        }
        --count_;
        // Later entries of the same run move back into the hole when their
        // home lies at or before it, so that every entry stays reachable
        // from its home without crossing an empty place.
        for (size_t j = (i + 1) & kMask; places_[j].key != 0; j = (j + 1) & kMask) {
            size_t h = home(places_[j].key);
            bool movable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
            if (movable) {
                places_[i] = places_[j];
                i = j;
            }
        }
        places_[i] = {};
    }
    bool empty() const { return count_ == 0; }

  private:
    static constexpr size_t kSize = kPages * 4; // a power of two
    static constexpr size_t kMask = kSize - 1;
    static size_t home(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 50) & kMask; }
    struct Place {
        uint64_t key = 0;
        int slot = -1;
    };
    std::vector<Place> places_ = std::vector<Place>(kSize);
    size_t count_ = 0;
};

struct Pool {
    std::vector<Slot> slots;
    PageMap where;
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
    ssize_t got;
    do {
        got = ::preadv(t.fd, iov, n, first * kPage);
    } while (got < 0 && errno == EINTR);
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

void cache_forget(Table& t, long long off, long long len) {
    Pool& p = pool();
    if (p.where.empty() || len <= 0) return;
    for (long long page = off / kPage; page <= (off + len - 1) / kPage; ++page) {
        int i = p.where.find(key_of(t, page));
        if (i >= 0) release(p, i);
    }
}

void cache_drop(Table& t) {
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
