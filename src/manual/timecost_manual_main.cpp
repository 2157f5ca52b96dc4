// timecost-manual: the on-screen user manual of timecost.
#include "manual/manual.h"
#include "platform/console.h"

int main() {
    con_open(CON_STDOUT);
    int status = manual_run(timecost_manual());
    con_close();
    return status;
}
