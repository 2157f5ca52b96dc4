#!/usr/bin/env python3
"""Browses the demo table in a real terminal (tmux) with browsedemo: pages,
modifies a record, adds one, finds one, leaves, and reads DEMO.DBF back to
see that the file holds the changes.

Usage: test_browser_e2e.py <path of browsedemo>. Exits 77 (skipped) when
tmux is not installed."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SOCKET = "browser_e2e_%d" % os.getpid()


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET] + list(args), check=check,
                          capture_output=True, text=True)


def screen():
    return tmux("capture-pane", "-p", "-t", "demo").stdout


def cursor():
    out = tmux("display-message", "-p", "-t", "demo", "#{cursor_y} #{cursor_x}").stdout
    y, x = out.split()
    return int(y), int(x)


def wait_for(text, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        s = screen()
        if text in s:
            return s
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, screen()))


def settle():
    """Waits until the screen stops changing."""
    last = screen()
    for _ in range(100):
        time.sleep(0.1)
        now = screen()
        if now == last:
            return now
        last = now
    return last


def keys(*k):
    tmux("send-keys", "-t", "demo", *k)
    settle()


def typed(text):
    tmux("send-keys", "-t", "demo", "-l", text)
    settle()


def read_dbf(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 4)[0]
    header, reclen = struct.unpack_from("<HH", data, 8)
    fields = []
    pos = 32
    while data[pos] != 0x0D:
        name = data[pos:pos + 11].split(b"\0")[0].decode("ascii")
        length = data[pos + 16]
        fields.append((name, length))
        pos += 32
    rows = []
    for n in range(count):
        rec = data[header + n * reclen: header + (n + 1) * reclen]
        off = 1
        row = {"_deleted": rec[0:1] == b"*"}
        for name, length in fields:
            row[name] = rec[off:off + length].decode("cp437").rstrip()
            off += length
        rows.append(row)
    return rows


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="browser_e2e_")
    try:
        tmux("new-session", "-d", "-s", "demo", "-x", "80", "-y", "25", "-c", work,
             "env TERM=xterm-256color COSTREL_PAUSE_SCALE=0 " + program)
        s = wait_for("DEMO.DBF")
        wait_for("Abbey Close fencing")
        s = settle()
        lines = s.splitlines()
        # Name order: the first record row (screen row 5) is Abbey Close.
        assert "Abbey Close fencing" in lines[5], s
        assert "Station car park" in lines[12], s

        # The help box lists the command keys and goes on any key.
        keys("H")
        s = wait_for("Display this help screen.")
        assert "X  Exit." in s, s
        keys("Space")
        assert "Display this help screen." not in screen()

        # Paging: the first PgDn puts the cursor on the last shown row.
        keys("PageDown")
        assert cursor()[0] == 12, cursor()
        keys("PageUp")
        assert cursor()[0] == 5, cursor()

        # Alt with a letter runs the command as the letter does.
        keys("M-b")
        assert cursor()[0] == 12, cursor()
        keys("M-t")
        assert cursor()[0] == 5, cursor()

        # Modify the top record (INV006): the reference becomes EDT006.
        keys("M")
        typed("EDT")
        for _ in range(4):
            keys("Enter")
        s = settle()
        assert "EDT006" in s.splitlines()[5], s

        # Add a blank record; in name order it becomes the first row.
        keys("A")
        typed("NEW001")
        keys("Enter")
        typed("Aardvark Lane")
        for _ in range(3):
            keys("Enter")
        s = settle()
        assert "Aardvark Lane" in s, s

        # Find by the name index: Quay warehouse stands on the top row.
        keys("F")
        wait_for("Find Index:")
        typed("Quay")
        keys("Enter")
        s = settle()
        assert "Quay warehouse" in s.splitlines()[5], s

        # Delete marks the record found: an asterisk left of its row.
        keys("D")
        assert screen().splitlines()[5][2] == "*", screen()

        # A find past the end shows its box with the text entered.
        keys("F")
        wait_for("Find Index:")
        typed("Zzz")
        keys("Enter")
        s = wait_for("The end of the file was reached finding data:")
        assert "Zzz" in s, s
        keys("Space")

        tmux("send-keys", "-t", "demo", "X")  # the program ends: no settling
        end = time.time() + 10
        while tmux("has-session", "-t", "demo", check=False).returncode == 0:
            if time.time() > end:
                raise AssertionError("browsedemo did not end:\n" + screen())
            time.sleep(0.05)

        rows = read_dbf(os.path.join(work, "DEMO.DBF"))
        refs = [r["REF"] for r in rows]
        assert len(rows) == 9, refs
        assert "EDT006" in refs and "INV006" not in refs, refs
        new = [r for r in rows if r["REF"] == "NEW001"]
        assert new and new[0]["NAME"] == "Aardvark Lane", rows
        quay = [r for r in rows if r["NAME"] == "Quay warehouse"]
        assert quay and quay[0]["_deleted"], rows
        assert sum(r["_deleted"] for r in rows) == 1, rows
        print("browser end-to-end: ok")
        return 0
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
