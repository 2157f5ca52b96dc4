// The three summaries walked on worker threads write what one thread
// writes, byte for byte, on the printer and on the screen (with the same
// key waits), for generated sets of several sizes and shapes, ranges and
// page lengths; and a damaged index stops them at the same record with the
// same report.
#include "fixture.h"
#include "report_options.h"

#include "dbase/error_hook.h"
#include "toolkit/g4key.h"

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <span>
#include <unistd.h>

namespace {

std::vector<int> reported;
int record_error(int number, const char* const*, int) {
    reported.push_back(number);
    return 27;
}

struct Output {
    std::string printer;
    std::string screen;
    int keys = 0; // key waits made
    std::vector<int> errors;
    long parts = 0; // parts walked on worker threads
    bool operator==(const Output&) const = default;
};

// Runs a summary on `threads` threads with the options given; every key
// wait gets a blank.
Output run(int (*report)(int), int threads, int from, int to, int page, int reptype) {
    setenv("COSTREL_THREADS", std::to_string(threads).c_str(), 1);
    rtest::set_report_options(jc.options_table, jc.options, from, to, page, reptype);
    fixture::fix_clock();
    plat_script_clear();
    plat_script_keys({'X'});
    plat_script_keys(std::vector<int>(5000, ' '));
    plat_script_keys({'#'});
    plat_capture_output(true);
    reported.clear();
    const DbErrorHook previous = db_set_error_hook(record_error);
    const long parts = db_walk_parts();
    report(0);
    Output out;
    out.parts = db_walk_parts() - parts;
    db_set_error_hook(previous);
    out.printer = plat_take_output(4);
    out.screen = plat_take_output(1);
    plat_capture_output(false);
    out.errors = reported;
    int left = 0;
    while (g4key() == ' ')
        ++left;
    out.keys = 5000 - left;
    unsetenv("COSTREL_THREADS");
    return out;
}

struct Report {
    const char* name;
    int (*run)(int);
};
const Report kReports[] = {
    {"project", project_summary}, {"cost", cost_summary}, {"supplier", supplier_summary}};

// A generated set: `n` transactions in record order spread over groups of
// random sizes, with project, cost and supplier numbers 0 and a few
// negative ones among them, and one group (project 7, cost 70, supplier
// 700) `huge` records long. Names exist for every third number only.
void make_set(int n, int huge, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<fixture::WipRow> wip;
    static std::vector<std::string> refs;
    refs.clear();
    refs.reserve(size_t(n + huge));
    auto number = [&](int top) {
        const int r = int(rng() % 100);
        if (r < 3) return 0;
        if (r < 5) return -int(rng() % 9) - 1;
        return int(rng() % unsigned(top)) + 1;
    };
    auto amount = [&] { return double(int(rng() % 2000000) - 500000) / 100.0; };
    for (int i = 0; i < n + huge; ++i)
        refs.push_back("R" + std::to_string(i));
    for (int i = 0; i < n + huge; ++i) {
        const bool big = i >= n;
        wip.push_back({refs[size_t(i)].c_str(), big ? 7 : number(60), "19910901", amount(),
                       amount(), amount(), amount(), amount(), amount(), big ? 70 : number(40),
                       big ? 700 : number(30)});
    }
    std::shuffle(wip.begin(), wip.end(), rng);
    std::vector<fixture::NameRow> names;
    for (int k = 0; k <= 60; k += 3)
        names.push_back({"Project", k, 0, 0});
    for (int k = 0; k <= 40; k += 3)
        names.push_back({"Cost", 0, k, 0});
    for (int k = 0; k <= 700; k += 3)
        names.push_back({"Supplier", 0, 0, k});
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}}, {}, names);
    // The transactions in one bulk append: the indexes are then built as
    // a rebuild writes them.
    db_select(jc.wip_table);
    ASSERT_EQ(db_bulk_begin(), 0);
    for (const fixture::WipRow& w : wip) {
        db_blank();
        fld_put_str(jc.ref, w.ref);
        fld_put_double(jc.proj_no, w.proj);
        fld_put_str(jc.date, w.date);
        fld_put_double(jc.sales_est, w.sales_est);
        fld_put_double(jc.act_sale, w.act_sale);
        fld_put_double(jc.adj_sale, w.adj_sale);
        fld_put_double(jc.cost_est, w.cost_est);
        fld_put_double(jc.act_cost, w.act_cost);
        fld_put_double(jc.adj_cost, w.adj_cost);
        fld_put_double(jc.cost_no, w.cost_no);
        fld_put_double(jc.supp_no, w.supp_no);
        ASSERT_EQ(db_append(), 0);
    }
    ASSERT_EQ(db_bulk_end(1), 0);
}

struct Options {
    int from, to, page, reptype;
};
// Whole ranges and parts of them, ranges that start with a seek, one that
// holds nothing, and pages that break inside the groups.
const Options kOptions[] = {
    {0, 9999, 60, 1}, {0, 9999, 7, 1},  {-5, 9999, 5, 1}, {3, 20, 9, 1}, {8, 8, 60, 1},
    {30, 20, 60, 1},  {0, 9999, 11, 0}, {5, 25, 6, 0},    {0, 0, 60, 1}, {9000, 9999, 60, 1},
    {59, 9999, 60, 1}, // a few records scattered through the table file
};

void expect_same(int n, int huge, unsigned seed, bool parts_expected,
                 std::span<const Options> options = kOptions) {
    make_set(n, huge, seed);
    for (const Report& r : kReports) {
        for (const Options& o : options) {
            const Output one = run(r.run, 1, o.from, o.to, o.page, o.reptype);
            const Output four = run(r.run, 4, o.from, o.to, o.page, o.reptype);
            EXPECT_EQ(one.parts, 0);
            if (parts_expected && o.from <= 0 && o.to == 9999) {
                EXPECT_GT(four.parts, 1) << r.name << " summary did not run on worker threads";
            }
            Output four_as_one = four;
            four_as_one.parts = 0;
            EXPECT_TRUE(four_as_one == one)
                << r.name << " summary, " << n << "+" << huge << " records, range " << o.from << "-"
                << o.to << " page " << o.page << " type " << o.reptype;
            EXPECT_EQ(four.printer, one.printer);
            EXPECT_EQ(four.screen, one.screen);
        }
    }
}

TEST(ParallelSummaries, OneRecordAndSmallSets) {
    expect_same(1, 0, 1, false);
    expect_same(60, 0, 2, true);
}

TEST(ParallelSummaries, GroupsAcrossManyParts) {
    expect_same(3000, 0, 3, true);
}

TEST(ParallelSummaries, OneHugeGroup) {
    expect_same(500, 4000, 4, true);
}

// More records than a round holds: many rounds, each made while the one
// before is taken, their slots taken in turn.
TEST(ParallelSummaries, ManyRounds) {
    const Options options[] = {{0, 9999, 7, 1}, {3, 20, 9, 1}};
    expect_same(200000, 3000, 6, true, options);
}

TEST(ParallelSummaries, TheExampleSet) {
    fixture::make_data({{1, "x", 0, 0, 20, 0, 0}}, {}, {});
    db_close_all();
    rtest::copy_jobcost_example();
    jobcost_open_files();
    for (const Report& r : kReports) {
        for (const Options& o : kOptions) {
            const Output one = run(r.run, 1, o.from, o.to, o.page, o.reptype);
            const Output four = run(r.run, 4, o.from, o.to, o.page, o.reptype);
            Output four_as_one = four;
            four_as_one.parts = 0;
            EXPECT_TRUE(four_as_one == one)
                << r.name << " summary, range " << o.from << "-" << o.to << " page " << o.page;
            EXPECT_EQ(four.printer, one.printer);
        }
    }
}

TEST(ParallelSummaries, AnEmptyTable) {
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}}, {}, {});
    for (const Report& r : kReports) {
        const Output one = run(r.run, 1, 0, 9999, 60, 1);
        const Output four = run(r.run, 4, 0, 9999, 60, 1);
        EXPECT_TRUE(four == one) << r.name;
        EXPECT_NE(one.printer.find("Grand Totals"), std::string::npos);
    }
}

// Overwrites 4 bytes of an index file at `offset`.
void poke(const char* file, long long offset, uint32_t value) {
    const int fd = ::open(file, O_WRONLY);
    ASSERT_GE(fd, 0);
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    ASSERT_EQ(::pwrite(fd, b, 4, offset), 4);
    ::close(fd);
}

// A leaf half way along whose count is beyond what a block holds, and a
// leaf entry naming a record the table does not have: the walk stops where
// one thread stops, with what it wrote until then and the same report.
TEST(ParallelSummaries, ADamagedIndexStopsWhereOneThreadStops) {
    struct Damage {
        const char* file;
        int report;       // in kReports: the summary that walks that index
        long long block;  // a leaf
        long long offset; // in it
        uint32_t value;
    };
    // The indexes are written leaves first in blocks 1, 2, ...: block 20 is
    // a leaf in the walk's first round, blocks 120 (WIP3) and 80 (WIP5) in
    // its last. Offset 0 is its count; offset 8 the record number of its
    // first entry.
    const Damage kDamage[] = {
        {"WIP3.NDX", 0, 20, 0, 200}, {"WIP3.NDX", 0, 20, 8, 999999}, {"WIP4.NDX", 1, 20, 0, 200},
        {"WIP4.NDX", 1, 20, 8, 0},   {"WIP5.NDX", 2, 20, 8, 999999}, {"WIP3.NDX", 0, 120, 0, 200},
        {"WIP5.NDX", 2, 80, 8, 0},
    };
    for (const Damage& d : kDamage) {
        make_set(3000, 0, 5);
        db_close_all();
        poke(d.file, d.block * 512 + d.offset, d.value);
        jobcost_open_files();
        {
            const Report& r = kReports[d.report];
            const Output one = run(r.run, 1, 0, 9999, 60, 1);
            const Output four = run(r.run, 4, 0, 9999, 60, 1);
            Output four_as_one = four;
            four_as_one.parts = 0;
            EXPECT_TRUE(four_as_one == one) << r.name << " summary, " << d.file << " +" << d.offset;
            EXPECT_EQ(four.printer, one.printer);
            EXPECT_EQ(four.errors, one.errors);
            EXPECT_FALSE(one.errors.empty());
            EXPECT_GT(four.parts, 1) << "the damage was not met on worker threads";
        }
    }
}

// Entries naming a record that another names too (one in the walk's first
// round, one in its last): both walks take it twice, with the same output.
TEST(ParallelSummaries, AnIndexNamingARecordTwice) {
    for (long long block : {20LL, 120LL}) {
        make_set(3000, 0, 7);
        db_close_all();
        poke("WIP3.NDX", block * 512 + 8, 5);
        jobcost_open_files();
        const Output one = run(project_summary, 1, 0, 9999, 60, 1);
        const Output four = run(project_summary, 4, 0, 9999, 60, 1);
        Output four_as_one = four;
        four_as_one.parts = 0;
        EXPECT_TRUE(four_as_one == one) << "block " << block;
        EXPECT_EQ(four.printer, one.printer);
        EXPECT_TRUE(one.errors.empty());
        EXPECT_GT(four.parts, 1);
    }
}

} // namespace
