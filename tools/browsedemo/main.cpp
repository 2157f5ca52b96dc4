// browsedemo: browses the table DEMO.DBF in the current folder with the
// record browser's default list and form screens, ordered by its name index.
// When the table is absent it is created with a few rows, and its two
// indexes (DEMONAME on NAME, DEMOAMT on AMOUNT) are built when they are
// missing. Takes no arguments; leave the browser with X.
#include <filesystem>

#include "browser/browser.h"
#include "dbase/dbase.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "toolkit/w4.h"

namespace {

struct Row {
    const char* ref;
    const char* name;
    double amount;
    const char* date;
};

const Row demo_rows[] = {
    {"INV001", "Harbour Street works", 1250.00, "19910114"},
    {"INV002", "Mill Lane extension", 830.50, "19910203"},
    {"INV003", "Church roof repair", 4100.00, "19910211"},
    {"INV004", "Station car park", 275.25, "19910305"},
    {"INV005", "Bridge Road drains", 990.00, "19910318"},
    {"INV006", "Abbey Close fencing", 62.40, "19910402"},
    {"INV007", "Quay warehouse", 15300.00, "19910419"},
    {"INV008", "Kings Row offices", 2210.75, "19910507"},
};

bool exists(const char* name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

void create_demo() {
    db_create(
        "DEMO",
        {{"REF", 'C', 8, 0}, {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"DATE", 'D', 8, 0}});
    FieldRef ref = f4ref("REF"), name = f4ref("NAME"), amount = f4ref("AMOUNT"),
             date = f4ref("DATE");
    for (const Row& r : demo_rows) {
        db_blank();
        fld_put_str(ref, r.ref);
        fld_put_str(name, r.name);
        fld_put_double(amount, r.amount);
        fld_put_str(date, r.date);
        db_append();
    }
}

void close_tables() {
    db_close_all();
}

} // namespace

int main() {
    plat_terminal_start();
    w4init(5, 0, 0);
    db_init(3, 4, 50, 1000, 200000);
    plat_at_exit(close_tables);

    if (exists("DEMO.DBF"))
        db_open("DEMO");
    else
        create_demo();
    int by_amount = exists("DEMOAMT.NDX") ? ndx_open("DEMOAMT") : ndx_create("DEMOAMT", "AMOUNT");
    int by_name = exists("DEMONAME.NDX") ? ndx_open("DEMONAME") : ndx_create("DEMONAME", "NAME");
    (void)by_amount;
    ndx_select(by_name);
    db_top();

    browse_records(default_browse_screen, default_edit_screen);
    plat_exit(0);
}
