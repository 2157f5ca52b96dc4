#!/usr/bin/env python3
"""jobcost and timecost in terminals of other sizes than 80x25.

The 80x25 screen sits at the terminal's top-left whatever the terminal's
size. On 24 rows the screen is shown with one bare row left out (the menus
lose a blank bottom row). A terminal with fewer than 80 columns or 24 rows
shows one line asking for a larger one, refuses keys with the bell, and once
it is large enough shows the full screen again, repainted, and takes keys.
Each program runs:
  - in exactly 80x25 (the reference screen);
  - in 120x40 from the start: the reference at the top-left, the rest blank;
  - in 80x24 from the start: the reference without its blank last row, then
    at 80x25 the whole reference, back at 80x24, and keys work;
  - from the start in 70x20, 79x25 and 80x23: the request alone, keys refused
    (in 40x10 the request is broken over rows, still whole);
    then enlarged to 80x25 (or 120x40): the reference screen, and keys work;
  - shrunk while running and enlarged again.
The two manuals, which write to standard output like the DOS console, also
start at the top-left of a larger terminal.

Usage: test_terminal_sizes.py [build folder]; exits 77 (skipped) without
tmux or the programs.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, require_tmux,  # noqa: E402
                          run_side_by_side, skip)

REQUEST = "Please enlarge the terminal to at least 80 columns by 24 rows."

PROGRAMS = {
    # the menu title and its row; the item that Down highlights, and where
    "jobcost": {"data": "jobcost", "ready": "Costrel v4a", "title_row": 0,
                "item": "Work in Progress", "item_row": 5, "item_col": 22},
    "timecost": {"data": "timecost", "ready": "Hourlet v1a", "title_row": 2,
                 "item": "TIME", "item_row": 7, "item_col": 20},
}
MANUALS = {"jobcost-manual": " Costrel v4", "timecost-manual": " Hourlet v1"}

checks = Checks()


def bell_seen(t):
    return t._tmux(["display-message", "-p", "-t", t.name, "#{window_bell_flag}"],
                   capture=True).decode().strip() == "1"


def wait_screen(t, pred, timeout=5.0):
    """Waits until pred(rows) holds; returns the rows then (or the last)."""
    deadline = time.time() + timeout
    while True:
        rows = t.rows()
        if pred(rows) or time.time() > deadline:
            return rows
        time.sleep(0.05)


def top_left(rows, ref):
    """The 80x25 reference sits at the top-left and nothing else shows."""
    inside = [r[:80].rstrip() for r in rows[:25]] == [r.rstrip() for r in ref[:25]]
    outside = all(len(r) <= 80 or not r[80:].strip() for r in rows[:25]) and \
        all(not r.strip() for r in rows[25:])
    return inside and outside


def request_only(rows):
    """The request, whole, from the top row, and nothing else: on one line,
    or broken over the first rows of a terminal narrower than the line."""
    used = [r.rstrip() for r in rows]
    while used and not used[-1]:
        used.pop()
    return " ".join(used) == REQUEST and all(used)


def workdir(data, name):
    work = tempfile.mkdtemp(prefix="costrel-sizes-")
    src = os.path.join(data, name)
    for f in os.listdir(src):
        shutil.copy(os.path.join(src, f), work)
    return work


def quit_program(t, label):
    t.send("Q", "Enter")
    status = t.wait_dead(timeout=10)
    checks.check(status == 0, label + ": Quit ends with status 0", "status %r" % status)


def reference(name, info, prog, data):
    work = workdir(data, info["data"])
    try:
        with TmuxSession(prog, cwd=work, width=80, height=25) as t:
            t.wait_for(info["ready"], timeout=10)
            time.sleep(0.3)
            rows = t.rows()[:25]
            checks.check(len(rows) == 25 and info["ready"] in rows[info["title_row"]],
                         "%s 80x25: the menu is on the screen" % name, "\n".join(rows))
            quit_program(t, name + " 80x25")
            return [r.rstrip() for r in rows]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def larger(name, info, prog, data, ref):
    work = workdir(data, info["data"])
    try:
        with TmuxSession(prog, cwd=work, width=120, height=40) as t:
            t.wait_for(info["ready"], timeout=10)
            rows = wait_screen(t, lambda rs: top_left(rs, ref))
            checks.check(top_left(rows, ref), "%s 120x40: the screen sits at the top-left" % name,
                         "\n".join(rows))
            quit_program(t, name + " 120x40")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def twenty_four_rows(name, info, prog, data, ref):
    label = "%s 80x24" % name
    work = workdir(data, info["data"])
    short = ref[:24]  # the menus' last row is blank: it gives way
    try:
        with TmuxSession(prog, cwd=work, width=80, height=24) as t:
            t.wait_for(info["ready"], timeout=10)
            rows = wait_screen(t, lambda rs: [r.rstrip() for r in rs[:24]] == short)
            checks.check([r.rstrip() for r in rows[:24]] == short,
                         label + ": the menu whole, its blank last row left out", "\n".join(rows))
            t.resize(80, 25)
            rows = wait_screen(t, lambda rs: top_left(rs, ref))
            checks.check(top_left(rows, ref), label + " resized to 80x25: the full screen, repainted",
                         "\n".join(rows))
            t.resize(80, 24)
            rows = wait_screen(t, lambda rs: [r.rstrip() for r in rs[:24]] == short)
            checks.check([r.rstrip() for r in rows[:24]] == short,
                         label + " again: the menu on 24 rows", "\n".join(rows))
            t.send("Down")
            time.sleep(0.3)
            bar = t.cells()[info["item_row"]][info["item_col"]]
            rows = t.rows()
            checks.check(bar.bg == 7 and rows[info["item_row"]][info["item_col"]:].startswith(info["item"]),
                         label + ": keys work (Down moves the bar)", "\n".join(rows))
            quit_program(t, label)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def too_small_first(name, info, prog, data, ref, size, enlarged):
    label = "%s %dx%d" % (name, size[0], size[1])
    work = workdir(data, info["data"])
    try:
        with TmuxSession(prog, cwd=work, width=size[0], height=size[1]) as t:
            rows = wait_screen(t, request_only, timeout=10)
            checks.check(request_only(rows), label + ": one line asks for a larger terminal",
                         "\n".join(rows))
            # Keys are refused while the request shows: Q and Enter would quit.
            t.send("Q", "Enter")
            time.sleep(0.4)
            checks.check(t.exit_status() is None and bell_seen(t),
                         label + ": keys are refused with the bell",
                         "status %r, bell %r" % (t.exit_status(), bell_seen(t)))
            t.resize(*enlarged)
            rows = wait_screen(t, lambda rs: top_left(rs, ref))
            checks.check(top_left(rows, ref),
                         "%s enlarged to %dx%d: the full screen, repainted" % (label, enlarged[0], enlarged[1]),
                         "\n".join(rows))
            t.send("Down")
            time.sleep(0.3)
            bar = t.cells()[info["item_row"]][info["item_col"]]
            rows = t.rows()
            checks.check(bar.bg == 7 and rows[info["item_row"]][info["item_col"]:].startswith(info["item"]),
                         label + ": keys work once it is large enough (Down moves the bar)",
                         "\n".join(rows))
            quit_program(t, label)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def shrunk_while_running(name, info, prog, data, ref):
    label = "%s shrunk to 70x20 while running" % name
    work = workdir(data, info["data"])
    try:
        with TmuxSession(prog, cwd=work, width=80, height=25) as t:
            t.wait_for(info["ready"], timeout=10)
            t.resize(70, 20)
            rows = wait_screen(t, request_only)
            checks.check(request_only(rows), label + ": the request replaces the screen", "\n".join(rows))
            t.resize(120, 40)
            rows = wait_screen(t, lambda rs: top_left(rs, ref))
            checks.check(top_left(rows, ref), label + ", then 120x40: the screen at the top-left",
                         "\n".join(rows))
            quit_program(t, label)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def manual_larger(name, prog, title):
    with TmuxSession(prog, width=120, height=40, env={"COSTREL_PAUSE_SCALE": "0"}) as t:
        t.wait_for("Enter  key and return.", timeout=10)
        rows = t.rows()
        checks.check(rows[0] == title and rows[1] == "A) Installing",
                     "%s 120x40: the menu starts at the top-left" % name, "\n".join(rows))
        t.send("Z", "Enter")
        status = t.wait_dead()
        checks.check(status == 0, "%s 120x40: Z ends with status 0" % name, "status %r" % status)


def main():
    require_tmux()
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    data = os.path.join(build or "", "data", "example")
    if not os.path.isdir(data):
        skip("the example data sets have not been built under %s" % data)
    progs = {name: find_program(name) for name in list(PROGRAMS) + list(MANUALS)}

    refs = dict(zip(PROGRAMS, run_side_by_side(
        [lambda n=n, s=s: reference(n, s, progs[n], data) for n, s in PROGRAMS.items()])))
    jobs = [lambda n=n, p=progs[n], title=title: manual_larger(n, p, title) for n, title in MANUALS.items()]
    for n, s in PROGRAMS.items():
        args = (n, s, progs[n], data, refs[n])
        jobs.append(lambda a=args: larger(*a))
        jobs.append(lambda a=args: shrunk_while_running(*a))
        jobs.append(lambda a=args: twenty_four_rows(*a))
        for size, enlarged in (((70, 20), (80, 25)), ((79, 25), (120, 40)), ((80, 23), (80, 25)),
                               ((40, 10), (80, 25))):
            jobs.append(lambda a=args, sz=size, en=enlarged: too_small_first(*a, sz, en))
    run_side_by_side(jobs)
    checks.finish()


if __name__ == "__main__":
    main()
