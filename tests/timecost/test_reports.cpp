// The five timesheet reports, byte for byte, to the printer and to the
// screen, over one small hand-worked set of tables.
//
// The fixture (record numbers in append order):
//
//   rec REF DATE     PROJ EMP  TIME    COST RECHARGE
//    1  A1  02/03/26    1   1  7.50   90.00   150.00
//    2  A2  03/03/26    1   1  8.25   99.00   165.00
//    3  B1  02/03/26    1   2  4.00   40.04    62.00
//    4  B2  04/03/26    2   2 12.50  125.13   193.75   new project, same employee
//    5  Z0  01/03/26    0   3  5.00   40.00   150.00   project 0
//    6  E0  05/03/26    4   0  4.00    0.00     0.00   employee 0
//    7  C1  06/03/26    3   3 17.50  140.00   525.00
//    8  X9  01/03/26    7   7  1.00    1.00     1.00   above the range 0-5
//
// TIM2 order (project, employee): 5, 1, 2, 3, 4, 7, 6, 8.
// TIM3 order (employee, date):    6, 1, 2, 3, 4, 5, 7, 8.
//
// Working, project reports (record 5 passed over as 0, record 8 ends the walk):
//   project 1: hours 7.5 + 8.25 + 4 = 19.75 -> "20"; cost 229.04; recharge 377.00
//              employee 1 within it: 7.5 + 8.25 = 15.75 -> "16"
//   project 2: 12.5 -> "12" (half-way goes to the even neighbour); the
//              employee is still 2, so no hours line between projects 1 and 2
//   project 3: 17.5 -> "18";  project 4: 4 -> "4"
//   grand: 53.75 -> "54"; cost 494.17; recharge 1095.75
// Working, employee reports (record 6 passed over as 0):
//   employee 1: 15.75 -> "16", 189.00, 315.00
//   employee 2: 4 + 12.5 = 16.5 -> "16", 165.17, 255.75
//   employee 3: 5 + 17.5 = 22.5 -> "22", 180.00, 675.00
//   grand: 54.75 -> "55", 534.17, 1245.75
// Page length 10 in the summaries: the header (3 lines, count 4), the title
// block (4) and the two headings bring the count to 10, so the first group
// line makes it 11 and the page breaks right after it; the first group's
// figures then go on the first line of the new page, column 7.
#include "../lock_probe.h"
#include "fixture.h"

#include "platform/handles.h"

#include <initializer_list>
#include <utility>

namespace {

using rstream::Line;
using rstream::stream;
using rstream::operator+;
using Lines = std::vector<std::string>;

// Columns count from 0, so text at column 1 has one blank before it. That is why the entries of
// kHeader, written out by hand, begin with a blank, and why a col1 line can stand in for one of
// them.
std::string col1(const char* text) {
    return Line().at(1, text);
}
// The length comes from the caller and is not measured from the title: PROJECT SUMMARY has 15
// characters and is expected over 16 dashes, and the line under the range is 51, 42 or 41 dashes
// long depending on the report.
std::string dashes(int n) {
    return Line().at(1, std::string(n, '-'));
}

// The name in the options record is cut to 15 characters here, so "ACME Timesheets Ltd." loses its
// last five. Date and time are compared as well, so the clock has to stand at exactly this moment
// while a report runs.
const Lines kHeader = {
    " Costrel v4a",
    " Date & Time 05/03/26    09:07:03",
    " ACME Timesheets",
};

// Both numbers must come padded to four places: "   0" fills columns 11 to 14 and the upper bound
// 24 to 27. Without the leading blanks the digits would move left and the comparison would fail.
std::string range(const char* from, const char* to) {
    return Line().at(1, "From  No ").at(11, from).at(16, "To  No ").at(24, to);
}

const std::string kPress = col1("Press a key to continue");
// The two heading lines stand above each group's detail lines in the analyses, not once per page.
// The second one puts TOTAL over the running sums at columns 46 and 64, to the right of the
// record's own figures at 37 and 55.
const std::string kH1 =
    col1("-REF-- DATE     PROJ EMPLOYEE TIME   COST    COST     RECHARGE RECHARGE");
const std::string kH2 =
    col1("------ -------- -NO- --NO---- ----- -------- TOTAL--- -------- -TOTAL--");
// The runs of dashes match the columns that detail fills, for instance 31 to 35 for time and 37 to
// 44 for cost. A column moved in one has to move in the other.
const std::string kSep =
    col1("------ -------- ---- -------- ----- -------- -------- -------- --------");
// The counterpart of kSep for the summaries: the dashes cover the group number from column 2 and
// the cost and recharge from 14 and 23, where figures puts them.
const std::string kRule = col1(" ----  ----- -------- --------");

// run_cost and run_recharge are the sums within the group up to and including this record: A1
// shows 90.00 and 90.00, then A2 shows 99.00 and 189.00. They start afresh with the next project
// or employee. Only start columns are set here, so each argument must arrive padded to its full
// width.
std::string detail(const char* ref, const char* date, const char* proj, const char* emp,
                   const char* time, const char* cost, const char* run_cost, const char* recharge,
                   const char* run_recharge) {
    return Line()
        .at(1, ref)
        .at(8, date)
        .at(17, proj)
        .at(23, emp)
        .at(31, time)
        .at(37, cost)
        .at(46, run_cost)
        .at(55, recharge)
        .at(64, run_recharge);
}

// Cost and recharge are each written twice, because at the end of a group the total belongs under
// the record column and under the running column alike. Hours start at 30, one column before the
// time in detail: they are six wide against five, so both end in column 35.
std::string totals(const char* label, const char* hours, const char* cost, const char* recharge) {
    return Line()
        .at(1, label)
        .at(30, hours)
        .at(37, cost)
        .at(46, cost)
        .at(55, recharge)
        .at(64, recharge);
}

// The hours of one employee within one project. The line appears when the employee number changes
// or the walk ends, not when only the project changes, which is why project 1 has it for employee
// 1 but not for employee 2.
std::string hours_line(const char* hours) {
    return Line().at(1, "TOTAL HOURS on project").at(30, hours);
}

// The figures of a summary line without its group number, for the places where the two part: after
// a page break that falls between them, and in the grand totals, which have no number.
std::string figures(const char* hours, const char* cost, const char* recharge) {
    return Line().at(7, hours).at(14, cost).at(23, recharge);
}

// A test builds the tables, spells out the expected lines and runs one report through its options
// form. The report type stored in the options record decides where the text goes, so it has to
// agree with the handle given to run: type 1 with handle 4, the printer, and type 0 with handle 1,
// the screen.
class TimecostReports : public tcfix::TimecostTest {
  protected:
    void build_with(int from, int to, int page, int reptype) {
        // The time rows are appended out of index order on purpose: Z0 is fifth here but first by
        // project, and E0 is sixth but first by employee, so a walk in record order would fail.
        // The costs of employees 1 to 3 are hours times the rates below, such as 12.50 x 10.01 =
        // 125.125, stored as 125.13.
        build({{1, "ACME Timesheets Ltd.", from, to, page, 0, reptype}},
              {
                  {"A1", "20260302", 1, 1, 7.50, 90.00, 150.00},
                  {"A2", "20260303", 1, 1, 8.25, 99.00, 165.00},
                  {"B1", "20260302", 1, 2, 4.00, 40.04, 62.00},
                  {"B2", "20260304", 2, 2, 12.50, 125.13, 193.75},
                  {"Z0", "20260301", 0, 3, 5.00, 40.00, 150.00},
                  {"E0", "20260305", 4, 0, 4.00, 0.00, 0.00},
                  {"C1", "20260306", 3, 3, 17.50, 140.00, 525.00},
                  {"X9", "20260301", 7, 7, 1.00, 1.00, 1.00},
              },
              {
                  {1, "Alice Archer", 12.00, 20.00},
                  {2, "Bob Brown", 10.01, 15.50},
                  {3, "Carol Cole", 8.00, 30.00},
              });
    }

    // Runs a report: "X" leaves the options form; the screen's pauses read
    // `keys` (a blank goes on; Esc, what a dry script reads, stops the
    // report).
    std::string run(int (*report)(int), int handle, const char* keys = "") {
        // Every key has to be queued before the call, since report does not return until it has
        // finished. The X goes first because the options form reads the script before any pause
        // does.
        plat_script_text("X");
        plat_script_text(keys);
        report(0);
        // The report's locks are let go when it ends.
        EXPECT_EQ(lockprobe::locks_held({"TIME1.DBF", "TIME2.DBF", "TIME3.DBF"}), "");
        // Only the text of the handle asked for is returned. A test that also wants the other one
        // to be silent has to take that output itself.
        return plat_take_output(handle);
    }
};

// ---- project analysis

std::vector<std::string> project_analysis_body(bool screen) {
    // Left empty for the printer, so adding it between the blocks adds no line there; for the
    // screen it holds the one prompt. One body thus serves both tests.
    std::vector<std::string> pause;
    if (screen) pause.push_back(kPress);
    // An employee's hours start again with each project: employee 2 gets 12 under project 2, from
    // 12.5 alone, without the 4 hours of B1. That line comes ahead of the separator because it
    // closes the last employee before the project is totalled. The body stops at the grand totals,
    // and the caller adds the last separator and the ending.
    return Lines{col1("PROJECT ANALYSIS"), dashes(16), range("   0", "   5"), dashes(51)} + pause +
           Lines{kH1,
                 kH2,
                 detail("A1    ", "02/03/26", "   1", " 1", " 7.50", "   90.00", "   90.00",
                        "  150.00", "  150.00"),
                 detail("A2    ", "03/03/26", "   1", " 1", " 8.25", "   99.00", "  189.00",
                        "  165.00", "  315.00"),
                 hours_line("    16"),
                 detail("B1    ", "02/03/26", "   1", " 2", " 4.00", "   40.04", "   40.04",
                        "   62.00", "   62.00"),
                 kSep,
                 totals("Totals", "    20", "  229.04", "  377.00"),
                 kSep} +
           pause +
           Lines{kH1,
                 kH2,
                 detail("B2    ", "04/03/26", "   2", " 2", "12.50", "  125.13", "  125.13",
                        "  193.75", "  193.75"),
                 hours_line("    12"),
                 kSep,
                 totals("Totals", "    12", "  125.13", "  193.75"),
                 kSep} +
           pause +
           Lines{kH1,
                 kH2,
                 detail("C1    ", "06/03/26", "   3", " 3", "17.50", "  140.00", "  140.00",
                        "  525.00", "  525.00"),
                 hours_line("    18"),
                 kSep,
                 totals("Totals", "    18", "  140.00", "  525.00"),
                 kSep} +
           pause +
           Lines{kH1,
                 kH2,
                 detail("E0    ", "05/03/26", "   4", " 0", " 4.00", "    0.00", "    0.00",
                        "    0.00", "    0.00"),
                 hours_line("     4"),
                 kSep,
                 totals("Totals", "     4", "    0.00", "    0.00"),
                 kSep,
                 totals("Grand Totals", "    54", "  494.17", " 1095.75")};
}

TEST_F(TimecostReports, ProjectAnalysisToThePrinter) {
    build_with(0, 5, 60, 1);
    // The whole report is 39 lines, well below the page length of 60, so the only form feed is the
    // one that ends it.
    auto expected = kHeader + project_analysis_body(false) + Lines{kSep, "\f"};
    EXPECT_EQ(run(project_analysis, 4), stream(expected));
    EXPECT_EQ(plat_take_output(1), "");
}

TEST_F(TimecostReports, ProjectAnalysisToTheScreenPausesBeforeEachProject) {
    build_with(0, 5, 60, 0);
    auto expected = kHeader + project_analysis_body(true) + Lines{kSep, kPress};
    // The four blanks answer the four pauses that stand before projects 1 to 4. The prompt after
    // the last separator then meets a dry script, and its Esc no longer has anything to cut short.
    EXPECT_EQ(run(project_analysis, 1, "    "), stream(expected));
    EXPECT_EQ(plat_take_output(4), "");
}

// ---- employee analysis

std::vector<std::string> employee_analysis_body(bool screen) {
    std::vector<std::string> pause;
    if (screen) pause.push_back(kPress);
    // Here the running sums carry on across projects: B1 of project 1 and B2 of project 2 give
    // 40.04 + 125.13 = 165.17. Z0 counts although its project is 0, since the employee number is
    // what is checked. The grand hours are rounded from the exact sum: 54.75 gives 55, while the
    // rounded 16, 16 and 22 would add up to 54.
    return Lines{col1("EMPLOYEE ANALYSIS"), dashes(17), range("   0", "   5"), dashes(42)} + pause +
           Lines{kH1,
                 kH2,
                 detail("A1    ", "02/03/26", "   1", " 1", " 7.50", "   90.00", "   90.00",
                        "  150.00", "  150.00"),
                 detail("A2    ", "03/03/26", "   1", " 1", " 8.25", "   99.00", "  189.00",
                        "  165.00", "  315.00"),
                 kSep,
                 totals("Totals", "    16", "  189.00", "  315.00"),
                 kSep} +
           pause +
           Lines{kH1,
                 kH2,
                 detail("B1    ", "02/03/26", "   1", " 2", " 4.00", "   40.04", "   40.04",
                        "   62.00", "   62.00"),
                 detail("B2    ", "04/03/26", "   2", " 2", "12.50", "  125.13", "  165.17",
                        "  193.75", "  255.75"),
                 kSep,
                 totals("Totals", "    16", "  165.17", "  255.75"),
                 kSep} +
           pause +
           Lines{kH1,
                 kH2,
                 detail("Z0    ", "01/03/26", "   0", " 3", " 5.00", "   40.00", "   40.00",
                        "  150.00", "  150.00"),
                 detail("C1    ", "06/03/26", "   3", " 3", "17.50", "  140.00", "  180.00",
                        "  525.00", "  675.00"),
                 kSep,
                 totals("Totals", "    22", "  180.00", "  675.00"),
                 kSep,
                 totals("Grand Totals", "    55", "  534.17", " 1245.75")};
}

TEST_F(TimecostReports, EmployeeAnalysisToThePrinter) {
    build_with(0, 5, 60, 1);
    auto expected = kHeader + employee_analysis_body(false) + Lines{kSep, "\f"};
    EXPECT_EQ(run(employee_analysis, 4), stream(expected));
}

TEST_F(TimecostReports, EmployeeAnalysisToTheScreenPausesBeforeEachEmployee) {
    build_with(0, 5, 60, 0);
    auto expected = kHeader + employee_analysis_body(true) + Lines{kSep, kPress};
    // Three employees mean three pauses before the groups, and the fourth blank answers the prompt
    // at the end.
    EXPECT_EQ(run(employee_analysis, 1, "    "), stream(expected));
}

// ---- summaries

TEST_F(TimecostReports, ProjectSummaryToThePrinterBreaksAfterTheFirstGroupLine) {
    build_with(0, 5, 10, 1);
    // Page 1 ends with the bare group number, and its figures open page 2 without the headings
    // being repeated. Seven more lines follow them, which stays within 10, so no second break
    // comes before the closing form feed.
    auto expected =
        kHeader + Lines{col1("PROJECT SUMMARY"),
                        dashes(16),
                        range("   0", "   5"),
                        dashes(51),
                        col1(" PROJ  TIME  COST     RECHARGE"),
                        col1(" -NO-  ----- TOTAL--- -TOTAL--"),
                        Line().at(2, "   1"),
                        "\f" + figures("    20", "  229.04", "  377.00"),
                        Line().at(2, "   2").at(7, "    12").at(14, "  125.13").at(23, "  193.75"),
                        Line().at(2, "   3").at(7, "    18").at(14, "  140.00").at(23, "  525.00"),
                        Line().at(2, "   4").at(7, "     4").at(14, "    0.00").at(23, "    0.00"),
                        kRule,
                        col1("Grand Totals"),
                        figures("    54", "  494.17", " 1095.75"),
                        kRule,
                        "\f"};
    EXPECT_EQ(run(project_summary, 4), stream(expected));
}

TEST_F(TimecostReports, ProjectSummaryToTheScreen) {
    build_with(0, 5, 60, 0);
    auto expected =
        kHeader + Lines{col1("PROJECT SUMMARY"),
                        dashes(16),
                        range("   0", "   5"),
                        dashes(51),
                        col1(" PROJ  TIME  COST     RECHARGE"),
                        col1(" -NO-  ----- TOTAL--- -TOTAL--"),
                        Line().at(2, "   1").at(7, "    20").at(14, "  229.04").at(23, "  377.00"),
                        Line().at(2, "   2").at(7, "    12").at(14, "  125.13").at(23, "  193.75"),
                        Line().at(2, "   3").at(7, "    18").at(14, "  140.00").at(23, "  525.00"),
                        Line().at(2, "   4").at(7, "     4").at(14, "    0.00").at(23, "    0.00"),
                        kRule,
                        col1("Grand Totals"),
                        figures("    54", "  494.17", " 1095.75"),
                        kRule,
                        kPress};
    // No keys are passed, because a summary does not pause between groups; its one prompt comes
    // after everything has been written.
    EXPECT_EQ(run(project_summary, 1), stream(expected));
}

TEST_F(TimecostReports, EmployeeSummaryToThePrinterBreaksAfterTheFirstGroupLine) {
    build_with(0, 5, 10, 1);
    // The break falls as in the project summary, since the lines above it are equally many. The
    // employee number is two places wide where the project number has four, but the figures keep
    // their columns.
    auto expected =
        kHeader + Lines{col1("EMPLOYEE SUMMARY"),
                        dashes(16),
                        range("   0", "   5"),
                        dashes(41),
                        col1("EMPLOY TIME  COST     RECHARGE"),
                        col1(" -NO-  ----- TOTAL--- -TOTAL--"),
                        Line().at(2, " 1"),
                        "\f" + figures("    16", "  189.00", "  315.00"),
                        Line().at(2, " 2").at(7, "    16").at(14, "  165.17").at(23, "  255.75"),
                        Line().at(2, " 3").at(7, "    22").at(14, "  180.00").at(23, "  675.00"),
                        kRule,
                        col1("Grand Totals"),
                        figures("    55", "  534.17", " 1245.75"),
                        kRule,
                        "\f"};
    EXPECT_EQ(run(employee_summary, 4), stream(expected));
}

TEST_F(TimecostReports, EmployeeSummaryToTheScreen) {
    build_with(0, 5, 60, 0);
    auto expected =
        kHeader + Lines{col1("EMPLOYEE SUMMARY"),
                        dashes(16),
                        range("   0", "   5"),
                        dashes(41),
                        col1("EMPLOY TIME  COST     RECHARGE"),
                        col1(" -NO-  ----- TOTAL--- -TOTAL--"),
                        Line().at(2, " 1").at(7, "    16").at(14, "  189.00").at(23, "  315.00"),
                        Line().at(2, " 2").at(7, "    16").at(14, "  165.17").at(23, "  255.75"),
                        Line().at(2, " 3").at(7, "    22").at(14, "  180.00").at(23, "  675.00"),
                        kRule,
                        col1("Grand Totals"),
                        figures("    55", "  534.17", " 1245.75"),
                        kRule,
                        kPress};
    EXPECT_EQ(run(employee_summary, 1), stream(expected));
}

// ---- employee listing

std::vector<std::string> listing_body() {
    // The listing shows no range line and takes its rows from the employee table alone. Names are
    // padded to 20 places, columns 10 to 29, ahead of the rates at 31 and 38.
    return {col1("     NAMES - NUMBER ORDER   "),
            col1("     -----------------------"),
            col1("     NO  NAMES -              COST   RECHARGE"),
            col1("     --  -------------------- ------ --------"),
            Line().at(6, " 1").at(10, "Alice Archer        ").at(31, " 12.00").at(38, " 20.00"),
            Line().at(6, " 2").at(10, "Bob Brown           ").at(31, " 10.01").at(38, " 15.50"),
            Line().at(6, " 3").at(10, "Carol Cole          ").at(31, "  8.00").at(38, " 30.00")};
}

TEST_F(TimecostReports, EmployeeListingToThePrinterEjectsTwiceWhenTheLastLineFillsThePage) {
    // Count 8 after the four headings; the third employee makes it 11 > 10.
    build_with(0, 5, 10, 1);
    // Employees 1 and 2 bring the count to 9 and 10, which does not yet exceed the page length.
    // The third causes the first form feed, and the end of the report adds its own with nothing in
    // between.
    auto expected = kHeader + listing_body() + Lines{"\f", "\f"};
    EXPECT_EQ(run(employee_listing, 4), stream(expected));
}

TEST_F(TimecostReports, EmployeeListingToTheScreen) {
    build_with(0, 5, 60, 0);
    auto expected = kHeader + listing_body() + Lines{kPress};
    EXPECT_EQ(run(employee_listing, 1), stream(expected));
}

TEST_F(TimecostReports, TwoOptionRecordsNumberedOneTheFirstInTim1OrderIsUsed) {
    // The two records differ in name and in report type, so using the second would show twice:
    // another name in the header, and nothing at all on the printer's handle.
    build({{1, "First Options Rec", 0, 5, 60, 0, 1}, {1, "Second Options Rec", 0, 5, 60, 0, 0}}, {},
          {{1, "Alice Archer", 12.00, 20.00}});
    // The first says printer, and its name is the one under the title.
    const Lines header = {kHeader[0], kHeader[1], col1("First Options R")};
    const Lines listing = listing_body();
    // The first five lines of the listing are its four headings and Alice Archer, the only
    // employee built here.
    EXPECT_EQ(run(employee_listing, 4),
              stream(header + Lines(listing.begin(), listing.begin() + 5) + Lines{"\f"}));
}

// ---- no accepted record

TEST_F(TimecostReports, AnalysisWithNoRecordInRangeWritesOnlyTheFrameAndZeroTotals) {
    // The highest project number in the rows is 7, so a range from 50 accepts none of them.
    build_with(50, 60, 60, 1);
    // The column headings come only with a first accepted record, so they are absent. The closing
    // of a group is written all the same, which gives an hours line and totals of zero before the
    // grand totals.
    auto expected = kHeader + Lines{col1("PROJECT ANALYSIS"),
                                    dashes(16),
                                    range("  50", "  60"),
                                    dashes(51),
                                    hours_line("     0"),
                                    kSep,
                                    totals("Totals", "     0", "    0.00", "    0.00"),
                                    kSep,
                                    totals("Grand Totals", "     0", "    0.00", "    0.00"),
                                    kSep,
                                    "\f"};
    EXPECT_EQ(run(project_analysis, 4), stream(expected));
}

TEST_F(TimecostReports, SummaryWithNoRecordInRangeMovesBackToTheHeadingRow) {
    // The zero figures go on the row of the last heading (row 9) at column 7,
    // left of where that heading ended: the window starts a new page and
    // moves down to row 9 of it.
    build_with(50, 60, 60, 1);
    // Header, title block and headings make 3 + 4 + 2 = 9 rows. After the form feed, eight empty
    // lines lead down to row 9 again. The first zero figures belong to the group that never began,
    // so no number precedes them; the second are the grand totals.
    auto expected = kHeader +
                    Lines{col1("PROJECT SUMMARY"),
                          dashes(16),
                          range("  50", "  60"),
                          dashes(51),
                          col1(" PROJ  TIME  COST     RECHARGE"),
                          col1(" -NO-  ----- TOTAL--- -TOTAL--"),
                          "\f"} +
                    std::vector<std::string>(8, "") +
                    Lines{figures("     0", "    0.00", "    0.00"), kRule, col1("Grand Totals"),
                          figures("     0", "    0.00", "    0.00"), kRule, "\f"};
    EXPECT_EQ(run(project_summary, 4), stream(expected));
}

} // namespace
