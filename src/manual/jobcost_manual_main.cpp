// jobcost-manual: the on-screen user manual of jobcost.
#include "manual/manual.h"
#include "platform/console.h"

int main() {
    con_open(CON_STDOUT);
    int status = manual_run(jobcost_manual());
    con_close();
    return status;
}
