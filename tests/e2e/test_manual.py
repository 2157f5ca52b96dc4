#!/usr/bin/env python3
"""End-to-end run of jobcost-manual and timecost-manual in tmux.

Each manual is started in an 80x25 tmux window with a short page pause; the
test reads a topic page by page, opens the browse help menu and a help page,
answers a question, and quits. It checks what the terminal shows: the menu
lines, the page headings and prompt, yellow text on a blue background, and
exit status 0; and that a manual ended by SIGTERM gives the terminal back in
its usual modes.

Usage: test_manual.py [build folder]
The build folder (or any folder or program inside it) defaults to
$COSTREL_BINARY_DIR, else the nearest folder at or above the current one
that holds the built programs.
Exits 77 (skipped) when tmux or the programs are missing.

The Tmux class and the colour reader are shared with test_banner.py.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Seconds to wait for a screen or an exit: generous, as a sanitizer build on
# a loaded machine is slow; a screen that comes sooner ends the wait sooner.
WAIT = 60.0
PROMPT = "<< Press a key to continue or Prtsc to print page  >>"


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


class Tmux:
    """One detached tmux session running a command in an 80x25 window, on a
    tmux server of its own: a server shared with other tests could be ending
    (its last session closed) just as this one starts."""

    def __init__(self, session, command, cwd=None, env=None):
        self.session = session
        self.tmux = ["tmux", "-L", session]
        args = self.tmux + ["new-session", "-d", "-s", session, "-x", "80", "-y", "25"]
        if cwd:
            args += ["-c", cwd]
        for k, v in (env or {}).items():
            args += ["-e", "%s=%s" % (k, v)]
        subprocess.run(args + [command], check=True)

    def screen(self, escapes=False):
        args = self.tmux + ["capture-pane", "-p", "-t", self.session]
        if escapes:
            args.append("-e")
        r = subprocess.run(args, capture_output=True)
        return r.stdout.decode("utf-8", "replace")

    def send(self, *keys):
        for k in keys:
            subprocess.run(self.tmux + ["send-keys", "-t", self.session, k], check=True)
            time.sleep(0.05)

    def wait_for(self, text, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.screen()))

    def kill(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def cells(escaped_screen):
    """Reads a `capture-pane -e` screen into rows of (char, fg, bg).

    Colours are SGR numbers: 30-37 and 90-97 for the foreground (None for the
    terminal's own), 40-47 and 100-107 for the background; bold with a normal
    colour counts as the bright one, as 8-colour terminals show it.
    """
    rows = []
    fg = bg = None
    bold = False
    for line in escaped_screen.split("\n"):
        row = []
        pos = 0
        for m in list(SGR.finditer(line)) + [None]:
            end = m.start() if m else len(line)
            for ch in line[pos:end]:
                f = fg + 60 if bold and fg is not None and fg < 90 else fg
                row.append((ch, f, bg))
            if not m:
                break
            pos = m.end()
            params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] or [0]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg = bg = None
                    bold = False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = p
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = p
                elif p == 49:
                    bg = None
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    n = params[i + 2]
                    code = (30 + n if n < 8 else 90 + n - 8) if n < 16 else None
                    if p == 38:
                        fg = code
                    else:
                        bg = code - 30 + 40 if code is not None else None
                    i += 2
                i += 1
        rows.append(row)
    return rows


def colours_of(rows, text):
    """The set of (fg, bg) of the characters of `text` where it first shows."""
    for row in rows:
        line = "".join(c[0] for c in row)
        at = line.find(text)
        if at >= 0:
            return {(c[1], c[2]) for c in row[at:at + len(text)] if c[0] != " "}
    raise AssertionError("%r is not on the screen" % text)


YELLOW_ON_BLUE = {(93, 44)}


def check(cond, what, screen=""):
    if not cond:
        raise AssertionError(what + ("\nscreen:\n" + screen if screen else ""))


def run_manual(binary, title, notes, tag):
    status = tempfile.NamedTemporaryFile(delete=False)
    status.close()
    cmd = "sh -c '%s; echo $? > %s; sleep 30'" % (binary, status.name)
    t = Tmux("costrel-e2e-manual-%s-%d" % (tag, os.getpid()), cmd,
             env={"COSTREL_PAUSE_SCALE": "0.1", "LANG": "C.UTF-8"})
    try:
        s = t.wait_for("Enter  key and return.")
        lines = s.split("\n")
        check(lines[0] == title, "title line", s)
        check(lines[13] == notes, "field notes entry", s)
        check(colours_of(cells(t.screen(True)), title.strip()) == YELLOW_ON_BLUE,
              "menu is yellow on blue", t.screen(True))

        # A) Installing, typed in lower case: three pages, each with its prompt.
        t.send("a", "Enter")
        for heading in ("A) INSTALLING", "A) Installing continued", "A) Introduction continued"):
            s = t.wait_for(heading)
            check(s.split("\n")[0] == heading, "page starts on the top row", s)
            s = t.wait_for(PROMPT)
            check(colours_of(cells(t.screen(True)), heading) == YELLOW_ON_BLUE,
                  "page is yellow on blue", t.screen(True))
            t.send("Space")
        t.wait_for("Enter  key and return.")

        # The browse help menu, a help page, then back to the main menu.
        t.send("1", "Enter")
        t.wait_for("Help Menu.. Editing and using browse facility")
        t.send("n", "Enter")
        t.wait_for("N)  Summary of Commands >>")
        t.wait_for(PROMPT)
        t.send("Space")
        t.wait_for(" N ) continued")
        t.wait_for(PROMPT)
        t.send("Space")
        t.wait_for("Z) Return to main menu")
        t.send("o", "Enter")
        t.wait_for("Do you want to return to main menu Y or N ?")
        t.send("y")
        t.wait_for(title.strip())

        # A key with no entry: the quit question; Y ends the program.
        t.send("f", "Enter")
        t.wait_for("Do you want to quit program Y or N  ?")
        t.send("y")
        end = time.time() + WAIT
        while time.time() < end and os.path.getsize(status.name) == 0:
            time.sleep(0.05)
        with open(status.name) as f:
            code = f.read().strip()
        check(code == "0", "exit status 0, got %r" % code, t.screen())
    finally:
        t.kill()
        os.unlink(status.name)


def killed_manual_restores_terminal(binary):
    """SIGTERM while the manual waits for a key leaves the terminal usable:
    line editing and echo back on, colours reset."""
    out = tempfile.NamedTemporaryFile(delete=False)
    out.close()
    cmd = "sh -c '%s; stty -a > %s; sleep 30'" % (binary, out.name)
    t = Tmux("costrel-e2e-manual-kill-%d" % os.getpid(), cmd,
             env={"COSTREL_PAUSE_SCALE": "0", "LANG": "C.UTF-8"})
    try:
        t.wait_for("Enter  key and return.")
        t.send("a", "Enter")
        t.wait_for(PROMPT)   # now reading a key in raw mode
        shell = subprocess.run(t.tmux + ["display-message", "-p", "-t", t.session,
                                "#{pane_pid}"], capture_output=True, text=True).stdout.strip()
        child = subprocess.run(["pgrep", "-P", shell], capture_output=True,
                               text=True).stdout.split()
        check(len(child) == 1, "one manual process under the shell: %r" % child)
        os.kill(int(child[0]), 15)
        end = time.time() + WAIT
        while time.time() < end and os.path.getsize(out.name) == 0:
            time.sleep(0.05)
        with open(out.name) as f:
            modes = f.read().split()
        check("icanon" in modes and "echo" in modes, "terminal modes restored: %r" % modes)
    finally:
        t.kill()
        os.unlink(out.name)


def find_build(given):
    """The build folder: the one given (or the one holding a program given),
    else $COSTREL_BINARY_DIR, else found upwards from the current folder."""
    if os.environ.get("COSTREL_BINARY_DIR") and not given:
        return os.environ["COSTREL_BINARY_DIR"]
    d = os.path.abspath(given) if given else os.getcwd()
    if os.path.isfile(d):
        d = os.path.dirname(d)
    while True:
        if os.path.exists(os.path.join(d, "src", "manual", "jobcost-manual")):
            return d
        parent = os.path.dirname(d)
        if parent == d:
            skip("no build folder with the programs was found")
        d = parent


def main():
    if not shutil.which("tmux"):
        skip("tmux is not installed")
    build = find_build(sys.argv[1] if len(sys.argv) > 1 else None)
    cases = [
        ("jobcost-manual", " Costrel v4", "2) Entering WIP Other notes", "j"),
        ("timecost-manual", " Hourlet v1", "2) Entering Time Other notes", "t"),
    ]
    for prog, title, notes, tag in cases:
        binary = os.path.join(build, "src", "manual", prog)
        if not os.access(binary, os.X_OK):
            skip(binary + " has not been built")
        run_manual(binary, title, notes, tag)
        print("ok " + prog)
    killed_manual_restores_terminal(os.path.join(build, "src", "manual", "jobcost-manual"))
    print("ok terminal restored after SIGTERM")
    return 0


if __name__ == "__main__":
    sys.exit(main())
