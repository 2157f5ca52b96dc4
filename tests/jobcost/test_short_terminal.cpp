// jobcost's screens as a terminal of 24 rows shows them: on each, the one
// row that gives way is a bare one (a frame's bottom border or a blank row),
// and everything a user reads or types into stays: the menu and its help
// line, the browser's bar, records and form, the options form with its help
// line, an error window and a report page with its prompt.
#include "fixture.h"

#include "browser/browser.h"
#include "screen.h"

#include <filesystem>

namespace {

// The screen at key wait `wait` (0 the first) of `action` run with the keys
// given, as 24 rows show it.
std::string shown_at(int (*action)(int), std::vector<int> keys, size_t wait) {
    // Static, so the lambda below can name it without a capture: shown_at's own parameter is an
    // automatic variable and would have to be captured.
    static int (*g_action)(int);
    // Assigned apart from the declaration because a static's initialiser runs once only. With an
    // initialiser, the first action passed in would stay for every later call in the same program,
    // and its screens would be compared with another action's picture.
    g_action = action;
    // Each call runs the action from its beginning with its own keys, so two calls in one test
    // share nothing on the way to their screens. The result holds one screen per key wait, taken
    // before that wait's key acts: screen n shows the effect of the first n keys.
    const auto shown = screens_at_key_waits([] { g_action(0); }, keys, 24);
    // An action that ends early gives fewer screens than the test counts on. The text returned
    // then differs from every picture, so the test fails with a readable message and never reads
    // past the end of the vector.
    return wait < shown.size() ? shown[wait] : "(no such wait)";
}

// Gives the menu, which takes no argument, the int(int) shape that shown_at asks for. The argument
// goes unused, and shown_at ignores the result.
int main_menu(int) {
    jobcost_main_menu();
    return 0;
}

// Data and clock for the tests below, set up afresh before each one. The pictures spell out these
// values, so a change to a row here has to be carried into each picture that shows it.
class ShortTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        // The options row reads across as the options form shows it downwards: option 1, Tester,
        // projects 0 to 9999, break at 20, pause 0, type 0. Likewise S001's figures 100, 90, 0,
        // 50, 40, 0, 7, 21 run from SALES_EST to SUPP_NO in the browser's form.
        fixture::make_data({{1, "Tester", 0, 9999, 20, 0, 0}},
                           {{"S001", 1, "19910903", 100, 90, 0, 50, 40, 0, 7, 21},
                            {"P002", 2, "19910904", 0, 0, 0, 30, 35, 0, 8, 22}},
                           {{"Hall extension", 1, 0, 0}, {"Timber Ltd", 0, 0, 21}});
        // The options form and the report heading print the date and time, and their pictures hold
        // 30/09/91 14:05:09 literally, so the clock must be set before any action runs.
        fixture::fix_clock();
    }
};

TEST_F(ShortTerminal, MainMenuWithItsHelpLine) {
    // A key with no character code: the value is in the high byte and the low byte is zero, unlike
    // 27 (Esc) or 13 (Enter).
    const int down = 0x5000;
    // Wait 3 comes after three downs. From Options they pass Work in Progress and Names, step over
    // the blank row and the Reports heading, and stop at Work in Progress Analysis, whose help
    // line is the last row here. Esc answers that wait and leaves the menu.
    EXPECT_EQ(shown_at(main_menu, {down, down, down, 27}, 3),
              screen_picture_on(24, R"(                    ╒══════════ Costrel v4a ══════════╕
                    │ Use cursor keys and press enter │
                    │                                 │
                    │ Enter or Browse:-               │
                    │ Options                         │
                    │ Work in Progress                │
                    │ Names                           │
                    │                                 │
                    │ Reports:-                       │
                    │ Work in Progress Analysis       │
                    │ Work in Progress Summary        │
                    │ Cost No order Analysis          │
                    │ Cost No order Summary           │
                    │ Supplier no order Analysis      │
                    │ Supplier order Summary          │
                    │ Names in name order             │
                    │ Names in number order           │
                    │ Transactions in reference order │
                    │                                 │
                    │ Other:-                         │
                    │ Reindex Database                │
                    │ Quit                            │
                    ╘═════════════════════════════════╛
Print report for full analysis.
)"));
}

TEST_F(ShortTerminal, BrowserListAndForm) {
    // Wait 0 is the list before any key has acted; X then leaves the browser. The row given up is
    // the frame's bottom border, so the picture ends on a bare row inside the frame.
    EXPECT_EQ(shown_at(wip_browse_action, {'X'}, 0),
              screen_picture_on(24, R"( Help   Modify   Add   Position   Find   Edit     Exit
╔═══════════════════════════════════WIP1.DBF═══════════════════════════════════╗
║                                                                              ║
║  REF         PROJ_NO     DATE        SALES_EST   ACT_SALE    ADJ_SALE        ║
║                                                                              ║
║  S001           1        03/09/91      100.00       90.00        0.00        ║
║  P002           2        04/09/91        0.00        0.00        0.00        ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                            /  /           .           .           .          ║
║                                                                              ║
)"));
    // E answers wait 0 and turns the list into the form, so wait 1 shows it, with Browse in the
    // bar where Edit was. The form has all eleven fields of the first record, where the list has
    // room for six. The bottom border gives way again.
    EXPECT_EQ(shown_at(wip_browse_action, {'E', 'X'}, 1),
              screen_picture_on(24, R"( Help   Modify   Add   Position   Find   Browse   Exit
╔═══════════════════════════════════WIP1.DBF═══════════════════════════════════╗
║                                                                              ║
║  REF         S001                                                            ║
║  PROJ_NO        1                                                            ║
║  DATE        03/09/91                                                        ║
║  SALES_EST     100.00                                                        ║
║  ACT_SALE       90.00                                                        ║
║  ADJ_SALE        0.00                                                        ║
║  COST_EST       50.00                                                        ║
║  ACT_COST       40.00                                                        ║
║  ADJ_COST           0                                                        ║
║  COST_NO        7                                                            ║
║  SUPP_NO       21                                                            ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
)"));
}

TEST_F(ShortTerminal, OptionsFormWithItsHelpLine) {
    // E opens the form and M starts the edit, so at wait 2 the first field is being typed into and
    // its help line is on the last row. Here the border stays and a blank row beneath it gives
    // way. Esc ends the edit and X the browser.
    EXPECT_EQ(shown_at(options_action, {'E', 'M', 27, 'X'}, 2),
              screen_picture_on(24, R"( Help   Modify   Add   Position   Find   Browse   Exit
╔══════════════════ Use this screen to enter or modify data ══════════════════╗
║ Date & Time 30/09/91 14:05:09          Unused Memory left  ######           ║
║                                                                             ║
║ Option             1                                                        ║
║ Your Name          Tester                                                   ║
║ From Project No       0                                                     ║
║ To Project No      9999                                                     ║
║ Break  at line no  20                                                       ║
║ Pause at line           0                                                   ║
║ Report type        0                                                        ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
╚═════════════════════════════════════════════════════════════════════════════╝


Enter 1 here -ONLY one record needed
)"));
}

TEST_F(ShortTerminal, ReportPageWithItsPrompt) {
    // A page that fills the screen to its last row: a blank row above it
    // gives way, and every line stays, the prompt included.
    std::vector<fixture::WipRow> rows;
    static const char* refs[] = {"S001", "S002", "S003", "S004", "S005", "S006", "S007",
                                 "S008", "S009", "S010", "S011", "S012", "S013", "S014"};
    // Integer division puts rows 0 to 6 in project 1 and rows 7 to 13 in project 2. Seven lines
    // with heading and totals fill the page, and the second project keeps the report going after
    // it. The estimated sale rises by 1 a row, so each line's net can be told apart.
    for (int i = 0; i < 14; ++i)
        rows.push_back({refs[i], 1 + i / 7, "19910903", 100.0 + i, 90, 0, 50, 40, 0, 7, 21});
    // Takes the place of the rows from SetUp: S001 is in both sets, yet the page lists it once.
    fixture::make_data({{1, "Tester", 0, 9999, 20, 0, 0}}, rows,
                       {{"Hall extension", 1, 0, 0}, {"Roof", 2, 0, 0}});
    // On for the report run only. The page is kept in a string and the setting turned off before
    // the comparison, so a failing picture cannot leave it on for later tests.
    plat_stdout_teletype(true);
    // X answers wait 0, wait 1 is the prompt under the report heading, and wait 2 the one under
    // project 1's totals; both prompts are on this page. The remaining Enters carry the report on
    // to its end.
    const std::string page = shown_at(project_analysis, {'X', 13, 13, 13}, 2);
    plat_stdout_teletype(false);
    // The NET columns are running totals: S001 gives 100 - 50 = 50, S002 adds 101 - 50 to make
    // 101, and S007 reaches 371. That agrees with the totals line, 721 - 350 = 371, and on the
    // actual side 630 - 280 = 350.
    EXPECT_EQ(page, screen_picture_on(24, R"(
 Costrel v4a
 Date & Time 30/09/91    14:05:09
 Tester
 WORK IN PROGRESS
 ----------------
 From  No     0 To  No  9999
 ---------------------------------------------------
 Press a key to continue
 Project No     1 Hall extension
 --------------------------------------------
 -REF-- DATE     COST EST COST EST SALE  NET       ACT COST ACT SALE  NET
 ------ -------- -NO- -------- --------  --------  -------- --------  --------
 S001   03/09/91    7    50.00   100.00     50.00     40.00    90.00     50.00
 S002   03/09/91    7    50.00   101.00    101.00     40.00    90.00    100.00
 S003   03/09/91    7    50.00   102.00    153.00     40.00    90.00    150.00
 S004   03/09/91    7    50.00   103.00    206.00     40.00    90.00    200.00
 S005   03/09/91    7    50.00   104.00    260.00     40.00    90.00    250.00
 S006   03/09/91    7    50.00   105.00    315.00     40.00    90.00    300.00
 S007   03/09/91    7    50.00   106.00    371.00     40.00    90.00    350.00
 ------ -------- ---- -------- --------  --------  -------- --------  --------
 Totals                 350.00   721.00    371.00    280.00   630.00    350.00
 ------ -------- ---- -------- --------  --------  -------- --------  --------
 Press a key to continue
)"));
}

TEST_F(ShortTerminal, ErrorWindow) {
    // Tables are closed before the file goes, so that jobcost_open_files has to open WIP1.DBF from
    // disk and meets the gap.
    db_close_all();
    std::filesystem::remove("WIP1.DBF");
    // The window is on screen at wait 0, before any key. The six Enters are there to answer it and
    // any waits that follow, so that the start-up can come to its end.
    EXPECT_EQ(shown_at(
                  [](int) {
                      jobcost_open_files();
                      return 0;
                  },
                  {13, 13, 13, 13, 13, 13}, 0),
              screen_picture_on(24, R"(
          Error Number:    120

          Opening File
          WIP1.DBF

          Press a key ...
)"));
}

} // namespace
