// The engine and the reports against SQLite, each side set up as its
// competent users set it up, on the same rows.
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
// indexes on each table, prepared statements, native column reads
// (sqlite3_column_int, _double, _text as the column's type), WAL with
// synchronous off for every write (like ours it then survives a killed
// process, not a power cut), seeks inside one read transaction, and for each
// query the plan that is fastest: both plans of an ordered read (the index,
// or a full scan and a sort) are run and the faster one counts; grouped sums
// use a full scan. Output lines are written with printf to a buffered file.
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
// Usage:
//   bench_fair                         every operation, both shapes, at
//                                      100,000 and COSTREL_BENCH_SCALE rows
//                                      (default 1,000,000; above that
//                                      1,000,000 is run too)
//   bench_fair --rows N[,N...] --shape random|roundrobin|both
//              --only OP[,OP...] --repeat R --keep DIR
// OP names: summary, cost_summary, supplier_summary, analysis, walk, seeks,
// appends, rebuild, import, browser. With --keep the data sets are made in
// (or reused from) DIR and left there.
//
// Lines "@fair|shape|rows|operation|ours s|ours cpu s|ours peak KB|SQLite s|
// SQLite cpu s|SQLite peak KB|goal|limit|measure" are collected by
// scripts/bench_table.py into the table `make bench` prints; the figures are
// medians of the repeats (each repeat runs ours and SQLite one after the
// other). The program ends with status 1 when the project summary's totals
// differ from SQLite's.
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
#include <map>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_internal.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "jobcost/jobcost.h"
#include "platform/keys.h"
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

// Wall and CPU time of one measured piece of work inside a child.
struct Timer {
    Clock::time_point t0 = Clock::now();
    double c0 = cpu_seconds();
    void report(const char* extra = "") const {
        std::printf("%.6f %.6f %s\n", seconds_since(t0), cpu_seconds() - c0, extra);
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

sqlite3* open_sqlite(const char* path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: cannot open %s\n", path);
        std::exit(1);
    }
    sql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
    return db;
}

// ------------------------------------------------------------ the rows

struct Row {
    char ref[12];
    int proj, cost, supp;
    char date[36];
    double se, as, ads, ce, ac, adc;
};

uint64_t mix(uint64_t x) { // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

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
    std::fprintf(csv, "REF,PROJ_NO,DATE,SALES_EST,ACT_SALE,ADJ_SALE,COST_EST,ACT_COST,"
                      "ADJ_COST,COST_NO,SUPP_NO\n");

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
        std::fprintf(csv, "%s,%d,%s,%.2f,%.2f,%.2f,%.2f,%.2f,%.0f,%d,%d\n", r.ref, r.proj, r.date,
                     r.se, r.as, r.ads, r.ce, r.ac, r.adc, r.cost, r.supp);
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
    jobcost_open_files();
    setenv("PRN", "report.txt", 1);
    std::remove("report.txt");
    plat_script_keys({'X'}); // leaves the options screen
    Timer t;
    if (!std::strcmp(which, "summary"))
        project_summary(0);
    else if (!std::strcmp(which, "cost_summary"))
        cost_summary(0);
    else if (!std::strcmp(which, "supplier_summary"))
        supplier_summary(0);
    else
        project_analysis(0);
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
    long n = 0;
    double sum = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        sum += double(fld_str(w.f[0])[0]) + double(fld_str(w.f[2])[7]);
        for (int k : {1, 3, 4, 5, 6, 7, 8, 9, 10})
            sum += fld_double(w.f[k]);
        ++n;
    }
    char extra[64];
    std::snprintf(extra, sizeof extra, "%ld %.0f", n, sum);
    t.report(extra);
    return 0;
}

std::vector<int> seek_keys(bool random) {
    std::vector<int> keys(10000);
    const int range = random ? 10500 : 210; // some beyond the numbers in use
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = 1 + int(mix(i + 77) % uint64_t(range));
    return keys;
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
    long found = 0;
    double sum = 0;
    for (int k : keys)
        if (ndx_seek_double(k) == 0) {
            ++found;
            sum += double(fld_str(w.f[0])[0]) + fld_double(w.f[7]);
        }
    char extra[64];
    std::snprintf(extra, sizeof extra, "%ld %.0f", found, sum);
    t.report(extra);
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
    for (long i = 0; i < 10000; ++i)
        more.push_back(row_of(random, rows + i));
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
    std::fprintf(out, "%s\r\n", title);
    double grand[6] = {};
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int k = sqlite3_column_int(st, 0);
        const unsigned char* name = sqlite3_column_text(st, 1);
        double v[6];
        for (int i = 0; i < 6; ++i) {
            v[i] = sqlite3_column_double(st, 2 + i);
            grand[i] += v[i];
        }
        const double est = v[1] - v[0], cost = v[2] - v[3], sale = v[4] - v[5];
        if (name)
            std::fprintf(out, " %4d %-15.15s", k, name);
        else
            std::fputs(" Not found ????     ", out);
        std::fprintf(out, " %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f", v[0], v[1], est, cost, sale,
                     sale - cost);
        if (variance) std::fprintf(out, "     %8.0f", sale - cost - est);
        std::fputs("\r\n", out);
    }
    std::fprintf(out, "Grand Totals         %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f\r\n", grand[0],
                 grand[1], grand[1] - grand[0], grand[2] - grand[3], grand[4] - grand[5],
                 grand[4] - grand[5] - grand[2] + grand[3]);
    std::fclose(out);
    sqlite3_finalize(st);
    t.report();
    sqlite3_close(db);
    return 0;
}

// The project analysis: every row of the range in project, cost number and
// reference order with the supplier's name, a heading with the project's
// name for each project, a memo line for each run of one cost number, and
// the totals; plan "index" reads through wip3, "sort" scans and sorts.
int sqlite_analysis(const char* plan) {
    sqlite3* db = open_sqlite("wip.sqlite");
    const bool by_index = !std::strcmp(plan, "index");
    char q[1024];
    std::snprintf(q, sizeof q,
                  "SELECT w.ref, w.date, w.cost_no, w.cost_est, w.sales_est, w.act_cost,"
                  " w.adj_cost, w.act_sale, w.adj_sale, w.proj_no, w.supp_no,"
                  " (SELECT allnames FROM names4 WHERE supp_no = w.supp_no LIMIT 1)"
                  " FROM wip1 AS w %s WHERE w.proj_no BETWEEN ?1 AND ?2 AND w.proj_no <> 0"
                  " ORDER BY w.proj_no, w.cost_no, w.ref",
                  by_index ? "INDEXED BY wip3" : "NOT INDEXED");
    Timer t;
    sqlite3_stmt* st = prepare(db, q);
    sqlite3_stmt* pname = prepare(db, "SELECT allnames FROM names4 WHERE project = ?1 LIMIT 1");
    sqlite3_bind_int(st, 1, 1);
    sqlite3_bind_int(st, 2, 9999);
    std::FILE* out = std::fopen("sqlite.txt", "w");
    std::fputs("WORK IN PROGRESS\r\n", out);
    int prev_proj = -1, prev_cost = -1;
    double run[6] = {}, group[6] = {}, grand[6] = {};
    auto totals = [&](const char* label, const double* v, const char* fmt) {
        std::fprintf(out, fmt, label, v[0], v[1], v[1] - v[0], v[2] - v[3], v[4] - v[5],
                     v[4] - v[5] - v[2] + v[3], v[4] - v[5] - v[2] + v[3] - v[1] + v[0]);
    };
    const char* kTotals = "%-20s%9.2f%9.2f %9.2f %9.2f%9.2f %9.2f %9.0f\r\n";
    const char* kRule = "------ -------- ---- -------- --------  --------  -------- --------  "
                        "-------- -------- ---------------\r\n";
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int proj = sqlite3_column_int(st, 9), cost = sqlite3_column_int(st, 2);
        const double ce = sqlite3_column_double(st, 3), se = sqlite3_column_double(st, 4);
        const double ac = sqlite3_column_double(st, 5), adc = sqlite3_column_double(st, 6);
        const double as = sqlite3_column_double(st, 7), ads = sqlite3_column_double(st, 8);
        if (cost != prev_cost && prev_cost >= 0) {
            std::fprintf(out, "Variance on Costno (memo)%62.0f\r\n",
                         run[1] - run[0] - (run[4] - run[5]) + (run[2] - run[3]));
            std::memset(run, 0, sizeof run);
        }
        if (proj != prev_proj) {
            if (prev_proj >= 0) {
                std::fputs(kRule, out);
                totals("Totals", group, kTotals);
                std::fputs(kRule, out);
            }
            std::memset(group, 0, sizeof group);
            sqlite3_bind_int(pname, 1, proj);
            if (sqlite3_step(pname) == SQLITE_ROW)
                std::fprintf(out, "Project No %4d %-20.20s\r\n", proj,
                             sqlite3_column_text(pname, 0));
            else
                std::fprintf(out, "Project No  Not found ????     \r\n");
            sqlite3_reset(pname);
            std::fputs("--------------------------------------------\r\n", out);
            std::fputs("-REF-- DATE     COST EST COST EST SALE  NET       ACT COST ACT SALE  NET"
                       "      VARIANCE  SUPPLIER\r\n",
                       out);
            std::fputs(kRule, out);
        }
        const double v[6] = {se, as, ads, ce, ac, adc};
        for (int i = 0; i < 6; ++i) {
            run[i] += v[i];
            group[i] += v[i];
            grand[i] += v[i];
        }
        char date[36];
        ddmmyy(sqlite3_column_text(st, 1), date);
        const unsigned char* sname = sqlite3_column_text(st, 11);
        std::fprintf(out, "%-6s %s %4d %8.2f %8.2f%10.2f %9.2f %8.2f%10.2f %9.0f %4d %-20.20s\r\n",
                     sqlite3_column_text(st, 0), date, cost, ce, se, run[0] - run[3], ac - adc,
                     as - ads, (run[1] - run[2]) - (run[4] - run[5]),
                     se - ce - (as - ads) + (ac - adc), sqlite3_column_int(st, 10),
                     sname ? reinterpret_cast<const char*>(sname) : " Not found ????  ");
        prev_proj = proj;
        prev_cost = cost;
    }
    std::fputs(kRule, out);
    totals("Totals", group, kTotals);
    std::fputs(kRule, out);
    totals("Grand Totals", grand, "%-20s%9.0f%9.0f %9.0f %9.0f%9.0f %9.0f %9.0f\r\n");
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
    long n = 0;
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += double(sqlite3_column_text(st, 0)[0]) + double(sqlite3_column_text(st, 2)[7]);
        for (int k : {1, 9, 10})
            sum += sqlite3_column_int(st, k);
        for (int k : {3, 4, 5, 6, 7, 8})
            sum += sqlite3_column_double(st, k);
        ++n;
    }
    sqlite3_finalize(st);
    char extra[64];
    std::snprintf(extra, sizeof extra, "%ld %.0f", n, sum);
    t.report(extra);
    sqlite3_close(db);
    return 0;
}

int sqlite_seeks(bool random) {
    sqlite3* db = open_sqlite("wip.sqlite");
    const std::vector<int> keys = seek_keys(random);
    Timer t;
    sqlite3_stmt* st = prepare(db, "SELECT * FROM wip1 WHERE supp_no = ?1 LIMIT 1");
    sql(db, "BEGIN");
    long found = 0;
    double sum = 0;
    for (int k : keys) {
        sqlite3_bind_int(st, 1, k);
        if (sqlite3_step(st) == SQLITE_ROW) {
            ++found;
            sum += double(sqlite3_column_text(st, 0)[0]) + sqlite3_column_double(st, 7);
        }
        sqlite3_reset(st);
    }
    sql(db, "COMMIT");
    sqlite3_finalize(st);
    char extra[64];
    std::snprintf(extra, sizeof extra, "%ld %.0f", found, sum);
    t.report(extra);
    sqlite3_close(db);
    return 0;
}

// Each insert its own transaction, as each of our appends is.
int sqlite_appends(bool random, long rows) {
    sqlite3* db = open_sqlite("wip.sqlite");
    std::vector<Row> more;
    for (long i = 0; i < 10000; ++i)
        more.push_back(row_of(random, rows + i));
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

// ------------------------------------------------------------ the driver

struct Sample {
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    std::string extra; // what the child printed after the times
    std::vector<std::string> lines; // every line the child printed
    bool ok = false;
};

// Runs argv in dir as a child process; its peak memory is the child's
// ru_maxrss (this driver stays small, so the copy of its own pages the child
// starts with does not count). When `self_timed`, the child prints its own
// wall and CPU time of the measured work; otherwise the whole child is
// timed here (the external programs).
Sample run_child(const fs::path& dir, const std::vector<std::string>& args, bool self_timed,
                 const char* stdin_file = nullptr) {
    int fds[2];
    Sample s;
    if (pipe(fds) != 0) return s;
    std::fflush(stdout);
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
        // What the programs measured from outside say (dbutil's count of
        // the rows added) is shown only when they fail.
        if (!self_timed && !std::freopen("child.err", "w", stderr)) _exit(3);
        std::vector<char*> av;
        for (const auto& a : args)
            av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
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
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        s.lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    if (self_timed) {
        char extra[256] = {};
        if (!s.lines.empty())
            std::sscanf(s.lines.back().c_str(), "%lf %lf %255[^\n]", &s.wall, &s.cpu, extra);
        s.extra = extra;
    } else {
        s.wall = wall;
        s.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    if (!s.ok) {
        std::string what;
        for (const auto& a : args)
            what += (what.empty() ? "" : " ") + a;
        std::fprintf(stderr, "bench_fair: %s failed in %s\n", what.c_str(), dir.c_str());
        if (!self_timed) {
            std::ifstream err(dir / "child.err");
            std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(err), {}).c_str());
        }
    }
    if (!self_timed) fs::remove(dir / "child.err");
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> wall, cpu, peak;
    void add(const Sample& s) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        peak.push_back(double(s.peak_kb));
    }
    // Long runs are repeated less: after 30 s of one operation its first
    // figures are steady enough, and `make bench` stays within minutes.
    bool enough() const {
        double spent = 0;
        for (double w : wall)
            spent += w;
        return !wall.empty() && spent > 30;
    }
};

void emit(const char* shape, long rows, const std::string& op, const Figures& ours,
          const Figures* theirs, const char* goal, double limit, const char* measure) {
    std::printf("@fair|%s|%ld|%s|%.6f|%.6f|%.0f|", shape, rows, op.c_str(), median(ours.wall),
                median(ours.cpu), median(ours.peak));
    if (theirs)
        std::printf("%.6f|%.6f|%.0f|", median(theirs->wall), median(theirs->cpu),
                    median(theirs->peak));
    else
        std::printf("-|-|-|");
    std::printf("%s|%g|%s\n", goal, limit, measure);
    std::fflush(stdout);
}

// Copies the named files of from into a fresh folder to.
void copy_set(const fs::path& from, const fs::path& to, const std::vector<std::string>& names) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& n : names)
        fs::copy_file(from / n, to / n);
}

// The per-project totals of the summary's printer layout (number in columns
// 1-4, six amounts 8 wide from column 22) or of SQLite's lines (the same
// columns).
using Totals = std::map<int, std::vector<double>>;
Totals summary_totals(const fs::path& file) {
    Totals out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 75 || line[0] != ' ' || line[4] < '0' || line[4] > '9') continue;
        std::vector<double> v;
        for (int c = 22; c <= 67; c += 9)
            v.push_back(std::atof(line.substr(size_t(c), 8).c_str()));
        out[std::atoi(line.substr(1, 4).c_str())] = v;
    }
    return out;
}

// A fast report is only worth measuring when it is right: the summary's
// totals must be SQLite's (each within 1: two round sums of the same
// amounts, taken in different orders). Names missing on either side make
// the line unreadable here and are left out of both.
bool totals_agree(const fs::path& ours, const fs::path& theirs) {
    const Totals a = summary_totals(ours), b = summary_totals(theirs);
    bool same = !a.empty() && a.size() == b.size();
    for (const auto& [proj, v] : a) {
        auto it = b.find(proj);
        if (it == b.end()) {
            same = false;
            continue;
        }
        for (size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i] - it->second[i]) > 1) same = false;
    }
    std::printf("   project summary totals = SQLite's: %s (%zu projects)\n", same ? "yes" : "NO",
                a.size());
    return same;
}

struct Options {
    std::vector<long> sizes;
    std::vector<std::string> shapes = {"random", "roundrobin"};
    std::vector<std::string> only;
    int repeat = 3;
    std::string keep;
    bool wants(const char* op) const {
        return only.empty() || std::find(only.begin(), only.end(), op) != only.end();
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

int drive(const Options& o) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path base = o.keep.empty() ? fs::temp_directory_path() /
                                               ("bench_fair_" + std::to_string(getpid()))
                                         : fs::absolute(o.keep);
    fs::create_directories(base);
    bool wrong = false;
    const std::vector<std::string> wip_set = {"WIP1.DBF", "WIP2.NDX", "WIP3.NDX", "WIP4.NDX",
                                              "WIP5.NDX"};
    for (const std::string& shape : o.shapes) {
        for (long rows : o.sizes) {
            const fs::path dir = base / (shape + "_" + std::to_string(rows));
            const std::string nrows = std::to_string(rows);
            if (!fs::exists(dir / "done")) {
                fs::remove_all(dir);
                const auto t0 = Clock::now();
                Sample g = run_child(base, {self, "--generate", dir.string(), nrows, shape}, false);
                if (!g.ok) return 1;
                std::ofstream(dir / "done") << "\n";
                std::printf("== %s, %ld rows: data sets made in %.1f s\n", shape.c_str(), rows,
                            seconds_since(t0));
            } else {
                std::printf("== %s, %ld rows: data sets of %s\n", shape.c_str(), rows,
                            dir.c_str());
            }
            std::fflush(stdout);
            const char* sh = shape.c_str();
            auto pair = [&](const char* op, std::vector<std::string> ours_args,
                            std::vector<std::vector<std::string>> sqlite_plans,
                            const fs::path& where, const std::string& label, const char* goal,
                            double limit, const char* measure) {
                Figures ours, theirs;
                for (int r = 0; r < o.repeat && !ours.enough(); ++r) {
                    std::vector<std::string> a = {self, "--run"};
                    a.insert(a.end(), ours_args.begin(), ours_args.end());
                    ours.add(run_child(where, a, true));
                    // The fastest of SQLite's plans for this repeat.
                    Sample best;
                    for (const auto& plan : sqlite_plans) {
                        std::vector<std::string> b = {self, "--run"};
                        b.insert(b.end(), plan.begin(), plan.end());
                        Sample s = run_child(where, b, true);
                        if (best.lines.empty() || s.wall < best.wall) best = s;
                    }
                    if (!sqlite_plans.empty()) theirs.add(best);
                }
                emit(sh, rows, label, ours, sqlite_plans.empty() ? nullptr : &theirs, goal, limit,
                     measure);
                (void)op;
            };
            for (const char* rep : {"summary", "cost_summary", "supplier_summary"}) {
                if (!o.wants(rep)) continue;
                std::string label = !std::strcmp(rep, "summary")        ? "project summary"
                                    : !std::strcmp(rep, "cost_summary") ? "cost-number summary"
                                                                        : "supplier summary";
                pair(rep, {"ours", "report", rep}, {{"sqlite", "summary", rep}}, dir, label,
                     "<= 0.5", 0.5, "wall");
                if (!std::strcmp(rep, "summary") &&
                    !totals_agree(dir / "report.txt", dir / "sqlite.txt"))
                    wrong = true;
            }
            if (o.wants("analysis"))
                pair("analysis", {"ours", "report", "analysis"},
                     {{"sqlite", "analysis", "index"}, {"sqlite", "analysis", "sort"}}, dir,
                     "project analysis", "<= 0.6", 0.6, "wall");
            if (o.wants("walk"))
                pair("walk", {"ours", "walk"}, {{"sqlite", "walk", "index"}, {"sqlite", "walk", "sort"}},
                     dir, "walk in WIP3 order", "<= 0.5", 0.5, "wall");
            if (o.wants("seeks"))
                pair("seeks", {"ours", "seeks", shape}, {{"sqlite", "seeks", shape}}, dir,
                     "10,000 seeks", "<= 0.5", 0.5, "wall");
            if (o.wants("rebuild")) {
                // In place: the rebuilt indexes are the ones there were.
                pair("rebuild", {"ours", "rebuild"}, {{"sqlite", "rebuild"}}, dir,
                     "rebuild WIP2-WIP5", "CPU <= 1/3; peak <= 64 MB", 1.0 / 3, "cpu");
            }
            if (o.wants("appends")) {
                Figures ours, theirs;
                const fs::path scratch = dir / "appends";
                for (int r = 0; r < o.repeat && !ours.enough(); ++r) {
                    copy_set(dir, scratch, wip_set);
                    ours.add(run_child(scratch, {self, "--run", "ours", "appends", shape, nrows},
                                       true));
                    copy_set(dir, scratch, {"wip.sqlite"});
                    theirs.add(run_child(
                        scratch, {self, "--run", "sqlite", "appends", shape, nrows}, true));
                }
                fs::remove_all(scratch);
                emit(sh, rows, "10,000 appends, 4 indexes", ours, &theirs, "<= 0.7", 0.7, "wall");
            }
            if (o.wants("import")) {
#ifdef DBUTIL_PATH
                Figures ours, theirs;
                const fs::path scratch = dir / "imported";
                const std::string csv = (dir / "rows.csv").string();
                const std::string script = (dir / "import.sql").string();
                {
                    std::ofstream s(script);
                    s << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=OFF;\n"
                      << kSqlWip << ";\n.import --csv --skip 1 " << csv << " wip1\n"
                      << kSqlWipIndexes << ";\n";
                }
                for (int r = 0; r < o.repeat && !ours.enough(); ++r) {
                    copy_set(dir / "import", scratch, wip_set);
                    ours.add(run_child(scratch,
                                       {DBUTIL_PATH, "import", "WIP1", csv, "WIP2", "WIP3",
                                        "WIP4", "WIP5"},
                                       false));
                    fs::remove_all(scratch);
                    fs::create_directories(scratch);
                    theirs.add(run_child(scratch, {"/usr/bin/sqlite3", "-batch", "imp.sqlite"},
                                         false, script.c_str()));
                }
                fs::remove_all(scratch);
                emit(sh, rows, "dbutil import", ours, &theirs, "<= 1", 1.0, "wall");
#endif
            }
            if (o.wants("browser")) {
                std::map<std::string, Figures> got;
                std::vector<std::string> order;
                for (int r = 0; r < o.repeat; ++r) {
                    Sample s = run_child(dir, {self, "--run", "ours", "browser"}, false);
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
                for (const auto& name : order)
                    emit(sh, rows, name, got[name], nullptr, "well under 50 ms", 0.05, "time");
            }
        }
    }
    if (o.keep.empty()) {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(base);
    }
    return wrong ? 1 : 0;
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
        if (!std::strcmp(op, "browser")) return ours_browser();
    } else if (side == "sqlite") {
        if (!std::strcmp(op, "summary")) return sqlite_summary(a4);
        if (!std::strcmp(op, "analysis")) return sqlite_analysis(a4);
        if (!std::strcmp(op, "walk")) return sqlite_walk(a4);
        if (!std::strcmp(op, "seeks")) return sqlite_seeks(random);
        if (!std::strcmp(op, "appends")) return sqlite_appends(random, rows);
        if (!std::strcmp(op, "rebuild")) return sqlite_rebuild();
    }
    std::fprintf(stderr, "bench_fair: unknown run %s %s\n", side.c_str(), op);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && !std::strcmp(argv[1], "--run")) return run(argc, argv);
    if (argc == 5 && !std::strcmp(argv[1], "--generate")) {
        generate(argv[2], std::atol(argv[3]), !std::strcmp(argv[4], "random"));
        return 0;
    }
    Options o;
    long scale = 1000000;
    if (const char* e = std::getenv("COSTREL_BENCH_SCALE"); e && std::atol(e) > 0)
        scale = std::atol(e);
    o.sizes = {100000};
    if (scale > 1000000) o.sizes.push_back(1000000);
    if (scale != 100000) o.sizes.push_back(scale);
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
