"""Driving a terminal program in tmux and reading its screen back.

A reusable helper for the end-to-end tests in this folder:

    from tmux_harness import TmuxSession, require_tmux, find_program

    require_tmux()                      # exits 77 (skipped) without tmux
    prog = find_program("keydemo")      # in the build folder, or exit 77
    with TmuxSession(prog, cwd=some_dir) as t:
        t.wait_for("Press keys")
        t.send("F1", "BTab", "M-x")     # tmux key names
        t.send_text("£")                # literal text, as UTF-8
        rows = t.cells()                # rows of Cell(ch, fg, bg, bold)

Sessions run in an 80x25 window (the size can be given) with a UTF-8
locale. Each runs on a tmux server of its own (a private socket), so tests
running side by side never see or end each other's sessions; the server is
ended when the session closes. Environment variables given in env are set
for the program only (TERM included, which tmux would otherwise set). Colours are read
from `tmux capture-pane -e`: Cell.fg and Cell.bg are colour numbers 0-15 in
ANSI order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
7 white/light grey, 8-15 their bright forms), None for the default.
"""
import os
import re
import shutil
import subprocess
import sys
import time
import uuid
from collections import namedtuple

SKIP = 77
# Seconds to wait for a screen or an exit unless a test says otherwise:
# generous, as a sanitizer build on a loaded machine is slow; what comes
# sooner ends the wait sooner.
WAIT = 60.0

Cell = namedtuple("Cell", "ch fg bg bold reverse", defaults=(False,))


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def require_tmux():
    if shutil.which("tmux") is None:
        skip("tmux is not installed")


def find_program(name, build=None):
    """The path of a built program: under the build folder given (or
    $COSTREL_BINARY_DIR, or the first argument of the test script), looked
    for in tools/<name>/, src/<name>/ and then anywhere below."""
    build = build or os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    if not build:
        skip("no build folder given")
    if os.path.isfile(build) and os.access(build, os.X_OK):
        return os.path.abspath(build)
    for sub in (os.path.join("tools", name), os.path.join("src", name)):
        path = os.path.join(build, sub, name)
        if os.path.isfile(path):
            return os.path.abspath(path)
    for root, _dirs, files in os.walk(build):
        if name in files:
            return os.path.abspath(os.path.join(root, name))
    skip("%s has not been built under %s" % (name, build))


class TmuxSession:
    def __init__(self, command, cwd=None, env=None, width=80, height=25):
        self.name = "costrel-" + uuid.uuid4().hex[:10]
        self.socket = self.name
        self.env = dict(os.environ)
        self.env.setdefault("LANG", "C.UTF-8")
        self.env["LC_ALL"] = "C.UTF-8"
        if isinstance(command, (list, tuple)):
            command = " ".join(shlex_quote(c) for c in command)
        if env:
            command = "env " + " ".join(shlex_quote("%s=%s" % kv) for kv in env.items()) + " " + command
        # The exit status is written to a file: tmux does not always record
        # the status of a dead pane.
        import tempfile
        fd, self.status_file = tempfile.mkstemp(prefix="costrel-status-")
        os.close(fd)
        command = "sh -c %s" % shlex_quote("%s; echo $? > %s" % (command, self.status_file))
        # The server keeps a dead pane (and its exit status) until closed.
        self._tmux(["start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                    "new-session", "-d", "-s", self.name, "-x", str(width), "-y", str(height)]
                   + (["-c", cwd] if cwd else []) + [command])

    # -- plumbing ---------------------------------------------------------------
    def _tmux(self, args, capture=False):
        if args[0] == "tmux":
            args = args[1:]
        return subprocess.run(["tmux", "-L", self.socket] + args, env=self.env, check=True,
                              stdout=subprocess.PIPE if capture else None).stdout

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env, stderr=subprocess.DEVNULL)
        try:
            os.remove(self.status_file)
        except OSError:
            pass

    # -- input ------------------------------------------------------------------
    def send(self, *keys, pause=0.05):
        """Sends keys by their tmux names (F1, BTab, M-x, C-Home, NPage,
        Escape, Enter, or plain characters), one at a time."""
        for k in keys:
            self._tmux(["send-keys", "-t", self.name, k])
            time.sleep(pause)

    def send_text(self, text, pause=0.05):
        self._tmux(["send-keys", "-t", self.name, "-l", text])
        time.sleep(pause)

    def resize(self, width, height):
        self._tmux(["resize-window", "-t", self.name, "-x", str(width), "-y", str(height)])

    # -- output -----------------------------------------------------------------
    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", self.name]
        if escapes:
            args.insert(2, "-e")
        return self._tmux(args, capture=True).decode("utf-8", "replace")

    def rows(self):
        return self.screen().split("\n")

    def cells(self):
        return parse_cells(self.screen(escapes=True))

    def wait_until(self, ready, what, timeout=WAIT, cells=False):
        """Waits until ready(screen text) holds, or ready(rows of cells) with
        cells=True; returns what it was given. `what` names the wait in the
        failure, with the screen as it was."""
        deadline = time.time() + timeout
        while True:
            s = self.cells() if cells else self.screen()
            if ready(s):
                return s
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s; the screen shows:\n%s" % (what, s))
            time.sleep(0.05)

    def wait_for(self, text, timeout=WAIT):
        """Waits until the text appears on the screen; returns the screen."""
        return self.wait_until(lambda s: text in s, repr(text), timeout)

    def wait_screen(self, expected, what, timeout=WAIT):
        """Waits until the whole screen reads `expected`; returns the screen.
        Rows are compared without the blanks at their ends and without the
        empty rows at the bottom, which capture-pane leaves out."""
        want = screen_text(expected)
        return self.wait_until(lambda s: screen_text(s) == want, "%s, the screen\n%s" % (what, want),
                               timeout)

    def settled(self, escapes=True, timeout=WAIT):
        """The screen once it has stopped changing (the same for half a
        second), with escapes unless told otherwise."""
        deadline = time.time() + timeout
        last = self.screen(escapes=escapes)
        same_since = time.time()
        while time.time() < deadline:
            time.sleep(0.1)
            now = self.screen(escapes=escapes)
            if now != last:
                last, same_since = now, time.time()
            elif time.time() - same_since >= 0.5:
                break
        return last

    def cursor(self):
        """The cursor's (row, column), counted from 0."""
        y, x = self._tmux(["display-message", "-p", "-t", self.name, "#{cursor_y} #{cursor_x}"],
                          capture=True).decode().split()
        return int(y), int(x)

    def pane_pid(self):
        return int(self._tmux(["display-message", "-p", "-t", self.name, "#{pane_pid}"], capture=True).decode())

    def exit_status(self):
        """The program's exit status once it has ended (128 + n after signal
        n, as the shell reports it), else None."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
        except OSError:
            return None
        return int(text) if text.lstrip("-").isdigit() else None

    def wait_dead(self, timeout=WAIT):
        """Waits for the program to end; returns its exit status."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            status = self.exit_status()
            if status is not None:
                return status
            time.sleep(0.05)
        raise AssertionError("the program did not end; the screen shows:\n" + self.screen())


def screen_text(screen):
    """A screen's text as wait_screen compares it: each row without its
    trailing blanks, the empty rows at the bottom left out."""
    rows = [r.rstrip() for r in screen.split("\n")]
    while rows and not rows[-1]:
        rows.pop()
    return "\n".join(rows)


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_cells(text):
    """Rows of Cell from capture-pane -e output (SGR colour codes only)."""
    fg = bg = None
    bold = reverse = False
    rows = []
    for line in text.split("\n"):
        row = []
        pos = 0
        for m in _SGR.finditer(line):
            for ch in line[pos:m.start()]:
                row.append(Cell(ch, fg, bg, bold, reverse))
            pos = m.end()
            codes = [int(c) if c else 0 for c in re.split("[;:]", m.group(1))] if m.group(1) else [0]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg = bg = None
                    bold = reverse = False
                elif c == 1:
                    bold = True
                elif c == 22:
                    bold = False
                elif c == 7:
                    reverse = True
                elif c == 27:
                    reverse = False
                elif 30 <= c <= 37:
                    fg = c - 30
                elif c == 39:
                    fg = None
                elif 40 <= c <= 47:
                    bg = c - 40
                elif c == 49:
                    bg = None
                elif 90 <= c <= 97:
                    fg = c - 90 + 8
                elif 100 <= c <= 107:
                    bg = c - 100 + 8
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    if c == 38:
                        fg = codes[i + 2]
                    else:
                        bg = codes[i + 2]
                    i += 2
                i += 1
        for ch in line[pos:]:
            row.append(Cell(ch, fg, bg, bold, reverse))
        rows.append(row)
    return rows


def shown_colour(cell):
    """(foreground, background) as they show: a bold normal colour counts as
    its bright form, as 8-colour terminals draw it."""
    fg = cell.fg if cell.fg is not None else 7
    bg = cell.bg if cell.bg is not None else 0
    if cell.bold and fg < 8:
        fg += 8
    return fg, bg


# -- additions for the terminal suite ---------------------------------------------
def send_bytes(session, data):
    """Writes raw bytes into a session's terminal as one burst, the way a
    terminal sends a key's escape sequence (tmux send-keys -H)."""
    session._tmux(["send-keys", "-t", session.name, "-H"] + ["%02x" % b for b in data])


def pane_tty(session):
    """The pane's terminal device: writing to it shows text on the screen
    behind the program's back, as another program or line noise would."""
    return session._tmux(["display-message", "-p", "-t", session.name, "#{pane_tty}"],
                         capture=True).decode().strip()


def program_pid(session, timeout=WAIT):
    """The process id of the program the session started: the child of the
    shell that waits for it."""
    deadline = time.time() + timeout
    shell = session.pane_pid()
    while True:
        try:
            with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                kids = [int(p) for p in f.read().split()]
        except OSError:
            kids = []
        if kids:
            return kids[0]
        if time.time() > deadline:
            raise AssertionError("the program has no process")
        time.sleep(0.05)


def run_side_by_side(jobs):
    """Runs the functions given at the same time (each drives sessions of
    its own) and returns, in order, what each returned; an exception in one
    is re-raised once all have ended."""
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(jobs))) as pool:
        futures = [pool.submit(j) for j in jobs]
        return [f.result() for f in futures]


class Checks:
    """Collects named checks; a failed check is printed with what it saw and
    the script goes on, so one run reports every fault. Thread-safe."""

    def __init__(self):
        import threading
        self.lock = threading.Lock()
        self.failures = []
        self.passed = 0

    def check(self, ok, what, detail=""):
        with self.lock:
            if ok:
                self.passed += 1
                print("ok   " + what)
            else:
                self.failures.append(what)
                print("FAIL " + what + ("\n" + detail if detail else ""))
        return ok

    def finish(self):
        print("%d checks passed, %d failed" % (self.passed, len(self.failures)))
        for f in self.failures:
            print("  failed: " + f.split("\n")[0])
        sys.exit(1 if self.failures else 0)


def screen_grid(session, rows=25, cols=80):
    """The screen's first rows x cols cells as (character, (fg, bg)) pairs,
    colours as shown_colour gives them and None for the foreground of a
    blank. capture-pane leaves out the cells at the end of a row that were
    erased rather than written (ncurses erases runs of blanks with ECH or EL
    where the terminal fills erased cells with the background colour, as
    tmux does); those cells are None: their colour cannot be read back."""
    cells = session.cells()[:rows]
    cells += [[]] * (rows - len(cells))
    out = []
    for row in cells:
        line = []
        for c in row[:cols]:
            fg, bg = shown_colour(c)
            line.append((c.ch, (None if c.ch == " " else fg, bg)))
        out.append(line + [None] * (cols - len(line)))
    return out


def grid_differences(a, b):
    """(row, column) of the cells that differ between two screen_grid
    results, leaving out cells that either cannot read."""
    return [(r, c) for r in range(min(len(a), len(b))) for c in range(min(len(a[r]), len(b[r])))
            if a[r][c] is not None and b[r][c] is not None and a[r][c] != b[r][c]]
