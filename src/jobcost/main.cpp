// jobcost: the job-costing program. Answers --help and --version, starts the
// terminal, the windows and the engine, opens the tables in the current
// directory and runs the main menu; leaving the menu closes every table and
// ends with status 0.
#include "jobcost/about.h"
#include "app/first_run.h"
#include "jobcost/jobcost.h"
#include "app/report_pdf.h"
#include "toolkit/w4.h"

#include <cstring>

namespace {
const ProgramAbout kAbout = {"jobcost", "Costrel v4a", "work-in-progress job costing", "jobcost",
                             jobcost::kTables};
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "report") == 0)
        return report_command(argc - 1, argv + 1, jobcost::jobcost_report_program());
    program_arguments_and_terminal(argc, argv, kAbout);
    // The engine's own start-up would make the window pool; it cannot call
    // the toolkit, so the program does it just before db_init.
    w4init(5, 0, 0);
    pdf_install_printer("jobcost");
    program_note_missing_tables("jobcost", {"OPTION4", "WIP1", "NAMES4"});
    jobcost::jobcost_start();
    jobcost::jobcost_main_menu();
    db_close_all();
    w4exit(0);
}
