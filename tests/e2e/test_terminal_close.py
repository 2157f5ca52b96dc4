#!/usr/bin/env python3
"""The terminal closed under a running jobcost.

jobcost runs in tmux with a record of the Work in Progress browse being
edited when the whole tmux server (and so the terminal) goes away: once as
usual, and once started from a shell that ignores hang-ups (as nohup does),
which the program inherits. Either way the program must end within a few
seconds, not linger or spin on the dead terminal, and every table and index
must pass `dbutil check`.

Usage: test_terminal_close.py [build folder]; exits 77 (skipped) without
tmux, jobcost or the example data.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, program_pid,  # noqa: E402
                          require_tmux, run_side_by_side, skip)

TABLES = (("OPTION4", ["OPT4"]), ("WIP1", ["WIP2", "WIP3", "WIP4", "WIP5"]),
          ("NAMES4", ["NAM41", "NAM42", "NAM43", "NAM44"]))
CASES = [("the terminal closes", ""), ("the terminal closes, hang-ups ignored", "trap '' HUP; ")]

checks = Checks()


def close_under(what, prefix, prog, data, dbutil):
    work = tempfile.mkdtemp(prefix="costrel-close-")
    try:
        for f in os.listdir(data):
            shutil.copy(os.path.join(data, f), work)
        t = TmuxSession(prefix + prog, cwd=work)
        try:
            t.wait_for("Costrel v4a", timeout=10)
            t.send("W", "Enter")
            t.wait_for("WIP1.DBF")
            t.send("M")
            time.sleep(0.3)
            pid = program_pid(t)
        finally:
            t.close()
        deadline = time.time() + 5
        while os.path.exists("/proc/%d" % pid) and time.time() < deadline:
            time.sleep(0.1)
        gone = not os.path.exists("/proc/%d" % pid)
        checks.check(gone, "%s: jobcost ends" % what)
        if not gone:
            os.kill(pid, 9)
        # A shell that ignores hang-ups outlives the server and writes the
        # program's status after the session has cleaned up.
        time.sleep(0.3)
        if os.path.exists(t.status_file):
            os.remove(t.status_file)
        if dbutil:
            for table, indexes in TABLES:
                r = subprocess.run([dbutil, "check", table] + indexes, cwd=work,
                                   capture_output=True, text=True)
                checks.check(r.returncode == 0, "%s: %s and its indexes are sound" % (what, table),
                             r.stdout + r.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    prog = find_program("jobcost")
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    data = os.path.join(build or "", "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built under %s" % data)
    dbutil = os.path.abspath(os.path.join(build, "tools", "dbutil", "dbutil"))
    dbutil = dbutil if os.access(dbutil, os.X_OK) else None
    run_side_by_side([lambda c=c: close_under(c[0], c[1], prog, data, dbutil) for c in CASES])
    checks.finish()


if __name__ == "__main__":
    main()
