// Numbered text windows on the 25-row PC screen, and window output routed
// to a DOS handle (the printer or standard output) for reports.
//
// A window is a rectangle of the screen with its own attribute, border,
// title, current output position and place in one stacking list (bottom to
// top, shown or hidden). Windows live in a pool of records (WindowRecord, in
// w4_internal.h) addressed by the window number, which stays valid until
// w4close and is then reused. One window is selected at a time and almost
// every operation acts on it; where an operation takes a window number, a
// negative number means the selected window. Coordinates are (row, column),
// 0-based, relative to the window's inner area (inside the border, when it
// has one).
//
// Order of calls: w4init first (w4define calls w4init(10, 0, 0) itself when
// nothing has been set up); the first w4init also defines the whole-screen
// window (0, 0, 24, 79), window 0, used by w4exit and the error window, and
// installs the error window as the database engine's error hook.
//
// Bad window numbers: an operation given a number that is not defined (never
// defined, or closed) does nothing and returns -1, and so does an operation
// on the selected window when no window is selected. Writes are clipped at
// the end of video memory; negative or huge widths and counts are clipped.
//
// A window whose handle is not -1 draws nothing: its positions become a byte
// stream on the handle (form feed when moving back, CR LF per row down,
// blanks up to the column) and its text is written there.
#pragma once

#include <type_traits>

// Attributes are PC text attributes: background << 4 | foreground.
constexpr long W4_TEXT_ATTRIBUTE = 0x1E;     // yellow on blue
constexpr long W4_ITEM_ATTRIBUTE = 0x0E;     // yellow on black
constexpr long W4_SELECTED_ATTRIBUTE = 0x70; // black on light grey
constexpr long W4_FIELD_ATTRIBUTE = 0x70;
constexpr long W4_CLEAR_ATTRIBUTE = 0x07; // light grey on black

// The built-in borders, 8 characters each: top edge, bottom edge, left edge,
// right edge, top-left, top-right, bottom-left, bottom-right corner.
extern const char w4double_border[9]; // CDh CDh BAh BAh C9h BBh C8h BCh
extern const char w4single_border[9]; // C4h C4h B3h B3h DAh BFh C0h D9h

// --- Set-up and windows -----------------------------------------------------

// Creates the window pool (first call; at least 1 record, growing by 5) and
// the whole-screen window; remembers the field and item pool sizes for the
// entry-field and menu modules. 0, or -1 when the pool cannot grow.
int w4init(int windows, int fields, int items);

// Defines a window (the frame's corners on the screen) at the bottom of the
// stacking list, selects it and returns its number (-1 on failure). A bottom
// above the top becomes row 24, a right edge left of the left edge the last
// column; -1 in all four leaves the geometry to a menu layout or activation.
int w4define(int top, int left, int bottom, int right);

// Selects a window; returns the previously selected one. A negative argument
// selects nothing and only returns the current number (-1 when none).
int w4select(int window);

int w4activate(int window);   // shows the window on top
int w4deactivate(int window); // hides it and repaints what it covered
int w4close(int window);      // frees it (does not repaint: deactivate first)

int w4border(const char* characters, long attribute);
int w4title(int row, int column, const char* text, long attribute);
int w4popup();       // save the screen under the window while it is shown
int w4retain();      // keep the window's image while it is covered
int w4width(int n);  // sets the width when n > 0; returns the width
int w4height(int n); // sets the height when n > 0; returns the height

// Takes the kept image of a shown screen window again from the screen as it
// stands. The toolkit takes it itself only when another window is activated
// over it; a window drawn on while a window elsewhere stays on top (the
// browser's rows under its menu bar) needs it taken after each drawing, or
// the image put back later would be an old one. 0, or -1 when the window
// keeps no image, is hidden or writes to a handle.
int w4retake(int window);

// --- Output -----------------------------------------------------------------

// row >= 0: clears rows row..height-1 and moves to (row, 0) (a handle
// window only moves: it draws nothing); row < 0 clears the whole screen in
// attribute 07h, the position unchanged.
int w4clear(int row);
int w4say(int row, int column, const char* text);
int w4say_n(int row, int column, const char* text, int count);
int w4say_attr(int row, int column, const char* text, int count, long attribute);
int w4say_int(int row, int column, int value, int width);
int w4say_long(int row, int column, long value, int width);
int w4say_double(int row, int column, double value, int width, int decimals);
int w4say_centred(int row, const char* text);
int w4say_here(const char* text);
int w4repeat(int row, int column, int character, int count);
int w4position(int row, int column); // moves; handle windows emit the move
int w4goto(int row, int column);     // sets the position only
int w4row();
int w4col();
long w4attribute(long attribute);  // sets it when >= 0; returns it
int w4cursor(int row, int column); // a negative row or column hides it
int w4cursor_shape(int start, int end);
int w4handle(int handle); // sets it when >= -1; returns the old one
int w4eject();            // form feed on the handle, position 0, 0
// Scrolls the inner area up (lines > 0) or down; a count of at least the
// height clears it, 0 does nothing.
int w4scroll(int lines);
// Writes count characters straight into video memory, ignoring windows.
int w4write_at(int row, int column, const char* text, int count, long attribute);
// Copies the window's inner area (width x 2 bytes a row) to or from a buffer
// of at least width x height x 2 bytes.
int w4save_area(int window, unsigned char* buffer);
int w4restore_area(int window, const unsigned char* buffer);

// Selects the whole-screen window, puts the cursor at its row 23, column 0
// and ends the program with the code (through plat_exit).
[[noreturn]] void w4exit(int code);

// A message box: the title and the lines in a double border, centred, over
// the screen; waits for a key and returns it, putting the screen back. A
// single text is the one line under an empty title. A null title returns -1
// at once. Texts wider than the screen allows are cut.
int w4alert_lines(const char* const* texts, int count);

// The same with the title and the lines as arguments:
// w4alert(" Message ", "first line", "second line").
template <typename... Lines>
int w4alert(const char* title, Lines... lines) {
    static_assert((std::is_convertible_v<Lines, const char*> && ...), "lines are texts");
    static_assert((!std::is_null_pointer_v<Lines> && ...), "the list needs no end mark");
    const char* const texts[] = {title, static_cast<const char*>(lines)...};
    return w4alert_lines(texts, static_cast<int>(sizeof...(Lines)) + 1);
}

// The box of w4alert shown without waiting, for as long as something lasts:
// texts[0] is the title, the rest are the lines (one text alone is the line
// under an empty title). Returns the box's window number (-1 when there is
// none); the selected window is unchanged. w4notice_end puts the screen
// under the box back and closes it.
int w4notice_lines(const char* const* texts, int count);
void w4notice_end(int box);

// The notice of a wait (for a lock, for the printer): w4wait_begin shows it
// as w4notice_lines does, replacing one already shown, and keeps the cursor;
// w4wait_esc tells whether Esc has been typed since, keeping the other keys
// typed meanwhile; w4wait_end removes the notice and gives back the cursor,
// the selected window and those keys, in order, to whatever reads keys next.
// The texts must last until w4wait_end.
void w4wait_begin(const char* const* texts, int count);
bool w4wait_esc();
void w4wait_end();

// Shows the printer's failures in the error window and its waits for a slow
// command in a notice (w4printer.cpp); the first w4init installs it.
void w4printer_install();

// --- For the menu and entry-field modules, the error window and tests ---------

// The window above it in the stacking list; -1 at the top or for a window
// that is not defined.
int w4next_window(int window);

// 1 while the window is shown, 0 while it is hidden, -1 when it is not
// defined.
int w4active(int window);

int w4top_window();     // last activated, -1 none
int w4bottom_window();  // first in the stacking list, -1 none
int w4screen_window();  // the whole-screen window, -1 before w4init
int w4screen_columns(); // 80

// The screen cell of the last mouse click (K4_MOUSE); and, when that cell
// lies in the window's inner area, true with the cell relative to it.
int w4mouse_row();
int w4mouse_col();
bool w4clicked(int window, int* row, int* col);

// The exit keys copied into every window defined afterwards (27, 3, 0, 0 at
// start); the menu module's n4exit_keys sets them.
void w4set_default_exit_keys(int key1, int key2, int low, int high);
void w4default_exit_keys(int* key1, int* key2, int* low, int* high);

// The entry-field and menu-item pool sizes given to w4init (0 when none was
// given): the modules create their pools with these on first use.
int w4requested_fields();
int w4requested_items();

// Registers a routine that w4close calls with the window number before the
// record is freed, so the menu and entry-field modules free the window's
// items and fields. Several may be registered; each routine once.
void w4on_close(void (*routine)(int window));

// For tests: closes every window and forgets the pool, the whole-screen
// window and the default exit keys, as before the first w4init (the
// engine's error hook is taken back too when it is the error window). The
// w4on_close registrations are kept; video memory is not touched.
void w4reset();
