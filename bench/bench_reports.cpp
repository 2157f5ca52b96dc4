// Report throughput and memory: the project summary and the project analysis
// printed to a file over a generated transactions table, against SQLite
// computing the same per-project totals (GROUP BY over the same rows) and
// writing them as text.
//
// Usage: bench_reports [rows]   (default 1,000,000; a set a tenth that size
// is also measured, to show whether peak memory grows with the table).
//
// The summary's per-project totals are checked against SQLite's; the
// program ends with status 1 when they differ.
//
// Each measured run is a fresh process (this program started again with
// --run), which reports its own peak resident size (VmHWM: that of its new
// address space alone, not of the data generation in the parent).
// "bench_reports --generate DIR ROWS" only writes a data set, for profiling
// one run ("cd DIR; bench_reports --run report summary"). The runs read the same tables from a
// scratch folder; the time is that of the report or the query alone.
#include "dbase/dbase.h"
#include "jobcost/jobcost.h"
#include "platform/keys.h"
#include "toolkit/w4.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kProjects = 1000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A deterministic row generator shared by both data sets.
struct Row {
    int proj, cost, supp;
    double se, as, ads, ce, ac, adc;
};
Row row_of(long i) {
    unsigned long x = static_cast<unsigned long>(i) * 2654435761ul + 12345;
    Row r;
    r.proj = static_cast<int>(i % kProjects) + 1;
    r.cost = static_cast<int>((x >> 7) % 50) + 1;
    r.supp = static_cast<int>((x >> 13) % 200) + 1;
    r.se = static_cast<double>((x >> 3) % 100000) / 100.0;
    r.as = static_cast<double>((x >> 5) % 100000) / 100.0;
    r.ads = static_cast<double>((x >> 9) % 1000) / 100.0;
    r.ce = static_cast<double>((x >> 11) % 100000) / 100.0;
    r.ac = static_cast<double>((x >> 15) % 100000) / 100.0;
    r.adc = static_cast<double>((x >> 17) % 100);
    return r;
}

void generate(const fs::path& dir, long rows) {
    fs::create_directories(dir);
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
    const FieldRef f[] = {f4ref("REF"),       f4ref("PROJ_NO"),  f4ref("DATE"),
                          f4ref("SALES_EST"), f4ref("ACT_SALE"), f4ref("ADJ_SALE"),
                          f4ref("COST_EST"),  f4ref("ACT_COST"), f4ref("ADJ_COST"),
                          f4ref("COST_NO"),   f4ref("SUPP_NO")};
    char ref[8];
    for (long i = 0; i < rows; ++i) {
        const Row r = row_of(i);
        db_blank();
        std::snprintf(ref, sizeof ref, "%06ld", i % 1000000);
        fld_put_str(f[0], ref);
        fld_put_double(f[1], r.proj);
        fld_put_str(f[2], "19910825");
        fld_put_double(f[3], r.se);
        fld_put_double(f[4], r.as);
        fld_put_double(f[5], r.ads);
        fld_put_double(f[6], r.ce);
        fld_put_double(f[7], r.ac);
        fld_put_double(f[8], r.adc);
        fld_put_double(f[9], r.cost);
        fld_put_double(f[10], r.supp);
        db_append();
    }
    for (auto [name, key] : {std::pair{"WIP2", "REF"},
                             {"WIP3", "STR(PROJ_NO,4)+STR(COST_NO,4)+REF"},
                             {"WIP4", "COST_NO"},
                             {"WIP5", "SUPP_NO"}}) {
        ndx_create(name, key);
    }

    db_create("NAMES4", {{"ALLNAMES", 'C', 20, 0},
                         {"PROJECT", 'N', 4, 0},
                         {"COST_NO", 'N', 4, 0},
                         {"SUPP_NO", 'N', 4, 0}});
    char name[24];
    for (int p = 1; p <= kProjects; ++p) {
        db_blank();
        std::snprintf(name, sizeof name, "Project %d", p);
        fld_put_str(f4ref("ALLNAMES"), name);
        fld_put_double(f4ref("PROJECT"), p);
        fld_put_double(f4ref("COST_NO"), 0);
        fld_put_double(f4ref("SUPP_NO"), 0);
        db_append();
    }
    for (auto [iname, key] : {std::pair{"NAM41", "ALLNAMES"},
                              {"NAM42", "PROJECT"},
                              {"NAM43", "COST_NO"},
                              {"NAM44", "SUPP_NO"}}) {
        ndx_create(iname, key);
    }
    db_close_all();

    // The same rows for SQLite.
    sqlite3* db = nullptr;
    sqlite3_open((dir / "wip.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; DROP TABLE IF EXISTS wip;"
                 "CREATE TABLE wip(proj_no INTEGER, sales_est REAL, act_sale REAL, adj_sale REAL,"
                 " cost_est REAL, act_cost REAL, adj_cost REAL, cost_no INTEGER, supp_no INTEGER);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO wip VALUES(?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (long i = 0; i < rows; ++i) {
        const Row r = row_of(i);
        sqlite3_bind_int(ins, 1, r.proj);
        sqlite3_bind_double(ins, 2, r.se);
        sqlite3_bind_double(ins, 3, r.as);
        sqlite3_bind_double(ins, 4, r.ads);
        sqlite3_bind_double(ins, 5, r.ce);
        sqlite3_bind_double(ins, 6, r.ac);
        sqlite3_bind_double(ins, 7, r.adc);
        sqlite3_bind_int(ins, 8, r.cost);
        sqlite3_bind_int(ins, 9, r.supp);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// ---- the measured runs (each in its own process)

// The peak resident size of this process's address space, in KB.
long peak_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    }
    std::fclose(f);
    return kb;
}

int run_report(const char* which) {
    w4init(5, 0, 0);
    db_init(3, 8, 50, 1000, 200000);
    jobcost_open_files();
    setenv("PRN", "report.txt", 1);
    std::remove("report.txt");
    plat_script_keys({'X'}); // leaves the options screen
    const auto t0 = std::chrono::steady_clock::now();
    if (std::strcmp(which, "summary") == 0)
        project_summary(0);
    else
        project_analysis(0);
    const double t = seconds_since(t0);
    db_close_all();
    std::printf("%.6f %lld %ld\n", t, static_cast<long long>(fs::file_size("report.txt")),
                peak_kb());
    return 0;
}

int run_sqlite() {
    sqlite3* db = nullptr;
    sqlite3_open("wip.sqlite", &db);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT proj_no, SUM(cost_est), SUM(sales_est), SUM(sales_est)-SUM(cost_est),"
        " SUM(act_cost)-SUM(adj_cost), SUM(act_sale)-SUM(adj_sale),"
        " (SUM(act_sale)-SUM(adj_sale))-(SUM(act_cost)-SUM(adj_cost))"
        " FROM wip WHERE proj_no BETWEEN 0 AND 9999 GROUP BY proj_no ORDER BY proj_no",
        -1, &q, nullptr);
    FILE* out = std::fopen("sqlite.txt", "w");
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::fprintf(out, "%4d %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f\r\n", sqlite3_column_int(q, 0),
                     sqlite3_column_double(q, 1), sqlite3_column_double(q, 2),
                     sqlite3_column_double(q, 3), sqlite3_column_double(q, 4),
                     sqlite3_column_double(q, 5), sqlite3_column_double(q, 6));
    }
    std::fclose(out);
    sqlite3_finalize(q);
    const double t = seconds_since(t0);
    sqlite3_close(db);
    std::printf("%.6f %lld %ld\n", t, static_cast<long long>(fs::file_size("sqlite.txt")),
                peak_kb());
    return 0;
}

// The per-project totals of a summary report (printer layout: number in
// columns 1-4, six amounts 8 wide from column 22) or of SQLite's text.
using Totals = std::map<int, std::vector<double>>;
Totals report_totals(const fs::path& file) {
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
Totals sqlite_totals(const fs::path& file) {
    Totals out;
    std::ifstream in(file);
    int proj;
    std::vector<double> v(6);
    while (in >> proj >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5])
        out[proj] = v;
    return out;
}
// A fast report is only worth measuring when it is right: the summary's
// totals must be SQLite's (each within 1, as the two round sums of the same
// amounts taken in different orders).
bool totals_agree(const fs::path& dir) {
    const Totals a = report_totals(dir / "summary.txt");
    const Totals b = sqlite_totals(dir / "sqlite.txt");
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
    std::printf("%-10s %-22s %s (%zu projects)\n", "", "summary = sqlite totals",
                same ? "yes" : "NO", a.size());
    return same;
}

struct Measure {
    double seconds = 0;
    long long bytes = 0;
    long peak_kb = 0;
};

Measure measure(const char* self, const fs::path& dir, const char* mode, const char* arg) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(3);
        execl(self, self, "--run", mode, arg, static_cast<char*>(nullptr));
        _exit(4);
    }
    close(fds[1]);
    char buf[128] = {};
    size_t got = 0;
    ssize_t n;
    while ((n = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0)
        got += static_cast<size_t>(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Measure m;
    std::sscanf(buf, "%lf %lld %ld", &m.seconds, &m.bytes, &m.peak_kb);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
        if (std::strcmp(argv[2], "sqlite") == 0) return run_sqlite();
        return run_report(argc > 3 ? argv[3] : "summary");
    }
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
        w4init(5, 0, 0);
        db_init(3, 8, 50, 1000, 200000);
        generate(fs::absolute(argv[2]), std::atol(argv[3]));
        return 0;
    }
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const fs::path base = fs::temp_directory_path() / ("bench_reports_" + std::to_string(getpid()));
    const std::string self = fs::canonical("/proc/self/exe").string();

    w4init(5, 0, 0);
    db_init(3, 8, 50, 1000, 200000);
    std::printf("%-10s %-22s %10s %12s %10s\n", "rows", "run", "seconds", "output", "peak MB");
    bool wrong = false;
    for (long n : {rows / 10, rows}) {
        const fs::path dir = base / std::to_string(n);
        const auto t0 = std::chrono::steady_clock::now();
        generate(dir, n);
        std::printf("%-10ld %-22s %10.3f\n", n, "(generate both sets)", seconds_since(t0));
        const struct {
            const char* label;
            const char* mode;
            const char* arg;
        } runs[] = {{"project summary", "report", "summary"},
                    {"project analysis", "report", "analysis"},
                    {"sqlite group by", "sqlite", ""}};
        Measure got[3];
        int i = 0;
        for (const auto& r : runs) {
            const Measure m = got[i++] = measure(self.c_str(), dir, r.mode, r.arg);
            std::printf("%-10ld %-22s %10.3f %12lld %10.1f\n", n, r.label, m.seconds, m.bytes,
                        static_cast<double>(m.peak_kb) / 1024.0);
            // The analysis writes the same file: the summary is kept aside.
            if (i == 1) fs::rename(dir / "report.txt", dir / "summary.txt");
        }
        if (!totals_agree(dir)) wrong = true;
        // Rows of the summary table that `make bench` prints at the end.
        if (n == rows) {
            std::printf("@row|reports|project summary, %ld transactions|%.3f|%.3f|%.1f|"
                        "no slower than SQLite; peak < 32 MB, flat\n",
                        n, got[0].seconds, got[2].seconds, got[0].peak_kb / 1024.0);
            std::printf("@row|reports|project analysis, %ld transactions|%.3f|-|%.1f|"
                        "peak < 32 MB, flat\n",
                        n, got[1].seconds, got[1].peak_kb / 1024.0);
        }
        std::fflush(stdout);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(base);
    return wrong ? 1 : 0;
}
