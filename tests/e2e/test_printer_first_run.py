#!/usr/bin/env python3
"""A failing and a slow printer command, and a first start in an empty
folder, in tmux.

On a copy of the example data set, with the options set to print:
- PRN='|nosuchcmd...': the names listing shows the error window, whole, with
  the command and the shell's own words for it; after a key the main menu
  is back exactly as it was before the report, and nothing reached the
  terminal from the command;
- PRN='|sleep 20': the notice says the program waits for the command; Esc
  ends the wait and the menu is back as it was, long before 20 seconds.
Then jobcost and timecost, each started in an empty folder, show their
error windows and menu, and once left with Esc print one line on standard
error that says how to copy the spare set in (and nothing when the tables
are there).

Usage: test_printer_first_run.py <build folder>  (or COSTREL_BINARY_DIR)
Exits 77 (skipped) when tmux, the programs or the data set are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, skip  # noqa: E402

MENU = "Costrel v4a"
OPTIONS_LIST = "There should be only one option entry"
MISSING = "nosuchcmd-printer-e2e"


def shell_not_found(command):
    """What this system's sh says about a command it cannot find."""
    return subprocess.run(["sh", "-c", command], capture_output=True, text=True).stderr.strip()


def error_window(lines):
    """The whole-screen error window: the lines from row 1 at column 10."""
    rows = [""] + ["          " + l if l else "" for l in lines]
    return "\n".join(rows + [""] * (25 - len(rows)))


def trimmed(screen):
    rows = [r.rstrip() for r in screen.split("\n")][:25]
    return "\n".join(rows + [""] * (25 - len(rows)))


def settle(t, seconds=0.4):
    """The screen once it has stopped changing."""
    last = None
    while True:
        time.sleep(seconds)
        s = trimmed(t.screen())
        if s == last:
            return s
        last = s


def names_listing(t):
    """Runs "Names in name order" from the menu and leaves its options form."""
    t.send("N", "N", "Enter")
    t.wait_for(OPTIONS_LIST)
    t.send("X")


def printer_runs(jobcost, data):
    work = tempfile.mkdtemp(prefix="costrel-printer-")
    failures = []
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        command = "%s 2> err.txt" % jobcost
        with TmuxSession(command, cwd=work, env={"PRN": "|" + MISSING}) as t:
            t.wait_for("Quit")
            # Options: report type 1 (printer), 60 lines a page.
            t.send("O", "Enter")
            t.wait_for(OPTIONS_LIST)
            t.send("M", "Enter", "Enter", "Enter", "6", "0", "0", "1", "Enter")
            time.sleep(0.3)
            t.send("X")
            t.wait_for("Quit")
            menu = settle(t)
            names_listing(t)
            t.wait_for("Error Number:")
            shown = settle(t)
            wanted = error_window(["Error Number:    120", "", "Opening File",
                                   "Printer: |" + MISSING, shell_not_found(MISSING), "",
                                   "Press a key ..."])
            if shown != wanted:
                failures.append("the error window:\n%s\nwanted:\n%s" % (shown, wanted))
            t.send("Space")
            t.wait_for("Quit")
            if settle(t) != menu:
                failures.append("the menu after the error:\n%s\nbefore:\n%s" % (settle(t), menu))
            t.send("Q", "Enter")
            if t.wait_dead() != 0:
                failures.append("jobcost did not end with status 0")
        with open(os.path.join(work, "err.txt")) as f:
            err = f.read()
        if err:
            failures.append("standard error with the tables there: %r" % err)

        with TmuxSession(jobcost, cwd=work, env={"PRN": "|sleep 20"}) as t:
            t.wait_for("Quit")
            menu = settle(t)
            started = time.time()
            names_listing(t)
            t.wait_for("Waiting for the printer command to finish:")
            # The notice is drawn line by line: read it once its last line is up.
            try:
                s = t.wait_for("Press Esc to stop waiting and end it.")
            except AssertionError:
                s = t.screen()
            for line in ("|sleep 20", "Press Esc to stop waiting and end it."):
                if line not in s:
                    failures.append("no %r in the notice:\n%s" % (line, s))
            t.send("Escape")
            t.wait_for("Quit")
            if settle(t) != menu:
                failures.append("the menu after the wait:\n%s\nbefore:\n%s" % (settle(t), menu))
            if time.time() - started > 15:
                failures.append("Esc did not end the wait")
            t.send("Q", "Enter")
            t.wait_dead()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def first_run(program, tables, build):
    work = tempfile.mkdtemp(prefix="costrel-first-")
    failures = []
    try:
        with TmuxSession("%s 2> err.txt" % program, cwd=work) as t:
            for _ in tables:
                t.wait_for("Error Number:")
                t.send("Space")
                time.sleep(0.3)
            t.wait_for("Quit")
            t.send("Escape")
            status = t.wait_dead()
            if status != 0:
                failures.append("%s ended with status %d" % (program, status))
        name = os.path.basename(program)
        spare = os.path.join(os.path.realpath(build), "data", "spare", name)
        wanted = ("%s: this folder holds none of its tables (%s); to start, copy the spare "
                  "set in: cp %s/* .\n" % (name, ", ".join(tables), spare))
        with open(os.path.join(work, "err.txt")) as f:
            err = f.read()
        if err != wanted:
            failures.append("standard error of %s: %r, wanted %r" % (name, err, wanted))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    require_tmux()
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    jobcost = find_program("jobcost", build)
    timecost = find_program("timecost", build)
    data = os.path.join(build, "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built")
    failures = printer_runs(jobcost, data)
    failures += first_run(jobcost, ["OPTION4", "WIP1", "NAMES4"], build)
    failures += first_run(timecost, ["TIME1", "TIME2", "TIME3"], build)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
