// The child of the robustness runs for one program: built once with
// ROBUST_JOBCOST (robust_child_jobcost) and once without it
// (robust_child_timecost), each linking its program's library alone.
#include "driver.h"

#ifdef ROBUST_JOBCOST
#include "jobcost/jobcost.h"
#else
#include "timecost/timecost.h"
#endif

int main(int argc, char** argv) {
#ifdef ROBUST_JOBCOST
    robust::robust_child_main(argc, argv, jobcost::jobcost_start, jobcost::jobcost_main_menu);
#else
    robust::robust_child_main(argc, argv, timecost::timecost_start, timecost::timecost_main_menu);
#endif
}
