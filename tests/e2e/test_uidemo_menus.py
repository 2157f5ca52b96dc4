#!/usr/bin/env python3
"""End-to-end run of the menu demo (uidemo) in a real terminal under tmux.

A table of steps: keys sent, then the whole screen and the highlight bars
(the runs of cells on a light grey background, black on light grey being
the bar's colours) compared with what they should be. The steps cover the
bordered main menu with its help line on the bottom row, Up wrapping round
to the last item, a sub-menu opened with Enter and left with Esc, its
letter running an item at once, a letter that moves to an item without
running it, a long list that scrolls by one and pages, a bar whose pull-down
boxes move with Left and Right, and Esc leaving with status 0.

Usage: test_uidemo_menus.py <uidemo binary | build folder>
Exits 77 (skipped) when tmux or the program is missing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, screen_grid  # noqa: E402

# The main menu, rows 0-11.
MENU_BOX = """\


                    ┌─────────── Menu demo ───────────┐
                    │ Use the cursor keys or a letter │
                    │                                 │
                    │ Colours                         │
                    │ Long list                       │
                    │ Pull-down bar                   │
                    │ Form                            │
                    │                                 │
                    │ Quit                            │
                    └─────────────────────────────────┘
"""


# The main menu with the Colours sub-menu open over it, rows 0-11.
COLOURS_BOX = """\


                    ┌─────────── Menu demo ───────────┐
                    │ Use the cursor keys or a letter │
                    │                                 │
                    │ Colours                         │
                    │ ┌───────┐                       │
                    │ │ Red   │ bar                   │
                    │ │ Green │                       │
                    │ │ Blue  │                       │
                    │ │ Grey  │                       │
                    └─└───────┘───────────────────────┘
"""


# The long list as it opens, over the main menu.
LIST_TOP = """\


                    ┌─────────── Menu demo ───────────┐
                    │ Use the cursor keys or a letter │
                    │                                 │
                    │ Colours                         │
                    │ Long list                       │
                    │ Pull-down bar                   │
                    │ Form                  ┌ Forty items ─┐
                    │                       │ List item 01 │
                    │ Quit                  │ List item 02 │
                    └───────────────────────│ List item 03 │
                                            │ List item 04 │
                                            │ List item 05 │
                                            │ List item 06 │
                                            │ List item 07 │
                                            │ List item 08 │
                                            │ List item 09 │
                                            │ List item 10 │
                                            └──────────────┘


Colour: Green
"""


# The long list scrolled by one.
LIST_FROM_02 = """\


                    ┌─────────── Menu demo ───────────┐
                    │ Use the cursor keys or a letter │
                    │                                 │
                    │ Colours                         │
                    │ Long list                       │
                    │ Pull-down bar                   │
                    │ Form                  ┌ Forty items ─┐
                    │                       │ List item 02 │
                    │ Quit                  │ List item 03 │
                    └───────────────────────│ List item 04 │
                                            │ List item 05 │
                                            │ List item 06 │
                                            │ List item 07 │
                                            │ List item 08 │
                                            │ List item 09 │
                                            │ List item 10 │
                                            │ List item 11 │
                                            └──────────────┘


Colour: Green
"""


# The long list a page further on.
LIST_FROM_12 = """\


                    ┌─────────── Menu demo ───────────┐
                    │ Use the cursor keys or a letter │
                    │                                 │
                    │ Colours                         │
                    │ Long list                       │
                    │ Pull-down bar                   │
                    │ Form                  ┌ Forty items ─┐
                    │                       │ List item 12 │
                    │ Quit                  │ List item 13 │
                    └───────────────────────│ List item 14 │
                                            │ List item 15 │
                                            │ List item 16 │
                                            │ List item 17 │
                                            │ List item 18 │
                                            │ List item 19 │
                                            │ List item 20 │
                                            │ List item 21 │
                                            └──────────────┘


Colour: Green
"""


# The bar with File's box open.
BAR_FILE = """\
 File   Edit   View
 ┌───────────┐
 │ New file  │
 │ Open file │
 │ Save file │
 └───────────┘
















Bar: Left/Right move along the bar, Esc leaves it

Start an empty file
"""


# Edit's box.
BAR_EDIT = """\
 File   Edit   View
        ┌───────┐
        │ Cut   │
        │ Copy  │
        │ Paste │
        └───────┘
















Bar: Left/Right move along the bar, Esc leaves it

Cut the selection
"""


# Copy chosen in it.
BAR_COPY = """\
 File   Edit   View
        ┌───────┐
        │ Cut   │
        │ Copy  │
        │ Paste │
        └───────┘
















Bar: Copy

Copy the selection
"""


# View's box, reached leftwards round the bar.
BAR_VIEW = """\
 File   Edit   View
               ┌──────────┐
               │ Zoom in  │
               │ Zoom out │
               └──────────┘

















Bar: Copy

Larger text
"""


def menu_screen(status, help_line):
    """The main menu alone, with the demo's status on row 22 and the
    highlighted item's help on row 24."""
    return MENU_BOX + "\n" * 10 + status + "\n\n" + help_line


def colours_screen(status):
    return COLOURS_BOX + "\n" * 10 + status


SUBMENU_HELP = "A sub-menu: Enter opens it, Esc comes back"
LIST_HELP = "Forty items that scroll; PgUp and PgDn page"
COLOURS_BAR = (5, 22, "Colours                        ")
LIST_BAR = (6, 22, "Long list                      ")

# keys sent, the screen then, the highlight bars (row, column, text).
STEPS = [
    ([], menu_screen("Ready", SUBMENU_HELP), [COLOURS_BAR]),
    (["Down"], menu_screen("Ready", LIST_HELP), [LIST_BAR]),
    (["Up", "Up"], menu_screen("Ready", "Leave the demo"), [(10, 22, "Quit" + " " * 27)]),
    (["Down"], menu_screen("Ready", SUBMENU_HELP), [COLOURS_BAR]),
    (["Enter"], colours_screen("Ready"), [COLOURS_BAR, (7, 24, "Red")]),
    (["g"], colours_screen("Colour: Green"), [COLOURS_BAR, (8, 24, "Green")]),
    (["Escape"], menu_screen("Colour: Green", SUBMENU_HELP), [COLOURS_BAR]),
    (["l"], menu_screen("Colour: Green", LIST_HELP), [LIST_BAR]),
    (["Enter"], LIST_TOP, [LIST_BAR, (9, 46, "List item 01")]),
    (["Down"] * 10, LIST_FROM_02, [LIST_BAR, (18, 46, "List item 11")]),
    (["NPage"], LIST_FROM_12, [LIST_BAR, (18, 46, "List item 21")]),
    (["PPage", "PPage"], LIST_FROM_02, [LIST_BAR, (9, 46, "List item 02")]),
    (["Enter"], menu_screen("List: List item 02", LIST_HELP), [LIST_BAR]),
    (["p", "Enter"], BAR_FILE, [(0, 1, "File"), (2, 3, "New file")]),
    (["Right"], BAR_EDIT, [(0, 8, "Edit"), (2, 10, "Cut")]),
    (["Down", "Enter"], BAR_COPY, [(0, 8, "Edit"), (3, 10, "Copy")]),
    (["Left", "Left"], BAR_VIEW, [(0, 15, "View"), (2, 17, "Zoom in")]),
    (["Escape"], menu_screen("Bar: closed", "A bar whose entries open pull-down boxes"),
     [(7, 22, "Pull-down bar                  ")]),
]


def highlighted(t):
    """The runs of cells on a light grey background: (row, column, text)."""
    runs = []
    for r, row in enumerate(screen_grid(t)):
        start, text = None, ""
        for c, cell in enumerate(row + [None]):
            if cell and cell[1] == (0 if cell[0] != " " else None, 7):
                start = c if start is None else start
                text += cell[0]
            elif start is not None:
                runs.append((r, start, text))
                start, text = None, ""
    return runs


def main():
    require_tmux()
    program = find_program("uidemo")
    with TmuxSession(program, env={"TERM": "xterm-256color"}) as t:
        for keys, screen, bars in STEPS:
            what = "after %s" % ("+".join(keys) or "the start")
            t.send(*keys)
            t.wait_screen(screen, what)
            t.wait_until(lambda _s: highlighted(t) == bars, "the bars %r %s" % (bars, what))
        t.send("Escape")
        status = t.wait_dead()
        assert status == 0, "exit status %d" % status
    print("uidemo menus: ok")


if __name__ == "__main__":
    main()
