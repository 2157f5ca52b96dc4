#!/usr/bin/env python3
"""jobcost ended by a signal in the middle of an edit, and jobcost with its
standard output piped into `head -c 10`, in tmux.

For each terminating signal (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM and
SIGPIPE sent with kill): jobcost starts on a copy of the example data set, the Work
in Progress browse is opened, one record is edited and saved, one is added,
and a third is being edited when the signal is sent to the program. Then:
the program has ended by that signal; the pane's terminal is back in cooked
mode with echo (`stty -a` run in the pane after the program); every table
and index passes `dbutil check`; the saved and the added records are in
WIP1 (`dbutil export`), and the interrupted edit is not.

With standard output piped into `head -c 10`, a screen report of many pages
ends quietly once head has gone (no key wait after the pipe broke), the
main menu comes back, Quit ends the program with status 0 and the terminal
restored, and head has kept the report's first 10 bytes.

Usage: test_signals.py <build folder>  (or COSTREL_BINARY_DIR)
Exits 77 (skipped) when tmux, the programs or the data set are missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, skip  # noqa: E402

MENU = "Costrel v4a"
TABLES = [["OPTION4", "OPT4"], ["WIP1", "WIP2", "WIP3", "WIP4", "WIP5"],
          ["NAMES4", "NAM41", "NAM42", "NAM43", "NAM44"]]

# Runs the program with its pid written to a file (the inner shell becomes
# the program), then records the terminal's modes as the program left them.
WRAPPER = """#!/bin/sh
ulimit -c 0
sh -c 'echo $$ > pid; exec "$0"' "$JOBCOST"
status=$?
stty -a > stty.txt 2>&1
exit $status
"""


# Three letters written into the records of each signal's run.
TAGS = {signal.SIGTERM: "TRM", signal.SIGHUP: "HUP", signal.SIGQUIT: "QIT",
        signal.SIGUSR1: "US1", signal.SIGALRM: "ALR", signal.SIGPIPE: "PIP"}

# The program's standard output into head; its status and the terminal's
# modes afterwards, and head's end, are written to files.
PIPE_WRAPPER = """#!/bin/sh
{ "$JOBCOST"; echo $? > status; stty -a > stty.txt 2>&1; } | { head -c 10 > head.txt; echo > head.done; }
"""


def wait_until(predicate, what, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def first_ref(screen):
    """The REF on the browse screen's first record row (screen row 5)."""
    row = screen.split("\n")[5]
    return row[3:9].rstrip()


def check_cooked(work):
    """The terminal the program ran on is back in cooked mode with echo."""
    with open(os.path.join(work, "stty.txt")) as f:
        modes = f.read().replace(";", " ").split()
    for mode in ("icanon", "echo", "icrnl", "isig"):
        assert mode in modes and "-" + mode not in modes, \
            "terminal left with -%s:\n%s" % (mode, " ".join(modes))


def run(sig, jobcost, dbutil, data):
    work = tempfile.mkdtemp(prefix="costrel-signal-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        with open(os.path.join(work, "run.sh"), "w") as f:
            f.write(WRAPPER)
        with TmuxSession(["sh", "run.sh"], cwd=work, env={"JOBCOST": jobcost}) as t:
            t.wait_for(MENU, timeout=15)
            t.send("W", "Enter")
            screen = t.wait_for("WIP1.DBF")
            # Modify the first record: three letters over the start of REF,
            # then Enter through its six fields saves it.
            tag = TAGS[sig]
            saved = tag + first_ref(screen)[3:]
            t.send("M")
            t.send_text(tag)
            t.send(*["Enter"] * 6)
            t.wait_for(saved)
            # Add a blank record: a REF and a project number.
            added = "N" + tag
            t.send("A")
            time.sleep(0.3)
            t.send_text(added)
            t.send("Enter")
            t.send_text("101")
            t.send(*["Enter"] * 5)
            t.wait_for(added)
            # Start editing the top record and leave the edit unfinished.
            t.send("T", "M")
            t.send_text("QQ")
            t.wait_for("QQ")

            pid_file = os.path.join(work, "pid")
            with open(pid_file) as f:
                pid = int(f.read().strip())
            os.kill(pid, sig)
            status = t.wait_dead(timeout=15)
            assert status == 128 + sig, "exit status %r, expected %d (ended by signal %d)" % (status, 128 + sig, sig)

        check_cooked(work)

        for tables in TABLES:
            r = subprocess.run([dbutil, "check"] + tables, cwd=work, capture_output=True, text=True)
            assert r.returncode == 0, "dbutil check %s:\n%s%s" % (" ".join(tables), r.stdout, r.stderr)
        r = subprocess.run([dbutil, "export", "WIP1"], cwd=work, capture_output=True, text=True, check=True)
        refs = [line.split(",", 1)[0] for line in r.stdout.splitlines()[1:]]
        for ref in (saved, added):
            assert ref in refs, "record %s is not in WIP1 after the signal" % ref
        # The edit the signal interrupted was never saved: it is not stored.
        assert not [r for r in refs if r.startswith("QQ")], "the unsaved edit was stored: %r" % refs
        print("signal %d: ended with status %d, terminal restored, tables sound, %s and %s kept"
              % (sig, status, saved, added))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_into_head(jobcost, data):
    work = tempfile.mkdtemp(prefix="costrel-pipe-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        with open(os.path.join(work, "run.sh"), "w") as f:
            f.write(PIPE_WRAPPER)
        with TmuxSession(["sh", "run.sh"], cwd=work, env={"JOBCOST": jobcost}) as t:
            t.wait_for(MENU, timeout=15)
            # Reports to the screen, 15 lines a page: the options record's
            # PAGE, PAUSE and REPTYPE.
            t.send("O", "Enter")
            t.wait_for("There should be only one option entry")
            t.send("M", "Enter", "Enter", "Enter", "1", "5", "0", "0", "Enter")
            time.sleep(0.3)
            t.send("X")
            # Transactions in reference order: twelve pages of 180 records.
            t.wait_for(MENU)
            t.send("T", "Enter")
            t.wait_for("There should be only one option entry")
            t.send("X")
            wait_until(lambda: os.path.exists(os.path.join(work, "head.done")), "head to end")
            # The first page may have been written whole before head went,
            # and then waits for its key; after it nothing waits.
            time.sleep(0.5)
            if MENU not in t.screen():
                t.send("Space")
            t.wait_for(MENU, timeout=10)
            t.send("Q", "Enter")
            wait_until(lambda: os.path.exists(os.path.join(work, "status")), "jobcost to end")
        with open(os.path.join(work, "status")) as f:
            status = f.read().strip()
        assert status == "0", "exit status " + status
        check_cooked(work)
        with open(os.path.join(work, "head.txt"), "rb") as f:
            head = f.read()
        assert head == b"\r\n Costrel", "head kept %r" % head
        print("jobcost | head -c 10: the report ended quietly, exit status 0, terminal restored")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    jobcost = find_program("jobcost")
    dbutil = find_program("dbutil")
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else "")
    data = os.path.join(build, "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("no example data set under " + build)
    for sig in TAGS:
        run(int(sig), jobcost, dbutil, data)
    run_into_head(jobcost, data)


if __name__ == "__main__":
    main()
