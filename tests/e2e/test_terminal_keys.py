#!/usr/bin/env python3
"""Keys as real terminals send them, decoded into PC key codes.

keydemo runs in tmux under each of the terminal types users meet
(xterm-256color, xterm, screen, linux). The bytes of each key are written raw
into the terminal in one burst, in every form terminals use for it: F1-F4 as
"ESC O P" (xterm, screen), "ESC [ 11 ~" (PuTTY, rxvt) and "ESC [ [ A" (the
Linux console); Home and End as "ESC [ H", "ESC [ 1 ~", "ESC O H", "ESC [ 7 ~";
Alt letters Esc-prefixed or with the meta bit; Backspace as 7Fh or 08h;
Ctrl-C, Ctrl-S and Ctrl-Q as keys; UTF-8. The code keydemo logs for each is
checked against the PC code; a key whose bytes arrive in pieces is joined
within the Esc wait (ESCDELAY), and a lone Esc is taken once it is over.
Whatever the terminal type says in its own
terminfo entry, the forms of the other terminals must still decode: a user's
TERM is often not the terminal they sit at.

Usage: test_terminal_keys.py [build folder]; exits 77 (skipped) without tmux
or keydemo.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (Checks, TmuxSession, find_program, require_tmux,  # noqa: E402
                          run_side_by_side, send_bytes)

TERMS = ["xterm-256color", "xterm", "screen", "linux"]
ESC = b"\x1b"

# (what the key is, the bytes sent, the code keydemo must log; None: no key,
# the byte sequence is refused with the bell)
KEYS = [
    ("F1 xterm", ESC + b"OP", 0x3B00),
    ("F1 PuTTY", ESC + b"[11~", 0x3B00),
    ("F1 Linux console", ESC + b"[[A", 0x3B00),
    ("F2 xterm", ESC + b"OQ", 0x3C00),
    ("F2 PuTTY", ESC + b"[12~", 0x3C00),
    ("F2 Linux console", ESC + b"[[B", 0x3C00),
    ("F3 xterm", ESC + b"OR", 0x3D00),
    ("F3 PuTTY", ESC + b"[13~", 0x3D00),
    ("F3 Linux console", ESC + b"[[C", 0x3D00),
    ("F4 xterm", ESC + b"OS", 0x3E00),
    ("F4 PuTTY", ESC + b"[14~", 0x3E00),
    ("F4 Linux console", ESC + b"[[D", 0x3E00),
    ("F5", ESC + b"[15~", 0x3F00),
    ("F5 Linux console", ESC + b"[[E", 0x3F00),
    ("F6", ESC + b"[17~", 0x4000),
    ("F7", ESC + b"[18~", 0x4100),
    ("F8", ESC + b"[19~", 0x4200),
    ("F9", ESC + b"[20~", 0x4300),
    ("Shift-F1 xterm", ESC + b"[1;2P", 0x5400),
    ("Home CSI H", ESC + b"[H", 0x4700),
    ("Home CSI 1~", ESC + b"[1~", 0x4700),
    ("Home SS3 H", ESC + b"OH", 0x4700),
    ("Home rxvt", ESC + b"[7~", 0x4700),
    ("End CSI F", ESC + b"[F", 0x4F00),
    ("End CSI 4~", ESC + b"[4~", 0x4F00),
    ("End SS3 F", ESC + b"OF", 0x4F00),
    ("End rxvt", ESC + b"[8~", 0x4F00),
    ("Ctrl-Home", ESC + b"[1;5H", 0x7700),
    ("Ctrl-End", ESC + b"[1;5F", 0x7500),
    ("Up", ESC + b"[A", 0x4800),
    ("Up application mode", ESC + b"OA", 0x4800),
    ("Ins", ESC + b"[2~", 0x5200),
    ("Del", ESC + b"[3~", 0x5300),
    ("PgUp", ESC + b"[5~", 0x4900),
    ("PgDn", ESC + b"[6~", 0x5100),
    ("Shift-Tab", ESC + b"[Z", 0x0F00),
    ("Alt-X as Esc x", ESC + b"x", 0x2D00),
    ("Alt-A as Esc A", ESC + b"A", 0x1E00),
    ("Alt-Q as Esc q", ESC + b"q", 0x1000),
    ("Alt-M as Esc m", ESC + b"m", 0x3200),
    ("Alt-O as Esc O, which starts sequences too", ESC + b"O", 0x1800),
    ("Alt-[ as Esc [, which starts sequences too", ESC + b"[", 0x1A00),
    ("Alt-X with the meta bit", b"\xf8", 0x2D00),
    ("Alt-A with the meta bit (a UTF-8 lead byte alone)", b"\xe1", 0x1E00),
    ("Alt-1 as Esc 1", ESC + b"1", 0x7800),
    ("Ctrl-Left xterm", ESC + b"[1;5D", 0x7300),
    ("Ctrl-Right xterm", ESC + b"[1;5C", 0x7400),
    ("Ctrl-Left rxvt", ESC + b"Od", 0x7300),
    ("Ctrl-PgDn", ESC + b"[6;5~", 0x7600),
    ("keypad Enter in application mode", ESC + b"OM", 0x000D),
    ("keypad 1 in application mode", ESC + b"Oq", 0x0031),
    ("a focus report (not a key)", ESC + b"[I", None),
    ("a mouse report (not a key)", ESC + b"[<0;10;5M", None),
    ("an unknown function key", ESC + b"[99~", None),
    ("Esc alone", ESC, 0x001B),
    ("Backspace as DEL", b"\x7f", 0x0008),
    ("Backspace as BS", b"\x08", 0x0008),
    ("Enter", b"\r", 0x000D),
    ("Enter as line feed", b"\n", 0x000D),
    ("Tab", b"\t", 0x0009),
    ("Ctrl-Space as NUL", b"\x00", 0x0300),
    ("Ctrl-C", b"\x03", 0x0003),
    ("Ctrl-S", b"\x13", 0x0013),
    ("Ctrl-Q", b"\x11", 0x0011),
    ("pound sign in UTF-8", "£".encode(), 0x009C),
    ("euro sign (not in code page 437)", "\u20ac".encode(), None),
    ("a plain letter after the refused one", b"k", 0x006B),
]

# Keys typed ahead arrive in one read; they must come out whole and in order.
TYPED_AHEAD = (ESC + b"OP" + ESC + b"[11~" + b"z" + ESC + b"[[B" + ESC + b"x",
               [0x3B00, 0x3B00, 0x007A, 0x3C00, 0x2D00])

# Bytes of one key that arrive in pieces (a slow link): (ESCDELAY or None
# for the default wait, the pieces, sent 0.3 s apart, the codes logged).
SPLIT = [
    (None, [ESC, b"x"], [0x001B, 0x0078]),          # the default wait is short: Esc, then x
    ("1500", [ESC, b"x"], [0x2D00]),                # a long wait joins them: Alt-X
    ("1500", [ESC + b"[1", b"1~"], [0x3B00]),       # a sequence split in two: F1
    ("1500", [ESC + b"O", b"H"], [0x4700]),         # Home in application mode, split
]

LOG_LINE = re.compile(r"^\s*(\d+)  ([0-9A-F]{4})h")

checks = Checks()


def log(t):
    """The key log's entries on the screen: {count: code}."""
    out = {}
    for row in t.rows()[2:11]:
        m = LOG_LINE.match(row[42:78])
        if m:
            out[int(m.group(1))] = int(m.group(2), 16)
    return out


def wait_log(t, upto, timeout=2.0):
    """Waits for the log to reach entry `upto`; returns the log then."""
    deadline = time.time() + timeout
    while True:
        entries = log(t)
        if entries and max(entries) >= upto:
            # a late part of a burst may still be on its way
            time.sleep(0.05)
            return log(t)
        if time.time() > deadline:
            return entries
        time.sleep(0.03)


def bell_seen(t):
    return t._tmux(["display-message", "-p", "-t", t.name, "#{window_bell_flag}"],
                   capture=True).decode().strip() == "1"


def walk(term, prog):
    label = "TERM=" + term
    with TmuxSession(prog, env={"TERM": term}) as t:
        t.wait_for("Press keys")
        count = 0
        for what, data, code in KEYS:
            send_bytes(t, data)
            if code is None:
                time.sleep(0.3)
                entries = log(t)
                extra = {n: c for n, c in entries.items() if n > count}
                checks.check(not extra, "%s: %s gives no key" % (label, what),
                             "logged %s" % {n: "%04Xh" % c for n, c in extra.items()})
                count = max([count] + list(entries))
                continue
            entries = wait_log(t, count + 1)
            got = entries.get(count + 1)
            last = max([count] + list(entries))
            checks.check(got == code and last == count + 1,
                         "%s: %s (%s) gives %04Xh" % (label, what, data, code),
                         "logged %s" % ", ".join("%04Xh" % entries[n]
                                                 for n in range(count + 1, last + 1)
                                                 if n in entries) or "nothing")
            count = last

        data, codes = TYPED_AHEAD
        send_bytes(t, data)
        entries = wait_log(t, count + len(codes))
        got = [entries.get(count + 1 + i) for i in range(len(codes))]
        checks.check(got == codes, "%s: keys typed ahead in one burst come out in order" % label,
                     "logged %s" % ["%04Xh" % c if c is not None else None for c in got])
        count = max([count] + list(entries))

        send_bytes(t, ESC + b"[21~")
        status = t.wait_dead()
        checks.check(status == 0, "%s: F10 (ESC [ 21 ~) ends keydemo with status 0" % label,
                     "status %r" % status)


def split_walk(prog, delay, pieces, codes):
    label = "ESCDELAY=%s: %s in pieces" % (delay or "unset", b" + ".join(pieces))
    with TmuxSession(prog, env={"ESCDELAY": delay} if delay else None) as t:
        t.wait_for("Press keys")
        for n, piece in enumerate(pieces):
            if n:
                time.sleep(0.3)
            send_bytes(t, piece)
        entries = wait_log(t, len(codes), timeout=4)
        time.sleep(0.2 if delay is None else 1.8)  # a stray key of the last piece shows
        entries = log(t)
        got = [entries[n] for n in sorted(entries)]
        checks.check(got == codes, label + " gives %s" % ["%04Xh" % c for c in codes],
                     "logged %s" % ["%04Xh" % c for c in got])
        send_bytes(t, ESC + b"[21~")
        t.wait_dead()


def lone_esc_waits(prog):
    """With a long ESCDELAY a lone Esc is taken only once the wait is over."""
    with TmuxSession(prog, env={"ESCDELAY": "1500"}) as t:
        t.wait_for("Press keys")
        send_bytes(t, ESC)
        time.sleep(0.6)
        early = log(t)
        late = wait_log(t, 1, timeout=4)
        checks.check(not early and late.get(1) == 0x001B,
                     "ESCDELAY=1500: a lone Esc is logged after the wait, not before",
                     "at 0.6 s %s, later %s" % (early, late))
        send_bytes(t, ESC + b"[21~")
        t.wait_dead()


def c_locale(prog):
    """With the locale plain C the terminal's UTF-8 is still read as such."""
    with TmuxSession(prog, env={"LC_ALL": "C", "LANG": "C"}) as t:
        t.wait_for("Press keys")
        send_bytes(t, "\u00a3".encode())
        entries = wait_log(t, 1)
        checks.check(entries.get(1) == 0x009C, "LC_ALL=C: the pound sign in UTF-8 gives 009Ch",
                     "logged %s" % entries)
        send_bytes(t, ESC + b"[21~")
        t.wait_dead()


def bell_walk(prog):
    """A byte sequence that is no key rings the bell (and a plain key
    does not)."""
    with TmuxSession(prog) as t:
        t.wait_for("Press keys")
        send_bytes(t, b"k")
        t.wait_for("006Bh")
        quiet = not bell_seen(t)
        send_bytes(t, "€".encode())
        deadline = time.time() + 2
        while not bell_seen(t) and time.time() < deadline:
            time.sleep(0.05)
        checks.check(quiet and bell_seen(t), "a character outside code page 437 rings the bell")
        send_bytes(t, ESC + b"[21~")
        t.wait_dead()


def main():
    require_tmux()
    prog = find_program("keydemo")
    run_side_by_side([lambda term=term: walk(term, prog) for term in TERMS]
                     + [lambda: bell_walk(prog), lambda: lone_esc_waits(prog), lambda: c_locale(prog)]
                     + [lambda c=c: split_walk(prog, *c) for c in SPLIT])
    checks.finish()


if __name__ == "__main__":
    main()
