#!/usr/bin/env python3
"""End-to-end run of timecost in tmux on a copy of the example data set.

Goes through every main-menu entry (the three browses, Calculate TIME with a
record priced, the five reports, Reindex) and Quit, checks the exit status
is 0 and that the tables and indexes pass `dbutil check` afterwards.

Usage: test_timecost.py <timecost binary> <example data folder> <dbutil binary>
Exits 77 (skipped) when tmux, the program or the data set is missing.
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import WAIT, TmuxSession, skip  # noqa: E402

MENU_TITLE = "Hourlet v1a"
MENU_ITEMS = ("Options", "TIME", "Names", "Calculate TIME", "PROJECT Analysis",
              "PROJECT Summary", "Employee  Analysis", "Employee Summary",
              "Names in name order", "Reindex Database", "Quit")


def at_menu(s):
    """The main menu is drawn whole (its items come one by one after the
    title) and no report pause is showing."""
    return (MENU_TITLE in s and "Use cursor keys and press enter" in s
            and all(item in s for item in MENU_ITEMS) and "Press a key" not in s)


def back_at_menu(t, timeout=WAIT):
    """Presses a key at every report pause until the main menu is back; a
    Space left over when the menu comes back does nothing there."""
    end = time.time() + timeout
    while time.time() < end:
        s = t.screen()
        if at_menu(s):
            return s
        if "Press a key" in s:
            t.send("Space")
        time.sleep(0.2)
    raise AssertionError("main menu did not come back; screen:\n" + t.screen())


def choose(t, letter, times=1):
    """Moves the bar with the item's key letter and runs it with Enter."""
    t.wait_until(at_menu, "the main menu")
    for _ in range(times):
        t.send(letter)
    t.send("Enter")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, data, dbutil = (os.path.abspath(a) for a in sys.argv[1:])
    if shutil.which("tmux") is None:
        skip("tmux is not installed")
    for path in (program, data):
        if not os.path.exists(path):
            skip(path + " has not been built")

    work = tempfile.mkdtemp(prefix="timecost-e2e-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)

        def export(table):
            r = subprocess.run([dbutil, "export", table, "--dates", "dbase"], cwd=work,
                               capture_output=True,
                               text=True, check=True)
            return list(csv.DictReader(io.StringIO(r.stdout)))
        if not os.path.exists(dbutil):
            skip("dbutil has not been built")
        before = export("TIME2")
        t = TmuxSession([program], cwd=work, env={"PRN": os.path.join(work, "printer.txt")})
        try:
            # The items come after the title: wait for the menu whole.
            t.wait_for(MENU_TITLE)
            t.wait_until(at_menu, "every main-menu item")

            # The three browses: each shows its table and X leaves it.
            choose(t, "O")
            t.wait_for("There should be only one option entry")
            t.send("X")
            choose(t, "T")
            t.wait_for("TIME2")
            t.send("X")
            choose(t, "N")
            t.wait_for("TIME3")
            t.send("X")

            # Calculate TIME: modify the first record, Enter through the five
            # table fields, answer T; the form then shows the employee's name
            # (or "not found") and the two amounts, and the record is saved.
            choose(t, "C")
            t.wait_for("Use this screen to calculate costs")
            t.send("M")
            for _ in range(5):
                t.send("Enter")
            t.send("T")
            # The form's inside starts at screen row 2, column 1: fields at
            # column 21, the hook's name and amounts at column 26. The amounts
            # are blank until T is taken; read the form once both show.

            def priced_shown(s):
                lines = s.split("\n")
                return len(lines) > 11 and all(
                    re.fullmatch(r"-?\d+\.\d\d", lines[n][26:32].strip()) for n in (10, 11))
            s = t.wait_until(priced_shown, "the cost and recharge after T")
            lines = s.split("\n")
            priced = {
                "ref": lines[4][21:27].strip(),
                "date": lines[5][21:29],
                "employee": int(lines[7][21:23]),
                "hours": float(lines[8][21:26]),
                "cost": lines[10][26:32].strip(),
                "recharge": lines[11][26:32].strip(),
            }
            assert "." in priced["cost"] and "." in priced["recharge"], "no amounts shown:\n" + s
            t.send("X")

            # The five reports: X leaves the options form; report pauses
            # (on the screen) are answered until the menu is back.
            for letter, times in (("P", 1), ("P", 2), ("E", 1), ("E", 2), ("N", 2)):
                choose(t, letter, times)
                t.wait_for("Use this screen to enter or modify data")
                t.send("X")
                back_at_menu(t)

            choose(t, "R")
            back_at_menu(t)
            choose(t, "Q")

            status = t.wait_dead()
            assert status == 0, "exit status %r" % status
        finally:
            t.close()

        # The priced record holds hours x the employee's rates, as shown.
        rates = {int(e["EMPLOYEE"]): e for e in export("TIME3")}
        # The priced record is the first in TIM3 order (employee, then date;
        # equal keys in record order). Passing through its fields kept its
        # date whole, as shown on the form and as it was stored.
        k = min(range(len(before)),
                key=lambda i: (int(before[i]["EMPLOYEE"]), before[i]["DATE"], i))
        was, now = before[k], export("TIME2")[k]
        assert now["DATE"] == was["DATE"], "DATE %s saved as %s" % (was["DATE"], now["DATE"])
        shown = "%s/%s/%s" % (was["DATE"][6:8], was["DATE"][4:6], was["DATE"][2:4])
        assert priced["date"] == shown, "the form showed %s for %s" % (priced["date"], was["DATE"])
        assert (now["REF"], int(now["EMPLOYEE"]), float(now["TIME"])) == \
            (priced["ref"], priced["employee"], priced["hours"]), (now, priced)
        rows = [now]
        rate = rates.get(priced["employee"])
        want_cost = priced["hours"] * float(rate["COST"]) if rate else 0.0
        want_recharge = priced["hours"] * float(rate["RECHARGE"]) if rate else 0.0

        def near(a, b):  # both rounded to cents, possibly either way at a half
            return abs(float(a) - b) <= 0.0051
        assert any(near(r["COST"], want_cost) and near(r["RECHARGE"], want_recharge)
                   for r in rows), (
            "stored %r, expected %.4f and %.4f" % (rows, want_cost, want_recharge))
        assert near(priced["cost"], want_cost) and near(priced["recharge"], want_recharge), priced
        checks = (("TIME1", ["TIM1"]), ("TIME2", ["TIM2", "TIM3"]), ("TIME3", ["TIM4"]))
        for table, indexes in checks:
            r = subprocess.run([dbutil, "check", table] + indexes, cwd=work,
                               capture_output=True, text=True)
            assert r.returncode == 0, "dbutil check %s: %s%s" % (table, r.stdout, r.stderr)
        print("timecost end-to-end: every menu entry ran, exit status 0, tables sound")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
