// timecost: the timesheet program. Answers --help and --version, starts the
// terminal, the windows and the engine, runs the main menu and ends with
// status 0 when the user leaves it. `timecost report ...` runs one report
// without a terminal.
#include "timecost/about.h"
#include "app/first_run.h"
#include "timecost/timecost.h"

namespace {
const ProgramAbout kAbout = {"timecost", "Hourlet v1a",
                             "timesheets priced at each employee's hourly rates", "timecost",
                             timecost::kTables};
}

int main(int argc, char** argv) {
    return program_main(argc, argv,
                        {kAbout,
                         timecost::timecost_report_program(),
                         {"TIME1", "TIME2", "TIME3"},
                         timecost::timecost_start,
                         timecost::timecost_main_menu});
}
