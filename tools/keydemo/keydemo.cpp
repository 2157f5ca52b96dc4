// keydemo: shows the PC key code of each key pressed, in a box of the
// windows' default colours (yellow on blue) beside a log box in light grey
// on black, with a line of code page 437 glyphs. F10 ends it.
//
// Used by hand to check what a terminal sends ("which code does my Home key
// give?") and by the end-to-end test of the terminal backend.
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace {

struct Named {
    int code;
    const char* name;
};

// clang-format off
const Named kNames[] = {
    {K4_BACKSPACE, "Backspace"}, {K4_TAB, "Tab"},         {K4_ENTER, "Enter"},
    {K4_ESC, "Esc"},             {K4_SHIFT_TAB, "Shift-Tab"},
    {K4_F1, "F1"},   {K4_F2, "F2"},   {K4_F3, "F3"},   {K4_F4, "F4"},  {K4_F5, "F5"},
    {K4_F6, "F6"},   {K4_F7, "F7"},   {K4_F8, "F8"},   {K4_F9, "F9"},  {K4_F10, "F10"},
    {K4_F11, "F11"}, {K4_F12, "F12"},
    {K4_HOME, "Home"}, {K4_UP, "Up"}, {K4_PGUP, "PgUp"}, {K4_LEFT, "Left"}, {K4_RIGHT, "Right"},
    {K4_END, "End"}, {K4_DOWN, "Down"}, {K4_PGDN, "PgDn"}, {K4_INS, "Ins"}, {K4_DEL, "Del"},
    {K4_CTRL_LEFT, "Ctrl-Left"}, {K4_CTRL_RIGHT, "Ctrl-Right"}, {K4_CTRL_END, "Ctrl-End"},
    {K4_CTRL_PGDN, "Ctrl-PgDn"}, {K4_CTRL_HOME, "Ctrl-Home"}, {K4_CTRL_PGUP, "Ctrl-PgUp"},
};
// clang-format on

std::string key_name(int key) {
    for (const Named& n : kNames)
        if (n.code == key) return n.name;
    if (key >= 1 && key <= 26) return std::string("Ctrl-") + static_cast<char>('A' + key - 1);
    if (key >= 32 && key <= 255) return std::string("'") + static_cast<char>(key) + "'";
    for (int c = 'A'; c <= 'Z'; ++c)
        if (g4alt_key(c) == key) return std::string("Alt-") + static_cast<char>(c);
    for (int c = '0'; c <= '9'; ++c)
        if (g4alt_key(c) == key) return std::string("Alt-") + static_cast<char>(c);
    return "";
}

} // namespace

int main() {
    // The mouse is no key: its reports are left out, as any unknown
    // sequence is, and the terminal keeps it for selecting text.
    plat_terminal_mouse(false);
    plat_terminal_start();
    w4init(5, 0, 0);
    w4clear(-1);

    const int keys = w4define(1, 2, 11, 38);
    w4border(w4double_border, 0x1E);
    w4title(0, -1, " Keys ", 0x1E);
    w4activate(keys);
    w4say(1, 2, "Press keys to see their codes.");
    w4say(2, 2, "F10 ends the demo.");

    const int log = w4define(1, 41, 11, 77);
    w4attribute(0x07);
    w4border(w4single_border, 0x07);
    w4title(0, -1, " Log ", 0x07);
    w4activate(log);

    static const char glyphs[] =
        "CP437: \x9C \x82 \xB0\xB1\xB2 \xC9\xCD\xBB \xDA\xC4\xBF \x01 \x03 \xE1";
    w4write_at(13, 2, glyphs, static_cast<int>(sizeof glyphs - 1), 0x0E);

    int count = 0;
    for (;;) {
        w4select(keys);
        w4cursor(-1, -1);
        const int key = g4key();
        char line[64];
        std::snprintf(line, sizeof line, "Last key: %04Xh %-12s", key & 0xFFFF,
                      key_name(key).c_str());
        w4say(5, 2, line);
        w4select(log);
        std::snprintf(line, sizeof line, "%3d  %04Xh  %-12s", ++count, key & 0xFFFF,
                      key_name(key).c_str());
        const int height = w4height(0);
        static int row = 0;
        if (row >= height) {
            w4scroll(1);
            row = height - 1;
        }
        w4say(row++, 1, line);
        if (key == K4_F10) break;
    }
    w4exit(0);
}
