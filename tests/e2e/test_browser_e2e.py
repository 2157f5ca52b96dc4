#!/usr/bin/env python3
"""Browses the demo table in a real terminal (tmux) with browsedemo: pages,
modifies a record, adds one, finds one, leaves, and reads DEMO.DBF back to
see that the file holds the changes.

Usage: test_browser_e2e.py <path of browsedemo>. Exits 77 (skipped) when
tmux is not installed."""

import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import TmuxSession, require_tmux  # noqa: E402

HELP = "H  Display this help screen."
# The browse as it opens, in name order.
FIRST = """\
 Help   Modify   Add   Position   Find   Edit     Exit
╔═══════════════════════════════════DEMO.DBF═══════════════════════════════════╗
║                                                                              ║
║  REF         NAME                  AMOUNT      DATE                          ║
║                                                                              ║
║  INV006      Abbey Close fencing        62.40  02/04/91                      ║
║  INV005      Bridge Road drains        990.00  18/03/91                      ║
║  INV003      Church roof repair       4100.00  11/02/91                      ║
║  INV001      Harbour Street works     1250.00  14/01/91                      ║
║  INV008      Kings Row offices        2210.75  07/05/91                      ║
║  INV002      Mill Lane extension       830.50  03/02/91                      ║
║  INV007      Quay warehouse          15300.00  19/04/91                      ║
║  INV004      Station car park          275.25  05/03/91                      ║
""" + "║                                           .      /  /                        ║\n" * 10 + """\
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
"""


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
    require_tmux()
    work = tempfile.mkdtemp(prefix="browser_e2e_")
    t = TmuxSession(program, cwd=work, env={"TERM": "xterm-256color", "COSTREL_PAUSE_SCALE": "0"})
    try:
        def shows(lines, what):
            """Waits for the whole screen to be these lines."""
            want = "\n".join(lines)
            return t.wait_until(lambda s: s.rstrip("\n") == want, what + "\n" + want)

        first = FIRST.rstrip("\n").split("\n")
        shows(first, "the browse in name order")

        # The help box lists the command keys and goes on any key.
        t.send("H")
        s = t.wait_for(HELP)
        assert "X  Exit." in s, s
        t.send("Space")
        shows(first, "the browse again once the help box has gone")

        # Paging: the first PgDn puts the cursor on the last shown row.
        for key, y in (("PageDown", 12), ("PageUp", 5),
                       # Alt with a letter runs the command as the letter does.
                       ("M-b", 12), ("M-t", 5)):
            t.send(key)
            t.wait_until(lambda s: t.cursor()[0] == y, "the cursor on row %d after %s" % (y, key))

        # Modify the top record (INV006): the reference becomes EDT006.
        t.send("M")
        t.send_text("EDT")
        t.send(*["Enter"] * 4)
        edited = first[:5] + ["║  EDT006      Abbey Close fencing        62.40  02/04/91                      ║"] \
            + first[6:]
        shows(edited, "EDT006 on the top row")

        # Add a blank record; in name order it becomes the first row.
        t.send("A")
        t.send_text("NEW001")
        t.send("Enter")
        t.send_text("Aardvark Lane")
        t.send(*["Enter"] * 3)
        added = edited[:5] + ["║  NEW001      Aardvark Lane                .      /  /                        ║"] \
            + edited[5:14] + edited[15:]
        shows(added, "the new record first in name order")

        # Find by the name index: Quay warehouse stands on the top row.
        t.send("F")
        t.wait_for("Find Index:")
        t.send_text("Quay")
        t.send("Enter")
        quay = "  INV007      Quay warehouse          15300.00  19/04/91                      "
        found = added[:5] + added[12:14] + [added[14]] * 16 + added[23:]
        assert found[5] == "║" + quay + "║", found
        shows(found, "Quay warehouse on the top row")

        # Delete marks the record found: an asterisk left of its row.
        t.send("D")
        deleted = found[:5] + ["║ *" + quay[2:] + "║"] + found[6:]
        shows(deleted, "the deletion mark on the top row")

        # A find past the end shows its box with the text entered.
        t.send("F")
        t.wait_for("Find Index:")
        t.send_text("Zzz")
        t.send("Enter")
        box = ["╔══ The end of the file was reached finding data: ══╗",
               "║                                                   ║",
               "║  Zzz                                              ║",
               "║                                                   ║",
               "╚═══════════════════════════════════════════════════╝"]
        shows(deleted[:10] + [r[:14] + b + r[14 + len(b):] for r, b in zip(deleted[10:15], box)]
              + deleted[15:], "the end-of-file box with Zzz")
        t.send("Space")
        shows(deleted, "the browse once the box has gone")

        t.send("X")
        assert t.wait_dead() == 0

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
        t.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
