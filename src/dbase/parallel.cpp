// Parallel walks: the entries of the current table's selected index, from
// the current record to the end, walked by worker threads in parts.
//
// Order of calls, all on the thread that has the tables open: position the
// table in its index (db_top, a seek), then db_walk_parallel. It cuts the
// rest of the tree into parts, whole subtrees of one level (the first part
// starting at the cursor's path), reads their blocks and records with
// pread on the index's and the table's own descriptors, and hands each
// record image to calls.record on a worker thread; the parts are then
// handed, strictly in index order, to calls.part on the calling thread. A
// part is started only while it is fewer than calls.slots parts ahead of
// the one handed last, so a slot (part number modulo slots) is in use by
// one part at a time and the memory held stays bounded.
//
// The workers touch none of the engine's mutable state: no handle, no
// block cache, no record cache, no error report. Everything they read is
// copied out before they start (block count, entry size, record length,
// count), and the files are those the calling thread holds locked whole,
// so no other program writes them meanwhile. A fault a worker meets (a
// block out of range or not a sound node, a record number the table does
// not hold, a read that fails) ends the walk there: the calling thread is
// put on the last record handed on, so that stepping on from it meets the
// same fault through the engine, which reports it as a walk one record at
// a time does.
#include "dbase/internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace dbi;

namespace {

using Step = std::pair<uint32_t, int>; // block, entry (as Index::cursor)
using Path = std::vector<Step>;

constexpr int kMaxDepth = 40;
// Parts are made at least this many per thread, and small enough that one
// holds about this many records.
constexpr size_t kPartsPerThread = 4;
constexpr size_t kRecordsPerPart = 8192;
// Entries whose records are read together: sorted by record number, a run
// of neighbours no further apart than kGap bytes is one read, of at most
// kMaxRun bytes.
constexpr size_t kBatch = 512;
constexpr long long kGap = 1024;
constexpr long long kMaxRun = 128 * 1024;

std::atomic<long> g_parts_walked{0};

// What the workers know of the index and the table.
struct Files {
    int ndx_fd = -1;
    uint32_t nblocks = 0;
    int esize = 0;
    int maxkeys = 0;
    int dbf_fd = -1;
    long long hdrlen = 0;
    int reclen = 0;
    uint32_t count = 0;
};

uint32_t child_of(const Files& f, const unsigned char* b, int i) {
    return get32(b + 4 + i * f.esize);
}

// Reads block n as a sound node (the checks a walk one record at a time
// makes before it uses a block): within the file, at most keys-per-block
// keys, and in a branch every child within the file.
bool read_node(const Files& f, uint32_t n, unsigned char* b) {
    if (n >= f.nblocks || !read_at(f.ndx_fd, b, kBlock, (long long)n * kBlock)) return false;
    const uint32_t c = get32(b);
    if (c > uint32_t(f.maxkeys)) return false;
    if (child_of(f, b, 0) == 0) return true; // a leaf (an empty one too)
    for (uint32_t i = 0; i <= c; ++i) {
        const uint32_t ch = child_of(f, b, int(i));
        if (ch == 0 || ch >= f.nblocks) return false;
    }
    return true;
}

struct Part {
    Path prefix;        // the path from the root down to `block`
    uint32_t block = 0; // the subtree the part walks
    bool first = false; // starts at the walk's start path, not the subtree's start
    // Filled by the worker, read by the caller once done is set.
    bool done = false;
    bool failed = false; // met a fault after the records it handed on
    bool ended = false;  // calls.record asked to end the walk
    long handed = 0;
    Path last; // the path of the last record handed on, and its number
    uint32_t last_recno = 0;
};

struct Walk {
    DbWalkCalls calls;
    Files f;
    Path start;
    std::vector<Part> parts;
    std::mutex m;
    std::condition_variable work_cv, done_cv;
    size_t next = 0;     // the next part to start
    size_t consumed = 0; // parts handed to calls.part
    size_t limit = 0;    // no part from here on is needed
    std::atomic<bool> cancel{false};
};

// One worker's walk of one part.
class PartWalker {
  public:
    PartWalker(Walk& w, size_t j) : w_(w), p_(w.parts[j]), slot_(int(j % size_t(w.calls.slots))) {}

    void run() {
        stack_ = p_.prefix;
        if (!visit(p_.block, p_.first)) return;
        flush();
    }

  private:
    struct Entry {
        uint32_t recno;
        uint32_t leaf; // its leaf's path in leaves_
        int i;         // its place in the leaf
    };

    // Walks the subtree of block n (at depth stack_.size()); false once the
    // part is over (a fault, the end asked for, the walk cancelled).
    bool visit(uint32_t n, bool first) {
        const size_t d = stack_.size();
        if (d > size_t(kMaxDepth)) return fault();
        unsigned char b[kBlock];
        if (!read_node(w_.f, n, b)) return fault();
        const int c = int(get32(b));
        const int from = first ? w_.start[d].second : 0;
        if (child_of(w_.f, b, 0) == 0) {
            if (c == 0) return true;
            stack_.push_back({n, 0});
            leaves_.push_back(stack_);
            stack_.pop_back();
            const uint32_t leaf = uint32_t(leaves_.size() - 1);
            for (int i = std::max(from, 0); i < c; ++i) {
                const uint32_t r = get32(b + 4 + i * w_.f.esize + 4);
                if (r < 1 || r > w_.f.count) {
                    // The record cannot be read: the walk stops before it.
                    flush();
                    return fault();
                }
                batch_.push_back({r, leaf, i});
                if (batch_.size() >= kBatch && !flush()) return false;
            }
            return true;
        }
        for (int i = std::max(from, 0); i <= c; ++i) {
            stack_.push_back({n, i});
            const bool ok = visit(child_of(w_.f, b, i), first && i == from);
            stack_.pop_back();
            if (!ok) return false;
        }
        return true;
    }

    bool fault() {
        p_.failed = true;
        return false;
    }

    // Reads the records of the batch, a run of neighbours at a time, and
    // hands them on in index order.
    bool flush() {
        if (batch_.empty()) return !p_.failed && !p_.ended;
        if (w_.cancel.load(std::memory_order_relaxed)) {
            batch_.clear();
            return false;
        }
        const Files& f = w_.f;
        const size_t n = batch_.size();
        order_.resize(n);
        for (size_t k = 0; k < n; ++k)
            order_[k] = uint32_t(k);
        std::sort(order_.begin(), order_.end(),
                  [&](uint32_t a, uint32_t b) { return batch_[a].recno < batch_[b].recno; });
        pos_.resize(n);
        bad_.assign(n, false);
        buf_.clear();
        size_t k = 0;
        while (k < n) {
            const long long run_start =
                f.hdrlen + (long long)(batch_[order_[k]].recno - 1) * f.reclen;
            long long run_end = run_start + f.reclen;
            size_t e = k + 1;
            while (e < n) {
                const long long off =
                    f.hdrlen + (long long)(batch_[order_[e]].recno - 1) * f.reclen;
                if (off + f.reclen <= run_end) {
                    ++e; // the same record twice
                    continue;
                }
                if (off - run_end > kGap || off + f.reclen - run_start > kMaxRun) break;
                run_end = off + f.reclen;
                ++e;
            }
            const size_t at = buf_.size();
            buf_.resize(at + size_t(run_end - run_start));
            const bool ok =
                read_at(f.dbf_fd, buf_.data() + at, size_t(run_end - run_start), run_start);
            for (size_t q = k; q < e; ++q) {
                const long long off =
                    f.hdrlen + (long long)(batch_[order_[q]].recno - 1) * f.reclen;
                pos_[order_[q]] = at + size_t(off - run_start);
                if (!ok) bad_[order_[q]] = true;
            }
            k = e;
        }
        bool go_on = true;
        size_t handed = 0;
        for (size_t q = 0; q < n; ++q) {
            if (bad_[q]) {
                p_.failed = true;
                go_on = false;
                break;
            }
            const Entry& en = batch_[q];
            const int r =
                w_.calls.record(w_.calls.ctx, slot_, buf_.data() + pos_[q], long(en.recno));
            ++handed;
            if (r != 0) {
                p_.ended = true;
                go_on = false;
                break;
            }
        }
        if (handed > 0) {
            const Entry& en = batch_[handed - 1];
            p_.handed += long(handed);
            p_.last = leaves_[en.leaf];
            p_.last.back().second = en.i;
            p_.last_recno = en.recno;
        }
        batch_.clear();
        leaves_.clear();
        return go_on && !p_.failed;
    }

    Walk& w_;
    Part& p_;
    int slot_;
    Path stack_;
    std::vector<Path> leaves_;
    std::vector<Entry> batch_;
    std::vector<uint32_t> order_;
    std::vector<size_t> pos_;
    std::vector<bool> bad_;
    std::vector<char> buf_;
};

void worker(Walk& w) {
    for (;;) {
        size_t j;
        {
            std::unique_lock<std::mutex> lk(w.m);
            w.work_cv.wait(lk, [&] {
                return w.cancel.load() || w.next >= w.limit ||
                       w.next < w.consumed + size_t(w.calls.slots);
            });
            if (w.cancel.load() || w.next >= w.limit) return;
            j = w.next++;
        }
        PartWalker(w, j).run();
        g_parts_walked.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lk(w.m);
            Part& p = w.parts[j];
            p.done = true;
            if (p.failed || p.ended) w.limit = std::min(w.limit, j + 1);
        }
        w.done_cv.notify_all();
        w.work_cv.notify_all();
    }
}

// Cuts the tree below the start path into parts: subtrees of one level,
// the level being the first whose subtrees number at least `target` (or
// the leaves). False when a block on the way is not sound (the caller then
// walks one record at a time, which meets and reports the fault).
bool cut_parts(Walk& w, uint32_t root, size_t target) {
    std::vector<Part> units(1);
    units[0].block = root;
    units[0].first = true;
    unsigned char b[kBlock];
    for (;;) {
        if (units.size() >= target) break;
        std::vector<Part> next;
        bool branch = false;
        for (Part& u : units) {
            const size_t d = u.prefix.size();
            if (d > size_t(kMaxDepth) || !read_node(w.f, u.block, b)) return false;
            if (u.first && (d >= w.start.size() || w.start[d].first != u.block)) return false;
            if (child_of(w.f, b, 0) == 0) {
                next.push_back(std::move(u));
                continue;
            }
            branch = true;
            const int c = int(get32(b));
            const int from = u.first ? w.start[d].second : 0;
            if (from < 0 || from > c) return false;
            for (int i = from; i <= c; ++i) {
                Part p;
                p.prefix = u.prefix;
                p.prefix.push_back({u.block, i});
                p.block = child_of(w.f, b, i);
                p.first = u.first && i == from;
                next.push_back(std::move(p));
            }
        }
        units = std::move(next);
        if (!branch) break;
    }
    w.parts = std::move(units);
    return true;
}

} // namespace

long db_walk_parts() {
    return g_parts_walked.load();
}

FieldSpot fld_spot(FieldRef f) {
    Table* t = table(f.table);
    if (!t || f.field < 0 || f.field >= int(t->fields.size())) return {};
    const Field& p = t->fields[size_t(f.field)];
    return {p.offset, p.len, p.type};
}

double fld_double_at(const FieldSpot& s, const char* rec) {
    if (s.offset < 0) return 0;
    const char* p = rec + s.offset;
    switch (s.type) {
    case 'D': {
        double jd;
        return dtos_to_julian(p, &jd) ? jd : kBlankDate;
    }
    case 'L':
        return (*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y') ? 1 : 0;
    default:
        return parse_number(p, s.len);
    }
}

long fld_long_at(const FieldSpot& s, const char* rec) {
    const double v = fld_double_at(s, rec);
    if (v >= double(LONG_MAX)) return LONG_MAX;
    if (v <= double(LONG_MIN)) return LONG_MIN;
    return std::lround(v);
}

int db_walk_parallel(const DbWalkCalls& calls) {
    if (calls.threads < 1 || calls.slots < 1 || !calls.record || !calls.part)
        return DB_WALK_NOT_RUN;
    const int h = g_current;
    Table* t = table(h);
    if (!t) return DB_WALK_NOT_RUN;
    Index* x = index(t->selected);
    // Only a walk that may trust the files as they stand runs here: the
    // table locked whole by this program (as the whole walk then is), its
    // record in hand as the file holds it, no bulk append under way, and
    // every block and the header of the tree written.
    if (!x || x->table != h || x->unusable || shared_mode(*t) || t->lock.bulk || t->changed ||
        t->eof || t->recno < 1 || !x->dirty.empty() || x->header_dirty)
        return DB_WALK_NOT_RUN;
    if (!x->path_valid) {
        // Taking the lock dropped the cursor with the cache: a walk from
        // the top finds it again there.
        uint32_t first = 0;
        if (ndx_first(*x, &first) != 0 || first != uint32_t(t->recno)) {
            x->path_valid = false;
            return DB_WALK_NOT_RUN;
        }
    }
    if (x->cursor.empty() || x->cursor.front().first != x->root) return DB_WALK_NOT_RUN;
    const Step on = x->cursor.back();
    const unsigned char* leaf = ndx_cached(*x, on.first);
    if (!leaf || on.second < 0 || uint32_t(on.second) >= get32(leaf) ||
        get32(leaf + 4 + on.second * x->esize + 4) != uint32_t(t->recno))
        return DB_WALK_NOT_RUN;

    Walk w;
    w.calls = calls;
    w.f = {x->fd, x->nblocks, x->esize, x->maxkeys, t->fd, t->hdrlen, t->reclen, t->count};
    w.start = x->cursor;
    const size_t target =
        std::max(size_t(calls.threads) * kPartsPerThread, size_t(t->count) / kRecordsPerPart);
    if (!cut_parts(w, x->root, target)) return DB_WALK_NOT_RUN;
    w.limit = w.parts.size();

    const size_t nthreads = std::min(size_t(calls.threads), w.parts.size());
    std::vector<std::thread> pool;
    pool.reserve(nthreads);
    for (size_t i = 0; i < nthreads; ++i)
        pool.emplace_back(worker, std::ref(w));

    int result = DB_WALK_DONE;
    Path last; // the last record handed on, and its number
    uint32_t last_recno = 0;
    for (size_t j = 0; j < w.parts.size(); ++j) {
        {
            std::unique_lock<std::mutex> lk(w.m);
            w.done_cv.wait(lk, [&] { return w.parts[j].done; });
        }
        Part& p = w.parts[j];
        const int stop = calls.part(calls.ctx, int(j % size_t(calls.slots)));
        if (p.handed > 0) {
            last = p.last;
            last_recno = p.last_recno;
        }
        if (stop != 0 || p.ended) break;
        if (p.failed) {
            result = last.empty() ? DB_WALK_NOT_RUN : DB_WALK_CUT;
            break;
        }
        {
            std::lock_guard<std::mutex> lk(w.m);
            w.consumed = j + 1;
        }
        w.work_cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lk(w.m);
        w.cancel = true;
    }
    w.work_cv.notify_all();
    for (std::thread& th : pool)
        th.join();

    if (result == DB_WALK_CUT) {
        // On the last record handed on, its path the cursor's, so that the
        // next step goes on from there.
        const int prev = db_select(h);
        const int rc = db_go(long(last_recno));
        // The leaf cached, so that the step from it trusts the path.
        if (rc == 0 && ndx_block(*x, last.back().first)) {
            x->cursor = last;
            x->path_valid = true;
        }
        db_select(prev);
        if (rc != 0) return -1;
    }
    return result;
}
