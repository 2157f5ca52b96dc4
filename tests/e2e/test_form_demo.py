#!/usr/bin/env python3
"""End-to-end run of the entry-field form in a real terminal under tmux.

The menu demo (uidemo) opens the form from its "Form" item. A table of
steps types into it and compares, after each, the whole screen and the
cursor: the fields of every type inside their delimiters with their help
lines, a picture that turns letters to upper case and steps over its
literal, the decimal point right-aligning a number, the " Illegal Date: "
box for 31/02/91, a refused letter in a logical field, a one-character
field moving on by itself, a value chosen from the F1 list, and the values
the variables hold after the read, as the demo prints them. The fields are
drawn black on light grey. Then the demo is left with status 0.

Usage: test_form_demo.py <uidemo binary | build folder>
Exits 77 (skipped) when tmux or the program is missing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, screen_grid  # noqa: E402

TOP = "     ╔═════════════════════════ Entry Field Demo ═════════════════════════╗"
BOTTOM = "     ╚════════════════════════════════════════════════════════════════════╝"
LABELS = ["Name (C)", "Code (!!-999)", "Amount (N)", "Date (D)", "Paid (L)", "Count (i)",
          "Number (l)", "Rate (d)", "Colour (F1 list)"]
FIRST_VALUES = ["", "AB-123", "   12.50", "25/08/91", "T", "  42", "  123456", "    7.25", "Red   "]
WIDTHS = [20, 6, 8, 8, 1, 4, 8, 8, 6]
KEYS_LINE = ["Enter/Tab next field, Up previous, Esc ends the form"]
FIELD_ROW = 5    # screen row of the first field
FIELD_COLUMN = 26


def inner(text):
    return "     ║" + ("  " + text if text else "").ljust(68) + "║"


def form_screen(values, help_line, notes=KEYS_LINE):
    """The form with these field values, the lines below the fields and the
    field's help line on the bottom row."""
    rows = ["", "", "", TOP, inner("")]
    rows += [inner(label.ljust(17) + "[" + value.ljust(width) + "]")
             for label, value, width in zip(LABELS, values, WIDTHS)]
    rows += [inner("")] + [inner(n) for n in (notes + [""] * 5)[:5]]
    rows += [BOTTOM, "", "Ready", "", help_line]
    return "\n".join(rows)


# The date refused: the box over the form, the cursor hidden.
ILLEGAL_DATE = """\



     ╔═════════════════════════ Entry Field Demo ═════════════════════════╗
     ║                                                                    ║
     ║  Name (C)         [Smith               ]                           ║
     ║  Code (!!-999)    [XY-999]                                         ║
     ║  Amount (N)       [    7.50]                                       ║
     ║  Date (D)         [31/02/91]                                       ║
     ║  Paid (L)         [T]                                              ║
     ║  Count (i)        [  42╔══ Illegal Date: ══╗                       ║
     ║  Number (l)       [  12║                   ║                       ║
     ║  Rate (d)         [    ║  31/02/91         ║                       ║
     ║  Colour (F1 list) [Red ║                   ║                       ║
     ║                        ╚═══════════════════╝                       ║
     ║  Enter/Tab next field, Up previous, Esc ends the form              ║
     ║                                                                    ║
     ║                                                                    ║
     ║                                                                    ║
     ║                                                                    ║
     ╚════════════════════════════════════════════════════════════════════╝

Ready

Day, month and year: DD/MM/YY
"""

# The F1 list on the colour field. The list's own (empty) help line blanks
# the whole of the field's help line on the bottom row.
COLOUR_LIST = """\



     ╔═════════════════════════ Entry Field Demo ═════════════════════════╗
     ║                                                                    ║
     ║  Name (C)         [Smith               ]                           ║
     ║  Code (!!-999)    [XY-999]                                         ║
     ║  Amount (N)       [    7.50]                                       ║
     ║  Date (D)         [28/02/91]                         ┌────────┐    ║
     ║  Paid (L)         [F]                                │ Red    │    ║
     ║  Count (i)        [   7]                             │ Green  │    ║
     ║  Number (l)       [  123456]                         │ Blue   │    ║
     ║  Rate (d)         [    3.50]                         │ Yellow │    ║
     ║  Colour (F1 list) [Red   ]                           └────────┘    ║
     ║                                                                    ║
     ║  Enter/Tab next field, Up previous, Esc ends the form              ║
     ║                                                                    ║
     ║                                                                    ║
     ║                                                                    ║
     ║                                                                    ║
     ╚════════════════════════════════════════════════════════════════════╝

Ready


"""

HELP = ["Any text; Ins switches insert mode", "Two letters, then three digits",
        "A number with two decimals: type 12.5", "Day, month and year: DD/MM/YY", "T, F, Y or N",
        "A whole number up to 9999", "A whole number up to 8 digits", "A rate with two decimals",
        "Type a colour, or press F1 for the list"]
HIDDEN = (24, 79)

# What is sent (tmux key names, or text typed as it is), the fields it
# changes {field: value}, the field whose help shows, and the cursor; or, in
# place of the last three, a whole screen and the cursor.
STEPS = [
    (["F", "Enter"], {}, 0, (5, 26)),
    ("Smith", {0: "Smith"}, 0, (5, 31)),
    (["Enter"], {}, 1, (6, 26)),
    ("xy999", {1: "XY-999"}, 2, (7, 26)),
    (["C-y"], {2: "     .50"}, 2, (7, 26)),
    ("7.5", {2: "    7.50"}, 2, (7, 33)),
    (["Enter"], {}, 3, (8, 26)),
    ("310291", ILLEGAL_DATE, HIDDEN),
    (["Space"], {3: "31/02/91"}, 3, (8, 26)),
    ("280291", {3: "28/02/91"}, 4, (9, 26)),
    ("xn", {4: "F"}, 5, (10, 26)),
    (["C-y"], {5: "    "}, 5, (10, 26)),
    ("7", {5: "7   "}, 5, (10, 27)),
    (["Enter", "Enter"], {5: "   7"}, 7, (12, 26)),
    ("3.5", {7: "    3.50"}, 7, (12, 33)),
    (["Enter"], {}, 8, (13, 26)),
    (["F1"], COLOUR_LIST, (13, 26)),
]

STORED = ["Read ended with key 13",
          "Stored: [Smith               ] [XY-999] [    7.50] [19910228]",
          "Stored: paid 0 count 7 number 123456 rate 3.50 [Blue  ]",
          "",
          "Press a key to return"]


def send(t, what):
    if isinstance(what, str):
        t.send_text(what)
    else:
        t.send(*what)


def field_colours(t):
    """The colours of every cell of the fields, as shown."""
    grid = screen_grid(t)
    return {grid[FIELD_ROW + n][FIELD_COLUMN + i][1] for n, width in enumerate(WIDTHS)
            for i in range(width) if grid[FIELD_ROW + n][FIELD_COLUMN + i]}


def main():
    require_tmux()
    program = find_program("uidemo")
    with TmuxSession(program, env={"TERM": "xterm-256color"}) as t:
        t.wait_for("Menu demo")
        values = list(FIRST_VALUES)
        for step in STEPS:
            what = "after %r" % (step[0],)
            send(t, step[0])
            if len(step) == 3:
                screen, cursor = step[1], step[2]
            else:
                for n, value in step[1].items():
                    values[n] = value
                screen, cursor = form_screen(values, HELP[step[2]]), step[3]
            t.wait_screen(screen, what)
            t.wait_until(lambda _s: t.cursor() == cursor, "the cursor at %r %s" % (cursor, what))
            if step is STEPS[0]:
                assert field_colours(t) <= {(0, 7), (None, 7)}, "fields not black on light grey"

        # Down twice gives Blue, and the choice ends the read on the last field.
        t.send("Down", "Down", "Enter")
        values[8] = "Blue"
        t.wait_screen(form_screen(values, "", STORED), "the values stored")
        t.send("Space")
        t.wait_for("Form: done")
        t.send("Escape")
        status = t.wait_dead()
        assert status == 0, "exit status %d" % status
    print("form demo: ok")


if __name__ == "__main__":
    main()
