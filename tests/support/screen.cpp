// Screens as literal text.
#include "screen.h"

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/video.h"

std::string screen_shown(const std::string& screen_text) {
    std::string out, row;
    // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
    // is erased and only its newline remains.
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
        row += plat_cp437_glyph(c);
    }
    // Rows are closed by the newline that follows them; this closes the last one, so text that
    // itself ends in a newline gains an extra empty line.
    end_row();
    return out;
}

std::string screen_now() {
    return screen_shown(plat_screen_text());
}

std::string screen_now_on(int rows) {
    return screen_shown(plat_screen_text_on(rows));
}

std::string screen_now_on_masked(int rows, int row, int column, int count) {
    std::string raw = plat_screen_text_on(rows);
    // Masks the raw text, where a cell is one byte, because a glyph may take several bytes once
    // shown. Each row is PLAT_COLS cells and a newline: with 80 columns, row 2, column 61 is
    // offset 2 * 81 + 61 = 223.
    raw.replace(static_cast<size_t>(row * (PLAT_COLS + 1) + column), static_cast<size_t>(count),
                static_cast<size_t>(count), '#');
    return screen_shown(raw);
}

namespace {

// Shared with the hook, which takes no arguments and so has no other way to get the row count or
// hand back its screens.
std::vector<std::string> g_waits;
int g_wait_rows = 25;

void keep_wait_screen() {
    const bool options = plat_screen_row(2).find("Unused Memory left") != std::string::npos;
    g_waits.push_back(options ? screen_now_on_masked(g_wait_rows, 2, 61, 6)
                              : screen_now_on(g_wait_rows));
}

} // namespace

std::vector<std::string> screens_at_key_waits(void (*run)(), const std::vector<int>& keys,
                                              int rows) {
    g_waits.clear();
    g_wait_rows = rows;
    plat_video_reset();
    plat_script_clear();
    plat_script_keys(keys);
    // Set after the reset and the key script, just before the run, and taken off after it so that
    // later key waits add nothing.
    plat_set_key_wait_hook(keep_wait_screen);
    run();
    plat_set_key_wait_hook(nullptr);
    std::vector<std::string> out;
    out.swap(g_waits);
    return out;
}

std::string screen_now_masked(int row, int column, int count) {
    std::string raw = plat_screen_text();
    raw.replace(static_cast<size_t>(row * (PLAT_COLS + 1) + column), static_cast<size_t>(count),
                static_cast<size_t>(count), '#');
    return screen_shown(raw);
}

std::string screen_picture(const char* rows) {
    return screen_picture_on(PLAT_ROWS, rows);
}

std::string screen_picture_on(int count, const char* rows) {
    std::string s = rows;
    int n = 0;
    for (char c : s)
        n += c == '\n';
    // Counts newlines, not rows: "\nab\n" has 2, so a count of 25 adds 23. A picture that already
    // has enough is returned unchanged.
    for (; n < count; ++n)
        s += "\n";
    return s;
}

const std::map<int, char>& menu_colours() {
    // The high hex digit is the background and the low one the foreground: 0x1E is yellow (E) on
    // blue (1).
    static const std::map<int, char> letters = {{0x1E, 'b'}, {0x07, '.'}, {0x0F, 'T'},
                                                {0x0E, 'i'}, {0x16, 'k'}, {0x70, 'H'}};
    return letters;
}

std::string screen_attribute_letters(const std::map<int, char>& letters) {
    std::string out;
    for (int r = 0; r < PLAT_ROWS; ++r) {
        for (int c = 0; c < PLAT_COLS; ++c) {
            const auto it = letters.find(plat_screen_attr(r, c));
            out += it == letters.end() ? '?' : it->second;
        }
        out += '\n';
    }
    return out;
}
