#!/usr/bin/env python3
"""Runs every benchmark program of a build and prints one table.

Each program runs in a scratch folder of its own. Programs written with
Google Benchmark (BENCHMARK_MAIN in their source) are run with JSON output and give one row per benchmark
(their times, no SQLite counterpart). The others print rows of their own as
lines of the form

    @row|<benchmark>|<operation>|<ours s>|<SQLite s or ->|<peak MB or ->|<goal>

which are collected here. The table gives, for each operation, our time,
SQLite's, the ratio (ours / SQLite: below 1 is faster) and the peak memory.

The fair benchmark (bench_fair) prints lines

    @fair|<shape>|<rows>|<operation>|<ours s>|<ours CPU s>|<ours peak KB>|
          <SQLite s>|<SQLite CPU s>|<SQLite peak KB>|<goal>|<limit>|<measure>

(SQLite's three figures "-" where it has no counterpart), printed as a table
of their own: wall and CPU time and peak memory of each side, the ratio of
the measure the goal is on (wall or CPU time), and whether the goal is met.

Usage: bench_table.py <build folder>
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile


def is_gbench(path):
    """A program written with Google Benchmark has BENCHMARK_MAIN in its source."""
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench",
                       os.path.basename(path) + ".cpp")
    try:
        with open(src) as f:
            return "BENCHMARK_MAIN" in f.read()
    except OSError:
        return False


def run(path, rows, fair):
    name = os.path.basename(path)
    work = tempfile.mkdtemp(prefix=name + "-")
    try:
        print("== %s" % name, flush=True)
        if is_gbench(path):
            out = os.path.join(work, "out.json")
            subprocess.run([path, "--benchmark_out=" + out, "--benchmark_out_format=json"],
                           cwd=work, check=True)
            with open(out) as f:
                data = json.load(f)
            for b in data.get("benchmarks", []):
                unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
                op = b["name"].replace("BM_", "").replace("/manual_time", "")
                rows.append((name.replace("bench_", ""), op,
                             b["real_time"] * unit, None, None, b.get("label", "")))
        else:
            p = subprocess.run([path], cwd=work, stdout=subprocess.PIPE, text=True, check=True)
            for line in p.stdout.splitlines():
                if line.startswith("@fair|"):
                    fair.append(line.split("|")[1:])
                elif line.startswith("@row|"):
                    _, bench, op, ours, sqlite, peak, goal = line.split("|", 6)
                    rows.append((bench, op, None if ours == "-" else float(ours),
                                 None if sqlite == "-" else float(sqlite),
                                 None if peak == "-" else float(peak), goal))
                else:
                    print(line)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def seconds(v):
    if v is None:
        return "-"
    return "%.3f s" % v if v >= 0.1 else "%.2f ms" % (v * 1000)


def megabytes(kb):
    return "-" if kb == "-" else "%.1f MB" % (float(kb) / 1024)


# Goals on memory, beside the ratio: walks and reports under 32 MB, the
# rebuild at most 64 MB.
MEMORY_LIMIT_MB = {"rebuild": 64, "summary": 32, "analysis": 32, "walk": 32}


def print_fair(fair):
    print("| data | rows | operation | ours | ours CPU | ours peak | SQLite | SQLite CPU "
          "| SQLite peak | ratio | goal | met |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (shape, n, op, ow, oc, op_kb, sw, sc, sp_kb, goal, limit, measure) in fair:
        ow, oc = float(ow), float(oc)
        ratio = None
        if sw != "-":
            ratio = oc / float(sc) if measure == "cpu" else ow / float(sw)
        if measure == "time":
            met = ow <= float(limit)
        else:
            met = ratio is not None and ratio <= float(limit)
        for word, mb in MEMORY_LIMIT_MB.items():
            if word in op and float(op_kb) / 1024 > mb:
                met = False
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            shape, "{:,}".format(int(n)), op, seconds(ow), seconds(oc) if oc else "-",
            megabytes(op_kb), seconds(None if sw == "-" else float(sw)),
            seconds(None if sc == "-" else float(sc)), megabytes(sp_kb),
            "-" if ratio is None else "%.2f" % ratio + (" CPU" if measure == "cpu" else ""),
            goal, "yes" if met else "no"))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    build = os.path.abspath(build)
    programs = sorted(p for p in glob.glob(os.path.join(build, "bench", "bench_*"))
                      if os.access(p, os.X_OK) and os.path.isfile(p))
    if not programs:
        print("No benchmarks have been built.")
        return 1
    rows = []
    fair = []
    for p in programs:
        run(p, rows, fair)
    print()
    if fair:
        print_fair(fair)
        print()
    if not rows:
        return 0
    print("| benchmark | operation | ours | SQLite | ratio | peak memory | goal |")
    print("|---|---|---|---|---|---|---|")
    for bench, op, ours, sqlite, peak, goal in rows:
        ratio = "%.2f" % (ours / sqlite) if sqlite and ours is not None else "-"
        mem = "%.1f MB" % peak if peak is not None else "-"
        print("| %s | %s | %s | %s | %s | %s | %s |" % (bench, op, seconds(ours), seconds(sqlite),
                                                         ratio, mem, goal))
    return 0


if __name__ == "__main__":
    sys.exit(main())
