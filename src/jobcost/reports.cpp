// The nine job-costing reports: three detail analyses, three summaries, two
// name listings and the transaction listing.
//
// Each routine runs the options screen, opens the report window and writes
// its lines through the report engine (jobcost/report.h). The analyses and
// the summaries walk the transactions in the order of one index from the
// first number of the range, pass over what lies below it (and the number 0
// where the report says so) and stop at the first number above it; the
// tables are only read. Column positions follow from writing each item one
// past (or at) the current column in the widths given below.
#include "jobcost/jobcost.h"

#include "app/walk.h"

#include "toolkit/g4.h"
#include "toolkit/w4.h"

namespace jobcost {

namespace {

constexpr int kRangeRule = 51; // dashes closing the title block
const char kGroupRule[] = "--------------------------------------------";
const char kDetailHeading[] =
    "-REF-- DATE     COST EST COST EST SALE  NET       ACT COST ACT SALE  NET     ";
const char kDetailHeadingRule[] =
    "------ -------- -NO- -------- --------  --------  -------- --------  --------";
const char kTotalsRule[] =
    "------ -------- ---- -------- --------  --------  -------- --------  --------";
const char kDetailPrinterHeading[] = "VARIANCE  SUPPLIER";
const char kDetailPrinterRule[] = "-------- ---------------";
const char kSummaryRule[] =
    "---- --------------- -------- -------- -------- -------- -------- --------";
const char kProjectHeading[] =
    "PROJ        NAME     EST COST EST SALE EST  NET ACT COST ACT SALE NET     ";
const char kCostHeading[] =
    "COST        NAME     EST COST EST SALE EST  NET ACT COST ACT SALE NET     ";
const char kSupplierHeading[] =
    "SUPP        NAME     EST COST EST SALE EST  NET ACT COST ACT SALE NET     ";

bool on_printer() {
    return jrs.report_type == 1;
}

// The six amounts in totals order.
const FieldRef* amount_fields() {
    static FieldRef fields[JOB_SUMS];
    fields[SUM_SALES_EST] = jc.sales_est;
    fields[SUM_ACT_SALE] = jc.act_sale;
    fields[SUM_ADJ_SALE] = jc.adj_sale;
    fields[SUM_COST_EST] = jc.cost_est;
    fields[SUM_ACT_COST] = jc.act_cost;
    fields[SUM_ADJ_COST] = jc.adj_cost;
    return fields;
}

void add_record() {
    add_record_to_totals(jrs, amount_fields(), JOB_SUMS);
}

// Derived amounts of a set of totals.
double estimated_net(const double* t) {
    return t[SUM_SALES_EST] - t[SUM_COST_EST];
}
double net_cost(const double* t) {
    return t[SUM_ACT_COST] - t[SUM_ADJ_COST];
}
double net_sale(const double* t) {
    return t[SUM_ACT_SALE] - t[SUM_ADJ_SALE];
}
double actual_net(const double* t) {
    return net_sale(t) - net_cost(t);
}

// A counted line of fixed text at column 1 of the next row.
void counted(const char* text) {
    report_counted_line(jrs, text);
}

// A counted rule, with the printer-only rule at column 80 when asked for.
void rule(const char* text, bool printer_rule, const char* printer_text) {
    report_line(text);
    if (printer_rule && on_printer()) w4say(w4row(), 80, printer_text);
    ++jrs.line_count;
}

// The common start of every report: options screen, window, header.
void report_start() {
    jobcost_options_screen();
    report_open_window();
    report_header(jrs, jobcost_options_source());
}

// ------------------------------------------------------------- analyses

struct AnalysisVariant {
    const char* title;
    int underline; // dashes under the title
    int index;
    FieldRef group_field;
    bool cost_memo;      // project analysis: memo line per cost run
    const char* heading; // group heading text
    NameLookup heading_lookup;
    bool printer_columns;   // printer heading, rules and variances
    bool supplier_on_lines; // supplier tail on detail lines (printer)
};

// The variance of a record or a set of totals as the detail lines and the
// cost memo show it: estimated net - actual net.
double line_variance(const double* t) {
    return estimated_net(t) - actual_net(t);
}

void cost_memo_line() {
    report_line("Variance on Costno (memo)");
    if (on_printer()) w4say_double(w4row(), 79, line_variance(jrs.line_totals), 9, 0);
    ++jrs.line_count;
    for (double& v : jrs.line_totals)
        v = 0;
}

// "Totals" or "Grand Totals" with a set of totals; not counted.
void totals_line(const char* label, const double* t, int decimals, bool variance) {
    report_line(label);
    w4say_double(w4row(), 21, t[SUM_COST_EST], 9, decimals);
    w4say_double(w4row(), w4col(), t[SUM_SALES_EST], 9, decimals);
    w4say_double(w4row(), w4col() + 1, estimated_net(t), 9, decimals);
    w4say_double(w4row(), w4col() + 1, net_cost(t), 9, decimals);
    w4say_double(w4row(), w4col(), net_sale(t), 9, decimals);
    w4say_double(w4row(), w4col() + 1, actual_net(t), 9, decimals);
    if (variance && on_printer()) {
        w4say_double(w4row(), 79, actual_net(t) - estimated_net(t), 9, 0);
    }
}

void detail_line(const AnalysisVariant& v) {
    const int row = report_next_row();
    g4say_field(row, 1, jc.ref);
    g4say_field(row, 8, jc.date);
    g4say_field(row, 17, jc.cost_no);
    g4say_field(row, w4col() + 1, jc.cost_est);
    g4say_field(row, w4col() + 1, jc.sales_est);
    w4say_double(row, w4col(), estimated_net(jrs.line_totals), 10, 2);
    const double cost = fld_double(jc.act_cost) - fld_double(jc.adj_cost);
    const double sale = fld_double(jc.act_sale) - fld_double(jc.adj_sale);
    w4say_double(row, w4col() + 1, cost, 9, 2);
    w4say_double(row, w4col() + 1, sale, 8, 2);
    w4say_double(row, w4col(), actual_net(jrs.line_totals), 10, 2);
    if (on_printer()) {
        if (v.printer_columns) {
            const double estimate = fld_double(jc.sales_est) - fld_double(jc.cost_est);
            w4say_double(row, 79, estimate - (sale - cost), 9, 0);
        }
        if (v.supplier_on_lines) write_name(NameLookup::supplier_tail);
    }
    ++jrs.line_count;
}

void close_group(const AnalysisVariant& v) {
    rule(kTotalsRule, v.printer_columns, kDetailPrinterRule);
    totals_line("Totals", jrs.group_totals, 2, v.printer_columns);
    rule(kTotalsRule, v.printer_columns, kDetailPrinterRule);
}

void group_heading(const AnalysisVariant& v) {
    if (jrs.report_type == 0) {
        report_key_wait();
        jrs.line_count = 1;
    }
    w4say(report_next_row(), 1, v.heading);
    write_name(v.heading_lookup);
    ++jrs.line_count;
    counted(kGroupRule);
    report_line(kDetailHeading);
    if (v.printer_columns && on_printer()) w4say(w4row(), w4col() + 1, kDetailPrinterHeading);
    ++jrs.line_count;
    rule(kDetailHeadingRule, v.printer_columns, kDetailPrinterRule);
    clear_group_totals(jrs);
    page_check(jrs);
}

void run_analysis(const AnalysisVariant& v) {
    report_reset(jrs);
    write_name_forget();
    report_start();

    report_title_block(jrs, v.title, v.underline, kRangeRule);

    report_walk(jrs, {jc.wip_table, v.index, v.group_field, jc.cost_no, ZeroTest::with_below_range}, [&v] {
        bool heading = jrs.first_count == 1;
        if (!heading) {
            if (v.cost_memo && jrs.cost_number != jrs.previous_cost) cost_memo_line();
            if (jrs.group_number != jrs.previous_group) {
                close_group(v);
                clear_group_totals(jrs);
                heading = true;
            }
        }
        if (heading) group_heading(v);
        add_record();
        detail_line(v);
        page_check(jrs);
    });

    page_check(jrs);
    if (v.cost_memo) cost_memo_line();
    close_group(v);
    totals_line("Grand Totals", jrs.grand_totals, 0, v.printer_columns);
    rule(kTotalsRule, v.printer_columns, kDetailPrinterRule);
    report_end(jrs);
}

// ------------------------------------------------------------- summaries

struct SummaryVariant {
    const char* title;
    int underline; // dashes under the title
    const char* heading;
    int index;
    FieldRef group_field;
    bool zero_passed; // number 0 passed over
    NameLookup line_lookup;
    bool count_first;      // supplier: count, page_check, look-up
    bool printer_columns;  // printer heading, rule and variance
    bool check_after_loop; // cost: page_check before the closing rule
};

void summary_rule(const SummaryVariant& v) {
    rule(kSummaryRule, v.printer_columns, "--------");
}

// The six whole-unit columns from column 22, and the printer variance.
void summary_amounts(const SummaryVariant& v, const double* t) {
    const int row = w4row();
    w4say_double(row, 22, t[SUM_COST_EST], 8, 0);
    w4say_double(row, w4col() + 1, t[SUM_SALES_EST], 8, 0);
    w4say_double(row, w4col() + 1, estimated_net(t), 8, 0);
    w4say_double(row, w4col() + 1, net_cost(t), 8, 0);
    w4say_double(row, w4col() + 1, net_sale(t), 8, 0);
    w4say_double(row, w4col() + 1, actual_net(t), 8, 0);
    if (v.printer_columns && on_printer()) {
        w4say_double(row, 80, actual_net(t) - estimated_net(t), 8, 0);
    }
}

void run_summary(const SummaryVariant& v) {
    report_reset(jrs);
    write_name_forget();
    report_start();

    report_title_block(jrs, v.title, v.underline, kRangeRule);
    report_line(v.heading);
    if (v.printer_columns && on_printer()) w4say(w4row(), 80, "VARIANCE");
    ++jrs.line_count;
    summary_rule(v);

    const ZeroTest zero = v.zero_passed ? ZeroTest::with_below_range : ZeroTest::none;
    report_walk(jrs, {jc.wip_table, v.index, v.group_field, FIELD_NONE, zero}, [&v] {
        if (jrs.first_count == 1) {
            write_name(v.line_lookup);
        } else if (jrs.group_number != jrs.previous_group) {
            summary_amounts(v, jrs.group_totals);
            clear_group_totals(jrs);
            if (v.count_first) {
                ++jrs.line_count;
                page_check(jrs);
                write_name(v.line_lookup);
            } else {
                page_check(jrs);
                write_name(v.line_lookup);
                ++jrs.line_count;
            }
        }
        add_record();
    });

    // With no transaction in the range there is no summary line to
    // complete: the zero totals would land on the heading's rule, behind
    // what it holds. The report then shows its headings and zero grand
    // totals only.
    if (jrs.first_count > 0) summary_amounts(v, jrs.group_totals);
    if (v.check_after_loop) page_check(jrs);
    summary_rule(v);
    report_line("Grand Totals");
    summary_amounts(v, jrs.grand_totals);
    summary_rule(v);
    report_end(jrs);
}

// ------------------------------------------------------------- listings

const char kNamesHeading[] = "     NAMES -              PROJ SUPP COST";
const char kNamesRule[] = "     -------------------- ---- ---- ----";

void names_line() {
    const int row = report_next_row();
    g4say_field(row, 5, jc.allnames);
    g4say_field(row, 27, jc.project);
    g4say_field(row, w4col() + 1, jc.names_supp_no);
    g4say_field(row, w4col() + 1, jc.names_cost_no);
    ++jrs.line_count;
}

// Every names record in the order of `index`.
void names_records(int index) {
    report_walk(jrs, {jc.names_table, index}, [] {
        names_line();
        page_check(jrs);
    });
}

void transaction_headings() {
    report_line("-REF-- PROJ DATE     SALESEST ACT SALE ADJ SALE COST EST ACT COST ADJ COST ");
    if (on_printer()) w4say(w4row(), w4col() + 1, " COST SUPP");
    ++jrs.line_count;
    report_line("------ -NO- -------- -------- -------- -------- -------- -------- -------- ");
    if (on_printer()) w4say(w4row(), w4col() + 1, " -NO- -NO-");
    ++jrs.line_count;
}

void transaction_line() {
    const int row = report_next_row();
    g4say_field(row, 1, jc.ref);
    for (const FieldRef& f : {jc.proj_no, jc.date, jc.sales_est, jc.act_sale, jc.adj_sale,
                              jc.cost_est, jc.act_cost, jc.adj_cost}) {
        g4say_field(row, w4col() + 1, f);
    }
    if (on_printer()) {
        g4say_field(row, w4col() + 1, jc.cost_no);
        g4say_field(row, w4col() + 1, jc.supp_no);
    }
    ++jrs.line_count;
}

} // namespace

int project_analysis(int) {
    run_analysis({"WORK IN PROGRESS", 16, jc.wip3, jc.proj_no, true, "Project No ",
                  NameLookup::project_heading, true, true});
    return 0;
}

int cost_analysis(int) {
    run_analysis({"WORK IN PROGRESS COST NO ORDER", 30, jc.wip4, jc.cost_no, false, "Cost No ",
                  NameLookup::cost_heading, false, true});
    return 0;
}

int supplier_analysis(int) {
    run_analysis({"WORK IN PROGRESS SUPPLIER NO ORDER", 34, jc.wip5, jc.supp_no, false,
                  "Supplier No ", NameLookup::supplier_tail, false, false});
    return 0;
}

int project_summary(int) {
    run_summary({"WORK IN PROGRESS SUMMARY", 24, kProjectHeading, jc.wip3, jc.proj_no, false,
                 NameLookup::project_line, false, true, false});
    return 0;
}

int cost_summary(int) {
    run_summary({"WORK IN PROGRESS COST NO SUMMARY", 32, kCostHeading, jc.wip4, jc.cost_no, true,
                 NameLookup::cost_line, false, false, true});
    return 0;
}

int supplier_summary(int) {
    run_summary({"WORK IN PROGRESS SUPPLIER NO SUMMARY", 36, kSupplierHeading, jc.wip5, jc.supp_no,
                 true, NameLookup::supplier_line, true, false, false});
    return 0;
}

int names_by_name(int) {
    jrs.line_count = 1;
    report_start();
    counted("     NAMES - NAME ORDER   ");
    counted("     ----------------------------");
    counted(kNamesHeading);
    counted(kNamesRule);
    names_records(jc.nam41);
    report_end(jrs);
    return 0;
}

int names_by_number(int) {
    jrs.line_count = 1;
    report_start();
    const int sections[3] = {jc.nam42, jc.nam43, jc.nam44};
    for (int s = 0; s < 3; ++s) {
        if (s == 0) {
            counted("  NAMES - NUMBER  ORDER");
        } else {
            w4say(w4row() + 2, 1, "  NAMES - NUMBER  ORDER");
            jrs.line_count += 2;
        }
        counted("----------------------------");
        counted(kNamesHeading);
        counted(kNamesRule);
        names_records(sections[s]);
        if (jrs.report_type == 0) {
            report_key_wait();
            jrs.line_count = 1;
        }
    }
    report_end(jrs);
    return 0;
}

int transactions_by_reference(int) {
    report_reset(jrs);
    write_name_forget();
    report_start();
    counted("WORK IN PROGRESS REFERENCE NO ORDER");
    counted("-----------------------------------");
    transaction_headings();
    report_walk(jrs, {jc.wip_table, jc.wip2}, [] {
        transaction_line();
        // Each new page starts with the headings again.
        if (page_check(jrs)) transaction_headings();
    });
    report_end(jrs);
    return 0;
}

} // namespace jobcost
