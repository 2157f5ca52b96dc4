// A program's start, its exit routine and Quit.
#include "app/program.h"

#include "app/report.h"
#include "dbase/dbase.h"
#include "platform/exit.h"
#include "platform/video.h"
#include "toolkit/w4.h"

void close_tables_at_exit() {
    // The changes are dropped first, so that db_close_all finds no half-edited record still
    // waiting to be written when the program is ended midway.
    db_drop_changes(-1);
    db_close_all();
}

void program_start(int tables, int indexes) {
    db_init(tables, indexes, 50, 1000, 200000);
    plat_at_exit(close_tables_at_exit);
    w4clear(-1);
    // Opening the tables may take a while (an index rebuilt): the cleared
    // screen shows meanwhile, not what the shell had left there.
    plat_refresh();
}

int quit_action(int) {
    w4clear(-1);
    db_close_all();
    w4exit(0);
}
