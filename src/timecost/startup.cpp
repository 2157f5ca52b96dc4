// Start-up, the main menu, the three browse actions and Reindex.
//
// timecost_start() must run after w4init and before anything else here: it
// starts the program with the timesheet capacities, opens TIME1/TIM1,
// TIME2/TIM2/TIM3 and TIME3/TIM4 in that order, binds the fields while each
// table is current (EMPLOYEE, COST and RECHARGE exist in two tables and get a
// reference each) and then records the handles by opening everything again.
// Start-up results are not tested: the engine reports a missing file or
// field in the error window and start-up carries on.
#include "timecost/timecost.h"

#include "browser/browser.h"
#include "app/main_menu.h"
#include "app/options.h"
#include "app/program.h"
#include "app/report.h"
#include "app/tables.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace timecost {

TimecostFiles tc;
ScreenMode screen_mode = SCREEN_OTHER;

namespace {

const ProgramTable kTables[] = {
    {"TIME1", {"TIM1"}, nullptr},
    {"TIME2", {"TIM2", "TIM3"}, "Reindexing TIME please wait"},
    {"TIME3", {"TIM4"}, "Reindexing  Names  please wait"},
};

const std::vector<MainMenuLine> kMenu = program_menu_lines(
    {
        {"Options                        ", 'O', options_action, nullptr},
        {"TIME                           ", 'T', time_browse_action, nullptr},
        {"Names                          ", 'N', names_browse_action, nullptr},
        {"Calculate TIME                 ", 'C', calc_time_action, nullptr},
    },
    {
        {"PROJECT Analysis               ", 'P', project_analysis, MENU_REPORT_HELP},
        {"PROJECT Summary                ", 'P', project_summary, MENU_REPORT_HELP},
        {"Employee  Analysis             ", 'E', employee_analysis, MENU_REPORT_HELP},
        {"Employee Summary               ", 'E', employee_summary, nullptr},
        {"Names in name order            ", 'N', employee_listing, nullptr},
    },
    reindex_action);

const MainMenuShape kMenuShape = {1, 1, 23, 78, "Hourlet v1a ", 2, 18};

} // namespace

void row_hook_nothing(int, int) {}

void timecost_start() {
    program_start(3, 4);
    timecost_open_files();
}

namespace {

// The opener of each table: the table, its indexes and its fields, with the
// handles and references kept in tc. Start-up and every later try go
// through these, so a table is never used without its indexes (which would
// then go out of date) or its fields.
int open_options() {
    tc.options_table = open_table(kTables[0], {&tc.options_index},
                                  options_bindings(tc.options, "FROM_NO", "TO_NO"));
    options_screen_bind(tc.options);
    return tc.options_table;
}

int open_time() {
    tc.time_table = open_table(kTables[1], {&tc.project_index, &tc.employee_order},
                               {{&tc.ref, "REF"},
                                {&tc.date, "DATE"},
                                {&tc.proj_no, "PROJ_NO"},
                                {&tc.employee, "EMPLOYEE"},
                                {&tc.time, "TIME"},
                                {&tc.cost, "COST"},
                                {&tc.recharge, "RECHARGE"}});
    return tc.time_table;
}

int open_employees() {
    tc.employee_table = open_table(kTables[2], {&tc.employee_index},
                                   {{&tc.emp_employee, "EMPLOYEE"},
                                    {&tc.emp_name, "NAME"},
                                    {&tc.emp_cost, "COST"},
                                    {&tc.emp_recharge, "RECHARGE"}});
    return tc.employee_table;
}

} // namespace

void timecost_open_files() {
    tc = TimecostFiles{};
    open_options();
    open_time();
    open_employees();
}

bool timecost_options_ready() {
    return table_ready(tc.options_table, open_options);
}

bool timecost_time_ready() {
    return table_ready(tc.time_table, open_time);
}

void timecost_main_menu() {
    run_main_menu(kMenu, kMenuShape);
}

int options_action(int) {
    screen_mode = SCREEN_OTHER;
    browse_set_row_hook(row_hook_nothing);
    timecost_options_ready();
    // Removes the menu window, makes TIME1/TIM1 current, browses with the
    // options screens and removes the window left selected.
    run_options_screen(tc.options_table, tc.options_index);
    return 0;
}

int time_browse_action(int) {
    close_selected_window();
    if (!timecost_time_ready()) return 0;
    screen_mode = SCREEN_OTHER;
    db_select(tc.time_table);
    ndx_select(tc.project_index);
    ndx_select(tc.employee_order); // the browse starts in TIM3 order
    // The row hook stays whatever was set last.
    browse_records(default_browse_screen, default_edit_screen);
    close_selected_window();
    return 0;
}

int names_browse_action(int) {
    close_selected_window();
    if (!table_ready(tc.employee_table, open_employees)) return 0;
    screen_mode = SCREEN_OTHER;
    db_select(tc.employee_table);
    ndx_select(tc.employee_index);
    browse_set_row_hook(row_hook_nothing);
    browse_records(default_browse_screen, default_edit_screen);
    close_selected_window();
    return 0;
}

int reindex_action(int) {
    reindex_tables(kTables);
    return 0;
}

} // namespace timecost
