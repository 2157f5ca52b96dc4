// The browser's commands: the record number dialog, find on character,
// numeric and date indexes, the ordering menu, Add Blank and Add Copy, Delete
// and Undelete.
#include "fixture.h"
#include "screen.h"
#include "toolkit/error.h"

using namespace bt;

namespace {

// A key that, in these tests, stands for another program appending a record
// to the table behind the browser's back.
constexpr int APPEND_ELSEWHERE = K4_F9;

void observe_and_append(int key) {
    if (key == APPEND_ELSEWHERE) {
        db_blank();
        fld_put_str(f4ref("NAME"), db_reccount() == 0 ? "ZZZ" : "AAA");
        db_append();
        db_flush(-1);
        db_go(0);
        return;
    }
    observe(key);
}

int select_index(const char* name) {
    int h = ndx_find(name);
    EXPECT_GE(h, 0) << name;
    ndx_select(h);
    return h;
}

} // namespace

struct NumberCase {
    const char* typed;
    int record; // current afterwards
    int row;
};

TEST_F(BrowserTest, RecordNumberDialog) {
    // Start on record 18 at row 17 (PgDn); a number outside 1..30, or the
    // dialog left with Esc, changes nothing; a fraction is cut.
    const NumberCase cases[] = {
        {"7", 7, 0},   {"0", 18, 17}, {"-1", 18, 17},  {"31", 18, 17},
        {"2.7", 2, 0}, {"30", 30, 0}, {"0.5", 18, 17},
    };
    make_people(30, false);
    for (const NumberCase& c : cases) {
        snaps.clear();
        db_top();
        browse(cat({{K4_PGDN, 'R', K4_CTRL_Y}, text(c.typed), {K4_ENTER, SNAP}}));
        ASSERT_EQ(snaps.size(), 1u) << c.typed;
        EXPECT_EQ(snaps[0].state.current_record, c.record) << c.typed;
        EXPECT_EQ(snaps[0].state.current_row, c.row) << c.typed;
    }
    snaps.clear();
    db_top();
    browse(cat({{K4_PGDN, 'R', K4_CTRL_Y}, text("5"), {K4_ESC, SNAP}}));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].state.current_record, 18);
}

TEST_F(BrowserTest, RecordNumberWithNoCurrentRecordSwitchesToRecordNumberOrder) {
    make_people(0);
    select_index("PNAME.NDX");
    browser::key_observer = observe_and_append;
    // Another program adds "ZZZ" (record 1) and "AAA" (record 2). Jumping to
    // record 1 shows the message box (which takes the B after Enter), then
    // record-number order is in force: Bottom gives record 2, not ZZZ.
    browse(cat({{SNAP, APPEND_ELSEWHERE, APPEND_ELSEWHERE, 'R', K4_CTRL_Y},
                text("1"),
                {K4_ENTER, 'B', SNAP, 'B', SNAP}}));
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[0].state.no_record, 1);
    EXPECT_EQ(snaps[1].state.current_record, 1);
    EXPECT_EQ(snaps[1].state.no_record, 0);
    EXPECT_EQ(snaps[2].state.current_record, 2);
}

struct FindCase {
    const char* index;
    const char* typed;
    int record; // current afterwards; 0: past the end, unchanged
};

TEST_F(BrowserTest, FindOnCharacterNumericAndDateIndexes) {
    // Names N01..N30 run backwards over the records, ages 2..60 forwards,
    // dates forwards with 28 days a month. Each case starts on record 15.
    const FindCase cases[] = {
        {"PAGE.NDX", "12", 6},  // equal key
        {"PAGE.NDX", "13", 7},  // next higher key
        {"PAGE.NDX", "", 1},    // empty text: the first key
        {"PAGE.NDX", "abc", 1}, // not a number: the first key
        {"PAGE.NDX", "99", 0},
        {"PNAME.NDX", "N05", 26},
        {"PNAME.NDX", "N1", 21}, // a leading part: the first key starting so
        {"PNAME.NDX", "", 30},
        {"PNAME.NDX", "Z", 0},
        {"PBORN.NDX", "19900105", 5},
        {"PBORN.NDX", "199002", 29}, // year and month: the first day of it
        {"PBORN.NDX", "not a date", 1},
        {"PBORN.NDX", "19910101", 0},
        // In record-number order the find uses the last index opened (the
        // dates) and the order stays: record 6 follows the one found.
        {nullptr, "19900105", 5},
    };
    make_people(30);
    for (const FindCase& c : cases) {
        snaps.clear();
        if (c.index)
            select_index(c.index);
        else
            ndx_select(-1);
        db_go(15);
        // Past the end the box shows and takes the T typed after the find,
        // so the record stays; without the box T would go to the top.
        if (c.record == 0)
            browse(cat({{'F'}, text(c.typed), {K4_ENTER, 'T', SNAP}}));
        else
            browse(cat({{'F'}, text(c.typed), {K4_ENTER, SNAP}}));
        const char* index = c.index ? c.index : "record order";
        ASSERT_EQ(snaps.size(), 1u) << index << " " << c.typed;
        EXPECT_EQ(snaps[0].state.current_record, c.record == 0 ? 15 : c.record)
            << index << " " << c.typed;
        EXPECT_EQ(snaps[0].state.current_row, 0) << index << " " << c.typed;
        if (!c.index) {
            EXPECT_EQ(name_on_row(snaps[0], 1), "N25");  // record 6
            EXPECT_EQ(ndx_select(-1), -1);               // still record-number order
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(BrowserTest, OrderingMenuKeepsTheRecordOrMovesToTheFirstKey) {
    make_people(30);
    // A unique index on the first two letters keeps one record per key: the
    // first record of each ("N09" record 22, "N19" record 12, "N29" record 2,
    // "N30" record 1), in that key order.
    ASSERT_GE(ndx_create("UNIQ", "SUBSTR(NAME,1,2)", true), 0);
    indexes.push_back("UNIQ");
    select_index("PNAME.NDX");
    // In name order the top row holds record 30 (N01); five Downs stand on
    // record 25 (N06) at row 5. S opens the ordering menu; R picks "Record
    // Number Ordering".
    browse({'T', K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, SNAP, 'S', 'R', SNAP,
            // Then the unique index (the last entry), where record 25 has
            // no key: the first record of that order.
            'S', K4_END, K4_ENTER, SNAP});
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[0].state.current_record, 25);
    EXPECT_EQ(snaps[0].state.current_row, 5);
    EXPECT_EQ(snaps[1].state.current_record, 25);
    EXPECT_EQ(snaps[1].state.current_row, 5);
    EXPECT_EQ(name_on_row(snaps[1], 4), "N07"); // record 24
    EXPECT_EQ(name_on_row(snaps[1], 6), "N05"); // record 26
    EXPECT_EQ(snaps[2].state.current_record, 22);
    EXPECT_EQ(name_on_row(snaps[2], snaps[2].state.current_row), "N09");

    // Bottom in name order stands on record 1 at row 17; in record-number
    // order no record precedes it, so it moves up to the top row and stays
    // current.
    snaps.clear();
    select_index("PNAME.NDX");
    browse({'B', SNAP, 'S', 'R', SNAP});
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].state.current_record, 1);
    EXPECT_EQ(snaps[0].state.current_row, 17);
    EXPECT_EQ(snaps[1].state.current_record, 1);
    EXPECT_EQ(snaps[1].state.current_row, 0);
    EXPECT_EQ(name_on_row(snaps[1], 0), "N30");
    EXPECT_EQ(snaps[1].cursor_row, 5);
}

TEST_F(BrowserTest, AddCopyOnTheLastRowOfAFullScreen) {
    make_people(30, false);
    browse(cat({{K4_PGDN, 'C'}, text("CPY"), {K4_ENTER, K4_ENTER, K4_ENTER, SNAP}}));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(db_reccount(), 31);
    const Snap& s = snaps[0];
    EXPECT_EQ(s.state.current_record, 31);
    EXPECT_EQ(s.state.current_row, 17);
    // The list scrolled by one: the copy (of record 18) on the last row,
    // record 30 just above it.
    EXPECT_EQ(screen_shown(s.screen), screen_picture(R"( Help   Modify   Add   Position   Edit     Exit
╔══════════════════════════════════PEOPLE.DBF══════════════════════════════════╗
║                                                                              ║
║  NAME        AGE         BORN                                                ║
║                                                                              ║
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
║  CPY          36         18/01/90                                            ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
    db_go(31);
    EXPECT_EQ(fld_long(f4ref("AGE")), 36); // copied from record 18
    db_go(18);
    EXPECT_EQ(std::string(fld_str(f4ref("NAME"))).substr(0, 3), "N13");
}

TEST_F(BrowserTest, EscWhileAddingLeavesTheTableAndTheCursor) {
    make_people(30, false);
    browse(cat({{K4_DOWN, K4_DOWN, SNAP, 'A'},
                text("NEW"),
                {K4_ESC, SNAP, 'C'},
                text("CPY"),
                {K4_CTRL_Q, SNAP}}));
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(db_reccount(), 30);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(snaps[i].state.current_record, 3);
        EXPECT_EQ(snaps[i].state.current_row, 2);
        EXPECT_EQ(snaps[i].screen, snaps[0].screen);
    }
    db_go(3);
    EXPECT_EQ(std::string(fld_str(f4ref("NAME"))).substr(0, 3), "N28");
}

TEST_F(BrowserTest, DeleteThenUndelete) {
    make_people(5, false);
    browse({K4_DOWN, 'D', SNAP, 'U', SNAP});
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(mark_on_row(snaps[0], 1), "*");
    EXPECT_EQ(mark_on_row(snaps[0], 0), " ");
    EXPECT_EQ(mark_on_row(snaps[1], 1), " ");
    db_go(2);
    EXPECT_EQ(db_deleted(), 0);
    EXPECT_EQ(db_reccount(), 5);
}

TEST_F(BrowserTest, RecordRefusedByTheEngineReturnsToItsFields) {
    make_people(3, false);
    // The key 1/AGE cannot be computed for an age of 0, so the engine
    // refuses a new record without an age (error 540).
    ASSERT_GE(ndx_create("INV", "1/AGE"), 0);
    indexes = {"INV"};
    db_top();
    browse(cat({{'A'},
                text("NEW"),
                {K4_ENTER, K4_ENTER, K4_ENTER}, // refused
                {K4_ENTER},
                text("5"),
                {K4_ENTER, K4_ENTER, SNAP},                           // the age given: saved
                {'A', K4_ENTER, K4_ENTER, K4_ENTER, K4_ESC, SNAP}})); // refused, then Esc
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(errors, (std::vector<int>{540, 540}));
    EXPECT_EQ(db_reccount(), 4);
    db_go(4);
    EXPECT_EQ(std::string(fld_str(f4ref("NAME"))).substr(0, 3), "NEW");
    EXPECT_EQ(fld_long(f4ref("AGE")), 5);
    EXPECT_EQ(snaps[1].state.current_record, snaps[0].state.current_record);
}

TEST_F(BrowserTest, TheScreenComesBackAfterTheErrorWindow) {
    make_people(3, false);
    ASSERT_GE(ndx_create("INV", "1/AGE"), 0);
    indexes = {"INV"};
    db_top();
    // The real error window this time: it covers the whole screen, waits for
    // a key (the blank) and repaints the bar, the frame and the headings.
    db_set_error_hook([](int number, const char* const* lines, int count) {
        errors.push_back(number);
        return report_error_lines(number, lines, count);
    });
    browse({SNAP, 'A', K4_ENTER, K4_ENTER, K4_ENTER, ' ', K4_ESC, SNAP});
    EXPECT_EQ(errors, std::vector<int>{540});
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[1].screen, snaps[0].screen);
    EXPECT_EQ(db_reccount(), 3);
}

namespace {

std::vector<std::string> g_waits; // the screen at each key read
void keep_wait_screen() {
    g_waits.push_back(screen_now());
}

} // namespace

// H, Alt+H and F1 show the help box over the screen, listing every command
// key; the key that closes it gives the screen back.
TEST_F(BrowserTest, HelpBoxListsEveryCommand) {
    make_people(3);
    plat_set_key_wait_hook(keep_wait_screen);
    std::vector<std::string> boxes;
    for (int key : {int('H'), g4alt_key('H'), int(K4_F1)}) {
        g_waits.clear();
        browse({key, K4_ESC});
        ASSERT_EQ(g_waits.size(), 3u);
        boxes.push_back(g_waits[1]);
        EXPECT_EQ(g_waits[2], g_waits[0]);
    }
    plat_set_key_wait_hook(nullptr);
    EXPECT_EQ(boxes[0], screen_picture(R"( Help   Modify   Add   Position   Find   Edit     Exit
╔════════╔═══════════════════════════ Help ════════════════════════════╗═══════╗
║        ║                                                             ║       ║
║  NAME  ║  You can use the menu to select an option or you can press  ║       ║
║        ║  one of the following command keys:                         ║       ║
║  N03   ║                                                             ║       ║
║  N02   ║  A  Add a blank record.                                     ║       ║
║  N01   ║  B  Move to the bottom database record.                     ║       ║
║        ║  C  Add a record by copying the current record.             ║       ║
║        ║  D  Mark the current record for deletion.                   ║       ║
║        ║  E  Switch to the edit screen if possible.                  ║       ║
║        ║  F  Find a record.                                          ║       ║
║        ║  H  Display this help screen.                               ║       ║
║        ║  M  Modify the current record.                              ║       ║
║        ║  R  Enter a record to move to.                              ║       ║
║        ║  S  Select a record ordering index.                         ║       ║
║        ║  T  Move to the top database record.                        ║       ║
║        ║  U  Remove the deletion mark from the current record.       ║       ║
║        ║  Z  Switch to the browse screen if possible.                ║       ║
║        ║  X  Exit.                                                   ║       ║
║        ║  <PgUp>  or <PgDn>   Move up/down one screen of records.    ║       ║
║        ║  <Up or Down Arrow>  Move to the previous/next record.      ║       ║
║        ║                                                             ║       ║
║        ╚═════════════════════════════════════════════════════════════╝       ║
╚══════════════════════════════════════════════════════════════════════════════╝
)"));
    EXPECT_EQ(boxes[1], boxes[0]);
    EXPECT_EQ(boxes[2], boxes[0]);
}
