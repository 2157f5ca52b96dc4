// Video memory, the hardware cursor and the BIOS scroll service.
//
// The buffer is plain memory; the terminal backend reads it on
// plat_refresh(). All writes here are clipped to the 25x80 screen.
#include "platform/video.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"

namespace {

// The cell at row r, column c starts at byte (r * 80 + c) * 2, with its attribute in the next
// byte: row 1, column 2 is at 164 and 165.
unsigned char g_video[PLAT_VIDEO_BYTES];
int g_cursor_row = 0, g_cursor_col = 0;
int g_shape_start = 6, g_shape_end = 7;
int g_bells = 0;
void (*g_refresh_hook)() = nullptr;

// Blanks the screen during static initialization, before main, since zeroed memory would hold
// attribute 00h, black on black. Anything another file's static initializer draws before this runs
// is lost.
struct InitVideo {
    InitVideo() { plat_video_reset(); }
} g_init_video;

} // namespace

unsigned char* plat_video() {
    return g_video;
}

// The position is stored unchecked on purpose: an off-screen one is how callers hide the cursor,
// and plat_cursor_visible() does the range test.
void plat_cursor(int row, int col) {
    g_cursor_row = row;
    g_cursor_col = col;
}

int plat_cursor_row() {
    return g_cursor_row;
}
int plat_cursor_col() {
    return g_cursor_col;
}

bool plat_cursor_visible() {
    return g_cursor_row >= 0 && g_cursor_row < PLAT_ROWS && g_cursor_col >= 0 &&
           g_cursor_col < PLAT_COLS && (g_shape_start & 0x20) == 0;
}

void plat_cursor_shape(int start, int end) {
    g_shape_start = start;
    g_shape_end = end;
}

int plat_cursor_shape_start() {
    return g_shape_start;
}
int plat_cursor_shape_end() {
    return g_shape_end;
}

bool plat_colour_wanted() {
    const char* no = std::getenv("NO_COLOR");
    return !no || !*no;
}

void plat_bell() {
    ++g_bells;
    backend::bell();
}

int plat_bell_count() {
    return g_bells;
}

void plat_refresh() {
    // The hook runs before the backend, so whatever it changes in video memory is part of the same
    // refresh.
    if (g_refresh_hook) g_refresh_hook();
    backend::refresh();
}

void plat_set_refresh_hook(void (*hook)()) {
    g_refresh_hook = hook;
}

void plat_scroll(int top, int left, int bottom, int right, int lines, int attr) {
    // Clipping comes before the height is taken, so the line count is compared with the visible
    // part: rows 20 to 30 become 20 to 24, and a count of 5 already clears them.
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, PLAT_ROWS - 1);
    right = std::min(right, PLAT_COLS - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int width = right - left + 1;
    const unsigned char a = static_cast<unsigned char>(attr);
    auto cell = [](int r, int c) { return g_video + (r * PLAT_COLS + c) * 2; };
    auto blank_row = [&](int r) {
        for (int c = left; c <= right; ++c) {
            cell(r, c)[0] = ' ';
            cell(r, c)[1] = a;
        }
    };
    // After this test the count is between 1 and height - 1 in either direction, so the copies
    // below stay inside the rectangle and negating it cannot overflow.
    if (lines == 0 || lines >= height || lines <= -height) {
        for (int r = top; r <= bottom; ++r)
            blank_row(r);
        return;
    }
    if (lines > 0) {
        // Goes from the top down so that each row is read before it is overwritten. For rows 0 to
        // 4 and 2 lines, 2 goes to 0, 3 to 1 and 4 to 2, then 3 and 4 are blanked.
        for (int r = top; r + lines <= bottom; ++r)
            std::memmove(cell(r, left), cell(r + lines, left), width * 2);
        for (int r = bottom - lines + 1; r <= bottom; ++r)
            blank_row(r);
    } else {
        const int n = -lines;
        // Scrolling down needs the opposite order: with rows 0 to 4 and n = 2, 2 goes to 4, 1 to 3
        // and 0 to 2, then 0 and 1 are blanked.
        for (int r = bottom; r - n >= top; --r)
            std::memmove(cell(r, left), cell(r - n, left), width * 2);
        for (int r = top; r < top + n; ++r)
            blank_row(r);
    }
}

namespace {

// A row shows nothing to read (see plat_fold_row).
bool bare_row(int row) {
    if (plat_cursor_visible() && g_cursor_row == row) return false;
    for (int c = 0; c < PLAT_COLS; ++c) {
        const unsigned char ch = g_video[(row * PLAT_COLS + c) * 2];
        const unsigned char attr = g_video[(row * PLAT_COLS + c) * 2 + 1];
        if (ch == ' ' || ch == 0x00 || ch == 0xFF) {
            // The mask drops the blink bit, so F0h counts as light grey just as 70h does. Only
            // blank cells get this test; a frame character passes in any attribute.
            if (((attr >> 4) & 0x07) == 0x07) return false; // a field or the bar
        } else if (ch < 0xB3 || ch > 0xDA) {
            return false;
        }
    }
    return true;
}

} // namespace

int plat_fold_row() {
    for (int r = PLAT_ROWS - 1; r >= 0; --r)
        if (bare_row(r)) return r;
    return 0;
}

int plat_terminal_row(int row, int rows) {
    if (rows >= PLAT_ROWS || row < 0) return row;
    // The fold is worked out afresh on each call, so a write to video memory or a cursor move can
    // change the mapping. With the fold at 20, row 19 stays 19, 20 gives -1 and 21 gives 20.
    const int fold = plat_fold_row();
    if (row == fold) return -1;
    return row < fold ? row : row - 1;
}

int plat_screen_row_at(int terminal_row, int rows) {
    if (rows >= PLAT_ROWS || terminal_row < 0) return terminal_row;
    // Undoes plat_terminal_row() while the screen is unchanged: with the fold at 20, terminal row
    // 20 is screen row 21.
    return terminal_row < plat_fold_row() ? terminal_row : terminal_row + 1;
}

std::string plat_screen_text_on(int rows) {
    if (rows >= PLAT_ROWS) return plat_screen_text();
    const int fold = plat_fold_row();
    std::string s;
    // A flag rather than a test for r == 0, because the fold can be row 0 and row 1 then comes
    // first.
    bool first = true;
    for (int r = 0; r < PLAT_ROWS; ++r) {
        if (r == fold) continue;
        if (!first) s += '\n';
        s += plat_screen_row(r);
        first = false;
    }
    return s;
}

std::string plat_screen_row(int row) {
    std::string s;
    // A row off the screen gives an empty string, not 80 blanks.
    if (row < 0 || row >= PLAT_ROWS) return s;
    s.resize(PLAT_COLS);
    for (int c = 0; c < PLAT_COLS; ++c)
        s[c] = static_cast<char>(g_video[(row * PLAT_COLS + c) * 2]);
    return s;
}

std::string plat_screen_text() {
    std::string s;
    for (int r = 0; r < PLAT_ROWS; ++r) {
        if (r) s += '\n';
        s += plat_screen_row(r);
    }
    return s;
}

int plat_screen_attr(int row, int col) {
    if (row < 0 || row >= PLAT_ROWS || col < 0 || col >= PLAT_COLS) return -1;
    return g_video[(row * PLAT_COLS + col) * 2 + 1];
}

// The cursor's shape, the bell count and the refresh hook keep their values.
void plat_video_reset() {
    for (int i = 0; i < PLAT_ROWS * PLAT_COLS; ++i) {
        g_video[i * 2] = ' ';
        g_video[i * 2 + 1] = 0x07;
    }
    g_cursor_row = 0;
    g_cursor_col = 0;
}
