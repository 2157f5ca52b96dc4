// Windows on the headless screen: writing and wrapping, borders, stacking,
// pop-up and retained screen copies, handle windows' byte streams, the
// message box, and bad window numbers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

namespace {

class W4 : public ::testing::Test {
  protected:
    void SetUp() override {
        w4reset();
        plat_video_reset();
        plat_script_clear();
        plat_capture_output(true);
    }
    void TearDown() override {
        plat_capture_output(false);
        w4reset();
    }
    // The text of a screen row from a column, n characters.
    static std::string at(int row, int col, int n) { return plat_screen_row(row).substr(col, n); }
};

TEST_F(W4, FirstInitDefinesTheWholeScreenWindow) {
    ASSERT_EQ(w4init(5, 0, 0), 0);
    EXPECT_EQ(w4screen_window(), 0);
    const WindowRecord* r = w4record(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->height, 25);
    EXPECT_EQ(r->width, 80);
    EXPECT_EQ(r->border, nullptr);
    // w4define before any w4init gets the whole-screen window first.
    w4reset();
    EXPECT_EQ(w4define(2, 2, 5, 10), 1);
    EXPECT_EQ(w4screen_window(), 0);
}

TEST_F(W4, DefineDefaultsAndGeometry) {
    w4init(5, 30, 40);
    EXPECT_EQ(w4requested_fields(), 30);
    EXPECT_EQ(w4requested_items(), 40);
    w4set_default_exit_keys(-1, 3, -1, -1);
    const int w = w4define(10, 20, 5, 10); // bottom above top, right left of left
    const WindowRecord* r = w4record(w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(w4select(-1), w);
    EXPECT_EQ(r->height, 15); // rows 10..24
    EXPECT_EQ(r->width, 60);  // columns 20..79
    EXPECT_EQ(r->attribute, 0x1E);
    EXPECT_EQ(r->item_attribute, 0x0E);
    EXPECT_EQ(r->selected_attribute, 0x70);
    EXPECT_EQ(r->field_attribute, 0x70);
    EXPECT_EQ(r->handle, -1);
    EXPECT_EQ(r->release_fields, -1);
    EXPECT_EQ(r->first_item, -1);
    EXPECT_EQ(r->exit_key1, -1);
    EXPECT_EQ(r->exit_key2, 3);
    EXPECT_EQ(r->exit_low, -1);
    const WindowRecord* u = w4record(w4define(-1, -1, -1, -1));
    EXPECT_EQ(u->top, -1);
    EXPECT_EQ(u->width, -1);
}

TEST_F(W4, PoolReusesFreedNumbersAndGrows) {
    w4init(1, 0, 0);
    int numbers[12];
    for (int& n : numbers)
        n = w4define(0, 0, 1, 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(numbers[i], i + 1);
    WindowRecord* first = w4record(1);
    w4close(5);
    w4close(8);
    EXPECT_EQ(w4record(5), nullptr);
    EXPECT_EQ(w4define(0, 0, 1, 1), 8); // the last freed comes back first
    EXPECT_EQ(w4define(0, 0, 1, 1), 5);
    EXPECT_EQ(w4define(0, 0, 1, 1), 13);
    EXPECT_EQ(w4record(1), first); // records never move
}

TEST_F(W4, WritingWrapsOntoTheNextRowsAndTheTop) {
    w4init(5, 0, 0);
    w4define(2, 10, 4, 14); // 3 rows of 5
    w4say(0, 3, "abcdefghij");
    EXPECT_EQ(at(2, 10, 5), "   ab");
    EXPECT_EQ(at(3, 10, 5), "cdefg");
    EXPECT_EQ(at(4, 10, 5), "hij  ");
    EXPECT_EQ(w4row(), 2);
    EXPECT_EQ(w4col(), 3);
    EXPECT_EQ(plat_screen_attr(3, 10), 0x1E);
    w4say(2, 3, "XYZ"); // past the last row: back to the top
    EXPECT_EQ(at(4, 10, 5), "hijXY");
    EXPECT_EQ(at(2, 10, 5), "Z  ab");
    w4say(0, 12, "Q"); // a column beyond the width moves down
    EXPECT_EQ(at(4, 12, 1), "Q");
    w4say_attr(1, 0, "R", 1, 0x4F);
    EXPECT_EQ(plat_screen_attr(3, 10), 0x4F);
    EXPECT_EQ(w4attribute(-1), 0x1E);
}

TEST_F(W4, NumbersAndHelpers) {
    w4init(5, 0, 0);
    w4define(0, 0, 24, 79);
    w4say_int(0, 0, -5, 3);
    w4say_long(1, 0, 7, -3);
    w4say_double(2, 0, 1234.567, 8, 2);
    w4say_int(3, 0, 1, 500); // wider than the buffer: clipped
    EXPECT_EQ(at(0, 0, 3), " -5");
    EXPECT_EQ(at(1, 0, 3), "007");
    EXPECT_EQ(at(2, 0, 8), " 1234.57");
    EXPECT_EQ(at(3, 0, 18), std::string(17, ' ') + "1");
    w4say_centred(4, "mid");
    EXPECT_EQ(at(4, 38, 3), "mid");
    w4repeat(5, 78, '=', 4);
    EXPECT_EQ(at(5, 78, 2), "==");
    EXPECT_EQ(at(6, 0, 3), "== ");
    w4say_here("!");
    EXPECT_EQ(at(6, 2, 1), "!");
    w4write_at(24, 78, "xyz", 3, 0x70); // clipped at the end of the screen
    EXPECT_EQ(at(24, 78, 2), "xy");
    EXPECT_EQ(plat_screen_attr(24, 79), 0x70);
}

TEST_F(W4, BorderMovesTheAreaInAndDrawsOnActivation) {
    w4init(5, 0, 0);
    const int w = w4define(1, 0, 24, 79);
    w4border(w4double_border, 0x07);
    const WindowRecord* r = w4record(w);
    EXPECT_EQ(r->top, 2);
    EXPECT_EQ(r->left, 1);
    EXPECT_EQ(r->height, 22);
    EXPECT_EQ(r->width, 78);
    w4border(w4single_border, 0x07); // a second border keeps the inner area
    EXPECT_EQ(r->top, 2);
    EXPECT_EQ(r->width, 78);

    w4init(5, 0, 0);
    const int b = w4define(3, 5, 6, 14);
    w4border(w4double_border, 0x07);
    w4title(0, -1, "Hi", 0x0F);
    w4activate(b);
    EXPECT_EQ(at(3, 5, 10), "\xC9\xCD\xCD\xCDHi\xCD\xCD\xCD\xBB");
    EXPECT_EQ(at(4, 5, 10), "\xBA        \xBA");
    EXPECT_EQ(at(6, 5, 10), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    EXPECT_EQ(plat_screen_attr(3, 9), 0x0F);
    EXPECT_EQ(plat_screen_attr(3, 5), 0x07);
    EXPECT_EQ(plat_screen_attr(4, 6), 0x1E);
    w4say(0, 0, "in");
    EXPECT_EQ(at(4, 6, 2), "in");
}

TEST_F(W4, PopupRestoresExactlyTheScreenUnderIt) {
    w4init(5, 0, 0);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            char ch = static_cast<char>('A' + (r * 7 + c) % 26);
            w4write_at(r, c, &ch, 1, (r + c) & 0xFF);
        }
    const std::string before = plat_screen_text();
    std::string attrs_before;
    for (int i = 0; i < PLAT_VIDEO_BYTES; i += 2)
        attrs_before += static_cast<char>(plat_video()[i + 1]);

    const int w = w4define(5, 10, 12, 40);
    w4border(w4double_border, 0x07);
    w4popup();
    w4activate(w);
    w4say(0, 0, "covering text");
    EXPECT_NE(plat_screen_text(), before);
    w4deactivate(w);
    EXPECT_EQ(plat_screen_text(), before);
    std::string attrs_after;
    for (int i = 0; i < PLAT_VIDEO_BYTES; i += 2)
        attrs_after += static_cast<char>(plat_video()[i + 1]);
    EXPECT_EQ(attrs_after, attrs_before);
}

TEST_F(W4, DeactivatingWithoutBeneathClearsAndRepaintsOnlyRetained) {
    w4init(5, 0, 0);
    const int kept = w4define(0, 0, 4, 19);
    w4retain();
    w4activate(kept);
    w4say(0, 0, "retained");
    const int plain = w4define(0, 20, 4, 39);
    w4attribute(0x2F);
    w4activate(plain);
    w4say(0, 0, "plain");
    const int over = w4define(2, 5, 6, 30); // covers parts of both
    w4attribute(0x4E);
    w4activate(over);
    w4say(0, 0, "top");
    EXPECT_EQ(at(2, 5, 3), "top");

    w4deactivate(over);
    // The retained window's image is back (its rows 2-4 included); the
    // plain window's covered cells are cleared in the covering window's
    // attribute, and its uncovered text stays.
    EXPECT_EQ(at(0, 0, 8), "retained");
    EXPECT_EQ(plat_screen_attr(2, 5), 0x1E);
    EXPECT_EQ(at(2, 20, 11), std::string(11, ' '));
    EXPECT_EQ(plat_screen_attr(2, 20), 0x4E);
    EXPECT_EQ(at(0, 20, 5), "plain");
    EXPECT_EQ(at(6, 5, 1), " ");
    EXPECT_EQ(plat_screen_attr(6, 5), 0x4E);
    // The top window, shown, becomes the selected one.
    EXPECT_EQ(w4top_window(), plain);
    EXPECT_EQ(w4select(-1), plain);
}

TEST_F(W4, RetainedWindowComesBackWhenActivatedAgain) {
    w4init(5, 0, 0);
    const int a = w4define(0, 0, 3, 9);
    w4retain();
    w4activate(a);
    w4say(1, 1, "keep");
    const int b = w4define(0, 0, 3, 9);
    w4activate(b);
    EXPECT_EQ(at(1, 1, 4), "    ");
    w4activate(a);
    EXPECT_EQ(at(1, 1, 4), "keep");
    EXPECT_EQ(w4top_window(), a);
    EXPECT_EQ(w4bottom_window(), 0);
}

TEST_F(W4, ClearWholeScreenAndWindowRows) {
    w4init(5, 0, 0);
    const int w = w4define(5, 5, 9, 14);
    w4activate(w);
    w4say(0, 0, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    w4clear(2);
    EXPECT_EQ(at(6, 5, 10), "aaaaaaaaaa");
    EXPECT_EQ(at(7, 5, 10), std::string(10, ' '));
    EXPECT_EQ(plat_screen_attr(7, 5), 0x1E);
    EXPECT_EQ(w4row(), 2);
    EXPECT_EQ(w4col(), 0);
    w4clear(-1);
    for (int r = 0; r < 25; ++r) {
        EXPECT_EQ(plat_screen_row(r), std::string(80, ' '));
        EXPECT_EQ(plat_screen_attr(r, 40), 0x07);
    }
    EXPECT_EQ(w4row(), 2);
}

TEST_F(W4, CursorFollowsTheWindowAndHidesOnNegatives) {
    w4init(5, 0, 0);
    w4define(3, 1, 10, 40);
    w4cursor(2, 5);
    EXPECT_EQ(plat_cursor_row(), 5);
    EXPECT_EQ(plat_cursor_col(), 6);
    EXPECT_TRUE(plat_cursor_visible());
    // Whatever the window's place, (-1, -1) parks it off the screen.
    for (auto [row, col] : {std::pair{-1, -1}, {-1, 3}, {3, -1}}) {
        w4cursor(row, col);
        EXPECT_FALSE(plat_cursor_visible()) << row << "," << col;
    }
}

TEST_F(W4, ScrollMovesTheAreaOnly) {
    w4init(5, 0, 0);
    w4define(0, 0, 2, 3);
    w4say(0, 0, "111122223333");
    w4scroll(1);
    EXPECT_EQ(at(0, 0, 4), "2222");
    EXPECT_EQ(at(2, 0, 4), "    ");
    w4scroll(-2);
    EXPECT_EQ(at(2, 0, 4), "2222");
    w4scroll(10);
    EXPECT_EQ(at(2, 0, 4), "    ");
}

TEST_F(W4, HandleWindowStreamsMovesAsBytes) {
    w4init(5, 0, 0);
    w4define(0, 0, 65, 131);
    EXPECT_EQ(w4handle(4), -1);
    w4say(0, 5, "Head"); // forward on the same row: blanks
    w4say(2, 0, "Line"); // down: one CR LF per row
    w4position(2, 100);  // more than 80 blanks go in pieces
    w4say(1, 0, "Back"); // back: form feed, then down again
    w4eject();
    EXPECT_EQ(plat_take_output(4), "     Head\r\n\r\nLine" + std::string(96, ' ') + "\f\r\nBack\f");
    EXPECT_EQ(w4row(), 0);
    EXPECT_EQ(w4col(), 0);
    // Nothing is drawn on the screen.
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(plat_screen_row(r), std::string(80, ' '));
    // Activation does nothing to a handle window.
    w4activate(-1);
    EXPECT_EQ(w4record(w4select(-1))->active, 0);
    w4goto(5, 5); // goto emits nothing
    EXPECT_EQ(plat_take_output(4), "");
    w4handle(1);
    w4say(5, 7, "x");
    EXPECT_EQ(plat_take_output(1), "  x");
}

std::string g_seen; // the screen as the alert waited for its key

TEST_F(W4, AlertIsCentredAndReturnsTheKey) {
    w4init(5, 0, 0);
    const int sel = w4define(0, 0, 24, 79);
    w4activate(sel);
    w4say(12, 30, "underneath");
    const std::string before = plat_screen_text();
    plat_script_keys({'y'});
    plat_set_key_wait_hook([] { g_seen = plat_screen_text(); });
    // Title and one line of 20 characters: a box of 5 rows by 26 columns,
    // rows 10-14 and columns 27-52, 27 columns free on either side.
    EXPECT_EQ(w4alert("Title", "A line of twenty ch."), 'y');
    plat_set_key_wait_hook(nullptr);
    auto row = [](int r) { return g_seen.substr(static_cast<size_t>(r) * 81, 80); };
    EXPECT_EQ(row(9), before.substr(9 * 81, 80));
    // The title centred on the top edge: (26 - 5) / 2 = column 10 of the frame.
    EXPECT_EQ(row(10).substr(27, 26),
              "\xC9" + std::string(9, '\xCD') + "Title" + std::string(10, '\xCD') + "\xBB");
    EXPECT_EQ(row(11).substr(27, 26), "\xBA" + std::string(24, ' ') + "\xBA");
    EXPECT_EQ(row(12).substr(26, 28), " \xBA  A line of twenty ch.  \xBA ");
    EXPECT_EQ(row(13).substr(27, 26), "\xBA" + std::string(24, ' ') + "\xBA");
    EXPECT_EQ(row(14).substr(27, 26), "\xC8" + std::string(24, '\xCD') + "\xBC");
    EXPECT_EQ(row(15), before.substr(15 * 81, 80));
    // Afterwards the screen and the selection are as before.
    EXPECT_EQ(plat_screen_text(), before);
    EXPECT_EQ(w4select(-1), sel);
    EXPECT_EQ(w4alert(nullptr), -1);
}

TEST_F(W4, BadWindowNumbersDoNothing) {
    // Nothing selected yet: operations on the selected window refuse.
    EXPECT_EQ(w4say(0, 0, "x"), -1);
    EXPECT_EQ(w4clear(0), -1);
    w4init(5, 0, 0);
    const int w = w4define(0, 0, 3, 3);
    w4close(w);
    for (int bad : {w, 57, 100000}) {
        EXPECT_EQ(w4activate(bad), -1);
        EXPECT_EQ(w4deactivate(bad), -1);
        EXPECT_EQ(w4close(bad), -1);
        EXPECT_EQ(w4select(bad), -1);
        unsigned char buf[64];
        EXPECT_EQ(w4save_area(bad, buf), -1);
        EXPECT_EQ(w4record(bad), nullptr);
    }
    // Closing the selected window selects the top one.
    EXPECT_EQ(w4select(-1), w4top_window());
    // Huge and negative sizes stay inside video memory.
    const int big = w4define(20, 70, 30000, 30000);
    w4popup();
    w4retain();
    w4activate(big);
    w4say_n(0, 0, "abc", -5);
    w4repeat(0, 0, 'z', 2000);
    w4write_at(-3, 0, "neg", 3, 7);
    w4write_at(1000000, 0, "far", 3, 7);
    w4deactivate(big);
    w4close(big);
    // A huge count ends where it would have: 2147483647 mod 12 = 7 on a
    // window of 3 rows of 4.
    w4define(0, 0, 2, 3);
    EXPECT_EQ(w4repeat(0, 0, 'z', 2147483647), 0);
    EXPECT_EQ(w4row(), 1);
    EXPECT_EQ(w4col(), 3);
    EXPECT_EQ(plat_screen_row(2).substr(0, 5), "zzzz ");
}

int g_closed = -1;

TEST_F(W4, CloseRunsTheRegisteredRoutines) {
    w4on_close([](int window) { g_closed = window; });
    w4init(5, 0, 0);
    const int w = w4define(0, 0, 1, 1);
    w4close(w);
    EXPECT_EQ(g_closed, w);
}

} // namespace
