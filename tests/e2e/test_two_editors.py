#!/usr/bin/env python3
"""Two jobcost programs edit one transaction at once, in tmux.

A and B both press M on the first row of the Work in Progress browse. A
saves SALES_EST 111; then B, whose edit began before A's save, saves
ACT_SALE 222. The record ends with both: B's save keeps what A saved in the
field B left as it was. Every other field and record is as before, and
`dbutil check` passes on the table and its indexes.

Usage: test_two_editors.py <build folder>
Exits 77 (skipped) when tmux, a program or the example data is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import find_program, require_tmux, skip  # noqa: E402
from test_two_programs import copy_set, export, pick, start  # noqa: E402

MENU = "Costrel v4a"


def first_in_supplier_order(rows):
    """The browse opens in WIP5 (SUPP_NO) order, equal keys by record."""
    return min(range(len(rows)), key=lambda i: (float(rows[i]["SUPP_NO"] or 0), i))


def edit_field(t, enters, value):
    """In a row being modified: Enter past `enters` fields, clear the next
    (Ctrl-Y), type the value and save (Ctrl-W)."""
    for _ in range(enters):
        t.send("Enter")
    t.send("C-y")
    t.send_text(value)
    t.send("C-w")
    time.sleep(0.5)


def main():
    require_tmux()
    jobcost = find_program("jobcost")
    dbutil = find_program("dbutil")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    data = os.path.join(build, "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built")
    work = tempfile.mkdtemp(prefix="two-editors-")
    try:
        copy_set(data, work)
        before = export(dbutil, work, "WIP1")
        target = first_in_supplier_order(before)
        fields = list(before[0].keys())
        a = start(jobcost, work, MENU)
        b = start(jobcost, work, MENU)
        try:
            for t in (a, b):
                pick(t, MENU, "W")
                t.wait_for("WIP1")
                t.send("M")
            time.sleep(0.5)
            # REF, PROJ_NO and DATE come before SALES_EST and ACT_SALE.
            edit_field(a, fields.index("SALES_EST"), "111")
            edit_field(b, fields.index("ACT_SALE"), "222")
            for t in (a, b):
                t.send("X")
                t.wait_for("Quit")
                t.send("Escape")
                assert t.wait_dead(10) == 0, t.screen()
        finally:
            a.close()
            b.close()
        after = export(dbutil, work, "WIP1")
        assert len(after) == len(before), (len(before), len(after))
        want = [dict(r) for r in before]
        got = [dict(r) for r in after]
        saved = got[target]
        assert float(saved["SALES_EST"]) == 111 and float(saved["ACT_SALE"]) == 222, (
            "record %d after both saves: %s" % (target + 1, saved))
        want[target]["SALES_EST"] = saved["SALES_EST"]
        want[target]["ACT_SALE"] = saved["ACT_SALE"]
        assert got == want, "other fields or records changed"
        r = subprocess.run([dbutil, "check", "WIP1", "WIP2", "WIP3", "WIP4", "WIP5"], cwd=work,
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("two editors: A's SALES_EST 111 and B's ACT_SALE 222 are both in the record")
    return 0


if __name__ == "__main__":
    sys.exit(main())
