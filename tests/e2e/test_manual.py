#!/usr/bin/env python3
"""End-to-end run of jobcost-manual and timecost-manual in tmux.

Each manual is started with a short page pause; the test reads topic A page
by page, opens the browse help menu and its summary of commands, goes back,
answers the quit question and sees the manual end with status 0. Every
screen on the way is compared whole, and every character of the menu and of
the pages shows yellow on blue. A manual ended by SIGTERM while it waits for
a key gives the terminal back in its usual modes.

Usage: test_manual.py [build folder]. Exits 77 (skipped) when tmux or the
programs are missing.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (TmuxSession, find_program, program_pid, require_tmux,  # noqa: E402
                          screen_grid)

YELLOW_ON_BLUE = (11, 4)

JOBCOST_MENU = """\
 Costrel v4
A) Installing
B) Introduction
C) Reports
D) Examples on Disk
E) When to delete records
G) Year end Audits
H) Keeping Records and other hints
I) Indexes & Reindexing Data
L) Every debit has a credit
M) Whats on the disk
Z) Quit
1) Entering & Browsing Data (Separate help menu & screens)
2) Entering WIP Other notes
NB. You can print out the help pages by using the PrtSc key
Enter  key and return.
"""

JOBCOST_A1 = """\
A) INSTALLING

Costrel works on the data files of the folder you start it in, so your
entries live in a data folder of their own.  Never work on the only
copy of the supplied files: copy them into a working folder first.

The supplied files are installed with the programs, in the folder
share/costrel of the installation (/usr/local/share/costrel unless it
was installed elsewhere):
    example/jobcost   example entries, to try every report (page D)
    spare/jobcost     the same files empty, ready for real use
In a build from the source they are in build/data/example/jobcost and
build/data/spare/jobcost;  make demo  starts the program on a fresh
copy of the example files.

 << Press a key to continue or Prtsc to print page  >>
"""

JOBCOST_A2 = """\
A) Installing continued

No configuration file is needed.  The programs need a terminal:
  - at least 80 columns by 24 lines (25 show every row; a smaller one
    shows a request to enlarge it);
  - a UTF-8 locale (for example LANG=en_GB.UTF-8) so the frames and
    lines show as drawn (other locales get plainer lines);
  - colours; on a terminal with 8 colours bright text shows as bold,
    and without colour (NO_COLOR) reverse video and bold stand in.

Reports sent to the printer go where the PRN variable says:
    PRN=/home/me/reports.txt    appends them to that file
    PRN='|lp -o cpi=17'         prints them, condensed, on the printer
Without PRN they are appended to PRN.TXT in the data folder.
PRN_ENCODING=cp437 (the default) prints the PC's own characters, as a
DOS printer wants; PRN_ENCODING=utf-8 prints each as its Unicode
character, for a printer queue or an editor of today.  A printer that
fails is shown in an error window with the reason.

Do not let other programs change the data files while Costrel runs:
change them only through Costrel, or with dbutil when it is closed.

 << Press a key to continue or Prtsc to print page  >>
"""

JOBCOST_A3 = """\
A) Introduction continued

To set up for real use, make a data folder with a spare folder in it,
and copy the empty files into both:
    mkdir -p ~/wip/spare
    cp /usr/local/share/costrel/spare/jobcost/* ~/wip/
    cp /usr/local/share/costrel/spare/jobcost/* ~/wip/spare/
Then always start from the data folder:
    cd ~/wip
    jobcost-banner    the start panel: 1 is this manual, 2 the program
    jobcost-manual    this manual
    jobcost           the program
To answer the panel's question with 1 or 2, add this line to ~/.bashrc:
    alias 1=jobcost-manual 2=jobcost

First choose Options on the main menu and fill in the one record:
Option 1, your name, the numbers and the report type (page C).

 << Press a key to continue or Prtsc to print page  >>
"""

TIMECOST_MENU = """\
 Hourlet v1
A) Installing
B) Introduction
C) Reports
D) Examples on Disk
E) When to delete records
G) Year end Audits
H) Keeping Records and other hints
I) Indexes & Reindexing Data
L) Every debit has a credit
M) Whats on the disk
Z) Quit
1) Entering & Browsing Data (Separate help menu & screens)
2) Entering Time Other notes
NB. You can print out the help pages by using the PrtSc key
Enter  key and return.
"""

TIMECOST_A1 = """\
A) INSTALLING

Hourlet works on the data files of the folder you start it in, so your
time records live in a data folder of their own.  Never work on the
only copy of the supplied files: copy them into a working folder first.

The supplied files are installed with the programs, in the folder
share/costrel of the installation (/usr/local/share/costrel unless it
was installed elsewhere):
    example/timecost  example time sheets, to try every report (page D)
    spare/timecost    the same files empty, ready for real use
In a build from the source they are in build/data/example/timecost and
build/data/spare/timecost;  make demo-timecost  starts the program on a
fresh copy of the example files.

 << Press a key to continue or Prtsc to print page  >>
"""

TIMECOST_A2 = """\
A) Installing continued

No configuration file is needed.  The programs need a terminal:
  - at least 80 columns by 24 lines (25 show every row; a smaller one
    shows a request to enlarge it);
  - a UTF-8 locale (for example LANG=en_GB.UTF-8) so the frames and
    lines show as drawn (other locales get plainer lines);
  - colours; on a terminal with 8 colours bright text shows as bold,
    and without colour (NO_COLOR) reverse video and bold stand in.

Reports sent to the printer go where the PRN variable says:
    PRN=/home/me/reports.txt    appends them to that file
    PRN='|lp'                   prints them on the system's printer
Without PRN they are appended to PRN.TXT in the data folder.
PRN_ENCODING=cp437 (the default) prints the PC's own characters, as a
DOS printer wants; PRN_ENCODING=utf-8 prints each as its Unicode
character, for a printer queue or an editor of today.  A printer that
fails is shown in an error window with the reason.

Do not let other programs change the data files while Hourlet runs:
change them only through Hourlet, or with dbutil when it is closed.

 << Press a key to continue or Prtsc to print page  >>
"""

TIMECOST_A3 = """\
A) Introduction continued

To set up for real use, make a data folder with a spare folder in it,
and copy the empty files into both:
    mkdir -p ~/time/spare
    cp /usr/local/share/costrel/spare/timecost/* ~/time/
    cp /usr/local/share/costrel/spare/timecost/* ~/time/spare/
Then always start from the data folder:
    cd ~/time
    timecost-banner   the start panel: 1 is this manual, 2 the program
    timecost-manual   this manual
    timecost          the program
To answer the panel's question with 1 or 2, add this line to ~/.bashrc:
    alias 1=timecost-manual 2=timecost

First enter your employees with their rates (Names on the main menu),
then check the one options record (Options; page C).

 << Press a key to continue or Prtsc to print page  >>
"""

BROWSE_MENU = """\
Help Menu.. Editing and using browse facility
B) Introduction
C) Entry Areas
D) Menu Selections
E) Scrolling
F) Help
G) Modify Menu
H) Add Menu
I) Position Menu
J) Find Menu
K) Edit/Browse Switch
L) Exiting Browse
M) Error Messages
N) Summary of Commands
Z) Return to main menu
NB. You can print out the help pages by using the PrtSc key
Enter  key and return.
"""

BROWSE_N1 = """\
N)  Summary of Commands >>

Command keys (or Alt with the letter):

  A   Add a blank record.
  B   Move to the bottom database record.
  C   Add a record by copying the current record.
  D   Mark the current record for deletion.
  E   Switch to the edit screen if possible.
  F   Find a record.
  H   Display the help screen.
  M   Modify the current record.
  R   Enter a record to move to.

 << Press a key to continue or Prtsc to print page  >>
"""

BROWSE_N2 = """\
 N ) continued

  S   Select a record ordering index.
  T   Move to the top database record.
  U   Remove the deletion mark from the current record.
  Z   Switch to the browse screen if possible.
  X   Exit.

  PgUp or PgDn         Move up/down one screen of records.
  Up or Down Arrow     Move to the previous/next record.

 << Press a key to continue or Prtsc to print page  >>
"""

BACK_QUESTION = """\
Do you want to return to main menu Y or N ?
"""

QUIT_QUESTION = """\
Do you want to quit program Y or N  ?
"""


# The manuals, with the screens that differ between them.
MANUALS = [
    ("jobcost-manual", JOBCOST_MENU, [JOBCOST_A1, JOBCOST_A2, JOBCOST_A3]),
    ("timecost-manual", TIMECOST_MENU, [TIMECOST_A1, TIMECOST_A2, TIMECOST_A3]),
]


def colours_shown(t):
    """The (foreground, background) pairs of the characters on the screen."""
    return {cell[1] for row in screen_grid(t) for cell in row if cell and cell[0] != " "}


def run_manual(binary, menu, topic_a):
    with TmuxSession(binary, env={"COSTREL_PAUSE_SCALE": "0.1"}) as t:
        t.wait_screen(menu, "the main menu")
        assert colours_shown(t) == {YELLOW_ON_BLUE}, "the menu is not all yellow on blue"

        # A) Installing, typed in lower case: three pages, each with its prompt.
        t.send("a", "Enter")
        for n, page in enumerate(topic_a, 1):
            t.wait_screen(page, "page %d of topic A" % n)
            assert colours_shown(t) == {YELLOW_ON_BLUE}, "page %d is not all yellow on blue" % n
            t.send("Space")
        t.wait_screen(menu, "the main menu after topic A")

        # The browse help menu, its summary of commands, then back.
        t.send("1", "Enter")
        t.wait_screen(BROWSE_MENU, "the browse help menu")
        t.send("n", "Enter")
        t.wait_screen(BROWSE_N1, "the summary of commands")
        t.send("Space")
        t.wait_screen(BROWSE_N2, "the summary of commands continued")
        t.send("Space")
        t.wait_screen(BROWSE_MENU, "the browse help menu after the summary")
        t.send("o", "Enter")
        t.wait_screen(BACK_QUESTION, "the question on going back")
        t.send("y")
        t.wait_screen(menu, "the main menu again")

        # A key with no entry: the quit question; Y ends the program.
        t.send("f", "Enter")
        t.wait_screen(QUIT_QUESTION, "the quit question")
        t.send("y")
        status = t.wait_dead()
        assert status == 0, "exit status %d" % status


def killed_manual_restores_terminal(binary):
    """SIGTERM while the manual waits for a key in raw mode leaves the
    terminal with line editing and echo back on."""
    fd, modes_file = tempfile.mkstemp(prefix="costrel-stty-")
    os.close(fd)
    try:
        command = "%s; stty -a > %s" % (binary, modes_file)
        with TmuxSession(command, env={"COSTREL_PAUSE_SCALE": "0"}) as t:
            t.wait_screen(JOBCOST_MENU, "the main menu")
            t.send("a", "Enter")
            t.wait_screen(JOBCOST_A1, "the first page")
            os.kill(program_pid(t), 15)
            t.wait_dead()
        with open(modes_file) as f:
            modes = f.read().split()
        assert "icanon" in modes and "echo" in modes, "terminal modes not restored: %r" % modes
    finally:
        os.unlink(modes_file)


def main():
    require_tmux()
    for name, menu, topic_a in MANUALS:
        run_manual(find_program(name), menu, topic_a)
        print("ok " + name)
    killed_manual_restores_terminal(find_program("jobcost-manual"))
    print("ok terminal restored after SIGTERM")
    return 0


if __name__ == "__main__":
    sys.exit(main())
