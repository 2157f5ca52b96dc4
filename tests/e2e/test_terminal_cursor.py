#!/usr/bin/env python3
"""The cursor's shape in entry fields: a block while inserting, an underline
while overwriting, and the user's own shape back at exit.

jobcost runs in tmux with its output also copied to a file (pipe-pane), so
the test reads the very bytes the terminal received: in the options form
the cursor starts as an underline (typing overwrites), Ins makes it a block
and Ins again an underline; leaving the program sends the request for the
terminal's default shape, after every other shape. Under TERM=linux (whose
console knows no such request) none is sent.

Usage: test_terminal_cursor.py [build folder]; exits 77 (skipped) without
tmux or the programs.
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import WAIT, Checks, TmuxSession, find_program, require_tmux  # noqa: E402

checks = Checks()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def wait_until(pred, timeout=WAIT):
    """Waits for pred; a terminal that is sent no shapes is given a second
    for each."""
    deadline = time.time() + (timeout if expected_shapes or timeout != WAIT else 1.0)
    while not pred() and time.time() < deadline:
        time.sleep(0.05)


expected_shapes = True


def run(prog, data, term):
    """The DECSCUSR shapes jobcost sends, in order, through a session of the
    options form with Ins pressed twice; and its exit status."""
    work = tempfile.mkdtemp(prefix="costrel-cursor-")
    try:
        for name in os.listdir(data):
            shutil.copy(os.path.join(data, name), work)
        raw = os.path.join(work, "terminal.out")
        # The program starts once its output is being recorded: its first
        # refresh already shows the cursor.
        with TmuxSession("sleep 1; TERM=%s %s" % (term, prog), cwd=work) as t:
            t._tmux(["pipe-pane", "-o", "-t", t.name, "cat >> %s" % raw])
            t.wait_for("Use cursor keys")
            t.send("Enter")
            t.wait_for("There should be only one option entry")
            # Each key goes once the shape before it has come, however slow
            # the machine.
            shapes = lambda: re.findall(rb"\x1b\[(\d*) q", read(raw))
            t.send("M")
            # The record's fields turn light grey once the edit has begun.
            wait_until(lambda: t.cells()[5][2].bg == 7, timeout=30)
            t.send("IC")
            wait_until(lambda: len(shapes()) >= 2)
            t.send("IC")
            wait_until(lambda: len(shapes()) >= 3)
            t.send("Escape")
            time.sleep(0.3)
            t.send("X")
            t.wait_for("Use cursor keys")
            t.send("Escape")
            status = t.wait_dead()
            # pipe-pane copies the last bytes on its own time, after the exit.
            wait_until(lambda: len(shapes()) >= 4)
        return re.findall(rb"\x1b\[(\d*) q", read(raw)), status
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    require_tmux()
    prog = find_program("jobcost")
    build = os.environ.get("COSTREL_BINARY_DIR") or sys.argv[1]
    data = os.path.join(build, "data", "example", "jobcost")
    shapes, status = run(prog, data, "xterm-256color")
    checks.check(shapes == [b"3", b"1", b"3", b"0"],
                 "xterm: underline, block on Ins, underline on Ins again, the default at exit",
                 "sent: %r" % shapes)
    checks.check(status == 0, "xterm: exit status 0", "status %r" % status)
    global expected_shapes
    expected_shapes = False
    shapes, status = run(prog, data, "linux")
    checks.check(shapes == [], "linux: no cursor shape sent", "sent: %r" % shapes)
    checks.finish()


if __name__ == "__main__":
    main()
