// timecost: the timesheet program. Answers --help and --version, starts the
// terminal, the windows and the engine, runs the main menu and ends with
// status 0 when the user leaves it.
#include "timecost/about.h"
#include "app/first_run.h"
#include "timecost/timecost.h"
#include "toolkit/w4.h"

namespace {
const ProgramAbout kAbout = {"timecost", "Hourlet v1a",
                             "timesheets priced at each employee's hourly rates", "timecost",
                             timecost::kTables};
}

int main(int argc, char** argv) {
    program_arguments_and_terminal(argc, argv, kAbout);
    // The engine's own start-up would call w4init(5, 0, 0); the engine
    // cannot call the toolkit, so the program does it just before db_init.
    w4init(5, 0, 0);
    program_note_missing_tables("timecost", {"TIME1", "TIME2", "TIME3"});
    timecost::timecost_start();
    timecost::timecost_main_menu();
    db_close_all();
    w4exit(0);
}
