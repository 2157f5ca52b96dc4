// Menus run headless: keys are scripted through the platform's key queue and
// the screen is read back from video memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

#include "screen.h"

namespace {

constexpr int SELECTED = 0x70;

// The text under the highlight bar (the first run of cells in the selected
// attribute), "" when nothing is highlighted.
std::string highlighted() {
    std::string out;
    for (int r = 0; r < PLAT_ROWS; ++r) {
        std::string row = plat_screen_row(r);
        for (int c = 0; c < PLAT_COLS; ++c) {
            if (plat_screen_attr(r, c) == SELECTED) {
                out += row[c];
            } else if (!out.empty()) {
                return out;
            }
        }
        if (!out.empty()) return out;
    }
    return out;
}

std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Every menu read goes through this routine: it records what the bar is on
// before each key and passes the scripted key on.
std::vector<std::string> seen;
int observing_key() {
    seen.push_back(trim(highlighted()));
    return g4key();
}

// The screen as it stood at the first key the menu read.
struct Shot {
    std::string shown;   // the text (screen_now)
    std::string colours; // the attributes as letters (menu_colours)
};
Shot shot;
int snapshot_key() {
    if (shot.shown.empty()) {
        shot.shown = screen_now();
        shot.colours = screen_attribute_letters(menu_colours());
    }
    return g4key();
}

std::vector<int> ran;
int record_and_end(int parameter) {
    ran.push_back(parameter);
    return -1;
}

class N4Menu : public ::testing::Test {
  protected:
    void SetUp() override {
        w4reset();
        plat_video_reset();
        plat_script_clear();
        w4init(5, 0, 0);
        n4key_routine(nullptr);
        n4help_position(24, 0);
        n4help_show("");
        seen.clear();
        ran.clear();
        shot = Shot{};
    }
    void TearDown() override {
        n4key_routine(nullptr);
        plat_script_clear();
    }
};

// A box like the programs' main menus: headings and blank lines around
// items that share letters.
struct MainLike {
    int window;
    int save, open, second, third, quit;
};

MainLike build_main_like() {
    MainLike m{};
    m.window = w4define(-1, -1, -1, -1);
    n4skip(n4item("Heading"), 1);
    n4skip(n4item(""), 1);
    m.save = n4item("Save      ");
    n4key('S', 0, 0);
    n4action(record_and_end);
    m.open = n4item("Open      ");
    n4key('O', 0, 0);
    n4action(record_and_end);
    n4skip(n4item(""), 1);
    n4skip(n4item("Others:-"), 1);
    m.second = n4item("Second S  ");
    n4key('S', 0, 0);
    n4action(record_and_end);
    m.third = n4item("Third S   ");
    n4key('S', 0, 0);
    n4action(record_and_end);
    m.quit = n4item("Quit      ");
    n4key('Q', 0, 0);
    n4action(record_and_end);
    n4skip(n4item(""), 1);
    n4calc(m.window, 2, 10);
    return m;
}

TEST_F(N4Menu, SharedLetterMovesToTheNextItemAndWrapsWithoutRunning) {
    MainLike m = build_main_like();
    n4key_routine(observing_key);
    plat_script_keys({'S', 's', 'S', 'S', K4_ENTER});
    EXPECT_EQ(n4activate(m.window), -1);
    std::vector<std::string> expected = {"Save", "Second S", "Third S", "Save", "Second S"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ran, std::vector<int>{m.second}); // nothing ran before Enter
}

TEST_F(N4Menu, ArrowsWrapAtBothEndsAndNeverStopOnHeadings) {
    MainLike m = build_main_like();
    n4key_routine(observing_key);
    // Up from the first item, then Down all the way round, then Home/End.
    plat_script_keys({K4_UP, K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, K4_CTRL_E, K4_CTRL_X,
                      K4_END, K4_HOME, K4_ESC});
    EXPECT_EQ(n4activate(m.window), 27);
    std::vector<std::string> expected = {"Save", "Quit",    "Save", "Open", "Second S", "Third S",
                                         "Quit", "Third S", "Quit", "Quit", "Save"};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(ran.empty());
}

TEST_F(N4Menu, BoxShowsHeadingsKeyLettersAndTheBar) {
    MainLike m = build_main_like();
    plat_script_keys({K4_ESC});
    n4key_routine(snapshot_key);
    n4activate(m.window);
    // The frame's top-left corner is at (2, 10); inner rows start at 3. The
    // bar on the first item; other items in the item colour with the key
    // letter brighter; headings plain.
    EXPECT_EQ(shot.shown, screen_picture(R"(

          ┌────────────┐
          │ Heading    │
          │            │
          │ Save       │
          │ Open       │
          │            │
          │ Others:-   │
          │ Second S   │
          │ Third S    │
          │ Quit       │
          │            │
          └────────────┘
)"));
    EXPECT_EQ(shot.colours, screen_picture(R"(................................................................................
................................................................................
................................................................................
...........biiiiiiibbbb.........................................................
...........bbbbbbbbbbbb.........................................................
...........bHHHHHHHHHHb.........................................................
...........bkiiiiiiiiib.........................................................
...........bbbbbbbbbbbb.........................................................
...........biiiiiiiibbb.........................................................
...........bkiiiiiiiiib.........................................................
...........bkiiiiiiiiib.........................................................
...........bkiiiiiiiiib.........................................................
...........bbbbbbbbbbbb.........................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
)"));
    // Gone again once the menu ends: the screen beneath is back.
    EXPECT_EQ(screen_now(), screen_picture(""));
}

int enter_count = 0;
int enter_twice(int) {
    return ++enter_count == 1 ? K4_ENTER : -1;
}
int returns_zero(int) {
    ++enter_count;
    return 0;
}

TEST_F(N4Menu, ActionResultsDriveTheMenu) {
    // 13 acts as Enter again; a negative result ends the menu with it; 0 keeps
    // the menu running.
    int w = w4define(-1, -1, -1, -1);
    n4item("Again");
    n4action(enter_twice);
    n4item("Zero");
    n4action(returns_zero);
    n4calc(w, 0, 0);
    enter_count = 0;
    plat_script_keys({K4_ENTER});
    EXPECT_EQ(n4activate(w), -1);
    EXPECT_EQ(enter_count, 2);

    enter_count = 0;
    plat_script_keys({K4_DOWN, K4_ENTER, K4_ENTER, K4_ESC});
    EXPECT_EQ(n4activate(w), 27);
    EXPECT_EQ(enter_count, 2);
}

TEST_F(N4Menu, ExitKeysRangesAndItemsWithoutAction) {
    int w = w4define(-1, -1, -1, -1);
    int alpha = n4item("Alpha");
    int beta = n4item("Beta");
    n4calc(w, 0, 0);
    struct Case {
        std::vector<int> keys;
        int result;
    };
    const Case cases[] = {
        {{K4_ESC}, 27},
        {{K4_CTRL_C}, 3},
        {{K4_ENTER}, alpha},        // no action: the parameter
        {{'b'}, beta},              // immediate key letter runs it
        {{'z', K4_F1, K4_ESC}, 27}, // no match outside the range: ignored
        {{K4_LEFT, K4_ESC}, 27},    // other direction without arrow exit
    };
    for (const Case& c : cases) {
        plat_script_clear();
        plat_script_keys(c.keys);
        EXPECT_EQ(n4activate(w), c.result) << "first key " << c.keys[0];
    }
    // An exit range catches unmatched keys; arrow exit ends with the arrow.
    w4record(w)->exit_low = 'a';
    w4record(w)->exit_high = 'z';
    plat_script_keys({'z'});
    EXPECT_EQ(n4activate(w), 'z');
    w4select(w);
    n4arrow_exit();
    plat_script_keys({K4_RIGHT});
    EXPECT_EQ(n4activate(w), K4_RIGHT);

    // New defaults reach windows defined afterwards only: here Esc no longer
    // ends the menu and 3 does (the record browser's bar).
    n4exit_keys(-1, 3, -1, -1);
    int bar = w4define(-1, -1, -1, -1);
    n4item("Gamma");
    n4calc(bar, 0, 0);
    plat_script_keys({K4_ESC, K4_CTRL_C});
    EXPECT_EQ(n4activate(bar), 3);
    plat_script_keys({K4_ESC});
    EXPECT_EQ(n4activate(w), 27);
    n4exit_keys(27, 3, 0, 0);
}

// Any mix of movement keys over a long menu with headings between its items:
// exactly one item is highlighted before every key and it is never a heading.
TEST_F(N4Menu, HeadingsAreNeverHighlightedWhateverTheKeys) {
    static char texts[40][12];
    int w = w4define(-1, -1, -1, -1);
    for (int i = 0; i < 40; ++i) {
        bool heading = i % 6 == 0 || i == 39;
        std::snprintf(texts[i], sizeof texts[i], heading ? "Heading %02d" : "Item %02d", i);
        int item = n4item(texts[i]);
        n4key(texts[i][0], 0, 0); // letters move the bar without running items
        if (heading) n4skip(item, 1);
    }
    n4calc(w, 10, 0); // 13 rows
    const int moves[] = {K4_UP, K4_DOWN, K4_PGUP, K4_PGDN, K4_HOME, K4_END, 'I', 'H'};
    unsigned seed = 12345;
    std::vector<int> keys;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        keys.push_back(moves[(seed >> 16) % 8]);
    }
    keys.push_back(K4_ESC);
    plat_script_keys(keys);
    n4key_routine(observing_key);
    EXPECT_EQ(n4activate(w), 27);
    ASSERT_EQ(seen.size(), keys.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].rfind("Item ", 0), 0u) << "before key " << i << ": '" << seen[i] << "'";
    }
}

TEST_F(N4Menu, OneLineBarEndsOnSlashAndMovesHelpLine) {
    static int sub_bar;
    int w = w4define(5, 4, 5, 60);
    n4item("File");
    n4message("Files and folders");
    n4item("Edit");
    n4message("Edit");
    n4action(n4submenu);
    n4pointer(&sub_bar);
    sub_bar = w4define(-1, -1, -1, -1);
    n4item("Undo");
    n4lotus(w);
    EXPECT_EQ(w4record(w)->horizontal, 1);
    EXPECT_EQ(w4record(w)->exit_key2, '/');
    // The sub-bar takes the bar's place when it opens.
    EXPECT_EQ(w4record(sub_bar)->top, 5);
    EXPECT_EQ(w4record(sub_bar)->left, 4);
    EXPECT_EQ(w4record(sub_bar)->width, 76);
    n4key_routine(observing_key);
    plat_script_keys({K4_RIGHT, '/'});
    EXPECT_EQ(n4activate(w), '/');
    EXPECT_EQ(seen, (std::vector<std::string>{"File", "Edit"}));
    n4key_routine(snapshot_key);
    plat_script_keys({K4_ESC});
    EXPECT_EQ(n4activate(w), 27);
    // The bar on File, Edit's key letter brighter, File's help line on the
    // row below the bar.
    EXPECT_EQ(shot.shown, screen_picture(R"(




    File   Edit
    Files and folders
)"));
    EXPECT_EQ(shot.colours, screen_picture(R"(................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
....HHHHbbbkiiibbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
....iiiiiiiiiiiiiiiii...........................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
)"));
    // The help line is blank at the end.
    EXPECT_EQ(trim(plat_screen_row(6)), "");
}

std::vector<std::string> help_seen;
int help_key() {
    help_seen.push_back(trim(plat_screen_row(24)));
    return g4key();
}

TEST_F(N4Menu, HelpLinesArePaddedOverTheLastOne) {
    int w = w4define(-1, -1, -1, -1);
    n4item("Long");
    n4message("A long help line for the first item");
    n4item("Short");
    n4message("Short one");
    n4item("None");
    n4calc(w, 0, 0);
    help_seen.clear();
    n4key_routine(help_key);
    plat_script_keys({K4_DOWN, K4_DOWN, K4_ESC});
    n4activate(w);
    EXPECT_EQ(help_seen,
              (std::vector<std::string>{"A long help line for the first item", "Short one", ""}));
    EXPECT_EQ(plat_screen_attr(24, 0), 0x0E);
    EXPECT_EQ(trim(plat_screen_row(24)), "");
}

// The menu and the field help lines write to one row by default: each blanks
// what the other left there, so the row holds exactly the last text shown.
// Moved apart, neither touches the other's row.
TEST_F(N4Menu, HelpLinesAtOnePlaceShareTheRow) {
    auto row = [](const char* text) {
        return std::string(text) + std::string(80 - std::strlen(text), ' ');
    };
    const char* field = "Type a colour, or press F1 for the list";
    n4help_show("Ready to enter");
    n4field_help_show(field);
    EXPECT_EQ(plat_screen_row(24), row(field));
    n4help_show("");
    EXPECT_EQ(plat_screen_row(24), row(""));
    n4help_show("A menu help line longer than the field's help line");
    n4field_help_show("Short");
    EXPECT_EQ(plat_screen_row(24), row("Short"));
    n4field_help_show("");
    EXPECT_EQ(plat_screen_row(24), row(""));

    n4help_position(1, 0);
    n4help_show("Bar help");
    n4field_help_show(field);
    n4help_show("");
    EXPECT_EQ(plat_screen_row(1), row(""));
    EXPECT_EQ(plat_screen_row(24), row(field));
    n4field_help_show("");
    n4help_position(24, 0);
}

TEST_F(N4Menu, LongMenuScrollsByOneAndPages) {
    static char texts[30][8];
    int w = w4define(-1, -1, -1, -1);
    for (int i = 0; i < 30; ++i) {
        std::snprintf(texts[i], sizeof texts[i], "Item %02d", i);
        n4item(texts[i]);
    }
    n4calc(w, 14, 0); // room for 9 rows: inner rows 15..23
    ASSERT_EQ(w4record(w)->height, 9);
    n4key_routine([] {
        seen.push_back(trim(highlighted()));
        return g4key();
    });
    plat_script_keys(std::vector<int>(8, K4_DOWN)); // down to the bottom row
    plat_script_keys({K4_DOWN});                    // and one past it
    plat_script_keys({K4_PGDN, K4_PGDN, K4_PGUP, K4_PGUP, K4_UP, K4_ESC});
    n4activate(w);
    std::vector<std::string> expected = {"Item 00", "Item 01", "Item 02", "Item 03", "Item 04",
                                         "Item 05", "Item 06", "Item 07", "Item 08",
                                         "Item 09",  // scrolled by one
                                         "Item 18",  // PgDn from the bottom: a page on
                                         "Item 27",  // and another
                                         "Item 19",  // PgUp: to the top of the page
                                         "Item 10",  // then a page back
                                         "Item 09"}; // Up at the top scrolls by one
    EXPECT_EQ(seen, expected);
}

TEST_F(N4Menu, ScrollingMovesThePageByOneItem) {
    static char texts[12][8];
    int w = w4define(-1, -1, -1, -1);
    for (int i = 0; i < 12; ++i) {
        std::snprintf(texts[i], sizeof texts[i], "Row %02d", i);
        n4item(texts[i]);
    }
    n4calc(w, 18, 0); // 5 rows: inner rows 19..23
    plat_script_keys({K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN});
    n4key_routine([] {
        seen.push_back(plat_screen_row(19).substr(2, 6) + "|" + plat_screen_row(23).substr(2, 6));
        return g4key();
    });
    n4activate(w);
    EXPECT_EQ(seen.front(), "Row 00|Row 04");
    EXPECT_EQ(seen.back(), "Row 01|Row 05");
}

} // namespace
