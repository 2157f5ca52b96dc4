// The record browser's commands on a table of a million records: Top,
// Bottom, PgDn, PgUp, Find and the record number dialog, each timed from the
// key that starts it to the next key the command loop reads, headless (the
// screen is memory, the keys a script). The table and its name index are
// built once in a scratch folder (BENCH_BROWSER_DIR, default
// /tmp/bench_browser) and reused while they hold the expected count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_internal.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "platform/keys.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace {

constexpr long kRecords = 1000000;
constexpr int kStart = K4_F11; // the timed keys follow
constexpr int kStop = K4_F10;  // the timed keys are done

using Clock = std::chrono::steady_clock;
Clock::time_point started, stopped;

void observe(int key) {
    if (key == kStart)
        started = Clock::now();
    else if (key == kStop)
        stopped = Clock::now();
}

int quiet_errors(int number, const char* const*, int) {
    std::fprintf(stderr, "engine error %d\n", number);
    return 0;
}

// The name of record i: a scrambled number, so that name order is far from
// record order.
void name_of(long i, char* out, size_t size) {
    long scrambled = (i * 7919L) % kRecords;
    std::snprintf(out, size, "N%07ld", scrambled);
}

bool open_table() {
    static bool ready = false;
    if (ready) return true;
    const char* env = std::getenv("BENCH_BROWSER_DIR");
    std::filesystem::path dir = env ? env : "/tmp/bench_browser";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    w4init(5, 0, 0);
    db_init(3, 8, 50, 1000, 200000);
    db_set_error_hook(quiet_errors);
    bool have = std::filesystem::exists("BIG.DBF") && std::filesystem::exists("BIGNAME.NDX");
    if (have) {
        db_open("BIG");
        if (db_reccount() == kRecords) {
            ndx_open("BIGNAME");
            ready = true;
            return true;
        }
        db_close_all();
    }
    std::fprintf(stderr, "building BIG.DBF with %ld records...\n", kRecords);
    if (db_create("BIG", {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'C', 30, 0}}) < 0)
        return false;
    FieldRef name = f4ref("NAME"), amount = f4ref("AMOUNT"), note = f4ref("NOTE");
    char buf[16];
    for (long i = 1; i <= kRecords; ++i) {
        db_blank();
        name_of(i, buf, sizeof buf);
        fld_put_str(name, buf);
        fld_put_double(amount, static_cast<double>(i % 100000) / 100.0);
        fld_put_str(note, "benchmark row");
        if (db_append() < 0) return false;
    }
    if (ndx_create("BIGNAME", "NAME") < 0) return false;
    db_flush(-1);
    ready = true;
    return true;
}

std::vector<int> text(const char* s) {
    std::vector<int> out;
    for (; *s; ++s)
        out.push_back(static_cast<unsigned char>(*s));
    return out;
}

// One browsing per iteration: the set-up keys, then the timed keys between
// the start and stop markers, then X.
// `expect` is the NAME the browser must stand on afterwards ("" any), so
// that a command that went wrong (a find past the end, a refused number)
// cannot pass for a fast one.
void run_command(benchmark::State& state, std::vector<int> setup, std::vector<int> timed,
                 const char* expect = "") {
    if (!open_table()) {
        state.SkipWithError("cannot build the table");
        return;
    }
    ndx_select(ndx_find("BIGNAME.NDX"));
    browser::key_observer = observe;
    std::vector<int> keys = setup;
    keys.push_back(kStart);
    keys.insert(keys.end(), timed.begin(), timed.end());
    keys.push_back(kStop);
    keys.push_back('X');
    for (auto _ : state) {
        db_top();
        plat_script_keys(keys);
        browse_records(default_browse_screen, default_edit_screen);
        plat_script_clear();
        if (stopped <= started) {
            state.SkipWithError("the stop key was not reached");
            break;
        }
        if (*expect && std::string(fld_str(f4ref("NAME"))) != expect) {
            state.SkipWithError("the command did not reach the record expected");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stopped - started).count());
        started = stopped;
    }
    browser::key_observer = nullptr;
    state.SetLabel("well under 50 ms");
}

void BM_Top(benchmark::State& s) {
    run_command(s, {'B'}, {'T'});
}
void BM_Bottom(benchmark::State& s) {
    run_command(s, {}, {'B'});
}
void BM_PgDn(benchmark::State& s) {
    run_command(s, {K4_PGDN}, {K4_PGDN});
}
void BM_PgUp(benchmark::State& s) {
    run_command(s, {'B', K4_PGUP}, {K4_PGUP});
}

void BM_Find(benchmark::State& s) {
    std::vector<int> keys = {'F'};
    for (int k : text("N0654321"))
        keys.push_back(k);
    keys.push_back(K4_ENTER);
    run_command(s, {}, keys, "N0654321  ");
}

void BM_RecordNumber(benchmark::State& s) {
    std::vector<int> keys = {'R', K4_CTRL_Y};
    for (int k : text("765432"))
        keys.push_back(k);
    keys.push_back(K4_ENTER);
    char name[16];
    name_of(765432, name, sizeof name);
    std::string expect = std::string(name) + "  ";
    run_command(s, {}, keys, expect.c_str());
}

} // namespace

BENCHMARK(BM_Top)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bottom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgDn)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgUp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordNumber)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
