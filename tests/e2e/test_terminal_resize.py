#!/usr/bin/env python3
"""A resize in the middle of jobcost's Work in Progress browse.

The browse runs in tmux under each terminal type; with a record some rows
down made current, the terminal is made larger, too small and 80x25 again,
and each time the browse screen must come back whole (texts and colours, and
the cursor on the current record) at the top-left; so must it after a burst
of resizes. A key that only moves the cursor sends a few bytes: only what
changed goes out. Then the screen is spoilt behind the program's back (bytes
written to the terminal device) and only a SIGWINCH is sent, with no change
of size, as multiplexers do on re-attach: the whole screen must be
repainted. A resize with the help box open brings back the box over the
list. After each the browse goes on: paging, the help box, leaving the
browse. Last, a report page on the screen that waits for a key comes back
whole after a resize, and the report runs on to the menu; Quit ends with
status 0.

Usage: test_terminal_resize.py [build folder]; exits 77 (skipped) without
tmux or jobcost.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (WAIT, Checks, TmuxSession, find_program,  # noqa: E402
                          grid_differences, pane_tty, program_pid, require_tmux, run_side_by_side,
                          screen_grid, skip)

TERMS = ["xterm-256color", "xterm", "screen", "linux"]
REQUEST = "Please enlarge the terminal"

checks = Checks()



def quiet_size(path, quiet=0.5, limit=10.0):
    """The size of a growing file once it has not grown for `quiet` seconds."""
    end = time.time() + limit
    last, since = -1, time.time()
    while time.time() < end:
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size != last:
            last, since = size, time.time()
        elif time.time() - since >= quiet:
            break
        time.sleep(0.05)
    return last

def texts(t):
    return [r[:80].rstrip() for r in t.rows()[:25]]


def cursor(t):
    """(visible, column, row) of the terminal's cursor."""
    out = t._tmux(["display-message", "-p", "-t", t.name, "#{cursor_flag} #{cursor_x} #{cursor_y}"],
                  capture=True).decode().split()
    return tuple(int(v) for v in out)


def settled(t, want, timeout=WAIT):
    """Waits until the screen shows the wanted texts and colours at its
    top-left with nothing beyond, and the cursor where it was; returns what
    differs (empty when it came)."""
    want_text, want_grid, want_cursor = want
    deadline = time.time() + timeout
    while True:
        rows = t.rows()
        beyond = [r for r in rows[25:] if r.strip()] + [r[80:] for r in rows[:25] if r[80:].strip()]
        text_diff = [n for n, (a, b) in enumerate(zip(texts(t), want_text)) if a != b]
        grid_diff = grid_differences(screen_grid(t), want_grid)
        at = cursor(t)
        if not (beyond or text_diff or grid_diff) and at == want_cursor:
            return ""
        if time.time() > deadline:
            return "rows %s differ, colours at %s, beyond the 80x25: %r, cursor %r not %r\n%s" % (
                text_diff, grid_diff[:6], beyond[:3], at, want_cursor, "\n".join(rows))
        time.sleep(0.05)


def snapshot(t, ready=lambda shot: True, timeout=WAIT):
    """Texts, colours and cursor of the screen once ready(them) holds and two
    looks half a second apart agree: keys sent before are all drawn."""
    deadline = time.time() + timeout
    last = None
    while True:
        shot = texts(t), screen_grid(t), cursor(t)
        if shot == last and ready(shot) or time.time() > deadline:
            return shot
        last = shot
        time.sleep(0.5)


def walk(term, prog, data):
    label = "TERM=" + term
    work = tempfile.mkdtemp(prefix="costrel-resize-")
    try:
        for f in os.listdir(data):
            shutil.copy(os.path.join(data, f), work)
        with TmuxSession(prog, cwd=work, env={"TERM": term}) as t:
            t.wait_for("Costrel v4a")
            t.send("W", "Enter")
            t.wait_for("WIP1.DBF")
            t.send("Down", "Down", "Down")
            browse = snapshot(t, lambda shot: shot[2] == (1, 3, 8))
            # The cursor marks the current record: the fourth row of records.
            checks.check(browse[2] == (1, 3, 8), label + ": a record below the first is current",
                         "cursor %r" % (browse[2],))

            for size in ((100, 30), (70, 20), (80, 25)):
                t.resize(*size)
                if size[0] < 80:
                    try:
                        t.wait_for(REQUEST)
                        ok = True
                    except AssertionError:
                        ok = False
                    checks.check(ok, "%s: resized to %dx%d mid-browse, the request shows" % ((label,) + size),
                                 t.screen())
                    continue
                diff = settled(t, browse)
                checks.check(not diff, "%s: resized to %dx%d mid-browse, the browse screen comes back whole"
                             % ((label,) + size), diff)

            # A burst of resizes, as a window dragged by its corner sends:
            # the screen ends right for the last size.
            for n in range(12):
                t.resize(*((70, 20), (100, 30), (80, 24), (81, 26))[n % 4])
            t.resize(80, 25)
            diff = settled(t, browse)
            checks.check(not diff, label + ": after a burst of resizes the browse screen is whole", diff)

            # Only what changed goes out: a key that moves the cursor sends a
            # few bytes, where a repaint sends the whole screen.
            raw = os.path.join(work, "raw.out")
            t._tmux(["pipe-pane", "-O", "-t", t.name, "cat > %s" % raw])
            # A repaint for the last resize of the burst may still be on its
            # way on a loaded machine: count only from when the output is quiet.
            base = quiet_size(raw)
            t.send("Down")
            grown = time.time() + WAIT
            while os.path.getsize(raw) == base and time.time() < grown:
                time.sleep(0.05)
            small = quiet_size(raw) - base
            t.send("Up")
            checks.check(0 < small < 100, label + ": moving to the next record sends only a few bytes",
                         "%d bytes" % small)
            settled(t, browse)
            t._tmux(["pipe-pane", "-t", t.name])

            # Spoil the screen without the program knowing, then SIGWINCH
            # with the size unchanged.
            with open(pane_tty(t), "wb", buffering=0) as tty:
                tty.write(b"\x1b[0m\x1b[2J\x1b[3;5Hline noise\x1b[20;40Hmore noise")
            t.wait_for("line noise")
            os.kill(program_pid(t), signal.SIGWINCH)
            diff = settled(t, browse)
            checks.check(not diff, label + ": SIGWINCH with the size unchanged repaints the whole screen", diff)

            # The browse goes on: PgDn goes to the page's last row, the next
            # one shows other records.
            t.send("NPage", "NPage")
            paged = snapshot(t, lambda shot: shot[0][5] != browse[0][5])
            checks.check(paged[0][5] != browse[0][5] and "WIP1.DBF" in paged[0][1],
                         label + ": after the resizes PgDn pages the browse", "\n".join(paged[0]))

            # The help box over the list survives a resize too.
            t.send("h")
            t.wait_for(" Help ")
            helped = snapshot(t, lambda shot: any(" Help " in r for r in shot[0]))
            t.resize(70, 20)
            t.wait_for(REQUEST)
            t.resize(80, 25)
            diff = settled(t, helped)
            checks.check(not diff, label + ": with the help box open a resize brings back box and list", diff)
            t.send("Space")
            diff = settled(t, paged)
            checks.check(not diff, label + ": a key closes the help box and the list shows again", diff)

            t.send("X")
            try:
                t.wait_for("Use cursor keys and press enter")
                ok = True
            except AssertionError:
                ok = False
            checks.check(ok, label + ": X leaves the browse for the main menu", t.screen())

            # A report on the screen, waiting for a key at its first page,
            # survives a resize: its lines are in the screen's memory too.
            t.send("A", "Enter")
            t.wait_for("There should be only one option entry")
            t.send("X")
            t.wait_for("Press a key to continue")
            page = snapshot(t, lambda shot: any("Press a key to continue" in r for r in shot[0]))
            t.resize(70, 20)
            t.wait_for(REQUEST)
            t.resize(80, 25)
            diff = settled(t, page)
            checks.check(not diff, label + ": a report page waiting for a key comes back whole after a resize",
                         diff)
            deadline = time.time() + 2 * WAIT
            while time.time() < deadline:
                s = t.screen()
                if "Use cursor keys and press enter" in s and "Press a key" not in s:
                    break
                if "Press a key" in s:
                    t.send("Space")
                time.sleep(0.15)
            checks.check("Use cursor keys and press enter" in t.screen(),
                         label + ": the report goes on to its end and the menu", t.screen())
            t.send("Q", "Enter")
            status = t.wait_dead()
            checks.check(status == 0, label + ": Quit ends with status 0", "status %r" % status)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    prog = find_program("jobcost")
    build = os.environ.get("COSTREL_BINARY_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    data = os.path.join(build or "", "data", "example", "jobcost")
    if not os.path.isdir(data):
        skip("the example data set has not been built under %s" % data)
    run_side_by_side([lambda term=term: walk(term, prog, data) for term in TERMS])
    checks.finish()


if __name__ == "__main__":
    main()
