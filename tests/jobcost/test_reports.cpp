// Golden output of the nine reports: the exact bytes each one sends to the
// printer (handle 4) or to standard output (handle 1) for a small data set
// whose every figure is worked out by hand below.
//
// The data set (WIP1 in record order; amounts SALES_EST, ACT_SALE, ADJ_SALE,
// COST_EST, ACT_COST, ADJ_COST):
//
//   rec REF  PROJ DATE      SE       AS     ADS   CE    AC   ADC COST SUPP
//   1   A001  1   25/08/91  1000     900    50    600   500  20   10   5
//   2   A002  1   26/08/91  0        0      0     200   250  0    20   0
//   3   B001  2   01/09/91  500      450    0     300   320  10   20   7
//   4   B002  2   02/09/91  0        99999.99 -1  100   90   0    30   5
//   5   Z001  0   03/09/91  10       10     0     5     5    0    10   5
//
// NAMES4: Alpha House (project 1), Bricks Ltd (supplier 5), Labour (cost 10),
// Materials (cost 20), Spare (all three numbers 0). Project 2, cost 30 and
// supplier 7 have no name; supplier 0 and project 0 appear in records 2 and 5.
//
// Per-record figures (net cost = AC - ADC, net sale = AS - ADS, estimated
// net = SE - CE, actual net = net sale - net cost, line variance =
// estimated net - actual net):
//
//   A001: net cost 480, net sale 850, est 400, actual 370, variance 30
//   A002: net cost 250, net sale 0, est -200, actual -250, variance 50
//   B001: net cost 310, net sale 450, est 200, actual 140, variance 60
//   B002: net cost 90, net sale 100000.99 (too wide for 8 columns: asterisks),
//         est -100, actual 99910.99, variance -100010.99 (-100011 in whole units)
//   Z001: net cost 5, net sale 10, est 5, actual 5, variance 0
//
// Group sums used below:
//   project 1 (A001+A002): SE 1000 AS 900 ADS 50 CE 800 AC 750 ADC 20 ->
//       est 200, net cost 730, net sale 850, actual 120, variance -80
//   project 2 (B001+B002): SE 500 AS 100449.99 ADS -1 CE 400 AC 410 ADC 10 ->
//       est 100, net cost 400, net sale 100450.99, actual 100050.99, var 99950.99
//   projects 1-2: CE 1200, SE 1500, est 300, net cost 1130,
//       net sale 101300.99, actual 100170.99, variance 99870.99
//   all five: CE 1205, SE 1510, est 305, net cost 1135, net sale 101310.99,
//       actual 100175.99, variance 99870.99
#include "../lock_probe.h"
#include "fixture.h"

#include "toolkit/g4key.h"

using fixture::Line;
using fixture::stream;

namespace {

const std::vector<fixture::WipRow> kWip = {
    {"A001", 1, "19910825", 1000, 900, 50, 600, 500, 20, 10, 5},
    {"A002", 1, "19910826", 0, 0, 0, 200, 250, 0, 20, 0},
    {"B001", 2, "19910901", 500, 450, 0, 300, 320, 10, 20, 7},
    {"B002", 2, "19910902", 0, 99999.99, -1, 100, 90, 0, 30, 5},
    {"Z001", 0, "19910903", 10, 10, 0, 5, 5, 0, 10, 5},
};

const std::vector<fixture::NameRow> kNames = {
    {"Alpha House", 1, 0, 0}, {"Bricks Ltd", 0, 0, 5}, {"Labour", 0, 10, 0},
    {"Materials", 0, 20, 0},  {"Spare", 0, 0, 0},
};

const char kName[] = "J. Smith Contractors"; // 20 characters; 15 are printed

struct Output {
    std::string printer;
    std::string screen;
};

// The locks held on the program's tables, seen at each key read.
std::vector<std::string> locks_at_keys;
void note_locks() {
    locks_at_keys.push_back(lockprobe::locks_held({"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF"}));
}

// Runs a report with the given options; the options browser is left with X
// and the report's own key waits read `keys`. After the report the next key
// read must be the sentinel, so exactly `keys.size()` keys were consumed.
Output run(int (*report)(int), fixture::OptionRow options, std::vector<int> keys = {},
           const std::vector<fixture::NameRow>& names = kNames) {
    fixture::make_data({options}, kWip, names);
    fixture::fix_clock();
    plat_script_clear();
    plat_script_keys({'X'});
    plat_script_keys(keys);
    plat_script_keys({'#'});
    plat_capture_output(true);
    locks_at_keys.clear();
    plat_set_key_wait_hook(note_locks);
    report(0);
    plat_set_key_wait_hook(nullptr);
    Output out{plat_take_output(4), plat_take_output(1)};
    plat_capture_output(false);
    // The report's locks are let go before its last wait, and none is left
    // once it has ended.
    if (!keys.empty()) {
        EXPECT_EQ(locks_at_keys.back(), "") << "at the report's last key wait";
    }
    EXPECT_EQ(lockprobe::locks_held({"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF"}), "");
    EXPECT_EQ(g4key(), '#') << "the report did not read exactly the keys given";
    return out;
}

fixture::OptionRow printer(int from = 0, int to = 9999, int page = 60, int pause = 0) {
    return {1, kName, from, to, page, pause, 1};
}
fixture::OptionRow screen(int from = 0, int to = 9999, int page = 60) {
    return {1, kName, from, to, page, 0, 0};
}

std::vector<std::string> header() {
    return {Line().at(1, "Costrel v4a"),
            Line().at(1, "Date & Time ").at(13, "30/09/91  ").at(25, "14:05:09"),
            Line().at(1, "J. Smith Contra")};
}

using fixture::operator+;

std::string range(const char* from, const char* to) {
    return Line().at(1, "From  No ").at(11, from).at(16, "To  No ").at(24, to);
}

const std::string kRangeRule(51, '-');
const std::string kGroupRule(44, '-');
const std::string kHeading =
    "-REF-- DATE     COST EST COST EST SALE  NET       ACT COST ACT SALE  NET     ";
const std::string kHeadingRule =
    "------ -------- -NO- -------- --------  --------  -------- --------  --------";
const std::string kTotalsRule =
    "------ -------- ---- -------- --------  --------  -------- --------  --------";
const std::string kPrinterRule = "-------- ---------------";
const std::string kPressKey = " Press a key to continue"; // at column 1

// The six columns of a detail line of the analyses.
Line detail(const char* ref, const char* date, const char* cost, const char* ce, const char* se,
            const char* est, const char* ncost, const char* nsale, const char* net) {
    Line l;
    l.at(1, ref)
        .at(8, date)
        .at(17, cost)
        .at(22, ce)
        .at(31, se)
        .at(39, est)
        .at(50, ncost)
        .at(60, nsale)
        .at(68, net);
    return l;
}

Line totals(const char* label, const char* ce, const char* se, const char* est, const char* ncost,
            const char* nsale, const char* net) {
    Line l;
    l.at(1, label).at(21, ce).at(30, se).at(40, est).at(50, ncost).at(59, nsale).at(69, net);
    return l;
}

std::string printer_rule(const std::string& rule) {
    return Line().at(1, rule).at(80, kPrinterRule);
}

const std::string kBricks = "Bricks Ltd          ";

const std::string kSummaryRule =
    "---- --------------- -------- -------- -------- -------- -------- --------";
const char kCostHeading[] =
    "COST        NAME     EST COST EST SALE EST  NET ACT COST ACT SALE NET     ";
const std::string kNamesHeading = "     NAMES -              PROJ SUPP COST";
const std::string kNamesRule = "     -------------------- ---- ---- ----";
const std::string kTxHeading =
    "-REF-- PROJ DATE     SALESEST ACT SALE ADJ SALE COST EST ACT COST ADJ COST ";
const std::string kTxRule =
    "------ -NO- -------- -------- -------- -------- -------- -------- -------- ";

using Lines = std::vector<std::string>;

// What differs between the printer and the screen: printer-only columns,
// the key wait before each group heading of an analysis, and the end (a
// form feed, or a last key wait).
Lines screen_wait(bool p) {
    return p ? Lines{} : Lines{kPressKey};
}
Lines report_end(bool p) {
    return {p ? "\f" : kPressKey};
}
std::string rule_p(bool p, const std::string& rule) {
    return Line().at(1, rule).at_if(p, 80, kPrinterRule);
}

Line summary(Line l, const char* ce, const char* se, const char* est, const char* ncost,
             const char* nsale, const char* net) {
    l.at(22, ce).at(31, se).at(40, est).at(49, ncost).at(58, nsale).at(67, net);
    return l;
}
Line named(const char* number, const char* name) {
    return Line().at(1, number).at(6, name);
}

Line name_line(const char* name, const char* proj, const char* supp, const char* cost) {
    return Line().at(5, name).at(27, proj).at(32, supp).at(37, cost);
}
const std::string kAlpha = name_line("Alpha House         ", "   1", "   0", "   0");
const std::string kBricksLine = name_line("Bricks Ltd          ", "   0", "   5", "   0");
const std::string kLabour = name_line("Labour              ", "   0", "   0", "  10");
const std::string kMaterials = name_line("Materials           ", "   0", "   0", "  20");
const std::string kSpare = name_line("Spare               ", "   0", "   0", "   0");

Line tx(const char* ref, const char* proj, const char* date, const char* se, const char* as,
        const char* ads, const char* ce, const char* ac, const char* adc) {
    return Line()
        .at(1, ref)
        .at(8, proj)
        .at(13, date)
        .at(22, se)
        .at(31, as)
        .at(40, ads)
        .at(49, ce)
        .at(58, ac)
        .at(67, adc);
}

// ------------------------------------------------------------ expected reports
// Each gives the lines of one report over 0-9999 with 60 lines a page, on
// the printer (p) or on the screen.

// WIP3 order: Z001 (project 0, passed over), A001, A002, B001, B002.
Lines project_analysis_lines(bool p) {
    return header() +
           Lines{Line().at(1, "WORK IN PROGRESS"), Line().at(1, "----------------"),
                 range("   0", "9999"), Line().at(1, kRangeRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Project No ").at(13, "   1").at(18, "Alpha House         "),
                 Line().at(1, kGroupRule),
                 Line().at(1, kHeading).at_if(p, 79, "VARIANCE  SUPPLIER"), rule_p(p, kHeadingRule),
                 detail("A001  ", "25/08/91", "  10", "  600.00", " 1000.00", "    400.00",
                        "   480.00", "  850.00", "    370.00")
                     .at_if(p, 79, "       30")
                     .at_if(p, 89, "   5")
                     .at_if(p, 94, kBricks),
                 // Cost 10 -> 20: the memo closes the run of cost 10 (A001 alone).
                 Line().at(1, "Variance on Costno (memo)").at_if(p, 79, "       30"),
                 // Supplier 0: nothing after the variance.
                 detail("A002  ", "26/08/91", "  20", "  200.00", "    0.00", "   -200.00",
                        "   250.00", "    0.00", "   -250.00")
                     .at_if(p, 79, "       50"),
                 // Project 1 -> 2; B001 has cost 20 like A002, so no memo line here.
                 rule_p(p, kTotalsRule),
                 totals("Totals", "   800.00", "  1000.00", "   200.00", "   730.00", "   850.00",
                        "   120.00")
                     .at_if(p, 79, "      -80"),
                 rule_p(p, kTotalsRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Project No ").at(13, " Not found ????     "),
                 Line().at(1, kGroupRule),
                 Line().at(1, kHeading).at_if(p, 79, "VARIANCE  SUPPLIER"),
                 rule_p(p, kHeadingRule),
                 detail("B001  ", "01/09/91", "  20", "  300.00", "  500.00", "    200.00",
                        "   310.00", "  450.00", "    140.00")
                     .at_if(p, 79, "       60")
                     .at_if(p, 89, " Not found ????  "),
                 Line().at(1, "Variance on Costno (memo)").at_if(p, 79, "       60"),
                 detail("B002  ", "02/09/91", "  30", "  100.00", "    0.00", "   -100.00",
                        "    90.00", "********", "  99910.99")
                     .at_if(p, 79, "  -100011")
                     .at_if(p, 89, "   5")
                     .at_if(p, 94, kBricks),
                 Line().at(1, "Variance on Costno (memo)").at_if(p, 79, "  -100011"),
                 rule_p(p, kTotalsRule),
                 totals("Totals", "   400.00", "   500.00", "   100.00", "   400.00", "100450.99",
                        "100050.99")
                     .at_if(p, 79, "    99951"),
                 rule_p(p, kTotalsRule),
                 totals("Grand Totals", "     1200", "     1500", "      300", "     1130",
                        "   101301", "   100171")
                     .at_if(p, 79, "    99871"),
                 rule_p(p, kTotalsRule)} +
           report_end(p);
}

// WIP4 order: A001, Z001 (cost 10), A002, B001 (20), B002 (30). Project 0
// is reported here: only a cost number 0 is passed over. The supplier tail
// follows the last net column on the printer; there are no variances.
Lines cost_analysis_lines(bool p) {
    return header() +
           Lines{Line().at(1, "WORK IN PROGRESS COST NO ORDER"),
                 Line().at(1, "------------------------------"), range("   0", "9999"),
                 Line().at(1, kRangeRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Cost No ").at(10, "  10").at(15, "Labour         "),
                 Line().at(1, kGroupRule), Line().at(1, kHeading), Line().at(1, kHeadingRule),
                 detail("A001  ", "25/08/91", "  10", "  600.00", " 1000.00", "    400.00",
                        "   480.00", "  850.00", "    370.00")
                     .at_if(p, 79, "   5")
                     .at_if(p, 84, kBricks),
                 // Running nets of A001+Z001: est 405, actual 860 - 485 = 375.
                 detail("Z001  ", "03/09/91", "  10", "    5.00", "   10.00", "    405.00",
                        "     5.00", "   10.00", "    375.00")
                     .at_if(p, 79, "   5")
                     .at_if(p, 84, kBricks),
                 Line().at(1, kTotalsRule),
                 totals("Totals", "   605.00", "  1010.00", "   405.00", "   485.00", "   860.00",
                        "   375.00"),
                 Line().at(1, kTotalsRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Cost No ").at(10, "  20").at(15, "Materials      "),
                 Line().at(1, kGroupRule), Line().at(1, kHeading), Line().at(1, kHeadingRule),
                 detail("A002  ", "26/08/91", "  20", "  200.00", "    0.00", "   -200.00",
                        "   250.00", "    0.00", "   -250.00"),
                 // A002+B001: est 500 - 500 = 0, actual 450 - 560 = -110.
                 detail("B001  ", "01/09/91", "  20", "  300.00", "  500.00", "      0.00",
                        "   310.00", "  450.00", "   -110.00")
                     .at_if(p, 79, " Not found ????  "),
                 Line().at(1, kTotalsRule),
                 totals("Totals", "   500.00", "   500.00", "     0.00", "   560.00", "   450.00",
                        "  -110.00"),
                 Line().at(1, kTotalsRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Cost No ").at(10, " Not found ????     "),
                 Line().at(1, kGroupRule),
                 Line().at(1, kHeading),
                 Line().at(1, kHeadingRule),
                 detail("B002  ", "02/09/91", "  30", "  100.00", "    0.00", "   -100.00",
                        "    90.00", "********", "  99910.99")
                     .at_if(p, 79, "   5")
                     .at_if(p, 84, kBricks),
                 Line().at(1, kTotalsRule),
                 totals("Totals", "   100.00", "     0.00", "  -100.00", "    90.00", "100000.99",
                        " 99910.99"),
                 Line().at(1, kTotalsRule),
                 totals("Grand Totals", "     1205", "     1510", "      305", "     1135",
                        "   101311", "   100176"),
                 Line().at(1, kTotalsRule)} +
           report_end(p);
}

// WIP5 order: A002 (supplier 0, passed over), A001, B002, Z001 (supplier 5),
// B001 (supplier 7, no name). Nothing beyond the nets, on either device.
Lines supplier_analysis_lines(bool p) {
    return header() +
           Lines{Line().at(1, "WORK IN PROGRESS SUPPLIER NO ORDER"),
                 Line().at(1, "----------------------------------"), range("   0", "9999"),
                 Line().at(1, kRangeRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Supplier No ").at(14, "   5").at(19, kBricks),
                 Line().at(1, kGroupRule), Line().at(1, kHeading), Line().at(1, kHeadingRule),
                 detail("A001  ", "25/08/91", "  10", "  600.00", " 1000.00", "    400.00",
                        "   480.00", "  850.00", "    370.00"),
                 // A001+B002: est 300, actual 100850.99 - 570 = 100280.99.
                 detail("B002  ", "02/09/91", "  30", "  100.00", "    0.00", "    300.00",
                        "    90.00", "********", " 100280.99"),
                 // + Z001: est 305, actual 100860.99 - 575 = 100285.99.
                 detail("Z001  ", "03/09/91", "  10", "    5.00", "   10.00", "    305.00",
                        "     5.00", "   10.00", " 100285.99"),
                 Line().at(1, kTotalsRule),
                 totals("Totals", "   705.00", "  1010.00", "   305.00", "   575.00", "100860.99",
                        "100285.99"),
                 Line().at(1, kTotalsRule)} +
           screen_wait(p) +
           Lines{Line().at(1, "Supplier No ").at(14, " Not found ????  "), Line().at(1, kGroupRule),
                 Line().at(1, kHeading), Line().at(1, kHeadingRule),
                 detail("B001  ", "01/09/91", "  20", "  300.00", "  500.00", "    200.00",
                        "   310.00", "  450.00", "    140.00"),
                 Line().at(1, kTotalsRule),
                 totals("Totals", "   300.00", "   500.00", "   200.00", "   310.00", "   450.00",
                        "   140.00"),
                 Line().at(1, kTotalsRule),
                 // A001, B001, B002, Z001: CE 1005, SE 1510, est 505, net cost 885,
                 // net sale 101310.99, actual 100425.99.
                 totals("Grand Totals", "     1005", "     1510", "      505", "      885",
                        "   101311", "   100426"),
                 Line().at(1, kTotalsRule)} +
           report_end(p);
}

// The header, title block and headings of the project summary over a range;
// the variance column is on paper only.
Lines project_summary_head(bool p, const char* from, const char* to) {
    return header() +
           Lines{
               Line().at(1, "WORK IN PROGRESS SUMMARY"),
               Line().at(1, "------------------------"),
               range(from, to),
               Line().at(1, kRangeRule),
               Line()
                   .at(1,
                       "PROJ        NAME     EST COST EST SALE EST  NET ACT COST ACT SALE NET     ")
                   .at_if(p, 80, "VARIANCE"),
               Line().at(1, kSummaryRule).at_if(p, 80, "--------"),
           };
}

// Project 0 (Z001) is reported on its own line; its name is the first names
// record with PROJECT 0 (Bricks Ltd). The first line is not counted.
Lines project_summary_lines(bool p) {
    return project_summary_head(p, "   0", "9999") +
           Lines{
               summary(named("   0", "Bricks Ltd     "), "       5", "      10", "       5",
                       "       5", "      10", "       5")
                   .at_if(p, 80, "       0"),
               summary(named("   1", "Alpha House    "), "     800", "    1000", "     200",
                       "     730", "     850", "     120")
                   .at_if(p, 80, "     -80"),
               summary(Line().at(1, " Not found ????     "), "     400", "     500", "     100",
                       "     400", "  100451", "  100051")
                   .at_if(p, 80, "   99951"),
               Line().at(1, kSummaryRule).at_if(p, 80, "--------"),
               summary(Line().at(1, "Grand Totals"), "    1205", "    1510", "     305", "    1135",
                       "  101311", "  100176")
                   .at_if(p, 80, "   99871"),
               Line().at(1, kSummaryRule).at_if(p, 80, "--------")} +
           report_end(p);
}

Lines cost_summary_lines(bool p) {
    return header() +
           Lines{Line().at(1, "WORK IN PROGRESS COST NO SUMMARY"),
                 Line().at(1, "--------------------------------"),
                 range("   0", "9999"),
                 Line().at(1, kRangeRule),
                 Line().at(1, kCostHeading),
                 Line().at(1, kSummaryRule),
                 summary(named("  10", "Labour         "), "     605", "    1010", "     405",
                         "     485", "     860", "     375"),
                 summary(named("  20", "Materials      "), "     500", "     500", "       0",
                         "     560", "     450", "    -110"),
                 summary(Line().at(1, " Not found ????     "), "     100", "       0", "    -100",
                         "      90", "  100001", "   99911"),
                 Line().at(1, kSummaryRule),
                 summary(Line().at(1, "Grand Totals"), "    1205", "    1510", "     305",
                         "    1135", "  101311", "  100176"),
                 Line().at(1, kSummaryRule)} +
           report_end(p);
}

// Supplier 0 (A002) is passed over; supplier 5 is A001+B002+Z001.
Lines supplier_summary_lines(bool p) {
    return header() +
           Lines{
               Line().at(1, "WORK IN PROGRESS SUPPLIER NO SUMMARY"),
               Line().at(1, "------------------------------------"),
               range("   0", "9999"),
               Line().at(1, kRangeRule),
               Line().at(
                   1, "SUPP        NAME     EST COST EST SALE EST  NET ACT COST ACT SALE NET     "),
               Line().at(1, kSummaryRule),
               summary(named("   5", "Bricks Ltd     "), "     705", "    1010", "     305",
                       "     575", "  100861", "  100286"),
               summary(Line().at(1, " Not found ????     "), "     300", "     500", "     200",
                       "     310", "     450", "     140"),
               Line().at(1, kSummaryRule),
               summary(Line().at(1, "Grand Totals"), "    1005", "    1510", "     505", "     885",
                       "  101311", "  100426"),
               Line().at(1, kSummaryRule)} +
           report_end(p);
}

Lines names_by_name_lines(bool p) {
    return header() +
           Lines{Line().at(1, "     NAMES - NAME ORDER   "),
                 Line().at(1, "     ----------------------------"),
                 Line().at(1, kNamesHeading),
                 Line().at(1, kNamesRule),
                 kAlpha,
                 kBricksLine,
                 kLabour,
                 kMaterials,
                 kSpare} +
           report_end(p);
}

Lines number_section(bool first, const Lines& rows) {
    Lines s;
    if (!first) s.push_back(""); // the blank line before the second and third
    s.push_back(Line().at(1, "  NAMES - NUMBER  ORDER"));
    s.push_back(Line().at(1, "----------------------------"));
    s.push_back(Line().at(1, kNamesHeading));
    s.push_back(Line().at(1, kNamesRule));
    s.insert(s.end(), rows.begin(), rows.end());
    return s;
}

// Every section lists every record, Spare (all numbers 0) included: by
// project (0, 0, 0, 0, 1), by cost (0, 0, 0, 10, 20), by supplier
// (0, 0, 0, 0, 5); equal keys in record order. On the screen each section
// ends with a key wait, and the end adds another.
Lines names_by_number_lines(bool p) {
    return header() + number_section(true, {kBricksLine, kLabour, kMaterials, kSpare, kAlpha}) +
           screen_wait(p) +
           number_section(false, {kAlpha, kBricksLine, kSpare, kLabour, kMaterials}) +
           screen_wait(p) +
           number_section(false, {kAlpha, kLabour, kMaterials, kSpare, kBricksLine}) +
           screen_wait(p) + report_end(p);
}

Lines tx_headings(bool p) {
    return {Line().at(1, kTxHeading).at_if(p, 77, " COST SUPP"),
            Line().at(1, kTxRule).at_if(p, 77, " -NO- -NO-")};
}

// WIP2 order; amounts as stored, ADJ_COST without decimals.
Lines tx_rows(bool p, int from, int to) {
    const Lines rows = {
        tx("A001  ", "   1", "25/08/91", " 1000.00", "  900.00", "   50.00", "  600.00", "  500.00",
           "      20")
            .at_if(p, 76, "  10")
            .at_if(p, 81, "   5"),
        tx("A002  ", "   1", "26/08/91", "    0.00", "    0.00", "    0.00", "  200.00", "  250.00",
           "       0")
            .at_if(p, 76, "  20")
            .at_if(p, 81, "   0"),
        tx("B001  ", "   2", "01/09/91", "  500.00", "  450.00", "    0.00", "  300.00", "  320.00",
           "      10")
            .at_if(p, 76, "  20")
            .at_if(p, 81, "   7"),
        tx("B002  ", "   2", "02/09/91", "    0.00", "99999.99", "   -1.00", "  100.00", "   90.00",
           "       0")
            .at_if(p, 76, "  30")
            .at_if(p, 81, "   5"),
        tx("Z001  ", "   0", "03/09/91", "   10.00", "   10.00", "    0.00", "    5.00", "    5.00",
           "       0")
            .at_if(p, 76, "  10")
            .at_if(p, 81, "   5"),
    };
    return Lines(rows.begin() + from, rows.begin() + to);
}

Lines transactions_lines(bool p) {
    return header() +
           Lines{Line().at(1, "WORK IN PROGRESS REFERENCE NO ORDER"),
                 Line().at(1, "-----------------------------------")} +
           tx_headings(p) + tx_rows(p, 0, 5) + report_end(p);
}

// ------------------------------------------------------------ the nine reports

size_t count_of(const Lines& lines, const std::string& what) {
    size_t n = 0;
    for (const auto& l : lines)
        n += l == what;
    return n;
}

// Each report three ways: on the printer, on the printer with the pause
// before each form feed (the same bytes, one key per form feed), and on the
// screen (one key per wait).
TEST(Reports, EachReportOnThePrinterWithAndWithoutPauseAndOnTheScreen) {
    const struct {
        const char* name;
        int (*report)(int);
        Lines (*expected)(bool printer);
    } reports[] = {
        {"project analysis", project_analysis, project_analysis_lines},
        {"cost analysis", cost_analysis, cost_analysis_lines},
        {"supplier analysis", supplier_analysis, supplier_analysis_lines},
        {"project summary", project_summary, project_summary_lines},
        {"cost summary", cost_summary, cost_summary_lines},
        {"supplier summary", supplier_summary, supplier_summary_lines},
        {"names by name", names_by_name, names_by_name_lines},
        {"names by number", names_by_number, names_by_number_lines},
        {"transactions", transactions_by_reference, transactions_lines},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.name);
        const Lines on_paper = r.expected(true);
        const Lines on_screen = r.expected(false);
        {
            SCOPED_TRACE("printer");
            const Output out = run(r.report, printer());
            EXPECT_EQ(out.printer, stream(on_paper));
            EXPECT_EQ(out.screen, "");
        }
        {
            SCOPED_TRACE("printer with pause");
            const std::vector<int> keys(count_of(on_paper, "\f"), 'k');
            const Output out = run(r.report, printer(0, 9999, 60, 1), keys);
            EXPECT_EQ(out.printer, stream(on_paper));
        }
        {
            SCOPED_TRACE("screen");
            const std::vector<int> keys(count_of(on_screen, kPressKey), 'k');
            const Output out = run(r.report, screen(), keys);
            EXPECT_EQ(out.screen, stream(on_screen));
            EXPECT_EQ(out.printer, "");
            EXPECT_EQ(out.screen.find('\f'), std::string::npos);
        }
    }
}

// ------------------------------------------------------------ edge cases

// A report type other than 0 and 1 goes to the screen with no page handling
// at all: no key waits, no form feeds, no printer columns.
TEST(ReportType, OtherValuesGoToTheScreenWithoutPageHandling) {
    const Output out = run(project_analysis, {1, kName, 0, 9999, 0, 1, 2});
    Lines expected;
    for (const auto& l : project_analysis_lines(false))
        if (l != kPressKey) expected.push_back(l);
    EXPECT_EQ(out.screen, stream(expected));
    EXPECT_EQ(out.printer, "");
}

// Page length 0: every page_check after a counted line ejects, each eject
// preceded by the change-paper box (one key each), the last one included.
// The seek for 1 on the character-keyed WIP3 does not move: the walk starts
// at the top and projects 0 and 1 are passed over.
TEST(ProjectAnalysis, PageLengthZeroWithPauseEjectsAtEveryCheck) {
    const Output out = run(project_analysis, printer(2, 2, 0, 1), {'1', '2', '3', '4', '5'});
    const auto expected =
        header() + Lines{
                       Line().at(1, "WORK IN PROGRESS"),
                       Line().at(1, "----------------"),
                       range("   2", "   2"),
                       Line().at(1, kRangeRule),
                       Line().at(1, "Project No ").at(13, " Not found ????     "),
                       Line().at(1, kGroupRule),
                       Line().at(1, kHeading).at(79, "VARIANCE  SUPPLIER"),
                       printer_rule(kHeadingRule),
                       "\f", // page_check after the group heading
                       detail("B001  ", "01/09/91", "  20", "  300.00", "  500.00", "    200.00",
                              "   310.00", "  450.00", "    140.00")
                           .at(79, "       60")
                           .at(89, " Not found ????  "),
                       "\f", // after B001
                       Line().at(1, "Variance on Costno (memo)").at(79, "       60"),
                       detail("B002  ", "02/09/91", "  30", "  100.00", "    0.00", "   -100.00",
                              "    90.00", "********", "  99910.99")
                           .at(79, "  -100011")
                           .at(89, "   5")
                           .at(94, kBricks),
                       "\f", // after B002
                       "\f", // the check after the loop: line_count 1 still exceeds 0
                       Line().at(1, "Variance on Costno (memo)").at(79, "  -100011"),
                       printer_rule(kTotalsRule),
                       totals("Totals", "   400.00", "   500.00", "   100.00", "   400.00",
                              "100450.99", "100050.99")
                           .at(79, "    99951"),
                       printer_rule(kTotalsRule),
                       totals("Grand Totals", "      400", "      500", "      100", "      400",
                              "   100451", "   100051")
                           .at(79, "    99951"),
                       printer_rule(kTotalsRule),
                       "\f", // report end
                   };
    EXPECT_EQ(out.printer, stream(expected));
}

TEST(ProjectAnalysis, RangeThatExcludesEverythingStillWritesZeroTotals) {
    const Output out = run(project_analysis, printer(5000, 6000));
    const auto expected =
        header() + Lines{
                       Line().at(1, "WORK IN PROGRESS"),
                       Line().at(1, "----------------"),
                       range("5000", "6000"),
                       Line().at(1, kRangeRule),
                       Line().at(1, "Variance on Costno (memo)").at(79, "        0"),
                       printer_rule(kTotalsRule),
                       totals("Totals", "     0.00", "     0.00", "     0.00", "     0.00",
                              "     0.00", "     0.00")
                           .at(79, "        0"),
                       printer_rule(kTotalsRule),
                       totals("Grand Totals", "        0", "        0", "        0", "        0",
                              "        0", "        0")
                           .at(79, "        0"),
                       printer_rule(kTotalsRule),
                       "\f",
                   };
    EXPECT_EQ(out.printer, stream(expected));
}

// With no transaction in the range there is no summary line: the headings,
// the rule, zero grand totals and the closing rule.
TEST(ProjectSummary, EmptyRangeShowsZeroGrandTotalsOnly) {
    const Output out = run(project_summary, printer(5000, 6000));
    const auto expected =
        project_summary_head(true, "5000", "6000") +
        Lines{
            Line().at(1, kSummaryRule).at(80, "--------"),
            summary(Line().at(1, "Grand Totals"), "       0", "       0", "       0", "       0",
                    "       0", "       0")
                .at(80, "       0"),
            Line().at(1, kSummaryRule).at(80, "--------"),
            "\f",
        };
    EXPECT_EQ(out.printer, stream(expected));
}

// A range of one project from 2: the seek short cut is taken (from - 1 = 1)
// and the tests decide; the summary shows project 2 only.
TEST(ProjectSummary, RangeOfOneProject) {
    const Output out = run(project_summary, printer(2, 2));
    const auto expected =
        project_summary_head(true, "   2", "   2") +
        Lines{
            summary(Line().at(1, " Not found ????     "), "     400", "     500", "     100",
                    "     400", "  100451", "  100051")
                .at(80, "   99951"),
            Line().at(1, kSummaryRule).at(80, "--------"),
            summary(Line().at(1, "Grand Totals"), "     400", "     500", "     100", "     400",
                    "  100451", "  100051")
                .at(80, "   99951"),
            Line().at(1, kSummaryRule).at(80, "--------"),
            "\f",
        };
    EXPECT_EQ(out.printer, stream(expected));
}

// A report shows the names as they are when it runs, not as an earlier
// report found them.
TEST(ProjectSummary, NamesChangedBetweenReportsAreShown) {
    run(project_summary, printer(1, 1));
    std::vector<fixture::NameRow> renamed = kNames;
    renamed[0].name = "Beta Works";
    const Output out = run(project_summary, printer(1, 1), {}, renamed);
    const auto expected =
        project_summary_head(true, "   1", "   1") +
        Lines{
            summary(named("   1", "Beta Works     "), "     800", "    1000", "     200",
                    "     730", "     850", "     120")
                .at(80, "     -80"),
            Line().at(1, kSummaryRule).at(80, "--------"),
            summary(Line().at(1, "Grand Totals"), "     800", "    1000", "     200", "     730",
                    "     850", "     120")
                .at(80, "     -80"),
            Line().at(1, kSummaryRule).at(80, "--------"),
            "\f",
        };
    EXPECT_EQ(out.printer, stream(expected));
}

// On the numeric WIP4 the seek for from - 1 = 19 lands on the first cost
// number 20 (A002); B002 (30) ends the walk.
TEST(CostSummary, SeekStartsNearTheRangeOnANumericIndex) {
    const Output out = run(cost_summary, printer(20, 20));
    const Line materials = summary(named("  20", "Materials      "), "     500", "     500",
                                   "       0", "     560", "     450", "    -110");
    const auto expected =
        header() + Lines{Line().at(1, "WORK IN PROGRESS COST NO SUMMARY"),
                         Line().at(1, "--------------------------------"),
                         range("  20", "  20"),
                         Line().at(1, kRangeRule),
                         Line().at(1, kCostHeading),
                         Line().at(1, kSummaryRule),
                         materials,
                         Line().at(1, kSummaryRule),
                         summary(Line().at(1, "Grand Totals"), "     500", "     500", "       0",
                                 "     560", "     450", "    -110"),
                         Line().at(1, kSummaryRule),
                         "\f"};
    EXPECT_EQ(out.printer, stream(expected));
}

// Page length 10 on the screen: after the header (4), title block (4),
// heading and rule the count is 10; the first line is not counted, the second
// makes 11, so the check at the third group change waits for a key and the
// count restarts at 0.
TEST(CostSummary, ScreenBreaksOnlyAfterTheFirstLineIsCounted) {
    const Output out = run(cost_summary, screen(0, 9999, 10), {'a', 'b'});
    const auto expected =
        header() + Lines{
                       Line().at(1, "WORK IN PROGRESS COST NO SUMMARY"),
                       Line().at(1, "--------------------------------"),
                       range("   0", "9999"),
                       Line().at(1, kRangeRule),
                       Line().at(1, kCostHeading),
                       Line().at(1, kSummaryRule),
                       summary(named("  10", "Labour         "), "     605", "    1010", "     405",
                               "     485", "     860", "     375"),
                       summary(named("  20", "Materials      "), "     500", "     500", "       0",
                               "     560", "     450", "    -110"),
                       kPressKey,
                       summary(Line().at(1, " Not found ????     "), "     100", "       0",
                               "    -100", "      90", "  100001", "   99911"),
                       Line().at(1, kSummaryRule),
                       summary(Line().at(1, "Grand Totals"), "    1205", "    1510", "     305",
                               "    1135", "  101311", "  100176"),
                       Line().at(1, kSummaryRule),
                       kPressKey,
                   };
    EXPECT_EQ(out.screen, stream(expected));
}

// Page length 8: header 4, title 2 and headings 2 make 8; A001 makes 9 and
// breaks the page (or the screenful), which starts again with both heading
// lines; the other listings never repeat theirs.
TEST(TransactionListing, RepeatsHeadingsOnEachPageAndScreenful) {
    for (bool p : {true, false}) {
        SCOPED_TRACE(p ? "printer" : "screen");
        const Output out =
            run(transactions_by_reference, p ? printer(0, 9999, 8) : screen(0, 9999, 8),
                p ? std::vector<int>{} : std::vector<int>{'a', 'b'});
        const auto expected = header() +
                              Lines{Line().at(1, "WORK IN PROGRESS REFERENCE NO ORDER"),
                                    Line().at(1, "-----------------------------------")} +
                              tx_headings(p) + tx_rows(p, 0, 1) + Lines{p ? "\f" : kPressKey} +
                              tx_headings(p) + tx_rows(p, 1, 5) + report_end(p);
        EXPECT_EQ(p ? out.printer : out.screen, stream(expected));
    }
}

// An empty names table: the number listing shows its three title blocks,
// each followed by its key wait on the screen, and then the end.
TEST(NamesListing, EmptyNamesTableGivesTheTitlesOnly) {
    fixture::make_data({screen()}, kWip, {});
    fixture::fix_clock();
    plat_script_clear();
    plat_script_keys({'X', 'k', 'k', 'k', 'k', '#'});
    plat_capture_output(true);
    names_by_number(0);
    const std::string out = plat_take_output(1);
    plat_capture_output(false);
    EXPECT_EQ(g4key(), '#');
    EXPECT_EQ(out, stream(header() + number_section(true, {}) + Lines{kPressKey} +
                          number_section(false, {}) + Lines{kPressKey} + number_section(false, {}) +
                          Lines{kPressKey, kPressKey}));
}

// ------------------------------------------------------------ options record

// Which options record the reports use: the first that OPT4 finds for key 1,
// else the next higher key, else the blank record past the end (screen,
// page length 0, empty name).
TEST(OptionsRecord, ReportsUseTheRecordTheSeekForOneFinds) {
    struct Case {
        const char* what;
        std::vector<fixture::OptionRow> options;
        bool on_printer;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"two records with OPTION 1: the first",
         {{1, "First record", 0, 9999, 60, 0, 1}, {1, "Second record", 0, 9999, 60, 0, 0}},
         true,
         "First record   "},
        {"no 1: the next higher key",
         {{0, "Zero", 0, 9999, 60, 0, 0}, {3, "Three", 0, 9999, 60, 0, 1}},
         true,
         "Three          "},
        {"nothing at or above 1: the blank record",
         {{0, "Zero", 0, 9999, 60, 0, 1}},
         false,
         "               "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::make_data(c.options, kWip, {{"Alpha House", 1, 0, 0}});
        fixture::fix_clock();
        plat_script_clear();
        plat_script_keys({'X', 'k', 'k', '#'});
        plat_capture_output(true);
        names_by_name(0);
        const std::string printed = plat_take_output(4);
        const std::string shown = plat_take_output(1);
        plat_capture_output(false);
        const std::string& out = c.on_printer ? printed : shown;
        EXPECT_EQ(c.on_printer ? shown : printed, "");
        std::vector<std::string> lines = {
            Line().at(1, "Costrel v4a"),
            Line().at(1, "Date & Time ").at(13, "30/09/91  ").at(25, "14:05:09"),
            Line().at(1, c.name),
            Line().at(1, "     NAMES - NAME ORDER   "),
            Line().at(1, "     ----------------------------"),
            Line().at(1, kNamesHeading),
            Line().at(1, kNamesRule),
            kAlpha,
        };
        if (c.on_printer) {
            lines.push_back("\f");
        } else {
            // Page length 0: the check after the one name waits, then the end.
            lines.push_back(kPressKey);
            lines.push_back(kPressKey);
        }
        EXPECT_EQ(out, stream(lines));
        // The screen case reads the two waits' keys; the printer none.
        if (c.on_printer)
            EXPECT_EQ(g4key(), 'k');
        else
            EXPECT_EQ(g4key(), '#');
        plat_script_clear();
    }
}

} // namespace
