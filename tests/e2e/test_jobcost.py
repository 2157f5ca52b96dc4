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

SKIPPED = 77
# Seconds to wait for a screen: generous, as a sanitizer build on a loaded
# machine is slow; a screen that comes sooner ends the wait sooner.
WAIT = 60.0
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


class Pane:
    """One tmux session of 80 x 25 running a shell command, on a tmux server
    of its own so that other runs and the user's sessions are not touched."""

    def __init__(self, name, cwd, command):
        self.name = name
        self.tmux = ["tmux", "-L", name]
        subprocess.run(self.tmux + ["new-session", "-d", "-s", name, "-x", "80", "-y", "25",
                                    "-c", cwd, command], check=True)

    def text(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-t", self.name],
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        for k in keys:
            subprocess.run(self.tmux + ["send-keys", "-t", self.name, k], check=True)
            time.sleep(0.05)

    def wait_until(self, ready, what, seconds=WAIT):
        """Waits until ready(screen) holds; returns that screen."""
        end = time.time() + seconds
        while True:
            s = self.text()
            if ready(s):
                return s
            if time.time() > end:
                raise AssertionError("no %s on the screen:\n%s" % (what, s))
            time.sleep(0.1)

    def wait(self, wanted, seconds=WAIT):
        return self.wait_until(lambda s: wanted in s, repr(wanted), seconds)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)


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
        s = p.text()
        if "Press a key" in s or "Error Number:" in s:
            p.keys("Space")
        elif at_menu(s):
            return s
        time.sleep(0.2)
    raise AssertionError("the main menu did not come back:\n" + p.text())


def pick(p, letter, times):
    p.wait_until(at_menu, "main menu")
    for _ in range(times):
        p.keys(letter)
    p.keys("Enter")


def set_options(p, page, reptype):
    """Modify on the options list: OPTION, FROM, TO, then PAGE (2 wide),
    PAUSE, REPTYPE (1 wide; typing fills it and moves on) and YOURN."""
    p.keys("M", "Enter", "Enter", "Enter", page[0], page[1], "0", reptype, "Enter")
    time.sleep(0.3)


def wait_for_exit(p, status):
    # The shell creates the status file before it writes the status.
    end = time.time() + WAIT
    while time.time() < end and not (os.path.exists(status) and os.path.getsize(status) > 0):
        time.sleep(0.1)
    assert os.path.exists(status), "jobcost did not end:\n" + p.text()
    with open(status) as f:
        code = f.read().strip()
    assert code == "0", "exit status " + code


def missing_files_run(program):
    """In a folder without the tables every failure shows in the error
    window, the menu comes up, every entry returns to it, and nothing is
    created."""
    work = tempfile.mkdtemp(prefix="jobcost-e2e-empty-")
    try:
        status = os.path.join(work, "status")
        command = "PRN=%s %s; echo $? > %s; sleep 30" % (
            os.path.join(work, "printer.txt"), program, status)
        p = Pane("jobcost-e2e-empty-%d" % os.getpid(), work, command)
        try:
            s = p.wait("Error Number:")
            assert "OPTION4" in s, "the first error is not the options table:\n" + s
            menu_again(p)
            for letter, times in [("O", 1), ("W", 1), ("N", 1)] + \
                    [(l, t) for l, t, _ in REPORTS] + [("R", 1)]:
                pick(p, letter, times)
                # The menu stays on the screen until the entry fails: wait
                # for its error before looking for the menu again.
                p.wait("Error Number:")
                menu_again(p)
            # Leaving the menu with Esc ends the program as Quit does.
            p.wait_until(at_menu, "main menu")
            p.keys("Escape")
            wait_for_exit(p, status)
        finally:
            p.close()
        left = sorted(n for n in os.listdir(work) if n != "status")
        assert left == [], "files created: %s" % left
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, data, dbutil = (os.path.abspath(a) for a in sys.argv[1:])
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed")
        return SKIPPED
    for path in (program, data):
        if not os.path.exists(path):
            print("SKIP: %s has not been built" % path)
            return SKIPPED

    work = tempfile.mkdtemp(prefix="jobcost-e2e-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        printer = os.path.join(work, "printer.txt")
        status = os.path.join(work, "status")
        command = "PRN=%s COSTREL_PAUSE_SCALE=0 %s; echo $? > %s; sleep 30" % (
            printer, program, status)
        p = Pane("jobcost-e2e-%d" % os.getpid(), work, command)
        try:
            # The title comes with the frame; the items follow it, so wait
            # for the last one before reading the whole menu.
            p.wait(MENU)
            p.wait_until(at_menu, "main menu with every item")

            # Options (printer, 60 lines a page), then the two browses.
            pick(p, "O", 1)
            p.wait(OPTIONS_LIST)
            set_options(p, "60", "1")
            p.keys("X")
            pick(p, "W", 1)
            p.wait("WIP1")
            p.keys("X")
            pick(p, "N", 1)
            p.wait("NAMES4")
            p.keys("X")

            # The nine reports to the printer file.
            for letter, times, _ in REPORTS:
                pick(p, letter, times)
                p.wait(OPTIONS_LIST)
                p.keys("X")
                menu_again(p)

            # The same reports to the screen, 15 lines a page, so that the
            # header is still on the screen at the first key wait.
            pick(p, "O", 1)
            p.wait(OPTIONS_LIST)
            set_options(p, "15", "0")
            p.keys("X")
            for letter, times, _ in REPORTS:
                pick(p, letter, times)
                p.wait(OPTIONS_LIST)
                p.keys("X")
                s = p.wait("Press a key to continue")
                assert "Costrel v4a" in s or "Date & Time" in s, "no report header:\n" + s
                menu_again(p)

            pick(p, "R", 1)
            menu_again(p)
            pick(p, "Q", 1)
            wait_for_exit(p, status)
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
            print("SKIP: dbutil has not been built (the run itself passed)")
            return SKIPPED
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
