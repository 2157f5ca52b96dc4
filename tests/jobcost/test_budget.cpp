// The budget report: projects under, at and over budget, one without an
// estimate and one without a name, as text (the whole stream) and as CSV
// (every figure), with the default mark and with --over.
//
// WIP1 (SE, AS, ADS, CE, AC, ADC):
//   project 1 "Under Ltd":  1000 800 0 600 500 0   net cost 500 of 600 (83.3%)
//   project 2 "At Budget":   500 500 0 300 320 20  net cost 300 of 300 (100%)
//   project 3 "Over Works":  200 150 0 100  90 0
//                              0   0 0   0 25.50 0 net cost 115.50 of 100 (115.5%)
//   project 4 "No Estimate":   0  50 0   0  40 0   cost without an estimate
//   project 5 (no name):     100 100 0  80  90 5   net cost 85 of 80 (106.25%)
//   project 0 and project 9 lie outside the range 1-5.
// Grand: SE 1800, net sale 1600, CE 1080, net cost 1040.50, est net 720,
// actual net 559.50, variance -160.50, spent 96.34%. Whole units are
// rounded half to even: 115.50 -> 116, 34.50 -> 34, -65.50 -> -66,
// 1040.50 -> 1040, 559.50 -> 560, -160.50 -> -160; 106.25% -> 106.2.
#include "fixture.h"
#include "report_options.h"

#include "app/report_cli.h"

#include <fstream>
#include <sstream>

namespace {

using fixture::Line;

using rtest::read_file;

std::string budget(std::vector<std::string> args) {
    args.insert(args.begin(), {"report", "budget", "--from", "1", "--to", "5", "--page-lines", "60",
                               "--encoding", "cp437", "-o", "budget-out"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(report_command(static_cast<int>(argv.size()), argv.data(), jobcost_report_program()),
              0);
    return read_file("budget-out");
}

class Budget : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::make_data({{1, "Budget Tester", 0, 0, 20, 0, 0}},
                           {{"Z1", 0, "20260101", 9, 9, 0, 9, 9, 0, 10, 1},
                            {"A1", 1, "20260101", 1000, 800, 0, 600, 500, 0, 10, 1},
                            {"B1", 2, "20260102", 500, 500, 0, 300, 320, 20, 10, 1},
                            {"C1", 3, "20260103", 200, 150, 0, 100, 90, 0, 10, 1},
                            {"C2", 3, "20260104", 0, 0, 0, 0, 25.50, 0, 20, 1},
                            {"D1", 4, "20260105", 0, 50, 0, 0, 40, 0, 10, 1},
                            {"E1", 5, "20260106", 100, 100, 0, 80, 90, 5, 10, 1},
                            {"F1", 9, "20260107", 7, 7, 0, 7, 7, 0, 10, 1}},
                           {{"Under Ltd", 1, 0, 0},
                            {"At Budget", 2, 0, 0},
                            {"Over Works", 3, 0, 0},
                            {"No Estimate", 4, 0, 0}});
        db_close_all();
        fixture::fix_clock();
        plat_capture_output(false);
    }
};

Line project(const char* number, const char* name) {
    return Line().at(1, number).at(6, name);
}

// The amounts from column 22, nine wide a column apart, then the share and
// the mark.
std::string figures(Line l, std::vector<const char*> amounts, const char* share,
                    bool over = false) {
    int col = 22;
    for (const char* a : amounts) {
        l.at(col, std::string(9 - std::string(a).size(), ' ') + a);
        col += 10;
    }
    l.at(col, share);
    if (over) l.at(col + 7, "OVER");
    return l;
}

const char kHeading[] =
    "PROJ        NAME      EST SALE  ACT SALE  EST COST  ACT COST   EST NET   ACT NET  VARIANCE "
    "SPENT%";
const char kRule[] =
    "---- --------------- --------- --------- --------- --------- --------- --------- --------- "
    "------ ----";

// `any_over`: marked for any amount above the estimate (3 and 5), else for
// more than 20% (neither).
std::vector<std::string> report(const char* over_text, bool any_over) {
    const std::string p1 = figures(project("   1", "Under Ltd      "),
                                   {"1000", "800", "600", "500", "400", "300", "-100"}, "  83.3");
    const std::string p2 = figures(project("   2", "At Budget      "),
                                   {"500", "500", "300", "300", "200", "200", "0"}, " 100.0");
    const std::string p3 =
        figures(project("   3", "Over Works     "),
                {"200", "150", "100", "116", "100", "34", "-66"}, " 115.5", any_over);
    const std::string p4 = figures(project("   4", "No Estimate    "),
                                   {"0", "50", "0", "40", "0", "10", "10"}, "   n/a", true);
    const std::string p5 =
        figures(project("   5", "Not found ????"), {"100", "100", "80", "85", "20", "15", "-5"},
                " 106.2", any_over);
    std::vector<std::string> lines = {
        Line().at(1, "Costrel v4a"),
        Line().at(1, "Date & Time ").at(13, "30/09/91  ").at(25, "14:05:09"),
        Line().at(1, "Budget Tester  "),
        Line().at(1, "BUDGET AGAINST ACTUAL"),
        Line().at(1, std::string(21, '-')),
        Line().at(1, "From  No ").at(11, "   1").at(16, "To  No ").at(24, "   5"),
        Line().at(1, std::string(51, '-')),
        Line().at(1, over_text),
        Line().at(1, kHeading),
        Line().at(1, kRule)};
    if (any_over) lines.push_back(p3);
    lines.push_back(p4);
    if (any_over) lines.push_back(p5);
    lines.insert(lines.end(), {"", Line().at(1, "All projects"), Line().at(1, kHeading),
                               Line().at(1, kRule), p1, p2, p3, p4, p5, Line().at(1, kRule)});
    lines.push_back(figures(Line().at(1, "Grand Totals"),
                            {"1800", "1600", "1080", "1040", "720", "560", "-160"}, "  96.3"));
    lines.push_back(Line().at(1, kRule));
    lines.push_back("\f");
    return lines;
}

TEST_F(Budget, TextListsTheProjectsOverBudgetFirstThenAll) {
    EXPECT_EQ(budget({}),
              fixture::stream(report("Over budget: actual costs above the estimate", true)));
    // Projects 3 and 5 are 15.5% and 6.25% over: within 20%.
    EXPECT_EQ(budget({"--over", "20"}),
              fixture::stream(
                  report("Over budget: actual costs above the estimate by more than 20%", false)));
}

TEST_F(Budget, CsvHoldsEveryFigureInFull) {
    EXPECT_EQ(
        budget({"--format", "csv"}),
        "kind,project,project_name,sales_est,net_sale,cost_est,net_cost,est_net,actual_net,"
        "variance,spent_pct,over\r\n"
        "group_total,1,Under Ltd,1000.00,800.00,600.00,500.00,400.00,300.00,-100.00,83.33,no\r\n"
        "group_total,2,At Budget,500.00,500.00,300.00,300.00,200.00,200.00,0.00,100.00,no\r\n"
        "group_total,3,Over Works,200.00,150.00,100.00,115.50,100.00,34.50,-65.50,115.50,yes\r\n"
        "group_total,4,No Estimate,0.00,50.00,0.00,40.00,0.00,10.00,10.00,,yes\r\n"
        "group_total,5,,100.00,100.00,80.00,85.00,20.00,15.00,-5.00,106.25,yes\r\n"
        "grand_total,,,1800.00,1600.00,1080.00,1040.50,720.00,559.50,-160.50,96.34,\r\n");
}

} // namespace
