// timecost-banner: the start-up panel of timecost, written to the terminal.
#include "banner/banner.h"
#include "platform/console.h"

int main() {
    con_open(CON_TERMINAL);
    int status = banner_run(timecost_banner());
    con_close();
    return status;
}
