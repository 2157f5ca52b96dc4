// The PC text screen: video memory, the hardware cursor and the BIOS video
// services the toolkit uses.
//
// Video memory is a plain buffer of 25 rows by 80 columns of cells, each a
// code page 437 character byte followed by an attribute byte (background in
// the high nibble, foreground in the low nibble, 08h bright, 80h blink).
// Everything the windows draw goes straight into this buffer; nothing reaches
// a terminal until plat_refresh(), which the key reader and the terminal
// backend call before every wait. Without a terminal (the default, see
// terminal.h) the buffer is all there is, and tests read it back with the
// plat_screen_* calls.
#pragma once

#include <string>

constexpr int PLAT_ROWS = 25;
constexpr int PLAT_COLS = 80;
constexpr int PLAT_VIDEO_BYTES = PLAT_ROWS * PLAT_COLS * 2;

// The 4000 bytes of video memory (row-major, 160 bytes a row).
unsigned char* plat_video();

// Places the hardware cursor; a row outside 0..24 or a column outside 0..79
// hides it.
void plat_cursor(int row, int col);
// The cursor's last position as given to plat_cursor (may be off-screen).
int plat_cursor_row();
int plat_cursor_col();
// True when the cursor is on the screen.
bool plat_cursor_visible();

// Cursor shape in scan lines (BIOS service 01h): start 6, end 7 is the
// usual underline; a taller one (three scan lines or more, as insert mode's
// 4-7) shows as a block where the terminal can change the cursor's shape;
// start with bit 5 set (20h) hides it.
void plat_cursor_shape(int start, int end);
int plat_cursor_shape_start();
int plat_cursor_shape_end();

// False when the environment variable NO_COLOR is set and not empty: the
// screen and the console are then drawn with video attributes only (reverse
// for a light-grey background, bold for a bright foreground), as on a
// monochrome terminal.
bool plat_colour_wanted();

// Sounds the bell (on the terminal; headless it is only counted).
void plat_bell();
// How many times the bell has sounded since the program started.
int plat_bell_count();

// Brings the terminal up to date with video memory and the cursor; does
// nothing when headless. Besides every key wait and timed pause, the
// programs call it after writing a message that comes before long work
// (a rebuild, the opening of the tables), so the message shows while the
// work runs.
void plat_refresh();

// For tests: a routine called at every plat_refresh, headless too, so a test
// can see what the terminal would show at that moment (null removes it).
void plat_set_refresh_hook(void (*hook)());

// BIOS scroll (service 06h/07h) of the rectangle top..bottom, left..right
// (inclusive, clipped to the screen): lines > 0 scrolls up, < 0 down, 0 (or a
// count of at least the height) clears it. Uncovered rows are filled with
// blanks in the attribute attr.
void plat_scroll(int top, int left, int bottom, int right, int lines, int attr);

// On a terminal of 24 rows one row of the 25 gives way: the lowest row that
// shows nothing to read, that is nothing but blanks and frame lines (B3h-DAh)
// with no entry field, highlight bar (a light-grey background) or cursor on
// it: a frame's bottom border or a blank row, in practice. When every row
// shows something, as a screen report that has filled the screen does, the
// top row gives way, as it would scroll off a 24-row teletype. The other 24
// rows are shown in order.
int plat_fold_row();
// The terminal row a screen row is shown on with `rows` terminal rows (24:
// the rows below the fold move up one; -1 for the fold itself), and the
// screen row shown on a terminal row.
int plat_terminal_row(int row, int rows);
int plat_screen_row_at(int terminal_row, int rows);

// For tests: one row as 80 CP437 bytes; the 25 rows joined by '\n'; the
// attribute byte of one cell (-1 outside the screen); and blanking the whole
// buffer in attribute 07h (the cursor goes to 0, 0).
std::string plat_screen_row(int row);
std::string plat_screen_text();
// The screen as a terminal of `rows` rows shows it (24 or 25), joined by '\n'.
std::string plat_screen_text_on(int rows);
int plat_screen_attr(int row, int col);
void plat_video_reset();
