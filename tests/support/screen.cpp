// Screens as literal text.
#include "screen.h"

#include "platform/console.h"
#include "platform/video.h"

std::string screen_shown(const std::string& screen_text) {
    std::string out, row;
    auto end_row = [&] {
        row.erase(row.find_last_not_of(' ') + 1);
        out += row + "\n";
        row.clear();
    };
    for (unsigned char c : screen_text) {
        if (c == '\n') {
            end_row();
            continue;
        }
        row += con_glyph(c);
    }
    end_row();
    return out;
}

std::string screen_now() {
    return screen_shown(plat_screen_text());
}

std::string screen_picture(const char* rows) {
    std::string s = rows;
    int n = 0;
    for (char c : s)
        n += c == '\n';
    for (; n < PLAT_ROWS; ++n)
        s += "\n";
    return s;
}
