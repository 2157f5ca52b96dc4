#!/usr/bin/env python3
"""No colour: NO_COLOR, and the monochrome terminal types xterm-mono and vt100.

jobcost runs in tmux once with colour (TERM=xterm-256color, the reference)
and then under NO_COLOR=1 (same TERM), TERM=xterm-mono and TERM=vt100. On
two screens, the main menu with its highlight bar and the options record
being modified (entry fields), every cell must show the reference's
character, no colour may be sent at all, and what colour showed must be
kept by attributes: reverse video exactly where the reference has a light
grey background (the bar, the fields), bold exactly where its text is
bright. jobcost-banner, which writes through the console, is checked the
same way under NO_COLOR.

Usage: test_terminal_mono.py [build folder]; exits 77 (skipped) without
tmux or the programs.
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, parse_cells,  # noqa: E402
                          require_tmux, run_side_by_side, shown_colour, skip)

checks = Checks()


def colour_sent(raw):
    """Whether a capture holds any SGR colour parameter (30-38, 40-48,
    90-97, 100-107; 39 and 49 are the terminal's own colours, which tmux
    writes between runs of cells)."""
    for m in re.finditer(r"\x1b\[([0-9;:]*)m", raw):
        for p in re.split("[;:]", m.group(1)):
            if p and p not in ("39", "49") and (30 <= int(p) <= 48 or 90 <= int(p) <= 107):
                return True
    return False


def grid(raw, rows=25):
    cells = parse_cells(raw)[:rows]
    cells += [[]] * (rows - len(cells))
    return [row[:80] + [None] * (80 - len(row[:80])) for row in cells]


def expected_attributes(colour_grid):
    """(character, reverse, bold) as the reference's colours ask for them;
    bold is None for a blank, where it cannot show."""
    out = []
    for row in colour_grid:
        line = []
        for c in row:
            if c is None:
                line.append((" ", False, None))
                continue
            fg, bg = shown_colour(c)
            line.append((c.ch, bg == 7, None if c.ch == " " else fg >= 8))
        out.append(line)
    return out


def shown_attributes(mono_grid):
    out = []
    for row in mono_grid:
        line = []
        for c in row:
            if c is None:
                line.append((" ", False, None))
                continue
            line.append((c.ch, c.reverse, None if c.ch == " " else c.bold))
        out.append(line)
    return out


def differences(want, got):
    """The cells that differ; a digit matches any digit (the options
    screens' memory figure and the banner's clock change from run to run)."""
    def same(a, b):
        return a == b or (a.isdigit() and b.isdigit())
    return [(r, col, want[r][col], got[r][col]) for r in range(len(want)) for col in range(80)
            if not same(want[r][col][0], got[r][col][0]) or want[r][col][1] != got[r][col][1]
            or (want[r][col][2] is not None and want[r][col][2] != got[r][col][2])]


def screens(prog, data, env):
    """The raw captures (with escapes) of the menu and of the options form
    being modified."""
    work = tempfile.mkdtemp(prefix="costrel-mono-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        with TmuxSession(prog, cwd=work, env=env) as t:
            t.wait_for("Use cursor keys")
            menu = t.settled()
            t.send("Enter")
            t.wait_for("There should be only one option entry")
            listed = t.settled()
            t.send("M")
            # The record's fields change their look once the edit begins.
            deadline = time.time() + 30
            while t.screen(escapes=True) == listed and time.time() < deadline:
                time.sleep(0.1)
            form = t.settled()
            t.send("Escape")
            time.sleep(0.3)
            t.send("X")
            t.wait_for("Use cursor keys")
            t.send("Escape")
            t.wait_dead()
        return {"menu": menu, "options form": form}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def banner(prog, env):
    with TmuxSession(prog, env=env) as t:
        t.wait_dead()
        # tmux reads the program's last output on its own time, after the
        # exit: the screen is taken once it has stopped changing.
        return t.settled()


def main():
    require_tmux()
    prog = find_program("jobcost")
    banner_prog = find_program("jobcost-banner")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    data = os.path.join(build, "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built")
    runs = {"colour": {"TERM": "xterm-256color"},
            "NO_COLOR": {"TERM": "xterm-256color", "NO_COLOR": "1"},
            "xterm-mono": {"TERM": "xterm-mono"},
            "vt100": {"TERM": "vt100"}}
    names = list(runs)
    shots = dict(zip(names, run_side_by_side([lambda e=runs[n]: screens(prog, data, e) for n in names])))
    for name in names[1:]:
        for screen, raw in shots[name].items():
            label = "%s, %s" % (name, screen)
            checks.check(not colour_sent(raw), label + ": no colour is sent")
            want = expected_attributes(grid(shots["colour"][screen]))
            diff = differences(want, shown_attributes(grid(raw)))
            checks.check(not diff, label + ": reverse and bold where colour showed the bar, fields and "
                         "bright text", "first differences (row, column, wanted, shown): %r" % diff[:8])
    colour = banner(banner_prog, runs["colour"])
    plain = banner(banner_prog, runs["NO_COLOR"])
    checks.check(colour_sent(colour) and not colour_sent(plain),
                 "jobcost-banner under NO_COLOR: no colour is sent")
    # Where the panel starts depends on where the shell left the cursor, and
    # tmux's own "Pane is dead" line falls wherever the output ended: it is
    # left out of both.
    def from_panel(g):
        g = [row for row in g
             if not "".join(" " if c is None else c.ch for c in row).startswith("Pane is dead")]
        while g and all(c is None or c.ch == " " for c in g[0]):
            g = g[1:]
        return (g + [[None] * 80] * 25)[:25]
    diff = differences(expected_attributes(from_panel(grid(colour))),
                       shown_attributes(from_panel(grid(plain))))
    checks.check(not diff, "jobcost-banner under NO_COLOR: bold where its text is bright",
                 "first differences: %r" % diff[:8])
    checks.finish()


if __name__ == "__main__":
    main()
