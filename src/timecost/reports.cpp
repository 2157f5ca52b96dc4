// The five timesheet reports: the project and employee analyses and
// summaries over TIME2, and the employee listing over TIME3.
//
// Each report opens with the options form, then writes its lines through the
// shared report engine's window, routed to the printer or to standard output
// by report_header. Positions only ever move forward (a row above the current
// one would start a new page), with two deliberate exceptions in the
// summaries, noted where they happen. Every line that starts a new row is
// counted in line_count; page_check runs only where each report calls it.
//
// Run from the command line for CSV, each line that holds figures also hands
// them over as a row (app/figures.h) where it is written; the employee
// reports' rows name the employee from TIME3 (the printed lines show the
// number only).
#include "timecost/timecost.h"

#include "app/figures.h"

#include "browser/browser.h"
#include "app/options.h"
#include "app/walk.h"
#include "toolkit/c4.h"
#include "toolkit/g4.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

#include <string>
#include <string_view>

namespace timecost {

ReportState trs;

ReportOptionsSource timecost_options_source() {
    return {tc.options_table, tc.options_index, tc.options, tc.time_table};
}

void report_options_form() {
    browse_set_row_hook(row_hook_nothing);
    // Removes the menu window, makes TIME1/TIM1 current, shows the options
    // record on its form alone and removes the window left selected.
    timecost_options_ready();
    run_options_form(tc.options_table, tc.options_index);
}

namespace {

// A counted line: text at column 1 of the next row.
void counted_line(const char* text) {
    report_counted_line(trs, text);
}

// Hours are shown as whole hours, money with 2 decimals.
void say_hours(int row, int col, double value) {
    w4say_double(row, col, value, 6, 0);
}
void say_money(int row, int col, double value) {
    w4say_double(row, col, value, 8, 2);
}

void add_time_record() {
    FieldRef amounts[TIME_SUMS];
    amounts[SUM_TIME] = tc.time;
    amounts[SUM_COST] = tc.cost;
    amounts[SUM_RECHARGE] = tc.recharge;
    add_record_to_totals(trs, amounts);
}

// Options form, clear, the report window and the header.
void open_report() {
    report_options_form();
    report_open_window();
    report_header(trs, timecost_options_source());
}

struct RangeReport {
    int index;            // TIM2 or TIM3
    FieldRef group_field; // PROJ_NO or EMPLOYEE
    const char* title;
    int underline;      // dashes under the title
    int dashes;         // the dash line closing the title block
    void (*headings)(); // lines after the title block, or null
    void (*record_step)(const RangeReport&);
    void (*closing)();
    bool track_employee; // the project analysis also follows EMPLOYEE
    bool summary;        // its rows hold totals only
    bool by_employee;    // grouped by employee (named from TIME3 in its rows)
};

// ---- figures

FigureGroup g_group;         // the group in hand
bool g_by_employee = false;  // the group is an employee, named from TIME3
bool g_summary_rows = false; // rows of totals only (the summaries)

// The group of the record in hand starts: its number, and for an employee
// the name TIME3 holds for it.
void note_group() {
    if (!figures_wanted()) return;
    g_group = {true, trs.group_number, {}};
    if (g_by_employee &&
        report_lookup(tc.employee_table, tc.employee_index, trs.group_number, tc.emp_employee))
        g_group.name = fld_str(tc.emp_name);
    db_select(tc.time_table);
}

std::vector<Figure> group_figures() {
    return g_group.columns(g_by_employee);
}

std::vector<Figure> sums_figures(const double* t) {
    return {Figure::of_hours(t[0]), Figure::of_money(t[1]), Figure::of_money(t[2])};
}

// A totals row of an analysis (`employee`: the employee run it closes, or
// none) or of a summary.
void total_row(const char* kind, bool grand, const Figure& employee, const double* t) {
    if (!figures_wanted()) return;
    std::vector<Figure> row = grand ? FigureGroup{}.columns(g_by_employee) : group_figures();
    if (!g_summary_rows)
        row = figures_joined(std::move(row), {Figure::none(), Figure::none(), employee});
    figures_row(kind, figures_joined(std::move(row), sums_figures(t)));
}

// The frame of the four range reports: below the range is passed over,
// above it ends the walk, 0 is passed over.
void run_range_report(const RangeReport& r) {
    report_reset(trs);
    g_group = FigureGroup{};
    g_by_employee = r.by_employee;
    g_summary_rows = r.summary;
    open_report();
    if (r.summary && r.by_employee)
        figures_columns({"employee", "employee_name", "hours", "cost", "recharge"});
    else if (r.summary)
        figures_columns({"project", "hours", "cost", "recharge"});
    else if (r.by_employee)
        figures_columns(
            {"employee", "employee_name", "ref", "date", "project", "hours", "cost", "recharge"});
    else
        figures_columns({"project", "ref", "date", "employee", "hours", "cost", "recharge"});
    report_title_block(trs, r.title, r.underline, r.dashes);
    if (r.headings) r.headings();
    const ReportWalk walk = {tc.time_table, r.index, r.group_field,
                             r.track_employee ? tc.employee : FIELD_NONE,
                             ZeroTest::after_above_range};
    report_walk(trs, walk, [&r] { r.record_step(r); });
    r.closing();
    report_end(trs);
}

// ---- the analyses

const char kSeparator[] = "------ -------- ---- -------- ----- -------- -------- -------- --------";

// On the screen each block waits for a key first, so every project or
// employee starts on a fresh screen page.
void column_heading_block(bool check_page) {
    if (trs.report_type == REPORT_SCREEN) {
        report_key_wait();
        trs.line_count = 1;
    }
    note_group();
    counted_line("-REF-- DATE     PROJ EMPLOYEE TIME   COST    COST     RECHARGE RECHARGE");
    counted_line("------ -------- -NO- --NO---- ----- -------- TOTAL--- -------- -TOTAL--");
    clear_group_totals(trs);
    if (check_page) page_check(trs);
}

void totals_line(const char* label, const double* t) {
    const bool grand = std::string_view(label) == "Grand Totals";
    total_row(grand ? "grand_total" : "group_total", grand, Figure::none(), t);
    counted_line(label);
    say_hours(w4row(), 30, t[SUM_TIME]);
    say_money(w4row(), w4col() + 1, t[SUM_COST]);
    say_money(w4row(), w4col() + 1, t[SUM_COST]);
    say_money(w4row(), w4col() + 1, t[SUM_RECHARGE]);
    say_money(w4row(), w4col() + 1, t[SUM_RECHARGE]);
}

void group_totals_block() {
    counted_line(kSeparator);
    totals_line("Totals", trs.group_totals);
    counted_line(kSeparator);
}

void total_hours_line() {
    counted_line("TOTAL HOURS on project");
    say_hours(w4row(), 30, trs.line_totals[SUM_TIME]);
    // The run it closes is the previous record's employee.
    total_row("employee_hours", false, Figure::of_number(trs.previous_cost), trs.line_totals);
}

// REF 1-6, date 8-15, project 17-20, employee 23-24, hours 31-35, cost
// 37-44, running cost 46-53, recharge 55-62, running recharge 64-71.
void detail_line() {
    add_time_record();
    int row = report_next_row();
    g4say_field(row, 1, tc.ref);
    ++trs.line_count;
    std::string date = c4date_format(fld_str(tc.date), "DD/MM/YY");
    w4say_n(row, 8, date.c_str(), 8);
    g4say_field(row, 17, tc.proj_no);
    g4say_field(row, w4col() + 2, tc.employee);
    g4say_field(row, 31, tc.time);
    g4say_field(row, w4col() + 1, tc.cost);
    say_money(row, w4col() + 1, trs.line_totals[SUM_COST]);
    g4say_field(row, w4col() + 1, tc.recharge);
    say_money(row, w4col() + 1, trs.line_totals[SUM_RECHARGE]);
    if (figures_wanted()) {
        std::vector<Figure> r =
            figures_joined(group_figures(),
                           {Figure::of_text(fld_str(tc.ref)), Figure::of_date(fld_str(tc.date)),
                            // the other of the two numbers: the group's is in front
                            Figure::of_number(fld_long(g_by_employee ? tc.proj_no : tc.employee))});
        figures_row("detail",
                    figures_joined(std::move(r), {Figure::of_hours(fld_double(tc.time)),
                                                  Figure::of_money(fld_double(tc.cost)),
                                                  Figure::of_money(fld_double(tc.recharge))}));
    }
    page_check(trs);
}

void project_analysis_step(const RangeReport&) {
    if (trs.first_count == 1) {
        column_heading_block(false);
    } else {
        // Only the employee number is compared: a new project that starts
        // with the same employee gets no hours line for the previous one.
        if (trs.cost_number != trs.previous_cost) {
            total_hours_line();
            for (int i = 0; i < TIME_SUMS; ++i)
                trs.line_totals[i] = 0;
        }
        if (trs.group_number != trs.previous_group) {
            group_totals_block();
            clear_group_totals(trs);
            column_heading_block(false);
        }
    }
    detail_line();
}

void project_analysis_closing() {
    total_hours_line();
    group_totals_block();
    totals_line("Grand Totals", trs.grand_totals);
    counted_line(kSeparator);
}

void employee_analysis_step(const RangeReport&) {
    if (trs.first_count == 1) {
        column_heading_block(true);
    } else if (trs.group_number != trs.previous_group) {
        group_totals_block();
        clear_group_totals(trs);
        column_heading_block(true);
    }
    detail_line();
}

void employee_analysis_closing() {
    page_check(trs);
    group_totals_block();
    totals_line("Grand Totals", trs.grand_totals);
    counted_line(kSeparator);
}

// ---- the summaries

const char kSummaryRule[] = " ----  ----- -------- --------";

void project_summary_headings() {
    counted_line(" PROJ  TIME  COST     RECHARGE");
    counted_line(" -NO-  ----- TOTAL--- -TOTAL--");
}

void employee_summary_headings() {
    counted_line("EMPLOY TIME  COST     RECHARGE");
    counted_line(" -NO-  ----- TOTAL--- -TOTAL--");
}

void group_line(const RangeReport& r) {
    note_group();
    g4say_field(report_next_row(), 2, r.group_field);
    ++trs.line_count;
    clear_group_totals(trs);
    page_check(trs);
}

// Hours 7-12, cost 14-21, recharge 23-30 of the given row. A group's
// figures go on the current row: after a page pause on the screen, or when
// no record was accepted (the row of the last heading), column 7 lies left of
// the current column, and the window starts a new page there.
void figures(int row, const double* t) {
    say_hours(row, 7, t[SUM_TIME]);
    say_money(row, w4col() + 1, t[SUM_COST]);
    say_money(row, w4col() + 1, t[SUM_RECHARGE]);
}

void summary_step(const RangeReport& r) {
    if (trs.first_count == 1) {
        group_line(r);
    } else if (trs.group_number != trs.previous_group) {
        total_row("group_total", false, Figure::none(), trs.group_totals);
        figures(w4row(), trs.group_totals);
        clear_group_totals(trs);
        group_line(r);
    }
    add_time_record();
    page_check(trs);
}

void summary_closing() {
    if (trs.first_count > 0) total_row("group_total", false, Figure::none(), trs.group_totals);
    figures(w4row(), trs.group_totals);
    counted_line(kSummaryRule);
    counted_line("Grand Totals");
    total_row("grand_total", true, Figure::none(), trs.grand_totals);
    figures(report_next_row(), trs.grand_totals);
    ++trs.line_count;
    counted_line(kSummaryRule);
}

} // namespace

int project_analysis(int) {
    run_range_report({tc.project_index, tc.proj_no, "PROJECT ANALYSIS", 16, 51, nullptr,
                      project_analysis_step, project_analysis_closing, true, false, false});
    return 0;
}

int employee_analysis(int) {
    run_range_report({tc.employee_order, tc.employee, "EMPLOYEE ANALYSIS", 17, 42, nullptr,
                      employee_analysis_step, employee_analysis_closing, false, false, true});
    return 0;
}

int project_summary(int) {
    run_range_report({tc.project_index, tc.proj_no, "PROJECT SUMMARY", 16, 51,
                      project_summary_headings, summary_step, summary_closing, false, true, false});
    return 0;
}

int employee_summary(int) {
    run_range_report({tc.employee_order, tc.employee, "EMPLOYEE SUMMARY", 16, 41,
                      employee_summary_headings, summary_step, summary_closing, false, true, true});
    return 0;
}

// Every TIME3 record in TIM4 order: no range, no totals, no zero test.
// EMPLOYEE 6-7, NAME 10-29, COST 31-36, RECHARGE 38-43.
int employee_listing(int) {
    trs.line_count = 1;
    open_report();
    counted_line("     NAMES - NUMBER ORDER   ");
    counted_line("     -----------------------");
    counted_line("     NO  NAMES -              COST   RECHARGE");
    counted_line("     --  -------------------- ------ --------");
    figures_columns({"employee", "name", "cost_rate", "recharge_rate"});
    report_walk(trs, {tc.employee_table, tc.employee_index}, [] {
        figures_row("detail", {Figure::of_number(fld_long(tc.emp_employee)),
                               Figure::of_text(fld_str(tc.emp_name)),
                               Figure::of_money(fld_double(tc.emp_cost)),
                               Figure::of_money(fld_double(tc.emp_recharge))});
        int row = report_next_row();
        g4say_field(row, 6, tc.emp_employee);
        ++trs.line_count;
        g4say_field(row, 10, tc.emp_name);
        g4say_field(row, w4col() + 1, tc.emp_cost);
        g4say_field(row, w4col() + 1, tc.emp_recharge);
        page_check(trs);
    });
    report_end(trs);
    return 0;
}

} // namespace timecost
