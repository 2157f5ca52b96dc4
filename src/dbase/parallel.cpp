// Parallel walks: the entries of the current table's selected index, from
// the current record to the end, read on worker threads a round at a time.
//
// Order of calls, all on the thread that has the tables open: position the
// table in its index (db_top, a seek), then db_walk_parallel. It cuts the
// rest of the tree into parts, whole subtrees of one level (the first part
// starting at the cursor's path). Each round takes the next parts, about
// calls.round records: worker threads list their entries (one part each at
// a time), then read the records of the round a stretch of the table file
// at a time, in file order (a stretch whose records lie close together in
// one read, else record by record), and hand each record image to
// calls.record with its place in the round; then calls.take gets the
// round's records here, in index order. Memory stays within a round's
// records whatever the table's size, and the reads of a round cost what
// reading its records in file order costs.
//
// The workers touch none of the engine's mutable state: no handle, no
// block cache, no record cache, no error report. They read with pread on
// the index's and the table's own descriptors, whose files the calling
// thread holds locked whole, so no other program writes them meanwhile;
// what else they need (block count, entry size, record length, count) is
// copied out before they start. A fault a worker meets (a block out of
// range or not a sound node, a record number the table does not hold, a
// read that fails) ends the walk there: the calling thread is put on the
// last record handed on, so that stepping on from it meets the same fault
// through the engine, which reports it as a walk one record at a time does.
#include "dbase/internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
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
// The table file is read in stretches of this many bytes: the records of
// a round in one stretch are read with one call when they lie on average
// at most kSparse bytes apart (a call costs about as much as copying that
// many bytes more), else one by one.
constexpr long long kStretch = 256 << 10;
constexpr long long kSparse = 8192;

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
    // Its entries in index order once listed (cleared after its round):
    // the record, and its leaf (in leaves) and place there.
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> leaf_of;
    std::vector<int> place;
    std::vector<Path> leaves;
    bool failed = false; // a fault right after the entries listed
};

// Runs task(i) for i in [0, n) on up to `threads` threads (this one among
// them), each taking the next task not yet taken.
template <class Task> void run_tasks(size_t n, size_t threads, const Task& task) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;)
            task(i);
    };
    std::vector<std::thread> pool;
    const size_t extra = std::min(threads, n) > 0 ? std::min(threads, n) - 1 : 0;
    pool.reserve(extra);
    for (size_t k = 0; k < extra; ++k)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

// Lists the entries of part p below block n (at depth d); false at a fault.
bool list_part(const Files& f, const Path& start, Part& p, Path& stack, uint32_t n, bool first) {
    const size_t d = stack.size();
    if (d > size_t(kMaxDepth)) return false;
    unsigned char b[kBlock];
    if (!read_node(f, n, b)) return false;
    const int c = int(get32(b));
    const int from = first ? std::max(start[d].second, 0) : 0;
    if (child_of(f, b, 0) == 0) {
        if (c == 0) return true;
        stack.push_back({n, 0});
        p.leaves.push_back(stack);
        stack.pop_back();
        const uint32_t leaf = uint32_t(p.leaves.size() - 1);
        for (int i = from; i < c; ++i) {
            const uint32_t r = get32(b + 4 + i * f.esize + 4);
            // A record the table does not hold: the walk stops before it.
            if (r < 1 || r > f.count) return false;
            p.recnos.push_back(r);
            p.leaf_of.push_back(leaf);
            p.place.push_back(i);
        }
        return true;
    }
    for (int i = from; i <= c; ++i) {
        stack.push_back({n, i});
        const bool ok = list_part(f, start, p, stack, child_of(f, b, i), first && i == from);
        stack.pop_back();
        if (!ok) return false;
    }
    return true;
}

// Cuts the tree below the start path into parts: subtrees of one level,
// the level being the first whose subtrees number at least `target` (or
// the leaves). False when a block on the way is not sound (the caller then
// walks one record at a time, which meets and reports the fault).
bool cut_parts(const Files& f, const Path& start, uint32_t root, size_t target,
               std::vector<Part>* out) {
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
            if (d > size_t(kMaxDepth) || !read_node(f, u.block, b)) return false;
            if (u.first && (d >= start.size() || start[d].first != u.block)) return false;
            if (child_of(f, b, 0) == 0) {
                next.push_back(std::move(u));
                continue;
            }
            branch = true;
            const int c = int(get32(b));
            const int from = u.first ? start[d].second : 0;
            if (from < 0 || from > c) return false;
            for (int i = from; i <= c; ++i) {
                Part p;
                p.prefix = u.prefix;
                p.prefix.push_back({u.block, i});
                p.block = child_of(f, b, i);
                p.first = u.first && i == from;
                next.push_back(std::move(p));
            }
        }
        units = std::move(next);
        if (!branch) break;
    }
    *out = std::move(units);
    return true;
}

// One round's records in index order, and what its reads met.
struct Round {
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> starts, entries; // places by stretch, as in a counting sort
    std::atomic<size_t> bad{SIZE_MAX};     // the first place whose read failed
    std::atomic<size_t> end{SIZE_MAX};     // the first place calls.record ended at
};

void lower_to(std::atomic<size_t>& a, size_t v) {
    size_t cur = a.load();
    while (v < cur && !a.compare_exchange_weak(cur, v)) {
    }
}

// Reads the records of stretch k of the round and hands each on.
void read_stretch(const Files& f, const DbWalkCalls& calls, Round& r, size_t k,
                  std::vector<char>& buf) {
    const uint32_t s = r.starts[k], e = r.starts[k + 1];
    if (s == e) return;
    auto offset = [&](uint32_t place) {
        return f.hdrlen + (long long)(r.recnos[place] - 1) * f.reclen;
    };
    long long lo = LLONG_MAX, hi = 0;
    for (uint32_t j = s; j < e; ++j) {
        lo = std::min(lo, offset(r.entries[j]));
        hi = std::max(hi, offset(r.entries[j]) + f.reclen);
    }
    const bool together = (hi - lo) / (long long)(e - s) <= kSparse;
    bool have = false;
    if (together) {
        buf.resize(size_t(hi - lo));
        have = read_at(f.dbf_fd, buf.data(), buf.size(), lo);
    }
    std::vector<char> one;
    for (uint32_t j = s; j < e; ++j) {
        const uint32_t place = r.entries[j];
        const long long off = offset(place);
        const char* rec;
        if (have) {
            rec = buf.data() + (off - lo);
        } else {
            one.resize(size_t(f.reclen));
            if (!read_at(f.dbf_fd, one.data(), one.size(), off)) {
                lower_to(r.bad, place);
                continue;
            }
            rec = one.data();
        }
        if (calls.record(calls.ctx, place, rec, long(r.recnos[place])) != 0) lower_to(r.end, place);
    }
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
    if (calls.threads < 1 || calls.round < 1 || !calls.begin || !calls.record || !calls.take)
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

    const Files f{x->fd, x->nblocks, x->esize, x->maxkeys, t->fd, t->hdrlen, t->reclen, t->count};
    const Path start = x->cursor;
    const size_t threads = size_t(calls.threads);
    std::vector<Part> parts;
    const size_t target = std::max(threads * kPartsPerThread, size_t(t->count) / kRecordsPerPart);
    if (!cut_parts(f, start, x->root, target, &parts)) return DB_WALK_NOT_RUN;
    // Parts of one level hold about as many records each.
    const size_t per_part = std::max<size_t>(1, size_t(t->count) / parts.size());
    const size_t parts_a_round = std::max(threads, size_t(calls.round) / per_part);
    const long long size = file_size(f.dbf_fd);
    const size_t stretches = size_t(std::max<long long>(size, 1) / kStretch) + 1;

    int result = DB_WALK_DONE;
    bool handed_any = false;
    Path last; // the last record handed on, and its number
    uint32_t last_recno = 0;
    Round r;
    std::vector<std::vector<char>> bufs(threads);
    for (size_t a = 0; a < parts.size();) {
        const size_t b = std::min(parts.size(), a + parts_a_round);
        run_tasks(b - a, threads, [&](size_t i) {
            Part& p = parts[a + i];
            Path stack = p.prefix;
            p.failed = !list_part(f, start, p, stack, p.block, p.first);
            g_parts_walked.fetch_add(1, std::memory_order_relaxed);
        });
        // The round: the parts' entries up to the first fault.
        r.recnos.clear();
        bool failed = false;
        size_t used = a;
        for (; used < b && !failed; ++used) {
            r.recnos.insert(r.recnos.end(), parts[used].recnos.begin(), parts[used].recnos.end());
            failed = parts[used].failed;
        }
        const size_t n = r.recnos.size();
        r.starts.assign(stretches + 1, 0);
        r.entries.resize(n);
        auto stretch_of = [&](uint32_t rec) {
            return std::min(stretches - 1,
                            size_t((f.hdrlen + (long long)(rec - 1) * f.reclen) / kStretch));
        };
        for (size_t i = 0; i < n; ++i)
            ++r.starts[stretch_of(r.recnos[i]) + 1];
        for (size_t k = 1; k <= stretches; ++k)
            r.starts[k] += r.starts[k - 1];
        {
            std::vector<uint32_t> at(r.starts.begin(), r.starts.end() - 1);
            for (size_t i = 0; i < n; ++i)
                r.entries[at[stretch_of(r.recnos[i])]++] = uint32_t(i);
        }
        r.bad = SIZE_MAX;
        r.end = SIZE_MAX;
        calls.begin(calls.ctx, n);
        std::vector<size_t> busy; // stretches holding records, in file order
        for (size_t k = 0; k < stretches; ++k)
            if (r.starts[k] != r.starts[k + 1]) busy.push_back(k);
        run_tasks(std::min(threads, busy.size()), threads, [&](size_t w) {
            for (size_t q = w; q < busy.size(); q += std::min(threads, busy.size()))
                read_stretch(f, calls, r, busy[q], bufs[w]);
        });
        // What is handed on: up to the first failed read, and to the
        // record the walk ends at.
        size_t take = n;
        bool ended = false;
        if (r.bad.load() < take) {
            take = r.bad.load();
            failed = true;
        }
        if (r.end.load() < take) {
            take = r.end.load() + 1;
            ended = true;
            failed = false;
        }
        if (take > 0) {
            // The path of the last record handed on.
            size_t k = take - 1;
            for (size_t j = a; j < used; ++j) {
                if (k < parts[j].recnos.size()) {
                    const Part& p = parts[j];
                    last = p.leaves[p.leaf_of[k]];
                    last.back().second = p.place[k];
                    last_recno = p.recnos[k];
                    break;
                }
                k -= parts[j].recnos.size();
            }
            handed_any = true;
        }
        for (size_t j = a; j < b; ++j) {
            Part& p = parts[j];
            std::vector<uint32_t>().swap(p.recnos);
            std::vector<uint32_t>().swap(p.leaf_of);
            std::vector<int>().swap(p.place);
            std::vector<Path>().swap(p.leaves);
        }
        if (take > 0 && calls.take(calls.ctx, take) != 0) break;
        if (ended) break;
        if (failed) {
            result = handed_any ? DB_WALK_CUT : DB_WALK_NOT_RUN;
            break;
        }
        a = b;
    }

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
