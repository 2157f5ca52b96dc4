// The DOS console stand-in used by the manual viewer and the banner.
//
// These programs use no windows: they write text to the console with a
// current text attribute, clear the screen in that attribute, and read keys.
// Output goes to a sink chosen by con_open():
//   - CON_STDOUT: standard output (the manual). On a terminal the attribute
//     becomes ANSI colour and a clear becomes the terminal's erase; into a
//     file or pipe the text is written plain (UTF-8) and a clear is a form
//     feed, so a redirected manual reads as pages.
//   - CON_TERMINAL: the controlling terminal /dev/tty even when standard
//     output is redirected (the banner), falling back to standard output
//     when there is no terminal.
// Text is code page 437: every byte is written as its Unicode glyph in
// UTF-8, except CR, LF, BS, BEL and TAB, which keep their console meaning.
//
// Input: con_getchar() is the C runtime's line-buffered standard input (the
// user types a line with echo and Enter); con_getch() and con_getche() read
// one key from the console in raw mode, without and with echo. Keys typed
// while the program is busy are kept, in order, for the next read.
//
// Order of calls: con_open() first (optional: the first output opens
// CON_STDOUT), then any output and input; con_close() last, which puts the
// terminal's own colours and modes back. con_close() also runs at exit and on
// every terminating signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, ...).
//
// For tests: con_capture() keeps all output in memory instead and
// con_script_input() feeds the input from a string; when the script runs
// dry every read returns -1 (end of input), so a test can never hang.
#pragma once

#include <string>

enum ConSink { CON_STDOUT = 1, CON_TERMINAL = 2 };

// Chooses where output goes (see above). Returns 0.
int con_open(ConSink sink);

// Restores the terminal (colours, input mode) and flushes the output.
void con_close();

struct ProgramAbout;

// The whole of main for a program that draws on the console alone (a
// banner, a manual): its command line (plat_program_arguments, usage.h),
// con_open(sink), `run`, con_close(); returns what `run` returned.
int con_program_main(int argc, char** argv, const ProgramAbout& about, ConSink sink, int (*run)());

// Sets the current text attribute (PC attribute: background in the high
// nibble, foreground in the low nibble, 80h blink). Until it is first set the
// console uses the terminal's own colours.
void con_set_attr(int attr);
// Returns to the terminal's own colours (as before the first con_set_attr).
void con_default_attr();

// Clears the whole screen in the current attribute and homes the cursor.
void con_clear();

// Writes n CP437 bytes at the cursor in the current attribute.
void con_write(const char* bytes, int n);
// Writes a null-terminated CP437 text.
void con_puts(const char* text);

// Standard input, line-buffered: the next byte of the line the user typed
// (reading a new line with echo when none is left), -1 at end of input.
int con_getchar();
// Drops what is left of the current input line.
void con_drop_line();

// One key from the console without echo; -1 at end of input.
int con_getch();
// One key from the console, echoed when printable; -1 at end of input.
int con_getche();

// The ANSI select-graphic-rendition sequence for a PC attribute, a bright
// foreground as 90-97. That is what a terminal with 16 colours receives; one
// whose terminfo entry gives fewer (the Linux console, xterm, screen) gets a
// bright foreground as bold with the normal colour instead.
std::string con_sgr(int attr);

// --- For tests -------------------------------------------------------------

// On: output is kept in memory, nothing reaches the terminal. Off: back to
// the real sink. Either way the kept output is emptied.
void con_capture(bool on);
// The CP437 bytes written since the last take, each clear recorded as a form
// feed (0Ch) and each attribute change as ESC, '[', the attribute in two hex
// digits, 'm' (for example "\x1b[1Em"), a return to the terminal's own
// colours as ESC, '[', 'm'.
std::string con_take_output();
// What the terminal would have received since the last take: UTF-8 glyphs
// and ANSI sequences.
std::string con_take_terminal();

// Queues bytes as the console's input (both line and key reads take from
// it) and switches input to the script; when it runs dry reads return -1.
void con_script_input(const std::string& bytes);
// Back to the real console for input.
void con_script_end();
