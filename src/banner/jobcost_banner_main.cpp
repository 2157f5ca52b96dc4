// jobcost-banner: the start-up panel of jobcost, written to the terminal.
#include "jobcost/about.h"
#include "banner/banner.h"
#include "platform/console.h"
#include "platform/usage.h"

namespace {
const ProgramAbout kAbout = {
    "jobcost-banner", "Costrel v4a",
    "the start-up panel of jobcost, which offers its manual (1) or the program (2)", "jobcost",
    jobcost::kTables};
}

int main(int argc, char** argv) {
    return con_program_main(argc, argv, kAbout, CON_TERMINAL,
                            [] { return banner_run(jobcost_banner()); });
}
