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
//
// Run from the command line for CSV, each line that holds figures also hands
// them over as a row (app/figures.h) where it is written: the record's own
// amounts on a detail row, the sums on a total row, and one sign for every
// variance (actual net - estimated net, the sign of the totals lines).
#include "jobcost/jobcost.h"

#include "app/figures.h"
#include "app/walk.h"

#include "toolkit/g4.h"
#include "toolkit/w4.h"

#include <cstring>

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
    return jrs.report_type == REPORT_PRINTER;
}

// The six amounts in totals order.
std::span<const FieldRef> amount_fields() {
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
    add_record_to_totals(jrs, amount_fields());
}

// ------------------------------------------------------------- figures

FigureGroup g_group; // the group in hand

void figures_reset() {
    g_group = FigureGroup{};
}

// After the look-up that names the group `number`.
void note_group(long number) {
    if (figures_wanted()) g_group = {true, number, write_name_found()};
}

std::vector<Figure> group_figures() {
    return g_group.columns();
}

// The amounts of a record or a set of totals as the rows give them.
std::vector<Figure> amount_figures(const double* t) {
    return {Figure::of_money(t[SUM_COST_EST]),
            Figure::of_money(t[SUM_SALES_EST]),
            Figure::of_money(estimated_net(t)),
            Figure::of_money(net_cost(t)),
            Figure::of_money(net_sale(t)),
            Figure::of_money(actual_net(t)),
            Figure::of_money(actual_net(t) - estimated_net(t))};
}

// The current record's six amounts in totals order.
void record_amounts(double* t) {
    const std::span<const FieldRef> fields = amount_fields();
    for (size_t i = 0; i < fields.size(); ++i)
        t[i] = fld_double(fields[i]);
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
    bool printer_columns;     // printer heading, rules and variances
    bool supplier_on_lines;   // supplier tail on detail lines (printer)
    const char* group_column; // the CSV's columns of the group
    const char* group_name_column;
};

// A total row of an analysis: the group (or none), no record columns.
void analysis_total_row(const char* kind, std::vector<Figure> group, const Figure& cost_no,
                        const double* t) {
    if (!figures_wanted()) return;
    std::vector<Figure> row =
        figures_joined(std::move(group), {Figure::none(), Figure::none(), cost_no});
    row = figures_joined(std::move(row), amount_figures(t));
    row.push_back(Figure::none());
    row.push_back(Figure::none());
    figures_row(kind, row);
}

// The variance of a record or a set of totals as the detail lines and the
// cost memo show it: estimated net - actual net.
double line_variance(const double* t) {
    return estimated_net(t) - actual_net(t);
}

void cost_memo_line() {
    report_line("Variance on Costno (memo)");
    if (on_printer()) w4say_double(w4row(), 79, line_variance(jrs.line_totals), 9, 0);
    ++jrs.line_count;
    // The run it closes is the previous record's cost number.
    analysis_total_row("cost_total", group_figures(), Figure::of_number(jrs.previous_cost),
                       jrs.line_totals);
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
    if (figures_wanted()) {
        double t[REPORT_SUMS];
        record_amounts(t);
        const long supplier = fld_long(jc.supp_no);
        // The supplier analysis names its group's supplier in the heading;
        // the others look each line's supplier up in the tail.
        const std::string supplier_name = !v.supplier_on_lines ? g_group.name
                                          : supplier != 0      ? write_name_found()
                                                               : "";
        std::vector<Figure> r = figures_joined(
            group_figures(), {Figure::of_text(fld_str(jc.ref)), Figure::of_date(fld_str(jc.date)),
                              Figure::of_number(fld_long(jc.cost_no))});
        r = figures_joined(std::move(r), amount_figures(t));
        r.push_back(Figure::of_number(supplier));
        r.push_back(Figure::of_text(supplier_name));
        figures_row("detail", r);
    }
}

void close_group(const AnalysisVariant& v) {
    rule(kTotalsRule, v.printer_columns, kDetailPrinterRule);
    totals_line("Totals", jrs.group_totals, 2, v.printer_columns);
    analysis_total_row("group_total", group_figures(), Figure::none(), jrs.group_totals);
    rule(kTotalsRule, v.printer_columns, kDetailPrinterRule);
}

void group_heading(const AnalysisVariant& v) {
    if (jrs.report_type == REPORT_SCREEN) {
        report_key_wait();
        jrs.line_count = 1;
    }
    w4say(report_next_row(), 1, v.heading);
    write_name(v.heading_lookup);
    note_group(jrs.group_number);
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
    figures_reset();
    report_start();
    figures_columns({v.group_column, v.group_name_column, "ref", "date", "cost_no", "cost_est",
                     "sales_est", "est_net", "net_cost", "net_sale", "actual_net", "variance",
                     "supp_no", "supp_name"});

    report_title_block(jrs, v.title, v.underline, kRangeRule);

    const ReportWalk walk{jc.wip_table, v.index, v.group_field, jc.cost_no,
                          ZeroTest::with_below_range};
    report_walk(jrs, walk, [&v] {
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
    analysis_total_row("grand_total", {Figure::none(), Figure::none()}, Figure::none(),
                       jrs.grand_totals);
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
    bool count_first;         // supplier: count, page_check, look-up
    bool printer_columns;     // printer heading, rule and variance
    bool check_after_loop;    // cost: page_check before the closing rule
    const char* group_column; // the CSV's columns of the group
    const char* group_name_column;
};

void summary_rule(const SummaryVariant& v) {
    rule(kSummaryRule, v.printer_columns, "--------");
}

// The six whole-unit columns from column 22, and the printer variance;
// their row of figures of the given kind.
void summary_amounts(const SummaryVariant& v, const double* t, const char* kind) {
    if (figures_wanted()) {
        const bool grand = std::strcmp(kind, "grand_total") == 0;
        figures_row(kind, figures_joined(grand ? std::vector<Figure>{Figure::none(), Figure::none()}
                                               : group_figures(),
                                         amount_figures(t)));
    }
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

// The summary line's look-up of the group's number, which names the group.
void summary_lookup(const SummaryVariant& v, long number) {
    write_name_of(v.line_lookup, number);
    note_group(jrs.group_number);
}

void run_summary(const SummaryVariant& v) {
    report_reset(jrs);
    write_name_forget();
    figures_reset();
    report_start();
    figures_columns({v.group_column, v.group_name_column, "cost_est", "sales_est", "est_net",
                     "net_cost", "net_sale", "actual_net", "variance"});

    report_title_block(jrs, v.title, v.underline, kRangeRule);
    report_line(v.heading);
    if (v.printer_columns && on_printer()) w4say(w4row(), 80, "VARIANCE");
    ++jrs.line_count;
    summary_rule(v);

    // The records are summed one by one in index order, the grand totals
    // too; the walk may read and decode them ahead on other threads.
    const ZeroTest zero = v.zero_passed ? ZeroTest::with_below_range : ZeroTest::none;
    const ReportWalk walk{jc.wip_table, v.index, v.group_field, FIELD_NONE, zero};
    report_walk_amounts(jrs, walk, amount_fields(), [&v](const WalkedRecord& r) {
        if (jrs.first_count == 1) {
            summary_lookup(v, r.number);
        } else if (jrs.group_number != jrs.previous_group) {
            summary_amounts(v, jrs.group_totals, "group_total");
            clear_group_totals(jrs);
            if (v.count_first) {
                ++jrs.line_count;
                page_check(jrs);
                summary_lookup(v, r.number);
            } else {
                page_check(jrs);
                summary_lookup(v, r.number);
                ++jrs.line_count;
            }
        }
        add_amounts_to_totals(jrs, std::span<const double>(r.amounts, JOB_SUMS));
    });

    // With no transaction in the range there is no summary line to
    // complete: the zero totals would land on the heading's rule, behind
    // what it holds. The report then shows its headings and zero grand
    // totals only.
    if (jrs.first_count > 0) summary_amounts(v, jrs.group_totals, "group_total");
    if (v.check_after_loop) page_check(jrs);
    summary_rule(v);
    report_line("Grand Totals");
    summary_amounts(v, jrs.grand_totals, "grand_total");
    summary_rule(v);
    report_end(jrs);
}

// ------------------------------------------------------------- listings

const char kNamesHeading[] = "     NAMES -              PROJ SUPP COST";
const char kNamesRule[] = "     -------------------- ---- ---- ----";

// `order`: the number listing's section ("project", "cost", "supplier") as
// its rows give it; null in the name listing, whose rows have no such
// column.
void names_line(const char* order) {
    const int row = report_next_row();
    g4say_field(row, 5, jc.allnames);
    g4say_field(row, 27, jc.project);
    g4say_field(row, w4col() + 1, jc.names_supp_no);
    g4say_field(row, w4col() + 1, jc.names_cost_no);
    ++jrs.line_count;
    if (figures_wanted()) {
        std::vector<Figure> r;
        if (order) r.push_back(Figure::of_text(order));
        r.push_back(Figure::of_text(fld_str(jc.allnames)));
        for (const FieldRef& f : {jc.project, jc.names_supp_no, jc.names_cost_no})
            r.push_back(Figure::of_number(fld_long(f)));
        figures_row("detail", r);
    }
}

// Every names record in the order of `index`.
void names_records(int index, const char* order) {
    report_walk(jrs, {jc.names_table, index}, [order] {
        names_line(order);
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
    if (figures_wanted()) {
        std::vector<Figure> r = {Figure::of_text(fld_str(jc.ref)),
                                 Figure::of_number(fld_long(jc.proj_no)),
                                 Figure::of_date(fld_str(jc.date))};
        for (const FieldRef& f :
             {jc.sales_est, jc.act_sale, jc.adj_sale, jc.cost_est, jc.act_cost, jc.adj_cost})
            r.push_back(Figure::of_money(fld_double(f)));
        r.push_back(Figure::of_number(fld_long(jc.cost_no)));
        r.push_back(Figure::of_number(fld_long(jc.supp_no)));
        figures_row("detail", r);
    }
}

} // namespace

int project_analysis(int) {
    run_analysis({"WORK IN PROGRESS", 16, jc.wip3, jc.proj_no, true, "Project No ",
                  NameLookup::project_heading, true, true, "project", "project_name"});
    return 0;
}

int cost_analysis(int) {
    run_analysis({"WORK IN PROGRESS COST NO ORDER", 30, jc.wip4, jc.cost_no, false, "Cost No ",
                  NameLookup::cost_heading, false, true, "cost", "cost_name"});
    return 0;
}

int supplier_analysis(int) {
    run_analysis({"WORK IN PROGRESS SUPPLIER NO ORDER", 34, jc.wip5, jc.supp_no, false,
                  "Supplier No ", NameLookup::supplier_tail, false, false, "supplier",
                  "supplier_name"});
    return 0;
}

int project_summary(int) {
    run_summary({"WORK IN PROGRESS SUMMARY", 24, kProjectHeading, jc.wip3, jc.proj_no, false,
                 NameLookup::project_line, false, true, false, "project", "project_name"});
    return 0;
}

int cost_summary(int) {
    run_summary({"WORK IN PROGRESS COST NO SUMMARY", 32, kCostHeading, jc.wip4, jc.cost_no, true,
                 NameLookup::cost_line, false, false, true, "cost", "cost_name"});
    return 0;
}

int supplier_summary(int) {
    run_summary({"WORK IN PROGRESS SUPPLIER NO SUMMARY", 36, kSupplierHeading, jc.wip5, jc.supp_no,
                 true, NameLookup::supplier_line, true, false, false, "supplier", "supplier_name"});
    return 0;
}

int names_by_name(int) {
    jrs.line_count = 1;
    report_start();
    counted("     NAMES - NAME ORDER   ");
    counted("     ----------------------------");
    counted(kNamesHeading);
    counted(kNamesRule);
    figures_columns({"name", "project", "supp_no", "cost_no"});
    names_records(jc.nam41, nullptr);
    report_end(jrs);
    return 0;
}

int names_by_number(int) {
    jrs.line_count = 1;
    report_start();
    const int sections[3] = {jc.nam42, jc.nam43, jc.nam44};
    const char* orders[3] = {"project", "cost", "supplier"};
    figures_columns({"order", "name", "project", "supp_no", "cost_no"});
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
        names_records(sections[s], orders[s]);
        if (jrs.report_type == REPORT_SCREEN) {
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
    figures_columns({"ref", "proj_no", "date", "sales_est", "act_sale", "adj_sale", "cost_est",
                     "act_cost", "adj_cost", "cost_no", "supp_no"});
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
