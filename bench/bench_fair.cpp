// The engine and the reports against SQLite (and, for the grouped sums and
// the import, DuckDB), each side set up as its competent users set it up,
// on the same rows, and every answer checked equal on both sides.
//
// Data: a WIP1 transactions table of 11 fields with its four indexes
// (WIP2-WIP5), a NAMES4 names table with its four, and the options record,
// in two shapes:
//   random       uniformly random values in every field: project, cost and
//                supplier numbers 1-9999, references of six letters and
//                digits, dates 1980-2029, amounts 0-99999.99 with any cents;
//   roundrobin   the older benchmark's set: project i % 1000 + 1 on record
//                i, 50 cost and 200 supplier numbers, references in record
//                order, one date.
// The names table names every number 1-9999 of each kind except the
// multiples of 7 (their look-ups find nothing).
//
// SQLite: the same eleven columns (text, integer and real), the same four
// indexes on each table, prepared statements, native column reads, WAL with
// synchronous off for every write, ours with COSTREL_SYNC=off (both then
// survive a killed process, not a power cut), seeks inside one read transaction with
// mmap_size 1 GB and a 64 MB page cache (its fastest set-up for them; its
// defaults are its best for the rest), and for each ordered read the faster
// of its plans (the index, or a full scan and a sort); grouped sums use a
// full scan. Its report lines are formatted with the same number formatter
// as ours, so that both outputs compare line for line.
//
// DuckDB (scripts/bench_duckdb.js, through node and the npm package
// @duckdb/node-api that scripts/bench.sh installs into the build folder)
// runs the three summaries' grouped sums on a database file of its own with
// the same rows, and the import of the CSV file with the four indexes. Where
// it cannot run, its column says why.
//
// Operations, each in a process of its own (this program started again with
// --run), so that each one's peak memory (ru_maxrss of the child) is its
// own: the three summaries and the project analysis to the printer file, a
// walk in WIP3 order reading every field, 10,000 seeks on the supplier
// index, 10,000 appends with the four indexes kept (on a copy of the set),
// the rebuild of WIP2-WIP5 (wall and CPU time: it runs on several threads),
// `dbutil import` of the rows against sqlite3's .import (followed by the
// four CREATE INDEX, so both end with the same table and indexes), and the
// browser's commands on WIP1 with its four indexes open (ours only).
//
// Every operation's answer is checked against the other sides' on the first
// repeat: the report lines (every summary and analysis line, grand totals
// and unnamed groups included; amounts summed in another order may differ
// by one in their last place), the walk's count, sums and key order, the
// seeks' hits, the appended rows, the rebuilt indexes' contents and the
// imported rows and indexes (record order hashes). A failed check marks its
// row; the table goes on.
//
// Usage:
//   bench_fair                         every operation, both shapes, at
//                                      100,000 and COSTREL_BENCH_SCALE rows
//                                      (default 1,000,000; above that
//                                      1,000,000 is run too; a list such as
//                                      1000000,4000000 runs those)
//   bench_fair --rows N[,N...] --shape random|roundrobin|both
//              --only OP[,OP...] --repeat R --keep DIR
// OP names: summary, cost_summary, supplier_summary, analysis, walk, seeks,
// appends, rebuild, import, browser. With --keep (or COSTREL_BENCH_KEEP) the
// data sets are made in (or reused from) DIR and left there.
//
// Lines
//   @fair|shape|rows|operation|goal|limit|measure|duck limit|memory MB|
//         linear|ratios judged from rows|check|ours|SQLite|DuckDB|floor|
//         floor limit
// (each side "median wall,min wall,max wall,median cpu,median peak KB,
// repeats", "-" when it has no counterpart, "skip: why" when it could not
// run; the floor is bench_floor's mode for the operation, the least work
// that gives the same answer, and its limit the most ours may take as a
// multiple of it, 0 for none) and
//   @count|shape|rows|what|value|goal|limit
// are collected by scripts/bench_table.py into the tables `make bench`
// prints. Each repeat runs the sides one after the other (interleaved).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_checks.h"
#include "browser/browser.h"
#include "browser/browser_internal.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "jobcost/jobcost.h"
#include "platform/keys.h"
#include "toolkit/c4.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU time of one measured piece of work inside a child, printed
// as "@time wall cpu"; what the work found is printed after it as "@check".
struct Timer {
    Clock::time_point t0 = Clock::now();
    double c0 = cpu_seconds();
    void report() const {
        std::printf("@time %.6f %.6f\n", seconds_since(t0), cpu_seconds() - c0);
        std::fflush(stdout);
    }
};

int fail_hook(int number, const char* const* lines, int count) {
    std::fprintf(stderr, "engine error %d", number);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, " %s", lines[i]);
    std::fprintf(stderr, "\n");
    std::exit(1);
}

void sql(sqlite3* db, const char* s) {
    char* err = nullptr;
    if (sqlite3_exec(db, s, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", s, err ? err : "?");
        std::exit(1);
    }
}

sqlite3_stmt* prepare(sqlite3* db, const char* s) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, s, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", s, sqlite3_errmsg(db));
        std::exit(1);
    }
    return st;
}

// Tuned: a memory map of up to 1 GB and a 64 MB page cache, SQLite's
// fastest set-up for seeks; its defaults are its best elsewhere.
sqlite3* open_sqlite(const char* path, bool tuned = false) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: cannot open %s\n", path);
        std::exit(1);
    }
    sql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
    if (tuned) sql(db, "PRAGMA mmap_size=1073741824; PRAGMA cache_size=-65536");
    return db;
}

// ------------------------------------------------------------ the rows

struct Row {
    char ref[12];
    int proj, cost, supp;
    char date[36];
    double se, as, ads, ce, ac, adc;
};

// Row i of a shape; the same i always gives the same row.
Row row_of(bool random, long i) {
    Row r;
    if (random) {
        uint64_t s = uint64_t(i) * 16 + 0x5EED;
        auto next = [&](uint64_t n) { return mix(s++) % n; };
        static const char kRefChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int k = 0; k < 6; ++k)
            r.ref[k] = kRefChars[next(36)];
        r.ref[6] = 0;
        r.proj = 1 + int(next(9999));
        r.cost = 1 + int(next(9999));
        r.supp = 1 + int(next(9999));
        int y = 1980 + int(next(50)), m = 1 + int(next(12)), d = 1 + int(next(28));
        std::snprintf(r.date, sizeof r.date, "%04d%02d%02d", y, m, d);
        r.se = double(next(10000000)) / 100;
        r.as = double(next(10000000)) / 100;
        r.ads = double(next(10000000)) / 100;
        r.ce = double(next(10000000)) / 100;
        r.ac = double(next(10000000)) / 100;
        r.adc = double(next(100000));
    } else {
        unsigned long x = static_cast<unsigned long>(i) * 2654435761ul + 12345;
        std::snprintf(r.ref, sizeof r.ref, "%06ld", i % 1000000);
        r.proj = int(i % 1000) + 1;
        r.cost = int((x >> 7) % 50) + 1;
        r.supp = int((x >> 13) % 200) + 1;
        std::memcpy(r.date, "19910825", 9);
        r.se = double((x >> 3) % 100000) / 100.0;
        r.as = double((x >> 5) % 100000) / 100.0;
        r.ads = double((x >> 9) % 1000) / 100.0;
        r.ce = double((x >> 11) % 100000) / 100.0;
        r.ac = double((x >> 15) % 100000) / 100.0;
        r.adc = double((x >> 17) % 100);
    }
    return r;
}

// The rows as the imports and the floor read them: a header line naming
// the fields, then one line a row.
void csv_head(std::FILE* f) {
    std::fprintf(f, "REF,PROJ_NO,DATE,SALES_EST,ACT_SALE,ADJ_SALE,COST_EST,ACT_COST,"
                    "ADJ_COST,COST_NO,SUPP_NO\n");
}
void csv_row(std::FILE* f, const Row& r) {
    std::fprintf(f, "%s,%d,%s,%.2f,%.2f,%.2f,%.2f,%.2f,%.0f,%d,%d\n", r.ref, r.proj, r.date, r.se,
                 r.as, r.ads, r.ce, r.ac, r.adc, r.cost, r.supp);
}

// The rows the appends add to a set of `rows` records.
constexpr long kAppends = 10000;
Row appended_row(bool random, long rows, long i) {
    return row_of(random, rows + i);
}

const std::vector<FieldSpec>& wip_fields() {
    static const std::vector<FieldSpec> f = {
        {"REF", 'C', 6, 0},      {"PROJ_NO", 'N', 4, 0},  {"DATE", 'D', 8, 0},
        {"SALES_EST", 'N', 8, 2}, {"ACT_SALE", 'N', 8, 2}, {"ADJ_SALE", 'N', 8, 2},
        {"COST_EST", 'N', 8, 2}, {"ACT_COST", 'N', 8, 2}, {"ADJ_COST", 'N', 8, 0},
        {"COST_NO", 'N', 4, 0},  {"SUPP_NO", 'N', 4, 0}};
    return f;
}

const char* kIndexes[4][2] = {{"WIP2", "REF"},
                              {"WIP3", "STR(PROJ_NO,4)+STR(COST_NO,4)+REF"},
                              {"WIP4", "COST_NO"},
                              {"WIP5", "SUPP_NO"}};

const char* kSqlWip =
    "CREATE TABLE wip1(ref TEXT, proj_no INTEGER, date TEXT, sales_est REAL, act_sale REAL,"
    " adj_sale REAL, cost_est REAL, act_cost REAL, adj_cost REAL, cost_no INTEGER,"
    " supp_no INTEGER)";
const char* kSqlWipIndexes =
    "CREATE INDEX wip2 ON wip1(ref); CREATE INDEX wip3 ON wip1(proj_no, cost_no, ref);"
    "CREATE INDEX wip4 ON wip1(cost_no); CREATE INDEX wip5 ON wip1(supp_no)";

struct WipFields {
    FieldRef f[11];
    void bind() {
        const auto& columns = wip_fields();
        for (size_t i = 0; i < 11; ++i)
            f[i] = f4ref(columns[i].name.c_str());
    }
    void put(const Row& r) {
        db_blank();
        fld_put_str(f[0], r.ref);
        fld_put_double(f[1], r.proj);
        fld_put_str(f[2], r.date);
        fld_put_double(f[3], r.se);
        fld_put_double(f[4], r.as);
        fld_put_double(f[5], r.ads);
        fld_put_double(f[6], r.ce);
        fld_put_double(f[7], r.ac);
        fld_put_double(f[8], r.adc);
        fld_put_double(f[9], r.cost);
        fld_put_double(f[10], r.supp);
    }
};

void bind_row(sqlite3_stmt* ins, const Row& r) {
    sqlite3_bind_text(ins, 1, r.ref, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 2, r.proj);
    sqlite3_bind_text(ins, 3, r.date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 4, r.se);
    sqlite3_bind_double(ins, 5, r.as);
    sqlite3_bind_double(ins, 6, r.ads);
    sqlite3_bind_double(ins, 7, r.ce);
    sqlite3_bind_double(ins, 8, r.ac);
    sqlite3_bind_double(ins, 9, r.adc);
    sqlite3_bind_int(ins, 10, r.cost);
    sqlite3_bind_int(ins, 11, r.supp);
}

// ------------------------------------------------------------ generation

// Writes a data set into dir: the engine's tables and indexes, wip.sqlite
// with the same rows, rows.csv (for the imports) and, in import/, the empty
// WIP1 with its four empty indexes.
void generate(const fs::path& dir, long rows, bool random) {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    fs::create_directories(dir / "import");
    fs::current_path(dir / "import");
    db_create("WIP1", wip_fields());
    for (auto& ix : kIndexes)
        ndx_create(ix[0], ix[1]);
    db_close_all();
    fs::current_path(dir);

    db_create("OPTION4", {{"OPTION", 'N', 1, 0},
                          {"YOURN", 'C', 20, 0},
                          {"FROM_ACC", 'N', 4, 0},
                          {"TO_ACC", 'N', 4, 0},
                          {"PAGE", 'N', 2, 0},
                          {"PRADD", 'N', 1, 0},
                          {"PAUSE", 'N', 1, 0},
                          {"REPTYPE", 'N', 1, 0}});
    db_blank();
    fld_put_double(f4ref("OPTION"), 1);
    fld_put_str(f4ref("YOURN"), "Benchmark");
    fld_put_double(f4ref("FROM_ACC"), 0);
    fld_put_double(f4ref("TO_ACC"), 9999);
    fld_put_double(f4ref("PAGE"), 60);
    fld_put_double(f4ref("PAUSE"), 0);
    fld_put_double(f4ref("REPTYPE"), 1);
    db_append();
    ndx_create("OPT4", "OPTION");

    sqlite3* db = open_sqlite("wip.sqlite");
    sql(db, kSqlWip);
    sql(db, "CREATE TABLE names4(allnames TEXT, project INTEGER, cost_no INTEGER,"
            " supp_no INTEGER)");
    sqlite3_stmt* ins = prepare(db, "INSERT INTO wip1 VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    std::FILE* csv = std::fopen("rows.csv", "w");
    csv_head(csv);

    db_create("WIP1", wip_fields());
    WipFields wf;
    wf.bind();
    sql(db, "BEGIN");
    for (long i = 0; i < rows; ++i) {
        const Row r = row_of(random, i);
        wf.put(r);
        db_append();
        bind_row(ins, r);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        csv_row(csv, r);
    }
    sql(db, "COMMIT");
    std::fclose(csv);
    sqlite3_finalize(ins);
    for (auto& ix : kIndexes)
        ndx_create(ix[0], ix[1]);
    sql(db, kSqlWipIndexes);

    db_create("NAMES4", {{"ALLNAMES", 'C', 20, 0},
                         {"PROJECT", 'N', 4, 0},
                         {"COST_NO", 'N', 4, 0},
                         {"SUPP_NO", 'N', 4, 0}});
    FieldRef nf[4] = {f4ref("ALLNAMES"), f4ref("PROJECT"), f4ref("COST_NO"), f4ref("SUPP_NO")};
    sqlite3_stmt* nins = prepare(db, "INSERT INTO names4 VALUES(?,?,?,?)");
    sql(db, "BEGIN");
    static const char* kKinds[3] = {"Project", "Cost", "Supplier"};
    for (int kind = 0; kind < 3; ++kind)
        for (int n = 1; n <= 9999; ++n) {
            if (n % 7 == 0) continue;
            char name[24];
            std::snprintf(name, sizeof name, "%s %d", kKinds[kind], n);
            db_blank();
            fld_put_str(nf[0], name);
            sqlite3_bind_text(nins, 1, name, -1, SQLITE_TRANSIENT);
            for (int k = 0; k < 3; ++k) {
                fld_put_double(nf[1 + k], k == kind ? n : 0);
                sqlite3_bind_int(nins, 2 + k, k == kind ? n : 0);
            }
            db_append();
            sqlite3_step(nins);
            sqlite3_reset(nins);
        }
    sql(db, "COMMIT");
    sqlite3_finalize(nins);
    for (auto [name, key] : {std::pair{"NAM41", "ALLNAMES"},
                             {"NAM42", "PROJECT"},
                             {"NAM43", "COST_NO"},
                             {"NAM44", "SUPP_NO"}})
        ndx_create(name, key);
    sql(db, "CREATE INDEX nam41 ON names4(allnames); CREATE INDEX nam42 ON names4(project);"
            "CREATE INDEX nam43 ON names4(cost_no); CREATE INDEX nam44 ON names4(supp_no)");
    sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    db_close_all();
}

// ------------------------------------------------------------ our side

// The reports write to report.txt through the printer handle.
int ours_report(const char* which) {
    w4init(5, 0, 0);
    db_init(3, 8, 50, 1000, 200000);
    jobcost::jobcost_open_files();
    setenv("PRN", "report.txt", 1);
    std::remove("report.txt");
    plat_script_keys({'X'}); // leaves the options screen
    Timer t;
    if (!std::strcmp(which, "summary"))
        jobcost::project_summary(0);
    else if (!std::strcmp(which, "cost_summary"))
        jobcost::cost_summary(0);
    else if (!std::strcmp(which, "supplier_summary"))
        jobcost::supplier_summary(0);
    else
        jobcost::project_analysis(0);
    db_close_all();
    t.report();
    return 0;
}

int ours_walk() {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    db_open("WIP1");
    ndx_open("WIP3");
    WipFields w;
    w.bind();
    Timer t;
    WalkCheck c;
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        char ref[7], date[9];
        std::memcpy(ref, fld_str(w.f[0]), 7);
        std::memcpy(date, fld_str(w.f[2]), 9);
        const double v[6] = {fld_double(w.f[3]), fld_double(w.f[4]), fld_double(w.f[5]),
                             fld_double(w.f[6]), fld_double(w.f[7]), fld_double(w.f[8])};
        c.add(ref, int(fld_long(w.f[1])), int(fld_long(w.f[9])), int(fld_long(w.f[10])), date, v);
    }
    t.report();
    c.print();
    return 0;
}

int ours_seeks(bool random) {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    db_open("WIP1");
    for (auto& ix : kIndexes)
        ndx_open(ix[0]);
    ndx_select(ndx_find("WIP5"));
    WipFields w;
    w.bind();
    const std::vector<int> keys = seek_keys(random);
    Timer t;
    SeekCheck c;
    for (int k : keys)
        if (ndx_seek_double(k) == 0) c.add(db_recno(), fld_str(w.f[0])[0], fld_double(w.f[7]));
    t.report();
    c.print();
    return 0;
}

int ours_appends(bool random, long rows) {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    db_open("WIP1");
    for (auto& ix : kIndexes)
        ndx_open(ix[0]);
    WipFields w;
    w.bind();
    std::vector<Row> more;
    for (long i = 0; i < kAppends; ++i)
        more.push_back(appended_row(random, rows, i));
    Timer t;
    for (const Row& r : more) {
        w.put(r);
        if (db_append() != 0) return 1;
    }
    db_close_all();
    t.report();
    return 0;
}

int ours_rebuild() {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    db_open("WIP1");
    for (auto& ix : kIndexes)
        ndx_open(ix[0]);
    Timer t;
    if (ndx_reindex(-1) != 0) return 1;
    db_close_all();
    t.report();
    return 0;
}

// Opening WIP1 with its four indexes, in this process (the median of 50):
// the files alone (open and read each header, as little as an open can
// do), the engine's open without the look at whether another program
// changed the table, the engine's open with it when nothing changed (one
// fstat of the table), and the first open after the table was copied
// without its times (cp without -p), where the records are read once to
// tell the copy from a change. Printed as table rows of their own.
void open_cost(const fs::path& dir, long rows) {
    fs::current_path(dir);
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    auto median = [](const std::function<void()>& f) {
        std::vector<double> v;
        for (int i = 0; i < 50; ++i) {
            const auto t0 = Clock::now();
            f();
            v.push_back(seconds_since(t0));
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto engine_open = [] {
        db_open("WIP1");
        for (auto& ix : kIndexes)
            ndx_open(ix[0]);
        db_close_all();
    };
    const double plain = median([] {
        char h[512];
        for (const char* f : {"WIP1.DBF", "WIP2.NDX", "WIP3.NDX", "WIP4.NDX", "WIP5.NDX"}) {
            int fd = ::open(f, O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::pread(fd, h, sizeof h, 0) < 0) std::perror(f);
            if (fd >= 0) ::close(fd);
        }
    });
    dbi::g_check_stamps = false;
    const double unchecked = median(engine_open);
    dbi::g_check_stamps = true;
    const double checked = median(engine_open);
    // A copy that keeps the records but not the times.
    fs::copy_file("WIP1.DBF", "WIP1.tmp", fs::copy_options::overwrite_existing);
    fs::rename("WIP1.tmp", "WIP1.DBF");
    const auto t0 = Clock::now();
    engine_open();
    const double copied = seconds_since(t0);
    const std::string what = "open WIP1 + 4 indexes, " + std::to_string(rows) + " rows: ";
    std::printf("@row|bench_fair|%splain file opens|%.6f|-|-|-\n", what.c_str(), plain);
    std::printf("@row|bench_fair|%sengine, no change check|%.6f|-|-|-\n", what.c_str(), unchecked);
    std::printf("@row|bench_fair|%sengine, change check, unchanged|%.6f|-|-|check adds no "
                "measurable time\n",
                what.c_str(), checked);
    std::printf("@row|bench_fair|%sengine, first open after cp without -p|%.6f|-|-|records "
                "summed once, no rebuild\n",
                what.c_str(), copied);
    std::fflush(stdout);
}

// What a set of rows checks, whoever holds them: the count and the column
// sums (amounts in cents), a hash of the rows in record order and, for each
// index, a hash of the record numbers in its order. The column sums alone
// are what DuckDB, which numbers no rows, is compared on.
struct TableCheck {
    long rows = 0;
    long long sums[11] = {};
    Hash table;
    void add(const char* ref, int proj, const char* date, const double* v, int cost, int supp) {
        ++rows;
        const long long col[11] = {(long long)std::strlen(ref), proj, std::atoll(date),
                                   cents(v[0]), cents(v[1]), cents(v[2]), cents(v[3]),
                                   cents(v[4]), cents(v[5]), cost, supp};
        for (int i = 0; i < 11; ++i)
            sums[i] += col[i];
        table.bytes(ref, std::strlen(ref));
        table.num(proj);
        table.bytes(date, 8);
        for (int i = 0; i < 6; ++i)
            table.num(cents(v[i]));
        table.num(cost);
        table.num(supp);
    }
    std::string text(const std::vector<std::pair<long, uint64_t>>& orders) const {
        std::string s = "rows=" + std::to_string(rows) + " sums=";
        for (int i = 0; i < 11; ++i)
            s += std::to_string(sums[i]) + (i < 10 ? "," : "");
        char h[32];
        std::snprintf(h, sizeof h, " table=%016llx", (unsigned long long)table.h);
        s += h;
        for (size_t i = 0; i < orders.size(); ++i) {
            std::snprintf(h, sizeof h, " %s=%ld:%016llx", kIndexes[i][0], orders[i].first,
                          (unsigned long long)orders[i].second);
            s += h;
        }
        return s;
    }
};

// Reads back a table and its four indexes whole (after appends, a rebuild
// or an import).
int ours_verify() {
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    db_open("WIP1");
    for (auto& ix : kIndexes)
        ndx_open(ix[0]);
    WipFields w;
    w.bind();
    TableCheck c;
    ndx_select(-1);
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        char ref[8] = {}, date[9] = {};
        std::snprintf(ref, sizeof ref, "%s", fld_str(w.f[0]));
        for (int k = int(std::strlen(ref)); k > 0 && ref[k - 1] == ' '; --k)
            ref[k - 1] = 0;
        std::memcpy(date, fld_str(w.f[2]), 8);
        const double v[6] = {fld_double(w.f[3]), fld_double(w.f[4]), fld_double(w.f[5]),
                             fld_double(w.f[6]), fld_double(w.f[7]), fld_double(w.f[8])};
        c.add(ref, int(fld_long(w.f[1])), date, v, int(fld_long(w.f[9])), int(fld_long(w.f[10])));
    }
    std::vector<std::pair<long, uint64_t>> orders;
    for (auto& ix : kIndexes) {
        ndx_select(ndx_find(ix[0]));
        Hash h;
        long n = 0;
        for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
            h.num(db_recno());
            ++n;
        }
        orders.emplace_back(n, h.h);
    }
    std::printf("@check %s\n", c.text(orders).c_str());
    db_close_all();
    return 0;
}

// The browser on WIP1 in WIP2 (reference) order with its four indexes open:
// each command timed from its key to the next key the command loop reads,
// headless; one line per command, the median of five.
constexpr int kStart = K4_F11;
constexpr int kStop = K4_F10;
Clock::time_point g_started, g_stopped;

void observe(int key) {
    if (key == kStart)
        g_started = Clock::now();
    else if (key == kStop)
        g_stopped = Clock::now();
}

int ours_browser() {
    w4init(5, 0, 0);
    db_set_error_hook(fail_hook);
    db_init(3, 8, 50, 1000, 200000);
    db_open("WIP1");
    for (auto& ix : kIndexes)
        ndx_open(ix[0]);
    ndx_select(ndx_find("WIP2"));
    FieldRef ref = f4ref("REF");
    // The reference of the middle record, and the record three quarters on.
    const long count = db_reccount();
    db_go(count / 2);
    const std::string mid = fld_str(ref);
    const long far = count * 3 / 4;
    db_go(far);
    const std::string far_ref = fld_str(ref);
    auto text = [](const std::string& s) {
        std::vector<int> out;
        for (char c : s)
            out.push_back(static_cast<unsigned char>(c));
        return out;
    };
    struct Command {
        const char* name;
        std::vector<int> setup, timed;
        std::string expect;
    };
    std::vector<int> find = {'F'}, number = {'R', K4_CTRL_Y};
    for (int k : text(mid))
        find.push_back(k);
    find.push_back(K4_ENTER);
    for (int k : text(std::to_string(far)))
        number.push_back(k);
    number.push_back(K4_ENTER);
    const Command commands[] = {{"browser Top", {'B'}, {'T'}, ""},
                                {"browser Bottom", {}, {'B'}, ""},
                                {"browser PgDn", {K4_PGDN}, {K4_PGDN}, ""},
                                {"browser PgUp", {'B', K4_PGUP}, {K4_PGUP}, ""},
                                {"browser Find", {}, find, mid},
                                {"browser record number", {}, number, far_ref}};
    browser::key_observer = observe;
    for (const Command& c : commands) {
        std::vector<int> keys = c.setup;
        keys.push_back(kStart);
        keys.insert(keys.end(), c.timed.begin(), c.timed.end());
        keys.push_back(kStop);
        keys.push_back('X');
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            db_top();
            plat_script_keys(keys);
            browse_records(default_browse_screen, default_edit_screen);
            plat_script_clear();
            if (g_stopped <= g_started) {
                std::fprintf(stderr, "%s: the stop key was not reached\n", c.name);
                return 1;
            }
            if (!c.expect.empty() && fld_str(ref) != c.expect) {
                std::fprintf(stderr, "%s: the command did not reach %s\n", c.name,
                             c.expect.c_str());
                return 1;
            }
            times.push_back(std::chrono::duration<double>(g_stopped - g_started).count());
            g_started = g_stopped;
        }
        std::sort(times.begin(), times.end());
        std::printf("%s|%.6f\n", c.name, times[2]);
    }
    db_close_all();
    return 0;
}

// ------------------------------------------------------------ SQLite's side

// Writes "dd/mm/yy" from CCYYMMDD text.
void ddmmyy(const unsigned char* d, char* out) {
    out[0] = char(d[6]), out[1] = char(d[7]), out[2] = '/';
    out[3] = char(d[4]), out[4] = char(d[5]), out[5] = '/';
    out[6] = char(d[2]), out[7] = char(d[3]), out[8] = 0;
}

// A number as the reports print it (the same formatter as theirs).
void put_num(std::FILE* out, double v, int width, int dec) {
    std::fputs(c4double_text(v, width, dec), out);
}

// The six money sums in the reports' order of totals.
struct Sums {
    double se = 0, as = 0, ads = 0, ce = 0, ac = 0, adc = 0;
    void add(const Sums& o) {
        se += o.se, as += o.as, ads += o.ads, ce += o.ce, ac += o.ac, adc += o.adc;
    }
    double estimated_net() const { return se - ce; }
    double net_cost() const { return ac - adc; }
    double net_sale() const { return as - ads; }
    double actual_net() const { return net_sale() - net_cost(); }
};

// The six whole-unit columns of a summary line from column 22, and the
// printer variance at column 80.
void summary_amounts(std::FILE* out, const Sums& s, bool variance) {
    for (double v : {s.ce, s.se, s.estimated_net(), s.net_cost(), s.net_sale(), s.actual_net()}) {
        std::fputc(' ', out);
        put_num(out, v, 8, 0);
    }
    if (variance) {
        std::fputs("     ", out);
        put_num(out, s.actual_net() - s.estimated_net(), 8, 0);
    }
    std::fputs("\r\n", out);
}

// The summary grouped on col, its names found by a sub-query on the names
// table's index for that kind; the same lines as ours.
int sqlite_summary(const char* which) {
    sqlite3* db = open_sqlite("wip.sqlite");
    const char* col = "proj_no";
    const char* ncol = "project";
    const char* title = "WORK IN PROGRESS SUMMARY";
    bool skip0 = false, variance = true;
    if (!std::strcmp(which, "cost_summary"))
        col = "cost_no", ncol = "cost_no", title = "WORK IN PROGRESS COST NO SUMMARY",
        skip0 = true, variance = false;
    else if (!std::strcmp(which, "supplier_summary"))
        col = "supp_no", ncol = "supp_no", title = "WORK IN PROGRESS SUPPLIER NO SUMMARY",
        skip0 = true, variance = false;
    char q[1024];
    std::snprintf(q, sizeof q,
                  "SELECT g.k, (SELECT allnames FROM names4 WHERE %s = g.k LIMIT 1), g.ce, g.se,"
                  " g.ac, g.adc, g.as_, g.ads FROM (SELECT %s AS k, SUM(cost_est) AS ce,"
                  " SUM(sales_est) AS se, SUM(act_cost) AS ac, SUM(adj_cost) AS adc,"
                  " SUM(act_sale) AS as_, SUM(adj_sale) AS ads FROM wip1 NOT INDEXED"
                  " WHERE %s BETWEEN ?1 AND ?2 %s GROUP BY %s) AS g ORDER BY g.k",
                  ncol, col, col, skip0 ? "AND k <> 0" : "", col);
    Timer t;
    sqlite3_stmt* st = prepare(db, q);
    sqlite3_bind_int(st, 1, 0);
    sqlite3_bind_int(st, 2, 9999);
    std::FILE* out = std::fopen("sqlite.txt", "w");
    std::fprintf(out, " %s\r\n", title);
    Sums grand;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int k = sqlite3_column_int(st, 0);
        const unsigned char* name = sqlite3_column_text(st, 1);
        Sums s;
        s.ce = sqlite3_column_double(st, 2);
        s.se = sqlite3_column_double(st, 3);
        s.ac = sqlite3_column_double(st, 4);
        s.adc = sqlite3_column_double(st, 5);
        s.as = sqlite3_column_double(st, 6);
        s.ads = sqlite3_column_double(st, 7);
        grand.add(s);
        if (name)
            std::fprintf(out, " %4d %-15.15s", k, name);
        else
            std::fputs("  Not found ????     ", out);
        summary_amounts(out, s, variance);
    }
    std::fputs(" Grand Totals        ", out);
    summary_amounts(out, grand, variance);
    std::fclose(out);
    sqlite3_finalize(st);
    t.report();
    sqlite3_close(db);
    return 0;
}

// "Totals" or "Grand Totals" at column 1 with a set of totals from column
// 21, as the analysis prints them.
void analysis_totals(std::FILE* out, const char* label, const Sums& s, int dec) {
    std::fprintf(out, " %-20s", label);
    put_num(out, s.ce, 9, dec);
    put_num(out, s.se, 9, dec);
    std::fputc(' ', out);
    put_num(out, s.estimated_net(), 9, dec);
    std::fputc(' ', out);
    put_num(out, s.net_cost(), 9, dec);
    put_num(out, s.net_sale(), 9, dec);
    std::fputc(' ', out);
    put_num(out, s.actual_net(), 9, dec);
    std::fputc(' ', out);
    put_num(out, s.actual_net() - s.estimated_net(), 9, 0);
    std::fputs("\r\n", out);
}

// The project analysis: every row of the range in project, cost number and
// reference order (record order among equals, as in the index) with the
// supplier's name, a heading with the project's name for each project, a
// memo line for each run of one cost number, and the totals; plan "index"
// reads through wip3, "sort" scans and sorts.
int sqlite_analysis(const char* plan) {
    sqlite3* db = open_sqlite("wip.sqlite");
    const bool by_index = !std::strcmp(plan, "index");
    char q[1024];
    std::snprintf(q, sizeof q,
                  "SELECT w.ref, w.date, w.cost_no, w.cost_est, w.sales_est, w.act_cost,"
                  " w.adj_cost, w.act_sale, w.adj_sale, w.proj_no, w.supp_no,"
                  " (SELECT allnames FROM names4 WHERE supp_no = w.supp_no LIMIT 1)"
                  " FROM wip1 AS w %s WHERE w.proj_no BETWEEN ?1 AND ?2 AND w.proj_no <> 0"
                  " ORDER BY w.proj_no, w.cost_no, w.ref, w.rowid",
                  by_index ? "INDEXED BY wip3" : "NOT INDEXED");
    Timer t;
    sqlite3_stmt* st = prepare(db, q);
    sqlite3_stmt* pname = prepare(db, "SELECT allnames FROM names4 WHERE project = ?1 LIMIT 1");
    sqlite3_bind_int(st, 1, 0);
    sqlite3_bind_int(st, 2, 9999);
    std::FILE* out = std::fopen("sqlite.txt", "w");
    std::fputs(" WORK IN PROGRESS\r\n", out);
    int prev_proj = -1, prev_cost = -1;
    Sums run, group, grand;
    const char* kRule = " ------ -------- ---- -------- --------  --------  -------- --------  "
                        "--------  -------- ---------------\r\n";
    auto memo = [&] {
        std::fputs(" Variance on Costno (memo)", out);
        std::fprintf(out, "%53s", "");
        put_num(out, run.estimated_net() - run.actual_net(), 9, 0);
        std::fputs("\r\n", out);
        run = Sums{};
    };
    auto close_group = [&] {
        std::fputs(kRule, out);
        analysis_totals(out, "Totals", group, 2);
        std::fputs(kRule, out);
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int proj = sqlite3_column_int(st, 9), cost = sqlite3_column_int(st, 2);
        Sums r;
        r.ce = sqlite3_column_double(st, 3);
        r.se = sqlite3_column_double(st, 4);
        r.ac = sqlite3_column_double(st, 5);
        r.adc = sqlite3_column_double(st, 6);
        r.as = sqlite3_column_double(st, 7);
        r.ads = sqlite3_column_double(st, 8);
        bool heading = prev_proj < 0;
        if (!heading) {
            if (cost != prev_cost) memo();
            if (proj != prev_proj) {
                close_group();
                heading = true;
            }
        }
        if (heading) {
            group = Sums{};
            sqlite3_bind_int(pname, 1, proj);
            if (sqlite3_step(pname) == SQLITE_ROW)
                std::fprintf(out, " Project No  %4d %-20.20s\r\n", proj,
                             sqlite3_column_text(pname, 0));
            else
                std::fprintf(out, " Project No   Not found ????     \r\n");
            sqlite3_reset(pname);
            std::fputs(" --------------------------------------------\r\n", out);
            std::fputs(" -REF-- DATE     COST EST COST EST SALE  NET       ACT COST ACT SALE  NET"
                       "      VARIANCE  SUPPLIER\r\n",
                       out);
            std::fputs(kRule, out);
        }
        run.add(r);
        group.add(r);
        grand.add(r);
        char date[36];
        ddmmyy(sqlite3_column_text(st, 1), date);
        std::fprintf(out, " %-6.6s %s %4d ", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     date, cost);
        put_num(out, r.ce, 8, 2);
        std::fputc(' ', out);
        put_num(out, r.se, 8, 2);
        put_num(out, run.estimated_net(), 10, 2);
        std::fputc(' ', out);
        put_num(out, r.net_cost(), 9, 2);
        std::fputc(' ', out);
        put_num(out, r.net_sale(), 8, 2);
        put_num(out, run.actual_net(), 10, 2);
        std::fputs("  ", out);
        put_num(out, r.estimated_net() - (r.net_sale() - r.net_cost()), 9, 0);
        const int supp = sqlite3_column_int(st, 10);
        if (supp != 0) {
            const unsigned char* sname = sqlite3_column_text(st, 11);
            if (sname)
                std::fprintf(out, " %4d %-20.20s", supp, reinterpret_cast<const char*>(sname));
            else
                std::fputs("  Not found ????  ", out);
        }
        std::fputs("\r\n", out);
        prev_proj = proj;
        prev_cost = cost;
    }
    memo();
    close_group();
    analysis_totals(out, "Grand Totals", grand, 0);
    std::fputs(kRule, out);
    std::fclose(out);
    sqlite3_finalize(st);
    sqlite3_finalize(pname);
    t.report();
    sqlite3_close(db);
    return 0;
}

int sqlite_walk(const char* plan) {
    sqlite3* db = open_sqlite("wip.sqlite");
    char q[256];
    std::snprintf(q, sizeof q, "SELECT * FROM wip1 %s ORDER BY proj_no, cost_no, ref",
                  !std::strcmp(plan, "index") ? "INDEXED BY wip3" : "NOT INDEXED");
    Timer t;
    sqlite3_stmt* st = prepare(db, q);
    WalkCheck c;
    while (sqlite3_step(st) == SQLITE_ROW) {
        double v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = sqlite3_column_double(st, 3 + k);
        c.add(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1),
              sqlite3_column_int(st, 9), sqlite3_column_int(st, 10),
              reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), v);
    }
    sqlite3_finalize(st);
    t.report();
    c.print();
    sqlite3_close(db);
    return 0;
}

int sqlite_seeks(bool random) {
    sqlite3* db = open_sqlite("wip.sqlite", true);
    const std::vector<int> keys = seek_keys(random);
    Timer t;
    sqlite3_stmt* st = prepare(db, "SELECT rowid, ref, act_cost FROM wip1 WHERE supp_no = ?1"
                                   " ORDER BY supp_no, rowid LIMIT 1");
    sql(db, "BEGIN");
    SeekCheck c;
    for (int k : keys) {
        sqlite3_bind_int(st, 1, k);
        if (sqlite3_step(st) == SQLITE_ROW)
            c.add(long(sqlite3_column_int64(st, 0)), char(sqlite3_column_text(st, 1)[0]),
                  sqlite3_column_double(st, 2));
        sqlite3_reset(st);
    }
    sql(db, "COMMIT");
    sqlite3_finalize(st);
    t.report();
    c.print();
    sqlite3_close(db);
    return 0;
}

// Each insert its own transaction, as each of our appends is.
int sqlite_appends(bool random, long rows) {
    sqlite3* db = open_sqlite("wip.sqlite");
    std::vector<Row> more;
    for (long i = 0; i < kAppends; ++i)
        more.push_back(appended_row(random, rows, i));
    Timer t;
    sqlite3_stmt* ins = prepare(db, "INSERT INTO wip1 VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    for (const Row& r : more) {
        bind_row(ins, r);
        if (sqlite3_step(ins) != SQLITE_DONE) return 1;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    t.report();
    return 0;
}

int sqlite_rebuild() {
    sqlite3* db = open_sqlite("wip.sqlite");
    Timer t;
    sql(db, "REINDEX wip1");
    sqlite3_close(db);
    t.report();
    return 0;
}

// The rows and indexes of a database file, as ours_verify reads ours.
int sqlite_verify(const char* file) {
    sqlite3* db = open_sqlite(file);
    TableCheck c;
    sqlite3_stmt* st = prepare(db, "SELECT * FROM wip1 ORDER BY rowid");
    while (sqlite3_step(st) == SQLITE_ROW) {
        double v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = sqlite3_column_double(st, 3 + k);
        c.add(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1),
              reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), v,
              sqlite3_column_int(st, 9), sqlite3_column_int(st, 10));
    }
    sqlite3_finalize(st);
    std::vector<std::pair<long, uint64_t>> orders;
    for (const char* q : {"SELECT rowid FROM wip1 INDEXED BY wip2 ORDER BY ref, rowid",
                          "SELECT rowid FROM wip1 INDEXED BY wip3 ORDER BY proj_no, cost_no, ref,"
                          " rowid",
                          "SELECT rowid FROM wip1 INDEXED BY wip4 ORDER BY cost_no, rowid",
                          "SELECT rowid FROM wip1 INDEXED BY wip5 ORDER BY supp_no, rowid"}) {
        st = prepare(db, q);
        Hash h;
        long n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            h.num(sqlite3_column_int64(st, 0));
            ++n;
        }
        sqlite3_finalize(st);
        orders.emplace_back(n, h.h);
    }
    std::printf("@check %s\n", c.text(orders).c_str());
    sqlite3_close(db);
    return 0;
}

// ------------------------------------------------------------ the driver

struct Sample {
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    std::string check;              // what the child's "@check" line says
    std::vector<std::string> lines; // every other line the child printed
    std::string error;              // why it failed; empty when it did not
};

// Runs argv in dir as a child process; its peak memory is the child's
// ru_maxrss (this driver stays small, so the copy of its own pages the child
// starts with does not count). When `self_timed`, the child prints its own
// wall and CPU time of the measured work ("@time"); otherwise the whole
// child is timed here (the external programs). A child that fails says
// why in `error` (its standard error, cut short).
Sample run_child(const fs::path& dir, const std::vector<std::string>& args, bool self_timed,
                 const char* stdin_file = nullptr) {
    int fds[2];
    Sample s;
    if (pipe(fds) != 0) {
        s.error = "no pipe";
        return s;
    }
    std::fflush(stdout);
    const fs::path err_file = dir / "child.err";
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(3);
        if (stdin_file) {
            std::FILE* in = std::freopen(stdin_file, "r", stdin);
            if (!in) _exit(3);
        }
        if (!std::freopen(err_file.c_str(), "w", stderr)) _exit(3);
        std::vector<char*> av;
        for (const auto& a : args)
            av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execvp(av[0], av.data());
        _exit(4);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    const double wall = seconds_since(t0);
    s.peak_kb = u.ru_maxrss;
    bool timed = !self_timed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("@time ", 0) == 0) {
            timed = std::sscanf(line.c_str() + 6, "%lf %lf", &s.wall, &s.cpu) == 2;
        } else if (line.rfind("@check ", 0) == 0) {
            s.check = line.substr(7);
        } else {
            s.lines.push_back(line);
        }
    }
    if (!self_timed) {
        s.wall = wall;
        s.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !timed) {
        std::ifstream err(err_file);
        std::string text(std::istreambuf_iterator<char>(err), {});
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '|', '/');
        s.error = std::string(args[0] == "node" && args.size() > 3 ? args[3] : fs::path(args[0]).filename().string()) +
                  (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                     : std::string(" was killed")) +
                  (text.empty() ? "" : ": " + text.substr(0, 160));
        std::fprintf(stderr, "bench_fair: %s (in %s)\n", s.error.c_str(), dir.c_str());
    }
    std::error_code ec;
    fs::remove(err_file, ec);
    return s;
}

struct Figures {
    std::vector<double> wall, cpu, peak;
    std::string skip; // why this side did not run
    void add(const Sample& s) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        peak.push_back(double(s.peak_kb));
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    // "median,min,max wall, median cpu, median peak KB, repeats", or why not.
    std::string text() const {
        if (!skip.empty()) return "skip: " + skip;
        if (wall.empty()) return "-";
        char b[160];
        std::snprintf(b, sizeof b, "%.6f,%.6f,%.6f,%.6f,%.0f,%zu", median(wall),
                      *std::min_element(wall.begin(), wall.end()),
                      *std::max_element(wall.begin(), wall.end()), median(cpu), median(peak),
                      wall.size());
        return b;
    }
};

// One row of the table: what it measures and the goals it is held to.
struct Goal {
    const char* text = "";     // as the table shows it
    double limit = 0;          // on the ratio to SQLite (or the time itself)
    const char* measure = "wall"; // wall or cpu ratio, or "time" (seconds)
    double duck_limit = 0;     // on the ratio to DuckDB; 0 none
    double memory_mb = 0;      // peak memory; 0 none
    bool linear = false;       // cost per record compared across sizes
    long from_rows = 0;        // the ratios are judged from this size on
    double floor_limit = 0;    // on the ratio to the floor (bench_floor); 0 none
};

void emit(const char* shape, long rows, const std::string& op, const Goal& g,
          const std::string& check, const Figures& ours, const Figures* sqlite,
          const Figures* duck, const Figures* floor = nullptr) {
    std::printf("@fair|%s|%ld|%s|%s|%g|%s|%g|%g|%d|%ld|%s|%s|%s|%s|%s|%g\n", shape, rows,
                op.c_str(), g.text, g.limit, g.measure, g.duck_limit, g.memory_mb, g.linear ? 1 : 0,
                g.from_rows, check.empty() ? "ok" : check.c_str(), ours.text().c_str(),
                sqlite ? sqlite->text().c_str() : "-", duck ? duck->text().c_str() : "-",
                floor ? floor->text().c_str() : "-", g.floor_limit);
    std::fflush(stdout);
}

// Copies the named files of from into to (made when missing), in place of
// those files and their journals there.
void copy_files(const fs::path& from, const fs::path& to, const std::vector<std::string>& names) {
    fs::create_directories(to);
    for (const auto& n : names) {
        for (const char* tail : {"", ".wal", "-wal", "-shm"}) {
            std::error_code ec;
            fs::remove(to / (n + tail), ec);
        }
        fs::copy_file(from / n, to / n);
    }
}

// ---- comparing report output

// Reads the lines of a report file that carry its figures: a summary's
// lines (an amount at column 22) and its grand totals; an analysis's
// project headings, detail lines, memo lines and totals. Page headers,
// titles, headings and rules are left out: only ours has page breaks. One
// line at a time, so that the driver stays small whatever the report's size.
class FigureLines {
  public:
    FigureLines(const fs::path& file, bool analysis) : in_(file, std::ios::binary), analysis_(analysis) {}
    bool next(std::string& line) {
        while (std::getline(in_, line)) {
            line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            if (keep(line)) return true;
        }
        return false;
    }

  private:
    bool keep(const std::string& line) const {
        if (analysis_)
            return line.rfind(" Project No ", 0) == 0 || line.rfind(" Variance on Costno", 0) == 0 ||
                   line.rfind(" Totals ", 0) == 0 || line.rfind(" Grand Totals ", 0) == 0 ||
                   (line.size() > 17 && line[7] == ' ' && line[10] == '/' && line[13] == '/');
        if (line.size() < 30 || line[0] != ' ' || line[1] == '-') return false;
        const std::string f = line.substr(22, 8);
        return f.find_first_not_of(' ') != std::string::npos &&
               (f.find_first_not_of(" *") == std::string::npos ||
                f.find_first_not_of(" -0123456789") == std::string::npos);
    }
    std::ifstream in_;
    bool analysis_;
};

// Two lines agree when equal, or when their words are, but for numbers
// that differ by at most one in their last place (the same amounts summed
// in another order).
bool lines_agree(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::istringstream sa(a), sb(b);
    std::string wa, wb;
    while (true) {
        const bool ga = bool(sa >> wa), gb = bool(sb >> wb);
        if (ga != gb) return false;
        if (!ga) return true;
        if (wa == wb) continue;
        char* ea;
        char* eb;
        const double va = std::strtod(wa.c_str(), &ea), vb = std::strtod(wb.c_str(), &eb);
        if (*ea || *eb) return false;
        const size_t dot = wa.find('.');
        const int dec = dot == std::string::npos ? 0 : int(wa.size() - dot - 1);
        if (std::fabs(va - vb) > std::pow(10.0, -dec) * 1.0001) return false;
    }
}

// "" when the report lines of ours and theirs agree, else where they part.
std::string compare_reports(const fs::path& ours, const fs::path& theirs, bool analysis,
                            const char* who) {
    FigureLines a(ours, analysis), b(theirs, analysis);
    size_t lines = 0, bad = 0;
    std::string first;
    std::string la, lb;
    while (true) {
        const bool ga = a.next(la), gb = b.next(lb);
        if (!ga && !gb) break;
        ++lines;
        if (ga && gb && lines_agree(la, lb)) continue;
        if (bad++ == 0)
            first = "first, line " + std::to_string(lines) + ": ours '" +
                    (ga ? la.substr(0, 100) : "(none)") + "', " + who + " '" +
                    (gb ? lb.substr(0, 100) : "(none)") + "'";
    }
    if (lines == 0) return "no report lines";
    if (bad == 0) return "";
    return std::to_string(bad) + " of " + std::to_string(lines) + " lines differ from " + who +
           "'s; " + first;
}

// The part of a table check DuckDB has too: the count and the column sums.
std::string sums_part(const std::string& check) {
    const size_t t = check.find(" table=");
    return t == std::string::npos ? check : check.substr(0, t);
}

std::string compare_checks(const std::string& ours, const std::string& theirs, const char* who) {
    if (ours.empty()) return "ours gave no answer";
    if (ours == theirs) return "";
    return "ours '" + ours.substr(0, 120) + "' but " + who + " '" + theirs.substr(0, 120) + "'";
}

// ---- running the operations

constexpr long kLargest = 4000000; // every operation is run up to this size

struct Options {
    std::vector<long> sizes;
    std::vector<std::string> shapes = {"random", "roundrobin"};
    std::vector<std::string> only;
    int repeat = 5;
    std::string keep;
    std::string duckdb_dir; // where node finds @duckdb/node-api
    std::string duckdb_skip; // why DuckDB does not run
    bool wants(const char* op) const {
        return only.empty() || std::find(only.begin(), only.end(), op) != only.end();
    }
    // What runs at a size: above kLargest only the operations held to a
    // cost per record.
    bool wants(const char* op, long rows) const {
        if (rows > kLargest &&
            !std::strstr("summary cost_summary supplier_summary analysis walk", op))
            return false;
        return wants(op);
    }
};

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= s.size()) {
        size_t c = s.find(',', at);
        if (c == std::string::npos) c = s.size();
        if (c > at) out.push_back(s.substr(at, c - at));
        at = c + 1;
    }
    return out;
}

// One side of an operation: the runs that are its plans (the fastest of
// them counts in each repeat), what to do before each repeat, and whether
// the run times itself.
struct Side {
    std::vector<std::vector<std::string>> plans;
    bool self_timed = true;
    std::string stdin_file;
    std::function<void()> before; // e.g. a fresh copy of the data set
    std::string skip;             // why it does not run
    // The floor's answer, after its first run: "" or what is wrong (the
    // other sides' answers are compared by the operation's Check).
    std::function<std::string(const Sample&)> check;
    bool present() const { return !plans.empty() || !skip.empty(); }
};

// Runs ours, SQLite, DuckDB and the floor (each when present) o.repeat
// times, interleaved, in where; after the first repeat `check` is given the
// first samples of the first three (null for a side absent) and says "" or
// what is wrong, and the floor's own check its first sample. A side that
// fails marks the row and is not run again.
using Check = std::function<std::string(const Sample*, const Sample*, const Sample*)>;

std::string script_dir();

void measure(const Options& o, const char* shape, long rows, const fs::path& where,
             const std::string& label, const Goal& goal, Side ours, Side sqlite, Side duck,
             const Check& check, Side floor = {}) {
    Side* sides[4] = {&ours, &sqlite, &duck, &floor};
    Figures figs[4];
    Sample first[4];
    bool failed[4] = {};
    std::string problem;
    for (int k = 0; k < 4; ++k)
        figs[k].skip = sides[k]->skip;
    for (int r = 0; r < o.repeat; ++r) {
        for (int k = 0; k < 4; ++k) {
            Side& s = *sides[k];
            if (s.plans.empty() || !s.skip.empty() || failed[k]) continue;
            if (s.before) s.before();
            Sample best;
            bool have = false;
            for (const auto& plan : s.plans) {
                Sample one = run_child(where, plan, s.self_timed,
                                       s.stdin_file.empty() ? nullptr : s.stdin_file.c_str());
                if (!one.error.empty()) {
                    best = one;
                    have = true;
                    break;
                }
                if (!have || one.wall < best.wall) best = one;
                have = true;
            }
            if (!best.error.empty()) {
                failed[k] = true;
                problem += (problem.empty() ? "" : "; ") + best.error;
                continue;
            }
            figs[k].add(best);
            if (r == 0) first[k] = best;
        }
        if (r == 0 && !failed[0]) {
            const std::string c = check(&first[0], sqlite.plans.empty() || failed[1] ? nullptr : &first[1],
                                        duck.plans.empty() || failed[2] || !duck.skip.empty() ? nullptr : &first[2]);
            if (!c.empty()) problem += (problem.empty() ? "" : "; ") + c;
        }
        if (r == 0 && floor.check && !floor.plans.empty() && !failed[3]) {
            const std::string c = floor.check(first[3]);
            if (!c.empty()) problem += std::string(problem.empty() ? "" : "; ") + "the floor: " + c;
        }
    }
    std::replace(problem.begin(), problem.end(), '|', '/');
    emit(shape, rows, label, goal, problem.empty() ? "" : "FAILED: " + problem, figs[0],
         sqlite.present() ? &figs[1] : nullptr, duck.present() ? &figs[2] : nullptr,
         floor.present() ? &figs[3] : nullptr);
}

// The directory of this program's scripts (bench_duckdb.js).
std::string script_dir() {
#ifdef COSTREL_SCRIPTS
    return COSTREL_SCRIPTS;
#else
    return "scripts";
#endif
}

// The system calls of ours over one run of argv (strace -c), syncs aside:
// -1 when strace is not there.
long count_syscalls(const fs::path& where, std::vector<std::string> argv) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
    std::vector<std::string> a = {"strace", "-f", "-c", "-o", (where / "strace.txt").string()};
    a.insert(a.end(), argv.begin(), argv.end());
    Sample s = run_child(where, a, true);
    if (!s.error.empty()) return -1;
    std::ifstream in(where / "strace.txt");
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        // "% time seconds usecs/call calls errors syscall"
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string x; ws >> x;)
            w.push_back(x);
        if (w.size() < 5 || w[0] == "%" || w[0].find("---") == 0 || w.back() == "total") continue;
        const std::string& name = w.back();
        if (name == "fsync" || name == "fdatasync" || name == "sync_file_range") continue;
        total += std::atol(w[3].c_str());
    }
    return total;
}

int drive(const Options& o) {
    // The same durability on both sides: SQLite runs with synchronous off,
    // so ours (and dbutil) do not wait for the disk either; both then
    // survive a killed program, not a power cut.
    setenv("COSTREL_SYNC", "off", 1);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path base = o.keep.empty() ? fs::temp_directory_path() /
                                               ("bench_fair_" + std::to_string(getpid()))
                                         : fs::absolute(o.keep);
    fs::create_directories(base);
    const std::vector<std::string> wip_set = {"WIP1.DBF", "WIP2.NDX", "WIP3.NDX", "WIP4.NDX",
                                              "WIP5.NDX"};
    const bool duck = o.duckdb_skip.empty();
    const std::string duck_script = script_dir() + "/bench_duckdb.js";
    auto node = [&](std::vector<std::string> args) {
        std::vector<std::string> a = {"node", duck_script, o.duckdb_dir};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    };
    for (const std::string& shape : o.shapes) {
        for (long rows : o.sizes) {
            // Above 4,000,000 rows only what is held to the same cost per
            // record at every size runs (the summaries, the analysis and the
            // walk), on the random shape, and SQLite's analysis is left out
            // (some minutes a run): about 3 GB of disk and a quarter of an
            // hour at 16,000,000 rows.
            const bool huge = rows > kLargest;
            if (huge && shape != "random") continue;
            const fs::path dir = base / (shape + "_" + std::to_string(rows));
            const std::string nrows = std::to_string(rows);
            if (!fs::exists(dir / "done")) {
                fs::remove_all(dir);
                const auto t0 = Clock::now();
                fs::create_directories(dir);
                Sample g = run_child(dir, {self, "--generate", dir.string(), nrows, shape}, false);
                if (!g.error.empty()) return 1;
                std::ofstream(dir / "done") << "\n";
                std::printf("== %s, %ld rows: data sets made in %.1f s\n", shape.c_str(), rows,
                            seconds_since(t0));
            } else {
                std::printf("== %s, %ld rows: data sets of %s\n", shape.c_str(), rows,
                            dir.c_str());
            }
            if (o.wants("open") && rows >= 1000000 && shape == o.shapes.front()) {
                // In a child: the engine's state stays out of this process.
                const fs::path scratch = dir / "open";
                copy_files(dir, scratch, wip_set);
                std::fflush(stdout);
                const std::string cmd = "'" + self + "' --open-cost '" + scratch.string() + "' " + nrows;
                if (std::system(cmd.c_str()) != 0) std::printf("open cost: not measured\n");
            }
            std::string duck_skip = o.duckdb_skip;
            if (duck && !fs::exists(dir / "wip.duckdb")) {
                Sample g = run_child(dir, node({"make", (dir / "rows.csv").string(),
                                                (dir / "wip.duckdb").string()}),
                                     false);
                if (!g.error.empty()) {
                    duck_skip = "its data set could not be made: " + g.error;
                    fs::remove(dir / "wip.duckdb");
                }
            }
            std::fflush(stdout);
            const char* sh = shape.c_str();
            auto ours_run = [&](std::vector<std::string> args) {
                std::vector<std::string> a = {self, "--run", "ours"};
                a.insert(a.end(), args.begin(), args.end());
                Side s;
                s.plans = {a};
                return s;
            };
            auto sqlite_run = [&](std::vector<std::vector<std::string>> plans) {
                Side s;
                for (auto& p : plans) {
                    std::vector<std::string> a = {self, "--run", "sqlite"};
                    a.insert(a.end(), p.begin(), p.end());
                    s.plans.push_back(a);
                }
                return s;
            };
            // The answers of the three summaries: report lines, compared.
            for (const char* rep : {"summary", "cost_summary", "supplier_summary"}) {
                if (!o.wants(rep, rows)) continue;
                std::string label = !std::strcmp(rep, "summary")        ? "project summary"
                                    : !std::strcmp(rep, "cost_summary") ? "cost-number summary"
                                                                        : "supplier summary";
                Side d;
                if (!duck_skip.empty())
                    d.skip = duck_skip;
                else
                    d.plans = {node({"summary", rep, (dir / "wip.duckdb").string(),
                                     (dir / "duckdb.txt").string()})};
                measure(o, sh, rows, dir, label, {"<= 0.35; <= 2x DuckDB (at 1M)", 0.35, "wall", 2, 32, true, 1000000},
                        ours_run({"report", rep}), sqlite_run({{"summary", rep}}), d,
                        [&](const Sample*, const Sample* s, const Sample* k) {
                            std::string why;
                            if (s) why = compare_reports(dir / "report.txt", dir / "sqlite.txt", false, "SQLite");
                            if (k && why.empty())
                                why = compare_reports(dir / "report.txt", dir / "duckdb.txt", false, "DuckDB");
                            return why;
                        });
            }
            if (o.wants("analysis", rows))
                measure(o, sh, rows, dir, "project analysis", {"<= 0.6", 0.6, "wall", 0, 32, true},
                        ours_run({"report", "analysis"}),
                        huge ? Side{{}, true, "", {}, "not run above 4,000,000 rows (minutes a run)", {}}
                             : sqlite_run({{"analysis", "index"}, {"analysis", "sort"}}),
                        {},
                        [&](const Sample*, const Sample* s, const Sample*) {
                            return s ? compare_reports(dir / "report.txt", dir / "sqlite.txt", true,
                                                       "SQLite")
                                     : std::string();
                        });
            auto same_check = [](const Sample* a, const Sample* b, const Sample*) {
                return b ? compare_checks(a->check, b->check, "SQLite") : std::string();
            };
            // The walk's and the seeks' floors (bench_floor) time themselves
            // as ours does and give the same answer as ours, kept here.
            std::string ours_answer;
            auto keep_answer = [&](const Sample* a, const Sample* b, const Sample* c) {
                ours_answer = a->check;
                return same_check(a, b, c);
            };
            // bench_floor MODE DIR [ARG]
            auto floor_run = [&](const char* mode, const char* arg) {
                Side f;
#ifdef FLOOR_PATH
                f.plans = {{FLOOR_PATH, mode, dir.string()}};
                if (arg) f.plans[0].push_back(arg);
                f.check = [&](const Sample& s) {
                    return compare_checks(ours_answer, s.check, "the floor");
                };
#else
                (void)mode, (void)arg;
#endif
                return f;
            };
            if (o.wants("walk", rows))
                measure(o, sh, rows, dir, "walk in WIP3 order", {"<= 0.5", 0.5, "wall", 0, 32, true},
                        ours_run({"walk"}), sqlite_run({{"walk", "index"}, {"walk", "sort"}}), {},
                        keep_answer, floor_run("walk", nullptr));
            if (o.wants("seeks", rows))
                measure(o, sh, rows, dir, "10,000 seeks", {"<= 0.7 tuned SQLite", 0.7, "wall", 0, 0, false},
                        ours_run({"seeks", shape}), sqlite_run({{"seeks", shape}}), {}, keep_answer,
                        floor_run("seeks", shape.c_str()));
            if (o.wants("rebuild", rows)) {
                // In place: the rebuilt indexes are the ones there were.
                measure(o, sh, rows, dir, "rebuild WIP2-WIP5",
                        {"CPU <= 1/3; peak <= 64 MB", 1.0 / 3, "cpu", 0, 64, false},
                        ours_run({"rebuild"}), sqlite_run({{"rebuild"}}), {},
                        [&](const Sample*, const Sample*, const Sample*) {
                            Sample a = run_child(dir, {self, "--run", "ours", "verify"}, false);
                            Sample b = run_child(dir, {self, "--run", "sqlite", "verify", "wip.sqlite"}, false);
                            return compare_checks(a.check, b.check, "SQLite");
                        });
            }
            if (o.wants("appends", rows)) {
                const fs::path scratch = dir / "appends";
                Side a = ours_run({"appends", shape, nrows});
                a.before = [&] { copy_files(dir, scratch, wip_set); };
                Side b = sqlite_run({{"appends", shape, nrows}});
                b.before = [&] { copy_files(dir, scratch, {"wip.sqlite"}); };
                fs::create_directories(scratch);
                // The floor: the same rows appended with nothing spare, in
                // a folder of its own, read from a CSV file made here.
                const fs::path floor_dir = scratch / "floor";
                const std::string more_csv = (scratch / "appends.csv").string();
                Side f;
#ifdef FLOOR_PATH
                {
                    std::FILE* csv = std::fopen(more_csv.c_str(), "w");
                    csv_head(csv);
                    for (long i = 0; i < kAppends; ++i)
                        csv_row(csv, appended_row(shape == "random", rows, i));
                    std::fclose(csv);
                }
                f.plans = {{FLOOR_PATH, "appends", floor_dir.string(), more_csv, "WIP1", "WIP2",
                            "WIP3", "WIP4", "WIP5"}};
                f.before = [&] { copy_files(dir, floor_dir, wip_set); };
                f.check = [&](const Sample&) {
                    Sample x = run_child(scratch, {self, "--run", "ours", "verify"}, false);
                    Sample y = run_child(floor_dir, {self, "--run", "ours", "verify"}, false);
                    return compare_checks(x.check, y.check, "the floor");
                };
#endif
                // Checked after the first repeat, when both sides' copies
                // hold their appended rows (SQLite's copy is made after ours).
                measure(o, sh, rows, scratch, "10,000 appends, 4 indexes",
                        {"<= 0.4", 0.4, "wall", 0, 0, false}, a, b, {},
                        [&](const Sample*, const Sample*, const Sample*) {
                            Sample x = run_child(scratch, {self, "--run", "ours", "verify"}, false);
                            Sample y = run_child(scratch, {self, "--run", "sqlite", "verify", "wip.sqlite"}, false);
                            return compare_checks(x.check, y.check, "SQLite");
                        },
                        f);
                copy_files(dir, scratch, wip_set);
                const long calls = count_syscalls(scratch, {self, "--run", "ours", "appends", shape, nrows});
                if (calls >= 0)
                    std::printf("@count|%s|%ld|system calls an append (strace -c, syncs aside)|%.1f|<= 10|10\n",
                                sh, rows, double(calls) / kAppends);
                if (!f.plans.empty()) {
                    copy_files(dir, floor_dir, wip_set);
                    const long least = count_syscalls(floor_dir, f.plans[0]);
                    if (least >= 0)
                        std::printf("@count|%s|%ld|system calls an append, the floor (strace -c)|%.1f|-|0\n",
                                    sh, rows, double(least) / kAppends);
                }
                fs::remove_all(scratch);
            }
            if (o.wants("import", rows)) {
#ifdef DBUTIL_PATH
                const fs::path scratch = dir / "imported";
                const std::string csv = (dir / "rows.csv").string();
                const std::string script = (dir / "import.sql").string();
                {
                    std::ofstream s(script);
                    s << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=OFF;\n"
                      << kSqlWip << ";\n.import --csv --skip 1 " << csv << " wip1\n"
                      << kSqlWipIndexes << ";\n";
                }
                Side a;
                a.plans = {{DBUTIL_PATH, "import", "WIP1", csv, "WIP2", "WIP3", "WIP4", "WIP5"}};
                a.self_timed = false;
                a.before = [&] { copy_files(dir / "import", scratch, wip_set); };
                Side b;
                b.plans = {{"/usr/bin/sqlite3", "-batch", "imp.sqlite"}};
                b.self_timed = false;
                b.stdin_file = script;
                b.before = [&] {
                    std::error_code ec;
                    fs::remove(scratch / "imp.sqlite", ec);
                    fs::remove(scratch / "imp.sqlite-wal", ec);
                    fs::remove(scratch / "imp.sqlite-shm", ec);
                };
                Side d;
                if (!duck_skip.empty())
                    d.skip = duck_skip;
                else {
                    d.plans = {node({"import", csv, (scratch / "imp.duckdb").string()})};
                    d.before = [&] {
                        std::error_code ec;
                        fs::remove(scratch / "imp.duckdb", ec);
                        fs::remove(scratch / "imp.duckdb.wal", ec);
                    };
                }
                // The floor: the same rows parsed, written and indexed by
                // the same rebuild, in a folder of its own.
                const fs::path floor_dir = scratch / "floor";
                Side f;
#ifdef FLOOR_PATH
                f.plans = {{FLOOR_PATH, "import", floor_dir.string(), csv, "WIP1", "WIP2", "WIP3",
                            "WIP4", "WIP5"}};
                f.self_timed = false;
                f.before = [&] { copy_files(dir / "import", floor_dir, wip_set); };
                f.check = [&](const Sample&) {
                    Sample x = run_child(scratch, {self, "--run", "ours", "verify"}, false);
                    Sample y = run_child(floor_dir, {self, "--run", "ours", "verify"}, false);
                    return compare_checks(x.check, y.check, "the floor");
                };
#endif
                fs::create_directories(scratch);
                measure(o, sh, rows, scratch, "dbutil import",
                        {"<= 1; <= 2x the floor; peak <= 64 MB", 1.0, "wall", 0, 64, false, 0, 2.0},
                        a, b, d, [&](const Sample*, const Sample*, const Sample* k) {
                            Sample x = run_child(scratch, {self, "--run", "ours", "verify"}, false);
                            Sample y = run_child(scratch, {self, "--run", "sqlite", "verify", "imp.sqlite"}, false);
                            std::string why = compare_checks(x.check, y.check, "SQLite");
                            if (why.empty() && k)
                                why = compare_checks(sums_part(x.check), k->check, "DuckDB");
                            return why;
                        }, f);
                fs::remove_all(scratch);
#endif
            }
            if (o.wants("browser", rows)) {
                std::map<std::string, Figures> got;
                std::vector<std::string> order;
                std::string problem;
                for (int r = 0; r < o.repeat; ++r) {
                    Sample s = run_child(dir, {self, "--run", "ours", "browser"}, false);
                    if (!s.error.empty()) {
                        problem = "FAILED: " + s.error;
                        break;
                    }
                    for (const auto& line : s.lines) {
                        const size_t bar = line.find('|');
                        if (bar == std::string::npos) continue;
                        const std::string name = line.substr(0, bar);
                        if (!got.count(name)) order.push_back(name);
                        Sample one;
                        one.wall = std::atof(line.c_str() + bar + 1);
                        one.peak_kb = s.peak_kb;
                        got[name].add(one);
                    }
                }
                if (order.empty()) order.push_back("browser");
                for (const auto& name : order)
                    emit(sh, rows, name, {"well under 50 ms", 0.05, "time", 0, 0, false}, problem,
                         got[name], nullptr, nullptr);
            }
        }
    }
    if (o.keep.empty()) {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(base);
    }
    return 0;
}

int run(int argc, char** argv) {
    const std::string side = argc > 2 ? argv[2] : "";
    const char* op = argc > 3 ? argv[3] : "";
    const char* a4 = argc > 4 ? argv[4] : "";
    const bool random = !std::strcmp(a4, "random");
    const long rows = argc > 5 ? std::atol(argv[5]) : 0;
    if (side == "ours") {
        if (!std::strcmp(op, "report")) return ours_report(a4);
        if (!std::strcmp(op, "walk")) return ours_walk();
        if (!std::strcmp(op, "seeks")) return ours_seeks(random);
        if (!std::strcmp(op, "appends")) return ours_appends(random, rows);
        if (!std::strcmp(op, "rebuild")) return ours_rebuild();
        if (!std::strcmp(op, "verify")) return ours_verify();
        if (!std::strcmp(op, "browser")) return ours_browser();
    } else if (side == "sqlite") {
        if (!std::strcmp(op, "summary")) return sqlite_summary(a4);
        if (!std::strcmp(op, "analysis")) return sqlite_analysis(a4);
        if (!std::strcmp(op, "walk")) return sqlite_walk(a4);
        if (!std::strcmp(op, "seeks")) return sqlite_seeks(random);
        if (!std::strcmp(op, "appends")) return sqlite_appends(random, rows);
        if (!std::strcmp(op, "rebuild")) return sqlite_rebuild();
        if (!std::strcmp(op, "verify")) return sqlite_verify(a4);
    }
    std::fprintf(stderr, "bench_fair: unknown run %s %s\n", side.c_str(), op);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && !std::strcmp(argv[1], "--run")) return run(argc, argv);
    // Compares two report files as a run does: --compare ours theirs summary|analysis.
    if (argc == 5 && !std::strcmp(argv[1], "--compare")) {
        const std::string why = compare_reports(argv[2], argv[3], !std::strcmp(argv[4], "analysis"), "theirs");
        std::printf("%s\n", why.empty() ? "agree" : why.c_str());
        return why.empty() ? 0 : 1;
    }
    if (argc == 4 && !std::strcmp(argv[1], "--open-cost")) {
        open_cost(argv[2], std::atol(argv[3]));
        return 0;
    }
    if (argc == 5 && !std::strcmp(argv[1], "--generate")) {
        generate(argv[2], std::atol(argv[3]), !std::strcmp(argv[4], "random"));
        return 0;
    }
    Options o;
    o.sizes = {100000};
    const char* e = std::getenv("COSTREL_BENCH_SCALE");
    const std::vector<std::string> scales = e ? split(e) : std::vector<std::string>{};
    if (scales.size() > 1) {
        o.sizes.clear();
        for (const auto& s : scales)
            o.sizes.push_back(std::atol(s.c_str()));
    } else {
        long scale = scales.empty() || std::atol(scales[0].c_str()) <= 0
                         ? 1000000
                         : std::atol(scales[0].c_str());
        if (scale > 1000000) o.sizes.push_back(1000000);
        if (scale != 100000) o.sizes.push_back(scale);
    }
    if (const char* k = std::getenv("COSTREL_BENCH_KEEP")) o.keep = k;
    if (const char* d = std::getenv("COSTREL_DUCKDB_DIR"); d && *d)
        o.duckdb_dir = d;
    if (const char* why = std::getenv("COSTREL_DUCKDB_SKIP"); why && *why)
        o.duckdb_skip = why;
    else if (o.duckdb_dir.empty())
        o.duckdb_skip = "not installed (scripts/bench.sh installs @duckdb/node-api with npm)";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--rows") {
            o.sizes.clear();
            for (const auto& s : split(v))
                o.sizes.push_back(std::atol(s.c_str()));
        } else if (k == "--shape") {
            o.shapes = v == "both" ? std::vector<std::string>{"random", "roundrobin"}
                                   : std::vector<std::string>{v};
        } else if (k == "--only") {
            o.only = split(v);
        } else if (k == "--repeat") {
            o.repeat = std::max(1, std::atoi(v.c_str()));
        } else if (k == "--keep") {
            o.keep = v;
        } else {
            std::fprintf(stderr, "bench_fair: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    return drive(o);
}
