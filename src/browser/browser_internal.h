// Internals shared by the browser's two files: browser.cpp (the screens, the
// menu bar and the command loop) and commands.cpp (the record number and find
// dialogs, the ordering choice, add, delete and undelete).
//
// Invariant relied on by every command: while a browsing runs, the browser's
// state (browser::st) describes what the screen shows. current_record is the
// record the cursor stands on (0 none, -1 when the last redisplay did not
// reach the current row), and the engine may have moved elsewhere since the
// last redisplay, so a command that needs the record calls load_current()
// first. Every command ends by releasing the table's locks.
#pragma once

#include "browser/browser.h"

namespace browser {

extern BrowseState st;

// Key codes of the command loop that g4key.h has no name for.
constexpr int KEY_RESYNC = -2; // pending only: resynchronise

// Steps of the command loop, in the browser's own words.
void synchronise();
void redisplay();
void show_rows_from_engine();
void show_row(int i);
void place_cursor();
void keep_image();
void bring_forward();
void load_current();
void release_locks();
int edit_loop(int modify);

// Called with each key the command loop reads from the keyboard, before it
// is handled (null: none). Tests take pictures of the screen with it and the
// benchmark times the commands.
extern void (*key_observer)(int key);

// Commands of the second file; each returns 0 to the menu.
int record_number_command(int parameter);
int find_command(int parameter);
int ordering_choice(int parameter);
int add_command(int blank);
int delete_command(int parameter);
int undelete_command(int parameter);

// The items of the ordering menu (item number, index handle), for the
// ordering choice to mark its start entry.
struct OrderingEntry {
    int item;
    int handle;
};
const OrderingEntry* ordering_entries(int* count);

} // namespace browser
