// What a main program does before its first screen: its command line, the
// terminal it needs, and a folder without its tables.
//
// Order of calls, at the top of main: program_arguments_and_terminal(), then
// program_note_missing_tables() before the tables are opened; or, for the
// whole of main, program_main().
#pragma once

#include <initializer_list>

#include "platform/usage.h"

struct ReportProgram;

// Answers --help and --version or refuses other arguments (usage.h), then
// starts the terminal backend. Without a terminal to draw on (no
// controlling terminal, as under `setsid jobcost </dev/null`) it says so on
// standard error and ends the program with status 1.
void program_arguments_and_terminal(int argc, char** argv, const ProgramAbout& about);

// When the current folder holds none of the tables (TABLE.DBF in any case),
// the program runs as it would (the engine reports each table in the error
// window) and, once it has ended and the terminal is back, one line on
// standard error says so and how to copy the spare set in.
void program_note_missing_tables(const char* program, std::initializer_list<const char*> tables);

// One of the two main programs: its about text, its reports, its tables
// (as the folder holds them: "OPTION4", ...), and its start-up (the tables
// opened) and main menu.
struct ProgramMain {
    const ProgramAbout& about;
    const ReportProgram& reports;
    std::initializer_list<const char*> tables;
    void (*start)();
    void (*main_menu)();
};

// The whole of such a program's main: `program report ...` runs one report
// without a terminal (report_cli.h) and returns its status; otherwise the
// command line and the terminal, the window pool, PRN naming a PDF, the
// note on a folder without tables, the start-up and the main menu, and,
// when the user leaves it, every table closed and status 0.
int program_main(int argc, char** argv, const ProgramMain& program);
