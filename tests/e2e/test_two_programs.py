#!/usr/bin/env python3
"""Two copies of a program on one folder, in tmux: locks let go and waits.

1. After a report to the printer, a second jobcost (and a second timecost)
   started in the same folder comes up with its main menu: neither the
   opening nor the report of the first keeps its tables locked.
2. While the first jobcost is paused in a screen report (its tables locked
   for the walk), a save in the second waits: a box names WIP1.DBF and says
   that Esc stops waiting; Esc gives the wait up, the error window reports
   it, and the user is back in the fields. Once the report has ended the
   same save goes through, and the record is in the table.
3. A signal that ends the program (SIGTERM) ends it during such a wait too.

Usage: test_two_programs.py <build folder>
Exits 77 (skipped) when tmux, a program or the example data is missing.
"""
import csv
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, program_pid, require_tmux, skip  # noqa: E402

# The options screen's menu bar, whichever screen (list or form) it opens on.
OPTIONS_SCREEN = "Help   Modify   Add"


def set_options(path, **values):
    """Writes fields of the first record of an options table in place (the
    numbers right-aligned in their width), as the options form would."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        header = data[8] | data[9] << 8
        offset, at, fields = 1, 32, {}
        while data[at] != 0x0D:
            name = bytes(data[at:at + 11]).split(b"\0")[0].decode()
            width = data[at + 16]
            fields[name] = (offset, width)
            offset += width
            at += 32
        for name, value in values.items():
            start, width = fields[name]
            text = str(value).rjust(width).encode()
            data[header + start:header + start + width] = text
        f.seek(0)
        f.write(data)


def copy_set(data, work):
    for name in os.listdir(data):
        shutil.copy(os.path.join(data, name), work)


def start(program, work, menu):
    t = TmuxSession(program, cwd=work, env={"PRN": os.path.join(work, "printer.txt"),
                                             "COSTREL_PAUSE_SCALE": "0"})
    try:
        # The options were set by hand (set_options, as another program
        # writes): the first start says so and rebuilds the index.
        end = time.time() + 10
        while menu not in t.screen() and time.time() < end:
            if "its indexes are rebuilt before they are used" in t.screen():
                t.send("Space")
            time.sleep(0.1)
        t.wait_for(menu, timeout=10)
        t.wait_for("Quit", timeout=5)
    except AssertionError:
        t.close()
        raise
    return t


def back_at_menu(t, menu, timeout=30.0):
    """Answers the report's key waits until the main menu is back."""
    end = time.time() + timeout
    while time.time() < end:
        s = t.screen()
        if "Press a key" in s:
            t.send("Space")
        elif menu in s and "Quit" in s:
            return s
        time.sleep(0.2)
    raise AssertionError("the main menu did not come back:\n" + t.screen())


def pick(t, menu, letter, times=1):
    t.wait_for(menu)
    for _ in range(times):
        t.send(letter)
    t.send("Enter")


def second_copy_starts_after_a_printer_report(program, data, work, options, menu, report):
    copy_set(data, work)
    set_options(os.path.join(work, options), PAGE=60, PAUSE=0, REPTYPE=1)
    first = start(program, work, menu)
    try:
        letter, times = report
        pick(first, menu, letter, times)
        first.wait_for(OPTIONS_SCREEN)
        first.send("X")
        back_at_menu(first, menu)
        assert os.path.getsize(os.path.join(work, "printer.txt")) > 0, "nothing printed"
        # The first stays at its menu; the second comes up beside it.
        second = start(program, work, menu)
        second.send("Escape")
        assert second.wait_dead(10) == 0
        second.close()
        first.send("Escape")
        assert first.wait_dead(10) == 0
    finally:
        first.close()


def export(dbutil, work, table):
    r = subprocess.run([dbutil, "export", table], cwd=work, capture_output=True, text=True,
                       check=True)
    return list(csv.DictReader(io.StringIO(r.stdout)))


def save_waits_for_a_report_and_esc_gives_up(program, dbutil, data, work):
    menu = "Costrel v4a"
    copy_set(data, work)
    # Five lines a page: the screen report pauses in the middle of its walk.
    set_options(os.path.join(work, "OPTION4.DBF"), PAGE=5, PAUSE=0, REPTYPE=0)
    first = start(program, work, menu)
    second = start(program, work, menu)
    try:
        pick(first, menu, "A")
        first.wait_for(OPTIONS_SCREEN)
        first.send("X")
        first.wait_for("Press a key to continue")

        # The second edits the first row of the transactions and saves.
        pick(second, menu, "W")
        second.wait_for("WIP1")
        second.send("M", "C-y")
        second.send_text("ZZ9")
        second.send("NPage")
        s = second.wait_for("WIP1.DBF is locked by another program.", timeout=10)
        assert "Waiting for it; press Esc to stop waiting." in s, s
        second.send("Escape")
        s = second.wait_for("Error Number:", timeout=5)
        for line in ("Locking a File", "WIP1.DBF",
                     "Waiting given up: another program holds a lock on it"):
            assert line in s, "no %r in the error window:\n%s" % (line, s)
        second.send("Space")
        time.sleep(1.0)
        s = second.screen()
        assert "Error Number:" not in s, s
        assert "is locked by another program" not in s, "waiting again:\n" + s
        assert "ZZ9" in s, "the typed text is gone:\n" + s

        # The report ends and lets its locks go: the same save goes through.
        back_at_menu(first, menu)
        second.send("NPage")
        time.sleep(1.0)
        s = second.screen()
        assert "is locked by another program" not in s and "Error Number:" not in s, s
        second.send("X")
        second.wait_for("Quit")
        second.send("Escape")
        assert second.wait_dead(10) == 0
        first.send("Escape")
        assert first.wait_dead(10) == 0
    finally:
        first.close()
        second.close()
    refs = [r["REF"] for r in export(dbutil, work, "WIP1")]
    assert "ZZ9" in refs, "the save after the report is not in WIP1: %s" % refs[:5]
    r = subprocess.run([dbutil, "check", "WIP1", "WIP2", "WIP3", "WIP4", "WIP5"], cwd=work,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr


def a_signal_ends_a_wait(program, dbutil, data, work):
    """SIGTERM while a save waits for the lock ends the program as it does at
    a key wait (status 128 + 15), and the tables stay sound."""
    menu = "Costrel v4a"
    copy_set(data, work)
    set_options(os.path.join(work, "OPTION4.DBF"), PAGE=5, PAUSE=0, REPTYPE=0)
    first = start(program, work, menu)
    second = start(program, work, menu)
    try:
        pick(first, menu, "A")
        first.wait_for(OPTIONS_SCREEN)
        first.send("X")
        first.wait_for("Press a key to continue")
        pick(second, menu, "W")
        second.wait_for("WIP1")
        second.send("M", "C-y")
        second.send_text("QQ1")
        second.send("NPage")
        second.wait_for("WIP1.DBF is locked by another program.", timeout=10)
        os.kill(program_pid(second), signal.SIGTERM)
        assert second.wait_dead(5) == 128 + signal.SIGTERM
        back_at_menu(first, menu)
        first.send("Escape")
        assert first.wait_dead(10) == 0
    finally:
        first.close()
        second.close()
    r = subprocess.run([dbutil, "check", "WIP1", "WIP2", "WIP3", "WIP4", "WIP5"], cwd=work,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr


def main():
    require_tmux()
    jobcost = find_program("jobcost")
    timecost = find_program("timecost")
    dbutil = find_program("dbutil")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    example = os.path.join(build, "data", "example")
    if not os.path.isdir(os.path.join(example, "jobcost")):
        skip("the example data set has not been built")
    runs = [
        (second_copy_starts_after_a_printer_report,
         (jobcost, os.path.join(example, "jobcost")), ("OPTION4.DBF", "Costrel v4a", ("A", 1))),
        (second_copy_starts_after_a_printer_report,
         (timecost, os.path.join(example, "timecost")), ("TIME1.DBF", "Hourlet v1a", ("N", 2))),
    ]
    for run, (program, data), rest in runs:
        work = tempfile.mkdtemp(prefix="two-programs-")
        try:
            run(program, data, work, *rest)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for run in (save_waits_for_a_report_and_esc_gives_up, a_signal_ends_a_wait):
        work = tempfile.mkdtemp(prefix="two-programs-")
        try:
            run(jobcost, dbutil, os.path.join(example, "jobcost"), work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("two programs: the second starts after a printer report; a save waits, gives up, "
          "saves; SIGTERM ends a wait")
    return 0


if __name__ == "__main__":
    sys.exit(main())
