// jobcost: the job-costing program. Starts the terminal, the windows and the
// engine, opens the tables in the current directory and runs the main menu;
// leaving the menu closes every table and ends with status 0.
#include "jobcost/jobcost.h"

#include "platform/terminal.h"
#include "toolkit/w4.h"

int main() {
    plat_terminal_start();
    // The engine's own start-up would make the window pool; it cannot call
    // the toolkit, so the program does it just before db_init.
    w4init(5, 0, 0);
    jobcost_start();
    jobcost_main_menu();
    db_close_all();
    w4exit(0);
}
