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

    @fair|<shape>|<rows>|<operation>|<goal>|<limit>|<measure>|<DuckDB limit>|
          <memory limit MB>|<linear>|<ratios judged from rows>|<check>|<ours>|
          <SQLite>|<DuckDB>|<floor>|<floor limit>

where each side is "median wall,min wall,max wall,median CPU,median peak
KB,repeats" (or "-" without a counterpart, "skip: why" when it could not
run), and lines "@count|<shape>|<rows>|<what>|<value>|<goal>|<limit>".
They are printed as tables of their own: the times of each side with their
spread, the ratios (ours / SQLite, ours / DuckDB, and ours / floor, the
floor being bench_floor's least work for the same answer, where the
operation has one), the check of the answers and whether the goals are met;
then the cost per record of the operations that should cost the same per
record at every size, and the peak memory across the sizes (flat: no size
of 1,000,000 rows or more more than 20 % above another).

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


# Programs that are a side of another benchmark, not one of their own.
SIDES = {"bench_floor"}


def run(path, rows, fair, counts):
    name = os.path.basename(path)
    if name in SIDES:
        return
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
            p = subprocess.Popen([path], cwd=work, stdout=subprocess.PIPE, text=True)
            for line in p.stdout:
                line = line.rstrip("\n")
                if line.startswith("@fair|"):
                    fair.append(line.split("|")[1:])
                    print("   %s, %s rows: %s" % (fair[-1][0], fair[-1][1], fair[-1][2]), flush=True)
                elif line.startswith("@count|"):
                    counts.append(line.split("|")[1:])
                elif line.startswith("@row|"):
                    _, bench, op, ours, sqlite, peak, goal = line.split("|", 6)
                    rows.append((bench, op, None if ours == "-" else float(ours),
                                 None if sqlite == "-" else float(sqlite),
                                 None if peak == "-" else float(peak), goal))
                else:
                    print(line, flush=True)
            if p.wait() != 0:
                print("%s ended with status %d; the table holds what it measured" %
                      (name, p.returncode), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def seconds(v):
    if v is None:
        return "-"
    return "%.3f s" % v if v >= 0.1 else "%.2f ms" % (v * 1000)


def megabytes(kb):
    return "-" if kb is None else "%.1f MB" % (float(kb) / 1024)


def side(text):
    """A side's figures as a dict, None without a counterpart, or the reason it did not run."""
    if text == "-":
        return None
    if text.startswith("skip: "):
        return text[6:]
    med, lo, hi, cpu, peak, n = text.split(",")
    return {"wall": float(med), "min": float(lo), "max": float(hi), "cpu": float(cpu),
            "peak": float(peak), "n": int(n)}


def spread(f):
    if not isinstance(f, dict):
        return "-" if f is None else "skipped: " + f
    if f["n"] == 0:
        return "-"
    return "%s (%s-%s, %d runs)" % (seconds(f["wall"]), seconds(f["min"]), seconds(f["max"]), f["n"])


def parse_fair(fields):
    (shape, n, op, goal, limit, measure, duck_limit, mem, linear, from_rows, check, ours,
     sqlite, duck) = fields[:14]
    floor = fields[14] if len(fields) > 14 else "-"
    floor_limit = float(fields[15]) if len(fields) > 15 else 0.0
    return {"floor": side(floor), "floor_limit": floor_limit,"shape": shape, "rows": int(n), "op": op, "goal": goal, "limit": float(limit),
            "measure": measure, "duck_limit": float(duck_limit), "mem": float(mem),
            "linear": linear == "1", "from": int(from_rows), "check": check, "ours": side(ours), "sqlite": side(sqlite),
            "duck": side(duck)}


# The one size at which our time is held to DuckDB's; at the others its time
# and the ratio are shown only.
DUCK_ROWS = 1000000


def print_fair(fair):
    rows = [parse_fair(f) for f in fair]
    print("| data | rows | operation | ours | ours CPU | ours peak | SQLite | SQLite peak "
          "| ratio | DuckDB | vs DuckDB | floor | vs floor | goal | answers | met |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        o, q, d, fl = r["ours"], r["sqlite"], r["duck"], r["floor"]
        have = isinstance(o, dict) and o["n"] > 0
        ratio = None
        if have and isinstance(q, dict) and q["n"] > 0:
            ratio = o["cpu"] / q["cpu"] if r["measure"] == "cpu" else o["wall"] / q["wall"]
        dratio = o["wall"] / d["wall"] if have and isinstance(d, dict) and d["n"] > 0 else None
        fratio = o["wall"] / fl["wall"] if have and isinstance(fl, dict) and fl["n"] > 0 else None
        why = []
        judged = r["rows"] >= r["from"]
        if not have:
            why.append("not measured")
        elif r["measure"] == "time":
            if o["wall"] > r["limit"]:
                why.append("time")
        elif judged and (ratio is None or ratio > r["limit"]):
            why.append("ratio")
        # DuckDB is a goal at one size only: its grouped sums at 1,000,000 rows.
        if r["rows"] == DUCK_ROWS and r["duck_limit"] and dratio is not None and dratio > r["duck_limit"]:
            why.append("DuckDB")
        if judged and r["floor_limit"] and (fratio is None or fratio > r["floor_limit"]):
            why.append("floor")
        if r["mem"] and have and o["peak"] / 1024 > r["mem"]:
            why.append("memory > %g MB" % r["mem"])
        if r["check"] != "ok":
            why.append("answers")
        goal = r["goal"] + ("; peak <= %g MB" % r["mem"] if r["mem"] and "MB" not in r["goal"] else "")
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["shape"], "{:,}".format(r["rows"]), r["op"], spread(o),
            seconds(o["cpu"]) if have and o["cpu"] else "-", megabytes(o["peak"]) if have else "-",
            spread(q), megabytes(q["peak"]) if isinstance(q, dict) else "-",
            "-" if ratio is None else "%.2f" % ratio + (" CPU" if r["measure"] == "cpu" else ""),
            spread(d), "-" if dratio is None else "%.2f" % dratio,
            spread(fl), "-" if fratio is None else "%.2fx" % fratio, goal,
            ("same" if isinstance(q, dict) or isinstance(d, dict) or isinstance(fl, dict) else "-")
            if r["check"] == "ok" else r["check"],
            "yes" if not why else "no (" + ", ".join(why) + ")"))
    print()
    print("vs DuckDB: ours / DuckDB, wall time; judged against its limit at {:,} rows only, "
          "shown at the other sizes.".format(DUCK_ROWS))
    print_linear(rows)
    print_flat(rows)


def print_linear(rows):
    """Our cost per record at each size, for the operations that should not grow."""
    groups = {}
    for r in rows:
        if r["linear"] and isinstance(r["ours"], dict) and r["ours"]["n"] > 0:
            groups.setdefault((r["shape"], r["op"]), []).append(r)
    if not groups:
        return
    sizes = sorted({r["rows"] for g in groups.values() for r in g})
    print()
    print("Cost per record (ours, median wall time / records), within 20 % across the sizes:")
    print()
    print("| data | operation | " + " | ".join("{:,}".format(n) for n in sizes) + " | spread | met |")
    print("|---|---|" + "---|" * len(sizes) + "---|---|")
    for (shape, op), g in groups.items():
        per = {r["rows"]: r["ours"]["wall"] / r["rows"] * 1e6 for r in g}
        cells = ["%.3f µs" % per[n] if n in per else "-" for n in sizes]
        s = max(per.values()) / min(per.values()) if len(per) > 1 else 1.0
        print("| %s | %s | %s | %.2fx | %s |" % (shape, op, " | ".join(cells), s,
                                                "yes" if s <= 1.2 and len(per) > 1 else
                                                ("one size only" if len(per) == 1 else "no")))


def print_flat(rows):
    """Our peak memory across the sizes, for the operations with a memory limit."""
    groups = {}
    for r in rows:
        if r["mem"] and isinstance(r["ours"], dict) and r["ours"]["n"] > 0:
            groups.setdefault((r["shape"], r["op"]), []).append(r)
    if not groups:
        return
    sizes = sorted({r["rows"] for g in groups.values() for r in g})
    print()
    print("Peak memory (ours) across the sizes: under the limit at each, and flat (no size of "
          "1,000,000 rows or more 20 % above another):")
    print()
    print("| data | operation | limit | " + " | ".join("{:,}".format(n) for n in sizes) + " | flat | met |")
    print("|---|---|---|" + "---|" * len(sizes) + "---|---|")
    for (shape, op), g in groups.items():
        peak = {r["rows"]: r["ours"]["peak"] / 1024 for r in g}
        big = [v for n, v in peak.items() if n >= 1000000]
        flat = len(big) < 2 or max(big) <= 1.2 * min(big)
        under = all(v <= g[0]["mem"] for v in peak.values())
        print("| %s | %s | %g MB | %s | %s | %s |" % (
            shape, op, g[0]["mem"], " | ".join("%.1f MB" % peak[n] if n in peak else "-" for n in sizes),
            ("yes" if flat else "no") if len(big) >= 2 else "one size of 1M or more",
            "yes" if flat and under else "no"))


def print_counts(counts):
    print()
    print("| data | rows | figure | value | goal | met |")
    print("|---|---|---|---|---|---|")
    for shape, n, what, value, goal, limit in counts:
        # A figure shown beside the others with no goal of its own (goal "-").
        met = "-" if goal == "-" else "yes" if float(value) <= float(limit) else "no"
        print("| %s | %s | %s | %s | %s | %s |" % (shape, "{:,}".format(int(n)), what, value, goal,
                                                   met))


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
    counts = []
    for p in programs:
        run(p, rows, fair, counts)
    print()
    if fair:
        print_fair(fair)
        print()
    if counts:
        print_counts(counts)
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
