// The record browser: a list screen and a form screen over the current table
// of the engine, with a pull-down command bar (Help, Modify, Add, Position,
// Find, the Browse/Edit switch, Exit) and command keys.
//
// Order of calls: the caller opens its tables through the engine, makes one
// table and its ordering index current, optionally installs a row hook with
// browse_set_row_hook, then calls browse_records or edit_records. These run
// until the user leaves with X, Alt+X or "Exit" and return 0; the current
// table, its position and its selected index stay as the user left them. The
// toolkit's windows must be initialised (w4init) before the call.
#pragma once

#include <cstdint>

// A screen function defines a window, defines its entry fields bound to the
// current record buffer (the first one defined is the layout's anchor), keeps
// the fields after reads (g4release(0)), shows the window and returns its
// number. On the list screen the browser sets each field's row per record row.
using ScreenFunction = int (*)();

// Called with the screen window's number and a window row just before a record
// row is shown (the record is in the buffer) and just before an edited or new
// record is written. It may show values or store values into the buffer.
using BrowseRowHook = void (*)(int window, int row);

// The state of the one browser that runs at a time.
struct BrowseState {
    ScreenFunction browse_screen = nullptr; // list screen function, or null
    ScreenFunction edit_screen = nullptr;   // form screen function, or null
    int on_browse_screen = 0;               // 1 list screen shown, 0 form
    int screen_window = -1;                 // window of the current screen
    int menu_bar = -1;                      // window of the menu bar
    int ordering_menu = -1;                 // -1 when the table has no index
    int top_margin = 3;                     // rows kept free above the records
    int bottom_margin = 1;                  // rows kept free below them
    int row_count = 0;                      // record rows on the screen
    int first_row = 0;                      // window row of the first record row
    int first_column = 0;                   // the anchor field's column
    int current_row = 0;                    // 0-based row of the current record
    int rows_shown = 0;                     // rows that held a record last time
    int32_t current_record = 0;             // -1 not reached, 0 none
    int32_t redisplay_record = 0;           // current when redisplay began
    int no_record = 0;                      // 1: no current record at last sync
    int pending_key = 0;                    // 0 none, -2 resynchronise
    int close_pulldown = 0;                 // 1: hand the menu one Esc first
    char switch_entry_text[7] = {'E', 'd', 'i', 't', ' ', ' ', '\0'};
    BrowseRowHook row_hook = nullptr; // survives from one browsing to the next
};

// Browse the current table, starting on the list screen (browse_records) or
// on the form screen (edit_records). Either screen function may be null; with
// only one given there is no switch between screens. Return 0.
int browse_records(ScreenFunction browse_screen, ScreenFunction edit_screen);
int edit_records(ScreenFunction browse_screen, ScreenFunction edit_screen);

// Install the row hook (null removes it); it stays until changed again.
void browse_set_row_hook(BrowseRowHook hook);

// The default layouts: a bordered full-width window titled with the table's
// name, one column per field (list) or one line per field (form). Memo fields
// and fields of width 258 or more are left out.
int default_browse_screen();
int default_edit_screen();

// The browser's state, for inspection (tests, hooks that need the current row).
const BrowseState* browse_state();
