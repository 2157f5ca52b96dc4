// The Calculate TIME screen: the browser over TIME2 on one form, with a row
// hook that prices each record from the employee's rates in TIME3.
//
// The hook runs whenever the browser shows a record and just before it
// writes one. It always looks the employee up, but shows and stores nothing
// unless the user has answered true to the form's question and the screen
// is this one (screen_mode SCREEN_CALC_TIME): the TIME browse may run with the hook still
// installed, and must not reprice anything there.
#include "timecost/timecost.h"

#include "browser/browser.h"
#include "app/options.h"
#include "app/walk.h"
#include "toolkit/g4.h"
#include "toolkit/w4.h"

namespace timecost {

int calc_answer = 0;
double seek_key = 0;
int found_employee = 0;
std::string employee_name;
double cost_rate = 0, recharge_rate = 0, hours = 0, cost_amount = 0, recharge_amount = 0;

void lookup_employee() {
    const long sought = fld_long(tc.employee);
    seek_key = static_cast<double>(sought);
    if (report_lookup(tc.employee_table, tc.employee_index, sought, tc.emp_employee)) {
        employee_name = fld_str(tc.emp_name);
        found_employee = static_cast<int>(sought);
        cost_rate = fld_double(tc.emp_cost);
        recharge_rate = fld_double(tc.emp_recharge);
    } else {
        employee_name = "not found";
        found_employee = 0;
        cost_rate = 0;
        recharge_rate = 0;
    }
    db_select(tc.time_table);
}

void calc_time_hook(int, int) {
    lookup_employee();
    hours = fld_double(tc.time);
    if (!calc_answer || screen_mode != SCREEN_CALC_TIME) return;
    cost_amount = hours * cost_rate;
    recharge_amount = hours * recharge_rate;
    std::string name = employee_name;
    name.resize(20, ' ');
    w4say_n(5, 25, name.c_str(), 20);
    w4say_double(8, 25, cost_amount, 6, 2);
    w4say_double(9, 25, recharge_amount, 6, 2);
    fld_put_double(tc.cost, cost_amount);
    fld_put_double(tc.recharge, recharge_amount);
}

int calc_time_screen() {
    options_window(" Use this screen to calculate costs ", 7);
    options_status_line();

    w4say(2, 1, "Reference ");
    g4field(2, 20, tc.ref);
    g4message("If you number your time sheets");
    w4say(3, 1, "Date (DD MM YY)");
    g4field(3, 20, tc.date);
    w4say(4, 1, "Project No");
    g4field(4, 20, tc.proj_no);
    w4say(5, 1, "Employee no");
    g4field(5, 20, tc.employee);
    w4say(6, 1, "Hours worked");
    g4field(6, 20, tc.time);
    g4message("No of hour plus % of hour.(0.25 = 15 minutes)");
    w4say(7, 1, "Calulate Cost & recharge ? Enter T or Y");
    g4logical(7, 45, &calc_answer);
    w4say(8, 1, "Cost to you ");
    w4say(9, 1, "Your Charge out rate ");
    w4say(11, 1, "This input facility will calculate costs and recharges");
    return w4select(-1);
}

int calc_time_action(int) {
    calc_answer = 0;
    cost_rate = recharge_rate = hours = cost_amount = recharge_amount = 0;
    close_selected_window();
    // TIME2 is what the calculation edits.
    if (!timecost_time_ready()) return 0;
    screen_mode = SCREEN_CALC_TIME;
    db_select(tc.time_table);
    ndx_select(tc.employee_order);
    browse_set_row_hook(calc_time_hook);
    edit_records(nullptr, calc_time_screen);
    calc_answer = 0;
    screen_mode = SCREEN_OTHER;
    close_selected_window();
    // The hook stays installed for the next browse.
    return 0;
}

} // namespace timecost
