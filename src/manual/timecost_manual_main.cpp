// timecost-manual: the on-screen user manual of timecost.
#include "timecost/about.h"
#include "manual/manual.h"
#include "platform/console.h"
#include "platform/usage.h"

namespace {
const ProgramAbout kAbout = {"timecost-manual", "Hourlet v1",
                             "the on-screen user manual of timecost", "timecost",
                             timecost::kTables};
}

int main(int argc, char** argv) {
    plat_program_arguments(argc, argv, kAbout);
    con_open(CON_STDOUT);
    int status = manual_run(timecost_manual());
    con_close();
    return status;
}
