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

TimecostFiles tc;
int screen_mode = 0;

namespace {

const char kReportHelp[] = "Print report for full analysis.";
const char kQuitHelp[] = "......................Remember to make a backup copy of your data today!";

const MainMenuLine kMenu[] = {
    {"Use cursor keys and press enter", 0, nullptr, nullptr},
    {"", 0, nullptr, nullptr},
    {"Enter or Browse:-", 0, nullptr, nullptr},
    {"Options                        ", 'O', options_action, nullptr},
    {"TIME                           ", 'T', time_browse_action, nullptr},
    {"Names                          ", 'N', names_browse_action, nullptr},
    {"Calculate TIME                 ", 'C', calc_time_action, nullptr},
    {"", 0, nullptr, nullptr},
    {"Reports:-", 0, nullptr, nullptr},
    {"PROJECT Analysis               ", 'P', project_analysis, kReportHelp},
    {"PROJECT Summary                ", 'P', project_summary, kReportHelp},
    {"Employee  Analysis             ", 'E', employee_analysis, kReportHelp},
    {"Employee Summary               ", 'E', employee_summary, nullptr},
    {"Names in name order            ", 'N', employee_listing, nullptr},
    {"", 0, nullptr, nullptr},
    {"Other:-", 0, nullptr, nullptr},
    {"Reindex Database               ", 'R', reindex_action, nullptr},
    {"Quit                           ", 'Q', quit_action, kQuitHelp},
};

constexpr int kMenuLines = sizeof kMenu / sizeof kMenu[0];

const MainMenuShape kMenuShape = {1, 1, 23, 78, "Hourlet v1a ", 2, 18};

} // namespace

void row_hook_nothing(int, int) {}

void timecost_start() {
    program_start(3, 4);
    timecost_open_files();
}

void timecost_open_files() {
    tc = TimecostFiles{};
    const bool options = open_table("TIME1", {"TIM1"},
                                    {{&tc.options.option, "OPTION"},
                                     {&tc.options.from_number, "FROM_NO"},
                                     {&tc.options.to_number, "TO_NO"},
                                     {&tc.options.page, "PAGE"},
                                     {&tc.options.pause, "PAUSE"},
                                     {&tc.options.reptype, "REPTYPE"},
                                     {&tc.options.yourn, "YOURN"}});
    const bool times = open_table("TIME2", {"TIM2", "TIM3"},
                                  {{&tc.ref, "REF"},
                                   {&tc.date, "DATE"},
                                   {&tc.proj_no, "PROJ_NO"},
                                   {&tc.employee, "EMPLOYEE"},
                                   {&tc.time, "TIME"},
                                   {&tc.cost, "COST"},
                                   {&tc.recharge, "RECHARGE"}});
    const bool employees = open_table("TIME3", {"TIM4"},
                                      {{&tc.emp_employee, "EMPLOYEE"},
                                       {&tc.emp_name, "NAME"},
                                       {&tc.emp_cost, "COST"},
                                       {&tc.emp_recharge, "RECHARGE"}});

    // Everything that opened is open now: each call only returns the handle
    // (an index that did not open is -1 from ndx_find, without a second
    // report).
    if (options) {
        tc.options_table = db_open("TIME1");
        tc.options_index = ndx_find("TIM1");
    }
    if (times) {
        tc.time_table = db_open("TIME2");
        tc.project_index = ndx_find("TIM2");
        tc.employee_order = ndx_find("TIM3");
    }
    if (employees) {
        tc.employee_table = db_open("TIME3");
        tc.employee_index = ndx_find("TIM4");
    }

    options_screen_bind(tc.options);
}

int timecost_build_menu(int* background) {
    return build_main_menu(kMenu, kMenuLines, kMenuShape, background);
}

void timecost_main_menu() {
    run_main_menu(kMenu, kMenuLines, kMenuShape);
}

int options_action(int) {
    screen_mode = 0;
    browse_set_row_hook(row_hook_nothing);
    db_select(tc.options_table);
    ndx_select(tc.options_index);
    // Removes the menu window, makes TIME1/TIM1 current, browses with the
    // options screens and removes the window left selected.
    run_options_screen("TIME1", "TIM1");
    return 0;
}

int time_browse_action(int) {
    close_selected_window();
    screen_mode = 0;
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
    screen_mode = 0;
    // TIME3 and TIM4 are open already: this only makes them current (a
    // table that did not open at start-up is reported again).
    open_table("TIME3", {"TIM4"});
    db_select(tc.employee_table);
    ndx_select(tc.employee_index);
    browse_set_row_hook(row_hook_nothing);
    browse_records(default_browse_screen, default_edit_screen);
    close_selected_window();
    return 0;
}

int reindex_action(int) {
    w4clear(-1);
    reindex_table("TIME1", {"TIM1"});
    w4say(w4row() + 2, 1, "Reindexing TIME please wait");
    reindex_table("TIME2", {"TIM2", "TIM3"});
    w4say(w4row() + 2, 1, "Reindexing  Names  please wait");
    reindex_table("TIME3", {"TIM4"});
    close_selected_window();
    return 0;
}
