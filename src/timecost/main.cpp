// timecost: the timesheet program. Answers --help and --version, starts the
// terminal, the windows and the engine, runs the main menu and ends with
// status 0 when the user leaves it.
#include "timecost/about.h"
#include "app/first_run.h"
#include "timecost/timecost.h"
#include "app/report_pdf.h"
#include "toolkit/w4.h"

#include <cstring>

namespace {
const ProgramAbout kAbout = {"timecost", "Hourlet v1a",
                             "timesheets priced at each employee's hourly rates", "timecost",
                             timecost::kTables};
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "report") == 0)
        return report_command(argc - 1, argv + 1, timecost::timecost_report_program());
    program_arguments_and_terminal(argc, argv, kAbout);
    // The engine's own start-up would call w4init(5, 0, 0); the engine
    // cannot call the toolkit, so the program does it just before db_init.
    w4init(5, 0, 0);
    pdf_install_printer("timecost");
    program_note_missing_tables("timecost", {"TIME1", "TIME2", "TIME3"});
    timecost::timecost_start();
    timecost::timecost_main_menu();
    db_close_all();
    w4exit(0);
}
