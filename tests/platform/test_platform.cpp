// The headless platform: BIOS scroll, the handle-1 teletype, the key
// script, and the exit routines (the printer is in test_printer.cpp).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/date.h"
#include "../support/date_cases.h"
#include "platform/exit.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"

namespace {

void put(int row, int col, const char* text) {
    unsigned char* v = plat_video();
    for (int i = 0; text[i]; ++i)
        v[(row * PLAT_COLS + col + i) * 2] = static_cast<unsigned char>(text[i]);
}

// The nearest ASCII of the glyphs a plain character set lacks.
TEST(Cp437, NearestAscii) {
    const std::string bytes =
        std::string("\x82\x8E\xA4\x9C\xE1\xE3\xF8\xF1\xB3\xBA\xC4\xCD\xC9\xBC\xC5"
                    "\xB1\xDB\x10\x18\x03\xFF",
                    21) +
        std::string(1, 0) + "A~";
    std::string shown;
    for (unsigned char b : bytes)
        shown += plat_cp437_ascii(b);
    EXPECT_EQ(shown, "eAnLBpo+||--+++##>^*  A~");
}

// The row that gives way on a 24-row terminal: the lowest with nothing to
// read on it. Each case writes a few cells on a blank screen (attribute 07h)
// and places the cursor.
TEST(Video, RowThatGivesWayOnTwentyFourRows) {
    struct Cell {
        int row, col;
        unsigned char ch, attr;
    };
    const struct {
        const char* name;
        std::vector<Cell> cells;
        int cursor_row; // -1 hidden
        int fold;
    } cases[] = {
        {"blank screen: the bottom row", {}, -1, 24},
        {"a help line on row 24: row 23", {{24, 0, 'H', 0x0E}}, -1, 23},
        {"frame lines on row 24 are bare", {{24, 0, 0xC8, 0x07}, {24, 1, 0xCD, 0x07}}, -1, 24},
        {"a blank entry field is not bare", {{24, 5, ' ', 0x70}}, -1, 23},
        {"the cursor's row is not bare", {}, 24, 23},
        {"text on rows 24 and 23: row 22", {{24, 0, 'a', 0x07}, {23, 79, 'b', 0x07}}, -1, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat_video_reset();
        for (const Cell& cell : c.cells) {
            plat_video()[(cell.row * PLAT_COLS + cell.col) * 2] = cell.ch;
            plat_video()[(cell.row * PLAT_COLS + cell.col) * 2 + 1] = cell.attr;
        }
        plat_cursor(c.cursor_row, c.cursor_row < 0 ? -1 : 3);
        EXPECT_EQ(plat_fold_row(), c.fold);
    }
    // Text on every row: the top row gives way, as on a 24-row teletype,
    // and the rows below it move up one.
    plat_video_reset();
    plat_cursor(-1, -1);
    for (int r = 0; r < PLAT_ROWS; ++r)
        plat_video()[r * PLAT_COLS * 2] = static_cast<unsigned char>('A' + r);
    EXPECT_EQ(plat_fold_row(), 0);
    EXPECT_EQ(plat_terminal_row(0, 24), -1);
    EXPECT_EQ(plat_terminal_row(24, 24), 23);
    EXPECT_EQ(plat_screen_row_at(0, 24), 1);
    EXPECT_EQ(plat_screen_row_at(5, 25), 5);
    std::string shown;
    for (int r = 1; r < PLAT_ROWS; ++r)
        shown += (r > 1 ? "\n" : "") + plat_screen_row(r);
    EXPECT_EQ(plat_screen_text_on(24), shown);
    plat_video_reset();
}

TEST(Video, ScrollUpDownAndClear) {
    plat_video_reset();
    put(0, 0, "row0");
    put(1, 0, "row1");
    put(2, 0, "row2");
    plat_scroll(0, 0, 2, 3, 1, 0x1E);
    EXPECT_EQ(plat_screen_row(0).substr(0, 5), "row1 ");
    EXPECT_EQ(plat_screen_row(2).substr(0, 4), "    ");
    EXPECT_EQ(plat_screen_attr(2, 0), 0x1E);
    EXPECT_EQ(plat_screen_attr(2, 4), 0x07); // outside the rectangle
    plat_scroll(0, 0, 2, 3, -2, 0x70);
    EXPECT_EQ(plat_screen_row(2).substr(0, 4), "row1");
    EXPECT_EQ(plat_screen_attr(0, 0), 0x70);
    plat_scroll(-5, -5, 100, 100, 0, 0x07); // clipped to the screen
    for (int r = 0; r < PLAT_ROWS; ++r)
        EXPECT_EQ(plat_screen_row(r), std::string(80, ' '));
    plat_cursor(-1, -1);
    EXPECT_FALSE(plat_cursor_visible());
    plat_cursor(24, 79);
    EXPECT_TRUE(plat_cursor_visible());
}

TEST(Handles, StandardOutputAsTeletype) {
    plat_video_reset();
    plat_stdout_teletype(true);
    plat_cursor(0, 0);
    const std::string text = "ab\rX\nline2\x07";
    const int bells = plat_bell_count();
    EXPECT_EQ(plat_write(1, text.data(), static_cast<int>(text.size())),
              static_cast<int>(text.size()));
    EXPECT_EQ(plat_screen_row(0).substr(0, 2), "Xb");
    EXPECT_EQ(plat_screen_row(1).substr(0, 7), " line2 "); // LF keeps the column
    EXPECT_EQ(plat_bell_count(), bells + 1);
    EXPECT_EQ(plat_cursor_row(), 1);
    EXPECT_EQ(plat_cursor_col(), 6);
    // A line feed on the last row scrolls the whole screen.
    plat_cursor(24, 0);
    plat_write(1, "last\r\nnew", 9);
    EXPECT_EQ(plat_screen_row(23).substr(0, 4), "last");
    EXPECT_EQ(plat_screen_row(24).substr(0, 4), "new ");
    EXPECT_EQ(plat_screen_row(0).substr(0, 7), " line2 ");
    plat_stdout_teletype(false);
}

TEST(Handles, CaptureAndBadHandles) {
    plat_capture_output(true);
    plat_write(4, "\f", 1);
    plat_write(1, "out", 3);
    EXPECT_EQ(plat_take_output(4), "\f");
    EXPECT_EQ(plat_take_output(1), "out");
    EXPECT_EQ(plat_take_output(1), "");
    EXPECT_EQ(plat_write(7, "x", 1), -1);
    EXPECT_EQ(plat_write(1, "x", -1), -1);
    plat_capture_output(false);
}

TEST(Keys, ScriptInOrderThenEscThenGivesUp) {
    plat_script_clear();
    plat_script_keys({0x3B00, 13});
    plat_script_text("ab");
    EXPECT_TRUE(plat_key_ready());
    EXPECT_EQ(plat_read_key(), 0x3B00);
    EXPECT_EQ(plat_read_key(), 13);
    EXPECT_EQ(plat_read_key(), 'a');
    EXPECT_EQ(plat_read_key(), 'b');
    EXPECT_FALSE(plat_key_ready());
    EXPECT_EQ(plat_read_key(), 27);
    EXPECT_EXIT(
        {
            for (;;)
                plat_read_key();
        },
        ::testing::ExitedWithCode(2), "ran dry");
}

TEST(Cp437, GlyphsBothWays) {
    EXPECT_EQ(plat_cp437_to_unicode(0xC9), U'\u2554');
    EXPECT_EQ(plat_cp437_to_unicode(0x01), U'\u263A');
    EXPECT_EQ(plat_cp437_to_unicode(0x7F), U'\u2302');
    EXPECT_EQ(plat_cp437_to_unicode('A'), U'A');
    for (int b = 0x80; b < 0x100; ++b)
        EXPECT_EQ(plat_unicode_to_cp437(plat_cp437_to_unicode(static_cast<unsigned char>(b))), b)
            << b;
    EXPECT_EQ(plat_unicode_to_cp437(U'\u20AC'), -1);
}

void first_routine() {
    std::fputs("first ", stderr);
}
void second_routine() {
    std::fputs("second ", stderr);
}

TEST(Cp437, TextAsUtf8KeepsTheListedBytes) {
    EXPECT_EQ(plat_cp437_glyph(0xC9), "╔");
    EXPECT_EQ(plat_cp437_glyph(0x9C), "£");
    const std::string text("\x01\r\n\xC9\xCD\xBB A\x7F\x00", 10);
    EXPECT_EQ(plat_cp437_to_utf8(text), "☺♪◙╔═╗ A⌂ ");
    EXPECT_EQ(plat_cp437_to_utf8(text, "\r\n"), "☺\r\n╔═╗ A⌂ ");
    EXPECT_EQ(plat_cp437_to_utf8(text, kPlatCp437Controls),
              std::string("\x01\r\n╔═╗ A\x7F") + '\0');
    std::string wide;
    plat_utf8_append(wide, U'\U0001F600');
    EXPECT_EQ(wide, "\xF0\x9F\x98\x80");
}

TEST(Cp437, Utf8DecodeOneCharacter) {
    struct Case {
        const char* text;
        char32_t code;
        int length;
    } cases[] = {
        {"A", U'A', 1},
        {"\xC2\xA3x", U'\u00A3', 2}, // the pound sign, then more text
        {"\xE2\x95\x94", U'\u2554', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xE2\x95", 0, -1}, // cut short: may still complete
        {"\xE2", 0, -1},
        {"\xE2"
         "A",
         0, 0},             // not continued
        {"\x94", 0, 0},     // a continuation byte first
        {"\xC1\x81", 0, 0}, // C0h and C1h start nothing
        {"\xF8\x88\x80\x80", 0, 0},
        {"\xE0\x81\x81", U'\uFFFD', 3},     // overlong
        {"\xED\xA0\x80", U'\uFFFD', 3},     // a surrogate
        {"\xF4\x90\x80\x80", U'\uFFFD', 4}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const Utf8Char u = plat_utf8_decode(c.text);
        EXPECT_EQ(u.code, c.code) << c.text;
        EXPECT_EQ(u.length, c.length) << c.text;
    }
}

TEST(Dates, TextsAndDayNumbersBothWays) {
    for (const DateCase& c : kDateCases) {
        double day = -7;
        EXPECT_EQ(plat_date_day(c.text, &day), c.result) << c.text;
        if (c.result == -1) continue;
        EXPECT_EQ(day, c.day) << c.text;
        char back[8];
        ASSERT_TRUE(plat_day_date(day, back)) << c.text;
        EXPECT_EQ(std::string(back, 8), c.result == 0 ? c.text : "        ");
    }
    // Day numbers on either side of the years 1 to 9999 have no date.
    char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_FALSE(plat_day_date(1721425, out));
    EXPECT_FALSE(plat_day_date(5373485, out));
    EXPECT_EQ(std::string(out, 8), "xxxxxxxx");
}

TEST(Exit, RoutinesRunLastRegisteredFirst) {
    EXPECT_EXIT(
        {
            plat_at_exit(first_routine);
            plat_at_exit(second_routine);
            plat_at_exit(first_routine); // once only
            plat_exit(3);
        },
        ::testing::ExitedWithCode(3), "^second first $");
}

// Ends the calling process by sig after the exit routines, as a foreground
// program would (no core file written).
void end_by_signal(int sig) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(sig, SIG_DFL);
    plat_at_exit(first_routine);
    std::raise(sig);
    plat_read_key(); // the signal is handled at the next key wait
}

// Every signal that would end the program runs the routines (which close
// the tables; the terminal is restored beside them) and then ends it by
// that signal, so the parent still sees how it ended.
TEST(Exit, TerminatingSignalsRunTheRoutines) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                    SIGRTMIN + 2}) {
        EXPECT_EXIT(end_by_signal(sig), ::testing::KilledBySignal(sig), "first")
            << "signal " << sig;
    }
}

// SIGPIPE sent by another process ends the program like SIGTERM.
TEST(Exit, SigpipeFromAnotherProcessRunsTheRoutines) {
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            plat_at_exit(first_routine);
            const pid_t self = getpid();
            const pid_t kid = fork();
            if (kid == 0) {
                kill(self, SIGPIPE);
                _exit(0);
            }
            waitpid(kid, nullptr, 0);
            plat_read_key();
        },
        ::testing::KilledBySignal(SIGPIPE), "first");
}

// Standard output piped to a reader that has gone: the write fails, the
// program lives on, and later writes are dropped until the handle is closed.
TEST(Exit, BrokenStandardOutputFailsTheWriteOnly) {
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            plat_at_exit(first_routine);
            int fds[2];
            if (pipe(fds) != 0) std::_Exit(9);
            dup2(fds[1], 1);
            close(fds[0]);
            const bool failed = plat_write(1, "report", 6) == -1 && plat_output_broken(1) &&
                                plat_write(1, "more", 4) == -1;
            plat_close_handle(1);
            std::_Exit(failed && !plat_output_broken(1) ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "");
}

// A signal that already has a handler of its own (a test driver's SIGUSR1)
// or is ignored (SIGINT in a background job) is left alone.
void own_handler(int) {
    std::fputs("own ", stderr);
}

TEST(Exit, SignalsAlreadyTakenAreLeftAlone) {
    EXPECT_EXIT(
        {
            std::signal(SIGUSR1, own_handler);
            std::signal(SIGINT, SIG_IGN);
            plat_at_exit(first_routine);
            std::raise(SIGUSR1);
            std::raise(SIGINT);
            plat_read_key();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(4), "^own $");
}

// A year without its century lands in the window from 50 years before the
// clock's year to 49 after it, and moves with the clock.
TEST(Clock, FullYearNearestTheClock) {
    struct Case {
        int now, yy, full;
    } const cases[] =
        {
            {2026, 26, 2026}, {2026, 80, 1980},  {2026, 91, 1991}, {2026, 76, 1976},
            {2026, 75, 2075}, {2026, 0, 2000},   {2026, 99, 1999}, {1991, 91, 1991},
            {1991, 41, 1941}, {1991, 40, 2040},  {2050, 0, 2000},  {2050, 99, 2099},
            {2050, 1, 2001},  {2026, 126, 2026}, // a value past 99 counts by its last two digits
        };
    for (const auto& c : cases) {
        PlatTime t{c.now, 6, 15, 12, 0, 0};
        plat_set_clock(&t);
        EXPECT_EQ(plat_full_year(c.yy), c.full) << c.now << " " << c.yy;
    }
    plat_set_clock(nullptr);
}

} // namespace
