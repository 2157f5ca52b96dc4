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

namespace jobcost {

JobcostFiles jc;
ReportState jrs;

namespace {

const ProgramTable kTables[] = {
    {"OPTION4", {"OPT4"}, nullptr},
    {"WIP1", {"WIP2", "WIP3", "WIP4", "WIP5"}, "Reindexing WIP please wait"},
    {"NAMES4", {"NAM41", "NAM42", "NAM43", "NAM44"}, "Reindexing  Names  please wait"},
};

const std::vector<MainMenuLine> kMenu = program_menu_lines(
    {
        {"Options                        ", 'O', options_action, nullptr},
        {"Work in Progress               ", 'W', wip_browse_action, nullptr},
        {"Names                          ", 'N', names_browse_action, nullptr},
    },
    {
        {"Work in Progress Analysis      ", 'A', project_analysis, MENU_REPORT_HELP},
        {"Work in Progress Summary       ", 'S', project_summary, MENU_REPORT_HELP},
        {"Cost No order Analysis         ", 'C', cost_analysis, MENU_REPORT_HELP},
        {"Cost No order Summary          ", 'C', cost_summary, nullptr},
        {"Supplier no order Analysis     ", 'S', supplier_analysis, nullptr},
        {"Supplier order Summary         ", 'S', supplier_summary, nullptr},
        {"Names in name order            ", 'N', names_by_name, nullptr},
        {"Names in number order          ", 'N', names_by_number, nullptr},
        {"Transactions in reference order", 'T', transactions_by_reference, nullptr},
    },
    reindex_action);

const MainMenuShape kMenuShape = {0, 1, 23, 78, " Costrel v4a ", 0, 20};

} // namespace

namespace {

// The opener of each table: the table, its indexes and its fields, with the
// handles and references kept in jc. Start-up and every later try go
// through these, so a table is never used without its indexes (which would
// then go out of date) or its fields.
int open_options() {
    jc.options_table = open_table(kTables[0], {&jc.options_index},
                                  options_bindings(jc.options, "FROM_ACC", "TO_ACC"));
    options_screen_bind(jc.options);
    return jc.options_table;
}

int open_wip() {
    jc.wip_table = open_table(kTables[1], {&jc.wip2, &jc.wip3, &jc.wip4, &jc.wip5},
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
    return jc.wip_table;
}

int open_names() {
    jc.names_table = open_table(kTables[2], {&jc.nam41, &jc.nam42, &jc.nam43, &jc.nam44},
                                {{&jc.allnames, "ALLNAMES"},
                                 {&jc.project, "PROJECT"},
                                 {&jc.names_cost_no, "COST_NO"},
                                 {&jc.names_supp_no, "SUPP_NO"}});
    return jc.names_table;
}

} // namespace

void jobcost_open_files() {
    jc = JobcostFiles{};
    open_options();
    open_wip();
    open_names();
}

void jobcost_start() {
    program_start(3, 8);
    jobcost_open_files();
}

ReportOptionsSource jobcost_options_source() {
    return {jc.options_table, jc.options_index, jc.options, jc.wip_table};
}

void jobcost_options_screen() {
    table_ready(jc.options_table, open_options);
    run_options_screen(jc.options_table, jc.options_index);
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

int wip_browse_action(int) {
    close_selected_window();
    if (!table_ready(jc.wip_table, open_wip)) return 0;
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
    if (!table_ready(jc.names_table, open_names)) return 0;
    db_select(jc.names_table);
    ndx_select(jc.nam41);
    ndx_open("NAM42");
    ndx_open("NAM43");
    browse_current();
    return 0;
}

int reindex_action(int) {
    reindex_tables(kTables);
    return 0;
}

int jobcost_build_menu(int* background) {
    return build_main_menu(kMenu, kMenuShape, background);
}

void jobcost_main_menu() {
    run_main_menu(kMenu, kMenuShape);
}

} // namespace jobcost
