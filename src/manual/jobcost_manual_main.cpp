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
    // The lambda must stay free of captures: con_program_main takes a plain function pointer, and
    // only a captureless lambda converts to one.
    return con_program_main(argc, argv, kAbout, CON_STDOUT,
                            [] { return manual_run(jobcost_manual()); });
}
