// The report options screen: a list screen and a form screen over the
// one-record options table, shared by the job-costing and timesheet
// programs, and the status line both of them draw on row 0.
//
// Order of calls: options_screen_bind() once at start-up with the program's
// own field references (taken while the options table was current); then the
// screen functions are handed to the record browser whenever the options
// table is current, e.g. through run_options_screen().
#pragma once

#include "app/report.h"

// Binds the fields the two screen functions show (copied).
void options_screen_bind(const OptionsFields& fields);

// The two screen functions for the record browser: each defines its window
// (rows 1-20, double border, title), shows it, keeps its entry fields after
// reads and returns the window's number.
int options_browse_screen();
int options_edit_screen();

// Defines and shows a window as the two screen functions do (rows 1-20,
// double border, the title centred on the top border in the attribute
// given), keeping its image and its entry fields after reads; returns its
// number. Other forms shown by the browser use it too.
int options_window(const char* title, long title_attribute);

// Row 0 of the selected window: "Date & Time" with today's date and time,
// "Unused Memory left " with the bytes left of the program's memory budget.
void options_status_line();

// The program's memory budget and the bytes of it not in use now (0 when the
// program uses more than the budget).
constexpr long OPTIONS_MEMORY_BUDGET = 1000000;
long unused_memory();

// The whole options action: removes the selected window (the menu's), makes
// the options table and index current, runs the browser on the list screen
// with the two screen functions and removes the window it left selected.
// The table is the handle the program opened it under, with its index and
// the fields bound by options_screen_bind; a table that is not open (-1) is
// not shown.
void run_options_screen(int table, int index);

// The same on the form screen alone (no list screen, no switch), for a
// program that shows its one options record as a form before each report.
void run_options_form(int table, int index);
