// Tables skipped at start-up because another program held them (the user
// gave up the lock wait with Esc) are opened later as start-up opens them:
// with every index joined and every field bound, so that what is added or
// changed then is found in every index and the options record is the real
// one.
#include "../lock_probe.h"
#include "fixture.h"

#include "browser/browser_internal.h"
#include "screen.h"
#include "toolkit/g4key.h"

namespace {

// The current table's record n, every field as stored, joined by '|'.
std::string record_text(long n) {
    db_go(n);
    std::string out;
    for (int f = 1; f <= fld_count(); ++f)
        out += std::string(fld_str(fld_by_number(f))) + "|";
    return out;
}

std::string first_screen; // the screen at the first key a browser reads
void note_first_screen(int) {
    if (!first_screen.empty()) return;
    // The options list's memory figure (row 2, columns 61-66) depends on the heap.
    first_screen = plat_screen_text();
    first_screen.replace(2 * (PLAT_COLS + 1) + 61, 6, "######");
}

// Start-up while another program holds OPTION4 and WIP1: Esc in each lock
// wait, a key for each error window. NAMES4 opens.
class SkippedAtStartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::make_data({{1, "Tester", 100, 200, 60, 0, 0}},
                           {{"E101", 101, "20260110", 480, 0, 0, 365, 0, 0, 4, 7},
                            {"E102", 102, "20260111", 10, 0, 0, 20, 0, 0, 5, 3}},
                           {{"Zebra", 1, 3, 4}});
        fixture::fix_clock();
        db_close_all();
        plat_video_reset();
        plat_script_clear();
        {
            lockprobe::OtherProgram options("OPTION4.DBF");
            lockprobe::OtherProgram wip("WIP1.DBF");
            ASSERT_TRUE(options.held && wip.held);
            plat_script_keys({K4_ESC, 'x', K4_ESC, 'x'});
            jobcost_open_files();
        }
        ASSERT_LT(jc.options_table, 0);
        ASSERT_LT(jc.wip_table, 0);
        ASSERT_GE(jc.names_table, 0);
        first_screen.clear();
        browser::key_observer = note_first_screen;
    }
    void TearDown() override {
        browser::key_observer = nullptr;
        plat_script_clear();
        close_selected_window();
        db_close_all();
    }
};

// Work in Progress then: all four indexes joined, a record added through the
// browser stored whole and entered in every index.
TEST_F(SkippedAtStartUp, WorkInProgressOpensWithEveryIndex) {
    plat_script_text("ANEW1");
    plat_script_keys({K4_ENTER});
    plat_script_text("107");
    plat_script_keys({K4_CTRL_W});
    plat_script_text("X");
    wip_browse_action(0);

    // The table open now (db_open only selects it) has the program's handles.
    const int wip = db_open("WIP1");
    EXPECT_EQ(wip, jc.wip_table);
    EXPECT_EQ(ndx_list(wip), (std::vector<int>{jc.wip2, jc.wip3, jc.wip4, jc.wip5}));
    EXPECT_EQ(fld_valid(jc.ref) && fld_valid(jc.supp_no), true);
    ASSERT_EQ(db_reccount(), 3);
    EXPECT_EQ(record_text(3), "NEW1  | 107|        |        |        |        |        |        |"
                              "        |    |    |");
    db_close_all();
    std::vector<std::string> problems, notes;
    EXPECT_GE(db_check("WIP1", {"WIP2", "WIP3", "WIP4", "WIP5"}, &problems, &notes), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// Options then: the list shows the stored record, and a change made on its
// line is saved into it (no record added).
TEST_F(SkippedAtStartUp, OptionsShowAndSaveTheStoredRecord) {
    // Modify edits the list line; YOURN is its last field.
    plat_script_text("M");
    plat_script_keys({K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER});
    plat_script_text("Hartley & Sons");
    plat_script_keys({K4_CTRL_W});
    plat_script_text("X");
    options_action(0);

    EXPECT_EQ(screen_shown(first_screen),
              screen_picture(R"( Help   Modify   Add   Position   Find   Edit     Exit
╔═══════════════════ There should be only one option entry ═══════════════════╗
║ Date & Time 30/09/91 14:05:09          Unused Memory left  ######           ║
║Opt From 1??  To    Page  Pause  Reptype   Yourname                          ║
║                                                                             ║
║ 1   100       200  60    0      0         Tester                            ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
║                                                                             ║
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
    const int options = db_open("OPTION4");
    EXPECT_EQ(options, jc.options_table);
    EXPECT_EQ(ndx_list(options), (std::vector<int>{jc.options_index}));
    ASSERT_EQ(db_reccount(), 1);
    EXPECT_EQ(record_text(1), "1|Hartley & Sons      | 100| 200|60|0|0|0|");
    db_close_all();
    std::vector<std::string> problems, notes;
    EXPECT_GE(db_check("OPTION4", {"OPT4"}, &problems, &notes), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

} // namespace
