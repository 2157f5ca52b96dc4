#!/usr/bin/env python3
"""The mouse, as the terminal reports it (SGR 1006), doing what keys do.

jobcost runs in tmux (TERM=xterm-256color) and is sent the terminal's own
mouse reports (a press and a release of the left button, the wheel) as
bytes. After each, the whole screen (characters and colours) and the
cursor are compared with a second session given the keys the click stands
for:
  - a click on a main-menu item: the highlight and Enter (Down Down Enter);
  - in the Names browser, a click on the third record: Down Down;
  - the wheel down and then up: Down, Up;
  - a click on the bar's "Position": Right Right Right Enter; then a click
    on "Bottom" in its box: Down Enter;
  - in the options record being modified, a click on the second position
    of the Page field: Tab three times and Right.
With --no-mouse, or COSTREL_MOUSE=0, the terminal is not asked for mouse
reports, and a report that comes all the same (tmux sends what it is given)
changes nothing.

Usage: test_terminal_mouse.py [build folder]; exits 77 (skipped) without
tmux or the programs.
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, require_tmux,  # noqa: E402
                          run_side_by_side, send_bytes, skip)

checks = Checks()


def click(row, col):
    return ["\x1b[<0;%d;%dM" % (col + 1, row + 1), "\x1b[<0;%d;%dm" % (col + 1, row + 1)]


WHEEL_DOWN = ["\x1b[<65;40;10M"]
WHEEL_UP = ["\x1b[<64;40;10M"]


class Run:
    """One session of jobcost in a copy of the example tables."""

    def __init__(self, prog, data, args="", env=None):
        self.work = tempfile.mkdtemp(prefix="costrel-mouse-")
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), self.work)
        self.raw = os.path.join(self.work, "terminal.out")
        e = {"TERM": "xterm-256color"}
        e.update(env or {})
        prefix = " ".join("%s=%s" % kv for kv in e.items())
        # The program starts once its output is being recorded.
        self.t = TmuxSession("sleep 1; %s %s %s" % (prefix, prog, args), cwd=self.work)
        self.t._tmux(["pipe-pane", "-o", "-t", self.t.name, "cat >> %s" % self.raw])
        self.t.wait_for("Use cursor keys")
        self.t.settled()

    def state(self):
        """The whole screen with its colours, and the cursor, once still."""
        screen = self.t.settled()
        cursor = self.t._tmux(["display-message", "-p", "-t", self.t.name,
                               "#{cursor_x},#{cursor_y},#{cursor_flag}"], capture=True).decode().strip()
        return screen, cursor

    def keys(self, *keys):
        self.t.send(*keys)
        return self.state()

    def mouse(self, *reports):
        for r in reports:
            send_bytes(self.t, r.encode())
            time.sleep(0.05)
        return self.state()

    def sent(self):
        with open(self.raw, "rb") as f:
            return f.read()

    def close(self):
        self.t.close()
        shutil.rmtree(self.work, ignore_errors=True)


def masked(state):
    """The options screens' memory figure changes from run to run, and the
    time shown with the date from second to second."""
    screen = re.sub(r"(Unused Memory left\s*)\d+", r"\1#", state[0])
    screen = re.sub(r"(Date & Time \S+ )\d\d:\d\d:\d\d", r"\1##:##:##", screen)
    return screen, state[1]


def compare(label, by_mouse, by_keys):
    by_mouse, by_keys = masked(by_mouse), masked(by_keys)
    same = by_mouse == by_keys
    detail = ""
    if not same:
        a, b = by_mouse[0].split("\n"), by_keys[0].split("\n")
        rows = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
        detail = "cursor %s / %s; rows differing %r" % (by_mouse[1], by_keys[1], rows[:8])
    checks.check(same, label + ": the whole screen and the cursor as with the keys", detail)


def steps(prog, data, mouse):
    """The states after each step, by mouse or by keys."""
    r = Run(prog, data)
    try:
        out = []
        do = r.mouse if mouse else r.keys
        # The main menu: "Names" is on row 6.
        out.append(do(*click(6, 24)) if mouse else r.keys("Down", "Down", "Enter"))
        r.t.wait_for("NAMES4.DBF")
        out.append(do(*click(7, 5)) if mouse else r.keys("Down", "Down"))
        out.append(do(*WHEEL_DOWN) if mouse else r.keys("Down"))
        out.append(do(*WHEEL_UP) if mouse else r.keys("Up"))
        # The bar: " Help   Modify   Add   Position ..."; Position at column 22.
        out.append(do(*click(0, 24)) if mouse else r.keys("Right", "Right", "Right", "Enter"))
        # Its box: Record, Top, Bottom on rows 2-4 from column 23.
        out.append(do(*click(4, 25)) if mouse else r.keys("Down", "Down", "Enter"))
        r.t.send("Escape", "X")  # the box stays open after its command
        r.t.wait_for("Use cursor keys")
        r.t.send("Enter")
        r.t.wait_for("There should be only one option entry")
        r.t.send("M")
        deadline = time.time() + 30
        while r.t.cells()[5][2].bg != 7 and time.time() < deadline:
            time.sleep(0.1)
        r.state()
        # The list's Page field is at column 21 of row 5.
        # A click on its second position: Tab to it and Right.
        out.append(do(*click(5, 22)) if mouse else r.keys("Tab", "Tab", "Tab", "Right"))
        return out
    finally:
        r.close()


def mouse_off(prog, data, args, env):
    r = Run(prog, data, args=args, env=env)
    try:
        before = r.state()
        after = r.mouse(*click(6, 24))
        return b"\x1b[?1000h" in r.sent(), before == after
    finally:
        r.close()


def main():
    require_tmux()
    prog = find_program("jobcost")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    data = os.path.join(build, "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built")
    by_mouse, by_keys, off_arg, off_env = run_side_by_side([
        lambda: steps(prog, data, True), lambda: steps(prog, data, False),
        lambda: mouse_off(prog, data, "--no-mouse", None),
        lambda: mouse_off(prog, data, "", {"COSTREL_MOUSE": "0"})])
    labels = ["a click on a main-menu item", "a click on a record", "the wheel down",
              "the wheel up", "a click on a bar entry", "a click in its box",
              "a click in a field being edited"]
    for label, m, k in zip(labels, by_mouse, by_keys):
        compare(label, m, k)
    for name, (asked, unchanged) in (("--no-mouse", off_arg), ("COSTREL_MOUSE=0", off_env)):
        checks.check(not asked, name + ": the terminal is not asked for mouse reports")
        checks.check(unchanged, name + ": a click changes nothing")
    checks.finish()


if __name__ == "__main__":
    main()
