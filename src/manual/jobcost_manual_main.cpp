// jobcost-manual: the on-screen user manual of jobcost.
#include "jobcost/about.h"
#include "manual/manual.h"
#include "platform/console.h"
#include "platform/usage.h"

namespace {
const ProgramAbout kAbout = {"jobcost-manual", "Costrel v4", "the on-screen user manual of jobcost",
                             "jobcost", jobcost::kTables};
}

int main(int argc, char** argv) {
    plat_program_arguments(argc, argv, kAbout);
    con_open(CON_STDOUT);
    int status = manual_run(jobcost_manual());
    con_close();
    return status;
}
