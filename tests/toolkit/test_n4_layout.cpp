// Menu layouts, pull-down bars, typed prefixes, the item pool and error 700,
// run headless with scripted keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "screen.h"
#include "platform/video.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

namespace {

// Only trailing blanks go; leading ones stay, so a text's indentation still counts in a
// comparison. A string of blanks alone comes back empty.
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Text of the cells in attribute `attr` from row `from` down (first run).
std::string run_in(int attr, int from = 0) {
    // A run never continues on the next row: it ends at the first cell in another attribute or at
    // the right edge. When no cell matches, the result is empty.
    std::string out;
    for (int r = from; r < PLAT_ROWS; ++r) {
        std::string row = plat_screen_row(r);
        for (int c = 0; c < PLAT_COLS; ++c) {
            if (plat_screen_attr(r, c) == attr)
                out += row[c];
            else if (!out.empty())
                return out;
        }
        if (!out.empty()) return out;
    }
    return out;
}

// Every run of cells in attribute `attr`, top to bottom, joined with "+".
std::string runs_in(int attr) {
    std::string out, run;
    for (int r = 0; r < PLAT_ROWS; ++r) {
        std::string row = plat_screen_row(r);
        // The loop runs one column past the edge so that a run reaching the last column is still
        // flushed. The bounds test comes first, so that extra column is never read from the
        // screen.
        for (int c = 0; c <= PLAT_COLS; ++c) {
            if (c < PLAT_COLS && plat_screen_attr(r, c) == attr) {
                run += row[c];
            } else if (!run.empty()) {
                out += (out.empty() ? "" : "+") + trim(run);
                run.clear();
            }
        }
    }
    return out;
}

// Filled by the key routines, one entry before each key is read. It sits at namespace scope
// because those routines are lambdas without captures, passed as plain function pointers.
std::vector<std::string> seen;

// The screen as it stood at the first key the menu read.
std::string shot;
// Only the first call after shot was emptied takes the picture, so a test that activates several
// menus must clear shot between them. The key itself still comes from the script.
int snapshot_key() {
    if (shot.empty()) shot = screen_now();
    return g4key();
}

class N4Layout : public ::testing::Test {
  protected:
    void SetUp() override {
        w4reset();
        plat_video_reset();
        plat_script_clear();
        w4init(5, 0, 0);
        n4key_routine(nullptr);
        n4help_position(24, 0);
        n4exit_keys(27, 3, 0, 0);
        // These globals outlive a test, so leftovers would make the next one compare old pictures.
        seen.clear();
        shot.clear();
    }
    void TearDown() override {
        n4key_routine(nullptr);
        plat_script_clear();
    }
};

// The row and column passed to n4calc are those of the frame, while top, left, width and height
// describe the area inside it. A box asked for at 0, 0 therefore has its inside at 1, 1.
struct BoxCase {
    const char* name;
    std::vector<const char*> texts;
    const char* title;
    int row, column;
    int top, left, width, height;
};

TEST_F(N4Layout, BoxSizeAndPlacement) {
    static const char long_text[] =
        "A text far wider than the screen, a text far wider than the screen, a text far wide";
    std::vector<const char*> thirty(30, "Item");
    // Worked numbers: "Abcdef" gives 6 + 2 = 8. The 19-character title counts as 17, which beats
    // "Ab", and 17 + 2 = 19. At column 75 a box of 12 does not fit, so its inside becomes columns
    // 67 to 78 with the right border in 79. From row 10 the inside is rows 11 to 23, 13 of the 30
    // items, with the bottom border on row 24.
    const BoxCase cases[] = {
        {"widest item plus two", {"Ab", "Abcdef"}, nullptr, 0, 0, 1, 1, 8, 2},
        {"title minus two when wider", {"Ab"}, " A long title here ", 3, 5, 4, 6, 19, 1},
        {"moved left off the right edge", {"0123456789"}, nullptr, 2, 75, 3, 67, 12, 1},
        {"height stops above the last row", thirty, nullptr, 10, 0, 11, 1, 6, 13},
        {"width at most the screen less two", {long_text}, nullptr, 0, 0, 1, 1, 78, 1},
    };
    for (const BoxCase& c : cases) {
        int w = w4define(-1, -1, -1, -1);
        if (c.title) w4title(0, -1, c.title, 15);
        for (const char* t : c.texts)
            n4item(t);
        // The size is derived from the title and items, so they must all be in place before this
        // call.
        n4calc(w, c.row, c.column);
        WindowRecord* r = w4record(w);
        EXPECT_EQ(r->top, c.top) << c.name;
        EXPECT_EQ(r->left, c.left) << c.name;
        EXPECT_EQ(r->width, c.width) << c.name;
        EXPECT_EQ(r->height, c.height) << c.name;
        // This has to be an ASSERT, because the next check reads eight bytes through the pointer.
        ASSERT_NE(r->border, nullptr) << c.name;
        EXPECT_EQ(std::string(r->border, 8), std::string(w4single_border, 8)) << c.name;
        EXPECT_FALSE(r->beneath.empty()) << c.name << ": a pop-up";
        w4close(w);
    }

    // The text wider than the screen is cut at the window's edge: the right
    // border stays in the last column.
    int w = w4define(-1, -1, -1, -1);
    n4item(long_text);
    n4calc(w, 0, 0);
    n4key_routine(snapshot_key);
    plat_script_keys({K4_ESC});
    n4activate(w);
    EXPECT_EQ(shot, screen_picture(R"(┌──────────────────────────────────────────────────────────────────────────────┐
│ A text far wider than the screen, a text far wider than the screen, a text f │
└──────────────────────────────────────────────────────────────────────────────┘
)"));
}

TEST_F(N4Layout, BoxKeepsItsOwnBorderAndPlacesSubMenusBelowTheirItem) {
    static int sub;
    int outer = w4define(-1, -1, -1, -1);
    n4item("First");
    n4item("Opens");
    n4action(n4submenu);
    // The item is given the address of sub, whose number is only assigned when the inner window is
    // defined further down. The variable must therefore outlive the menu's use.
    n4pointer(&sub);
    n4item("Third");
    sub = w4define(-1, -1, -1, -1);
    n4item("Inner");
    w4select(outer);
    w4border(w4double_border, 0x07);
    // Passing -1 asks for the selected window without changing it. n4calc has to return that
    // number and leave the selection as it was.
    int before = w4select(-1);
    EXPECT_EQ(n4calc(outer, 0, 20), before);
    EXPECT_EQ(w4select(-1), before);
    EXPECT_EQ(w4record(outer)->border, w4double_border);
    // Second item: the sub-menu's frame starts one row below it.
    EXPECT_EQ(w4record(sub)->top, 0 + 1 + 2 + 1);
    EXPECT_EQ(w4record(sub)->left, w4record(outer)->left + 1 + 1);

    // Enter opens it; Esc in it comes back to the outer menu, which goes on.
    seen.clear();
    n4key_routine([] {
        seen.push_back(runs_in(0x70));
        return g4key();
    });
    plat_script_keys({K4_DOWN, K4_ENTER, K4_ESC, K4_DOWN, K4_ESC});
    EXPECT_EQ(n4activate(outer), 27);
    // Each entry is the state before the key at the same place in the script. "Opens+Inner" shows
    // that the outer bar stays lit while the sub-menu is open.
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Opens", "Opens+Inner", "Opens", "Third"}));
}

// A negative result from an action ends the menu and becomes the result of n4activate. In the bar
// test it passes through the box as well, so choosing "Three" makes the bar return -3.
int end_with_value(int item) {
    return -n4value_of(item);
}

TEST_F(N4Layout, PullDownBarMovesBetweenBoxesWithLeftAndRight) {
    static int box_a, box_b;
    int bar = w4define(-1, -1, -1, -1);
    n4item("Alpha");
    // Being a reaction and not an action, the box opens as soon as the bar reaches the item,
    // without Enter. That is why the first snapshot already shows "Alpha/One".
    n4reaction(n4submenu);
    n4pointer(&box_a);
    n4item("Beta");
    n4reaction(n4submenu);
    n4pointer(&box_b);
    box_a = w4define(-1, -1, -1, -1);
    n4item("One");
    n4action(end_with_value);
    n4value(1);
    n4item("Two");
    n4action(end_with_value);
    n4value(2);
    box_b = w4define(-1, -1, -1, -1);
    n4item("Three");
    n4action(end_with_value);
    n4value(3);
    // Lays out the boxes along with the bar, so box_a and box_b must have their numbers by now.
    n4pulldown(bar);

    WindowRecord* b = w4record(bar);
    EXPECT_EQ(b->top, 0);
    // "Alpha" starts in column 1 and takes 5 + 3 columns, which puts "Beta" in column 9 with 4 +
    // 3. Dropping two of the last blanks leaves 14.
    EXPECT_EQ(b->width, 1 + 8 + 7 - 2);
    EXPECT_EQ(b->horizontal, 1);
    EXPECT_EQ(w4record(box_a)->arrow_exit, 1);
    EXPECT_EQ(w4record(box_a)->top, 2);  // frame on row 1
    EXPECT_EQ(w4record(box_a)->left, 2); // frame at the item's column
    EXPECT_EQ(w4record(box_b)->left, 10);

    // What the bar and the open box highlight before each key.
    n4key_routine([] {
        // The bar occupies row 0, so a search from row 0 finds its item and one from row 1 finds
        // the open box's item.
        seen.push_back(trim(run_in(0x70, 0)) + "/" + trim(run_in(0x70, 1)));
        return g4key();
    });
    plat_script_keys({K4_DOWN, K4_RIGHT, K4_LEFT, K4_LEFT, K4_ENTER});
    EXPECT_EQ(n4activate(bar), -3);
    // A box starts again at its first item when it is reopened: "Two" was lit before Right, yet
    // coming back shows "One". Left from "Alpha" wraps round to "Beta".
    EXPECT_EQ(seen, (std::vector<std::string>{"Alpha/One", "Alpha/Two", "Beta/Three", "Alpha/One",
                                              "Beta/Three"}));
    // Esc leaves the box, and with the default exit keys the bar as well.
    plat_script_keys({K4_ESC});
    EXPECT_EQ(n4activate(bar), 27);
}

TEST_F(N4Layout, FixedItemsAndColumnsOfItems) {
    int w = w4define(0, 0, 5, 39); // no border: 6 rows of 40 columns
    n4item_at(0, 5, "Fixed X");
    n4item_at(2, 10, "Fixed Y");
    plat_script_keys({K4_ESC});
    n4key_routine(snapshot_key);
    n4activate(w);
    EXPECT_EQ(shot, screen_picture(R"(     Fixed X

          Fixed Y
)"));
    w4close(w);

    // Three bytes hold the letter, one digit and the terminator, so the index must stay below 10.
    static char texts[8][3];
    for (bool horizontal : {false, true}) {
        plat_video_reset();
        w = w4define(0, 0, 5, 39);
        for (int i = 0; i < 8; ++i) {
            std::snprintf(texts[i], sizeof texts[i], "I%d", i);
            n4item(texts[i]);
        }
        n4item_width(10); // (40 - 2) / 10 = 3 columns
        if (horizontal) n4horizontal();
        plat_script_keys({K4_ESC});
        // The key routine set earlier is still in force and would keep the previous picture if
        // shot were not emptied.
        shot.clear();
        n4activate(w);
        if (horizontal) // rows first
            EXPECT_EQ(shot, screen_picture(R"( I0        I1        I2
 I3        I4        I5
 I6        I7
)"));
        else // columns first
            EXPECT_EQ(shot, screen_picture(R"( I0        I6
 I1        I7
 I2
 I3
 I4
 I5
)"));
        w4close(w);
    }
}

TEST_F(N4Layout, StartItemIsPlacedToFillThePage) {
    static char texts[30][8];
    int w = w4define(-1, -1, -1, -1);
    std::vector<int> items;
    for (int i = 0; i < 30; ++i) {
        std::snprintf(texts[i], sizeof texts[i], "Item %02d", i);
        items.push_back(n4item(texts[i]));
    }
    n4calc(w, 14, 0); // 9 rows, inner rows 15..23
    struct Case {
        int start;
        const char* top_row;
    } cases[] = {{25, "Item 21"}, {3, "Item 03"}, {29, "Item 21"}};
    // The start item goes on the top row unless that would leave empty rows below the last item.
    // With 30 items and 9 rows the top is at most item 21, so 25 and 29 both give 21, while 3
    // stays 3.
    for (const Case& c : cases) {
        n4start(items[c.start]);
        plat_script_keys({K4_ESC});
        seen.clear();
        n4key_routine([] {
            // Row 15 is the first inner row. Column 0 is the frame and column 1 a blank, so the
            // seven characters of the item start in column 2.
            seen.push_back(trim(run_in(0x70)) + "|" + plat_screen_row(15).substr(2, 7));
            return g4key();
        });
        n4activate(w);
        EXPECT_EQ(seen, std::vector<std::string>{std::string(texts[c.start]) + "|" + c.top_row});
    }
}

// Cells in the blinking bright bar colour that marks a typed prefix.
int marked_cells() {
    int n = 0;
    // Adding 0x88 to the bar's 0x70 sets the blink and bright bits, giving 0xF8.
    for (int r = 0; r < PLAT_ROWS; ++r)
        for (int c = 0; c < PLAT_COLS; ++c)
            n += plat_screen_attr(r, c) == 0x70 + 0x88;
    return n;
}

TEST_F(N4Layout, TypedPrefixPicksAndMarksItems) {
    int w = w4define(-1, -1, -1, -1);
    n4item("Apple");
    n4item("Apricot");
    n4item("Banana");
    n4item("Blueberry");
    n4calc(w, 0, 0);
    // n4key_mode takes no window number and works on the selected window, so the menu is selected
    // first.
    w4select(w);
    n4key_mode(2, 1);
    n4key_routine([] {
        seen.push_back(run_in(0x70 + 0x88) + "|" + trim(run_in(0x70)) + "|" +
                       std::to_string(marked_cells()));
        return g4key();
    });
    plat_script_keys({'b', 'L', 'x', K4_BACKSPACE, K4_BACKSPACE, 'a', 'p', 'r', K4_ENTER});
    EXPECT_EQ(n4activate(w), n4find("Apricot"));
    // The three parts are the marked prefix, the rest of the bar and the number of marked cells.
    // For "a" the search starts at "Blueberry" and wraps round to "Apple".
    std::vector<std::string> expected = {
        "|Apple|0",     // start: no prefix
        "B|anana|1",    // "b"
        "Bl|ueberry|2", // "bl" (either case)
        "Bl|ueberry|2", // "blx" matches nothing: the x is dropped
        "B|lueberry|1", // Backspace shortens the prefix
        "|Blueberry|0", // and the bar is plain again without one
        "A|pple|1",     // "a": first match searching from the current item
        "Ap|ple|2",     // "ap"
        "Apr|icot|3",   // "apr"
    };
    EXPECT_EQ(seen, expected);

    // Key mode 0: letters do nothing.
    w4select(w);
    n4key_mode(0, 1);
    seen.clear();
    plat_script_keys({'b', K4_ESC});
    EXPECT_EQ(n4activate(w), 27);
    // Entry 1 was taken after the "b" was read, so it shows that the letter neither moved the bar
    // nor marked a cell.
    EXPECT_EQ(seen[1], "|Apple|0");
}

TEST_F(N4Layout, ItemsLiveInAPoolFreedWithTheirWindow) {
    int w = w4define(-1, -1, -1, -1);
    std::vector<int> first;
    for (int i = 0; i < 45; ++i)
        first.push_back(n4item("x")); // grows past 20 and 40
    std::vector<int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, equal numbers would be neighbours; finding none proves that growing the pool
    // gave no item number twice.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    w4close(w);
    EXPECT_EQ(n4text(first[0]), nullptr);

    w = w4define(-1, -1, -1, -1);
    std::vector<int> again;
    for (int i = 0; i < 45; ++i)
        again.push_back(n4item("y"));
    // The freed records may be handed out in another order, so the two sets are compared sorted.
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, sorted); // the freed records are the ones reused
    EXPECT_STREQ(n4text(again[3]), "y");

    // Numbers that are not defined: nothing happens, -1 or null comes back.
    EXPECT_EQ(n4skip(-1, 1), -1);
    EXPECT_EQ(n4skip(30000, 1), -1);
    EXPECT_EQ(n4text(30000), nullptr);
    EXPECT_EQ(n4pointer_of(-5), nullptr);
    EXPECT_EQ(n4start(30000), -1);
    EXPECT_EQ(n4submenu(30000), -1);
    EXPECT_EQ(n4activate(77), -1);
    EXPECT_EQ(n4refresh(77), -1);
    int empty = w4define(-1, -1, -1, -1);
    n4key('q', 0, 0); // no items: ignored
    n4message("none");
    EXPECT_EQ(n4activate(empty), 0);
}

TEST_F(N4Layout, FindIgnoresTrailingBlanksAndHeadings) {
    w4define(-1, -1, -1, -1);
    int heading = n4item("Beta");
    // The skipped item has the same text as a later one, and n4find must pass over it and return
    // the later item.
    n4skip(heading, 1);
    int alpha = n4item("Alpha   ");
    int beta = n4item("Beta");
    EXPECT_EQ(n4find("Alpha"), alpha);
    EXPECT_EQ(n4find("Beta      "), beta);
    // Only trailing blanks are ignored: a mere prefix does not match, and neither does a text with
    // something after the blanks.
    EXPECT_EQ(n4find("Alph"), -1);
    EXPECT_EQ(n4find("Alpha   x"), -1);
}

int close_own_window(int) {
    w4deactivate(-1);
    w4close(-1);
    // Because the new window gets the old number, the running menu cannot tell from the number
    // alone that its own window is gone.
    w4define(-1, -1, -1, -1); // takes the freed number again
    n4item("new");
    return 0;
}

TEST_F(N4Layout, ActionThatClosesItsMenuEndsIt) {
    int w = w4define(-1, -1, -1, -1);
    n4item("Close me");
    n4action(close_own_window);
    n4item("Other");
    n4calc(w, 0, 0);
    // Only Enter may be consumed; Down and Esc must still be waiting when n4activate returns.
    plat_script_keys({K4_ENTER, K4_DOWN, K4_ESC});
    EXPECT_EQ(n4activate(w), 0);
    EXPECT_TRUE(plat_key_ready()); // the menu stopped reading at once
}

int hide_and_refresh(int) {
    int w = w4select(-1);
    // The refresh is requested while the window is still shown, and hiding it afterwards must not
    // cancel the request. Returning 0 lets the menu go on to read its next key.
    n4refresh(w);
    w4deactivate(w);
    return 0;
}

TEST_F(N4Layout, MenuHiddenByItsActionIsShownAgainWhenRefreshed) {
    int w = w4define(-1, -1, -1, -1);
    n4item("Hide");
    n4action(hide_and_refresh);
    n4item("Stay");
    n4calc(w, 3, 3);
    n4key_routine([] {
        // The item's text and the frame's corner.
        seen.push_back(trim(plat_screen_row(4).substr(5, 4)) + "," +
                       std::to_string(static_cast<unsigned char>(plat_screen_row(3)[3])));
        return g4key();
    });
    plat_script_keys({K4_ENTER, K4_ESC});
    EXPECT_EQ(n4activate(w), 27);
    // Before Esc the box is back, frame and all.
    EXPECT_EQ(seen, (std::vector<std::string>{"Hide,218", "Hide,218"}));
    EXPECT_EQ(w4record(w)->redraw, 0);
}

TEST_F(N4Layout, LayoutsOfUndefinedWindowsReportError700) {
    // Keep the error window's image when it goes, to read what it showed.
    int menu = w4define(2, 2, 4, 30);
    w4select(w4screen_window());
    // w4retain works on the selected window, hence the selection of the screen window just before.
    w4retain();
    // Wrapping each call in a lambda without captures gives functions with different parameters
    // one common pointer type.
    struct Case {
        int (*run)();
        const char* context;
    } cases[] = {
        {[] { return n4calc(42, 0, 0); }, "(n4calc)"},
        {[] { return calc_lotus(42, 0, 0); }, "(calc_lotus)"},
        {[] { return n4lotus(42); }, "(n4lotus)"},
        {[] { return n4pulldown(42); }, "(n4pulldown)"},
    };
    for (const Case& c : cases) {
        w4select(menu);
        // The error display waits for a key, and this one lets it go on. The check below that no
        // key is left proves that it did wait.
        plat_script_keys({'k'});
        EXPECT_EQ(c.run(), -1) << c.context;
        EXPECT_FALSE(plat_key_ready()) << c.context << ": the error waited for a key";
        EXPECT_EQ(w4select(-1), menu) << c.context;
        const std::vector<unsigned char>& image = w4record(w4screen_window())->contents;
        // text_at indexes the image without a bounds check, so a wrong size has to stop the test
        // here.
        ASSERT_EQ(image.size(), static_cast<size_t>(PLAT_VIDEO_BYTES));
        auto text_at = [&](int row, int col, int n) {
            std::string s;
            for (int i = 0; i < n; ++i)
                s += static_cast<char>(image[(row * PLAT_COLS + col + i) * 2]);
            return s;
        };
        EXPECT_EQ(text_at(1, 10, 20), "Error Number:    700");
        EXPECT_EQ(text_at(3, 10, 31), "Illegal Window Reference Number");
        EXPECT_EQ(trim(text_at(4, 10, 20)), c.context);
    }
}

} // namespace
