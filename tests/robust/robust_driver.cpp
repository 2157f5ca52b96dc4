// robust_driver: the random-key soak of jobcost and timecost.
//
//   robust_driver --program jobcost|timecost --data FOLDER --keys N
//                 [--seed S] [--hang SECONDS] [--time-limit SECONDS] [--keep]
//                 [--screens FILE] [--signals N] [--printer PRN]
//                 [--reports-to-printer]
//
// Copies the data folder into a scratch folder, makes N random keys from
// the seed (weighted towards what users press: the menus' and the
// browser's letters, digits, Enter, Esc, arrows, paging keys, Tab,
// Alt-letters, F1) and runs the program headless on them, starting it
// again each time it quits until every key is used. After each run every
// table and index is checked with the engine's check (when the folder is
// damaged to begin with, only the tables that are sound at the start).
//
// A run fails the soak when it crashes, ends with a status other than 0,
// stops reading keys for --hang seconds (default 20), cannot be left with
// Esc and X once the random keys are used, or leaves a table or index
// unsound. The seed, the keys before the fault and the child's standard
// error are then printed, and the scratch folder is kept. Without --seed
// the seed comes from the clock and is printed, so a failure can be
// replayed with the same --seed and --keys (and the same options).
//
//   --time-limit S  start no new run after S seconds (the soak then passes
//                   on the keys used so far)
//   --screens FILE  append the screen at every key read to FILE (each
//                   screen ends with a line holding a form feed)
//   --signals N     end each run with SIGTERM or SIGHUP (in turn) while it
//                   waits for a key, after a random number of keys up to
//                   N: the program must end by that signal, tables sound
//   --printer PRN   the printer (PRN): a file or "|command"; by default
//                   PRN.TXT in the scratch folder
//   --reports-to-printer  set every options record of the copy to print,
//                   with a pause before each page (the supplied sets
//                   report to the screen)
//
// Each run starts robust_child_jobcost or robust_child_timecost (driver.h),
// which must stand beside the driver.
#include "driver.h"

#include "dbase/dbase.h"
#include "platform/keys.h"

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace robust;

namespace {

struct Weighted {
    int key;
    int weight;
};

// The keys a user presses, with how often. Letters are given upper case;
// the menus and the browser take either case, and some lower-case letters
// are added for the entry fields.
std::vector<Weighted> key_weights(Program p) {
    std::vector<Weighted> w = {
        {13, 60},     {27, 22},     {0x4800, 40}, {0x5000, 45}, {0x4B00, 10}, {0x4D00, 10},
        {0x4900, 10}, {0x5100, 10}, {0x4700, 6},  {0x4F00, 6},  {9, 8},       {0x0F00, 3},
        {8, 8},       {0x5300, 3},  {0x5200, 2},  {0x3B00, 4},  {' ', 6},     {'.', 3},
        {'-', 2},     {0x7700, 1},  {0x7500, 1},  {17, 1},      {3, 1},
    };
    for (int d = '0'; d <= '9'; ++d)
        w.push_back({d, 4});
    // The browser's command letters, on the bar and with Alt.
    for (const char* c = "ABCDEFHMRSTUXZ"; *c; ++c) {
        w.push_back({*c, 5});
        w.push_back({plat_alt_key(*c), 2});
    }
    // The main menu's letters (Q only now and then, so runs last a while).
    const char* menu = p == Program::jobcost ? "OWNASCTR" : "OTNCPER";
    for (const char* c = menu; *c; ++c)
        w.push_back({*c, 6});
    w.push_back({'Q', 1});
    for (int c = 'a'; c <= 'z'; ++c)
        w.push_back({c, 1});
    return w;
}

// A small fixed generator (splitmix64) so that a seed gives the same keys
// with any standard library.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

std::vector<int> make_keys(Program p, uint64_t seed, long count) {
    const std::vector<Weighted> w = key_weights(p);
    int total = 0;
    for (const auto& x : w)
        total += x.weight;
    Rng rng{seed};
    std::vector<int> keys;
    keys.reserve(size_t(count));
    for (long i = 0; i < count; ++i) {
        int pick = int(rng.next() % uint64_t(total));
        for (const auto& x : w) {
            if (pick < x.weight) {
                keys.push_back(x.key);
                break;
            }
            pick -= x.weight;
        }
    }
    return keys;
}

// Keys past the random ones that leave any screen: Esc ends a form, a
// dialog, a pull-down, a report's wait or the main menu (and so the
// program), X leaves the browser, whose menu bar Esc does not end. So many
// because the random keys may have set the report options to a page of a
// line or two, and a screen report then waits for a key at nearly every
// line.
const std::vector<int> kLeave = [] {
    std::vector<int> k;
    for (int i = 0; i < 2000; ++i) {
        k.push_back(27);
        k.push_back('X');
    }
    return k;
}();

// Sends every report to the printer, with a pause before each new page:
// REPTYPE 1 and PAUSE 1 in every options record of the scratch folder.
bool reports_to_printer(Program p, const std::string& folder) {
    const char* table = p == Program::jobcost ? "OPTION4" : "TIME1";
    std::error_code ec;
    const auto back = std::filesystem::current_path(ec);
    std::filesystem::current_path(folder, ec);
    bool done = db_open(table) >= 0;
    if (done) {
        const FieldRef reptype = f4ref("REPTYPE"), pause = f4ref("PAUSE");
        for (long n = 1; done && n <= db_reccount(); ++n)
            done = db_go(n) == 0 && fld_put_double(reptype, 1) >= 0 &&
                   fld_put_double(pause, 1) >= 0 && db_write(n) >= 0;
    }
    db_close_all();
    std::filesystem::current_path(back, ec);
    return done;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: robust_driver --program jobcost|timecost --data FOLDER --keys N [--seed S]\n"
        "                     [--hang SECONDS] [--time-limit SECONDS] [--keep] [--screens FILE]\n"
        "                     [--signals N] [--printer PRN] [--reports-to-printer]\n");
    return 2;
}

std::string self_path(const char* argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    return argv0;
}

} // namespace

int main(int argc, char** argv) {
    Program program = Program::jobcost;
    bool have_program = false, keep = false, have_seed = false;
    std::string data, screens, printer;
    bool to_printer = false;
    long signals = 0;
    long count = 0;
    uint64_t seed = 0;
    double hang = 20, time_limit = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--keep" || a == "--reports-to-printer") {
            (a == "--keep" ? keep : to_printer) = true;
            continue;
        }
        if (!v) return usage();
        ++i;
        if (a == "--program")
            have_program = parse_program(v, &program);
        else if (a == "--data")
            data = v;
        else if (a == "--keys")
            count = std::atol(v);
        else if (a == "--seed") {
            seed = std::strtoull(v, nullptr, 10);
            have_seed = true;
        } else if (a == "--hang")
            hang = std::atof(v);
        else if (a == "--time-limit")
            time_limit = std::atof(v);
        else if (a == "--screens")
            screens = v;
        else if (a == "--signals")
            signals = std::atol(v);
        else if (a == "--printer")
            printer = v;
        else
            return usage();
    }
    if (!have_program || data.empty() || count <= 0 || hang <= 0) return usage();
    if (!have_seed)
        seed =
            uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000ull;

    const char* name = program_name(program);
    std::printf("soak: %s, %ld keys, seed %llu (replay: --program %s --keys %ld --seed %llu)\n",
                name, count, (unsigned long long)seed, name, count, (unsigned long long)seed);
    std::fflush(stdout);

    const std::vector<int> keys = make_keys(program, seed, count);
    const std::string folder = make_scratch((std::string("soak-") + name).c_str());
    if (folder.empty() || !copy_folder(data, folder)) {
        std::fprintf(stderr, "soak: cannot copy the data folder %s\n", data.c_str());
        return 1;
    }
    if (to_printer && !reports_to_printer(program, folder)) {
        std::fprintf(stderr, "soak: cannot set the reports to the printer in %s\n", folder.c_str());
        return 1;
    }
    // A folder damaged to begin with is soaked too: then only the tables
    // (with their indexes) that are sound at the start are checked.
    std::vector<TableSet> checked;
    std::vector<std::string> problems;
    bool damaged = false;
    for (const TableSet& t : program_tables(program)) {
        std::vector<std::string> found;
        if (check_tables({t}, folder, &found)) {
            checked.push_back(t);
            continue;
        }
        if (!damaged)
            std::printf("soak: the data folder is damaged to begin with; only the sound tables are "
                        "checked:\n");
        damaged = true;
        for (size_t i = 0; i < found.size() && i < 3; ++i)
            std::printf("  %s\n", found[i].c_str());
        if (found.size() > 3) std::printf("  (and %zu more problems)\n", found.size() - 3);
    }

    RunOptions options;
    options.child =
        child_program(std::filesystem::path(self_path(argv[0])).parent_path().string(), program);
    options.program = program;
    options.folder = folder;
    options.hang_seconds = hang;
    options.screens_file = screens;
    options.printer = printer;

    const auto started = std::chrono::steady_clock::now();
    long offset = 0;
    int runs = 0;
    Rng signal_rng{seed ^ 0x5157u};
    bool failed = false;
    while (offset < count) {
        if (time_limit > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >
                time_limit) {
            std::printf("soak: time limit reached after %ld of %ld keys\n", offset, count);
            break;
        }
        ++runs;
        const std::vector<int> rest(keys.begin() + offset, keys.end());
        std::vector<int> script = rest;
        script.insert(script.end(), kLeave.begin(), kLeave.end());
        if (signals > 0) {
            // A terminating signal after a random number of keys, SIGTERM
            // and SIGHUP in turn.
            options.signal_number = runs % 2 ? SIGTERM : SIGHUP;
            options.signal_after = 2 + long(signal_rng.next() % uint64_t(signals));
        }
        const RunResult r = run_program(options, script);
        const long used = std::min<long>(r.keys_read, long(rest.size()));
        problems.clear();
        const bool sound = r.ok() ? check_tables(checked, folder, &problems) : true;
        if (!r.ok() || !sound || (used == 0 && offset < count)) {
            failed = true;
            std::printf("soak: FAILED in run %d (keys %ld to %ld of %ld)\n", runs, offset + 1,
                        offset + used, count);
            if (!r.ok())
                std::printf("%s\n", r.describe().c_str());
            else if (!sound) {
                std::printf("tables or indexes unsound after the run:\n");
                for (const auto& p : problems)
                    std::printf("  %s\n", p.c_str());
            } else {
                std::printf("the program ended without reading a key\n");
            }
            // The keys that led there: the whole run when short, else its last 60.
            const long from = std::max<long>(0, used - 60);
            std::printf("keys %ld to %ld of this run:", from + 1, used);
            for (long i = from; i < used; ++i)
                std::printf(" %s", key_name(rest[size_t(i)]).c_str());
            std::printf("\nseed %llu; the run's data folder is kept: %s\n",
                        (unsigned long long)seed, folder.c_str());
            break;
        }
        offset += used;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (failed) return 1;
    std::printf("soak: %s passed: %ld keys in %d runs, %.1f s, %s\n", name, offset, runs, seconds,
                damaged ? "the tables sound at the start still sound" : "tables and indexes sound");
    if (!keep)
        remove_folder(folder);
    else
        std::printf("soak: data folder kept: %s\n", folder.c_str());
    return 0;
}
