// The browser's screens and command loop over small tables: moving, paging,
// the edges of the table and of the screen, modifying with each ending key,
// the menu bar against its pull-downs, one screen function only, and what the
// default screens leave out.
#include "fixture.h"

#include <cstring>

#include "toolkit/error.h"
#include "toolkit/g4.h"
#include "screen.h"

using namespace bt;

namespace {

std::string stored_name(long recno) {
    db_go(recno);
    std::string s = fld_str(f4ref("NAME"));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

TEST_F(BrowserTest, EmptyTableShowsBlankRowsAndAddBlankAppendsRecordOne) {
    make_people(0);
    browse(cat({{SNAP, 'M', SNAP, 'A'}, text("NEW"), {K4_ENTER, K4_ENTER, K4_ENTER, SNAP}}));
    ASSERT_EQ(snaps.size(), 3u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(name_on_row(snaps[0], i), "   ") << i;
    EXPECT_EQ(snaps[0].state.no_record, 1);
    EXPECT_EQ(snaps[0].state.row_count, 18);
    // Modify on an empty table does nothing.
    EXPECT_EQ(snaps[1].screen, snaps[0].screen);
    EXPECT_EQ(snaps[2].state.current_record, 1);
    EXPECT_EQ(snaps[2].state.current_row, 0);
    EXPECT_EQ(name_on_row(snaps[2], 0), "NEW");
    EXPECT_EQ(db_reccount(), 1);
    EXPECT_EQ(stored_name(1), "NEW");
}

TEST_F(BrowserTest, BottomOnShortTableStandsOnLastFilledRow) {
    make_people(5, false);
    browse({'B', SNAP});
    ASSERT_EQ(snaps.size(), 1u);
    const Snap& s = snaps[0];
    EXPECT_EQ(s.state.current_record, 5);
    EXPECT_EQ(s.state.current_row, 4);
    EXPECT_EQ(s.state.rows_shown, 5);
    // Records 1 to 5 (N05 to N01) on the first rows; the rows below them are
    // blank records, which show the date field's separators.
    EXPECT_EQ(screen_shown(s.screen), screen_picture(R"( Help   Modify   Add   Position   Edit     Exit
╔══════════════════════════════════PEOPLE.DBF══════════════════════════════════╗
║                                                                              ║
║  NAME        AGE         BORN                                                ║
║                                                                              ║
║  N05           2         01/01/90                                            ║
║  N04           4         02/01/90                                            ║
║  N03           6         03/01/90                                            ║
║  N02           8         04/01/90                                            ║
║  N01          10         05/01/90                                            ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
    // Cursor on the last record's row, at the first column (inside row 3 + 4
    // is screen row 9; column 2 is screen column 3).
    EXPECT_EQ(s.cursor_row, 9);
    EXPECT_EQ(s.cursor_col, 3);
}

struct MoveCase {
    const char* what;
    std::vector<int> keys;
    int record;     // current record afterwards
    int row;        // current row afterwards
    int top_record; // record on the top row
};

TEST_F(BrowserTest, MovingAndPagingAtTheEdges) {
    // 30 records in record-number order: the screen holds 18 of them.
    std::vector<int> down18(18, K4_DOWN), up18(18, K4_UP), down17(17, K4_DOWN);
    const MoveCase cases[] = {
        {"Up on the first record", {'T', K4_UP}, 1, 0, 1},
        {"Down on the last record", {'B', K4_DOWN}, 30, 17, 13},
        {"Down to the last row", down17, 18, 17, 1},
        {"Down on the last row scrolls by one", down18, 19, 17, 2},
        {"Up on the top row scrolls by one", cat({{'B'}, up18}), 12, 0, 12},
        {"first PgDn goes to the last shown row", {K4_PGDN}, 18, 17, 1},
        {"second PgDn moves a screenful, stopping at the end", {K4_PGDN, K4_PGDN}, 30, 17, 13},
        {"first PgUp goes to the top row", {'B', K4_PGUP}, 13, 0, 13},
        {"PgUp near the top stops on the first record", {'B', K4_PGUP, K4_PGUP}, 1, 0, 1},
        {"Top after paging", {K4_PGDN, K4_PGDN, 'T'}, 1, 0, 1},
    };
    make_people(30, false);
    for (const MoveCase& c : cases) {
        snaps.clear();
        db_top();
        browse(cat({c.keys, {SNAP}}));
        ASSERT_EQ(snaps.size(), 1u) << c.what;
        const Snap& s = snaps[0];
        EXPECT_EQ(s.state.current_record, c.record) << c.what;
        EXPECT_EQ(s.state.current_row, c.row) << c.what;
        char name[16];
        std::snprintf(name, sizeof name, "N%02d", 31 - c.top_record);
        EXPECT_EQ(name_on_row(s, 0), name) << c.what;
        EXPECT_EQ(s.cursor_row, 5 + c.row) << c.what;
        // The engine is left on the record the user was on.
        EXPECT_EQ(db_recno(), c.record) << c.what;
    }
}

TEST_F(BrowserTest, PgDnOnLastShownRowAtTheEndChangesNothing) {
    make_people(30, false);
    browse({'B', SNAP, K4_PGDN, SNAP});
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[1].screen, snaps[0].screen);
    EXPECT_EQ(snaps[1].state.current_record, 30);
    EXPECT_EQ(snaps[1].state.current_row, 17);
}

struct EndCase {
    const char* what;
    std::vector<int> ending;
    bool saved;
    int record; // current afterwards
    int row;
};

TEST_F(BrowserTest, EditEndingKeys) {
    const EndCase cases[] = {
        {"PgDn saves, then pages", {K4_PGDN}, true, 18, 17},
        {"Enter through the fields saves and stays", {K4_ENTER, K4_ENTER, K4_ENTER}, true, 1, 0},
        {"Down through the fields saves and stays", {K4_DOWN, K4_DOWN, K4_DOWN}, true, 1, 0},
        {"Esc drops the changes", {K4_ESC}, false, 1, 0},
        {"Ctrl+Q drops the changes", {K4_CTRL_Q}, false, 1, 0},
    };
    make_people(30, false);
    for (const EndCase& c : cases) {
        snaps.clear();
        db_go(1);
        fld_put_str(f4ref("NAME"), "N30");
        db_write(1);
        db_top();
        browse(cat({{'M'}, text("ZZ"), c.ending, {SNAP}}));
        ASSERT_EQ(snaps.size(), 1u) << c.what;
        EXPECT_EQ(snaps[0].state.current_record, c.record) << c.what;
        EXPECT_EQ(snaps[0].state.current_row, c.row) << c.what;
        EXPECT_EQ(snaps[0].state.pending_key, 0) << c.what;
        EXPECT_EQ(stored_name(1), c.saved ? "ZZ0" : "N30") << c.what;
        EXPECT_EQ(db_reccount(), 30) << c.what;
    }
}

TEST_F(BrowserTest, LettersGoToAnOpenPullDownAndAltLettersToTheBrowser) {
    make_people(30, false);
    // On the bar T is Top; with the Modify menu open (Right, Enter) T matches
    // no entry and does nothing, D picks "Delete Record", and Alt+T still
    // runs Top.
    browse(
        {'B', K4_RIGHT, K4_ENTER, 'T', SNAP, 'D', SNAP, g4alt_key('T'), SNAP, K4_ESC, 'B', SNAP});
    ASSERT_EQ(snaps.size(), 4u);
    EXPECT_EQ(snaps[0].state.current_record, 30);
    EXPECT_EQ(mark_on_row(snaps[1], 17), "*");
    EXPECT_EQ(snaps[2].state.current_record, 1);
    // Esc closed the pull-down: B on the bar is Bottom again.
    EXPECT_EQ(snaps[3].state.current_record, 30);
    db_go(30);
    EXPECT_EQ(db_deleted(), 1);
}

TEST_F(BrowserTest, SwitchingScreensAndOneScreenFunctionOnly) {
    make_people(10, false);
    db_go(4);
    browse({SNAP, 'E', SNAP, 'E', SNAP, 'Z', SNAP});
    ASSERT_EQ(snaps.size(), 4u);
    // The list from record 4 (N07) on, with Edit on the bar.
    EXPECT_EQ(snaps[0].state.on_browse_screen, 1);
    EXPECT_EQ(screen_shown(snaps[0].screen), screen_picture(R"( Help   Modify   Add   Position   Edit     Exit
╔══════════════════════════════════PEOPLE.DBF══════════════════════════════════╗
║                                                                              ║
║  NAME        AGE         BORN                                                ║
║                                                                              ║
║  N07           8         04/01/90                                            ║
║  N06          10         05/01/90                                            ║
║  N05          12         06/01/90                                            ║
║  N04          14         07/01/90                                            ║
║  N03          16         08/01/90                                            ║
║  N02          18         09/01/90                                            ║
║  N01          20         10/01/90                                            ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                            /  /                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
    // The form shows the same record, with Browse on the bar.
    EXPECT_EQ(snaps[1].state.on_browse_screen, 0);
    EXPECT_EQ(snaps[1].state.current_record, 4);
    const std::string form = R"( Help   Modify   Add   Position   Browse   Exit
╔══════════════════════════════════PEOPLE.DBF══════════════════════════════════╗
║                                                                              ║
║  NAME        N07                                                             ║
║  AGE           8                                                             ║
║  BORN        04/01/90                                                        ║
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
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)";
    EXPECT_EQ(screen_shown(snaps[1].screen), screen_picture(form.c_str()));
    EXPECT_EQ(snaps[2].screen, snaps[1].screen); // E on the form does nothing
    EXPECT_EQ(snaps[3].state.on_browse_screen, 1);
    EXPECT_EQ(snaps[3].state.current_record, 4);

    snaps.clear();
    db_go(4);
    plat_script_keys({SNAP, 'Z', SNAP, 'E', SNAP, 'X'});
    edit_records(nullptr, default_edit_screen);
    ASSERT_EQ(snaps.size(), 3u);
    // The same form with neither Browse nor Edit on the bar, and no Find
    // (no index is open).
    std::string form_only = form;
    form_only.replace(0, form_only.find('\n'), " Help   Modify   Add   Position   Exit");
    EXPECT_EQ(screen_shown(snaps[0].screen), screen_picture(form_only.c_str()));
    for (const Snap& s : snaps) {
        EXPECT_EQ(s.state.on_browse_screen, 0);
        EXPECT_EQ(s.screen, snaps[0].screen);
    }
}

TEST_F(BrowserTest, DefaultScreensLeaveOutMemoWideAndOverflowingFields) {
    table = "WIDE";
    std::vector<FieldSpec> fields = {
        {"A", 'C', 10, 0}, {"MEMO", 'M', 10, 0},  {"HUGE", 'C', 300, 0}, {"B", 'N', 5, 0},
        {"C", 'C', 20, 0}, {"LONG", 'C', 100, 0}, {"E", 'C', 1, 0},
    };
    for (int i = 1; i <= 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", i);
        fields.push_back({name, 'C', 3, 0});
    }
    ASSERT_GE(db_create("WIDE", fields), 0);
    db_blank();
    fld_put_str(f4ref("LONG"), std::string(100, 'L').c_str());
    ASSERT_EQ(db_append(), 0);

    browse({SNAP, 'E', SNAP});
    ASSERT_EQ(snaps.size(), 2u);
    // List: A at 2, B at 14, C at 26; LONG would reach the right edge, so it
    // and everything after it are left out (the one record is blank in A, B
    // and C).
    EXPECT_EQ(screen_shown(snaps[0].screen), screen_picture(R"( Help   Modify   Add   Position   Edit     Exit
╔═══════════════════════════════════WIDE.DBF═══════════════════════════════════╗
║                                                                              ║
║  A           B           C                                                   ║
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
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
    // Form: one field a row from inside row 1, memo and HUGE left out, LONG
    // shown 64 wide up to the frame, 20 rows in all (the last is F15).
    EXPECT_EQ(screen_shown(snaps[1].screen), screen_picture(R"( Help   Modify   Add   Position   Browse   Exit
╔═══════════════════════════════════WIDE.DBF═══════════════════════════════════╗
║                                                                              ║
║  A                                                                           ║
║  B                                                                           ║
║  C                                                                           ║
║  LONG        LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL║
║  E                                                                           ║
║  F01                                                                         ║
║  F02                                                                         ║
║  F03                                                                         ║
║  F04                                                                         ║
║  F05                                                                         ║
║  F06                                                                         ║
║  F07                                                                         ║
║  F08                                                                         ║
║  F09                                                                         ║
║  F10                                                                         ║
║  F11                                                                         ║
║  F12                                                                         ║
║  F13                                                                         ║
║  F14                                                                         ║
║  F15                                                                         ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
}

TEST_F(BrowserTest, RowHookRunsBeforeEachRowAndBeforeTheWrite) {
    static std::vector<int> rows;
    make_people(3, false);
    rows.clear();
    browse_set_row_hook([](int, int row) { rows.push_back(row); });
    browse({'M', K4_PGDN});
    // 18 rows at the start, the write of row 3, then 18 rows of the redisplay.
    ASSERT_EQ(rows.size(), 37u);
    EXPECT_EQ(rows[0], 3);
    EXPECT_EQ(rows[17], 20);
    EXPECT_EQ(rows[18], 3);
    EXPECT_EQ(rows[19], 3);
    // The hook outlives the browsing.
    EXPECT_NE(browse_state()->row_hook, nullptr);
}

TEST_F(BrowserTest, AFreshlyOpenedTableStartsAtTheTopOfItsOrder) {
    make_people(30);
    db_close_all();
    // Opened afresh the engine stands on no record; the browse starts on the
    // first record of the selected order (name order: record 30, N01).
    ASSERT_GE(db_open("PEOPLE"), 0);
    ASSERT_GE(ndx_open("PAGE"), 0);
    ASSERT_GE(ndx_open("PNAME"), 0);
    ASSERT_EQ(db_recno(), 0);
    browse({SNAP});
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].state.current_record, 30);
    EXPECT_EQ(snaps[0].state.rows_shown, 18);
    EXPECT_EQ(name_on_row(snaps[0], 0), "N01");
}

namespace {

// A list screen whose last field takes a picture of the screen before each
// key it reads, so a test can see the screen while a record is edited.
int snap_in_read(GetField*, char*, int) {
    observe(SNAP);
    return 0;
}

int snapping_browse_screen() {
    int w = default_browse_screen();
    g4routine(snap_in_read, 0);
    return w;
}

} // namespace

TEST_F(BrowserTest, EditingShowsTheRowsOfTheCurrentPage) {
    make_people(30, false);
    // Two PgDns show records 13 to 30; while record 30 is edited (in its
    // last field) the other rows still show that page.
    browse({K4_PGDN, K4_PGDN, 'M', K4_ENTER, K4_ENTER, K4_ESC}, false, snapping_browse_screen);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(screen_shown(snaps[0].screen), screen_picture(R"( Help   Modify   Add   Position   Edit     Exit
╔══════════════════════════════════PEOPLE.DBF══════════════════════════════════╗
║                                                                              ║
║  NAME        AGE         BORN                                                ║
║                                                                              ║
║  N18          26         13/01/90                                            ║
║  N17          28         14/01/90                                            ║
║  N16          30         15/01/90                                            ║
║  N15          32         16/01/90                                            ║
║  N14          34         17/01/90                                            ║
║  N13          36         18/01/90                                            ║
║  N12          38         19/01/90                                            ║
║  N11          40         20/01/90                                            ║
║  N10          42         21/01/90                                            ║
║  N09          44         22/01/90                                            ║
║  N08          46         23/01/90                                            ║
║  N07          48         24/01/90                                            ║
║  N06          50         25/01/90                                            ║
║  N05          52         26/01/90                                            ║
║  N04          54         27/01/90                                            ║
║  N03          56         28/01/90                                            ║
║  N02          58         01/02/90                                            ║
║  N01          60         02/02/90                                            ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
}

TEST_F(BrowserTest, ScreenUnderTheErrorWindowComesBackWhileEditing) {
    make_people(30, false);
    ASSERT_GE(ndx_create("INV", "1/AGE"), 0);
    indexes = {"INV"};
    ndx_select(-1);
    db_top();
    db_set_error_hook([](int number, const char* const* lines, int count) {
        errors.push_back(number);
        return report_error_lines(number, lines, count);
    });
    // Record 30 is given no age, which the engine refuses: after the error
    // window the user is back in the fields, over the same page.
    browse({K4_PGDN, K4_PGDN, 'M', K4_ENTER, K4_CTRL_Y, K4_ENTER, K4_ENTER, ' ', K4_ENTER, K4_ENTER,
            K4_ESC},
           false, snapping_browse_screen);
    EXPECT_EQ(errors, std::vector<int>{540});
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[1].screen, snaps[0].screen);
    EXPECT_EQ(name_on_row(snaps[1], 0), "N18");
}

TEST_F(BrowserTest, LeavingByTheExitEntryXAndAltX) {
    make_people(3, false);
    // End moves the bar to "Exit"; Enter on it, X or Alt+X end the browser,
    // so the SNAP after them is never read by it. Esc on the bar does not.
    const std::vector<int> ways[] = {{K4_END, K4_ENTER}, {'x'}, {K4_ALT_X}};
    for (const auto& keys : ways) {
        snaps.clear();
        plat_script_keys(cat({keys, {SNAP}}));
        EXPECT_EQ(browse_records(default_browse_screen, default_edit_screen), 0);
        EXPECT_TRUE(snaps.empty());
        plat_script_clear();
        // The screen is cleared on the way out.
        EXPECT_EQ(screen_now(), screen_picture(""));
    }
    snaps.clear();
    browse({K4_ESC, K4_ESC, SNAP});
    EXPECT_EQ(snaps.size(), 1u);
}

TEST_F(BrowserTest, PagingUnderAnOpenMenuLeavesNoOldRowsBehind) {
    make_people(30);
    // PgDn with the Modify menu open over the first rows, or with the Find
    // menu and the ordering menu open, then the menus closed: the list must
    // read as after a plain PgDn.
    browse({K4_PGDN, K4_PGDN, SNAP});
    const std::vector<int> with_menus[] = {
        {K4_RIGHT, K4_ENTER, K4_PGDN, K4_PGDN, K4_ESC, SNAP},
        {K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_ENTER, 'S', K4_PGDN, K4_PGDN, K4_ESC, K4_ESC,
         SNAP},
    };
    for (const auto& keys : with_menus) {
        db_top();
        browse(keys);
    }
    ASSERT_EQ(snaps.size(), 3u);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(snaps[i].state.current_record, snaps[0].state.current_record) << i;
        // Everything below the bar.
        EXPECT_EQ(snaps[i].screen.substr(81), snaps[0].screen.substr(81)) << i;
    }
}

namespace {
std::vector<std::string> help_screens; // the screen at each key read with the help box up
void keep_help_screen() {
    const std::string screen = plat_screen_text();
    if (screen.find("Display this help screen.") != std::string::npos)
        help_screens.push_back(screen);
}
} // namespace

// F1 opens the help box as H does, on the bar and with a pull-down open.
TEST_F(BrowserTest, F1ShowsTheHelpBoxAsHDoes) {
    make_people(3, false);
    help_screens.clear();
    plat_set_key_wait_hook(keep_help_screen);
    browse({'H', ' ', SNAP, K4_F1, ' ', SNAP, K4_RIGHT, K4_ENTER, K4_F1, ' ', K4_ESC});
    plat_set_key_wait_hook(nullptr);
    ASSERT_EQ(help_screens.size(), 3u);
    EXPECT_EQ(help_screens[1], help_screens[0]);
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[1].screen, snaps[0].screen); // the box went as it came
}
