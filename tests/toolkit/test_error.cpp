// The error window: its layout, numbers outside the table, the screen given
// back, the engine's hook, and the exits (before any window, memory errors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbase/error_hook.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/error.h"
#include "toolkit/w4.h"

namespace {

std::string g_seen;
int g_seen_cursor_row, g_seen_cursor_col;

// Runs while the error window waits for its key. The window is taken down before report_error
// returns, so this copy is the only record of what it showed.
void snapshot() {
    g_seen = plat_screen_text();
    g_seen_cursor_row = plat_cursor_row();
    g_seen_cursor_col = plat_cursor_col();
}

// The screen text holds 80 columns plus one separator per row, hence the stride of 81: row 3
// starts at offset 243.
std::string seen_row(int r) {
    return g_seen.substr(static_cast<size_t>(r) * 81, 80);
}

// A full 80-column row with the text starting at column 10. The text must not exceed 70
// characters, because the unsigned subtraction would wrap round.
std::string padded(const std::string& s) {
    return std::string(10, ' ') + s + std::string(70 - s.size(), ' ');
}

class ErrorWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        w4reset();
        plat_video_reset();
        plat_script_clear();
        plat_set_key_wait_hook(snapshot);
    }
    // The hook is global to the platform layer, so it is removed here to keep snapshot from
    // running in later tests of the same program.
    void TearDown() override {
        plat_set_key_wait_hook(nullptr);
        w4reset();
    }
};

TEST_F(ErrorWindow, ShowsNumberMessageAndContextRowByRow) {
    w4init(5, 0, 0);
    plat_script_keys({'k'});
    EXPECT_EQ(report_error(240, "When Calling 'f4ref()'"), 'k');
    const std::string blank(80, ' ');
    EXPECT_EQ(seen_row(0), blank);
    EXPECT_EQ(seen_row(1), padded("Error Number:    240"));
    EXPECT_EQ(seen_row(2), blank);
    EXPECT_EQ(seen_row(3), padded("No Open Database"));
    EXPECT_EQ(seen_row(4), padded("When Calling 'f4ref()'"));
    EXPECT_EQ(seen_row(5), blank);
    EXPECT_EQ(seen_row(6), padded("Press a key ..."));
    EXPECT_EQ(seen_row(7), blank);
    EXPECT_EQ(g_seen_cursor_row, 6);
    // The cursor rests just after the prompt: 10 columns of margin plus the 15 characters of
    // "Press a key ..." give 25.
    EXPECT_EQ(g_seen_cursor_col, 25);
}

TEST_F(ErrorWindow, NumberNotInTheTableHasNoMessageLine) {
    w4init(5, 0, 0);
    EXPECT_EQ(db_error_text(980), nullptr);
    EXPECT_STREQ(db_error_text(595), "Wrong Number of Parameters in Expression");
    EXPECT_STREQ(db_error_text(520), "Expecting \",\" or \")\" while Evaluating Expression");
    plat_script_keys({13});
    report_error(980, "first", "second");
    EXPECT_EQ(seen_row(1), padded("Error Number:    980"));
    // With no message to show, the first context line moves up into row 3, where the message would
    // stand.
    EXPECT_EQ(seen_row(3), padded("first"));
    EXPECT_EQ(seen_row(4), padded("second"));
    EXPECT_EQ(seen_row(6), padded("Press a key ..."));
}

TEST_F(ErrorWindow, GivesTheScreenAndSelectionBack) {
    w4init(5, 0, 0);
    const int w = w4define(3, 3, 10, 40); // not retained: the window itself
    w4border(w4double_border, 0x07);      // cannot repaint what it showed
    w4activate(w);
    w4say(0, 0, "browse screen");
    plat_cursor(4, 9);
    const std::string before = plat_screen_text();
    plat_script_keys({27});
    report_error(160, "WIP1.DBF", "Record Number:", "        12");
    EXPECT_EQ(seen_row(4), padded("WIP1.DBF"));
    EXPECT_EQ(seen_row(6), padded("        12"));
    EXPECT_EQ(plat_screen_text(), before);
    // Passing -1 asks for the current selection, which must be the caller's window again and not
    // the error window.
    EXPECT_EQ(w4select(-1), w);
    EXPECT_EQ(plat_cursor_row(), 4);
    EXPECT_EQ(plat_cursor_col(), 9);
    w4say(1, 0, "carries on");
    // The border takes row 3 and column 3, so the inner area starts at (4, 4) and window row 1 is
    // screen row 5.
    EXPECT_EQ(plat_screen_row(5).substr(4, 10), "carries on");
}

TEST_F(ErrorWindow, FirstInitInstallsTheEngineHook) {
    w4init(5, 0, 0);
    plat_script_keys({'x'});
    // No hook is set by hand here; the key coming back through db_error shows that w4init
    // connected the engine to the window.
    EXPECT_EQ(db_error(120, {"NAMES4.DBF"}), 'x');
    EXPECT_EQ(seen_row(3), padded("Opening File"));
    EXPECT_EQ(seen_row(4), padded("NAMES4.DBF"));
}

using ErrorWindowDeathTest = ErrorWindow;

TEST_F(ErrorWindowDeathTest, BeforeAnyWindowEndsWithCodeOne) {
    // SetUp has reset the windows and w4init is not called, so the exit text names 980 and not the
    // 240 passed in.
    EXPECT_EXIT(report_error(240), ::testing::ExitedWithCode(1),
                "Error Number: 980, No Error Window");
}

TEST_F(ErrorWindowDeathTest, MemoryErrorsEndWithCodeOneAfterTheKey) {
    // Each exit happens in a child process, so the w4init inside it leaves this process without a
    // window; the last check therefore needs its own.
    for (int number : {900, 920, 950}) {
        EXPECT_EXIT(
            {
                w4init(5, 0, 0);
                plat_script_keys({'k'});
                report_error(number);
            },
            ::testing::ExitedWithCode(1), "")
            << number;
    }
    // Any other number returns.
    w4init(5, 0, 0);
    plat_script_keys({'k'});
    EXPECT_EQ(report_error(1010), 'k');
}

} // namespace

// The one-line form programs print on standard error: the number, its text,
// then the context lines one blank apart, a label and its value as one.
TEST(ErrorLine, TheNumberItsTextAndTheContextOnOneLine) {
    struct Case {
        int number;
        std::vector<const char*> lines;
        const char* line;
    };
    // Blanks around a label and its value shrink to one, while an empty or null line still takes
    // its place and leaves two blanks, as before "Function:" and "second".
    const Case cases[] = {
        {140, {"WIP1.DBF", "Record: ", "   2357527"},
         "error 140 (Reading from File): WIP1.DBF Record: 2357527"},
        {330, {"WIP2.NDX"}, "error 330 (Index File is out of Date): WIP2.NDX"},
        {550, {"Expression:", "REF = 1", "", "Function:", "="},
         "error 550 (Parameter or Operator has the Wrong Type): Expression: REF = 1  Function: ="},
        {980, {"first", nullptr, "second"}, "error 980: first  second"},
        {980, {}, "error 980"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_error_line(c.number, c.lines.data(), int(c.lines.size())), c.line);
}
