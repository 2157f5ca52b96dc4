// What both programs do when they start and when they end.
//
// Order of calls: w4init, then program_start() with the program's
// capacities, then the program opens and binds its own tables (tables.h) and
// runs its main menu (main_menu.h). The program ends through quit_action, by
// leaving the menu, or by a signal or fatal error; every way closes the
// tables through the exit routine or db_close_all.
#pragma once

// db_init with the program's table and index capacities (50 index blocks, a
// 1000-byte expression area, a 200,000-byte buffer), the exit routine, and
// the whole screen cleared. (A failing printer is told by the toolkit, whose
// w4init installs the one path for it: toolkit/w4printer.cpp.)
void program_start(int tables, int indexes);

// The exit routine: closes every table. A record being edited when the
// program is ended (a signal, a fatal error) is not saved: only what the
// user saved is written.
void close_tables_at_exit();

// The main menu's Quit: clears the screen, closes every table and ends the
// program with status 0 (the argument is ignored).
[[noreturn]] int quit_action(int = 0);
