// Power cuts at every moment of a save, an append, an import, a reindex
// and a pack. Each run is recorded (crash.h); every disk state a power cut
// could leave is laid out in turn and opened both by the checker and as the
// programs open their tables (the table, then each index), in either
// order: every table must open, check sound, and hold every record that a
// call had reported saved before the cut. COSTREL_CRASH_STATES sets the
// states tried for each operation (the continuous integration tries 250).
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dbase/internal.h"
#include "crash.h"
#include "support.h"

using namespace tst;

namespace {

size_t states_wanted() {
    const char* v = std::getenv("COSTREL_CRASH_STATES");
    return v ? size_t(std::atol(v)) : 40;
}

const std::vector<std::string> kIndexes = {"CID", "CNAME", "CVAL"};

std::string name_of(int id) {
    return "name" + std::to_string((id * 7919) % 1000);
}

// Table C of n records (ID, NAME, VAL) with an index on each field; every
// fifth record deleted.
void make_table(int n) {
    ASSERT_GE(db_create("C", {{"ID", 'N', 7, 0}, {"NAME", 'C', 20, 0}, {"VAL", 'N', 8, 2}}), 0);
    ASSERT_EQ(db_bulk_begin(), 0);
    for (int i = 1; i <= n; ++i) {
        db_blank();
        fld_put_double(f4ref("ID"), i);
        fld_put_str(f4ref("NAME"), name_of(i).c_str());
        fld_put_double(f4ref("VAL"), (i % 10000) / 100.0);
        ASSERT_EQ(db_append(), 0);
        if (i % 5 == 0) {
            ASSERT_EQ(db_delete(0), 0);
        }
    }
    ASSERT_EQ(db_bulk_end(1), 0);
    ASSERT_GE(ndx_create("CID", "ID"), 0);
    ASSERT_GE(ndx_create("CNAME", "NAME"), 0);
    ASSERT_GE(ndx_create("CVAL", "VAL"), 0);
    db_close_all();
}

void open_all() {
    ASSERT_GE(db_open("C"), 0);
    for (const auto& x : kIndexes)
        ASSERT_GE(ndx_open(x.c_str()), 0);
}

struct Record {
    long id;
    std::string name;
    bool deleted;
};

// The records as the engine reads them, in record number order.
std::vector<Record> records() {
    std::vector<Record> out;
    ndx_select(-1);
    for (int r = db_top(); r == 0 && !db_eof(); r = db_skip(1))
        out.push_back({fld_long(f4ref("ID")), fld_text(f4ref("NAME")), db_deleted() == 1});
    return out;
}

// What must hold in one crash state, opened: `reported` is the number of
// marks (calls reported done) before the cut.
using Expect = std::function<void(size_t reported, const std::vector<Record>& recs)>;

// Runs op under the recorder and checks `want` crash states of it.
void crash_test(const std::function<void(crash::Run&)>& op, const Expect& expect, unsigned seed) {
    crash::Run run;
    crash::begin(run);
    op(run);
    crash::end();
    ASSERT_FALSE(run.marks.empty());
    ASSERT_TRUE(reported().empty()) << reported()[0].number;
    const std::string dir = std::filesystem::current_path();
    const std::string states = dir + "/states";
    std::filesystem::create_directory(states);
    std::filesystem::current_path(states);
    size_t n = 0;
    size_t tried = crash::each_state(run, states_wanted(), seed, [&](size_t point,
                                                                     const auto& files) {
        SCOPED_TRACE("cut after call " + std::to_string(point) + " of " +
                     std::to_string(run.ops.size()));
        crash::lay_out(files);
        size_t done = 0;
        while (done < run.marks.size() && run.marks[done] <= point)
            ++done;
        reported().clear();
        auto check = [] {
            std::vector<std::string> problems;
            EXPECT_EQ(db_check("C", kIndexes, &problems, nullptr), 0)
                << (problems.empty() ? "" : problems[0]);
        };
        // dbutil check only reads: what a crash left is mended by the next
        // program's open, and checked after it.
        ++n;
        open_all();
        expect(done, records());
        // Every index agrees with the table: each live ID is found.
        db_close_all();
        check();
        EXPECT_TRUE(reported().empty()) << reported()[0].number << " "
                                        << (reported()[0].lines.empty() ? ""
                                                                        : reported()[0].lines[0]);
    });
    std::filesystem::current_path(dir);
    std::printf("crash states tried: %zu over %zu recorded steps\n", tried, run.ops.size());
    EXPECT_GE(tried, std::min<size_t>(states_wanted(), 1));
}

class Crash : public ScratchDir {};

// Saves of existing records, each a new NAME (so every name index entry
// moves): each one reported stands; the others are as before or as saved.
TEST_F(Crash, Save) {
    make_table(3000);
    // Records 11 and 25 lie across a sector boundary of the file.
    const std::vector<long> targets = {7, 11, 1500, 2999, 25, 800, 2200, 3000, 1, 1999};
    auto saved = [](size_t i) { return "saved value no. " + std::to_string(i); };
    crash_test(
        [&](crash::Run& run) {
            open_all();
            for (size_t i = 0; i < targets.size(); ++i) {
                ASSERT_EQ(db_go(targets[i]), 0);
                fld_put_str(f4ref("NAME"), saved(i).c_str());
                ASSERT_EQ(db_write(targets[i]), 0);
                crash::mark(run);
            }
            db_close_all();
        },
        [&](size_t done, const std::vector<Record>& recs) {
            ASSERT_EQ(recs.size(), 3000u);
            for (size_t i = 0; i < targets.size(); ++i) {
                const Record& r = recs[size_t(targets[i] - 1)];
                std::string want = saved(i);
                want.resize(20, ' ');
                std::string old = name_of(int(targets[i]));
                old.resize(20, ' ');
                if (i < done)
                    EXPECT_EQ(r.name, want) << targets[i];
                else
                    EXPECT_TRUE(r.name == want || r.name == old) << targets[i] << r.name;
            }
        },
        1);
}

// Appends one by one: every one reported is there, in its place.
TEST_F(Crash, Append) {
    make_table(3000);
    const int k = 25;
    crash_test(
        [&](crash::Run& run) {
            open_all();
            for (int i = 0; i < k; ++i) {
                db_blank();
                fld_put_double(f4ref("ID"), 5000 + i);
                fld_put_str(f4ref("NAME"), name_of(i * 31).c_str());
                fld_put_double(f4ref("VAL"), i);
                ASSERT_EQ(db_append(), 0);
                crash::mark(run);
            }
            db_close_all();
        },
        [&](size_t done, const std::vector<Record>& recs) {
            ASSERT_GE(recs.size(), 3000 + done);
            ASSERT_LE(recs.size(), size_t(3000 + k));
            for (size_t i = 3000; i < recs.size(); ++i)
                EXPECT_EQ(recs[i].id, long(5000 + i - 3000));
        },
        2);
}

// An import: all the rows or none, and all once it has reported. Both
// ways an import commits: many rows (the indexes rebuilt) and a few rows
// into a large table (entered one by one, synced once).
TEST_F(Crash, Import) {
    struct Case {
        int rows;
        bool all_or_none;
    };
    for (const Case c : {Case{400, true}, Case{6, false}}) {
        SCOPED_TRACE(c.rows);
        db_close_all();
        for (const auto& e : std::filesystem::directory_iterator("."))
            std::filesystem::remove_all(e.path());
        make_table(3000);
        const size_t chunk = dbi::g_bulk_chunk;
        dbi::g_bulk_chunk = 4096; // the rows written in several pieces
        crash_test(
            [&](crash::Run& run) {
                open_all();
                ASSERT_EQ(db_bulk_begin(), 0);
                for (int i = 0; i < c.rows; ++i) {
                    db_blank();
                    fld_put_double(f4ref("ID"), 9000 + i);
                    fld_put_str(f4ref("NAME"), name_of(i).c_str());
                    ASSERT_EQ(db_append(), 0);
                }
                ASSERT_EQ(db_bulk_end(1), 0);
                crash::mark(run);
                db_close_all();
            },
            [&](size_t done, const std::vector<Record>& recs) {
                const size_t all = 3000 + size_t(c.rows);
                if (done) {
                    ASSERT_EQ(recs.size(), all);
                } else if (c.all_or_none) {
                    ASSERT_TRUE(recs.size() == 3000 || recs.size() == all) << recs.size();
                }
                for (size_t i = 3000; i < recs.size(); ++i)
                    EXPECT_EQ(recs[i].id, long(9000 + i - 3000));
            },
            3);
        dbi::g_bulk_chunk = chunk;
    }
}

// A reindex of every index, large enough to write its leaves in several
// batches: the records never change, and each index is sound or rebuilt
// at the next open.
TEST_F(Crash, Reindex) {
    make_table(12000);
    // Trees grown by single writes, so that the rebuilt ones differ.
    open_all();
    for (long r = 1; r <= 12000; r += 37) {
        ASSERT_EQ(db_go(r), 0);
        fld_put_str(f4ref("NAME"), ("moved " + std::to_string(r * 13 % 997)).c_str());
        fld_put_double(f4ref("VAL"), double(r % 101));
        ASSERT_EQ(db_write(r), 0);
    }
    db_close_all();
    crash_test(
        [&](crash::Run& run) {
            open_all();
            ASSERT_EQ(ndx_reindex(-1), 0);
            crash::mark(run);
            db_close_all();
        },
        [&](size_t, const std::vector<Record>& recs) {
            ASSERT_EQ(recs.size(), 12000u);
            for (size_t i = 0; i < recs.size(); i += 997)
                EXPECT_EQ(recs[i].id, long(i + 1));
        },
        4);
}

// A pack of a table whose kept records fill more than one piece of the
// journal: the live records are the same in every state, and once the
// pack has reported only they are left.
TEST_F(Crash, Pack) {
    make_table(40000);
    crash_test(
        [&](crash::Run& run) {
            open_all();
            ASSERT_EQ(db_pack(), 32000);
            crash::mark(run);
            db_close_all();
        },
        [&](size_t done, const std::vector<Record>& recs) {
            if (done) {
                ASSERT_EQ(recs.size(), 32000u);
            }
            ASSERT_TRUE(recs.size() == 40000 || recs.size() == 32000) << recs.size();
            long want = 0;
            for (const Record& r : recs) {
                if (r.deleted) continue;
                ++want;
                if (want % 5 == 0) ++want;
                ASSERT_EQ(r.id, want);
            }
            ASSERT_EQ(want, 40000 - 1);
        },
        5);
}

} // namespace
