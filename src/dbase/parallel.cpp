// Parallel walks: the entries of the current table's selected index, from
// the current record to the end, read on worker threads a round at a time.
//
// Order of calls, all on the thread that has the tables open: position the
// table in its index (db_top, a seek), then db_walk_parallel. It cuts the
// rest of the tree into parts, whole subtrees of one level (the first part
// starting at the cursor's path), kept as a few bytes each. Each round
// takes the next parts, about calls.round records (the first round
// smaller): worker threads list their entries (one part each at a time,
// the children of a branch that follow one another in the file read with
// one call), then read the records of the round a stretch of the table
// file at a time, in file order (a stretch whose records lie close
// together in one read, else record by record), and hand each record image
// to calls.record with its place in the round; then calls.take gets the
// round's records here, in index order, while the workers make the next
// round in the caller's other slot. Memory stays within two rounds'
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
// The fewest records a round holds (but the last).
constexpr size_t kMinRound = 1024;
// The table file is read in stretches of this many bytes, a worker each;
// the records of a round in one stretch that lie at most kSparse bytes
// apart are read with one call (a call costs about as much as copying that
// many bytes more).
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
    long long size = 0; // the table file's size as the walk starts
};

uint32_t child_of(const Files& f, const unsigned char* b, int i) {
    return get32(b + 4 + i * f.esize);
}

// Whether block b is a sound node (the checks a walk one record at a time
// makes before it uses a block): at most keys-per-block keys, and in a
// branch every child within the file. read_node reads block n (within the
// file) and checks it.
bool sound_node(const Files& f, const unsigned char* b) {
    const uint32_t c = get32(b);
    if (c > uint32_t(f.maxkeys)) return false;
    if (child_of(f, b, 0) == 0) return true; // a leaf (an empty one too)
    for (uint32_t i = 0; i <= c; ++i) {
        const uint32_t ch = child_of(f, b, int(i));
        if (ch == 0 || ch >= f.nblocks) return false;
    }
    return true;
}

bool read_node(const Files& f, uint32_t n, unsigned char* b) {
    return n < f.nblocks && read_at(f.ndx_fd, b, kBlock, (long long)n * kBlock) && sound_node(f, b);
}

// A part: the subtree below `block`, whose path from the root down to it
// (`depth` steps) is held at `at` in the cut's steps.
struct Part {
    uint32_t block = 0;
    uint32_t at = 0;
    uint16_t depth = 0;
    bool first = false; // starts at the walk's start path, not the subtree's start
};

// The parts in index order and their paths, flat: a few bytes a part, for
// a table of any size.
struct Cut {
    std::vector<Part> parts;
    std::vector<Step> steps;
    Path prefix(const Part& p) const {
        return Path(steps.begin() + p.at, steps.begin() + p.at + p.depth);
    }
    void add(const Cut& from, const Part& parent, Step step, Part p) {
        p.at = uint32_t(steps.size());
        steps.insert(steps.end(), from.steps.begin() + parent.at,
                     from.steps.begin() + parent.at + parent.depth);
        if (p.depth > parent.depth) steps.push_back(step);
        parts.push_back(p);
    }
};

// A part's entries in index order once listed: the record, and its leaf (in
// leaves) and place there. Kept for the round being made only.
struct Listed {
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> leaf_of;
    std::vector<int> place;
    std::vector<Path> leaves;
    bool failed = false; // a fault right after the entries listed
    void clear() {
        recnos.clear();
        leaf_of.clear();
        place.clear();
        leaves.clear();
        failed = false;
    }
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
// `given`: block n as already read, else null.
bool list_part(const Files& f, const Path& start, Listed& p, Path& stack, uint32_t n, bool first,
               const unsigned char* given = nullptr) {
    const size_t d = stack.size();
    if (d > size_t(kMaxDepth)) return false;
    unsigned char own[kBlock];
    const unsigned char* b = given;
    if (b ? !sound_node(f, b) : !read_node(f, n, own)) return false;
    if (!b) b = own;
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
    // Children that follow one another in the file (as a rebuild writes
    // them) are read with one call.
    std::vector<unsigned char> run;
    for (int i = from; i <= c;) {
        const uint32_t ch = child_of(f, b, i);
        int j = i + 1;
        while (j <= c && child_of(f, b, j) == ch + uint32_t(j - i))
            ++j;
        bool have = false;
        if (j - i > 1) {
            run.resize(size_t(j - i) * kBlock);
            have = read_at(f.ndx_fd, run.data(), run.size(), (long long)ch * kBlock);
        }
        for (int k = i; k < j; ++k) {
            stack.push_back({n, k});
            const bool ok = list_part(f, start, p, stack, child_of(f, b, k), first && k == from,
                                      have ? run.data() + size_t(k - i) * kBlock : nullptr);
            stack.pop_back();
            if (!ok) return false;
        }
        i = j;
    }
    return true;
}

// Cuts the tree below the start path into parts: subtrees of one level,
// the level being the first whose subtrees number at least `target` (or
// the leaves). False when a block on the way is not sound (the caller then
// walks one record at a time, which meets and reports the fault).
bool cut_parts(const Files& f, const Path& start, uint32_t root, size_t target, Cut* out) {
    Cut units;
    units.parts.push_back({root, 0, 0, true});
    unsigned char b[kBlock];
    for (;;) {
        if (units.parts.size() >= target) break;
        Cut next;
        bool branch = false;
        for (const Part& u : units.parts) {
            const size_t d = u.depth;
            if (d > size_t(kMaxDepth) || !read_node(f, u.block, b)) return false;
            if (u.first && (d >= start.size() || start[d].first != u.block)) return false;
            if (child_of(f, b, 0) == 0) {
                next.add(units, u, {}, u);
                continue;
            }
            branch = true;
            const int c = int(get32(b));
            const int from = u.first ? start[d].second : 0;
            if (from < 0 || from > c) return false;
            for (int i = from; i <= c; ++i)
                next.add(units, u, {u.block, i},
                         {child_of(f, b, i), 0, uint16_t(d + 1), u.first && i == from});
        }
        units = std::move(next);
        if (!branch) break;
    }
    *out = std::move(units);
    return true;
}

// One round: its records in index order, what its reads met and what of it
// is handed on.
struct Round {
    size_t slot = 0; // the caller's place for it (0 or 1)
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> starts, entries; // places by stretch, as in a counting sort
    std::atomic<size_t> bad{SIZE_MAX};     // the first place whose read failed
    std::atomic<size_t> end{SIZE_MAX};     // the first place calls.record ended at
    size_t take = 0;      // the records handed on
    bool ended = false;   // the walk ends with them (calls.record said so)
    bool failed = false;  // a fault follows them
    Path last;            // the path of the last record handed on
    uint32_t last_recno = 0;
};

void lower_to(std::atomic<size_t>& a, size_t v) {
    size_t cur = a.load();
    while (v < cur && !a.compare_exchange_weak(cur, v)) {
    }
}

// A worker's room for reading a stretch.
struct Reader {
    std::vector<std::pair<uint32_t, uint32_t>> order; // record and place, in file order
    std::vector<uint32_t> slots;                      // place + 1 by record, or 0
    std::vector<char> buf;
};

// Reads the records of stretch k of the round and hands each on. They are
// taken in file order, and those that lie at most kSparse bytes apart are
// read together with one call: the records of a round that lie in runs
// (a set whose groups follow one another through the file) are read
// without the bytes between the runs, and lone ones with a call each.
void read_stretch(const Files& f, const DbWalkCalls& calls, Round& r, size_t k, Reader& rd) {
    const uint32_t s = r.starts[k], e = r.starts[k + 1];
    if (s == e) return;
    auto offset = [&](uint32_t rec) { return f.hdrlen + (long long)(rec - 1) * f.reclen; };
    // The records in file order: sorted when they are few, else by their
    // place in the stretch (unless one appears twice).
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t j = s; j < e; ++j) {
        lo = std::min(lo, r.recnos[r.entries[j]]);
        hi = std::max(hi, r.recnos[r.entries[j]]);
    }
    rd.order.clear();
    bool sorted = false;
    if ((e - s) * 16 > hi - lo + 1) {
        rd.slots.assign(size_t(hi - lo + 1), 0);
        sorted = true;
        for (uint32_t j = s; j < e && sorted; ++j) {
            uint32_t& slot = rd.slots[r.recnos[r.entries[j]] - lo];
            sorted = slot == 0;
            slot = r.entries[j] + 1;
        }
        if (sorted)
            for (uint32_t i = 0; i < rd.slots.size(); ++i)
                if (rd.slots[i] != 0) rd.order.push_back({lo + i, rd.slots[i] - 1});
    }
    if (!sorted) {
        rd.order.clear();
        for (uint32_t j = s; j < e; ++j)
            rd.order.push_back({r.recnos[r.entries[j]], r.entries[j]});
        std::sort(rd.order.begin(), rd.order.end());
    }
    const size_t n = rd.order.size();
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        while (b < n &&
               (long long)(rd.order[b].first - rd.order[b - 1].first) * f.reclen <= kSparse)
            ++b;
        const long long from = offset(rd.order[a].first);
        rd.buf.resize(size_t(offset(rd.order[b - 1].first) + f.reclen - from));
        const bool have = read_at(f.dbf_fd, rd.buf.data(), rd.buf.size(), from);
        for (size_t j = a; j < b; ++j) {
            const uint32_t rec = rd.order[j].first, place = rd.order[j].second;
            const char* image = rd.buf.data() + (offset(rec) - from);
            // A read that failed: each record again with a call of its own,
            // which tells which of them the file no longer holds.
            if (!have && !read_at(f.dbf_fd, rd.buf.data(), size_t(f.reclen), offset(rec))) {
                lower_to(r.bad, place);
                continue;
            }
            if (!have) image = rd.buf.data();
            if (calls.record(calls.ctx, r.slot, place, image, long(rec)) != 0)
                lower_to(r.end, place);
        }
        a = b;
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

    const Files f{x->fd,     x->nblocks, x->esize, x->maxkeys,          t->fd,
                  t->hdrlen, t->reclen,  t->count, file_size(t->fd)};
    const Path start = x->cursor;
    const size_t threads = size_t(calls.threads);
    Cut cut;
    const size_t target = std::max(threads * kPartsPerThread, size_t(t->count) / kRecordsPerPart);
    if (!cut_parts(f, start, x->root, target, &cut)) return DB_WALK_NOT_RUN;
    const std::vector<Part>& parts = cut.parts;
    // Rounds of up to calls.round records (a small table's records at
    // most), the first smaller: nothing runs beside it, and the
    // next is made while it is taken.
    const size_t full = std::clamp(size_t(t->count), kMinRound,
                                   std::max(kMinRound, size_t(calls.round)));
    // Parts of one level hold about as many records each.
    const size_t per_part = std::max<size_t>(1, size_t(t->count) / parts.size());
    const size_t stretches = size_t(std::max<long long>(f.size, 1) / kStretch) + 1;

    std::vector<Listed> listed;
    std::vector<Reader> bufs(threads);
    // Makes the round of the parts from a on (about `records` records):
    // lists them, reads their records and hands each to calls.record.
    // Returns the part after its last.
    auto make_round = [&](Round& r, size_t a, size_t records) {
        const size_t b = std::min(parts.size(), a + std::max(threads, records / per_part));
        listed.resize(std::max(listed.size(), b - a));
        run_tasks(b - a, threads, [&](size_t i) {
            Listed& p = listed[i];
            p.clear();
            Path stack = cut.prefix(parts[a + i]);
            p.failed = !list_part(f, start, p, stack, parts[a + i].block, parts[a + i].first);
            g_parts_walked.fetch_add(1, std::memory_order_relaxed);
        });
        // The round: the parts' entries up to the first fault.
        r.recnos.clear();
        r.failed = false;
        size_t used = 0;
        for (; used < b - a && !r.failed; ++used) {
            r.recnos.insert(r.recnos.end(), listed[used].recnos.begin(), listed[used].recnos.end());
            r.failed = listed[used].failed;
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
        calls.begin(calls.ctx, r.slot, n);
        std::vector<size_t> busy; // stretches holding records, in file order
        for (size_t k = 0; k < stretches; ++k)
            if (r.starts[k] != r.starts[k + 1]) busy.push_back(k);
        const size_t readers = std::min(threads, busy.size());
        run_tasks(readers, threads, [&](size_t w) {
            for (size_t q = w; q < busy.size(); q += readers)
                read_stretch(f, calls, r, busy[q], bufs[w]);
            // What calls.record stored (past the cache too) seen by all.
            std::atomic_thread_fence(std::memory_order_seq_cst);
        });
        // What is handed on: up to the first failed read, and to the
        // record the walk ends at.
        r.take = n;
        r.ended = false;
        if (r.bad.load() < r.take) {
            r.take = r.bad.load();
            r.failed = true;
        }
        if (r.end.load() < r.take) {
            r.take = r.end.load() + 1;
            r.ended = true;
            r.failed = false;
        }
        if (r.take > 0) {
            // The path of the last record handed on.
            size_t k = r.take - 1;
            for (size_t j = 0; j < used; ++j) {
                const Listed& p = listed[j];
                if (k < p.recnos.size()) {
                    r.last = p.leaves[p.leaf_of[k]];
                    r.last.back().second = p.place[k];
                    r.last_recno = p.recnos[k];
                    break;
                }
                k -= p.recnos.size();
            }
        }
        return b;
    };

    // Each round is made while the one before it is taken here: the
    // calling thread sums and writes one while the workers read the next.
    int result = DB_WALK_DONE;
    bool handed_any = false;
    Round rounds[2];
    rounds[1].slot = 1;
    Path last; // the last record handed on, and its number
    uint32_t last_recno = 0;
    // A first round of a quarter of `full` records, then `full`: a round
    // whose records lie all through the file reads all of it, whatever its
    // size.
    auto round_records = [&](size_t k) { return std::max<size_t>(1, k == 0 ? full / 4 : full); };
    size_t a = parts.empty() ? 0 : make_round(rounds[0], 0, round_records(0));
    for (size_t k = 0;; ++k) {
        Round& r = rounds[k % 2];
        Round& next = rounds[(k + 1) % 2];
        const bool more = !parts.empty() && a < parts.size() && !r.ended && !r.failed;
        size_t after = a;
        std::thread ahead;
        if (more) ahead = std::thread([&] { after = make_round(next, a, round_records(k + 1)); });
        int stop = 0;
        if (r.take > 0) {
            handed_any = true;
            last = r.last;
            last_recno = r.last_recno;
            stop = calls.take(calls.ctx, r.slot, r.take);
        }
        if (ahead.joinable()) ahead.join();
        if (stop != 0 || r.ended) break;
        if (r.failed) {
            result = handed_any ? DB_WALK_CUT : DB_WALK_NOT_RUN;
            break;
        }
        if (!more) break;
        a = after;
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
