#!/usr/bin/env python3
"""End-to-end run of jobcost-banner and timecost-banner in tmux.

Each banner runs with its standard output sent to /dev/null after a few
lines of shell output: it must still draw on the terminal, from a cleared
screen, the panel on rows 2 onwards at column 13, in yellow on blue from the
first column, end by itself without a key with status 0, and leave the
terminal's own colours for what follows.

Usage: test_banner.py [build folder] (found as test_manual.py finds it)
Exits 77 (skipped) when tmux or the programs are missing.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_manual import Tmux, cells, check, find_build, skip  # noqa: E402

TOP = "╔" + "═" * 37 + "╗"
BOTTOM = "╚" + "═" * 37 + "╝"


def run_banner(binary, first_row, rows, tag):
    cmd = ("sh -c 'seq 1 40; %s > /dev/null; echo banner-status=$?; sleep 30'" % binary)
    t = Tmux("costrel-e2e-banner-%s-%d" % (tag, os.getpid()), cmd, env={"LANG": "C.UTF-8"})
    try:
        s = t.wait_for("banner-status=")
        lines = s.split("\n")
        check(lines[0].strip() == "", "the screen was cleared: row 1 is empty", s)
        check(lines[1] == " " * 12 + TOP, "top border on row 2 at column 13", s)
        check(lines[2] == " " * 12 + "║" + first_row.ljust(37) + "║", "first text row", s)
        bottom = 1 + rows + 1
        check(lines[bottom] == " " * 12 + BOTTOM, "bottom border after %d rows" % rows, s)
        check(lines[bottom + 1] == "banner-status=0", "status 0 on the next line", s)
        for i in range(2, bottom):
            check(lines[i].startswith(" " * 12 + "║") and lines[i].endswith("║")
                  and len(lines[i]) == 51, "text row %d framed" % i, s)

        grid = cells(t.screen(True))
        for r in range(1, bottom + 1):
            for col in (0, 11, 12, 30, 50):
                ch, fg, bg = grid[r][col]
                check(bg == 44, "row %d column %d has the blue background" % (r + 1, col + 1))
                if ch != " ":
                    check(fg == 93, "row %d column %d is yellow" % (r + 1, col + 1))
        after = {(fg, bg) for ch, fg, bg in grid[bottom + 1] if ch != " "}
        check(after == {(None, None)}, "the terminal's colours are back: %r" % after)
    finally:
        t.kill()


def main():
    if not shutil.which("tmux"):
        skip("tmux is not installed")
    build = find_build(sys.argv[1] if len(sys.argv) > 1 else None)
    cases = [
        ("jobcost-banner", " Costrel v4a", 12, "j"),
        ("timecost-banner", " Hourlet", 13, "t"),
    ]
    for prog, first_row, rows, tag in cases:
        binary = os.path.join(build, "src", "banner", prog)
        if not os.access(binary, os.X_OK):
            skip(binary + " has not been built")
        run_banner(binary, first_row, rows, tag)
        print("ok " + prog)
    return 0


if __name__ == "__main__":
    sys.exit(main())
