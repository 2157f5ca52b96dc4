#!/usr/bin/env python3
"""The first screen of each of the six programs under four terminal types,
three screens further on (the browse, the record form, the time
calculation) and the error window.

jobcost, timecost, the two manuals and the two banners start in tmux with
TERM set to xterm-256color (16 colours shown as themselves), xterm, screen
and linux (8 colours: a bright foreground is drawn bold). For each program
and terminal the screen must show its texts and code page 437 box characters
where they belong, in the PC colours; and every terminal must show the same
characters in the same colours, cell for cell, as the 256-colour one does.

jobcost is also started under a TERM without a terminfo entry here (it must
come up drawn as xterm, with a note) and under TERM=dumb (it must refuse
with a message and status 1). The box characters must reach the terminal
as UTF-8 in a UTF-8 locale, never through the alternate character set
(test_terminal_locale.py has the locales whose character set is not UTF-8).

Usage: test_terminal_types.py [build folder]; exits 77 (skipped) without
tmux or the programs.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, require_tmux,  # noqa: E402
                          run_side_by_side, shown_colour, skip)

TERMS = ["xterm-256color", "xterm", "screen", "linux"]
EIGHT_COLOURS = {"xterm", "screen", "linux"}

# PC colours as the terminal shows them (ANSI numbering).
BLACK, BLUE, GREY, YELLOW, WHITE = 0, 4, 7, 11, 15
GREY_ON_BLACK = (GREY, BLACK)
YELLOW_ON_BLUE = (YELLOW, BLUE)
YELLOW_ON_BLACK = (YELLOW, BLACK)
BAR = (BLACK, GREY)
WHITE_ON_BLACK = (WHITE, BLACK)


def menu_box(title):
    """The main menu's frame: double lines top and bottom, single at the sides."""
    inner = 33
    pad = (inner + 2 - len(title)) // 2 - 1
    return "\u2552" + "\u2550" * pad + title + "\u2550" * (inner - pad - len(title)) + "\u2555"


# Terminal types a user may have set that cannot be used as they stand, and
# what jobcost must do under each: come up drawn as xterm (a type without a
# terminfo entry here), or refuse with a message and status 1 (a type that
# cannot place the cursor), never end silently as if it had run.
ODD_TERMS = {
    "no-such-terminal": ("comes up drawn as xterm, with a note", "is not known here: drawing as xterm"),
    "dumb": ("refuses with a message and status 1", "cannot place the cursor"),
}

PROGRAMS = {
    "jobcost": {
        "data": "jobcost", "ready": "Costrel v4a", "hidden_cursor": True,
        "texts": [(0, 20, menu_box(" Costrel v4a ")),
                  (1, 20, "\u2502 Use cursor keys and press enter \u2502"),
                  (4, 22, "Options"), (21, 22, "Quit"),
                  (22, 20, "\u2558" + "\u2550" * 33 + "\u255b")],
        "colours": [(0, 0, GREY_ON_BLACK), (0, 1, (YELLOW, BLUE)), (22, 19, YELLOW_ON_BLUE),
                    (0, 20, GREY_ON_BLACK), (0, 32, WHITE_ON_BLACK),
                    (10, 20, GREY_ON_BLACK), (1, 22, YELLOW_ON_BLACK), (4, 22, BAR),
                    (5, 23, YELLOW_ON_BLACK), (10, 21, YELLOW_ON_BLUE)],
        "quit": ["Q", "Enter"],
    },
    "timecost": {
        "data": "timecost", "ready": "Hourlet v1a", "hidden_cursor": True,
        "texts": [(2, 18, menu_box("Hourlet v1a ")),
                  (3, 18, "\u2502 Use cursor keys and press enter \u2502"),
                  (6, 20, "Options"), (9, 20, "Calculate TIME"),
                  (21, 18, "\u2558" + "\u2550" * 33 + "\u255b")],
        "colours": [(2, 1, YELLOW_ON_BLUE), (2, 0, GREY_ON_BLACK),
                    (2, 18, GREY_ON_BLACK), (2, 29, WHITE_ON_BLACK), (3, 20, YELLOW_ON_BLACK),
                    (6, 20, BAR), (7, 21, YELLOW_ON_BLACK)],
        "quit": ["Q", "Enter"],
    },
    # Screens a few keys further on, compared between terminals the same way.
    "jobcost browse": {
        "prog": "jobcost", "data": "jobcost", "keys": ["W", "Enter"], "ready": "WIP1.DBF",
        "texts": [(0, 0, " Help   Modify   Add   Position   Find   Edit     Exit"),
                  (1, 0, "\u2554" + "\u2550" * 35 + "WIP1.DBF" + "\u2550" * 35 + "\u2557"),
                  (3, 3, "REF         PROJ_NO     DATE"), (24, 0, "")],
        "colours": [(1, 0, GREY_ON_BLACK), (1, 36, BAR), (5, 3, GREY_ON_BLACK)],
        "quit": ["X", "Q", "Enter"],
    },
    "jobcost form": {
        "prog": "jobcost", "data": "jobcost", "keys": ["W", "Enter", "e"], "ready": "Browse   Exit",
        "texts": [(1, 0, "\u2554" + "\u2550" * 35 + "WIP1.DBF" + "\u2550" * 35 + "\u2557"),
                  (3, 0, "\u2551  REF"), (13, 3, "SUPP_NO"),
                  (24, 0, "\u255a" + "\u2550" * 78 + "\u255d")],
        "colours": [(1, 36, BAR), (3, 3, YELLOW_ON_BLUE), (3, 15, GREY_ON_BLACK)],
        "quit": ["X", "Q", "Enter"],
    },
    "timecost calculation": {
        "prog": "timecost", "data": "timecost", "keys": ["C", "Enter"],
        "ready": "Use this screen to calculate costs", "volatile_rows": [2],
        "texts": [(3, 0, "\u2551"), (4, 2, "Reference"), (9, 2, "Calulate Cost & recharge ?"),
                  (20, 0, "\u255a")],
        "quit": ["X", "Q", "Enter"],
    },
    "jobcost error window": {
        "prog": "jobcost", "ready": "Press a key ...", "answer_errors": True,
        "texts": [(1, 10, "Error Number:    120"), (3, 10, "Opening File"), (4, 10, "OPTION4.DBF"),
                  (6, 10, "Press a key ...")],
        "colours": [(1, 0, YELLOW_ON_BLUE), (1, 10, YELLOW_ON_BLUE), (3, 15, YELLOW_ON_BLUE)],
        "quit": ["Q", "Enter"],
    },
    "jobcost-manual": {
        "ready": "Enter  key and return.", "all_colour": YELLOW_ON_BLUE,
        "texts": [(0, 0, " Costrel v4"), (1, 0, "A) Installing"), (11, 0, "Z) Quit"),
                  (12, 0, "1) Entering & Browsing Data (Separate help menu & screens)"),
                  (13, 0, "2) Entering WIP Other notes")],
        "quit": ["Z", "Enter"],
    },
    "timecost-manual": {
        "ready": "Enter  key and return.", "all_colour": YELLOW_ON_BLUE,
        "texts": [(0, 0, " Hourlet v1"), (5, 0, "E) When to delete records"),
                  (13, 0, "2) Entering Time Other notes")],
        "quit": ["Z", "Enter"],
    },
    "jobcost-banner": {
        "ready": "banner-status=", "banner": True,
        "texts": [(1, 12, "\u2554" + "\u2550" * 37 + "\u2557"),
                  (2, 12, "\u2551 Costrel v4a" + " " * 25 + "\u2551"),
                  (14, 12, "\u255a" + "\u2550" * 37 + "\u255d"), (15, 0, "banner-status=0")],
        "colours": [(1, 0, YELLOW_ON_BLUE), (2, 12, YELLOW_ON_BLUE), (8, 30, YELLOW_ON_BLUE),
                    (14, 50, YELLOW_ON_BLUE)],
    },
    "timecost-banner": {
        "ready": "banner-status=", "banner": True,
        "texts": [(1, 12, "\u2554" + "\u2550" * 37 + "\u2557"),
                  (3, 12, "\u2551    v1a" + " " * 30 + "\u2551"),
                  (15, 12, "\u255a" + "\u2550" * 37 + "\u255d"), (16, 0, "banner-status=0")],
        "colours": [(1, 0, YELLOW_ON_BLUE), (2, 13, YELLOW_ON_BLUE), (15, 50, YELLOW_ON_BLUE)],
    },
}

checks = Checks()


def grid(t):
    """25 rows of 80 cells. capture-pane leaves out the cells at the end of a
    row that were erased rather than written (ncurses erases runs of blanks
    with ECH or EL on terminals that fill erased cells with the background
    colour); those are None: their colour cannot be read back."""
    cells = t.cells()[:25]
    cells += [[]] * (25 - len(cells))
    return [row[:80] + [None] * (80 - len(row)) for row in cells]


def colour(cell):
    """The colours a cell shows; a blank shows only its background; None
    when the cell cannot be read."""
    if cell is None:
        return None
    fg, bg = shown_colour(cell)
    return (None, bg) if cell.ch == " " else (fg, bg)


def same_colour(got, wanted):
    return got == wanted or (got is not None and got[0] is None and got[1] == wanted[1])


def cursor_visible(t):
    return t._tmux(["display-message", "-p", "-t", t.name, "#{cursor_flag}"],
                   capture=True).decode().strip() == "1"


def first_screen(name, info, term, prog, data):
    """Starts the program, checks its first screen, ends it; returns the
    screen as (texts, shown colours) for the comparison between terminals."""
    label = "%s TERM=%s" % (name, term)
    work = tempfile.mkdtemp(prefix="costrel-types-")
    try:
        if info.get("data"):
            src = os.path.join(data, info["data"])
            for f in os.listdir(src):
                shutil.copy(os.path.join(src, f), work)
        command = prog
        if info.get("banner"):
            command = "%s; echo banner-status=$?; sleep 30" % prog
        with TmuxSession(command, cwd=work, env={"TERM": term, "COSTREL_PAUSE_SCALE": "0"}) as t:
            try:
                if info.get("keys"):
                    t.wait_for("Use cursor keys and press enter", timeout=10)
                    t.send(*info["keys"])
                t.wait_for(info["ready"], timeout=10)
            except AssertionError as e:
                checks.check(False, label + ": the first screen comes up", str(e))
                return None
            time.sleep(0.3)  # let the last of the first screen arrive
            rows = t.rows()
            cells = grid(t)
            for r, c, text in info["texts"]:
                got = rows[r][c:c + len(text)] if r < len(rows) else ""
                checks.check(got == text, "%s: row %d column %d shows %r" % (label, r, c, text),
                             "it shows %r\n%s" % (got, "\n".join(rows)))
            for r, c, wanted in info.get("colours", []):
                got = colour(cells[r][c])
                checks.check(same_colour(got, wanted), "%s: row %d column %d in colours %r" % (label, r, c, wanted),
                             "it is %r (%r)" % (got, cells[r][c]))
            if info.get("all_colour"):
                wrong = [(r, c) for r in range(25) for c in range(80)
                         if cells[r][c] is not None
                         and not same_colour(colour(cells[r][c]), info["all_colour"])]
                checks.check(not wrong, "%s: the whole screen in colours %r" % (label, info["all_colour"]),
                             "not at %s" % wrong[:10])
            bright = [cell for row in cells for cell in row
                      if cell is not None and cell.ch != " " and shown_colour(cell)[0] >= 8]
            if term in EIGHT_COLOURS:
                wrong = [c for c in bright if not (c.bold and c.fg is not None and c.fg < 8)]
                checks.check(bright and not wrong, label + ": bright foregrounds drawn bold",
                             "not so: %r" % wrong[:5])
            else:
                wrong = [c for c in bright if c.fg is None or c.fg < 8]
                checks.check(bright and not wrong, label + ": bright foregrounds in their own colours",
                             "not so: %r" % wrong[:5])
            if info.get("hidden_cursor"):
                checks.check(not cursor_visible(t), label + ": the cursor is hidden")
            snapshot = ([row[:80] for row in rows[:25]],
                        [[colour(c) for c in row] for row in cells])
            if info.get("answer_errors"):
                deadline = time.time() + 20
                while "Error Number:" in t.screen() and time.time() < deadline:
                    t.send("Space")
                    time.sleep(0.15)
            if info.get("quit"):
                t.send(*info["quit"])
                status = t.wait_dead(timeout=10)
                checks.check(status == 0, label + ": ends with status 0", "status %r" % status)
            return snapshot
    finally:
        shutil.rmtree(work, ignore_errors=True)


def odd_term(term, prog, data):
    what, note = ODD_TERMS[term]
    label = "jobcost TERM=%s" % term
    work = tempfile.mkdtemp(prefix="costrel-types-")
    try:
        src = os.path.join(data, "jobcost")
        for f in os.listdir(src):
            shutil.copy(os.path.join(src, f), work)
        with TmuxSession("%s; echo status=$?; sleep 30" % prog, cwd=work, env={"TERM": term}) as t:
            if term == "dumb":
                s = t.wait_for("status=", timeout=10)
                checks.check(note in s and "status=1" in s, "%s: %s" % (label, what), s)
                return
            s = t.wait_for("Costrel v4a", timeout=10)
            checks.check(s.split("\n")[0][20:].startswith(menu_box(" Costrel v4a ")),
                         "%s: %s" % (label, what), s)
            t.send("Q", "Enter")
            s = t.wait_for("status=", timeout=10)
            checks.check(note in s and "status=0" in s, label + ": after Quit the note shows, status 0", s)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def no_alternate_charset(term, name, prog, data):
    """The box characters go out as UTF-8, never through the terminal's
    alternate character set (which PuTTY, screen and the Linux console draw
    differently or not at all): no SO and no ESC ( 0 in what is sent."""
    label = "%s TERM=%s" % (name, term)
    work = tempfile.mkdtemp(prefix="costrel-types-")
    try:
        if PROGRAMS.get(name, {}).get("data"):
            src = os.path.join(data, PROGRAMS[name]["data"])
            for f in os.listdir(src):
                shutil.copy(os.path.join(src, f), work)
        raw = os.path.join(work, "raw.out")
        # The program starts once the pane's output is being recorded.
        with TmuxSession("sleep 0.4; TERM=%s %s" % (term, prog), cwd=work) as t:
            t._tmux(["pipe-pane", "-O", "-t", t.name, "cat > %s" % raw])
            t.wait_for("\u2550", timeout=10)
            time.sleep(0.3)
            t._tmux(["pipe-pane", "-t", t.name])
            with open(raw, "rb") as f:
                out = f.read()
        checks.check("\u2550".encode() in out and b"\x0e" not in out and b"\x1b(0" not in out,
                     label + ": box characters sent as UTF-8, not as the alternate character set",
                     "SO %r, ESC ( 0 %r" % (b"\x0e" in out, b"\x1b(0" in out))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    progs = {name: find_program(info.get("prog", name)) for name, info in PROGRAMS.items()}
    data = os.path.join(build or "", "data", "example")
    if not os.path.isdir(data):
        skip("the example data sets have not been built under %s" % data)
    jobs, keys = [], []
    for name, info in PROGRAMS.items():
        for term in TERMS:
            jobs.append(lambda n=name, s=info, tm=term: first_screen(n, s, tm, progs[n], data))
            keys.append((name, term))
    odd = [lambda tm=tm: odd_term(tm, progs["jobcost"], data) for tm in ODD_TERMS]
    acs = [lambda tm=tm, n=n: no_alternate_charset(tm, n, progs[n], data)
           for tm in TERMS for n in ("jobcost", "timecost")]
    shots = dict(zip(keys, run_side_by_side(jobs + odd + acs)))

    for name in PROGRAMS:
        ref = shots.get((name, TERMS[0]))
        for term in TERMS[1:]:
            got = shots.get((name, term))
            if ref is None or got is None:
                continue
            label = "%s TERM=%s" % (name, term)
            volatile = PROGRAMS[name].get("volatile_rows", [])  # a clock, a memory figure
            text_diff = [r for r in range(25) if got[0][r] != ref[0][r] and r not in volatile]
            checks.check(not text_diff, label + ": the same text as with 256 colours",
                         "\n".join("row %d: %r\n   vs %r" % (r, got[0][r], ref[0][r])
                                   for r in text_diff[:5]))
            colour_diff = [(r, c) for r in range(25) for c in range(80) if r not in volatile
                           and None not in (got[1][r][c], ref[1][r][c])
                           and got[1][r][c] != ref[1][r][c]]
            checks.check(not colour_diff, label + ": the same colours as with 256 colours",
                         "first differences (row, column): %s" % colour_diff[:8])
    checks.finish()


if __name__ == "__main__":
    main()
