// jobcost: the job-costing program. Answers --help and --version, starts the
// terminal, the windows and the engine, opens the tables in the current
// directory and runs the main menu; leaving the menu closes every table and
// ends with status 0. `jobcost report ...` runs one report without a
// terminal.
#include "jobcost/about.h"
#include "app/first_run.h"
#include "jobcost/jobcost.h"

namespace {
const ProgramAbout kAbout = {"jobcost", "Costrel v4a", "work-in-progress job costing", "jobcost",
                             jobcost::kTables};
}

int main(int argc, char** argv) {
    return program_main(argc, argv,
                        {kAbout,
                         jobcost::jobcost_report_program(),
                         {"OPTION4", "WIP1", "NAMES4"},
                         jobcost::jobcost_start,
                         jobcost::jobcost_main_menu});
}
