// `jobcost report NAME [options]` and `timecost report NAME [options]`: one
// report run without a terminal, on the tables in the current folder,
// written to standard output or to a file as text, PDF or CSV.
//
// The report routine is the one the main menu runs. While it runs, a report
// batch (report.h) makes it write what the printer gets, with no pauses and
// no options screen, and the printer's job goes to the runner's own sink:
// the text as it is (CP437) or as UTF-8, the PDF writer (report_pdf.h), or
// nowhere while the report's figures go to the CSV (figures.h). Failures are
// not shown in windows: the engine's first report becomes the one line on
// standard error, and a lock another program holds is waited for a while
// (--wait) and then given up.
//
// Exit status: 0 when the report was written whole; 1 with one line on
// standard error when a table is missing or damaged, a lock could not be had
// or the output could not be written (a file named with -o is then left as
// it was); 2 for a bad argument.
#pragma once

// One report a program offers on its command line.
struct ReportEntry {
    const char* name;  // "project-summary"
    const char* title; // the main menu's line for it, "Work in Progress Summary"
    int (*routine)(int);
    int columns;      // its widest line on the printer, for the PDF's type size
    bool ranged;      // it takes a range (--from, --to)
    bool over_option; // it takes --over PCT (the budget report)
};

struct ReportProgram {
    const char* name; // "jobcost"
    const ReportEntry* reports;
    int count;
    // Starts the engine and opens the program's tables (its start-up
    // without the screen); run after the runner's hooks are in place.
    void (*start)();
};

// Runs `program report ARGS...`, argv[0] being "report". Returns the exit
// status.
int report_command(int argc, char** argv, const ReportProgram& program);

// The usage text of `program report --help`.
const char* report_usage(const ReportProgram& program);
