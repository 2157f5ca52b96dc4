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
    // The viewer goes in as a callback because it needs an open console: arguments are handled
    // first, then output opens, and the terminal is restored after it returns.
    return con_program_main(argc, argv, kAbout, CON_STDOUT,
                            [] { return manual_run(timecost_manual()); });
}
