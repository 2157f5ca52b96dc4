// timecost's main menu and Calculate TIME as a terminal of 24 rows shows
// them: a bare row gives way and every item, prompt, field and help line
// stays.
#include "fixture.h"

#include "screen.h"

namespace {

// Both screens are tested on one small set of tables: a single time record and the employee it
// refers to, which supply the values seen in the Calculate TIME picture.
class ShortTerminal : public tcfix::TimecostTest {
  protected:
    void SetUp() override {
        TimecostTest::SetUp();
        // T1 is stored with cost and recharge 0, and the picture of Calculate TIME leaves both of
        // those rows empty. Its date, 20260302, is the 02/03/26 shown there.
        build({{1, "Menu", 0, 9999, 20, 0, 0}}, {{"T1", "20260302", 1, 1, 7.50, 0, 0}},
              {{1, "Alice Archer", 12.00, 20.00}});
        // Opening comes after build, once the tables hold their records. The test calls the menu
        // and the action directly and relies on the files being open by then.
        timecost_open_files();
    }
};

TEST_F(ShortTerminal, MainMenuAndCalculateTime) {
    // The Esc (27) is there to leave the menu, so that the call returns. The picture wanted is the
    // one taken at the first wait, before that key is read.
    const auto menu = screens_at_key_waits(timecost_main_menu, {27}, 24);
    // An ASSERT rather than an EXPECT, because the next line indexes the vector and must not run
    // when no screen was taken.
    ASSERT_GE(menu.size(), 1u);
    EXPECT_EQ(menu[0], screen_picture_on(24, R"(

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
    // M chooses Modify, Esc leaves the fields again and X exits. The action takes an argument, so
    // a lambda wraps it for the call.
    const auto calc = screens_at_key_waits([] { calc_time_action(0); }, {'M', 27, 'X'}, 24);
    ASSERT_GE(calc.size(), 2u);
    // Entry 0 is the screen as it waits for a menu letter; entry 1 is taken after M, with the
    // record open for changes. The last line of the picture is the help text, which has to remain
    // visible on 24 rows.
    EXPECT_EQ(calc[1], screen_picture_on(24, R"( Help   Modify   Add   Position   Find   Exit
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


If you number your time sheets
)"));
}

} // namespace
