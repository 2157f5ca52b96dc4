#!/usr/bin/env python3
"""End-to-end run of the menu demo (uidemo) in a real terminal under tmux.

Keys go in with `tmux send-keys`; the screen comes back with
`tmux capture-pane` and is checked: the bordered main menu with its title,
the highlight bar in black on light grey, help lines on the bottom row, a
sub-menu opened with Enter and left with Esc, a shared-nothing key letter
that runs an item at once, a long list that scrolls by one and pages, a bar
whose pull-down boxes move with Left and Right, and exit status 0.

Usage: test_uidemo_menus.py [uidemo binary | build folder]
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


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def find_program():
    candidates = []
    if len(sys.argv) > 1:
        arg = sys.argv[1]
        candidates += [arg, os.path.join(arg, "tools", "uidemo", "uidemo")]
    if os.environ.get("COSTREL_BINARY_DIR"):
        candidates.append(os.path.join(os.environ["COSTREL_BINARY_DIR"], "tools", "uidemo", "uidemo"))
    candidates += sorted(glob.glob(os.path.join(REPO, "build*", "tools", "uidemo", "uidemo")))
    for c in candidates:
        if os.path.isfile(c) and os.access(c, os.X_OK):
            return os.path.abspath(c)
    return None


class Tmux:
    def __init__(self, command):
        self.socket = "uidemo-%d" % os.getpid()
        self.session = "uidemo"
        self.run("new-session", "-d", "-s", self.session, "-x", "80", "-y", "25", command)

    def run(self, *args, capture=False):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=False,
                              capture_output=capture, text=True)

    def screen(self, colours=False):
        args = ["capture-pane", "-p", "-t", self.session]
        if colours:
            args.insert(1, "-e")
        return self.run(*args, capture=True).stdout

    def rows(self):
        lines = self.screen().split("\n")
        return (lines + [""] * 25)[:25]

    def send(self, *keys):
        for k in keys:
            self.run("send-keys", "-t", self.session, k)
            time.sleep(0.08)

    def alive(self):
        return self.run("has-session", "-t", self.session, capture=True).returncode == 0

    def wait_for(self, text, timeout=10.0, gone=False):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if (text in s) != gone:
                return s
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %r%s; screen:\n%s"
                             % (text, " to go" if gone else "", self.screen()))

    def kill(self):
        self.run("kill-server")


def check(cond, what, t):
    if not cond:
        raise AssertionError(what + "; screen:\n" + t.screen())


def main():
    if shutil.which("tmux") is None:
        skip("tmux is not installed")
    program = find_program()
    if program is None:
        skip("uidemo has not been built")

    status_file = tempfile.NamedTemporaryFile(delete=False)
    status_file.close()
    t = Tmux("TERM=xterm-256color %s; echo $? > %s; sleep 30" % (program, status_file.name))
    try:
        t.wait_for("Menu demo")
        rows = t.rows()
        # The box: single-line frame with its top-left corner at row 2, column 20.
        check(rows[2][20] == "\u250c", "frame corner at (2, 20)", t)
        check(" Menu demo " in rows[2], "title on the top border", t)
        check("Use the cursor keys or a letter" in rows[3], "heading on the first row", t)
        check(rows[5][22:29] == "Colours", "first item on row 5", t)
        check("A sub-menu: Enter opens it" in rows[24], "help line of the first item", t)
        # The bar is black on light grey: look for the colour codes before the text.
        coloured = [l for l in t.screen(colours=True).split("\n") if "Colours" in l][0]
        before = coloured.split("Colours")[0]
        check("47" in before or "[7m" in before, "highlight bar in light grey", t)

        # Down moves the bar and the help line follows; the longer one is padded away.
        t.send("Down")
        t.wait_for("Forty items that scroll")
        check("Enter opens it" not in t.screen(), "old help line erased", t)

        # Up on the first item wraps to the last one (Quit).
        t.send("Up", "Up")
        t.wait_for("Leave the demo")
        t.send("Down")
        t.wait_for("A sub-menu: Enter opens it")

        # The sub-menu opens on Enter; its letter G runs Green at once; Esc goes back.
        t.send("Enter")
        t.wait_for("Green")
        t.send("g")
        t.wait_for("Colour: Green")
        t.send("Escape")
        t.wait_for("Grey", gone=True)
        check("Menu demo" in t.screen(), "main menu still shown", t)

        # L picks the long list (key letter without running it); Enter opens it.
        t.send("l")
        t.wait_for("Forty items that scroll")
        t.send("Enter")
        t.wait_for("List item 10")
        check("List item 11" not in t.screen(), "ten rows shown", t)
        t.send(*["Down"] * 10)  # one past the bottom row: scrolls by one
        s = t.wait_for("List item 11")
        check("List item 01" not in s, "scrolled by one item", t)
        t.send("NPage")
        s = t.wait_for("List item 21")
        t.send("PPage", "PPage")
        s = t.wait_for("List item 02")
        t.send("Enter")
        t.wait_for("List: List item 02")

        # The bar: File's box opens at once; Right moves to Edit's box.
        t.send("p", "Enter")
        t.wait_for("New file")
        check("Start an empty file" in t.rows()[24], "help line of the pull-down item", t)
        t.send("Right")
        t.wait_for("Cut")
        check("New file" not in t.screen(), "File's box closed", t)
        t.send("Down", "Enter")
        t.wait_for("Bar: Copy")
        t.send("Left", "Left")
        t.wait_for("Zoom in")
        t.send("Escape")
        t.wait_for("Bar: closed")
        t.wait_for("Menu demo")

        # Esc leaves the demo with status 0.
        t.send("Escape")
        end = time.time() + 10
        code = ""
        while time.time() < end:
            with open(status_file.name) as f:
                code = f.read().strip()
            if code:
                break
            time.sleep(0.1)
        check(code == "0", "exit status 0 (got %r)" % code, t)
    finally:
        t.kill()
        os.unlink(status_file.name)
    print("uidemo menus: ok")


if __name__ == "__main__":
    main()
