#!/usr/bin/env python3
"""Dates saved from the browser's list in tmux, in both programs.

On a copy of the example set, the first record of the transactions browse
(jobcost's Work in Progress, timecost's TIME) is modified three times:
Enter through all its fields (the whole record is then exactly as before),
then its date typed with a two-digit year 30 years behind and 30 years ahead
of today's (stored with the century that puts it nearest today). Each time
the record is read back with `dbutil export` and its CCYYMMDD compared whole.

Usage: test_form_dates.py <build folder>
Exits 77 (skipped) when tmux, a program or the example data is missing.
"""
import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, skip  # noqa: E402

# program, menu title, menu letter, table, its first index's order (the
# browse starts there), the fields before DATE on the list
PROGRAMS = [
    ("jobcost", "Costrel v4a", "W", "WIP1", lambda r: int(r["SUPP_NO"]), 2),
    ("timecost", "Hourlet v1a", "T", "TIME2", lambda r: (int(r["EMPLOYEE"]), r["DATE"]), 1),
]
FIELDS_ON_LIST = 6
HELP = "H  Display this help screen."


def export(dbutil, work, table):
    r = subprocess.run([dbutil, "export", table, "--dates", "dbase"], cwd=work,
                       capture_output=True, text=True,
                       check=True)
    return list(csv.DictReader(io.StringIO(r.stdout)))


def run(program, dbutil, data, work, menu, letter, table, order, before_date):
    for name in os.listdir(data):
        shutil.copy(os.path.join(data, name), work)
    rows = export(dbutil, work, table)
    # The record the browse starts on: the first in its index's order
    # (equal keys in record order).
    k = min(range(len(rows)), key=lambda i: (order(rows[i]), i))
    original = rows[k]
    today = datetime.date.today()
    past, ahead = today.year - 30, today.year + 30

    t = TmuxSession(program, cwd=work, env={"COSTREL_PAUSE_SCALE": "0"})
    try:
        t.wait_for(menu, timeout=10)
        t.wait_for("Quit")
        t.send(letter, "Enter")
        t.wait_for(table)
        t.settled()

        def saved(*keys, text=None):
            t.send("M")
            t.send(*(["Enter"] * before_date))
            if text is None:
                t.send(*(["Enter"] * (FIELDS_ON_LIST - before_date)))
            else:
                t.send_text(text)  # fills the date: on to the next field
                t.send("C-w")      # ends the form, which saves it
            # The help box opens only once the form has ended and the list
            # reads commands again, so the record has been written by then.
            t.send("H")
            t.wait_for(HELP)
            t.send("Space")
            t.wait_until(lambda s: HELP not in s, "the help box to close")
            return export(dbutil, work, table)[k]

        through = saved()
        assert through == original, "passing through changed the record:\n%s\n%s" % (
            original, through)
        typed = saved(text="1501%02d" % (past % 100))
        assert typed["DATE"] == "%04d0115" % past, typed
        typed = saved(text="2802%02d" % (ahead % 100))
        assert typed["DATE"] == "%04d0228" % ahead, typed
        assert {f: v for f, v in typed.items() if f != "DATE"} == \
               {f: v for f, v in original.items() if f != "DATE"}, typed
        t.send("X")
        t.wait_for("Quit")
        t.send("Escape")
        assert t.wait_dead(10) == 0
    finally:
        t.close()


def main():
    require_tmux()
    dbutil = find_program("dbutil")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    for name, menu, letter, table, order, before_date in PROGRAMS:
        program = find_program(name)
        data = os.path.join(build, "data", "example", name)
        if not os.path.isdir(data):
            skip("the example data set has not been built")
        work = tempfile.mkdtemp(prefix="form-dates-")
        try:
            run(program, dbutil, data, work, menu, letter, table, order, before_date)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("form dates: passed through unchanged, two-digit years nearest today, in both programs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
