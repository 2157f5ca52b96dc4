// The main menu's layout, the browse actions' starting orders and Reindex.
#include "fixture.h"

#include "app/options.h"
#include "screen.h"
#include "toolkit/g4.h"
#include "toolkit/n4.h"

namespace {

// The screen as the menu first waits for a key, and its colours.
std::string snapshot, colours;
// Stands in for the keyboard while the menu runs. Both pictures have to be taken in here, because
// the menu's windows are gone once timecost_main_menu returns. The 27 it gives back is Esc, which
// makes the menu leave, so the test needs no scripted keys. A further call would overwrite both
// strings.
int snap_then_leave() {
    snapshot = screen_now();
    colours = screen_attribute_letters(menu_colours());
    return 27;
}

// The rows are appended out of order on purpose, so that record order differs from each index
// order the tests walk: TIME2 reads 3, 1, 2 by employee and date and 2, 1, 3 by project, and TIME3
// reads 2, 1. A walk that ignored its index would give 1, 2, 3 or 1, 2 and fail.
class TimecostMenu : public tcfix::TimecostTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first: it moves into the scratch folder, and build() creates
        // its tables in the current one.
        TimecostTest::SetUp();
        build({{1, "Menu", 0, 9999, 60, 0, 0}},
              {
                  {"B", "20260303", 2, 1, 1.0, 0, 0},
                  {"A", "20260302", 1, 2, 1.0, 0, 0},
                  {"C", "20260301", 3, 1, 1.0, 0, 0},
              },
              {{2, "Second", 1, 1}, {1, "First", 1, 1}});
    }

    // Record numbers in the order of the selected index of table h.
    std::vector<long> walk(int h) {
        // Leaves table h selected and at its end, so a caller that needs a certain record current
        // must position again. The index is not chosen here: the walk follows whichever one is
        // already selected on h.
        db_select(h);
        std::vector<long> recs;
        for (db_top(); !db_eof(); db_skip(1))
            recs.push_back(db_recno());
        return recs;
    }
};

TEST_F(TimecostMenu, MainMenuBoxAtRow2Column18WithItsTitleAndItems) {
    // The routine must be in place before the menu starts, as the menu does not return until a key
    // ends it. It is set back to null afterwards so that later tests do not get their keys from
    // it.
    n4key_routine(snap_then_leave);
    timecost_main_menu();
    n4key_routine(nullptr);
    // The frame at row 2, column 18, 31 + 2 wide inside; the bar starts on
    // Options, highlighted over all 31 characters.
    EXPECT_EQ(snapshot, screen_picture(R"(

                  ╒══════════Hourlet v1a ═══════════╕
                  │ Use cursor keys and press enter │
                  │                                 │
                  │ Enter or Browse:-               │
                  │ Options                         │
                  │ TIME                            │
                  │ Names                           │
                  │ Calculate TIME                  │
                  │                                 │
                  │ Reports:-                       │
                  │ PROJECT Analysis                │
                  │ PROJECT Summary                 │
                  │ Employee  Analysis              │
                  │ Employee Summary                │
                  │ Names in name order             │
                  │                                 │
                  │ Other:-                         │
                  │ Reindex Database                │
                  │ Quit                            │
                  ╘═════════════════════════════════╛
)"));
    // This literal starts on row 0 straight after the bracket, because row 0 is a row of dots here
    // and not a blank one. All 25 rows are given, so screen_picture adds none. An attribute
    // outside menu_colours would show as a question mark and fail the comparison.
    EXPECT_EQ(
        colours,
        screen_picture(
            R"(................................................................................
.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb...........TTTTTTTTTTTT............bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.biiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.biiiiiiiiiiiiiiiiibbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.biiiiiiiiibbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.biiiiiiibbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbb...................................bbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.
................................................................................
)"));

    // Leaving with Esc closes the menu's windows.
    int w = w4bottom_window();
    int open = 0;
    // Goes through the open windows from the bottom one until a negative handle ends the chain. A
    // menu window left open would raise the count above 1.
    for (; w >= 0; w = w4next_window(w))
        ++open;
    EXPECT_EQ(open, 1); // only the whole-screen window
}

TEST_F(TimecostMenu, OptionsFormShowsFromNoAndToNo) {
    // Built again with 12 and 345, which differ from each other and from the 0 and 9999 of SetUp,
    // so swapped fields or a row left from before would show in the picture.
    build({{1, "Menu", 12, 345, 60, 0, 0}}, {}, {});
    db_select(tc.options_table);
    db_top();
    options_edit_screen();
    g4display(); // the browser draws the fields
    // The options form, bound to FROM_NO and TO_NO; the memory figure (row
    // 2, columns 61-66) changes from run to run.
    EXPECT_EQ(screen_now_masked(2, 61, 6), screen_picture(R"(
╔══════════════════ Use this screen to enter or modify data ══════════════════╗
║ Date & Time 05/03/26 09:07:03          Unused Memory left  ######           ║
║                                                                             ║
║ Option             1                                                        ║
║ Your Name          Menu                                                     ║
║ From Project No      12                                                     ║
║ To Project No       345                                                     ║
║ Break  at line no  60                                                       ║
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
)"));
}

TEST_F(TimecostMenu, BrowsesStartInTheirOrders) {
    // TIME: TIM3 (employee, then date); Names: TIM4. X leaves at once and
    // the browser leaves the order as it found it.
    plat_script_text("X");
    time_browse_action(0);
    // The current table and order are checked before walk, which selects the table itself and
    // would hide a wrong selection left by the browse.
    EXPECT_EQ(db_current(), tc.time_table);
    EXPECT_EQ(ndx_current(), tc.employee_order);
    // Employee 1 has record 3 (1 March) and record 1 (3 March), so the date puts 3 first; record
    // 2, for employee 2, comes last.
    EXPECT_EQ(walk(tc.time_table), (std::vector<long>{3, 1, 2}));

    // Each browse uses up one X, so the next one is scripted before the action that will read it.
    plat_script_text("X");
    names_browse_action(0);
    EXPECT_EQ(db_current(), tc.employee_table);
    EXPECT_EQ(ndx_current(), tc.employee_index);
    // Record 2 (employee 1, First) comes before record 1 (employee 2, Second), the reverse of the
    // order they were appended in.
    EXPECT_EQ(walk(tc.employee_table), (std::vector<long>{2, 1}));
}

TEST_F(TimecostMenu, ReindexKeepsTheDataAndTheOrders) {
    db_select(tc.time_table);
    ndx_select(tc.project_index);
    auto by_project = walk(tc.time_table);
    reindex_action(0);
    // Table and order are selected again so that the second walk does not depend on what
    // reindex_action leaves selected.
    db_select(tc.time_table);
    ndx_select(tc.project_index);
    EXPECT_EQ(walk(tc.time_table), by_project);
    // The comparison above would also hold if both walks were wrong in the same way, so the order
    // is pinned to known records: project 1 is record 2, project 2 is record 1 and project 3 is
    // record 3.
    EXPECT_EQ(by_project, (std::vector<long>{2, 1, 3}));
    // db_check takes table and index names, not handles, so the engine's own tables are closed
    // before it goes over the files.
    db_close_all();
    for (auto [table, indexes] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"TIME1", {"TIM1"}}, {"TIME2", {"TIM2", "TIM3"}}, {"TIME3", {"TIM4"}}}) {
        // Fresh lists for each table keep one table's problems from being counted against the
        // next. Notes are collected but do not fail the test.
        std::vector<std::string> problems, notes;
        EXPECT_EQ(db_check(table, indexes, &problems, &notes), 0) << table;
        EXPECT_TRUE(problems.empty()) << table;
    }
}

} // namespace
