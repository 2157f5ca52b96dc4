// timecost: the timesheet program. Starts the terminal, the windows and the
// engine, runs the main menu and ends with status 0 when the user leaves it.
#include "timecost/timecost.h"

#include "platform/terminal.h"
#include "toolkit/w4.h"

int main() {
    plat_terminal_start();
    // The engine's own start-up would call w4init(5, 0, 0); the engine
    // cannot call the toolkit, so the program does it just before db_init.
    w4init(5, 0, 0);
    timecost_start();
    timecost_main_menu();
    db_close_all();
    w4exit(0);
}
