// The box that shows a wait for a lock another program holds.
//
// The engine waits for locks on its own, retrying; while it does it calls
// the wait hook, which w4init points here. Once a wait has lasted a moment a
// centred box names the file and says that Esc stops waiting; each later call
// looks for Esc among the keys typed meanwhile (the others are kept, in
// order, for whatever reads keys once the wait is over). The
// box saves the screen beneath it and gives it back, with the cursor and the
// selected window, when the wait ends, so whatever was running (a form, a
// report window routed to the printer) carries on as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "dbase/error_hook.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/error.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace {

struct Wait {
    int box = -1;
    int previous = -1;
    int cursor_row = -1, cursor_col = -1;
    std::string line;       // the box keeps a pointer only while it is drawn
    std::vector<int> typed; // keys other than Esc typed during the wait
};
Wait g_wait;

// True when Esc was typed: the user gives the wait up. Other keys typed
// during the wait are kept for whatever reads keys after it.
bool esc_typed() {
    while (plat_key_ready()) {
        int key = g4key();
        if (key == K4_ESC) return true;
        g_wait.typed.push_back(key);
    }
    return false;
}

void show_box(const char* file) {
    g_wait.previous = w4select(-1);
    g_wait.cursor_row = plat_cursor_row();
    g_wait.cursor_col = plat_cursor_col();
    g_wait.line = std::string(file) + " is locked by another program.";
    static const char kHint[] = "Waiting for it; press Esc to stop waiting.";
    int width = static_cast<int>(std::max(g_wait.line.size(), sizeof kHint - 1));
    width = std::min(width, w4screen_columns() - 6);
    const int top = (PLAT_ROWS - 6) / 2;
    const int left = (w4screen_columns() - width - 5) / 2;
    g_wait.box = w4define(top, left, top + 5, left + width + 5);
    if (g_wait.box < 0) return; // nothing to show it on: the wait goes on unseen
    w4title(0, -1, " Waiting ", 0x0F);
    w4border(w4double_border, 0x07);
    w4popup();
    w4activate(g_wait.box);
    w4say_n(1, 2, g_wait.line.c_str(), std::min(static_cast<int>(g_wait.line.size()), width));
    w4say_n(2, 2, kHint, std::min(static_cast<int>(sizeof kHint - 1), width));
    plat_cursor(-1, -1);
    plat_refresh();
}

void remove_box() {
    if (g_wait.box >= 0) {
        w4deactivate(g_wait.box);
        w4close(g_wait.box);
        if (g_wait.previous >= 0) w4select(g_wait.previous);
        plat_cursor(g_wait.cursor_row, g_wait.cursor_col);
        plat_refresh();
    }
    plat_unread_keys(g_wait.typed);
    g_wait = Wait{};
}

} // namespace

int lock_wait_box(const char* file, int phase) {
    switch (phase) {
    case DB_WAIT_BEGIN:
        remove_box();
        show_box(file);
        return esc_typed() ? 1 : 0;
    case DB_WAIT_AGAIN:
        return esc_typed() ? 1 : 0;
    default:
        remove_box();
        return 0;
    }
}
