// timecost-banner: the start-up panel of timecost, written to the terminal.
#include "timecost/about.h"
#include "banner/banner.h"
#include "platform/console.h"
#include "platform/usage.h"

namespace {
const ProgramAbout kAbout = {
    "timecost-banner", "Hourlet v1a",
    "the start-up panel of timecost, which offers its manual (1) or the program (2)", "timecost",
    timecost::kTables};
}

int main(int argc, char** argv) {
    return con_program_main(argc, argv, kAbout, CON_TERMINAL,
                            [] { return banner_run(timecost_banner()); });
}
