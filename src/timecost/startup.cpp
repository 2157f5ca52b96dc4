// Start-up, the main menu, the three browse actions, Reindex and Quit.
//
// timecost_start() must run after w4init and before anything else here: it
// starts the engine with the timesheet capacities, opens TIME1/TIM1,
// TIME2/TIM2/TIM3 and TIME3/TIM4 in that order, binds the fields while each
// table is current (EMPLOYEE, COST and RECHARGE exist in two tables and get a
// reference each) and then records the handles by opening everything again.
// Start-up results are not tested: the engine reports a missing file or
// field in the error window and start-up carries on.
#include "timecost/timecost.h"

#include "browser/browser.h"
#include "jobcost/options.h"
#include "platform/exit.h"
#include "platform/handles.h"
#include "toolkit/error.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace timecost {

TimecostFiles tc;
int screen_mode = 0;

namespace {

void close_tables_at_exit() {
    db_close_all();
}

void report_printer_failure(const char* name) {
    report_error_lines(120, &name, 1);
}

// One main-menu line: the text (selectable items padded with blanks to 31
// characters; the menu keeps pointers to them), the key letter (0 for
// headings and blank lines), the action and its help line.
struct MenuEntry {
    const char* text;
    int key;
    int (*action)(int);
    const char* help;
};

const char kReportHelp[] = "Print report for full analysis.";
const char kQuitHelp[] = "......................Remember to make a backup copy of your data today!";

const MenuEntry kMenu[] = {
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

// The line chosen in the last menu run, -1 none.
int chosen = -1;

// Every selectable item's action: remember the line and end the menu run,
// so that the chosen action runs after it and no menu run is nested in
// another's action.
int choose(int line) {
    chosen = line;
    return -2;
}

// Closes every window an action may have left, except the whole-screen
// window, so that each menu is built on a clean stacking list.
void close_stray_windows() {
    for (;;) {
        int w = w4bottom_window();
        while (w >= 0 && w == w4screen_window()) {
            const WindowRecord* r = w4record(w);
            w = r ? r->next : -1;
        }
        if (w < 0) return;
        w4deactivate(w);
        w4close(w);
    }
}

const char kMenuBorder[] = "\xCD\xCD\xB3\xB3\xD5\xB8\xD4\xBE";

} // namespace

void row_hook_nothing(int, int) {}

void close_selected_window() {
    int selected = w4select(-1);
    if (selected < 0 || selected == w4screen_window()) return;
    w4deactivate(selected);
    w4close(selected);
}

void timecost_start() {
    db_init(3, 4, 50, 1000, 200000);
    plat_at_exit(close_tables_at_exit);
    plat_set_open_error_hook(report_printer_failure);
    w4clear(-1);
    timecost_open_files();
}

void timecost_open_files() {
    db_open("TIME1");
    ndx_open("TIM1");
    tc.option = f4ref("OPTION");
    tc.from_no = f4ref("FROM_NO");
    tc.to_no = f4ref("TO_NO");
    tc.page = f4ref("PAGE");
    tc.pause = f4ref("PAUSE");
    tc.reptype = f4ref("REPTYPE");
    tc.yourn = f4ref("YOURN");

    db_open("TIME2");
    ndx_open("TIM2");
    ndx_open("TIM3");
    tc.ref = f4ref("REF");
    tc.date = f4ref("DATE");
    tc.proj_no = f4ref("PROJ_NO");
    tc.employee = f4ref("EMPLOYEE");
    tc.time = f4ref("TIME");
    tc.cost = f4ref("COST");
    tc.recharge = f4ref("RECHARGE");

    db_open("TIME3");
    ndx_open("TIM4");
    tc.emp_employee = f4ref("EMPLOYEE");
    tc.emp_name = f4ref("NAME");
    tc.emp_cost = f4ref("COST");
    tc.emp_recharge = f4ref("RECHARGE");

    // Everything is open now: each call only returns the handle.
    tc.options_table = db_open("TIME1");
    tc.options_index = ndx_open("TIM1");
    tc.time_table = db_open("TIME2");
    tc.project_index = ndx_open("TIM2");
    tc.employee_order = ndx_open("TIM3");
    tc.employee_table = db_open("TIME3");
    tc.employee_index = ndx_open("TIM4");

    OptionsScreenFields shown;
    shown.option = tc.option;
    shown.yourn = tc.yourn;
    shown.from_number = tc.from_no;
    shown.to_number = tc.to_no;
    shown.page = tc.page;
    shown.pause = tc.pause;
    shown.reptype = tc.reptype;
    options_screen_bind(shown);
}

int timecost_build_menu(int* background) {
    *background = w4define(1, 1, 23, 78);
    w4clear(-1);
    w4cursor(-1, -1);
    w4activate(*background);

    int menu = w4define(-1, -1, -1, -1);
    w4title(0, -1, "Hourlet v1a ", 15);
    int line = 0;
    for (const MenuEntry& e : kMenu) {
        int item = n4item(e.text);
        if (e.key == 0) {
            n4skip(item, 1);
        } else {
            n4action(choose);
            n4parameter(line);
            n4key(e.key, 0, 0);
            if (e.help) n4message(e.help);
        }
        ++line;
    }
    n4calc(menu, 2, 18);
    w4select(menu);
    w4border(kMenuBorder, 7);
    return menu;
}

void timecost_main_menu() {
    for (;;) {
        int background = -1;
        int menu = timecost_build_menu(&background);
        chosen = -1;
        n4activate(menu);
        w4deactivate(background);
        w4close(background);
        w4select(menu);
        if (chosen < 0) {
            // Left with Esc.
            close_selected_window();
            return;
        }
        kMenu[chosen].action(0);
        close_stray_windows();
    }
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
    db_open("TIME3");
    ndx_open("TIM4");
    db_select(tc.employee_table);
    ndx_select(tc.employee_index);
    browse_set_row_hook(row_hook_nothing);
    browse_records(default_browse_screen, default_edit_screen);
    close_selected_window();
    return 0;
}

int reindex_action(int) {
    w4clear(-1);
    db_open("TIME1");
    ndx_open("TIM1");
    ndx_reindex(-1);
    w4say(w4row() + 2, 1, "Reindexing TIME please wait");
    db_open("TIME2");
    ndx_open("TIM2");
    ndx_reindex(-1);
    ndx_open("TIM3");
    ndx_reindex(-1);
    w4say(w4row() + 2, 1, "Reindexing  Names  please wait");
    db_open("TIME3");
    ndx_open("TIM4");
    ndx_reindex(-1);
    close_selected_window();
    return 0;
}

[[noreturn]] int quit_action(int) {
    w4clear(-1);
    db_close_all();
    w4exit(0);
}

} // namespace timecost
