// The job-costing program's spine: start-up (engine, tables, indexes, field
// references), the main menu and its actions other than the reports.
//
// The main menu is built afresh for each choice by the shared main-menu
// loop (main_menu.h), which runs the chosen routine after the menu run ends.
#include "jobcost/jobcost.h"

#include "browser/browser.h"
#include "app/main_menu.h"
#include "app/options.h"
#include "app/program.h"
#include "app/tables.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

JobcostFiles jc;
ReportState jrs;

namespace {

const char kReportHelp[] = "Print report for full analysis.";
const char kQuitHelp[] = "......................Remember to make a backup copy of your data today!";
const MainMenuLine kMenu[] = {
    {"Use cursor keys and press enter", 0, nullptr, nullptr},
    {"", 0, nullptr, nullptr},
    {"Enter or Browse:-", 0, nullptr, nullptr},
    {"Options                        ", 'O', options_action, nullptr},
    {"Work in Progress               ", 'W', wip_browse_action, nullptr},
    {"Names                          ", 'N', names_browse_action, nullptr},
    {"", 0, nullptr, nullptr},
    {"Reports:-", 0, nullptr, nullptr},
    {"Work in Progress Analysis      ", 'A', project_analysis, kReportHelp},
    {"Work in Progress Summary       ", 'S', project_summary, kReportHelp},
    {"Cost No order Analysis         ", 'C', cost_analysis, kReportHelp},
    {"Cost No order Summary          ", 'C', cost_summary, nullptr},
    {"Supplier no order Analysis     ", 'S', supplier_analysis, nullptr},
    {"Supplier order Summary         ", 'S', supplier_summary, nullptr},
    {"Names in name order            ", 'N', names_by_name, nullptr},
    {"Names in number order          ", 'N', names_by_number, nullptr},
    {"Transactions in reference order", 'T', transactions_by_reference, nullptr},
    {"", 0, nullptr, nullptr},
    {"Other:-", 0, nullptr, nullptr},
    {"Reindex Database               ", 'R', reindex_action, nullptr},
    {"Quit                           ", 'Q', quit_action, kQuitHelp},
};
constexpr int kMenuLines = sizeof kMenu / sizeof kMenu[0];

const MainMenuShape kMenuShape = {0, 1, 23, 78, " Costrel v4a ", 0, 20};

} // namespace

void jobcost_open_files() {
    jc = JobcostFiles{};
    const bool options = open_table("OPTION4", {"OPT4"},
                                    {{&jc.options.option, "OPTION"},
                                     {&jc.options.from_number, "FROM_ACC"},
                                     {&jc.options.to_number, "TO_ACC"},
                                     {&jc.options.page, "PAGE"},
                                     {&jc.options.pause, "PAUSE"},
                                     {&jc.options.reptype, "REPTYPE"},
                                     {&jc.options.yourn, "YOURN"}});
    const bool wip = open_table("WIP1", {"WIP2", "WIP3", "WIP4", "WIP5"},
                                {{&jc.ref, "REF"},
                                 {&jc.proj_no, "PROJ_NO"},
                                 {&jc.date, "DATE"},
                                 {&jc.sales_est, "SALES_EST"},
                                 {&jc.act_sale, "ACT_SALE"},
                                 {&jc.adj_sale, "ADJ_SALE"},
                                 {&jc.cost_est, "COST_EST"},
                                 {&jc.act_cost, "ACT_COST"},
                                 {&jc.adj_cost, "ADJ_COST"},
                                 {&jc.cost_no, "COST_NO"},
                                 {&jc.supp_no, "SUPP_NO"}});
    const bool names = open_table("NAMES4", {"NAM41", "NAM42", "NAM43", "NAM44"},
                                  {{&jc.allnames, "ALLNAMES"},
                                   {&jc.project, "PROJECT"},
                                   {&jc.names_cost_no, "COST_NO"},
                                   {&jc.names_supp_no, "SUPP_NO"}});

    // Everything that opened is open now: each call only returns the handle
    // (an index that did not open is -1 from ndx_find, without a second
    // report).
    if (options) {
        jc.options_table = db_open("OPTION4");
        jc.options_index = ndx_find("OPT4");
    }
    if (wip) {
        jc.wip_table = db_open("WIP1");
        jc.wip2 = ndx_find("WIP2");
        jc.wip3 = ndx_find("WIP3");
        jc.wip4 = ndx_find("WIP4");
        jc.wip5 = ndx_find("WIP5");
    }
    if (names) {
        jc.names_table = db_open("NAMES4");
        jc.nam41 = ndx_find("NAM41");
        jc.nam42 = ndx_find("NAM42");
        jc.nam43 = ndx_find("NAM43");
        jc.nam44 = ndx_find("NAM44");
    }

    options_screen_bind(jc.options);
}

void jobcost_start() {
    program_start(3, 8);
    jobcost_open_files();
}

ReportOptionsSource jobcost_options_source() {
    ReportOptionsSource s;
    s.table_name = "OPTION4";
    s.index_name = "OPT4";
    s.fields = jc.options;
    s.data_table = jc.wip_table;
    return s;
}

void jobcost_options_screen() {
    run_options_screen("OPTION4", "OPT4");
}

int options_action(int) {
    jobcost_options_screen();
    return 0;
}

// Browses the current table with the default screens, then removes the
// window the browser leaves selected.
static void browse_current() {
    browse_records(default_browse_screen, default_edit_screen);
    close_selected_window();
}

// A table that did not open at start-up is tried again, so that the engine
// reports it now; only an open table is browsed.
static bool table_open(int handle, const char* name) {
    return handle >= 0 || db_open(name) >= 0;
}

int wip_browse_action(int) {
    close_selected_window();
    if (!table_open(jc.wip_table, "WIP1")) return 0;
    db_select(jc.wip_table);
    // Selecting each in turn leaves WIP5 (supplier order) in force.
    ndx_select(jc.wip2);
    ndx_select(jc.wip3);
    ndx_select(jc.wip4);
    ndx_select(jc.wip5);
    browse_current();
    return 0;
}

int names_browse_action(int) {
    close_selected_window();
    if (!table_open(jc.names_table, "NAMES4")) return 0;
    db_select(jc.names_table);
    ndx_select(jc.nam41);
    ndx_open("NAM42");
    ndx_open("NAM43");
    browse_current();
    return 0;
}

int reindex_action(int) {
    w4clear(-1);
    reindex_table("OPTION4", {"OPT4"});
    w4say(w4row() + 2, 1, "Reindexing WIP please wait");
    reindex_table("WIP1", {"WIP2", "WIP3", "WIP4", "WIP5"});
    w4say(w4row() + 2, 1, "Reindexing  Names  please wait");
    reindex_table("NAMES4", {"NAM41", "NAM42", "NAM43", "NAM44"});
    close_selected_window();
    return 0;
}

int jobcost_build_menu(int* background) {
    return build_main_menu(kMenu, kMenuLines, kMenuShape, background);
}

void jobcost_main_menu() {
    run_main_menu(kMenu, kMenuLines, kMenuShape);
}
