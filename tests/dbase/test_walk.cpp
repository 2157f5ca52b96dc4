// Long walks in index order over a table whose records lie in no order:
// every record comes with its current contents, whatever is rewritten or
// appended while the walk goes on. The engine reads such walks ahead, the
// longer ones on reader threads while the walk goes on; these walks are long
// enough for it to do both several times over, on threads as a large
// table's are. A small table's walk reads through the files' mappings
// instead: each walk is made both ways.
#include <algorithm>
#include <random>

#include "dbase/internal.h"
#include "support.h"

using namespace tst;

namespace {

constexpr long kRecords = 40000;

class Walk : public ScratchDir, public ::testing::WithParamInterface<bool> {
  protected:
    FieldRef key, val;
    int keys = -1;
    // What the table holds: the key and value of each record.
    std::vector<std::pair<std::string, long>> rows;

    long long threaded = dbi::g_threaded_table, mapped = dbi::g_mapped_table;
    void SetUp() override {
        dbi::g_threaded_table = 0;
        // true: read ahead as a large table is; false: through the mappings.
        dbi::g_mapped_table = GetParam() ? 0 : kRecords * 64;
        ScratchDir::SetUp();
        ASSERT_GE(db_create("W", {{"KEY", 'C', 8, 0}, {"VAL", 'N', 7, 0}}), 0);
        key = f4ref("KEY");
        val = f4ref("VAL");
        ASSERT_EQ(db_bulk_begin(), 0);
        for (long i = 1; i <= kRecords; ++i)
            append(key_of(i), i);
        ASSERT_EQ(db_bulk_end(1), 0);
        keys = ndx_create("WKEY", "KEY");
        ASSERT_GE(keys, 0);
    }
    void TearDown() override {
        ScratchDir::TearDown();
        dbi::g_threaded_table = threaded;
        dbi::g_mapped_table = mapped;
    }
    // Keys scattered over the table: index order is far from record order,
    // with runs of equal keys.
    static std::string key_of(long i) {
        char k[16];
        std::snprintf(k, sizeof k, "K%05ld", (i * 7919) % 1700);
        return k;
    }
    void append(const std::string& k, long v) {
        db_blank();
        fld_put_str(key, k.c_str());
        fld_put_double(val, double(v));
        ASSERT_EQ(db_append(), 0);
        rows.push_back({k, v});
    }
    // Record numbers in index order: by key, equal keys by record number.
    std::vector<long> index_order() const {
        std::vector<long> order;
        for (long r = 1; r <= long(rows.size()); ++r)
            order.push_back(r);
        std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
            return rows[size_t(a - 1)].first < rows[size_t(b - 1)].first;
        });
        return order;
    }
    // The record in the buffer, as "recno key value".
    std::string here() const {
        return std::to_string(db_recno()) + " " + fld_str(key) + " " +
               std::to_string(long(fld_double(val)));
    }
    std::string expected(long r) const {
        const auto& [k, v] = rows[size_t(r - 1)];
        return std::to_string(r) + " " + k + std::string(8 - k.size(), ' ') + " " +
               std::to_string(v);
    }
};

TEST_P(Walk, ForwardAndBackwardGiveEveryRecordInIndexOrder) {
    const std::vector<long> order = index_order();
    std::vector<std::string> want, got;
    for (long r : order)
        want.push_back(expected(r));
    for (int rc = db_top(); rc == 0; rc = db_skip(1))
        got.push_back(here());
    EXPECT_EQ(got, want);
    got.clear();
    for (int rc = db_bottom(); rc == 0; rc = db_skip(-1))
        got.push_back(here());
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(reported().empty());
}

// Rewrites of records the walk has not reached yet, of the record in hand,
// and an append whose key sorts ahead of the walk: each is seen when the
// walk gets there.
TEST_P(Walk, SeesWhatIsWrittenAheadOfIt) {
    std::vector<long> order = index_order();
    std::vector<std::string> got, want;
    long step = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1), ++step) {
        const long r = db_recno();
        got.push_back(here());
        want.push_back(expected(r));
        if (step % 400 == 100) {
            // A record 50 steps on gets a new value; every tenth time one
            // 12,000 steps on, beyond the list being reached.
            const long at = step + (step % 4000 == 100 ? 12000 : 50);
            if (at >= long(order.size())) continue;
            const long ahead = order[size_t(at)];
            ASSERT_EQ(db_go(ahead), 0);
            fld_put_double(val, 900000 + double(step));
            ASSERT_EQ(db_write(ahead), 0);
            rows[size_t(ahead - 1)].second = 900000 + step;
            ASSERT_EQ(db_go(r), 0);
        } else if (step % 400 == 200) {
            // The record in hand gets a new value (its key stays).
            fld_put_double(val, 800000 + double(step));
            ASSERT_EQ(db_write(r), 0);
            rows[size_t(r - 1)].second = 800000 + step;
        } else if (step == 1010) {
            // A new record whose key sorts just after the one in hand's.
            const std::string k = rows[size_t(r - 1)].first + "X";
            ASSERT_EQ(db_go(r), 0);
            append(k, 700000);
            ASSERT_EQ(db_go(r), 0);
            order = index_order();
        }
    }
    EXPECT_EQ(got.size(), size_t(kRecords + 1));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(reported().empty());
}

// A table cut short under its index: the walk takes every record in index
// order up to the first entry for a record the table no longer has, and
// reports that entry once, there.
TEST_P(Walk, EndsAtAnEntryPastTheEndOfACutTable) {
    const std::vector<long> order = index_order();
    db_close_all();
    constexpr long kKept = 32000;
    std::string dbf = slurp("W.DBF");
    w32(dbf, 4, uint32_t(kKept));
    dbf.resize(dbf.size() - size_t(kRecords - kKept) * 16 - 1);
    spit("W.DBF", dbf);
    unstamp("WKEY.NDX"); // taken as it is, not rebuilt
    ASSERT_GE(db_open("W"), 0);
    ASSERT_GE(ndx_open("WKEY"), 0);
    std::vector<std::string> want, got;
    for (long r : order) {
        if (r > kKept) break;
        want.push_back(expected(r));
    }
    reported().clear();
    int rc = db_top();
    for (; rc == 0; rc = db_skip(1))
        got.push_back(here());
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(got, want);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 335);
}

INSTANTIATE_TEST_SUITE_P(Reads, Walk, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ReadAhead" : "Mapped");
});

} // namespace
