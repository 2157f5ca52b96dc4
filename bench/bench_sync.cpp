// What syncing to the disk costs: a save, an append, an import and a pack
// on a table of 20,000 records with four indexes, each with the engine's
// syncs (the default) and without them (COSTREL_SYNC=off). A save or an
// append syncs once for each file it changes (an append twice on the
// table: the record, then the count); an import and a pack only at their
// few commit points, so their cost barely moves.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "platform/fileio.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 20000;

int quiet(int, const char* const*, int) {
    return 0;
}

void put(long i) {
    fld_put_double(f4ref("ID"), double(i));
    fld_put_str(f4ref("NAME"), ("name" + std::to_string((i * 7919) % 1000)).c_str());
    fld_put_double(f4ref("VAL"), (i % 10000) / 100.0);
    fld_put_str(f4ref("REF"), std::to_string(i * 31 % 100003).c_str());
}

const char* kIndexes[] = {"SID", "SNAME", "SVAL", "SREF"};

void open_all() {
    db_open("S");
    for (const char* x : kIndexes)
        ndx_open(x);
}

// The table once, kept in "base/", copied fresh where a run changes it.
void make_base() {
    static bool made = false;
    if (made) return;
    made = true;
    db_set_error_hook(quiet);
    db_init(3, 8, 50, 1000, 200000);
    fs::create_directory("base");
    fs::current_path("base");
    db_create("S", {{"ID", 'N', 7, 0}, {"NAME", 'C', 20, 0}, {"VAL", 'N', 8, 2}, {"REF", 'C', 8, 0}});
    db_bulk_begin();
    for (long i = 1; i <= kRows; ++i) {
        db_blank();
        put(i);
        db_append();
        if (i % 5 == 0) db_delete(0);
    }
    db_bulk_end(1);
    ndx_create("SID", "ID");
    ndx_create("SNAME", "NAME");
    ndx_create("SVAL", "VAL");
    ndx_create("SREF", "REF");
    db_close_all();
    fs::current_path("..");
}

void fresh() {
    fs::remove_all("work");
    fs::copy("base", "work");
    fs::current_path("work");
}

void leave() {
    db_close_all();
    fs::current_path("..");
}

void BM_save(benchmark::State& state) {
    make_base();
    plat_set_sync(state.range(0) != 0);
    fresh();
    open_all();
    long n = 0;
    for (auto _ : state) {
        long r = 1 + (n * 7919) % kRows;
        db_go(r);
        fld_put_str(f4ref("NAME"), ("saved " + std::to_string(n++)).c_str());
        db_write(r);
    }
    leave();
    state.SetLabel(state.range(0) ? "synced" : "COSTREL_SYNC=off");
}

void BM_append(benchmark::State& state) {
    make_base();
    plat_set_sync(state.range(0) != 0);
    fresh();
    open_all();
    long n = kRows;
    for (auto _ : state) {
        db_blank();
        put(++n);
        db_append();
    }
    leave();
    state.SetLabel(state.range(0) ? "synced" : "COSTREL_SYNC=off");
}

void BM_import_10000(benchmark::State& state) {
    make_base();
    plat_set_sync(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        fresh();
        open_all();
        state.ResumeTiming();
        db_bulk_begin();
        for (long i = 1; i <= 10000; ++i) {
            db_blank();
            put(kRows + i);
            db_append();
        }
        db_bulk_end(1);
        state.PauseTiming();
        leave();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "synced" : "COSTREL_SYNC=off");
}

void BM_pack(benchmark::State& state) {
    make_base();
    plat_set_sync(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        fresh();
        open_all();
        state.ResumeTiming();
        db_pack();
        state.PauseTiming();
        leave();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "synced" : "COSTREL_SYNC=off");
}

} // namespace

BENCHMARK(BM_save)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_append)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_import_10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_pack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
