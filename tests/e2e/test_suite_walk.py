#!/usr/bin/env python3
"""A user's session with all six programs, typed at a shell prompt in tmux.

In one folder holding both example data sets, with the six programs on the
PATH, the user starts in turn:
  - jobcost-banner;
  - jobcost-manual: a topic of three pages, the browse help menu and one of
    its pages, Z twice;
  - jobcost: the options screen, the Work in Progress browse with paging, a
    pound sign typed into a name in the Names browse, the Work in Progress
    Analysis on the screen, Reindex with the next keys typed ahead, Quit;
  - jobcost again with its standard output sent to a file: the screen still
    works on the terminal, and the names report, with the pound sign in code
    page 437, lands in the file;
  - timecost-banner; timecost-manual (the field notes page);
  - timecost: the TIME browse, Calculate TIME, the PROJECT Analysis, Quit.
After each program the shell reports its exit status, which must be 0, and
the terminal's modes, which must be those from before it (echo and line
editing back); its next text is in the terminal's own colours and the cursor
shows. At the end every table passes `dbutil check`. The session runs under
xterm-256color and under linux side by side.

Usage: test_suite_walk.py [build folder]; exits 77 (skipped) without tmux,
the programs or the example data.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, require_tmux,  # noqa: E402
                          run_side_by_side, skip)

PROGRAMS = ["jobcost", "timecost", "jobcost-manual", "timecost-manual",
            "jobcost-banner", "timecost-banner"]
TERMS = ["xterm-256color", "linux"]
PAGE_PROMPT = "<< Press a key to continue or Prtsc to print page  >>"
MANUAL_MENU = "Enter  key and return."
TABLES = (("OPTION4", ["OPT4"]), ("WIP1", ["WIP2", "WIP3", "WIP4", "WIP5"]),
          ("NAMES4", ["NAM41", "NAM42", "NAM43", "NAM44"]),
          ("TIME1", ["TIM1"]), ("TIME2", ["TIM2", "TIM3"]), ("TIME3", ["TIM4"]))

checks = Checks()


class Shell:
    """The user's shell in a tmux session; commands are typed at its prompt."""

    def __init__(self, t, label):
        self.t = t
        self.label = label
        self.runs = 0

    def wait(self, text, timeout=10.0):
        try:
            return self.t.wait_for(text, timeout=timeout)
        except AssertionError as e:
            checks.check(False, "%s: %r shows" % (self.label, text), str(e))
            raise

    def start(self, command):
        """Types the command; once it has ended the shell prints its status
        and whether the terminal modes are as before it."""
        self.runs += 1
        self.tag = "%s#%d" % (command.split()[0], self.runs)
        self.t.send_text('%s; echo "[%s ended $?]"; stty -g | cmp -s - modes.txt; echo "[%s modes $?]"'
                         % (command, self.tag, self.tag))
        self.t.send("Enter")

    def ended(self, what, timeout=15.0):
        """Checks status 0 and the modes kept; returns the screen."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            s = self.t.screen()
            if "[%s modes " % self.tag in s and "]" in s.split("[%s modes " % self.tag)[1][:3]:
                break
            time.sleep(0.05)
        checks.check("[%s ended 0]" % self.tag in s, "%s: %s ends with status 0" % (self.label, what), s)
        checks.check("[%s modes 0]" % self.tag in s,
                     "%s: after %s the terminal's modes are as before" % (self.label, what), s)
        # What the shell writes next shows in the terminal's own colours,
        # with the cursor showing.
        marker = "[%s ended" % self.tag
        cells = self.t.cells()
        line = [row for row in cells if marker in "".join(c.ch for c in row)]
        colours = {(c.fg, c.bg, c.bold) for c in line[-1]} if line else None
        checks.check(colours == {(None, None, False)},
                     "%s: after %s the shell's text is in the terminal's own colours" % (self.label, what),
                     "colours %r" % (colours,))
        visible = self.t._tmux(["display-message", "-p", "-t", self.t.name, "#{cursor_flag}"],
                               capture=True).decode().strip()
        checks.check(visible == "1", "%s: after %s the cursor shows" % (self.label, what))
        return s

    def answer_until(self, text, timeout=30.0, blind=False):
        """Answers key waits and error windows with a space until the text
        shows; returns the screen. Blind: the waits do not show (their
        prompt goes where the report goes), so a space is sent every so
        often until the text shows."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            s = self.t.screen()
            if text in s and "Press a key" not in s:
                return s
            if blind or "Press a key" in s or "Error Number:" in s:
                self.t.send("Space")
            time.sleep(0.3 if blind else 0.15)
        checks.check(False, "%s: %r comes back" % (self.label, text), self.t.screen())
        raise AssertionError(text)


def banner(sh, name, first_row, bottom_row):
    sh.start(name)
    s = sh.ended(name)
    rows = s.split("\n")
    checks.check(rows[1].startswith(" " * 12 + "\u2554") and rows[2].startswith(" " * 12 + "\u2551" + first_row)
                 and rows[bottom_row].startswith(" " * 12 + "\u255a"),
                 "%s: %s draws its panel from the second row" % (sh.label, name), s)


def manual_walk(sh, name, pages, title):
    """Reads the topic given by its key through its pages, back to the menu."""
    sh.start(name)
    s = sh.wait(MANUAL_MENU)
    checks.check(s.split("\n")[0] == title, "%s: %s starts with its menu" % (sh.label, name), s)
    key, headings = pages
    sh.t.send(key, "Enter")
    for heading in headings:
        sh.wait(heading)
        sh.wait(PAGE_PROMPT)
        sh.t.send("Space")
    sh.wait(MANUAL_MENU)


def jobcost_walk(sh):
    sh.start("jobcost")
    s = sh.wait("Costrel v4a")
    checks.check("Transactions in reference order" in s, sh.label + ": jobcost shows its main menu", s)
    sh.t.send("O", "Enter")
    sh.wait("There should be only one option entry")
    sh.t.send("X")
    sh.wait("Use cursor keys and press enter")
    sh.t.send("W", "Enter")
    s = sh.wait("WIP1.DBF")
    first = s.split("\n")[5]
    sh.t.send("Down", "NPage", "NPage")
    time.sleep(0.4)
    checks.check(sh.t.screen().split("\n")[5] != first, sh.label + ": the Work in Progress browse pages")
    sh.t.send("X")
    sh.wait("Use cursor keys and press enter")
    # A pound sign typed (UTF-8 from the terminal) over the first letter of
    # the first name, saved with Ctrl-W: the table gets code page 437's 9Ch.
    sh.t.send("N", "Enter")
    sh.wait("NAMES4.DBF")
    sh.t.send("M")
    time.sleep(0.2)
    sh.t.send_text("\u00a3")
    sh.t.send("C-w")
    sh.wait("\u00a3shdown Plant Hire")
    sh.t.send("X")
    sh.wait("Use cursor keys and press enter")
    # Work in Progress Analysis, to the screen as the example options say.
    sh.t.send("A", "Enter")
    sh.wait("There should be only one option entry")
    sh.t.send("X")
    s = sh.wait("Press a key")
    checks.check("WORK IN PROGRESS" in s and "Costrel v4a" in s,
                 sh.label + ": the analysis report shows on the screen", s)
    sh.answer_until("Use cursor keys and press enter")
    # Reindex, with the keys for the next action typed while it runs: they
    # are kept, in order, and open the browse once the menu is back.
    sh.t.send("R", "Enter", "W", "Enter")
    sh.wait("WIP1.DBF", timeout=20)
    sh.t.send("X")
    sh.wait("Use cursor keys and press enter")
    sh.t.send("Q", "Enter")
    sh.ended("jobcost")


def jobcost_redirected(sh):
    """jobcost > report.txt: the screen is on the terminal, the report in
    the file. The report's key waits write their prompt into the file too,
    so the terminal shows none."""
    sh.start("jobcost > report.txt")
    sh.wait("Costrel v4a")
    sh.t.send("N", "N", "Enter")   # the second N: Names in name order
    sh.wait("There should be only one option entry")
    sh.t.send("X")
    sh.answer_until("Use cursor keys and press enter", blind=True)
    sh.t.send("Q", "Enter")
    sh.ended("jobcost with its output in a file")


def timecost_walk(sh):
    sh.start("timecost")
    s = sh.wait("Hourlet v1a")
    checks.check("Calculate TIME" in s, sh.label + ": timecost shows its main menu", s)
    sh.t.send("T", "Enter")
    sh.wait("TIME2")
    sh.t.send("X")
    sh.wait("Use cursor keys and press enter")
    sh.t.send("C", "Enter")
    sh.wait("Use this screen to calculate costs")
    sh.t.send("X")
    sh.wait("Use cursor keys and press enter")
    sh.t.send("P", "Enter")
    sh.wait("Use this screen to enter or modify data")
    sh.t.send("X")
    s = sh.wait("Press a key")
    checks.check("Hourlet" in s or "PROJECT" in s.upper(), sh.label + ": the project analysis shows", s)
    sh.answer_until("Use cursor keys and press enter")
    sh.t.send("Q", "Enter")
    sh.ended("timecost")


def session(term, progs, data, dbutil):
    label = "TERM=" + term
    work = tempfile.mkdtemp(prefix="costrel-walk-")
    try:
        bindir = os.path.join(work, "bin")
        os.mkdir(bindir)
        for name, path in progs.items():
            os.symlink(path, os.path.join(bindir, name))
        for prog in ("jobcost", "timecost"):
            src = os.path.join(data, prog)
            for f in os.listdir(src):
                shutil.copy(os.path.join(src, f), work)
        env = {"TERM": term, "PS1": "$ ", "PATH": bindir + os.pathsep + os.environ.get("PATH", ""),
               "PRN": os.path.join(work, "printer.txt"), "COSTREL_PAUSE_SCALE": "0"}
        with TmuxSession("sh", cwd=work, env=env) as t:
            sh = Shell(t, label)
            sh.wait("$")
            t.send_text("stty -g > modes.txt")
            t.send("Enter")
            time.sleep(0.2)

            banner(sh, "jobcost-banner", " Costrel v4a", 14)
            manual_walk(sh, "jobcost-manual",
                        ("a", ["A) INSTALLING", "A) Installing continued", "A) Introduction continued"]),
                        " Costrel v4")
            sh.t.send("1", "Enter")
            sh.wait("Help Menu.. Editing and using browse facility")
            sh.t.send("e", "Enter")
            sh.wait("E) -- Scrolling  >>")
            sh.wait(PAGE_PROMPT)
            sh.t.send("Space")
            sh.wait("Z) Return to main menu")
            sh.t.send("z", "Enter")
            sh.wait(MANUAL_MENU)
            sh.t.send("z", "Enter")
            sh.ended("jobcost-manual")

            jobcost_walk(sh)
            jobcost_redirected(sh)
            with open(os.path.join(work, "report.txt"), "rb") as f:
                report = f.read().decode("cp437")
            checks.check("NAMES - NAME ORDER" in report and "Costrel v4a" in report,
                         label + ": the report went to the file standard output names", report[:400])
            checks.check("\u00a3shdown Plant Hire" in report,
                         label + ": the name typed with a pound sign is in the report, in code page 437",
                         report[:600])
            checks.check("\x1b" not in report, label + ": the file holds no screen drawing",
                         repr(report[:200]))

            banner(sh, "timecost-banner", " Hourlet", 15)
            manual_walk(sh, "timecost-manual", ("2", ["ENTERING TIME  NOTES >>"]), " Hourlet v1")
            sh.t.send("Z", "Enter")
            sh.ended("timecost-manual")
            timecost_walk(sh)

            t.send_text("exit")
            t.send("Enter")
            t.wait_dead()

        with open(os.path.join(work, "NAMES4.DBF"), "rb") as f:
            checks.check(b"\x9cshdown Plant Hire" in f.read(),
                         label + ": the pound sign typed is stored as code page 437's 9Ch")
        if dbutil:
            for table, indexes in TABLES:
                r = subprocess.run([dbutil, "check", table] + indexes, cwd=work,
                                   capture_output=True, text=True)
                checks.check(r.returncode == 0, "%s: %s and its indexes are sound after the session"
                             % (label, table), r.stdout + r.stderr)
    except AssertionError as e:
        checks.check(False, label + ": the session runs to its end", str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    progs = {name: find_program(name) for name in PROGRAMS}
    data = os.path.join(build or "", "data", "example")
    if not os.path.isdir(data):
        skip("the example data sets have not been built under %s" % data)
    dbutil = os.path.abspath(os.path.join(build, "tools", "dbutil", "dbutil"))
    dbutil = dbutil if os.access(dbutil, os.X_OK) else None
    run_side_by_side([lambda term=term: session(term, progs, data, dbutil) for term in TERMS])
    checks.finish()


if __name__ == "__main__":
    main()
