#!/usr/bin/env python3
"""End-to-end run of keydemo in a real terminal (tmux): the terminal backend
draws code page 437 box characters and the PC colours, decodes the keys a
terminal sends into PC key codes, asks for a larger terminal when it is too
small, and restores the terminal on SIGTERM.

Usage: test_keydemo.py [build folder]; exits 77 (skipped) without tmux.
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, find_program, require_tmux, shown_colour  # noqa: E402

YELLOW, BLUE, LIGHT_GREY, BLACK = 11, 4, 7, 0

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def check_boxes(t, label):
    rows = t.rows()
    check(rows[1].startswith("  \u2554") and "\u2557" in rows[1], label + ": double box top corners")
    check(rows[11].startswith("  \u255a") and "\u255d" in rows[11], label + ": double box bottom corners")
    check("\u2551  Press keys" in rows[3], label + ": double box side")
    check("\u250c" in rows[1] and "\u2510" in rows[1] and "\u2502" in rows[2], label + ": single box")
    check("\u00a3 \u00e9 \u2591\u2592\u2593" in rows[13] and "\u263a \u2665" in rows[13], label + ": CP437 glyphs")


def check_colours(t, label, eight_colours):
    cells = t.cells()
    edge = cells[2][2]        # the double box's left edge
    inside = cells[3][5]      # text inside it
    log = cells[2][41]        # the log box's left edge
    check(edge.ch == "\u2551" and shown_colour(edge) == (YELLOW, BLUE), label + ": yellow on blue border %r" % (edge,))
    check(shown_colour(inside) == (YELLOW, BLUE), label + ": yellow on blue text %r" % (inside,))
    check(log.ch == "\u2502" and shown_colour(log) == (LIGHT_GREY, BLACK), label + ": light grey on black %r" % (log,))
    if eight_colours:
        check(edge.bold and edge.fg == 3, label + ": bright yellow drawn as bold yellow %r" % (edge,))


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def main():
    require_tmux()
    prog = find_program("keydemo")

    # A terminal with 256 colours (tmux's own entry).
    with TmuxSession(prog) as t:
        t.wait_for("Press keys")
        check_boxes(t, "256 colours")
        check_colours(t, "256 colours", eight_colours=False)

        expected = [("F1", "3B00h"), ("BTab", "0F00h"), ("M-x", "2D00h"), ("C-Home", "7700h"),
                    ("NPage", "5100h"), ("£", "009Ch"), ("Escape", "001Bh")]
        for n, (key, code) in enumerate(expected, 1):
            if key == "£":
                t.send_text(key)
            else:
                t.send(key)
            line = "%3d  %s" % (n, code)
            try:
                t.wait_for(line, timeout=3)
                check(True, "key %s gives %s" % (key, code))
            except AssertionError as e:
                check(False, "key %s gives %s\n%s" % (key, code, e))
        rows = t.rows()
        check(not any("%3d  " % (len(expected) + 1) in r for r in rows), "no stray keys after the sequences")

        # Too small: one line asking for more room; large enough again: all back.
        t.resize(60, 20)
        try:
            t.wait_for("Please enlarge the terminal", timeout=3)
            check(True, "a small terminal shows the request to enlarge it")
        except AssertionError as e:
            check(False, "a small terminal shows the request to enlarge it\n%s" % e)
        t.resize(80, 25)
        t.wait_for("Press keys", timeout=3)
        check_boxes(t, "after the resize")

        t.send("F10")
        status = t.wait_dead()
        check(status == 0, "F10 ends with status 0 (got %r)" % (status,))

    # A terminal with 8 colours: bright foregrounds become bold.
    with TmuxSession(prog, env={"TERM": "screen"}) as t:
        t.wait_for("Press keys")
        check_colours(t, "8 colours", eight_colours=True)
        t.send("F10")
        t.wait_dead()

    # SIGTERM and SIGHUP: the program ends by the signal and the terminal is
    # usable again.
    shell = ("%s; echo status=$?; stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e -icanon -e -echo"
             " | tr '\\n' ' '; echo; sleep 30" % prog)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        name = signal.Signals(sig).name
        with TmuxSession(shell) as t:
            t.wait_for("Press keys")
            kids = children(t.pane_pid())
            check(len(kids) == 1, "found the program's process")
            if not kids:
                continue
            os.kill(kids[0], sig)
            try:
                s = t.wait_for("status=", timeout=5)
                check("status=%d" % (128 + sig) in s, "%s ends the program by the signal" % name)
                time.sleep(0.3)
                s = t.screen()
                check("icanon echo" in s,
                      "after %s the terminal is back in its normal mode: %s" % (name, s.strip().splitlines()[-1]))
            except AssertionError as e:
                check(False, "%s ends the program\n%s" % (name, e))

    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
