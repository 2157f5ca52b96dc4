#!/usr/bin/env python3
"""End-to-end run of jobcost-banner and timecost-banner in tmux.

Each banner runs with its standard output sent to /dev/null after a few
lines of shell output: it must still draw on the terminal, from a cleared
screen, its panel on rows 2 onwards at column 13 (the whole screen is
compared), in yellow on blue from the first column to the panel's right
edge, end by itself without a key with status 0, and leave the terminal's
own colours for what follows.

Usage: test_banner.py [build folder]. Exits 77 (skipped) when tmux or the
programs are missing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, screen_grid  # noqa: E402

TOP = " " * 12 + "╔" + "═" * 37 + "╗"
BOTTOM = " " * 12 + "╚" + "═" * 37 + "╝"


def panel(*rows):
    """The screen: an empty top row, the framed rows, the shell's next line."""
    framed = [" " * 12 + "║" + r.ljust(37) + "║" for r in rows]
    return "\n".join([""] + [TOP] + framed + [BOTTOM] + ["banner-status=0"])


COMMON = [" 1 User manual & Help", "  You can also PRINT help*.doc files",
          " 2 Inputing and Main reports"]
TAIL = [" Remember to make a backup copy", " of this disk before starting", "",
        "  Have you backed up today?", "", " Enter 1 or 2 and press return"]
BANNERS = [
    ("jobcost-banner", panel(" Costrel v4a", "", *COMMON, "", *TAIL)),
    ("timecost-banner", panel(" Hourlet", "    v1a", *COMMON, "", "", *TAIL)),
]
YELLOW_ON_BLUE = {(11, 4), (None, 4)}  # a blank has no foreground to read


def run_banner(binary, screen):
    # The shell stays after the banner so that its last line stays put.
    command = "seq 1 40; %s > /dev/null; echo banner-status=$?; sleep 60" % binary
    with TmuxSession(command) as t:
        t.wait_screen(screen, "the banner over a cleared screen")
        bottom = screen.count("\n") - 1
        grid = screen_grid(t)
        for r in range(1, bottom + 1):
            shown = [cell[1] for cell in grid[r] if cell]
            assert len(shown) == 51 and set(shown) <= YELLOW_ON_BLUE, \
                "row %d is not yellow on blue from column 1 to 51: %r" % (r + 1, shown)
        after = {(c.fg, c.bg) for c in t.cells()[bottom + 1] if c.ch != " "}
        assert after == {(None, None)}, "the terminal's colours are not back: %r" % after


def main():
    require_tmux()
    for name, screen in BANNERS:
        run_banner(find_program(name), screen)
        print("ok " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
