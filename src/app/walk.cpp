// The report walk and the look-up.
//
// A walk for amounts alone (report_walk_amounts) may run its reads on
// worker threads: the engine (db_walk_parallel) hands each record image to
// decode_record on a worker, which keeps the numbers in the record's place
// in the round, and each round, in index order, to take_round here, which
// runs the range tests and the handler for each record exactly as the
// one-thread walk does. Sums, look-ups, page breaks, key waits and output all stay on this
// thread, in the order one thread takes them, so the report is the same
// byte for byte.
#include "app/walk.h"

#include "platform/handles.h"
#include "toolkit/w4.h"

#include <cstdlib>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace {

// The records a parallel walk reads and decodes at a time (6.4 MB of them
// decoded, twice: the round taken and the next): the more, the closer
// together a round's records lie in the table file, so the fewer reads.
constexpr long kRound = 100000;

// Brings the indexes up to date and puts the walk's table on its first
// record; true for a range walk. *placed: the table was positioned without
// a failure.
bool walk_begin(ReportState& rs, const ReportWalk& walk, bool* placed = nullptr) {
    // Another program may have written the tables since they were opened:
    // their indexes are brought up to date before the report reads them
    // (the look-ups' tables too).
    ndx_verify(-1);
    db_select(walk.table);
    ndx_select(walk.index);
    bool ok = db_top() >= 0;
    const bool range = fld_valid(walk.group);
    if (range) {
        rs.seek_key = static_cast<double>(rs.from_number - 1);
        if (rs.seek_key > 0) ok = ndx_seek_double(rs.seek_key) >= 0 && ok;
    }
    if (placed) *placed = ok;
    return range;
}

// Whether the walk takes another record. The handler of a record may look
// a number up in another table; the walk's table is current again before
// it goes on. Output that can no longer be written (standard output piped
// to a reader that has gone) ends the walk: the rest of the report would
// be dropped unseen.
bool walk_goes_on(const ReportWalk& walk) {
    return db_current() == walk.table && !db_eof() && !plat_output_broken(w4handle(-2)) &&
           !report_stopped();
}

// The range tests of one record with these numbers; false when the walk
// ends at it.
template <class Accepted>
bool range_record(ReportState& rs, const ReportWalk& walk, long group, long inner,
                  const Accepted& accepted) {
    // The numbers are 16-bit values in the original layout.
    rs.group_number = static_cast<short>(group);
    if (fld_valid(walk.inner)) rs.cost_number = static_cast<short>(inner);
    const bool zero = rs.group_number == 0;
    if (rs.group_number < rs.from_number || (walk.zero == ZeroTest::with_below_range && zero)) {
        // passed over
    } else if (rs.group_number > rs.to_number) {
        return false;
    } else if (walk.zero == ZeroTest::after_above_range && zero) {
        // passed over
    } else {
        if (rs.first_count < 5) ++rs.first_count;
        accepted();
    }
    rs.previous_group = rs.group_number;
    if (fld_valid(walk.inner)) rs.previous_cost = rs.cost_number;
    return true;
}

// The walk one record at a time from the current one (or, with step_first,
// from the one after it).
int walk_loop(ReportState& rs, const ReportWalk& walk, bool range,
              const std::function<void()>& accepted, bool step_first) {
    if (step_first && db_skip(1) < 0) return -1;
    while (walk_goes_on(walk)) {
        if (!range) {
            accepted();
        } else if (!range_record(rs, walk, fld_long(walk.group),
                                 fld_valid(walk.inner) ? fld_long(walk.inner) : 0, accepted)) {
            break;
        }
        if (db_skip(1) < 0) return -1;
    }
    return 0;
}

// A record's numbers in its place in a round: a cache line of its own, so
// that a worker writes it whole without reading it first.
struct alignas(64) Decoded {
    WalkedRecord r;
};
static_assert(sizeof(Decoded) == 64);

// Stores r into d whole, past the cache: the places of a round are written
// in file order, scattered over the round, and read once, later, in order.
// (The engine fences each worker's stores before the round is taken.)
void store_whole(Decoded& d, const WalkedRecord& r) {
#if defined(__SSE2__)
    const __m128i* from = reinterpret_cast<const __m128i*>(&r);
    __m128i* to = reinterpret_cast<__m128i*>(&d);
    for (int i = 0; i < 4; ++i)
        _mm_stream_si128(to + i, _mm_loadu_si128(from + i));
#else
    d.r = r;
#endif
}

// A parallel walk's state: what the workers decode (read only while it
// runs) and the records of the round in hand.
struct AmountsWalk {
    ReportState* rs;
    const ReportWalk* walk;
    const std::function<void(const WalkedRecord&)>* accepted;
    FieldSpot group, inner;
    std::vector<FieldSpot> amounts;
    int from = 0, to = 0;
    std::vector<Decoded> round[2]; // by slot: the round taken, the one read meanwhile
};

WalkedRecord current_record(const ReportWalk& walk, std::span<const FieldRef> amounts) {
    WalkedRecord r;
    r.number = fld_long(walk.group);
    if (fld_valid(walk.inner)) r.inner = fld_long(walk.inner);
    for (size_t i = 0; i < amounts.size() && i < size_t(REPORT_SUMS); ++i)
        r.amounts[i] = fld_double(amounts[i]);
    return r;
}

void begin_round(void* ctx, size_t slot, size_t n) {
    static_cast<AmountsWalk*>(ctx)->round[slot].resize(n);
}

// On a worker: the record's numbers into its place. The walk ends at the
// first record above the range that is not passed over, as range_record
// ends it.
int decode_record(void* ctx, size_t slot, size_t place, const char* rec, long) {
    AmountsWalk& w = *static_cast<AmountsWalk*>(ctx);
    // Made here and stored once: its place in the round is seldom in the
    // cache, and reading it back would wait for it.
    WalkedRecord r{};
    r.number = fld_long_at(w.group, rec);
    r.inner = w.inner.offset >= 0 ? fld_long_at(w.inner, rec) : 0;
    for (size_t i = 0; i < w.amounts.size(); ++i)
        r.amounts[i] = fld_double_at(w.amounts[i], rec);
    store_whole(w.round[slot][place], r);
    const int g = static_cast<short>(r.number);
    const bool passed_over = g < w.from || (w.walk->zero == ZeroTest::with_below_range && g == 0);
    return !passed_over && g > w.to ? 1 : 0;
}

// Here, in index order: each record of the round as the one-thread walk
// takes it. Non-zero when the walk ends.
int take_round(void* ctx, size_t slot, size_t n) {
    AmountsWalk& w = *static_cast<AmountsWalk*>(ctx);
    for (size_t i = 0; i < n; ++i) {
        const WalkedRecord& r = w.round[slot][i].r;
        if (!walk_goes_on(*w.walk) ||
            !range_record(*w.rs, *w.walk, r.number, r.inner, [&] { (*w.accepted)(r); }))
            return 1;
    }
    return 0;
}

} // namespace

int report_threads() {
    if (const char* s = std::getenv("COSTREL_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (end != s && *end == '\0' && n >= 1) return int(std::min(n, 256L));
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : int(std::min(hw, 8u));
}

int report_walk(ReportState& rs, const ReportWalk& walk, const std::function<void()>& accepted) {
    if (walk.table < 0) return 0;
    const bool range = walk_begin(rs, walk);
    return walk_loop(rs, walk, range, accepted, false);
}

int report_walk_amounts(ReportState& rs, const ReportWalk& walk, std::span<const FieldRef> amounts,
                        const std::function<void(const WalkedRecord&)>& accepted) {
    if (walk.table < 0) return 0;
    bool placed = false;
    const bool range = walk_begin(rs, walk, &placed);
    const auto one_at_a_time = [&] { accepted(current_record(walk, amounts)); };
    const int threads = report_threads();
    if (!range || !placed || threads < 2) return walk_loop(rs, walk, range, one_at_a_time, false);
    if (!walk_goes_on(walk)) return 0;

    AmountsWalk w{&rs,
                  &walk,
                  &accepted,
                  fld_spot(walk.group),
                  fld_spot(walk.inner),
                  {},
                  rs.from_number,
                  rs.to_number,
                  {}};
    for (size_t i = 0; i < amounts.size() && i < size_t(REPORT_SUMS); ++i)
        w.amounts.push_back(fld_spot(amounts[i]));
    DbWalkCalls calls;
    calls.ctx = &w;
    calls.threads = threads;
    calls.round = kRound;
    calls.begin = begin_round;
    calls.record = decode_record;
    calls.take = take_round;
    const int rc = db_walk_parallel(calls);
    if (rc == DB_WALK_DONE) return 0;
    if (rc == DB_WALK_CUT) return walk_loop(rs, walk, range, one_at_a_time, true);
    if (rc == DB_WALK_NOT_RUN) return walk_loop(rs, walk, range, one_at_a_time, false);
    return -1;
}

bool report_lookup(int table, int index, long number, FieldRef number_field) {
    if (table < 0) return false;
    db_select(table);
    ndx_select(index);
    ndx_seek_double(static_cast<double>(number));
    return !db_eof() && fld_long(number_field) - number == 0;
}
