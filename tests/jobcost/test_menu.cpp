// The main menu, drawn headless: the box's place, border, title, items and
// attributes, the help lines on row 24, and the loop that runs one action at
// a time with the menu gone and shows the menu again with no window left
// behind.
#include "../lock_probe.h"
#include "fixture.h"

#include "browser/browser.h"
#include "screen.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"

#include <functional>

namespace {

// A key routine for the menu that records the screen before each key and
// hands out the keys of a list (Esc when it runs out).
std::vector<int> menu_keys;
size_t next_key = 0;
std::vector<std::string> screens;
std::vector<std::vector<int>> attributes;
std::vector<std::string> colours; // the attributes as letters (menu_colours)

int snapshot_key() {
    screens.push_back(plat_screen_text());
    colours.push_back(screen_attribute_letters(menu_colours()));
    std::vector<int> attrs;
    for (int r = 0; r < PLAT_ROWS; ++r)
        for (int c = 0; c < PLAT_COLS; ++c)
            attrs.push_back(plat_screen_attr(r, c));
    attributes.push_back(attrs);
    return next_key < menu_keys.size() ? menu_keys[next_key++] : 27;
}

void run_menu_with(std::vector<int> keys) {
    menu_keys = std::move(keys);
    next_key = 0;
    screens.clear();
    attributes.clear();
    colours.clear();
    int background = -1;
    const int menu = jobcost_build_menu(&background);
    n4key_routine(snapshot_key);
    n4activate(menu);
    n4key_routine(nullptr);
    w4deactivate(menu);
    w4close(menu);
    w4deactivate(background);
    w4close(background);
}

int attr(int shot, int row, int col) {
    return attributes[static_cast<size_t>(shot)][static_cast<size_t>(row * PLAT_COLS + col)];
}
std::string text(int shot, int row, int col, int n) {
    return screens[static_cast<size_t>(shot)].substr(
        static_cast<size_t>(row * (PLAT_COLS + 1) + col), static_cast<size_t>(n));
}

int window_count() {
    int n = 0;
    for (int w = w4bottom_window(); w >= 0; w = w4next_window(w))
        ++n;
    return n;
}

class MainMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}}, {}, {});
        plat_video_reset();
        plat_script_clear();
    }
};

TEST_F(MainMenu, BoxBorderTitleAndItems) {
    run_menu_with({});
    ASSERT_EQ(screens.size(), 1u);
    // The frame: rows 0-22, columns 20-54 (31-character items + 2 inside),
    // the title centred on the top edge; the first selectable item is
    // highlighted.
    EXPECT_EQ(screen_shown(screens[0]),
              screen_picture(R"(                    ╒══════════ Costrel v4a ══════════╕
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
)"));
    EXPECT_EQ(
        colours[0],
        screen_picture(
            R"(.bbbbbbbbbbbbbbbbbbb...........TTTTTTTTTTTTT...........bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.biiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.biiiiiiiiiiiiiiiiibbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.biiiiiiiiibbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.biiiiiiibbbbbbbbbbbbbbbbbbbbbbbbb.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb.bkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiib.bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbb...................................bbbbbbbbbbbbbbbbbbbbbbbb.
.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.
................................................................................
)"));
}

TEST_F(MainMenu, KeyLettersMoveTheBarAndShowTheHelpLine) {
    // A: the analysis; S twice: the next two S items after it; Q: Quit.
    run_menu_with({'A', 'S', 'S', 'Q'});
    ASSERT_EQ(screens.size(), 5u);
    const std::string report_help = "Print report for full analysis.";
    EXPECT_EQ(text(0, 24, 0, 40), std::string(40, ' '));
    EXPECT_EQ(text(1, 24, 0, static_cast<int>(report_help.size())), report_help);
    EXPECT_EQ(attr(1, 9, 25), 0x70);  // Work in Progress Analysis
    EXPECT_EQ(attr(2, 10, 25), 0x70); // Work in Progress Summary
    EXPECT_EQ(text(2, 24, 0, static_cast<int>(report_help.size())), report_help);
    EXPECT_EQ(attr(3, 13, 25), 0x70); // Supplier no order Analysis: no help line
    EXPECT_EQ(text(3, 24, 0, 40), std::string(40, ' '));
    const std::string quit_help =
        "......................Remember to make a backup copy of your data today!";
    EXPECT_EQ(attr(4, 21, 25), 0x70);
    EXPECT_EQ(text(4, 24, 0, static_cast<int>(quit_help.size())), quit_help);
}

// Options, then Reindex, then Options again, then Esc: each action runs with
// the menu gone and the menu comes back; nothing is left open at the end.
TEST_F(MainMenu, LoopRunsActionsOneAtATimeAndLeavesNoWindow) {
    const int before = window_count();
    plat_script_keys({'O', 13, 'X', 'R', 13, 'O', 13, 'X', 27});
    jobcost_main_menu();
    EXPECT_FALSE(plat_key_ready());
    EXPECT_EQ(window_count(), before);
}

// No table stays locked while the menu waits for a key: not by the opening
// at start-up, nor by a report (here to the printer) that has ended.
std::vector<std::string> locks_at_keys;

TEST_F(MainMenu, NoTableStaysLockedWhileTheMenuShows) {
    const auto held = [] {
        return lockprobe::locks_held({"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF"});
    };
    ASSERT_NE(held(), ""); // opening locked the tables whole
    locks_at_keys.clear();
    plat_set_key_wait_hook([] {
        locks_at_keys.push_back(lockprobe::locks_held({"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF"}));
    });
    // The menu; T runs the transaction listing, whose options form takes X;
    // the menu again, left with Esc.
    plat_script_keys({'T', 13, 'X', 27});
    jobcost_main_menu();
    plat_set_key_wait_hook(nullptr);
    EXPECT_EQ(locks_at_keys, (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(held(), "");
}

// Reindex rebuilds every index from the table: a sound set stays the same
// and the reports read the same order afterwards.
TEST_F(MainMenu, ReindexKeepsTheDataAndTheOrder) {
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}},
                       {{"B1", 2, "19910101", 1, 1, 0, 1, 1, 0, 3, 4},
                        {"A1", 1, "19910102", 2, 2, 0, 2, 2, 0, 5, 6}},
                       {{"Name", 1, 3, 4}});
    fixture::fix_clock(); // both listings carry the same header time
    auto listing = [] {
        plat_script_keys({'X'});
        plat_capture_output(true);
        transactions_by_reference(0);
        std::string s = plat_take_output(4);
        plat_capture_output(false);
        return s;
    };
    const std::string first = listing();
    plat_script_keys({'R', 13, 27});
    jobcost_main_menu();
    EXPECT_EQ(listing(), first);
    db_select(jc.wip_table);
    EXPECT_EQ(db_reccount(), 2);
}

// While Reindex rebuilds, the screen the terminal was last brought up to
// date with says what is being rebuilt: each table's note is sent before
// the first of its indexes is touched (its modification time is unchanged
// in the picture taken then).
struct Refresh {
    std::string screen;
    std::filesystem::file_time_type wip2, nam41;
};
std::vector<Refresh> refreshes;
void note_refresh() {
    refreshes.push_back({screen_now(), std::filesystem::last_write_time("WIP2.NDX"),
                         std::filesystem::last_write_time("NAM41.NDX")});
}

TEST_F(MainMenu, ReindexNotesReachTheTerminalBeforeEachRebuild) {
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}},
                       {{"B1", 2, "19910101", 1, 1, 0, 1, 1, 0, 3, 4}}, {{"Name", 1, 3, 4}});
    const auto wip2 = std::filesystem::last_write_time("WIP2.NDX");
    const auto nam41 = std::filesystem::last_write_time("NAM41.NDX");
    refreshes.clear();
    plat_set_refresh_hook(note_refresh);
    reindex_action(0);
    plat_set_refresh_hook(nullptr);
    const std::string wip_note = screen_picture(R"(

 Reindexing WIP please wait
)");
    const std::string names_note = screen_picture(R"(

 Reindexing WIP please wait

 Reindexing  Names  please wait
)");
    auto shown_before = [&](const std::string& screen, bool names) {
        for (const Refresh& r : refreshes)
            if (r.screen == screen && (names ? r.nam41 == nam41 : r.wip2 == wip2)) return true;
        return false;
    };
    EXPECT_TRUE(shown_before(wip_note, false));
    EXPECT_TRUE(shown_before(names_note, true));
    EXPECT_NE(std::filesystem::last_write_time("WIP2.NDX"), wip2);
    EXPECT_NE(std::filesystem::last_write_time("NAM41.NDX"), nam41);
}

// The browse of WIP1 starts in supplier order (WIP5), that of NAMES4 in name
// order (NAM41): the first row shows the first record of that order.
std::vector<std::pair<int, long>> rows_seen;
void note_row(int, int) {
    rows_seen.emplace_back(ndx_current(), db_recno());
}

TEST_F(MainMenu, BrowsesStartInSupplierAndNameOrder) {
    fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}},
                       {{"A1", 1, "19910101", 1, 1, 0, 1, 1, 0, 3, 9},
                        {"B1", 2, "19910102", 2, 2, 0, 2, 2, 0, 5, 2}},
                       {{"Zebra", 1, 3, 4}, {"Apple", 2, 5, 6}});
    browse_set_row_hook(note_row);
    const struct {
        int (*action)(int);
        const int* index;
        long first_record;
    } cases[] = {
        {wip_browse_action, &jc.wip5, 2},    // supplier 2 before supplier 9
        {names_browse_action, &jc.nam41, 2}, // Apple before Zebra
    };
    for (const auto& c : cases) {
        rows_seen.clear();
        plat_script_keys({'X'});
        c.action(0);
        ASSERT_FALSE(rows_seen.empty());
        EXPECT_EQ(rows_seen.front().first, *c.index);
        EXPECT_EQ(rows_seen.front().second, c.first_record);
    }
    browse_set_row_hook(nullptr);
}

// Work in Progress: modifying a transaction and pressing Enter through its
// fields saves DATE whole as stored; a date typed with a two-digit year takes
// the century nearest the clock's year (2026). Ctrl-W after DATE ends the
// form and saves it.
TEST_F(MainMenu, WorkInProgressSavesDatesWhole) {
    const struct {
        const char* typed; // into DATE, or null: Enter through it
        const char* date;
    } cases[] = {{nullptr, "20260110"}, {"150126", "20260115"}, {"311275", "20751231"}};
    static const PlatTime now{2026, 12, 25, 9, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "Enter through");
        fixture::make_data({{1, "Tester", 0, 9999, 60, 0, 1}},
                           {{"E101", 101, "20260110", 48000, 0, 0, 36500, 0, 0, 4000, 0}}, {});
        plat_set_clock(&now);
        plat_script_text("M");
        plat_script_keys({K4_ENTER, K4_ENTER});
        if (c.typed)
            plat_script_text(c.typed);
        else
            plat_script_keys({K4_ENTER});
        plat_script_keys({K4_CTRL_W});
        plat_script_text("X");
        wip_browse_action(0);
        plat_set_clock(nullptr);
        db_select(jc.wip_table);
        db_go(1);
        EXPECT_EQ(std::string(fld_str(f4ref("DATE"))), c.date);
        EXPECT_EQ(std::string(fld_str(f4ref("SALES_EST"))), "48000.00");
        EXPECT_EQ(std::string(fld_str(f4ref("REF"))), "E101  ");
    }
}

} // namespace
