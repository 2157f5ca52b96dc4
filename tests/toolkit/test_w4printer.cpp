// The printer's failures and waits on the screen: what the error window and
// the wait notice show, whole, and the screen given back after them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen.h"
#include "toolkit/w4.h"

namespace {

std::vector<std::string> g_seen; // the screen at each key read

void snapshot() {
    g_seen.push_back(plat_screen_text());
}

std::string video_bytes() {
    return std::string(reinterpret_cast<const char*>(plat_video()), PLAT_VIDEO_BYTES);
}

class PrinterOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        w4reset();
        plat_video_reset();
        plat_script_clear();
        g_seen.clear();
        plat_set_key_wait_hook(snapshot);
        w4init(5, 0, 0);
        // Something on the screen for the report to run over.
        w4define(2, 5, 6, 40);
        w4border(w4double_border, 0x07);
        w4title(0, -1, " Menu ", 0x0F);
        w4activate(-1);
        w4say(1, 1, "Reports:-");
        before_ = video_bytes();
    }
    void TearDown() override {
        plat_set_key_wait_hook(nullptr);
        plat_printer_wait_delay(500);
        unsetenv("PRN");
        w4reset();
    }
    // A report of a few lines through a window routed to the printer.
    void print_report(const char* prn) {
        setenv("PRN", prn, 1);
        const int previous = w4select(-1);
        const int report = w4define(1, 0, 23, 120);
        w4handle(4);
        for (int i = 0; i < 30; ++i)
            w4say(w4row() + 1, 1, "A line of the report");
        w4eject();
        w4close(report);
        w4select(previous);
    }

    std::string before_;
};

TEST_F(PrinterOnScreen, AFailedCommandIsShownInTheErrorWindowAndTheScreenComesBack) {
    struct Case {
        const char* prn;
        const char* rows;
    } cases[] = {
        {"|false", R"(
          Error Number:    160

          Writing to File
          Printer: |false
          the command ended with exit status 1

          Press a key ...
)"},
        {"|cat > /dev/full", R"(
          Error Number:    160

          Writing to File
          Printer: |cat > /dev/full
          cat: write error: No space left on device

          Press a key ...
)"},
        {"/dev/full", R"(
          Error Number:    160

          Writing to File
          Printer: /dev/full
          No space left on device

          Press a key ...
)"},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        plat_script_keys({' '});
        print_report(c.prn);
        ASSERT_EQ(g_seen.size(), 1u) << c.prn;
        EXPECT_EQ(screen_shown(g_seen[0]), screen_picture(c.rows)) << c.prn;
        EXPECT_TRUE(video_bytes() == before_) << c.prn << ":\n" << screen_shown(plat_screen_text());
    }
}

TEST_F(PrinterOnScreen, ASlowCommandIsShownUntilEscGivesItUp) {
    plat_printer_wait_delay(0);
    plat_script_keys({'a', 27, '#'}); // a key typed meanwhile is kept for later
    print_report("|sleep 20");
    const std::string waiting = screen_picture(R"(

     ╔══════════════ Menu ══════════════╗
     ║                                  ║
     ║ Reports:-                        ║
     ║                                  ║
     ╚══════════════════════════════════╝

                ╔══════════════════ Printer ═══════════════════╗
                ║                                              ║
                ║  Waiting for the printer command to finish:  ║
                ║  |sleep 20                                   ║
                ║                                              ║
                ║  Press Esc to stop waiting and end it.       ║
                ║                                              ║
                ╚══════════════════════════════════════════════╝
)");
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(screen_shown(g_seen[0]), waiting);
    EXPECT_EQ(screen_shown(g_seen[1]), waiting);
    EXPECT_TRUE(video_bytes() == before_) << screen_shown(plat_screen_text());
    // Given up by the user: no error window took a key, and the key typed
    // during the wait comes next.
    EXPECT_EQ(plat_read_key(), 'a');
    EXPECT_EQ(plat_read_key(), '#');
}

} // namespace
