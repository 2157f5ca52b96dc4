// The budget report (`jobcost report budget`, from the command line only):
// each project in the range against its estimates, the projects over budget
// first, then all projects and the grand totals.
//
// One walk over the transactions in project order (WIP3), with the range
// tests of the summaries and number 0 passed over (it is no project); the
// totals routines sum each project's amounts. A project's line needs its
// whole sums, and the over-budget section comes before the list of all
// projects, so the walk keeps one small record a project (at most 9999)
// and the lines are written once it has ended. A project is over budget
// when its actual (net) costs exceed its cost estimate by more than --over
// per cent (0: any amount above the estimate); a project without an
// estimate is over once it has any cost.
//
// Line (all amounts in whole units): number 4 wide at column 1 and name 15
// wide at column 6 ("Not found ????" in place of a name the names table
// lacks, the number still shown so that the project can be found); then, each 9
// wide one column apart from column 22: estimated sales, actual sales,
// estimated costs, actual costs, estimated net, actual net, variance
// (actual net - estimated net, the summaries' sign); the share of the cost
// estimate spent, 6 wide with 1 decimal ("   n/a" without an estimate); and
// "OVER" on a project over budget.
#include "jobcost/jobcost.h"

#include "app/figures.h"
#include "app/report_pdf.h"
#include "app/walk.h"

#include "toolkit/w4.h"

#include <cmath>
#include <string>
#include <vector>

namespace jobcost {

namespace {

const char kHeading[] =
    "PROJ        NAME      EST SALE  ACT SALE  EST COST  ACT COST   EST NET   ACT NET  VARIANCE "
    "SPENT%";
const char kRule[] =
    "---- --------------- --------- --------- --------- --------- --------- --------- --------- "
    "------ ----";
const char kNotFound[] = "Not found ????";

struct Project {
    int number;
    bool named;
    std::string name;
    double sums[REPORT_SUMS];
};

long long pennies(double v) {
    return std::llround(v * 100);
}

bool over_budget(const double* t, double percent) {
    const long long spent = pennies(net_cost(t));
    const long long estimate = pennies(t[SUM_COST_EST]);
    return static_cast<double>(spent) > static_cast<double>(estimate) * (1 + percent / 100) + 1e-6;
}

// The share of the cost estimate spent, in per cent; false without an
// estimate.
bool spent_share(const double* t, double* out) {
    if (pennies(t[SUM_COST_EST]) == 0) return false;
    *out = net_cost(t) / t[SUM_COST_EST] * 100;
    return true;
}

void line(const char* label_or_null, const Project* p, const double* t, bool over) {
    const int row = report_next_row();
    if (p) {
        w4say_int(row, 1, p->number, 4);
        w4say_n(row, 6, report_padded(p->named ? p->name : kNotFound, 15).c_str(), 15);
    } else {
        w4say(row, 1, label_or_null);
    }
    const double values[7] = {t[SUM_SALES_EST],
                              net_sale(t),
                              t[SUM_COST_EST],
                              net_cost(t),
                              estimated_net(t),
                              actual_net(t),
                              actual_net(t) - estimated_net(t)};
    w4say_double(row, 22, values[0], 9, 0);
    for (int i = 1; i < 7; ++i)
        w4say_double(row, w4col() + 1, values[i], 9, 0);
    double share = 0;
    if (spent_share(t, &share))
        w4say_double(row, w4col() + 1, share, 6, 1);
    else
        w4say(row, w4col() + 1, "   n/a");
    if (over) w4say(row, w4col() + 1, "OVER");
    ++jrs.line_count;
    page_check(jrs);
}

void counted(const char* text) {
    report_counted_line(jrs, text);
    page_check(jrs);
}

void figures_of(const char* kind, const Project* p, const double* t, bool over) {
    if (!figures_wanted()) return;
    double share = 0;
    const bool has_share = spent_share(t, &share);
    figures_row(kind, {p ? Figure::of_number(p->number) : Figure::none(),
                       p && p->named ? Figure::of_text(p->name) : Figure::none(),
                       Figure::of_money(t[SUM_SALES_EST]), Figure::of_money(net_sale(t)),
                       Figure::of_money(t[SUM_COST_EST]), Figure::of_money(net_cost(t)),
                       Figure::of_money(estimated_net(t)), Figure::of_money(actual_net(t)),
                       Figure::of_money(actual_net(t) - estimated_net(t)),
                       has_share ? Figure::of_money(share) : Figure::none(),
                       p ? Figure::of_text(over ? "yes" : "no") : Figure::none()});
}

} // namespace

int budget_report(int) {
    const double percent =
        report_batch_settings().over_set ? report_batch_settings().over_percent : 0;
    report_reset(jrs);
    jobcost_options_screen();
    report_open_window();
    report_header(jrs, jobcost_options_source());
    figures_columns({"project", "project_name", "sales_est", "net_sale", "cost_est", "net_cost",
                     "est_net", "actual_net", "variance", "spent_pct", "over"});
    pdf_chart_titles("Estimated against actual cost by project", "Estimated cost", "Actual cost");

    report_title_block(jrs, "BUDGET AGAINST ACTUAL", 21, 51);

    std::vector<Project> projects;
    auto close_project = [&] {
        if (projects.empty()) return;
        for (int i = 0; i < REPORT_SUMS; ++i)
            projects.back().sums[i] = jrs.group_totals[i];
        clear_group_totals(jrs);
    };
    const FieldRef amounts[REPORT_SUMS] = {jc.sales_est, jc.act_sale, jc.adj_sale,
                                           jc.cost_est,  jc.act_cost, jc.adj_cost};
    report_walk(jrs, {jc.wip_table, jc.wip3, jc.proj_no, FIELD_NONE, ZeroTest::with_below_range},
                [&] {
                    if (jrs.first_count == 1 || jrs.group_number != jrs.previous_group) {
                        close_project();
                        Project p{jrs.group_number, false, {}, {}};
                        p.named = report_lookup(jc.names_table, jc.nam42, p.number, jc.project);
                        if (p.named) p.name = fld_str(jc.allnames);
                        if (jc.names_table >= 0) db_select(jc.wip_table);
                        projects.push_back(std::move(p));
                    }
                    add_record_to_totals(jrs, amounts);
                });
    close_project();

    std::string over_line = "Over budget: actual costs above the estimate";
    if (percent > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " by more than %g%%", percent);
        over_line += buf;
    }
    counted(over_line.c_str());
    counted(kHeading);
    counted(kRule);
    int over_count = 0;
    for (const Project& p : projects) {
        if (!over_budget(p.sums, percent)) continue;
        line(nullptr, &p, p.sums, true);
        ++over_count;
    }
    if (over_count == 0) counted("No project is over budget.");

    w4say(w4row() + 2, 1, "All projects");
    jrs.line_count += 2;
    page_check(jrs);
    counted(kHeading);
    counted(kRule);
    for (const Project& p : projects) {
        const bool over = over_budget(p.sums, percent);
        line(nullptr, &p, p.sums, over);
        figures_of("group_total", &p, p.sums, over);
        if (pdf_chart_wanted()) {
            std::string label = std::to_string(p.number) + " " + (p.named ? p.name : "");
            pdf_chart_bar(label, p.sums[SUM_COST_EST], net_cost(p.sums), over);
        }
    }
    counted(kRule);
    line("Grand Totals", nullptr, jrs.grand_totals, false);
    figures_of("grand_total", nullptr, jrs.grand_totals, false);
    counted(kRule);
    report_end(jrs);
    return 0;
}

} // namespace jobcost
