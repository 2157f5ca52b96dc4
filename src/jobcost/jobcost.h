// The job-costing program: its program-wide handles and field references,
// the name look-ups of its reports, the nine reports and the main menu.
//
// Order of calls: w4init, then jobcost_start() (db_init, clear the screen,
// open and bind everything), then jobcost_main_menu(), which returns when the
// user leaves the menu with Esc (Quit ends the program itself). Tests that
// build their own tables call jobcost_open_files() in place of
// jobcost_start() and then call the reports directly.
#pragma once

#include "app/report.h"
#include "app/report_cli.h"

namespace jobcost {

// The sums of each set of totals (ReportState's line, group and grand
// totals), in the order the reports add the amounts up.
enum JobSum {
    SUM_SALES_EST,
    SUM_ACT_SALE,
    SUM_ADJ_SALE,
    SUM_COST_EST,
    SUM_ACT_COST,
    SUM_ADJ_COST,
    JOB_SUMS
};
static_assert(JOB_SUMS <= REPORT_SUMS);

// Derived amounts of a set of totals: net sale and cost (actual less
// adjustment), and the estimated and actual net.
inline double net_sale(const double* t) {
    return t[SUM_ACT_SALE] - t[SUM_ADJ_SALE];
}
inline double net_cost(const double* t) {
    return t[SUM_ACT_COST] - t[SUM_ADJ_COST];
}
inline double estimated_net(const double* t) {
    return t[SUM_SALES_EST] - t[SUM_COST_EST];
}
inline double actual_net(const double* t) {
    return net_sale(t) - net_cost(t);
}

// Handles and field references taken at start-up and kept for the whole run.
struct JobcostFiles {
    int options_table = -1; // OPTION4
    int options_index = -1; // OPT4
    int wip_table = -1;     // WIP1
    int wip2 = -1, wip3 = -1, wip4 = -1, wip5 = -1;
    int names_table = -1; // NAMES4
    int nam41 = -1, nam42 = -1, nam43 = -1, nam44 = -1;

    // OPTION4 (FROM_ACC and TO_ACC are the range fields)
    OptionsFields options{};
    // WIP1
    FieldRef ref{}, proj_no{}, date{}, sales_est{}, act_sale{}, adj_sale{}, cost_est{}, act_cost{},
        adj_cost{}, cost_no{}, supp_no{};
    // NAMES4
    FieldRef allnames{}, project{}, names_cost_no{}, names_supp_no{};
};

extern JobcostFiles jc;

// The one ReportState of the program's reports.
extern ReportState jrs;

// Opens the three tables with their nine indexes, binds the 22 fields, takes
// the handles again and binds the options screen's fields.
void jobcost_open_files();

// program_start with the program's capacities, then jobcost_open_files().
void jobcost_start();

// The options record as report_header reads it.
ReportOptionsSource jobcost_options_source();

// The six name look-ups of the reports. The "heading" and "tail" forms write
// on the current line, the "line" forms start a new line at column 1.
enum class NameLookup {
    project_heading, // PROJ_NO via NAM42, name 20 wide
    project_line,    // PROJ_NO via NAM42, name 15 wide, new line
    cost_heading,    // COST_NO via NAM43, name 15 wide
    cost_line,       // COST_NO via NAM43, name 15 wide, new line
    supplier_line,   // SUPP_NO via NAM44, name 15 wide, new line
    supplier_tail,   // SUPP_NO via NAM44, name 20 wide; nothing for 0
};
void write_name(NameLookup kind);
// The same for the number given in place of the current transaction's.
void write_name_of(NameLookup kind, long sought);
// Forgets the last look-up, so that the next one seeks afresh: each report
// calls it when it starts (the names may have changed since the last one).
void write_name_forget();
// The name the last look-up found (as stored), or an empty text when it
// found none.
std::string write_name_found();

// The nine reports (menu actions: the argument is ignored, 0 is returned).
int project_analysis(int = 0);
int cost_analysis(int = 0);
int supplier_analysis(int = 0);
int project_summary(int = 0);
int cost_summary(int = 0);
int supplier_summary(int = 0);
int names_by_name(int = 0);
int names_by_number(int = 0);
int transactions_by_reference(int = 0);
// The budget report, run from the command line only (not on the menu).
int budget_report(int = 0);

// The options screen as the reports and the Options item run it. OPTION4,
// when it did not open at start-up, is tried again first as start-up opens
// it; when it still does not open there is no screen.
void jobcost_options_screen();

// The other main-menu actions.
int options_action(int = 0);
int wip_browse_action(int = 0);
int names_browse_action(int = 0);
int reindex_action(int = 0);

// Builds and runs the main menu, runs the chosen action with the menu gone,
// and shows the menu again; returns when the user leaves it with Esc.
void jobcost_main_menu();

// Builds the main menu (background window and menu box) without running it;
// returns the menu window's number and sets *background to the other one.
int jobcost_build_menu(int* background);

// The reports as `jobcost report NAME` runs them.
const ReportProgram& jobcost_report_program();

} // namespace jobcost
