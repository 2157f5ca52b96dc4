// The main menu's layout, the browse actions' starting orders and Reindex.
#include "fixture.h"

#include "app/options.h"
#include "toolkit/g4.h"
#include "toolkit/n4.h"

namespace {

// The screen as the menu first waits for a key: text and the attributes of
// the first two selectable rows (screen rows 6 and 7) at columns 20 and 50.
std::string snapshot;
int attr_options_20, attr_options_50, attr_time_20;
int snap_then_leave() {
    snapshot = plat_screen_text();
    attr_options_20 = plat_screen_attr(6, 20);
    attr_options_50 = plat_screen_attr(6, 50);
    attr_time_20 = plat_screen_attr(7, 20);
    return 27;
}

std::vector<std::string> screen_rows(const std::string& text) {
    std::vector<std::string> rows;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    rows.push_back(text.substr(start));
    return rows;
}

class TimecostMenu : public tcfix::TimecostTest {
  protected:
    void SetUp() override {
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
        db_select(h);
        std::vector<long> recs;
        for (db_top(); !db_eof(); db_skip(1))
            recs.push_back(db_recno());
        return recs;
    }
};

TEST_F(TimecostMenu, MainMenuBoxAtRow2Column18WithItsTitleAndItems) {
    n4key_routine(snap_then_leave);
    timecost_main_menu();
    n4key_routine(nullptr);
    auto rows = screen_rows(snapshot);
    ASSERT_EQ(rows.size(), 25u);

    // Frame: 31 + 2 wide inside, corners at columns 18 and 52.
    EXPECT_EQ(rows[2][18], '\xD5');
    EXPECT_EQ(rows[2][52], '\xB8');
    EXPECT_EQ(rows[21][18], '\xD4');
    EXPECT_EQ(rows[2].substr(29, 12), "Hourlet v1a ");
    const char* items[] = {"Use cursor keys and press enter",
                           "",
                           "Enter or Browse:-",
                           "Options",
                           "TIME",
                           "Names",
                           "Calculate TIME",
                           "",
                           "Reports:-",
                           "PROJECT Analysis",
                           "PROJECT Summary",
                           "Employee  Analysis",
                           "Employee Summary",
                           "Names in name order",
                           "",
                           "Other:-",
                           "Reindex Database",
                           "Quit"};
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(items[i]);
        std::string text = items[i];
        EXPECT_EQ(rows[3 + i].substr(20, text.size()), text);
    }
    // The bar starts on Options, highlighted over all 31 characters.
    EXPECT_EQ(attr_options_20, 0x70);
    EXPECT_EQ(attr_options_50, 0x70);
    EXPECT_NE(attr_time_20, 0x70);

    // Leaving with Esc closes the menu's windows.
    int w = w4bottom_window();
    int open = 0;
    for (; w >= 0; w = w4next_window(w))
        ++open;
    EXPECT_EQ(open, 1); // only the whole-screen window
}

TEST_F(TimecostMenu, OptionsFormShowsFromNoAndToNo) {
    build({{1, "Menu", 12, 345, 60, 0, 0}}, {}, {});
    db_select(tc.options_table);
    db_top();
    options_edit_screen();
    g4display(); // the browser draws the fields
    auto rows = screen_rows(plat_screen_text());
    // The form's inside starts at screen row 2, column 1; fields at column 21.
    EXPECT_EQ(rows[6].substr(2, 23), "From Project No      12");
    EXPECT_EQ(rows[7].substr(2, 23), "To Project No       345");
}

TEST_F(TimecostMenu, BrowsesStartInTheirOrders) {
    // TIME: TIM3 (employee, then date); Names: TIM4. X leaves at once and
    // the browser leaves the order as it found it.
    plat_script_text("X");
    time_browse_action(0);
    EXPECT_EQ(db_current(), tc.time_table);
    EXPECT_EQ(ndx_current(), tc.employee_order);
    EXPECT_EQ(walk(tc.time_table), (std::vector<long>{3, 1, 2}));

    plat_script_text("X");
    names_browse_action(0);
    EXPECT_EQ(db_current(), tc.employee_table);
    EXPECT_EQ(ndx_current(), tc.employee_index);
    EXPECT_EQ(walk(tc.employee_table), (std::vector<long>{2, 1}));
}

TEST_F(TimecostMenu, ReindexKeepsTheDataAndTheOrders) {
    db_select(tc.time_table);
    ndx_select(tc.project_index);
    auto by_project = walk(tc.time_table);
    reindex_action(0);
    db_select(tc.time_table);
    ndx_select(tc.project_index);
    EXPECT_EQ(walk(tc.time_table), by_project);
    EXPECT_EQ(by_project, (std::vector<long>{2, 1, 3}));
    db_close_all();
    for (auto [table, indexes] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"TIME1", {"TIM1"}}, {"TIME2", {"TIM2", "TIM3"}}, {"TIME3", {"TIM4"}}}) {
        std::vector<std::string> problems, notes;
        EXPECT_EQ(db_check(table, indexes, &problems, &notes), 0) << table;
        EXPECT_TRUE(problems.empty()) << table;
    }
}

} // namespace
