// Reports from the command line: the project summary of 1,000,000
// transactions as text, CSV and PDF, and the project analysis of 100,000 as
// text and PDF, each timed as a user runs it (`jobcost report ...`, five
// runs of each, the formats of one report taken in turn), with
// the program's peak memory. The analysis is also run on 20,000 records:
// what the PDF adds to the peak of the text should not grow with the data
// (the PDF is written page by page).
//
// Goals: the summary as CSV or PDF within 1.2x of the text (the walk
// dominates); the analysis as PDF within 5x of its text.
//
// Prints "@row|reports|<operation>|<seconds>|-|<peak MB>|<goal>" lines for
// scripts/bench_table.py. The tables are made with `dbutil import` into a
// copy of the spare set.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Result {
    double seconds;
    double peak_mb;
};

// Runs a program in `dir` with its output to /dev/null; the wall time and
// its peak resident memory.
Result run(const std::string& dir, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024};
}

// The median of a program's runs (and the largest peak).
Result median(std::vector<Result> r) {
    std::sort(r.begin(), r.end(),
              [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
    double peak = 0;
    for (const Result& x : r)
        peak = std::max(peak, x.peak_mb);
    return {r[r.size() / 2].seconds, peak};
}

// Five runs of each command, taken in turn, so that a machine busy with
// other work weighs on every command alike and their ratios stay fair.
std::vector<Result> timed(const std::string& dir,
                          const std::vector<std::vector<std::string>>& commands) {
    std::vector<std::vector<Result>> runs(commands.size());
    for (int i = 0; i < 5; ++i)
        for (size_t c = 0; c < commands.size(); ++c)
            runs[c].push_back(run(dir, commands[c]));
    std::vector<Result> medians;
    for (const std::vector<Result>& r : runs)
        medians.push_back(median(r));
    return medians;
}

// A folder with the spare set and `records` transactions over 400
// projects, each with a name.
std::string make_set(long records) {
    const std::string dir = "wip-" + std::to_string(records);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(SPARE_DIR))
        fs::copy_file(e.path(), dir + "/" + e.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    {
        std::ofstream out(dir + "/rows.csv");
        out << "REF,PROJ_NO,DATE,SALES_EST,ACT_SALE,ADJ_SALE,COST_EST,ACT_COST,ADJ_COST,COST_NO,"
               "SUPP_NO\n";
        unsigned seed = 7;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (long i = 0; i < records; ++i) {
            out << 'B' << i % 100000 << ',' << 1 + next() % 400 << ",20260" << 1 + next() % 9 << '1'
                << next() % 9 << ',' << next() % 100000 / 100.0 << ',' << next() % 100000 / 100.0
                << ",0," << next() % 80000 / 100.0 << ',' << next() % 80000 / 100.0 << ",0,"
                << 4000 + 100 * (next() % 5) << ',' << 200 + next() % 8 << '\n';
        }
        std::ofstream names(dir + "/names.csv");
        names << "ALLNAMES,PROJECT,COST_NO,SUPP_NO\n";
        for (int p = 1; p <= 400; ++p)
            names << "Project number " << p << ',' << p << ",0,0\n";
    }
    run(dir, {DBUTIL_PATH, "import", "WIP1", "rows.csv", "WIP2", "WIP3", "WIP4", "WIP5"});
    run(dir, {DBUTIL_PATH, "import", "NAMES4", "names.csv", "NAM41", "NAM42", "NAM43", "NAM44"});
    return dir;
}

void row(const char* op, const Result& r, const std::string& goal) {
    std::printf("@row|reports|%s|%.3f|-|%.1f|%s\n", op, r.seconds, r.peak_mb, goal.c_str());
    std::fflush(stdout);
}

std::string ratio(const char* what, double ours, double base, double limit) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.2fx of %s (<= %gx)%s", ours / base, what, limit,
                  ours / base <= limit ? "" : " MISSED");
    return buf;
}

} // namespace

int main() {
    auto report = [](const char* name, const char* format) {
        return std::vector<std::string>{JOBCOST_PATH,   "report", name,
                                        "--page-lines", "60",     "--format",
                                        format,         "-o",     std::string(name) + "." + format};
    };
    const std::string big = make_set(1000000);
    const std::vector<Result> summary =
        timed(big, {report("project-summary", "text"), report("project-summary", "csv"),
                    report("project-summary", "pdf")});
    const Result text = summary[0], csv = summary[1], pdf = summary[2];
    row("project summary 1M, text", text, "the walk");
    row("project summary 1M, CSV", csv, ratio("the text", csv.seconds, text.seconds, 1.2));
    row("project summary 1M, PDF", pdf, ratio("the text", pdf.seconds, text.seconds, 1.2));

    const std::string mid = make_set(100000);
    const std::string small = make_set(20000);
    auto analysis = [&report](const std::string& dir) {
        return timed(dir, {report("project-analysis", "text"), report("project-analysis", "pdf")});
    };
    const std::vector<Result> at_mid = analysis(mid), at_small = analysis(small);
    const Result atext = at_mid[0], apdf = at_mid[1];
    const Result atext_small = at_small[0], apdf_small = at_small[1];
    row("project analysis 100k, text", atext, "the walk and 100,000 lines");
    row("project analysis 100k, PDF", apdf, ratio("the text", apdf.seconds, atext.seconds, 5));
    // The engine's own peak grows with the table it reads; what the PDF
    // adds to it must not.
    const double added = apdf.peak_mb - atext.peak_mb;
    const double added_small = apdf_small.peak_mb - atext_small.peak_mb;
    char flat[160];
    std::snprintf(flat, sizeof flat,
                  "the PDF adds %.1f MB to the text's peak at 20k records, %.1f MB at 100k: %s",
                  added_small, added, added <= added_small + 1 ? "flat" : "GROWS");
    row("project analysis 20k, text", atext_small, "the walk and 20,000 lines");
    row("project analysis 20k, PDF", apdf_small, flat);
    return 0;
}
