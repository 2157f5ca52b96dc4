// The report engine shared by the job-costing and timesheet programs.
//
// A report is a plain text stream written through a window routed to DOS
// handle 4 (the printer) or 1 (standard output). Every report routine follows
// the same order of calls:
//
//   1. reset its ReportState (report_reset) and run the options screen;
//   2. report_open_window: clear the screen, define the 121-column window;
//   3. report_header: read the options record (the first one the options
//      index finds for key 1), route the window, write the three header lines;
//   4. its own lines, each followed by line_count++ when the line counts and
//      by page_check where the report's layout asks for it;
//   5. report_end: the last key wait or form feed, then the window is closed.
//
// Nothing here depends on either program's tables: the options record is
// described by a ReportOptionsSource that each program fills from its own
// field references.
#pragma once

#include "dbase/dbase.h"

#include <span>
#include <string>

// The number of sums in each set of totals: room for the most any report
// adds up. Each program names its own sums (jobcost.h, timecost.h).
constexpr int REPORT_SUMS = 6;

// Where a report goes, as the options record's REPTYPE says; any other
// value is the screen without paging.
enum ReportType : int { REPORT_SCREEN = 0, REPORT_PRINTER = 1 };

// Report settings and running counters (one per report run).
struct ReportState {
    int from_number = 0;   // first number of the range
    int to_number = 0;     // last number of the range
    int page_lines = 0;    // the page breaks once line_count exceeds it
    int pause_flag = 0;    // 1: pause before each new printer page
    int report_type = REPORT_SCREEN; // a ReportType, or another value
    std::string user_name; // as read from the options record
    int line_count = 0;    // lines counted on the current page
    int first_count = 0;   // records accepted so far, held at 5
    int group_number = 0;  // grouping number of the record in hand
    int previous_group = 0;
    int cost_number = 0; // project analysis: the record's cost number
    int previous_cost = 0;
    double seek_key = 0; // the number handed to ndx_seek_double
    double line_totals[REPORT_SUMS] = {};
    double group_totals[REPORT_SUMS] = {};
    double grand_totals[REPORT_SUMS] = {};
};

// The options record's seven fields, in the program's own binding (the
// range fields are FROM_ACC and TO_ACC in one program, FROM_NO and TO_NO in
// the other), taken while the options table was current.
struct OptionsFields {
    FieldRef option{};
    FieldRef yourn{};
    FieldRef from_number{};
    FieldRef to_number{};
    FieldRef page{};
    FieldRef pause{};
    FieldRef reptype{};
};

// Where report_header finds the options record, and the table it makes
// current once the header is written.
struct ReportOptionsSource {
    int table = -1; // the open options table (-1: not open), e.g. OPTION4
    int index = -1; // its index, e.g. OPT4
    OptionsFields fields{};
    int data_table = -1; // table selected after the header
};

// Removes the selected window (w4deactivate, w4close) as every action does
// when it starts and ends; the toolkit's whole-screen window is never removed.
void close_selected_window();

// The frame's first step: first_count 0, all totals 0, line_count 1,
// previous_group 0 (previous_cost 0 too).
void report_reset(ReportState& rs);

// Totals. clear_group_totals keeps grand_totals; add_record_to_totals reads
// the amounts of the current record (fld_double) and adds each to the
// matching sum of all three sets, record by record in the walk's order.
void clear_all_totals(ReportState& rs);
void clear_group_totals(ReportState& rs);
void add_record_to_totals(ReportState& rs, std::span<const FieldRef> amounts);
// The same with the amounts already read (at most REPORT_SUMS of them).
void add_amounts_to_totals(ReportState& rs, std::span<const double> amounts);

// Clears the screen and defines the report window (rows 1-23, 121 columns
// wide so that printer lines are not wrapped). Returns its number.
int report_open_window();

// Reads the options record into rs, routes the selected window to handle 4
// (report_type 1) or 1, writes "Costrel v4a", the date and time line and the
// first 15 characters of the user's name; line_count becomes 4 and
// src.data_table becomes current.
void report_header(ReportState& rs, const ReportOptionsSource& src);

// The row after the current one: where every new report line starts.
int report_next_row();

// The text cut or padded with blanks to exactly `width` characters.
std::string report_padded(const std::string& text, int width);

// Writes text at column 1 of the next row (no counting).
void report_line(const char* text);

// The same, counted in line_count.
void report_counted_line(ReportState& rs, const char* text);

// The title block of a range report, each line at column 1 of the next row
// and counted: the title, `underline` dashes, "From  No " and "To  No " with
// the range's two numbers, and `rule` dashes.
void report_title_block(ReportState& rs, const char* title, int underline, int rule);

// "Press a key to continue" on the next row, then waits for a key. Esc
// there stops the report (report_stopped): what it writes from then on is
// dropped, its walk ends and its last wait is not made, so it reaches its
// end at once. Nothing is written or waited for once it has stopped.
void report_key_wait();

// Whether the user stopped the report at a key wait (cleared by
// report_header when the next report starts).
bool report_stopped();

// A report run from the command line: it writes what the printer gets
// (report_type 1) without pausing for paper, on the range and page length
// given or, where none is given, the options record's. While a batch is
// set, report_header applies it and the options screens are not shown.
struct ReportBatch {
    bool from_set = false;
    int from = 0;
    bool to_set = false;
    int to = 0;
    bool page_set = false;
    int page_lines = 0; // given as 0: no pages at all, no form feed
    bool over_set = false;
    double over_percent = 0; // the budget report's --over
};
void report_batch_begin(const ReportBatch& batch);
void report_batch_end();
bool report_batch_active();
// The batch in force (all unset when none is).
const ReportBatch& report_batch_settings();

// Page handling after a counted line: on the screen a key wait once
// line_count exceeds page_lines (line_count 0), on the printer the
// change-paper pause when pause_flag is 1 and a form feed (line_count 1).
// Returns whether the page was broken.
bool page_check(ReportState& rs);

// The message box on the real screen asking for a key (and fresh paper).
void change_paper_pause();

// The last step of every report: key wait (screen) or pause and form feed
// (printer), line_count 1, then the report window is removed.
void report_end(ReportState& rs);
