// The Calculate TIME screen: the pricing row hook, the employee look-up, and
// the screen run through the browser with scripted keys.
#include "fixture.h"

#include "browser/browser.h"
#include "platform/keys.h"
#include "toolkit/g4.h"
#include "toolkit/g4key.h"
#include "screen.h"

#include <cstring>

namespace {

// The form's inner area starts at screen row 2, column 1, so the name
// (window row 5, column 25) is at screen row 7, column 26, and the two
// amounts at rows 10 and 11.
std::string screen_at(int row, int col, int n) {
    return plat_screen_row(row).substr(col, n);
}

class TimecostCalc : public tcfix::TimecostTest {
  protected:
    void SetUp() override {
        TimecostTest::SetUp();
        build({{1, "Pricing", 0, 9999, 60, 0, 0}},
              {
                  {"T1", "20260302", 1, 1, 7.50, 0, 0},
                  {"T2", "20260302", 1, 2, 99.99, 0, 0},
                  {"T3", "20260302", 1, 3, 0.25, 0, 0},
                  {"T4", "20260302", 1, 0, 8.00, 5.00, 6.00},
              },
              {
                  {1, "Alice Archer", 12.00, 20.00},
                  {2, "Max Rate", 999.99, 999.99},
                  {3, "Quarter Hour", 10.01, 5.00},
              });
    }

    std::string stored(long rec, FieldRef f) {
        db_flush(-1);
        return time_field(rec, f);
    }
};

TEST_F(TimecostCalc, FormShowsItsPromptsAndFieldsInsideTheDoubleBorder) {
    db_select(tc.time_table);
    db_go(1);
    calc_time_screen();
    g4display(); // the browser draws the fields
    // The memory figure (row 2, columns 61-66) changes from run to run.
    EXPECT_EQ(screen_now_masked(2, 61, 6), screen_picture(R"(
╔════════════════════ Use this screen to calculate costs ═════════════════════╗
║ Date & Time 05/03/26 09:07:03          Unused Memory left  ######           ║
║                                                                             ║
║ Reference          T1                                                       ║
║ Date (DD MM YY)    02/03/26                                                 ║
║ Project No            1                                                     ║
║ Employee no         1                                                       ║
║ Hours worked        7.50                                                    ║
║ Calulate Cost & recharge ? Enter T or Y     F                               ║
║ Cost to you                                                                 ║
║ Your Charge out rate                                                        ║
║                                                                             ║
║ This input facility will calculate costs and recharges                      ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
╚═════════════════════════════════════════════════════════════════════════════╝
)"));
}

TEST_F(TimecostCalc, HookPricesFromTheEmployeesRatesWhenAnsweredTrue) {
    struct Case {
        long record;
        const char* name; // 20 characters on the form
        const char* shown_cost;
        const char* shown_recharge;
        const char* cost; // as stored, width 8
        const char* recharge;
    } cases[] = {
        {1, "Alice Archer        ", " 90.00", "150.00", "   90.00", "  150.00"},
        // 99989.0001 needs 8 characters: stars on the form, rounded in the file.
        {2, "Max Rate            ", "******", "******", "99989.00", "99989.00"},
        // 0.25 x 10.01 = 2.5025
        {3, "Quarter Hour        ", "  2.50", "  1.25", "    2.50", "    1.25"},
        // No employee 0: the seek lands on employee 1, which does not match.
        {4, "not found           ", "  0.00", "  0.00", "    0.00", "    0.00"},
    };
    screen_mode = SCREEN_CALC_TIME;
    calc_answer = 1;
    db_select(tc.time_table);
    ndx_select(tc.employee_order);
    calc_time_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        db_go(c.record);
        calc_time_hook(-1, -1);
        EXPECT_EQ(db_current(), tc.time_table);
        EXPECT_EQ(screen_at(7, 26, 20), c.name);
        EXPECT_EQ(screen_at(10, 26, 6), c.shown_cost);
        EXPECT_EQ(screen_at(11, 26, 6), c.shown_recharge);
        EXPECT_EQ(stored(c.record, tc.cost), c.cost);
        EXPECT_EQ(stored(c.record, tc.recharge), c.recharge);
    }
    screen_mode = SCREEN_OTHER;
    calc_answer = 0;
}

TEST_F(TimecostCalc, LookupFindsTheEmployeeOrReportsNotFound) {
    db_select(tc.time_table);
    db_go(3);
    lookup_employee();
    EXPECT_EQ(db_current(), tc.time_table);
    EXPECT_EQ(found_employee, 3);
    EXPECT_EQ(employee_name, "Quarter Hour        ");
    EXPECT_DOUBLE_EQ(cost_rate, 10.01);
    EXPECT_DOUBLE_EQ(recharge_rate, 5.00);

    db_go(4); // employee 0
    lookup_employee();
    EXPECT_DOUBLE_EQ(seek_key, 0.0);
    EXPECT_EQ(found_employee, 0);
    EXPECT_EQ(employee_name, "not found");
    EXPECT_EQ(cost_rate, 0.0);
    EXPECT_EQ(recharge_rate, 0.0);
}

TEST_F(TimecostCalc, HookShowsAndStoresNothingUnlessAnsweredTrueOnThisScreen) {
    struct Case {
        int answer;
        ScreenMode mode;
    } cases[] = {{0, SCREEN_CALC_TIME}, {1, SCREEN_OTHER}, {0, SCREEN_OTHER}};
    db_select(tc.time_table);
    calc_time_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " mode " << c.mode);
        calc_answer = c.answer;
        screen_mode = c.mode;
        std::string before = plat_screen_text();
        db_go(4);
        calc_time_hook(-1, -1);
        EXPECT_EQ(plat_screen_text(), before);
        EXPECT_EQ(stored(4, tc.cost), "    5.00");
        EXPECT_EQ(stored(4, tc.recharge), "    6.00");
    }
    screen_mode = SCREEN_OTHER;
    calc_answer = 0;
}

TEST_F(TimecostCalc, ScreenRepricesTheSavedRecordAndEveryRecordItShowsAfterwards) {
    // The browser starts on the current record: the first in TIM3 order,
    // record 4 (employee 0), followed by record 1. Modify
    // record 4: Enter through REF, DATE, PROJ_NO, EMPLOYEE and TIME, answer
    // T (which ends the form); the hook prices it before the write. Down
    // shows record 1, which is repriced without being edited. X leaves.
    db_select(tc.time_table);
    ndx_select(tc.employee_order);
    db_top();
    plat_script_text("M");
    plat_script_keys({K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER});
    plat_script_text("T");
    plat_script_keys({K4_DOWN});
    plat_script_text("X");
    calc_time_action(0);

    EXPECT_EQ(screen_mode, SCREEN_OTHER);
    EXPECT_EQ(calc_answer, 0);
    EXPECT_EQ(stored(4, tc.cost), "    0.00");
    EXPECT_EQ(stored(4, tc.recharge), "    0.00");
    EXPECT_EQ(stored(1, tc.cost), "   90.00");
    EXPECT_EQ(stored(1, tc.recharge), "  150.00");
    // Never shown: untouched.
    EXPECT_EQ(stored(2, tc.cost), "    0.00");
    EXPECT_EQ(browse_state()->row_hook, &calc_time_hook);
}

TEST_F(TimecostCalc, TimeBrowseWithTheHookStillInstalledStoresNothing) {
    // Leave the calculation screen at once: the hook stays installed.
    plat_script_text("X");
    calc_time_action(0);
    ASSERT_EQ(browse_state()->row_hook, &calc_time_hook);

    // Modify and save the first record in TIM3 order (record 4): Ctrl-W
    // ends the form without discarding it, so the browser runs the hook
    // and writes the record.
    db_select(tc.time_table);
    db_top();
    plat_script_text("M");
    plat_script_keys({K4_CTRL_W});
    plat_script_text("X");
    time_browse_action(0);
    EXPECT_EQ(stored(4, tc.cost), "    5.00");
    EXPECT_EQ(stored(4, tc.recharge), "    6.00");
    EXPECT_EQ(browse_state()->row_hook, &calc_time_hook);
}

// Modifying a record on either form and pressing Enter through its fields
// saves DATE whole as it was stored; a date typed with a two-digit year takes
// the century nearest the clock's year (2026), and the record then sorts
// there in TIM3 order. The first record in TIM3 order is record 4
// (employee 0), and Calculate TIME's answer F leaves COST and RECHARGE be.
TEST_F(TimecostCalc, DatesAreSavedWholeFromBothForms) {
    const struct {
        const char* what;
        int (*action)(int);
        const char* typed; // into DATE, or null: Enter through it
        int fields_after;  // Enters after DATE; the list shows six fields, the
                           // calculation form five and the answer (F ends it)
        const char* date;
    } cases[] = {
        {"Calculate TIME, Enter through", calc_time_action, nullptr, 3, "20260302"},
        {"Calculate TIME, typed", calc_time_action, "150126", 3, "20260115"},
        {"TIME browse, Enter through", time_browse_action, nullptr, 4, "20260302"},
        {"TIME browse, typed", time_browse_action, "010380", 4, "19800301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db_select(tc.time_table);
        db_go(4);
        fld_put_str(tc.date, "20260302");
        db_write(4);
        ndx_select(tc.employee_order);
        db_top();
        plat_script_text("M");
        plat_script_keys({K4_ENTER});
        if (c.typed)
            plat_script_text(c.typed);
        else
            plat_script_keys({K4_ENTER});
        for (int i = 0; i < c.fields_after; ++i)
            plat_script_keys({K4_ENTER});
        if (c.action == calc_time_action) plat_script_text("F");
        plat_script_text("X");
        c.action(0);
        EXPECT_EQ(stored(4, tc.date), c.date);
        EXPECT_EQ(stored(4, tc.ref), "T4    ");
        EXPECT_EQ(stored(4, tc.cost), "    5.00");
        db_select(tc.time_table);
        ndx_select(tc.employee_order);
        EXPECT_EQ(ndx_seek_str((std::string(" 0") + c.date).c_str()), 0);
        EXPECT_EQ(db_recno(), 4);
    }
}

} // namespace
