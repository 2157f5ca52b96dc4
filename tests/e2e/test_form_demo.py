#!/usr/bin/env python3
"""End-to-end run of the entry-field form in a real terminal under tmux.

The menu demo (uidemo) opens the form from its "Form" item. Keys go in with
`tmux send-keys` and the screen comes back with `tmux capture-pane`: the
fields of every type with their delimiters and help lines, a picture that
turns letters to upper case and steps over its literal, the decimal point
right-aligning a number, the " Illegal Date: " box for 31/02/91, a value
chosen from the F1 list, and finally the values the variables hold after the
read, as the demo prints them. Then the demo is left with status 0.

Usage: test_form_demo.py [uidemo binary | build folder]
Exits 77 (skipped) when tmux or the program is missing.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# The form's inner area starts at screen row 4, column 6; fields stand at
# inner column 20.
FIELD_COL = 26


def field_row(inner_row):
    return 4 + inner_row


def find_program():
    candidates = []
    if len(sys.argv) > 1:
        arg = sys.argv[1]
        candidates += [arg, os.path.join(arg, "tools", "uidemo", "uidemo")]
    if os.environ.get("COSTREL_BINARY_DIR"):
        candidates.append(os.path.join(os.environ["COSTREL_BINARY_DIR"], "tools", "uidemo", "uidemo"))
    candidates += sorted(glob.glob(os.path.join(REPO, "build*", "tools", "uidemo", "uidemo")))
    for path in candidates:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    return None


class Session:
    """One tmux server of our own with an 80x25 window running a command."""

    def __init__(self, command):
        self.socket = "formdemo-%d" % os.getpid()
        self.name = "form"
        self.tmux("new-session", "-d", "-s", self.name, "-x", "80", "-y", "25", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args),
                              capture_output=True, text=True, check=False)

    def rows(self, colours=False):
        args = ["capture-pane", "-p", "-t", self.name]
        if colours:
            args.append("-e")
        lines = self.tmux(*args).stdout.split("\n")
        return (lines + [""] * 25)[:25]

    def text(self):
        return "\n".join(self.rows())

    def keys(self, *keys):
        for key in keys:
            self.tmux("send-keys", "-t", self.name, key)
            time.sleep(0.06)

    def typed(self, text):
        self.tmux("send-keys", "-t", self.name, "-l", text)
        time.sleep(0.1)

    def wait_for(self, text, timeout=10.0, gone=False):
        end = time.time() + timeout
        while time.time() < end:
            if (text in self.text()) != gone:
                return True
            time.sleep(0.1)
        return False

    def close(self):
        self.tmux("kill-server")


failures = []


def check(condition, what, session):
    if condition:
        print("ok: " + what)
        return
    failures.append(what)
    print("FAIL: " + what)
    print("---- screen ----")
    print(session.text())
    print("----------------")


def field(session, inner_row, width):
    row = session.rows()[field_row(inner_row)]
    return row[FIELD_COL:FIELD_COL + width]


def field_shows(session, inner_row, value, timeout=5.0):
    """Waits until the field on the row shows the value (the terminal may lag
    behind the keys sent)."""
    end = time.time() + timeout
    while time.time() < end:
        if field(session, inner_row, len(value)) == value:
            return True
        time.sleep(0.1)
    return False


def main():
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed")
        sys.exit(SKIP)
    program = find_program()
    if program is None:
        print("SKIP: uidemo has not been built")
        sys.exit(SKIP)

    status_file = tempfile.NamedTemporaryFile(delete=False)
    status_file.close()
    session = Session("TERM=xterm-256color %s; echo $? > %s; sleep 30" % (program, status_file.name))
    try:
        check(session.wait_for("Menu demo"), "the demo's menu appears", session)
        session.keys("F", "Enter")
        check(session.wait_for("Entry Field Demo"), "the form opens", session)

        # Every type shown by its rules, inside its delimiters.
        shown = [(2, "AB-123"), (3, "   12.50"), (4, "25/08/91"), (5, "T"),
                 (6, "  42"), (7, "  123456"), (8, "    7.25"), (9, "Red   ")]
        for inner_row, value in shown:
            check(field_shows(session, inner_row, value), "field on row %d shows %r" % (inner_row, value),
                  session)
        row = session.rows()[field_row(2)]
        check(row[FIELD_COL - 1] == "[" and row[FIELD_COL + 6] == "]", "delimiters around the code", session)
        check("Any text; Ins switches insert mode" in session.rows()[24], "help line of the first field",
              session)
        coloured = session.rows(colours=True)[field_row(2)]
        check("\x1b[30m\x1b[47mAB-123" in coloured or "\x1b[30;47mAB-123" in coloured,
              "fields drawn black on light grey", session)

        # Name, then a code typed in lower case: "!!" turns it to upper case
        # and the cursor steps over "-"; the three digits fill the field.
        session.typed("Smith")
        session.keys("Enter")
        check(session.wait_for("Two letters, then three digits"), "help line follows the field", session)
        session.typed("xy999")
        check(field_shows(session, 2, "XY-999"), "picture turns letters to upper case", session)

        # 7 and the point right-align; the decimals follow.
        session.keys("C-y")
        session.typed("7.5")
        session.keys("Enter")
        check(field_shows(session, 3, "    7.50"), "the decimal point right-aligns the digits", session)

        # A date that does not exist is refused with a message box.
        session.typed("310291")
        check(session.wait_for("Illegal Date:"), "31/02/91 gives the Illegal Date box", session)
        check("31/02/91" in session.text(), "the box shows the typed text", session)
        session.keys("Space")
        check(session.wait_for("Illegal Date:", gone=True), "a key closes the box", session)
        session.typed("280291")
        check(field_shows(session, 4, "28/02/91"), "a real date is accepted", session)

        # Logical: a refused letter, then N; the count cleared and retyped;
        # the number kept; the rate with its point.
        session.typed("xn")
        session.keys("C-y")
        session.typed("7")
        session.keys("Enter", "Enter")
        session.typed("3.5")
        session.keys("Enter")
        check(session.wait_for("press F1 for the list"), "the colour field's help line", session)

        # F1 opens the list on the current value; Down twice gives Blue and
        # the choice ends the form.
        session.keys("F1")
        check(session.wait_for("Yellow"), "F1 opens the colour list", session)
        session.keys("Down", "Down", "Enter")
        check(session.wait_for("Read ended with key 13"), "the read ends on the last field", session)
        text = session.text()
        check("Stored: [Smith               ] [XY-999] [    7.50] [19910228]" in text,
              "text, code, amount and date stored", session)
        check("Stored: paid 0 count 7 number 123456 rate 3.50 [Blue  ]" in text,
              "flag, integers, real and the chosen colour stored", session)

        session.keys("Space")
        check(session.wait_for("Form: done"), "back in the demo's menu", session)
        session.keys("Escape")
        code = None
        end = time.time() + 10
        while time.time() < end:
            with open(status_file.name) as f:
                code = f.read().strip()
            if code:
                break
            time.sleep(0.1)
        check(code == "0", "exit status 0 (got %r)" % code, session)
    finally:
        session.close()
        os.unlink(status_file.name)

    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
