// `dbutil export --format sqlite` of a WIP1 table with its four indexes
// (WIP2-WIP5) against what a SQLite user does with the same rows as CSV:
// the sqlite3 shell's .import into a table of the same typed columns,
// then its four CREATE INDEX. Both start from no database file and end
// with the same table and indexes; the two databases' contents are checked
// equal (a count and sums over every column, and the index names).
//
// Rows: uniformly random (references of six letters and digits, numbers
// 1-9999, dates 1980-2029, amounts with any cents), 1,000,000 by default
// or COSTREL_BENCH_SCALE. Each side runs three times, interleaved; the
// median wall time and the peak memory (ru_maxrss of the process) are
// printed as a row of the benchmark table.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    long peak_kb = 0;
    int status = -1;
};

// Runs a program (stdin from a file when given), its output to /dev/null.
Run run(const std::vector<std::string>& args, const char* input = nullptr) {
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (input) {
            int fd = open(input, O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
        }
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid > 0 && wait4(pid, &status, 0, &ru) == pid) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peak_kb = ru.ru_maxrss;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// What a database holds, for comparing the two.
std::string contents(const char* path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "none";
    const char* q =
        "SELECT count(*) || '|' || sum(proj_no) || '|' || printf('%.2f', sum(sales_est)) || '|' "
        "|| printf('%.2f', sum(act_sale)) || '|' || printf('%.2f', sum(adj_sale)) || '|' || "
        "printf('%.2f', sum(cost_est)) || '|' || printf('%.2f', sum(act_cost)) || '|' || "
        "sum(adj_cost) || '|' || sum(cost_no) || '|' || sum(supp_no) || '|' || min(ref) || "
        "max(ref) || '|' || min(date) || max(date) FROM wip1 UNION ALL SELECT name || ' ' || "
        "coalesce(sql, '') FROM sqlite_master WHERE type = 'index'";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            out += std::string((const char*)sqlite3_column_text(st, 0)) + "\n";
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The index statements differ only in how the names are quoted.
    out.erase(std::remove(out.begin(), out.end(), '"'), out.end());
    return out;
}

bool write_file(const char* path, const std::string& s) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) return false;
    bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main() {
    const char* dbutil = DBUTIL_PATH;
    long rows = 1000000;
    if (const char* s = std::getenv("COSTREL_BENCH_SCALE"); s && std::atol(s) > 0)
        rows = std::atol(s);
    std::mt19937 rng(20);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* letters = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
    std::string csv = "REF,PROJ_NO,DATE,SALES_EST,ACT_SALE,ADJ_SALE,COST_EST,ACT_COST,ADJ_COST,"
                      "COST_NO,SUPP_NO\n";
    char line[160];
    for (long i = 0; i < rows; ++i) {
        char ref[7];
        for (int k = 0; k < 6; ++k)
            ref[k] = letters[pick(0, 33)];
        ref[6] = 0;
        std::snprintf(line, sizeof line,
                      "%s,%d,%04d%02d%02d,%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d,%d,%d\n", ref,
                      pick(1, 9999), pick(1980, 2029), pick(1, 12), pick(1, 28), pick(0, 99999),
                      pick(0, 99), pick(0, 99999), pick(0, 99), pick(0, 99999), pick(0, 99),
                      pick(0, 99999), pick(0, 99), pick(0, 99999), pick(0, 99), pick(0, 99999),
                      pick(1, 9999), pick(1, 9999));
        csv += line;
    }
    const std::string schema = "REF C 6\nPROJ_NO N 4 0\nDATE D\nSALES_EST N 8 2\nACT_SALE N 8 2\n"
                               "ADJ_SALE N 8 2\nCOST_EST N 8 2\nACT_COST N 8 2\nADJ_COST N 8 0\n"
                               "COST_NO N 4 0\nSUPP_NO N 4 0\n";
    const std::string script =
        "CREATE TABLE wip1 (ref TEXT, proj_no INTEGER, date TEXT, sales_est REAL, act_sale REAL, "
        "adj_sale REAL, cost_est REAL, act_cost REAL, adj_cost INTEGER, cost_no INTEGER, supp_no "
        "INTEGER);\n"
        ".import --csv --skip 1 wip.csv wip1\n"
        "CREATE INDEX wip2 ON wip1 (ref);\n"
        "CREATE INDEX wip3 ON wip1 (proj_no, cost_no, ref);\n"
        "CREATE INDEX wip4 ON wip1 (cost_no);\n"
        "CREATE INDEX wip5 ON wip1 (supp_no);\n";
    if (!write_file("rows.csv", csv) || !write_file("wip1.schema", schema) ||
        !write_file("import.sql", script) ||
        run({dbutil, "create", "WIP1", "wip1.schema"}).status != 0 ||
        run({dbutil, "import", "WIP1", "rows.csv"}).status != 0 ||
        run({dbutil, "index", "WIP1", "WIP2", "REF"}).status != 0 ||
        run({dbutil, "index", "WIP1", "WIP3", "STR(PROJ_NO,4)+STR(COST_NO,4)+REF"}).status != 0 ||
        run({dbutil, "index", "WIP1", "WIP4", "COST_NO"}).status != 0 ||
        run({dbutil, "index", "WIP1", "WIP5", "SUPP_NO"}).status != 0) {
        std::fprintf(stderr, "bench_export_sqlite: could not make the table\n");
        return 1;
    }
    // The rows leave this process's memory, which each child starts with
    // until it runs its program (its peak would count them).
    std::string().swap(csv);
    // The CSV SQLite imports: the table as dbutil exports it (ISO dates).
    {
        std::string cmd = std::string(dbutil) + " export WIP1 > wip.csv";
        if (std::system(cmd.c_str()) != 0) return 1;
    }
    std::vector<Run> ours, theirs;
    for (int i = 0; i < 3; ++i) {
        std::remove("ours.db");
        std::remove("theirs.db");
        ours.push_back(run({dbutil, "export", "--format", "sqlite", "-o", "ours.db", "WIP1", "WIP2",
                            "WIP3", "WIP4", "WIP5"}));
        theirs.push_back(run({"sqlite3", "theirs.db"}, "import.sql"));
        if (ours.back().status != 0 || theirs.back().status != 0) {
            std::fprintf(stderr, "bench_export_sqlite: a run failed (%d, %d)\n", ours.back().status,
                         theirs.back().status);
            return 1;
        }
    }
    const bool same = contents("ours.db") == contents("theirs.db");
    auto median = [](std::vector<Run> v) {
        std::sort(v.begin(), v.end(),
                  [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
        return v[v.size() / 2];
    };
    const Run o = median(ours), t = median(theirs);
    long peak = 0;
    for (const Run& r : ours)
        peak = std::max(peak, r.peak_kb);
    std::printf("export --format sqlite: %ld rows, ours %.3f s (%ld KB), sqlite3 .import and "
                "CREATE INDEX %.3f s (%ld KB), ratio %.2f, contents %s\n",
                rows, o.seconds, peak, t.seconds, t.peak_kb, o.seconds / t.seconds,
                same ? "equal" : "DIFFER");
    std::printf(
        "@row|export_sqlite|export --format sqlite, %ld WIP1 rows, 4 indexes%s|%.6f|%.6f|%.1f|"
        "<= 1.0x sqlite3 .import + CREATE INDEX\n",
        rows, same ? "" : " (contents DIFFER)", o.seconds, t.seconds, double(peak) / 1024);
    return same ? 0 : 1;
}
