// Positioning results as a table of cases: after each go, top, bottom,
// skip and seek, the result, record number, eof and bof flags.
#include <random>

#include "support.h"

using namespace tst;

namespace {

class Nav : public ScratchDir {
  protected:
    int name_ndx = -1, num_ndx = -1, day_ndx = -1;
    FieldRef name, num, day;
    void SetUp() override {
        ScratchDir::SetUp();
        ASSERT_GE(
            db_create("FRUIT", {{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 1}, {"DAY", 'D', 8, 0}}), 0);
        name = f4ref("NAME");
        num = f4ref("NUM");
        day = f4ref("DAY");
        struct Row {
            const char* n;
            double v;
            const char* d;
        };
        // Records 1-5.
        for (Row r :
             {Row{"CHERRY", 3, "20260105"}, Row{"APPLE", 7.5, "20260101"},
              Row{"BANANA", 3, "20260110"}, Row{"DATE", -2, ""}, Row{"BANANAS", 9, "20251231"}}) {
            db_blank();
            fld_put_str(name, r.n);
            fld_put_double(num, r.v);
            fld_put_str(day, r.d);
            ASSERT_EQ(db_append(), 0);
        }
        name_ndx = ndx_create("FNAME", "NAME");
        num_ndx = ndx_create("FNUM", "NUM");
        day_ndx = ndx_create("FDAY", "DAY");
        ASSERT_GE(day_ndx, 0);
        reported().clear();
    }
};

struct Step {
    const char* what; // top bottom skip go seek seekn
    int index;        // 0 record order, 1 NAME, 2 NUM, 3 DAY
    const char* text; // seek text
    double n;         // skip count, go record, seek number
    int result;
    long recno;
    int eof, bof;
};

TEST_F(Nav, ResultsOfEachMove) {
    const Step steps[] = {
        {"top", 0, "", 0, 0, 1, 0, 0},
        {"skip", 0, "", 2, 0, 3, 0, 0},
        {"skip", 0, "", 5, 3, 0, 1, 0},   // past the end: blank buffer
        {"skip", 0, "", -1, 0, 5, 0, 0},  // from the end back to the last
        {"skip", 0, "", -10, 1, 1, 0, 1}, // stopped at the top
        {"bottom", 0, "", 0, 0, 5, 0, 0},
        {"go", 0, "", 0, 1, 0, 0, 0}, // go 0 blanks the buffer
        {"go", 0, "", 6, 3, 0, 1, 0},
        {"go", 0, "", 4, 0, 4, 0, 0},
        {"top", 1, "", 0, 0, 2, 0, 0},  // APPLE
        {"skip", 1, "", 1, 0, 3, 0, 0}, // BANANA
        {"skip", 1, "", 1, 0, 5, 0, 0}, // BANANAS
        {"skip", 1, "", -2, 0, 2, 0, 0},
        {"skip", 1, "", -1, 1, 2, 0, 1},
        {"bottom", 1, "", 0, 0, 4, 0, 0}, // DATE
        {"skip", 1, "", 1, 3, 0, 1, 0},
        {"seek", 1, "BANANA", 0, 0, 3, 0, 0}, // exact
        {"seek", 1, "BANANA    ", 0, 0, 3, 0, 0},
        {"seek", 1, "BAN", 0, 1, 3, 0, 0},   // shorter text
        {"seek", 1, "BB", 0, 2, 1, 0, 0},    // next higher: CHERRY
        {"seek", 1, "ZEBRA", 0, 3, 0, 1, 0}, // past the end
        {"go", 1, "", 1, 0, 1, 0, 0},
        {"seekn", 1, "", 3, 3, 1, 0, 0}, // a number on a C index: no move
        {"seekn", 2, "", 3, 0, 1, 0, 0}, // equal keys: lowest record first
        {"skip", 2, "", 1, 0, 3, 0, 0},
        {"seekn", 2, "", 4, 2, 2, 0, 0}, // 7.5 is next
        {"seekn", 2, "", -5, 2, 4, 0, 0},
        {"seekn", 2, "", 100, 3, 0, 1, 0},
        {"seek", 2, "7.5", 0, 0, 2, 0, 0}, // text read as a number
        {"top", 2, "", 0, 0, 4, 0, 0},     // -2 first
        {"seek", 3, "20260105", 0, 0, 1, 0, 0},
        {"seek", 3, "20260102", 0, 2, 1, 0, 0},
        {"seekn", 3, "", 2461042, 0, 2, 0, 0}, // 2026-01-01 as a day number
        {"top", 3, "", 0, 0, 5, 0, 0},         // 2025-12-31
        {"bottom", 3, "", 0, 0, 4, 0, 0},      // the blank date sorts last
    };
    int handles[] = {-1, name_ndx, num_ndx, day_ndx};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + s.text + " " + std::to_string(s.n) + " on " +
                     std::to_string(s.index));
        ndx_select(handles[s.index]);
        int rc = 0;
        std::string w = s.what;
        if (w == "top")
            rc = db_top();
        else if (w == "bottom")
            rc = db_bottom();
        else if (w == "skip")
            rc = db_skip(long(s.n));
        else if (w == "go")
            rc = db_go(long(s.n));
        else if (w == "seek")
            rc = ndx_seek_str(s.text);
        else
            rc = ndx_seek_double(s.n);
        EXPECT_EQ(rc, s.result);
        EXPECT_EQ(db_recno(), s.recno);
        EXPECT_EQ(db_eof(), s.eof);
        EXPECT_EQ(db_bof(), s.bof);
        if (s.recno == 0) {
            EXPECT_STREQ(fld_str(name), "          ");
        }
    }
    EXPECT_TRUE(reported().empty());
}

TEST_F(Nav, EmptyTableAndMissingIndex) {
    ASSERT_GE(db_create("NONE", {{"A", 'N', 3, 0}}), 0);
    EXPECT_EQ(db_top(), 3);
    EXPECT_EQ(db_eof(), 1);
    EXPECT_EQ(db_bottom(), 3);
    EXPECT_EQ(db_skip(1), 3);
    EXPECT_EQ(ndx_seek_str("1"), -1); // no index selected
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 380);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"NONE.DBF"});
    ASSERT_GE(ndx_create("NONEA", "A"), 0);
    EXPECT_EQ(db_top(), 3);
    EXPECT_EQ(ndx_seek_double(1), 3);
}

// A record added while an index was closed is not in it: skipping from it
// in that index's order gives -3 (the index without its stamp, taken as it
// is: with it, it would be rebuilt as it opens).
TEST_F(Nav, RecordNotInTheIndex) {
    db_close_all();
    ASSERT_GE(db_open("FRUIT"), 0);
    ASSERT_GE(ndx_open("FNAME"), 0);
    db_blank();
    fld_put_str(f4ref("NAME"), "ELDER");
    ASSERT_EQ(db_append(), 0);
    long r = db_recno();
    db_close_all();
    unstamp("FNUM.NDX");
    ASSERT_GE(db_open("FRUIT"), 0);
    int h = ndx_open("FNUM");
    ASSERT_EQ(db_go(r), 0);
    ndx_select(h);
    EXPECT_EQ(db_skip(1), -3);
}

} // namespace

namespace {

// Without the whole-table lock every call rereads the tree; a walk through
// long runs of equal keys still visits each record once, in order.
TEST_F(Nav, WalkWithoutTheTableLock) {
    ASSERT_GE(db_create("DUPS", {{"K", 'N', 2, 0}}), 0);
    for (int i = 0; i < 300; ++i) {
        db_blank();
        fld_put_double(f4ref("K"), i % 3);
        ASSERT_EQ(db_append(), 0);
    }
    int h = ndx_create("DUPSK", "K");
    ASSERT_GE(h, 0);
    db_unlock(-1);
    db_lock_mode(2);
    std::vector<long> seen;
    for (int rc = db_top(); rc == 0; rc = db_skip(1))
        seen.push_back(db_recno());
    ASSERT_EQ(seen.size(), 300u);
    for (size_t i = 0; i < 300; ++i)
        EXPECT_EQ(seen[i], long(i % 100) * 3 + long(i / 100) + 1) << i;
    EXPECT_EQ(db_skip(-1), 0);
    EXPECT_EQ(db_recno(), 300);
    EXPECT_EQ(ndx_seek_double(1), 0);
    EXPECT_EQ(db_recno(), 2);
    EXPECT_EQ(db_skip(-1), 0);
    EXPECT_EQ(db_recno(), 298);
    db_lock_mode(-1);
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// Seeks and skips on a deep tree (4 keys a block) with long runs of equal
// keys, against the same moves on the sorted list of (key, record).
TEST_F(Nav, RandomMovesMatchTheSortedOrder) {
    ASSERT_GE(db_create("R", {{"K", 'C', 100, 0}, {"N", 'N', 4, 0}}), 0);
    FieldRef k = f4ref("K"), n = f4ref("N");
    std::mt19937 rng(17);
    std::vector<std::pair<std::string, long>> byk;
    std::vector<std::pair<double, long>> byn;
    for (long r = 1; r <= 400; ++r) {
        std::string key = "k" + std::to_string(rng() % 30);
        double num = double(rng() % 25);
        db_blank();
        fld_put_str(k, key.c_str());
        fld_put_double(n, num);
        ASSERT_EQ(db_append(), 0);
        key.resize(100, ' ');
        byk.push_back({key, r});
        byn.push_back({num, r});
    }
    std::sort(byk.begin(), byk.end());
    std::sort(byn.begin(), byn.end());
    int hk = ndx_create("RK", "K"), hn = ndx_create("RN", "N");
    ASSERT_GE(hk, 0);
    ASSERT_GE(hn, 0);
    for (int step = 0; step < 400; ++step) {
        bool numeric = rng() % 2;
        ndx_select(numeric ? hn : hk);
        size_t pos; // position in the sorted list after the seek
        if (numeric) {
            double v = double(int(rng() % 27) - 1);
            auto it = std::lower_bound(byn.begin(), byn.end(), std::make_pair(v, 0L));
            int want = it == byn.end() ? 3 : it->first == v ? 0 : 2;
            ASSERT_EQ(ndx_seek_double(v), want) << v;
            if (want == 3) {
                EXPECT_EQ(db_eof(), 1);
                continue;
            }
            EXPECT_EQ(db_recno(), it->second);
            pos = size_t(it - byn.begin());
        } else {
            std::string t = "k" + std::to_string(rng() % 32);
            if (rng() % 3 == 0) t.pop_back(); // a shorter text
            auto it = std::lower_bound(byk.begin(), byk.end(), std::make_pair(t, 0L),
                                       [](const auto& a, const auto& b) {
                                           return a.first.compare(0, b.first.size(), b.first) < 0;
                                       });
            int want = 3;
            if (it != byk.end()) {
                bool prefix = it->first.compare(0, t.size(), t) == 0;
                bool exact =
                    prefix && it->first.find_first_not_of(' ', t.size()) == std::string::npos;
                want = exact ? 0 : prefix ? 1 : 2;
            }
            ASSERT_EQ(ndx_seek_str(t.c_str()), want) << t;
            if (want == 3) continue;
            EXPECT_EQ(db_recno(), it->second);
            pos = size_t(it - byk.begin());
        }
        // A few skips from there, either way.
        long by = long(rng() % 15) - 7;
        long target = long(pos) + by;
        int rc = db_skip(by);
        const long size = long(byk.size());
        if (target < 0) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(db_recno(), numeric ? byn[0].second : byk[0].second);
        } else if (target >= size) {
            EXPECT_EQ(rc, 3);
            EXPECT_EQ(db_eof(), 1);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(db_recno(),
                      numeric ? byn[size_t(target)].second : byk[size_t(target)].second);
        }
    }
    EXPECT_TRUE(reported().empty());
}

} // namespace
