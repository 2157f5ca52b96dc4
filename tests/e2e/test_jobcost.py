#!/usr/bin/env python3
"""jobcost from start to Quit in tmux, on a copy of the example data set.

The run opens each main-menu entry in turn: the options screen, the two
browses, the nine reports to the printer file, the same nine reports to the
screen, and Reindex; then it quits. It checks that the exit status is 0, that
the printer file holds the nine reports, and that `dbutil check` passes on
every table and its indexes afterwards. A second run in an empty folder
answers the error windows, runs every entry again and leaves with Esc.

Usage: test_jobcost.py <jobcost binary> <example data folder> <dbutil binary>
Exits 77 (skipped) when tmux, the program or the data set is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import WAIT, TmuxSession, skip  # noqa: E402

MENU = "Costrel v4a"
# The main menu's items, drawn one by one after the title.
MENU_ITEMS = ("Options", "Work in Progress Analysis", "Cost No order Summary",
              "Supplier order Summary", "Names in number order",
              "Transactions in reference order", "Reindex Database", "Quit")
OPTIONS_LIST = "There should be only one option entry"

# (menu letter, presses from the first item, report title)
REPORTS = [
    ("A", 1, "WORK IN PROGRESS\r\n"),
    ("S", 1, "WORK IN PROGRESS SUMMARY"),
    ("C", 1, "WORK IN PROGRESS COST NO ORDER"),
    ("C", 2, "WORK IN PROGRESS COST NO SUMMARY"),
    ("S", 2, "WORK IN PROGRESS SUPPLIER NO ORDER"),
    ("S", 3, "WORK IN PROGRESS SUPPLIER NO SUMMARY"),
    ("N", 2, "NAMES - NAME ORDER"),
    ("N", 3, "NAMES - NUMBER  ORDER"),
    ("T", 1, "WORK IN PROGRESS REFERENCE NO ORDER"),
]


def at_menu(s):
    """The main menu is drawn whole; a report's header carries the title
    too, so the title alone does not tell."""
    return (MENU in s and "Use cursor keys and press enter" in s
            and all(item in s for item in MENU_ITEMS))


def menu_again(p, seconds=2 * WAIT):
    """Answers every key wait of a report and every error window until the
    main menu is back. A wait or window still showing after its key (a slow
    repaint, or the same error again) gets another; a Space left over when
    the menu comes back does nothing there."""
    end = time.time() + seconds
    while time.time() < end:
        s = p.screen()
        if "Press a key" in s or "Error Number:" in s:
            p.send("Space")
        elif at_menu(s):
            return s
        time.sleep(0.2)
    raise AssertionError("the main menu did not come back:\n" + p.screen())


def pick(p, letter, times):
    p.wait_until(at_menu, "main menu")
    for _ in range(times):
        p.send(letter)
    p.send("Enter")


def set_options(p, page, reptype):
    """Modify on the options list: OPTION, FROM, TO, then PAGE (2 wide),
    PAUSE, REPTYPE (1 wide; typing fills it and moves on) and YOURN. The
    record is saved once its row shows the new values out of the edit's
    light grey."""
    p.send("M", "Enter", "Enter", "Enter", page[0], page[1], "0", reptype, "Enter")

    def saved(rows):
        text = "".join(c.ch for c in rows[5])
        fields = text.strip("║ ").split()
        return (len(fields) > 5 and fields[3] == page and fields[5] == reptype
                and rows[5][2].bg != 7)
    p.wait_until(saved, "the options record saved", cells=True)


def missing_files_run(program):
    """In a folder without the tables every failure shows in the error
    window, the menu comes up, every entry returns to it, and nothing is
    created."""
    work = tempfile.mkdtemp(prefix="jobcost-e2e-empty-")
    try:
        p = TmuxSession([program], cwd=work, env={"PRN": os.path.join(work, "printer.txt")})
        try:
            s = p.wait_for("Error Number:")
            assert "OPTION4" in s, "the first error is not the options table:\n" + s
            menu_again(p)
            for letter, times in [("O", 1), ("W", 1), ("N", 1)] + \
                    [(l, t) for l, t, _ in REPORTS] + [("R", 1)]:
                pick(p, letter, times)
                # The menu stays on the screen until the entry fails: wait
                # for its error before looking for the menu again.
                p.wait_for("Error Number:")
                menu_again(p)
            # Leaving the menu with Esc ends the program as Quit does.
            p.wait_until(at_menu, "main menu")
            p.send("Escape")
            status = p.wait_dead()
            assert status == 0, "exit status %r" % status
        finally:
            p.close()
        left = sorted(os.listdir(work))
        assert left == [], "files created: %s" % left
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, data, dbutil = (os.path.abspath(a) for a in sys.argv[1:])
    if shutil.which("tmux") is None:
        skip("tmux is not installed")
    for path in (program, data):
        if not os.path.exists(path):
            skip("%s has not been built" % path)

    work = tempfile.mkdtemp(prefix="jobcost-e2e-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        printer = os.path.join(work, "printer.txt")
        p = TmuxSession([program], cwd=work, env={"PRN": printer, "COSTREL_PAUSE_SCALE": "0"})
        try:
            # The title comes with the frame; the items follow it, so wait
            # for the last one before reading the whole menu.
            p.wait_for(MENU)
            p.wait_until(at_menu, "main menu with every item")

            # Options (printer, 60 lines a page), then the two browses.
            pick(p, "O", 1)
            p.wait_for(OPTIONS_LIST)
            set_options(p, "60", "1")
            p.send("X")
            pick(p, "W", 1)
            p.wait_for("WIP1")
            p.send("X")
            pick(p, "N", 1)
            p.wait_for("NAMES4")
            p.send("X")

            # The nine reports to the printer file.
            for letter, times, _ in REPORTS:
                pick(p, letter, times)
                p.wait_for(OPTIONS_LIST)
                p.send("X")
                menu_again(p)

            # The same reports to the screen, 15 lines a page, so that the
            # header is still on the screen at the first key wait.
            pick(p, "O", 1)
            p.wait_for(OPTIONS_LIST)
            set_options(p, "15", "0")
            p.send("X")
            for letter, times, _ in REPORTS:
                pick(p, letter, times)
                p.wait_for(OPTIONS_LIST)
                p.send("X")
                s = p.wait_for("Press a key to continue")
                assert "Costrel v4a" in s or "Date & Time" in s, "no report header:\n" + s
                menu_again(p)

            pick(p, "R", 1)
            menu_again(p)
            pick(p, "Q", 1)
            status = p.wait_dead()
            assert status == 0, "exit status %r" % status
        finally:
            p.close()

        with open(printer, "rb") as f:
            printed = f.read().decode("cp437")
        assert printed.count("Costrel v4a") == len(REPORTS), \
            "%d report headers in the printer file" % printed.count("Costrel v4a")
        for _, _, title in REPORTS:
            assert title in printed, "no %r in the printer file" % title

        missing_files_run(program)

        if not os.path.exists(dbutil):
            skip("dbutil has not been built (the run itself passed)")
        for table, indexes in (("OPTION4", ["OPT4"]),
                               ("WIP1", ["WIP2", "WIP3", "WIP4", "WIP5"]),
                               ("NAMES4", ["NAM41", "NAM42", "NAM43", "NAM44"])):
            r = subprocess.run([dbutil, "check", table] + indexes, cwd=work,
                               capture_output=True, text=True)
            assert r.returncode == 0, "dbutil check %s: %s%s" % (table, r.stdout, r.stderr)
        print("jobcost end to end: every entry ran, exit status 0, nine reports printed, "
              "tables sound; without the tables every entry reported and returned")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
