// The options screens drawn headless: window, border, title, status line,
// headings, prompts, field columns and help lines; and the memory figure.
#include "fixture.h"

#include "app/options.h"
#include "browser/browser.h"
#include "toolkit/g4.h"

#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

std::string at(int row, int col, int n) {
    return plat_screen_row(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
}

class OptionsScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::make_data({{1, "J. Smith Contractors", 12, 345, 54, 1, 0}}, {}, {});
        fixture::fix_clock();
        plat_video_reset();
        db_select(jc.options_table);
        ndx_select(jc.options_index);
        db_top();
    }
    void TearDown() override { close_selected_window(); }
};

void expect_frame_and_status() {
    EXPECT_EQ(plat_screen_row(1)[0], '\xC9');
    EXPECT_EQ(plat_screen_row(1)[78], '\xBB');
    EXPECT_EQ(plat_screen_row(20)[0], '\xC8');
    EXPECT_EQ(plat_screen_row(20)[78], '\xBC');
    EXPECT_EQ(plat_screen_row(10)[0], '\xBA');
    EXPECT_EQ(plat_screen_row(10)[78], '\xBA');
    EXPECT_EQ(plat_screen_attr(1, 0), 0x07);
    // Status line on the inside row 0 (screen row 2, inside column c at
    // screen column c + 1).
    EXPECT_EQ(at(2, 2, 11), "Date & Time");
    EXPECT_EQ(at(2, 14, 8), "30/09/91");
    EXPECT_EQ(at(2, 23, 8), "14:05:09");
    EXPECT_EQ(at(2, 41, 19), "Unused Memory left ");
    const std::string memory = at(2, 61, 6);
    EXPECT_NE(memory.find_first_not_of(' '), std::string::npos);
    // The figure is taken when the line is drawn; the fields defined and
    // drawn since then have used a little more.
    if (memory != "******") {
        EXPECT_NEAR(static_cast<double>(std::atol(memory.c_str())),
                    static_cast<double>(unused_memory()), 65536.0)
            << memory;
    }
}

TEST_F(OptionsScreen, EditScreenForm) {
    const int w = options_edit_screen();
    EXPECT_EQ(w, w4select(-1));
    EXPECT_EQ(g4count(w), 7);
    g4display();
    expect_frame_and_status();
    const std::string title = " Use this screen to enter or modify data ";
    EXPECT_EQ(at(1, 19, static_cast<int>(title.size())), title);
    EXPECT_EQ(plat_screen_attr(1, 20), 0x07);
    const struct {
        int row;
        const char* prompt;
        int column;
        const char* value;
    } lines[] = {
        {4, "Option ", 21, "1"},
        {5, "Your Name", 21, "J. Smith Contractors"},
        {6, "From Project No", 21, "  12"},
        {7, "To Project No", 21, " 345"},
        {8, "Break  at line no", 21, "54"},
        {9, "Pause at line ", 26, "1"},
        {10, "Report type ", 21, "0"},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.prompt);
        EXPECT_EQ(at(l.row, 2, static_cast<int>(strlen(l.prompt))), l.prompt);
        EXPECT_EQ(at(l.row, l.column, static_cast<int>(strlen(l.value))), l.value);
        EXPECT_EQ(plat_screen_attr(l.row, l.column), 0x70);
    }
    // The help lines belong to OPTION, PAGE, PAUSE and REPTYPE.
    const char* helps[] = {"Enter 1 here -ONLY one record needed",
                           nullptr,
                           nullptr,
                           nullptr,
                           "Try 23 for screen, 54 or 60 for printer",
                           "Enter 1 if you wish to pause at page break",
                           "Enter 0 for screen or 1 for printer"};
    int i = 0;
    for (GetField* f = g4first_field(w); f; f = g4next_field(f), ++i) {
        if (helps[i]) {
            ASSERT_NE(f->message, nullptr) << i;
            EXPECT_STREQ(f->message, helps[i]);
        } else {
            EXPECT_EQ(f->message, nullptr) << i;
        }
    }
}

TEST_F(OptionsScreen, BrowseScreenHeadingsAndColumns) {
    const int w = options_browse_screen();
    EXPECT_EQ(g4count(w), 7);
    g4set_rows(w, 3); // the browser's first record row
    g4display();
    expect_frame_and_status();
    const std::string title = " There should be only one option entry ";
    EXPECT_EQ(at(1, 20, static_cast<int>(title.size())), title);
    EXPECT_EQ(plat_screen_attr(1, 21), 0x87);
    const struct {
        const char* heading;
        int column; // screen column (inside column + 1)
        const char* value;
    } columns[] = {
        {"Opt ", 1, nullptr},
        {"From 1??", 5, "  12"},
        {"To  ", 15, " 345"},
        {"Page ", 21, "54"},
        {"Pause ", 27, "1"},
        {"Reptype", 34, "0"},
        {"Yourname", 44, "J. Smith Contractors"},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.heading);
        EXPECT_EQ(at(3, c.column, static_cast<int>(strlen(c.heading))), c.heading);
        if (c.value) {
            EXPECT_EQ(at(5, c.column, static_cast<int>(strlen(c.value))), c.value);
        }
    }
    // OPTION at inside column 1, shown one character wide.
    EXPECT_EQ(at(5, 2, 1), "1");
    GetField* anchor = g4first_field(w);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->column, 1);
    EXPECT_EQ(anchor->display_width, 1);
}

// Screens as they stand at each key the program waits for.
std::vector<std::string> g_screens;
void keep_screen() { g_screens.push_back(plat_screen_text()); }

// Modify shows the screen window again before the user edits: the prompts,
// headings and status line must still be there while the record is edited.
TEST_F(OptionsScreen, PromptsStayWhileEditing) {
    const struct {
        const char* name;
        std::vector<int> keys; // the last read before Esc is the edit's
        const char* kept;      // text that must stay on the screen
    } cases[] = {
        {"form", {'E', 'M', 27, 'X'}, "Your Name"},
        {"list", {'M', 27, 'X'}, "From 1??"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_screens.clear();
        plat_script_clear();
        plat_script_keys(c.keys);
        plat_set_key_wait_hook(keep_screen);
        browse_records(options_browse_screen, options_edit_screen);
        plat_set_key_wait_hook(nullptr);
        ASSERT_GE(g_screens.size(), c.keys.size());
        const std::string& editing = g_screens[c.keys.size() - 2];
        EXPECT_NE(editing.find(c.kept), std::string::npos) << editing;
        EXPECT_NE(editing.find("Date & Time"), std::string::npos) << editing;
    }
}

TEST(UnusedMemory, FallsWhenTheProgramAllocates) {
    if (mallinfo2().uordblks == 0) GTEST_SKIP() << "the allocator keeps no statistics here";
    const long before = unused_memory();
    if (before < 100000) GTEST_SKIP() << "the budget is used up already";
    std::vector<char>* block = new std::vector<char>(60000, 'x');
    EXPECT_LE(unused_memory(), before - 60000);
    delete block;
    EXPECT_GE(unused_memory(), before - 1000);
}

} // namespace
