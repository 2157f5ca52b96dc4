// The timesheet program: its program-wide values and its actions.
//
// timecost keeps time records (TIME2) priced from the employees' hourly
// rates (TIME3), with a one-record options table (TIME1) for the reports. It
// stands on the application layer (src/app) for its options screen, report
// engine, main-menu loop, start and end.
//
// Order of calls: w4init, then timecost_start() once (program_start, then
// open and bind everything; tests that build their own tables call
// timecost_open_files() instead), then timecost_main_menu(), which returns
// only when the user leaves the menu with Esc; Quit ends the program itself.
// The actions are run by timecost_main_menu() once the menu run has ended,
// with the menu window still selected (each action removes it first, as it
// would from inside the menu); they take an unused argument and return 0.
#pragma once

#include "dbase/dbase.h"
#include "app/report.h"
#include "app/report_cli.h"

#include <string>

namespace timecost {

// The sums of each set of totals (ReportState's line, group and grand
// totals), in the order the reports add the amounts up.
enum TimeSum { SUM_TIME, SUM_COST, SUM_RECHARGE, TIME_SUMS };
static_assert(TIME_SUMS <= REPORT_SUMS);

// Handles and field references taken at start-up and kept for the whole run.
struct TimecostFiles {
    int options_table = -1;  // TIME1
    int options_index = -1;  // TIM1
    int time_table = -1;     // TIME2
    int project_index = -1;  // TIM2: project, then employee
    int employee_order = -1; // TIM3: employee, then date
    int employee_table = -1; // TIME3
    int employee_index = -1; // TIM4: employee number

    // TIME1 (FROM_NO and TO_NO are the range fields)
    OptionsFields options{};
    // TIME2
    FieldRef ref{}, date{}, proj_no{}, employee{}, time{}, cost{}, recharge{};
    // TIME3
    FieldRef emp_employee{}, emp_name{}, emp_cost{}, emp_recharge{};
};

extern TimecostFiles tc;

// Which screen runs: the Calculate TIME screen prices records in its row
// hook, no other does.
enum ScreenMode : int { SCREEN_OTHER = 0, SCREEN_CALC_TIME = 5 };
extern ScreenMode screen_mode;

// Opens TIME1/TIM1, TIME2/TIM2/TIM3 and TIME3/TIM4, binds the 18 fields
// while each table is current, takes the handles again and binds the
// options screen to FROM_NO and TO_NO.
void timecost_open_files();

// Whether TIME1 (TIME2) is open: one that did not open at start-up is tried
// again first as timecost_open_files opens it, with its indexes and fields.
bool timecost_options_ready();
bool timecost_time_ready();

// program_start with the timesheet capacities, then timecost_open_files().
void timecost_start();

// Builds and runs the main menu until the user leaves it (Esc).
void timecost_main_menu();

// Main-menu actions.
int options_action(int = 0);
int time_browse_action(int = 0);
int names_browse_action(int = 0);
int calc_time_action(int = 0);
int reindex_action(int = 0);
int project_analysis(int = 0);
int project_summary(int = 0);
int employee_analysis(int = 0);
int employee_summary(int = 0);
int employee_listing(int = 0);

// The row hook of the Options and Names browses and of the options form.
void row_hook_nothing(int window, int row);

// Calculate TIME screen values (reset each time the screen starts).
extern int calc_answer;
extern double seek_key;
extern int found_employee;
extern std::string employee_name;
extern double cost_rate, recharge_rate, hours, cost_amount, recharge_amount;

// The calculation form: a screen function for the browser.
int calc_time_screen();
// Looks up the EMPLOYEE of the current TIME2 record in TIME3 (TIM4) and
// fills seek_key, found_employee, employee_name and the two rates; TIME2 is
// current again afterwards.
void lookup_employee();
// The Calculate TIME row hook: prices the record when calc_answer is true
// and screen_mode is SCREEN_CALC_TIME; the arguments are not used.
void calc_time_hook(int window, int row);

// The reports' settings and counters. In the project analysis cost_number
// and previous_cost hold the employee numbers; each set of totals holds the
// TimeSum sums.
extern ReportState trs;

// The options record as report_header reads it (data table TIME2).
ReportOptionsSource timecost_options_source();

// The options form that opens every report: the browser on TIME1 with the
// options edit screen only.
void report_options_form();

// The reports as `timecost report NAME` runs them.
const ReportProgram& timecost_report_program();

} // namespace timecost
