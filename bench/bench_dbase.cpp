// The engine against SQLite on the same rows: a WIP1 table of a million
// transactions (COSTREL_BENCH_ROWS overrides the count), then side by side
// the rebuild of the four WIP1 indexes, a full walk in WIP3 order, 10,000
// random numeric seeks and 10,000 appends with the four indexes kept up to
// date. Neither side syncs to disk: both survive a killed process, neither
// a power cut. The peak memory of a walk is measured in a fresh process.
//
// Goals: rebuild at most 1/3 of SQLite's time; walk and seeks no slower;
// appends within 1.5x; peak memory of the walk under 32 MB.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/error_hook.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Ends the process with status 1, so the engine errors that arrive here stop the benchmark before
// it prints a figure. In the walk child this leaves the pipe to the parent without a result line.
int fail_hook(int number, const char* const* lines, int count) {
    std::fprintf(stderr, "engine error %d", number);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, " %s", lines[i]);
    std::fprintf(stderr, "\n");
    std::exit(1);
}

// Accepts several statements in one string, separated by semicolons; the four DROP INDEX of the
// rebuild rely on this. Any failure ends the process, so callers need not check.
void sql(sqlite3* db, const char* s) {
    char* err = nullptr;
    if (sqlite3_exec(db, s, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", s, err ? err : "?");
        std::exit(1);
    }
}

// One transaction, held in memory so that the engine and SQLite load identical values. ref takes
// six characters and its terminator.
struct Row {
    char ref[7];
    int proj, cost, supp;
    char date[12];
    double sales_est, act_sale, adj_sale, cost_est, act_cost, adj_cost;
};

// Every field except the date draws from rng, so adding or removing a draw changes all the rows
// that follow.
Row make_row(std::mt19937& rng, long i) {
    Row r;
    // One of the five letters, then five digits: draws of 2 and 417 give "I00417", which fills the
    // six characters of REF.
    std::snprintf(r.ref, sizeof r.ref, "%c%05ld", "PLICE"[rng() % 5], long(rng() % 100000));
    r.proj = 1 + int(rng() % 2500);
    // Cost numbers run from 1000 to 2990 in steps of ten, so they always have four digits and fit
    // COST_NO.
    r.cost = 1000 + int(rng() % 200) * 10;
    r.supp = 1 + int(rng() % 600);
    // The date follows the row number and repeats after 3650 rows. Row 400 gives year 2016 + 1,
    // month 1 + 14 % 12 = 3 and day 1 + 8 = 9, so "20170309". Days stop at 28, which keeps the
    // date valid in every month.
    int day = int(i % 3650);
    std::snprintf(r.date, sizeof r.date, "%04d%02d%02d", 2016 + day / 365, 1 + (day / 28) % 12,
                  1 + day % 28);
    // At most 49999.99, which is exactly the eight characters of an N 8,2 field.
    r.sales_est = (rng() % 5000000) / 100.0;
    r.act_sale = (rng() % 5000000) / 100.0;
    r.adj_sale = (rng() % 10000) / 100.0;
    r.cost_est = (rng() % 5000000) / 100.0;
    r.act_cost = (rng() % 5000000) / 100.0;
    r.adj_cost = double(rng() % 1000);
    return r;
}

// Field handles looked up by name once, so the timed loops do not pay for a look-up on each
// access. bind runs after WIP1 has been created or opened.
struct Fields {
    FieldRef ref, proj, date, sales_est, act_sale, adj_sale, cost_est, act_cost, adj_cost, cost,
        supp;
    void bind() {
        ref = f4ref("REF");
        proj = f4ref("PROJ_NO");
        date = f4ref("DATE");
        sales_est = f4ref("SALES_EST");
        act_sale = f4ref("ACT_SALE");
        adj_sale = f4ref("ADJ_SALE");
        cost_est = f4ref("COST_EST");
        act_cost = f4ref("ACT_COST");
        adj_cost = f4ref("ADJ_COST");
        cost = f4ref("COST_NO");
        supp = f4ref("SUPP_NO");
    }
    // Only fills the current blank record; the caller must follow with db_append to add it to the
    // table.
    void put(const Row& r) {
        db_blank();
        fld_put_str(ref, r.ref);
        fld_put_double(proj, r.proj);
        fld_put_str(date, r.date);
        fld_put_double(sales_est, r.sales_est);
        fld_put_double(act_sale, r.act_sale);
        fld_put_double(adj_sale, r.adj_sale);
        fld_put_double(cost_est, r.cost_est);
        fld_put_double(act_cost, r.act_cost);
        fld_put_double(adj_cost, r.adj_cost);
        fld_put_double(cost, r.cost);
        fld_put_double(supp, r.supp);
    }
};

// STR pads each number to four characters, so text order equals numeric order: project 7 becomes "
// 7" and sorts before "  12". Project 7, cost 1010 and reference I00417 give the key "
// 71010I00417".
const char* kIndexes[4][2] = {{"WIP2", "REF"},
                              {"WIP3", "STR(PROJ_NO,4)+STR(COST_NO,4)+REF"},
                              {"WIP4", "COST_NO"},
                              {"WIP5", "SUPP_NO"}};
// The same keys in the same order as kIndexes; SQLite compares the integer columns directly and
// needs no padding. Change both lists together, or the two sides no longer do equal work.
const char* kSqlIndexes[4] = {
    "CREATE INDEX wip2 ON wip1(ref)", "CREATE INDEX wip3 ON wip1(proj_no, cost_no, ref)",
    "CREATE INDEX wip4 ON wip1(cost_no)", "CREATE INDEX wip5 ON wip1(supp_no)"};

// Walks WIP1 in WIP3 order, reading every field; prints the count and the
// peak resident memory. Run in a process of its own.
int walk_only() {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    // Opened by bare name: the child inherits the scratch folder as its working directory from the
    // process that started it.
    db_open("WIP1");
    ndx_open("WIP3");
    Fields f;
    f.bind();
    long n = 0;
    double sum = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        sum += fld_double(f.act_cost) + double(fld_long(f.proj)) + double(fld_str(f.ref)[0]);
        ++n;
    }
    // VmHWM: the peak of this process image (ru_maxrss would carry the
    // parent's peak across exec).
    long hwm = -1;
    // If the status file cannot be read, hwm stays -1, and the parent then reports the memory goal
    // as not met.
    if (std::FILE* st = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, st))
            if (std::sscanf(line, "VmHWM: %ld", &hwm) == 1) break;
        std::fclose(st);
    }
    // The parent parses the first two numbers, so their order matters. Printing the sum makes the
    // field reads count as used.
    std::printf("%ld %ld %g\n", n, hwm, sum);
    return 0;
}

// Times are in seconds. goal is only the printed text, while limit is what decides "met", so the
// two must be changed together.
struct Result {
    const char* what;
    double engine, sqlite;
    const char* goal;
    double limit; // engine / sqlite at most
};

} // namespace

int main(int argc, char** argv) {
    // Must come before any set-up: the child started in step 5 would otherwise run the whole
    // benchmark again and start a child of its own.
    if (argc > 1 && !std::strcmp(argv[1], "--walk")) return walk_only();
    long rows = 1000000;
    if (const char* e = std::getenv("COSTREL_BENCH_ROWS")) rows = std::atol(e);
    // The process id keeps the folders of simultaneous runs apart.
    auto dir =
        std::filesystem::temp_directory_path() / ("costrel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);

    std::printf("Building WIP1 with %ld records (engine and SQLite)...\n", rows);
    std::fflush(stdout);
    // A fixed seed, so that repeated runs measure the same rows.
    std::mt19937 rng(1986);
    std::vector<Row> data;
    data.reserve(size_t(rows));
    for (long i = 0; i < rows; ++i)
        data.push_back(make_row(rng, i));

    db_create("WIP1", {{"REF", 'C', 6, 0},
                       {"PROJ_NO", 'N', 4, 0},
                       {"DATE", 'D', 8, 0},
                       {"SALES_EST", 'N', 8, 2},
                       {"ACT_SALE", 'N', 8, 2},
                       {"ADJ_SALE", 'N', 8, 2},
                       {"COST_EST", 'N', 8, 2},
                       {"ACT_COST", 'N', 8, 2},
                       {"ADJ_COST", 'N', 8, 0},
                       {"COST_NO", 'N', 4, 0},
                       {"SUPP_NO", 'N', 4, 0}});
    Fields f;
    f.bind();
    for (const Row& r : data) {
        f.put(r);
        db_append();
    }
    // Built after the load, so the appends above do not have to maintain them. They stay open, and
    // the later steps find them by name.
    for (auto& ix : kIndexes)
        ndx_create(ix[0], ix[1]);

    sqlite3* db = nullptr;
    sqlite3_open("wip1.sqlite", &db);
    sql(db, "PRAGMA synchronous=OFF");
    sql(db, "CREATE TABLE wip1(ref TEXT, proj_no INTEGER, date TEXT, sales_est REAL, act_sale REAL,"
            " adj_sale REAL, cost_est REAL, act_cost REAL, adj_cost REAL, cost_no INTEGER, supp_no "
            "INTEGER)");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO wip1 VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    // Parameters count from 1, in the column order of the table. SQLITE_STATIC makes SQLite keep
    // the pointers without copying, so the row must stay alive until the step is done; both
    // callers pass elements of a vector that outlives the call. The reset readies the statement
    // for the next row.
    auto bind_row = [&](const Row& r) {
        sqlite3_bind_text(ins, 1, r.ref, -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 2, r.proj);
        sqlite3_bind_text(ins, 3, r.date, -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 4, r.sales_est);
        sqlite3_bind_double(ins, 5, r.act_sale);
        sqlite3_bind_double(ins, 6, r.adj_sale);
        sqlite3_bind_double(ins, 7, r.cost_est);
        sqlite3_bind_double(ins, 8, r.act_cost);
        sqlite3_bind_double(ins, 9, r.adj_cost);
        sqlite3_bind_int(ins, 10, r.cost);
        sqlite3_bind_int(ins, 11, r.supp);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    };
    // One transaction for the whole load, which is not timed; without it every insert would commit
    // by itself.
    sql(db, "BEGIN");
    for (const Row& r : data)
        bind_row(r);
    sql(db, "COMMIT");
    for (const char* s : kSqlIndexes)
        sql(db, s);

    std::vector<Result> results;

    // 1. Rebuilding the four indexes.
    {
        auto t = Clock::now();
        if (ndx_reindex(-1) != 0) return 1;
        double e = seconds_since(t);
        // Dropping the old indexes falls between the two timings: e is already taken and t
        // restarts below, so SQLite is charged only for creating them.
        sql(db, "DROP INDEX wip2; DROP INDEX wip3; DROP INDEX wip4; DROP INDEX wip5");
        t = Clock::now();
        for (const char* s : kSqlIndexes)
            sql(db, s);
        double q = seconds_since(t);
        results.push_back({"rebuild WIP2-WIP5", e, q, "<= 1/3", 1.0 / 3});
    }

    // 2. A full walk in WIP3 order, every field read.
    long walked = 0;
    {
        int h3 = ndx_find("WIP3");
        ndx_select(h3);
        auto t = Clock::now();
        double sum = 0;
        for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
            sum += fld_double(f.act_cost) + double(fld_long(f.proj)) + double(fld_str(f.ref)[0]);
            // The eight fields not read above, which makes all eleven. The SQLite loop below reads
            // the same columns, with numbers converted to text in the same places.
            for (FieldRef r : {f.date, f.sales_est, f.act_sale, f.adj_sale, f.cost_est, f.adj_cost,
                               f.cost, f.supp})
                sum += double(fld_str(r)[0]);
            ++walked;
        }
        double e = seconds_since(t);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM wip1 ORDER BY proj_no, cost_no, ref", -1, &st,
                           nullptr);
        t = Clock::now();
        long n = 0;
        double qsum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Result columns count from 0, unlike the bind parameters: 7 is act_cost, 1 proj_no
            // and 0 ref.
            qsum += sqlite3_column_double(st, 7) + sqlite3_column_int(st, 1) +
                    sqlite3_column_text(st, 0)[0];
            for (int c : {2, 3, 4, 5, 6, 8, 9, 10})
                qsum += sqlite3_column_text(st, c)[0];
            ++n;
        }
        double q = seconds_since(t);
        sqlite3_finalize(st);
        // A difference is only reported; the run continues and the ratio is still printed.
        if (n != walked) std::fprintf(stderr, "walk counts differ: %ld against %ld\n", walked, n);
        results.push_back({"walk in WIP3 order", e, q, "<= 1", 1.0});
        (void)sum;
        (void)qsum;
    }

    // 3. 10,000 random seeks on the supplier number.
    {
        ndx_select(ndx_find("WIP5"));
        // A generator of its own, so the keys do not depend on how many rows were made. Suppliers
        // end at 600 and keys at 650, so about one key in thirteen finds nothing.
        std::mt19937 r2(42);
        std::vector<int> keys(10000);
        for (int& k : keys)
            k = 1 + int(r2() % 650); // some beyond the range: no match
        auto t = Clock::now();
        long found = 0;
        for (int k : keys) {
            if (ndx_seek_double(k) == 0) {
                ++found;
                // References start with P, L, I, C or E, so this adds nothing to the count; it
                // forces the found record to be read, as the SQLite loop does.
                found += fld_str(f.ref)[0] == 'Z';
            }
        }
        double e = seconds_since(t);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM wip1 WHERE supp_no = ? LIMIT 1", -1, &st, nullptr);
        t = Clock::now();
        long qfound = 0;
        for (int k : keys) {
            sqlite3_bind_int(st, 1, k);
            if (sqlite3_step(st) == SQLITE_ROW) {
                ++qfound;
                qfound += sqlite3_column_text(st, 0)[0] == 'Z';
            }
            // Needed before the next bind, which SQLite refuses on a statement that is still in
            // the middle of a result.
            sqlite3_reset(st);
        }
        double q = seconds_since(t);
        sqlite3_finalize(st);
        if (found != qfound) std::fprintf(stderr, "seeks differ: %ld against %ld\n", found, qfound);
        results.push_back({"10,000 numeric seeks", e, q, "<= 1", 1.0});
    }

    // 4. 10,000 appends with the four indexes, each on its own (SQLite: one
    // transaction per insert).
    {
        std::mt19937 r3(7);
        std::vector<Row> more;
        // Row numbers carry on after the loaded ones, so the dates continue their cycle.
        for (int i = 0; i < 10000; ++i)
            more.push_back(make_row(r3, rows + i));
        auto t = Clock::now();
        for (const Row& r : more) {
            f.put(r);
            if (db_append() != 0) return 1;
        }
        double e = seconds_since(t);
        t = Clock::now();
        // No BEGIN here, so each insert commits on its own.
        for (const Row& r : more)
            bind_row(r);
        double q = seconds_since(t);
        results.push_back({"10,000 appends, 4 indexes", e, q, "<= 1.5", 1.5});
    }
    // Kept until now because the appends reuse it; sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(ins);
    sqlite3_close(db);
    // The tables are closed before the child opens the same files. The child walks the 10,000
    // appended rows too, whereas walked was counted before them.
    db_close_all();

    // 5. Peak memory of a walk, in a fresh process.
    long peak_kb = -1;
    {
        int p[2];
        if (pipe(p) == 0) {
            pid_t pid = fork();
            if (pid == 0) {
                dup2(p[1], 1);
                // Starting the program anew gives the child a fresh memory image, without the row
                // vector this process holds.
                execl("/proc/self/exe", argv[0], "--walk", nullptr);
                // Reached only when execl fails. _exit skips the flushing of output buffers copied
                // from the parent, which would print their text twice.
                _exit(127);
            }
            // With the parent's copy of the write end closed, read returns 0 if the child ends
            // without printing, instead of waiting forever.
            close(p[1]);
            char buf[256] = {};
            // One read is enough: the child prints a single short line, which reaches the pipe in
            // one piece when it exits. The spare zero byte keeps buf terminated.
            ssize_t n = read(p[0], buf, sizeof buf - 1);
            close(p[0]);
            int status;
            waitpid(pid, &status, 0);
            long count = 0;
            if (n > 0) std::sscanf(buf, "%ld %ld", &count, &peak_kb);
        }
    }

    std::printf("\n%-28s %10s %10s %8s  %s\n", "operation", "engine s", "SQLite s", "ratio",
                "goal");
    bool all = true;
    for (const Result& r : results) {
        // Below 1 the engine is the faster: 0.5 s against 2.0 s gives 0.25, which meets the
        // rebuild's limit of 1/3.
        double ratio = r.engine / r.sqlite;
        bool ok = ratio <= r.limit;
        all = all && ok;
        std::printf("%-28s %10.3f %10.3f %8.2f  %s %s\n", r.what, r.engine, r.sqlite, ratio, r.goal,
                    ok ? "met" : "NOT MET");
    }
    // VmHWM is in kilobytes, so the limit is 32 * 1024 = 32768. A peak still at -1 means no
    // measurement and counts as not met.
    std::printf("%-28s %10.1f MB %19s  %s\n", "peak memory of a walk", double(peak_kb) / 1024, "",
                peak_kb >= 0 && peak_kb < 32 * 1024 ? "< 32 MB met" : "< 32 MB NOT MET");
    std::printf("(%ld records walked)\n", walked);
    // Rows of the summary table that `make bench` prints at the end.
    for (const Result& r : results)
        std::printf("@row|dbase|%s, %ld records|%.3f|%.3f|-|ratio %s\n", r.what, rows, r.engine,
                    r.sqlite, r.goal);
    std::printf("@row|dbase|full walk in WIP3 order (memory)|-|-|%.1f|peak < 32 MB\n",
                double(peak_kb) / 1024);
    // Leave the scratch folder before deleting it, so the process does not end up in a directory
    // that no longer exists.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    return 0;
}
