// Menus: chains of items hung on toolkit windows, their layouts as a bordered
// box, a one-line bar or a bar with pull-down boxes, and the loop that runs
// them (n4activate).
//
// Order of calls: define a window (w4define), optionally give it a title and
// a border, add items with n4item / n4item_at and set each one with the
// setters below (they act on the last item added to the selected window),
// lay the window out (n4calc, n4lotus or n4pulldown), run it with
// n4activate, and finally w4deactivate / w4close the window, which frees its
// items. Texts, help lines and pointers given to items stay owned by the
// caller and must outlive the window.
//
// Numbers that are not defined (an item or window that does not exist or
// was closed) never crash: the operation does nothing and returns -1, except
// the layouts, which also report error 700 with their own name as context.
#pragma once

// Function run for an item: called with the item's parameter; returns a
// 16-bit value (negative ends the menu, positive acts as the next key).
typedef int (*N4Function)(int parameter);

// Key source of menus: returns one key code (see toolkit/g4key.h).
typedef int (*N4KeyRoutine)();

// One menu item, kept in a growable pool addressed by item number.
struct MenuItem {
    int next;            // next item of the same window, -1 none (free chain link)
    int previous;        // previous item, -1 none
    int row, column;     // fixed place inside the window, -1 = placed automatically
    int window;          // window the item belongs to
    const char* text;    // caller-owned, never copied
    int skip;            // non-zero: never current (headings, blank lines)
    int key;             // key code that picks the item (first character of the text)
    int immediate;       // non-zero: picking the item by its key also runs it
    int highlight;       // position in the text of the letter drawn bright
    const char* message; // help line while the item is current, null = none
    long attribute;      // attribute when not current
    N4Function action;   // run on Enter
    N4Function reaction; // run each time the item waits for a key
    int parameter;       // passed to action/reaction; the menu's result otherwise
    void* pointer;       // free value; for a sub-menu item: points to an int window number
    int value;           // free 16-bit value
};

// Adding items to the selected window; -1 when the pool cannot grow or no
// window is selected.
int n4item(const char* text);
int n4item_at(int row, int column, const char* text);

// Setters: act on the last item of the selected window; nothing when it has none.
void n4key(int key, int immediate, int highlight);
void n4message(const char* text);
void n4action(N4Function function);
void n4reaction(N4Function function);
void n4parameter(int value);
void n4pointer(void* pointer);
void n4value(int value);

// Reading items back (null / 0 / -1 for an item that is not defined).
void* n4pointer_of(int item);
int n4value_of(int item);
const char* n4text(int item);
MenuItem* n4record(int item); // the item's record, null when not defined

// Per item: skip flag (returns the previous flag, -1 for a bad item), start
// item of its window, own attribute.
int n4skip(int item, int flag);
int n4start(int item);
int n4item_attribute(int item, long attribute);

// First selectable item of the selected window whose text equals `text`,
// trailing blanks of both ignored; -1 when none.
int n4find(const char* text);

// Window settings (selected window).
long n4attributes(long normal, long selected); // negative leaves one unchanged; returns selected
int n4item_width(int width);                   // width >= 0 sets it; returns the width
int n4horizontal();                            // menu moves with Left/Right
int n4arrow_exit();                            // other-direction arrows end the menu
int n4key_mode(int mode, int ignore_case);     // 0 none, 1 key letters, 2 typed prefix; returns the
                                               // previous ignore-case flag
int n4refresh(int window);                     // redraw the running menu's page before its next key

// Defaults copied into windows defined afterwards (27, 3, 0, 0 at start).
void n4exit_keys(int key1, int key2, int low, int high);

// Key source of all menus; null restores g4key.
void n4key_routine(N4KeyRoutine routine);

// Layouts. n4calc returns the previously selected window; all return -1
// (after error 700) for a window that is not defined.
int n4calc(int window, int row, int column);
int n4lotus(int window);
int calc_lotus(int window, int row, int column);
int n4pulldown(int window);

// Runs the menu; returns the value it ends with.
int n4activate(int window);

// Action/reaction that runs the sub-menu whose window number the item's
// pointer points to; the argument is the item number (the default parameter).
int n4submenu(int item);

// Help lines, written straight to the screen and padded over the text shown
// there before. The menu line (row 24, column 0 at start; n4lotus moves it)
// and the entry-field line (always row 24, column 0) keep separate positions.
void n4help_position(int row, int column);
void n4help_show(const char* text);
void n4field_help_show(const char* text);
