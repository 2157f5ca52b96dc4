// The terminal backend: shows video memory on a real terminal through
// ncursesw and reads its keys.
//
// Programs call plat_terminal_start() once at the top of main. Without it
// (in every test) the platform stays headless: video memory is plain memory
// and keys come from the script of keys.h. The terminal is restored by
// plat_exit(), by a normal return from main, on every terminating signal
// (see exit.h), and on a crash (SIGSEGV, SIGABRT...).
//
// When standard output is redirected to a file or a pipe, the screen is drawn
// on the controlling terminal (/dev/tty) and keys are read from it.
#pragma once

// Starts the ncursesw backend. Returns 0, or -1 when there is no terminal to
// draw on (the platform then stays headless). A $TERM without a terminfo
// entry here is drawn as xterm, with a note on standard error; a type that
// cannot place the cursor (dumb) ends the program with a message on standard
// error and exit status 1.
int plat_terminal_start();

// The mouse: on by default where the terminal reports it (its terminfo
// entry has kmous, or it is of the xterm family), in SGR 1006 form; off
// with false here (--no-mouse) or COSTREL_MOUSE=0, so that the terminal's
// own selection works without Shift. Call before plat_terminal_start().
void plat_terminal_mouse(bool on);
