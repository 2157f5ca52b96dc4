// The options screens drawn headless: window, border, title, status line,
// headings, prompts, field columns and help lines; and the memory figure.
#include "fixture.h"

#include "app/options.h"
#include "screen.h"
#include "browser/browser.h"
#include "toolkit/g4.h"

#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

// Cuts n characters out of one screen row, counting rows and columns from 0 over the whole screen,
// not from the inside of a window. A col beyond the row's length makes substr throw, while an n
// that runs past the end is just cut short.
std::string at(int row, int col, int n) {
    return plat_screen_row(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
}

// Each test starts with one options record, a stopped clock and a fresh screen, so whole screens
// can be compared character by character. The tests that build a screen themselves leave its
// window open and selected, and the teardown closes it.
class OptionsScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        // These values are the ones seen in the pictures below: from 12, to 345, page length 54,
        // pause 1 and report type 0. A change here means changing every picture.
        fixture::make_data({{1, "J. Smith Contractors", 12, 345, 54, 1, 0}}, {}, {});
        // The status line prints the date and time, so the clock must be fixed before a screen is
        // built.
        fixture::fix_clock();
        plat_video_reset();
        db_select(jc.options_table);
        // The index is selected before db_top, so that the top is the first record in index order
        // and the screens have a current record to show.
        ndx_select(jc.options_index);
        db_top();
    }
    // Closes whichever window is selected at the end, so a test that selects another window must
    // select its own again before it returns.
    void TearDown() override { close_selected_window(); }
};

// The screen as text with the memory figure of the status line (screen row
// 2, columns 61-66), which depends on the heap, shown as "######".
std::string screen_without_memory() {
    // Row 2, column 61 and width 6 are the same place that expect_frame_and_memory reads; if the
    // status line moves, both must change.
    return screen_now_masked(2, 61, 6);
}

// The frame's attribute, and the memory figure of the status line: the
// bytes left when the line was drawn.
void expect_frame_and_memory() {
    // Row 1, column 0 is the top left corner of the frame, as row 0 lies above the window.
    EXPECT_EQ(plat_screen_attr(1, 0), 0x07);
    const std::string memory = at(2, 61, 6);
    EXPECT_NE(memory.find_first_not_of(' '), std::string::npos);
    // The figure is taken when the line is drawn; the fields defined and
    // drawn since then have used a little more.
    if (memory != "******") {
        // A figure of six asterisks is left out because atol would turn it into 0 and the
        // comparison would mean nothing. Leading blanks do no harm, since atol skips them.
        EXPECT_NEAR(static_cast<double>(std::atol(memory.c_str())),
                    static_cast<double>(unused_memory()), 65536.0)
            << memory;
    }
}

// Builds the form without the browser, draws its fields and compares the result with a full
// picture, then checks what a picture can't show: the attributes and the help text attached to
// each field.
TEST_F(OptionsScreen, EditScreenForm) {
    const int w = options_edit_screen();
    // The new window must also be the selected one, because g4display is called without naming a
    // window.
    EXPECT_EQ(w, w4select(-1));
    // Seven fields, one for each entry of the helps table below, which is matched to them by
    // position.
    EXPECT_EQ(g4count(w), 7);
    g4display();
    expect_frame_and_memory();
    EXPECT_EQ(screen_without_memory(), screen_picture(R"(
╔══════════════════ Use this screen to enter or modify data ══════════════════╗
║ Date & Time 30/09/91 14:05:09          Unused Memory left  ######           ║
║                                                                             ║
║ Option             1                                                        ║
║ Your Name          J. Smith Contractors                                     ║
║ From Project No      12                                                     ║
║ To Project No       345                                                     ║
║ Break  at line no  54                                                       ║
║ Pause at line           1                                                   ║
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
    // Column 20 is the first letter of the title: the corner, 18 line characters and a blank come
    // before it.
    EXPECT_EQ(plat_screen_attr(1, 20), 0x07);
    // Rows 4 to 10 hold the seven fields. Their entry areas begin at column 21, except for the
    // pause field on row 9, which begins at column 26. Numbers are right-aligned, so the 12 on row
    // 6 stands at columns 23-24 although its field starts at 21.
    for (int row = 4; row <= 10; ++row)
        EXPECT_EQ(plat_screen_attr(row, row == 9 ? 26 : 21), 0x70) << row;
    // The help lines belong to OPTION, PAGE, PAUSE and REPTYPE.
    const char* helps[] = {"Enter 1 here -ONLY one record needed",
                           nullptr,
                           nullptr,
                           nullptr,
                           "Try 23 for screen, 54 or 60 for printer",
                           "Enter 1 if you wish to pause at page break",
                           "Enter 0 for screen or 1 for printer"};
    // i runs in step with the field list, so the order in which the form defines its fields is
    // part of what is checked.
    int i = 0;
    for (GetField* f = g4first_field(w); f; f = g4next_field(f), ++i) {
        if (helps[i]) {
            ASSERT_NE(f->message, nullptr) << i;
            EXPECT_STREQ(f->message, helps[i]);
        } else {
            // A field without help must have a null message, not an empty string.
            EXPECT_EQ(f->message, nullptr) << i;
        }
    }
}

// The same record as a line of the list. The row is set by hand here because the test runs without
// the browser.
TEST_F(OptionsScreen, BrowseScreenHeadingsAndColumns) {
    const int w = options_browse_screen();
    EXPECT_EQ(g4count(w), 7);
    // Rows count from 0 inside the frame: row 3 is screen row 5, below the status line, the
    // headings and a blank line. It must be set before g4display draws the fields.
    g4set_rows(w, 3); // the browser's first record row
    g4display();
    expect_frame_and_memory();
    EXPECT_EQ(screen_without_memory(), screen_picture(R"(
╔═══════════════════ There should be only one option entry ═══════════════════╗
║ Date & Time 30/09/91 14:05:09          Unused Memory left  ######           ║
║Opt From 1??  To    Page  Pause  Reptype   Yourname                          ║
║                                                                             ║
║ 1    12       345  54    1      0         J. Smith Contractors              ║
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
    // Column 21 is the first letter of this title, which is two characters shorter than the
    // form's. The expected value is the form title's 0x07 with bit 7 set as well.
    EXPECT_EQ(plat_screen_attr(1, 21), 0x87);
    // OPTION at inside column 1, shown one character wide.
    GetField* anchor = g4first_field(w);
    ASSERT_NE(anchor, nullptr);
    // Inside column 1 is screen column 2, since the frame takes column 0.
    EXPECT_EQ(anchor->column, 1);
    EXPECT_EQ(anchor->display_width, 1);
}

// Screens as they stand at each key the program waits for.
std::vector<std::string> g_screens;
// Called at each key wait before the key is handed over, so entry k of g_screens is the screen
// that key k answers. The memory figure is masked, as it may differ from one wait to the next.
void keep_screen() {
    g_screens.push_back(screen_without_memory());
}

// Modify shows the screen window again before the user edits: the prompts,
// headings and status line must still be there while the record is edited.
TEST_F(OptionsScreen, PromptsStayWhileEditing) {
    // In the first case E switches from the list to the form, M starts the edit, Esc (27) ends it
    // and X leaves the browser. The second case edits in the list directly, so it needs no E.
    const struct {
        const char* name;
        std::vector<int> keys; // the last read before Esc is the edit's
        const char* screen;    // the screen while the first field is edited
    } cases[] = {
        // The form, with the first field's help line on row 24.
        {"form", {'E', 'M', 27, 'X'}, R"( Help   Modify   Add   Position   Find   Browse   Exit
╔══════════════════ Use this screen to enter or modify data ══════════════════╗
║ Date & Time 30/09/91 14:05:09          Unused Memory left  ######           ║
║                                                                             ║
║ Option             1                                                        ║
║ Your Name          J. Smith Contractors                                     ║
║ From Project No      12                                                     ║
║ To Project No       345                                                     ║
║ Break  at line no  54                                                       ║
║ Pause at line           1                                                   ║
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
)"},
        // The list, whose fields have no help lines.
        {"list", {'M', 27, 'X'}, R"( Help   Modify   Add   Position   Find   Edit     Exit
╔═══════════════════ There should be only one option entry ═══════════════════╗
║ Date & Time 30/09/91 14:05:09          Unused Memory left  ######           ║
║Opt From 1??  To    Page  Pause  Reptype   Yourname                          ║
║                                                                             ║
║ 1    12       345  54    1      0         J. Smith Contractors              ║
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
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screens are kept in a global, so those of the previous case must go or the index
        // below would pick one of them.
        g_screens.clear();
        plat_script_clear();
        plat_script_keys(c.keys);
        plat_set_key_wait_hook(keep_screen);
        // The browser gets both builder functions and opens the windows itself, beginning with the
        // list.
        browse_records(options_browse_screen, options_edit_screen);
        // The hook is removed at once, so that later key waits add nothing to g_screens.
        plat_set_key_wait_hook(nullptr);
        // Stops here if a key was never waited for, because the next line indexes by the number of
        // keys.
        ASSERT_GE(g_screens.size(), c.keys.size());
        // The edit's screen is the one at the wait that Esc answers, second from the end of the
        // keys: with E, M, Esc, X that is 4 - 2 = 2, and with M, Esc, X it is 3 - 2 = 1.
        const std::string& editing = g_screens[c.keys.size() - 2];
        EXPECT_EQ(editing, screen_picture(c.screen));
    }
}

// Compares the figure before, during and after one large allocation. It is skipped where the
// figure could not be expected to move.
TEST(UnusedMemory, FallsWhenTheProgramAllocates) {
    if (mallinfo2().uordblks == 0) GTEST_SKIP() << "the allocator keeps no statistics here";
    const long before = unused_memory();
    // From 100000 upwards, taking 60000 away still leaves at least 40000, so the whole drop can
    // show.
    if (before < 100000) GTEST_SKIP() << "the budget is used up already";
    // Allocated with new so that the block can be released between the two readings.
    std::vector<char>* block = new std::vector<char>(60000, 'x');
    // At most, not exactly: the vector object and the allocator's own bookkeeping use some bytes
    // beyond the 60000.
    EXPECT_LE(unused_memory(), before - 60000);
    delete block;
    // The 1000 bytes of slack allow for small allocations still held since the first reading; a
    // block that was not given back would miss by far more.
    EXPECT_GE(unused_memory(), before - 1000);
}

} // namespace
