// Esc at a screen report's "Press a key to continue" ends the report there:
// nothing more is written or waited for, its tables are let go, and the main
// menu is back exactly as it was before the report.
#include "../lock_probe.h"
#include "fixture.h"
#include "screen.h"
#include "toolkit/g4key.h"

#include <vector>

namespace {

using fixture::Line;

struct Seen {
    std::string screen;
    std::string colours;
    std::string locks;
};
std::vector<Seen> seen_at_keys;

void note_screen() {
    seen_at_keys.push_back({screen_now(), screen_attribute_letters(menu_colours()),
                            lockprobe::locks_held({"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF"})});
}

TEST(ReportStop, EscAtAScreenPauseEndsTheReportAndShowsTheMenu) {
    // Two projects: the analysis pauses before each, and at its end.
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 0}},
                       {{"A1", 1, "20260101", 10, 20, 0, 5, 6, 0, 10, 1},
                        {"B1", 2, "20260102", 30, 40, 1, 7, 8, 1, 20, 2}},
                       {{"One", 1, 0, 0}});
    fixture::fix_clock();
    plat_capture_output(true);
    seen_at_keys.clear();
    plat_set_key_wait_hook(note_screen);
    // The menu: A and Enter run the analysis, X leaves its options screen,
    // Esc at its first pause; the menu again, left with Esc; '#' stays.
    plat_script_keys({'A', 13, 'X', 27, 27, '#'});
    jobcost_main_menu();
    plat_set_key_wait_hook(nullptr);
    const std::string out = plat_take_output(1);
    plat_capture_output(false);
    EXPECT_EQ(g4key(), '#') << "the report waited for a key after Esc";

    // Nothing after the pause where Esc was pressed.
    EXPECT_EQ(out,
              fixture::stream(
                  {Line().at(1, "Costrel v4a"),
                   Line().at(1, "Date & Time ").at(13, "30/09/91  ").at(25, "14:05:09"),
                   Line().at(1, "Tester         "), Line().at(1, "WORK IN PROGRESS"),
                   Line().at(1, std::string(16, '-')),
                   Line().at(1, "From  No ").at(11, "   0").at(16, "To  No ").at(24, "9999"),
                   Line().at(1, std::string(51, '-')), Line().at(1, "Press a key to continue")}));
    // Keys read: the menu (A, Enter), the options screen (X), the pause
    // (Esc), the menu again (Esc).
    ASSERT_EQ(seen_at_keys.size(), 5u);
    ASSERT_NE(seen_at_keys[0].screen.find("Work in Progress Analysis"), std::string::npos);
    EXPECT_EQ(seen_at_keys[4].screen, seen_at_keys[0].screen);
    EXPECT_EQ(seen_at_keys[4].colours, seen_at_keys[0].colours);
    EXPECT_EQ(seen_at_keys[4].locks, "");
    EXPECT_EQ(lockprobe::locks_held({"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF"}), "");
}

// The next report after a stopped one runs whole: blanks at its pauses go on.
TEST(ReportStop, TheNextReportRunsWhole) {
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 0}},
                       {{"A1", 1, "20260101", 10, 20, 0, 5, 6, 0, 10, 1},
                        {"B1", 2, "20260102", 30, 40, 1, 7, 8, 1, 20, 2}},
                       {{"One", 1, 0, 0}});
    fixture::fix_clock();
    plat_capture_output(true);
    plat_script_keys({'X', 27, 'X', ' ', ' ', ' ', '#'});
    project_summary(0); // stopped at its end
    plat_take_output(1);
    project_analysis(0);
    const std::string out = plat_take_output(1);
    plat_capture_output(false);
    EXPECT_EQ(g4key(), '#');
    EXPECT_NE(out.find("Grand Totals"), std::string::npos);
}

} // namespace
