#!/usr/bin/env python3
"""Locales whose character set is not UTF-8.

jobcost runs in tmux under LC_ALL=C.UTF-8 (the reference) and under LC_ALL=C
and LC_ALL=POSIX. In the plain locales no byte of 80h or above may reach the
terminal (a terminal set up for such a locale shows UTF-8 as stray letters):
the box lines come through the terminal's line-drawing set (tmux's capture
shows them between SO and SI as the VT100 letters q, x, l, k...), double
lines drawn single, and the main menu and the browse list must read, cell
for cell, as the reference with its double lines made single.
jobcost-banner, which writes through the console, sends no such byte
either: its panel's box comes out as + - |.

Usage: test_terminal_locale.py [build folder]; exits 77 (skipped) without
tmux or the programs.
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import Checks, TmuxSession, find_program, require_tmux, skip  # noqa: E402

checks = Checks()

# The VT100 line-drawing letters as the single-line characters they draw.
ACS = {"q": "\u2500", "x": "\u2502", "l": "\u250c", "k": "\u2510", "m": "\u2514", "j": "\u2518",
       "t": "\u251c", "u": "\u2524", "w": "\u252c", "v": "\u2534", "n": "\u253c", "a": "\u2592",
       "0": "\u2588"}
# Double and mixed lines as the single lines that stand for them.
SINGLE = dict(zip("\u2550\u2551\u2554\u2557\u255a\u255d\u2552\u2555\u2558\u255b",
                  "\u2500\u2502\u250c\u2510\u2514\u2518\u250c\u2510\u2514\u2518"))


def drawn(raw):
    """The rows of a capture-pane -e capture as drawn: SGR sequences left
    out, letters between SO and SI taken as line drawing."""
    text = re.sub(r"\x1b\[[0-9;:]*m", "", raw)
    rows, row, acs = [], "", False
    for ch in text:
        if ch == "\x0e":
            acs = True
        elif ch == "\x0f":
            acs = False
        elif ch == "\n":
            rows.append(row.rstrip())
            row = ""
        else:
            row += ACS.get(ch, ch) if acs else ch
    rows.append(row.rstrip())
    return (rows + [""] * 25)[:25]


def screens(prog, data, locale):
    """The menu and the browse list as drawn, and every byte sent."""
    work = tempfile.mkdtemp(prefix="costrel-locale-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        raw = os.path.join(work, "terminal.out")
        with TmuxSession(prog, cwd=work, env={"LC_ALL": locale, "LANG": locale}) as t:
            t._tmux(["pipe-pane", "-o", "-t", t.name, "cat >> %s" % raw])
            t.wait_for("Costrel v4a")
            menu = drawn(t.settled())
            t.send("Down", "Enter")
            t.wait_for("WIP1.DBF")
            browse = drawn(t.settled())
            t.send("X")
            t.wait_for("Costrel v4a")
            t.send("Escape")
            t.wait_dead()
            time.sleep(0.3)
        with open(raw, "rb") as f:
            sent = f.read()
        return {"menu": menu, "browse list": browse}, sent
    finally:
        shutil.rmtree(work, ignore_errors=True)


def banner_bytes(prog, locale):
    """What jobcost-banner (which writes through the console) sends, and
    its screen."""
    work = tempfile.mkdtemp(prefix="costrel-locale-")
    try:
        raw = os.path.join(work, "terminal.out")
        # The banner starts once the pane's output is being recorded.
        with TmuxSession("sleep 1; LC_ALL=%s %s" % (locale, prog), cwd=work) as t:
            t._tmux(["pipe-pane", "-o", "-t", t.name, "cat >> %s" % raw])
            t.wait_dead()
            time.sleep(0.3)
            # tmux's own note on the dead pane carries the time: not ours;
            # and where the panel starts depends on where the shell left the
            # cursor.
            rows = [r for r in t.rows() if not r.startswith("Pane is dead")]
            while rows and not rows[0].strip():
                rows.pop(0)
            while rows and not rows[-1].strip():
                rows.pop()
        with open(raw, "rb") as f:
            return f.read(), rows
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    prog = find_program("jobcost")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    data = os.path.join(build, "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built")
    reference, _ = screens(prog, data, "C.UTF-8")
    for locale in ("C", "POSIX"):
        shots, sent = screens(prog, data, locale)
        high = sorted({b for b in sent if b >= 0x80})
        checks.check(not high, "LC_ALL=%s: no byte of 80h or above is sent" % locale,
                     "bytes sent: %s" % " ".join("%02X" % b for b in high[:16]))
        for name, rows in shots.items():
            want = ["".join(SINGLE.get(c, c) for c in r) for r in reference[name]]
            diff = [(i, want[i], rows[i]) for i in range(25) if want[i] != rows[i]]
            checks.check(not diff, "LC_ALL=%s, %s: the reference with single lines, cell for cell"
                         % (locale, name), "\n".join("%2d want %s\n   got  %s" % d for d in diff[:6]))
    _, ref_rows = banner_bytes(find_program("jobcost-banner"), "C.UTF-8")
    sent, rows = banner_bytes(find_program("jobcost-banner"), "C")
    checks.check(sent and not any(b >= 0x80 for b in sent),
                 "jobcost-banner LC_ALL=C: no byte of 80h or above is sent")
    ascii_lines = str.maketrans("\u2550\u2551\u2554\u2557\u255a\u255d", "-|++++")
    want = [r.translate(ascii_lines) for r in ref_rows]
    diff = [(i, want[i] if i < len(want) else None, rows[i] if i < len(rows) else None)
            for i in range(max(len(want), len(rows)))
            if (want[i] if i < len(want) else None) != (rows[i] if i < len(rows) else None)]
    checks.check(not diff, "jobcost-banner LC_ALL=C: the panel with its box as + - |",
                 "\n".join("%2d want %r\n   got  %r" % d for d in diff[:6]))
    checks.finish()


if __name__ == "__main__":
    main()
