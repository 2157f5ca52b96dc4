// Windows: the WindowRecord pool, the stacking list, drawing, screen copies
// and output routed to a DOS handle.
//
// Invariants relied on across this file:
// - Records live in a std::deque, so a WindowRecord* stays valid while the
//   window exists (the pool only grows at its end). Free records are chained
//   through `next`, newest first, and are reused before the pool grows.
// - Every defined window is in the stacking list, from bottom_ (its
//   previous is -1) to top_ (its next is -1).
// - A window's frame is its inner area plus one cell on each side when it
//   has a border. Screen copies (contents, beneath) hold the part of the
//   frame that lies on the screen, row by row, 2 bytes a cell; they are
//   reallocated whenever the frame changes.
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "dbase/error_hook.h"
#include "platform/exit.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/c4.h"
#include "toolkit/error.h"
#include "toolkit/g4key.h"

// The eight characters stand in the order draw_frame reads them: top, bottom, left and right
// edges, then the top left, top right, bottom left and bottom right corners. A border given to
// w4border needs the same layout.
const char w4double_border[9] = "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC";
const char w4single_border[9] = "\xC4\xC4\xB3\xB3\xDA\xBF\xC0\xD9";

namespace {

// Records added when w4define finds the free chain empty. A larger step costs memory, a smaller
// one makes growth more frequent, and neither changes the numbers handed out.
constexpr int kPoolGrowth = 5;

// The state shared by the window functions. Window numbers index the pool, and -1 stands for none
// in free_head, selected, top, bottom and screen.
struct Toolkit {
    std::deque<WindowRecord> pool;
    bool created = false;
    // Head of the chain of free records. The chain uses the same next field as the stacking list,
    // so a record may be in one of the two but never in both.
    int free_head = -1;
    int selected = -1;
    int top = -1;
    int bottom = -1;
    int screen = -1;
    // Defaults that w4define copies into a new record. Changing them later leaves windows that
    // already exist as they were.
    int exit_key1 = 27, exit_key2 = 3, exit_low = 0, exit_high = 0;
    // The first positive request wins; w4init ignores later ones.
    int requested_fields = 0, requested_items = 0;
};

Toolkit g;
// Kept outside Toolkit so that w4reset, which replaces the whole of g, leaves the registered
// routines in place.
std::vector<void (*)(int)> g_close_routines;

// The record of a defined window, or null (negative numbers included).
WindowRecord* find(int window) {
    // The upper bound is checked before indexing because callers may pass any number. A number
    // whose record has gone back to the free chain also gives null, so a closed window is refused
    // until its number is reused.
    if (window < 0 || window >= static_cast<int>(g.pool.size())) return nullptr;
    WindowRecord& r = g.pool[static_cast<size_t>(window)];
    return r.in_use ? &r : nullptr;
}

// As an argument: a negative number means the selected window.
WindowRecord* lookup(int window) {
    return find(window < 0 ? g.selected : window);
}

// A deque is not one contiguous block, so the number can't be had by subtracting pointers; the
// addresses are compared one by one.
int number_of(const WindowRecord* r) {
    for (size_t i = 0; i < g.pool.size(); ++i)
        if (&g.pool[i] == r) return static_cast<int>(i);
    return -1;
}

// New records are chained so that the lowest number is handed out first.
// Returns false (after reporting it) when memory runs out.
bool grow_pool(int count) {
    const int start = static_cast<int>(g.pool.size());
    try {
        g.pool.resize(g.pool.size() + static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        if (start == 0)
            report_error(DB_ERR_ALLOCATION, "h4create()");
        else
            report_error(DB_ERR_MEMORY);
        return false;
    }
    for (int i = start + count - 1; i >= start; --i) {
        g.pool[static_cast<size_t>(i)].next = g.free_head;
        g.free_head = i;
    }
    return true;
}

// --- The stacking list ---------------------------------------------------------

void unlink(int n) {
    // Neighbours are joined to each other first, and the ends of the list move when n was one of
    // them. The record's own links are cleared last because the earlier steps read them. The
    // caller must then link the window again or free its record, or walks of the list will miss
    // it.
    WindowRecord& r = g.pool[static_cast<size_t>(n)];
    if (r.previous >= 0) g.pool[static_cast<size_t>(r.previous)].next = r.next;
    if (r.next >= 0) g.pool[static_cast<size_t>(r.next)].previous = r.previous;
    if (g.bottom == n) g.bottom = r.next;
    if (g.top == n) g.top = r.previous;
    r.next = r.previous = -1;
}

// The window must not be in the list already: its old links are overwritten without mending its
// neighbours. In an empty list it becomes the top as well.
void link_bottom(int n) {
    WindowRecord& r = g.pool[static_cast<size_t>(n)];
    r.previous = -1;
    r.next = g.bottom;
    if (g.bottom >= 0) g.pool[static_cast<size_t>(g.bottom)].previous = n;
    g.bottom = n;
    if (g.top < 0) g.top = n;
}

// Mirror image of link_bottom, with the same need for an unlinked window. The window that was on
// top gets n as its next, so a walk from bottom to top still ends at -1.
void link_top(int n) {
    WindowRecord& r = g.pool[static_cast<size_t>(n)];
    r.next = -1;
    r.previous = g.top;
    if (g.top >= 0) g.pool[static_cast<size_t>(g.top)].next = n;
    g.top = n;
    if (g.bottom < 0) g.bottom = n;
}

// --- Frames and screen copies ---------------------------------------------------

struct Rect {
    int top, left, height, width;
};

// True once position and size are set. A width or height of 0 counts as known, which w4border can
// produce in a very small window, so code that divides by the size has to test for 0 itself.
bool known(const WindowRecord& r) {
    return r.top >= 0 && r.left >= 0 && r.width >= 0 && r.height >= 0;
}

// The border is a pointer, and being non-null is what adds the extra cells. An inner area of 8 by
// 18 at row 6, column 6 gives a frame of 10 by 20 at row 5, column 5.
Rect frame_of(const WindowRecord& r) {
    const int b = r.border ? 1 : 0;
    return {r.top - b, r.left - b, r.height + 2 * b, r.width + 2 * b};
}

// The part of a rectangle that lies on the screen.
Rect on_screen(Rect f) {
    // Works with inclusive last rows and columns. A rectangle with top -1 and height 5 covers rows
    // -1 to 3, so rows 0 to 3 remain and the height becomes 4. One wholly outside gives an empty
    // rectangle.
    const int t = std::max(f.top, 0), l = std::max(f.left, 0);
    const int b = std::min(f.top + f.height - 1, PLAT_ROWS - 1);
    const int rr = std::min(f.left + f.width - 1, PLAT_COLS - 1);
    if (b < t || rr < l) return {0, 0, 0, 0};
    return {t, l, b - t + 1, rr - l + 1};
}

int copy_bytes(const WindowRecord& r) {
    if (!known(r)) return PLAT_VIDEO_BYTES; // sized when the geometry is known
    Rect c = on_screen(frame_of(r));
    return c.height * c.width * 2;
}

// Counts the whole frame, cells off the screen included, so it can be larger than copy_bytes. It
// has to be called after each change of position, size or border.
void update_area(WindowRecord& r) {
    if (!known(r)) {
        r.area_bytes = 0;
        return;
    }
    const Rect f = frame_of(r);
    const long bytes = static_cast<long>(f.height) * f.width * 2;
    r.area_bytes = static_cast<int>(std::min<long>(bytes, 0x7FFFFFFF));
}

// Resizes the screen copies that exist to the frame's current size.
void reallocate_copies(WindowRecord& r) {
    // An empty vector means that no copy was asked for, so a requested copy must never shrink to
    // nothing. The minimum of 2 bytes keeps it non-empty even when no cell of the frame is on the
    // screen. The old image is dropped, since its rows no longer match the new frame.
    const size_t n = static_cast<size_t>(std::max(copy_bytes(r), 2));
    if (!r.contents.empty()) r.contents.assign(n, 0);
    if (!r.beneath.empty()) r.beneath.assign(n, 0);
}

// Packs the visible rows without gaps, while video memory has PLAT_COLS cells between rows.
// restore_frame computes the same rectangle, so a copy can be put back as long as the geometry
// hasn't changed in between.
void save_frame(const WindowRecord& r, std::vector<unsigned char>& buf) {
    const Rect c = on_screen(frame_of(r));
    const size_t row_bytes = static_cast<size_t>(c.width) * 2;
    buf.resize(std::max<size_t>(row_bytes * static_cast<size_t>(c.height), 2));
    const unsigned char* video = plat_video();
    for (int i = 0; i < c.height; ++i)
        std::memcpy(buf.data() + row_bytes * static_cast<size_t>(i),
                    video + ((c.top + i) * PLAT_COLS + c.left) * 2, row_bytes);
}

void restore_frame(const WindowRecord& r, const std::vector<unsigned char>& buf) {
    const Rect c = on_screen(frame_of(r));
    const size_t row_bytes = static_cast<size_t>(c.width) * 2;
    unsigned char* video = plat_video();
    for (int i = 0; i < c.height; ++i) {
        const size_t at = row_bytes * static_cast<size_t>(i);
        // A copy shorter than the frame ends the restore at the last complete row instead of
        // reading past the buffer.
        if (at + row_bytes > buf.size()) break;
        std::memcpy(video + ((c.top + i) * PLAT_COLS + c.left) * 2, buf.data() + at, row_bytes);
    }
}

void clear_frame(const WindowRecord& r) {
    const Rect f = frame_of(r);
    if (f.height <= 0 || f.width <= 0) return;
    plat_scroll(f.top, f.left, f.top + f.height - 1, f.left + f.width - 1, 0,
                static_cast<int>(r.attribute & 0xFF));
}

// One cell, ignored off the screen.
void put_cell(int row, int col, unsigned char ch, long attribute) {
    if (row < 0 || row >= PLAT_ROWS || col < 0 || col >= PLAT_COLS) return;
    unsigned char* cell = plat_video() + (row * PLAT_COLS + col) * 2;
    cell[0] = ch;
    cell[1] = static_cast<unsigned char>(attribute & 0xFF);
}

// Draws the border and title over an area that the caller has already cleared. Each cell goes
// through put_cell, so a frame partly off the screen is cut at the edges.
void draw_frame(const WindowRecord& r) {
    const Rect f = frame_of(r);
    if (r.border && f.height >= 2 && f.width >= 2) {
        const auto* b = reinterpret_cast<const unsigned char*>(r.border);
        const int bottom = f.top + f.height - 1, right = f.left + f.width - 1;
        // Both edge loops leave out the corners, which have characters of their own and are placed
        // afterwards.
        for (int c = f.left + 1; c < right; ++c) {
            put_cell(f.top, c, b[0], r.border_attribute);
            put_cell(bottom, c, b[1], r.border_attribute);
        }
        for (int row = f.top + 1; row < bottom; ++row) {
            put_cell(row, f.left, b[2], r.border_attribute);
            put_cell(row, right, b[3], r.border_attribute);
        }
        put_cell(f.top, f.left, b[4], r.border_attribute);
        put_cell(f.top, right, b[5], r.border_attribute);
        put_cell(bottom, f.left, b[6], r.border_attribute);
        put_cell(bottom, right, b[7], r.border_attribute);
    }
    if (r.title) {
        const int len = static_cast<int>(std::strlen(r.title));
        // Title positions count from the frame, not the inner area, so row 0 falls on the top
        // border. Column -1 centres: a title of 6 in a frame 20 wide starts at column 7. A title
        // that is too long starts at column 0 and is cut at the right edge.
        int col = r.title_column == -1 ? (f.width - len) / 2 : r.title_column;
        if (col < 0) col = 0;
        for (int i = 0; i < len && col + i < f.width; ++i)
            put_cell(f.top + r.title_row, f.left + col + i, static_cast<unsigned char>(r.title[i]),
                     r.title_attribute);
    }
}

// --- Handle windows ------------------------------------------------------------

void emit(const WindowRecord& r, const char* bytes, int n) {
    plat_write(r.handle, bytes, n);
}

// Turns a move to (row, column) into the byte stream of a handle window.
void handle_move(WindowRecord& r, int row, int column) {
    // A byte stream can't go back, so a move upwards or to the left begins a new page and counts
    // again from row 0, column 0. Staying at the same position sends nothing.
    if (row < r.row || (row == r.row && column < r.column)) {
        emit(r, "\f", 1);
        r.row = r.column = 0;
    }
    // From row 5, column 10 to row 7, column 3 this sends two line ends, each returning to column
    // 0, and then three blanks. The record's row and column must match what has been sent, or the
    // spacing goes wrong.
    for (; r.row < row; ++r.row) {
        emit(r, "\r\n", 2);
        r.column = 0;
    }
    static const std::string blanks(80, ' ');
    while (r.column < column) {
        const int n = std::min(column - r.column, 80);
        emit(r, blanks.data(), n);
        r.column += n;
    }
}

// Brings a position into the window: negatives become 0 and a column at or
// beyond the width moves down.
void normalise(const WindowRecord& r, int& row, int& column) {
    if (row < 0) row = 0;
    if (column < 0) column = 0;
    // With a width of 20, row 3, column 45 becomes row 5, column 5. A window without a width is
    // left alone, which also avoids dividing by zero.
    if (r.width > 0 && column >= r.width) {
        row += column / r.width;
        column %= r.width;
    }
}

// On the screen this just stores the position, with rows past the end wrapping to the top: row 12
// in a height of 10 becomes 2. A handle window has no such wrap, because its rows go on down the
// stream.
int move_to(WindowRecord& r, int row, int column) {
    normalise(r, row, column);
    if (r.handle != -1) {
        handle_move(r, row, column);
        return 0;
    }
    if (r.height > 0 && row >= r.height) row %= r.height;
    r.row = row;
    r.column = column;
    return 0;
}

// Clips at the two ends of video memory but not at the right edge of the screen, so a run that
// passes that edge goes on in the next screen row. An offset of -4 skips the first two characters
// and puts the third in cell 0.
void write_video(long offset, const char* text, int count, long attribute) {
    unsigned char* video = plat_video();
    // Only the cells inside video memory: from the first at offset 0 or
    // later to the last before its end.
    const long first = offset < 0 ? (-offset + 1) / 2 : 0;
    const long last = std::min<long>(count, (PLAT_VIDEO_BYTES - offset + 1) / 2);
    for (long i = first; i < last; ++i) {
        const long o = offset + 2 * i;
        video[o] = static_cast<unsigned char>(text[i]);
        video[o + 1] = static_cast<unsigned char>(attribute & 0xFF);
    }
}

// Does the writing for the text output calls. Screen text goes straight to video memory whether or
// not the window is shown or on top, and the contents copy doesn't follow; it is refreshed by
// w4activate, w4deactivate or w4retake.
int say(WindowRecord& r, int row, int column, const char* text, int count) {
    if (count < 0) count = 0;
    if (count > 0 && !text) return -1;
    normalise(r, row, column);
    // An empty text still moves the position, and for a handle window that can send line ends and
    // blanks.
    if (count == 0) return move_to(r, row, column);
    if (r.width <= 0 || (r.handle == -1 && r.height <= 0)) return -1;
    if (r.handle == -1) {
        // Text that wraps round the whole window more than once is
        // overwritten by its own end: skip whole rounds, which leave the
        // position where it was.
        const long area = static_cast<long>(r.width) * r.height;
        if (row >= r.height) row %= r.height;
        if (count > area) {
            // With an area of 200 and a count of 450, one round of 200 is skipped and 250
            // characters are written. Those still cover every cell and end in the same place.
            const long skip = (count - area) / area * area;
            text += skip;
            count -= static_cast<int>(skip);
        }
    }
    while (count > 0) {
        // Each pass writes up to the right edge of the window. In a width of 20, 30 characters
        // from column 15 go out as 5, 20 and 5, ending two rows down at column 5.
        const int piece = std::min(count, r.width - column);
        if (r.handle == -1) {
            if (row >= r.height) row %= r.height;
            const long offset = (static_cast<long>(r.top) + row) * PLAT_COLS * 2 +
                                (static_cast<long>(r.left) + column) * 2;
            write_video(offset, text, piece, r.attribute);
        } else {
            handle_move(r, row, column);
            emit(r, text, piece);
            // Records how far the line has been filled, so that handle_move sees the next piece on
            // a lower row and sends the line end before it.
            r.column += piece;
        }
        text += piece;
        count -= piece;
        column += piece;
        if (column >= r.width) {
            ++row;
            column = 0;
        }
    }
    // After text that exactly fills the last row of a screen window, the stored row equals the
    // height. It is wrapped by the next write, so callers of w4row can see a value one past the
    // last row.
    r.row = row;
    r.column = column;
    return 0;
}

WindowRecord* selected_record() {
    return lookup(-1);
}

} // namespace

// --- Set-up and windows -----------------------------------------------------

int w4init(int windows, int fields, int items) {
    if (fields > 0 && g.requested_fields == 0) g.requested_fields = fields;
    if (items > 0 && g.requested_items == 0) g.requested_items = items;
    if (g.created) return 0;
    g.created = true;
    if (!grow_pool(std::clamp(windows, 1, 1000))) return -1;
    db_set_error_hook(report_error_lines);
    db_set_wait_hook(lock_wait_box);
    db_set_notice_hook(report_notice_lines);
    w4printer_install();
    g.screen = w4define(0, 0, PLAT_ROWS - 1, PLAT_COLS - 1);
    return g.screen < 0 ? -1 : 0;
}

// Creates a window without showing it and selects it, so the border, title and copy calls that
// follow apply to it. Its number stays the same until it is closed and may then be given to
// another window.
int w4define(int top, int left, int bottom, int right) {
    w4init(10, 0, 0);
    if (g.free_head < 0 && !grow_pool(kPoolGrowth)) return -1;
    const int n = g.free_head;
    WindowRecord& r = g.pool[static_cast<size_t>(n)];
    // The rest of the free chain must be taken off before the record is reset, since the reset
    // wipes next.
    g.free_head = r.next;
    r = WindowRecord{};
    r.in_use = true;
    r.exit_key1 = g.exit_key1;
    r.exit_key2 = g.exit_key2;
    r.exit_low = g.exit_low;
    r.exit_high = g.exit_high;
    // Four times -1 leaves the geometry open; w4activate then gives the window the whole screen.
    if (top == -1 && left == -1 && bottom == -1 && right == -1) {
        r.top = r.left = r.width = r.height = -1;
    } else {
        // An end that lies before its start means up to the edge of the screen. Both ends are
        // inclusive, so rows 5 to 14 make a height of 10.
        if (bottom < top) bottom = PLAT_ROWS - 1;
        if (right < left) right = w4screen_columns() - 1;
        r.top = top;
        r.left = left;
        r.width = right - left + 1;
        r.height = bottom - top + 1;
    }
    update_area(r);
    link_bottom(n);
    g.selected = n;
    return n;
}

// A negative number just asks which window is selected. Selecting doesn't show or raise the
// window; it decides where output and the settings calls go.
int w4select(int window) {
    const int previous = g.selected;
    if (window < 0) return previous;
    if (!lookup(window)) return -1;
    g.selected = window;
    return previous;
}

// Shows a window or raises it to the top. The window losing the top place is saved at that moment
// if it keeps a contents copy, which is what lets it be redrawn later. A raised window without
// such a copy comes up with a cleared area and a new frame.
int w4activate(int window) {
    WindowRecord* r = lookup(window);
    if (!r) return -1;
    const int n = number_of(r);
    // A window routed to a handle has no place on the screen, so there is nothing to show and its
    // active flag stays unset.
    if (r->handle != -1) return 0;
    if (r->active && g.top == n) return 0;
    // 1. The image of the window on top, before it is covered.
    if (WindowRecord* t = find(g.top); t && g.top != n && t->active && !t->contents.empty())
        save_frame(*t, t->contents);
    // 2. A window still without geometry takes the whole screen.
    if (!known(*r)) {
        // The inner area starts one cell in when there is a border, so that the frame, not the
        // inner area, fills the screen. The copies are resized here, before the steps below use
        // them.
        const int b = r->border ? 1 : 0;
        r->top = b;
        r->left = b;
        r->height = PLAT_ROWS - 2 * b;
        r->width = w4screen_columns() - 2 * b;
        update_area(*r);
        reallocate_copies(*r);
    }
    // 3. The screen under it. A window that is shown already (only covered)
    // keeps what was under it when it first came up.
    if (!r->beneath.empty() && !r->active) save_frame(*r, r->beneath);
    // 4. Its image, or a fresh frame.
    if (!r->contents.empty() && r->active) {
        restore_frame(*r, r->contents);
    } else {
        clear_frame(*r);
        draw_frame(*r);
    }
    // 5. Shown, on top.
    r->active = 1;
    // Moving to the end of the list records that the window now covers the others; the repainting
    // in w4deactivate follows this order.
    unlink(n);
    link_top(n);
    return 0;
}

// Takes a window off the screen but keeps it defined. When it is on top and has a copy of what was
// beneath, that copy is put back; otherwise its area is cleared and the other windows are
// repainted from their own copies.
int w4deactivate(int window) {
    WindowRecord* r = lookup(window);
    if (!r) return -1;
    const int n = number_of(r);
    if (!r->active) return 0;
    if (WindowRecord* t = find(g.top); t && t->active && !t->contents.empty())
        save_frame(*t, t->contents);
    // Must be read before the list changes, because unlink moves the top to the window below.
    const bool was_top = g.top == n;
    r->active = 0;
    unlink(n);
    link_bottom(n);
    if (was_top && !r->beneath.empty()) {
        restore_frame(*r, r->beneath);
    } else {
        clear_frame(*r);
        // From bottom to top, so that where windows overlap the higher one is painted last and
        // ends up visible. The window being hidden is in the list too, but its active flag is
        // already 0 and it is passed over.
        for (int w = g.bottom; w >= 0; w = g.pool[static_cast<size_t>(w)].next) {
            const WindowRecord& s = g.pool[static_cast<size_t>(w)];
            if (s.active && !s.contents.empty()) restore_frame(s, s.contents);
        }
    }
    // Output then goes to the window now on top, whichever was selected before. Callers that want
    // another selection must restore it afterwards, as w4notice_end does.
    if (WindowRecord* t = find(g.top); t && t->active) g.selected = g.top;
    return 0;
}

// Frees the record without touching the screen, so a visible window has to be deactivated first if
// its image is to go. A handle it still holds is closed with it.
int w4close(int window) {
    WindowRecord* r = lookup(window);
    if (!r) return -1;
    const int n = number_of(r);
    // The routines run while the record is still complete, so they can look the window up. Going
    // through a copy of the list lets a routine register another one without disturbing the loop.
    for (auto routine : std::vector<void (*)(int)>(g_close_routines))
        routine(n);
    if (r->handle != -1) plat_close_handle(r->handle);
    // Comes before the reset, which would lose the links needed to close the gap in the list.
    unlink(n);
    *r = WindowRecord{};
    r->next = g.free_head;
    g.free_head = n;
    if (g.selected == n) g.selected = g.top;
    if (g.screen == n) g.screen = -1;
    return 0;
}

// The border is taken out of the window's own area, so the frame keeps the outline the window had.
// A window of 10 by 20 at row 5, column 5 gets an inner area of 8 by 18 at row 6, column 6. The
// characters are not copied, so they must stay valid while the window uses them. Nothing is drawn
// until the window is activated.
int w4border(const char* characters, long attribute) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (known(*r)) {
        if (r->border) { // back to the full area first
            r->top -= 1;
            r->left -= 1;
            r->width += 2;
            r->height += 2;
        }
        if (characters) {
            r->top += 1;
            r->left += 1;
            r->width = std::max(r->width - 2, 0);
            r->height = std::max(r->height - 2, 0);
        }
    }
    r->border = characters;
    r->border_attribute = attribute;
    update_area(*r);
    reallocate_copies(*r);
    return 0;
}

// Keeps the pointer, not a copy of the text, which must therefore outlive its use by the window.
// The title appears when the frame is next drawn.
int w4title(int row, int column, const char* text, long attribute) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    r->title_row = row;
    r->title_column = column;
    r->title = text;
    r->title_attribute = attribute;
    return 0;
}

// Makes the beneath copy non-empty, which is the sign for w4activate to save the screen there. It
// has to be called before the window is shown: for one already active, w4activate no longer takes
// that copy.
int w4popup() {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    r->beneath.assign(static_cast<size_t>(std::max(copy_bytes(*r), 2)), 0);
    return 0;
}

// Asks for a contents copy in the same way. It starts as zeros and gets a real image from
// w4retake, or when the window is hidden from the top or loses the top place.
int w4retain() {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    r->contents.assign(static_cast<size_t>(std::max(copy_bytes(*r), 2)), 0);
    return 0;
}

// Refreshes the contents copy from the screen as it is now. The window should be uncovered, since
// whatever lies over its frame would be saved as its own.
int w4retake(int window) {
    WindowRecord* r = find(window);
    if (!r || r->contents.empty() || !r->active || r->handle != -1) return -1;
    save_frame(*r, r->contents);
    return 0;
}

namespace {

// w4width and w4height: the selected window's width or height, set first
// when n is positive and differs (its area and saved copies follow).
int window_size(int WindowRecord::*size, int n) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (n > 0 && n != r->*size) {
        r->*size = n;
        update_area(*r);
        reallocate_copies(*r);
    }
    return r->*size;
}

} // namespace

int w4width(int n) {
    return window_size(&WindowRecord::width, n);
}

int w4height(int n) {
    return window_size(&WindowRecord::height, n);
}

// --- Output -----------------------------------------------------------------

int w4clear(int row) {
    if (row < 0) {
        plat_scroll(0, 0, PLAT_ROWS - 1, PLAT_COLS - 1, 0, static_cast<int>(W4_CLEAR_ATTRIBUTE));
        return 0;
    }
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (r->handle == -1 && known(*r) && row < r->height && r->width > 0)
        plat_scroll(r->top + row, r->left, r->top + r->height - 1, r->left + r->width - 1, 0,
                    static_cast<int>(r->attribute & 0xFF));
    r->row = row;
    r->column = 0;
    return 0;
}

int w4say(int row, int column, const char* text) {
    return w4say_n(row, column, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

int w4say_n(int row, int column, const char* text, int count) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    return say(*r, row, column, text, count);
}

int w4say_attr(int row, int column, const char* text, int count, long attribute) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    const long saved = r->attribute;
    r->attribute = attribute;
    const int rc = say(*r, row, column, text, count);
    r->attribute = saved;
    return rc;
}

int w4say_int(int row, int column, int value, int width) {
    char buffer[18];
    // The sign of the width is handed on to c4long_text, while its size is held to the buffer.
    // Bounding a negative width before negating it avoids overflow at the smallest int: -25 gives
    // 18 and is passed on as -18.
    int w = std::min(width < 0 ? -std::max(width, -18) : width, 18);
    c4long_text(value, buffer, width < 0 ? -w : w);
    return w4say_n(row, column, buffer, w);
}

int w4say_long(int row, int column, long value, int width) {
    char buffer[40];
    int w = std::min(width < 0 ? -std::max(width, -40) : width, 40);
    c4long_text(value, buffer, width < 0 ? -w : w);
    return w4say_n(row, column, buffer, w);
}

int w4say_double(int row, int column, double value, int width, int decimals) {
    const char* text = c4double_text(value, width, decimals);
    return w4say_n(row, column, text, static_cast<int>(std::strlen(text)));
}

int w4say_centred(int row, const char* text) {
    WindowRecord* r = selected_record();
    if (!r || !text) return -1;
    const int len = static_cast<int>(std::strlen(text));
    // A width of 20 and a text of 5 give column 7. A text wider than the window gives a negative
    // column, which say turns into 0 before wrapping the text.
    return say(*r, row, (r->width - len) / 2, text, len);
}

int w4say_here(const char* text) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    return say(*r, r->row, r->column, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

int w4repeat(int row, int column, int character, int count) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (count <= 0) return say(*r, row, column, "", 0);
    if (r->handle == -1 && r->width > 0 && r->height > 0) {
        // Past one round of the window only where it ends matters.
        const long area = static_cast<long>(r->width) * r->height;
        // With an area of 200, a count of 1050 becomes 250: one full round to fill the window and
        // 50 more, which stops at the same cell as the full count.
        if (count > area) count = static_cast<int>(area + count % area);
    }
    const std::string chunk(256, static_cast<char>(character));
    int rc = say(*r, row, column, chunk.data(), std::min(count, 256));
    // Later chunks continue from the position say left behind. A count of 600 is written as 256,
    // 256 and 88, stopping early if a write fails.
    for (count -= 256; rc == 0 && count > 0; count -= 256)
        rc = say(*r, r->row, r->column, chunk.data(), std::min(count, 256));
    return rc;
}

int w4position(int row, int column) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    return move_to(*r, row, column);
}

// Sets the position without wrapping it and, for a handle window, without sending anything.
// w4position is the call that really moves the output.
int w4goto(int row, int column) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    r->row = std::max(row, 0);
    r->column = std::max(column, 0);
    return 0;
}

int w4row() {
    WindowRecord* r = selected_record();
    return r ? r->row : -1;
}

int w4col() {
    WindowRecord* r = selected_record();
    return r ? r->column : -1;
}

long w4attribute(long attribute) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (attribute >= 0) r->attribute = attribute;
    return r->attribute;
}

int w4cursor(int row, int column) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    // A negative row or column parks the cursor off the screen. (Taking
    // row 24 of the window, as the BIOS call was given, hid it only when the
    // window's left edge was column 0; elsewhere it showed the cursor.)
    if (row < 0 || column < 0) {
        plat_cursor(-1, -1);
        return 0;
    }
    plat_cursor((r->top + row) & 0xFF, (r->left + column) & 0xFF);
    return 0;
}

int w4cursor_shape(int start, int end) {
    plat_cursor_shape(start, end);
    return 0;
}

// Passing -1 returns the window to the screen, and a lower value just asks. The earlier handle is
// returned and not closed, so it is the caller's again.
int w4handle(int handle) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    const int previous = r->handle;
    if (handle >= -1) r->handle = handle;
    return previous;
}

int w4eject() {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (r->handle != -1) emit(*r, "\f", 1);
    r->row = r->column = 0;
    return 0;
}

int w4scroll(int lines) {
    WindowRecord* r = selected_record();
    if (!r) return -1;
    if (lines == 0 || r->handle != -1 || !known(*r) || r->height <= 0 || r->width <= 0) return 0;
    // A scroll by the full height or more leaves no old row, and plat_scroll takes 0 lines as a
    // request to clear the area.
    if (lines >= r->height || lines <= -r->height) lines = 0; // a clear
    plat_scroll(r->top, r->left, r->top + r->height - 1, r->left + r->width - 1, lines,
                static_cast<int>(r->attribute & 0xFF));
    return 0;
}

// Takes screen coordinates and ignores windows altogether: no selection, wrapping or position is
// involved.
int w4write_at(int row, int column, const char* text, int count, long attribute) {
    if (!text || count <= 0) return 0;
    const long offset = static_cast<long>(row) * PLAT_COLS * 2 + static_cast<long>(column) * 2;
    write_video(offset, text, count, attribute);
    return 0;
}

// Saves the inner area without the border, so the buffer needs width times height times 2 bytes;
// 10 rows of 20 take 400. Cells off the screen keep their place in the buffer but aren't written,
// and w4restore_area skips the same ones.
int w4save_area(int window, unsigned char* buffer) {
    WindowRecord* r = lookup(window);
    if (!r || !buffer) return -1;
    if (!known(*r)) return 0;
    const unsigned char* video = plat_video();
    for (int i = 0; i < r->height; ++i)
        for (int j = 0; j < r->width; ++j) {
            const int row = r->top + i, col = r->left + j;
            if (row >= PLAT_ROWS || col >= PLAT_COLS) continue;
            std::memcpy(buffer + (static_cast<size_t>(i) * r->width + j) * 2,
                        video + (row * PLAT_COLS + col) * 2, 2);
        }
    return 0;
}

int w4restore_area(int window, const unsigned char* buffer) {
    WindowRecord* r = lookup(window);
    if (!r || !buffer) return -1;
    if (!known(*r)) return 0;
    unsigned char* video = plat_video();
    for (int i = 0; i < r->height; ++i)
        for (int j = 0; j < r->width; ++j) {
            const int row = r->top + i, col = r->left + j;
            if (row >= PLAT_ROWS || col >= PLAT_COLS) continue;
            std::memcpy(video + (row * PLAT_COLS + col) * 2,
                        buffer + (static_cast<size_t>(i) * r->width + j) * 2, 2);
        }
    return 0;
}

void w4exit(int code) {
    if (g.screen >= 0) {
        w4select(g.screen);
        w4cursor(23, 0);
    }
    plat_refresh();
    plat_exit(code);
}

int w4notice_lines(const char* const* texts, int count) {
    if (count < 1 || !texts[0]) return -1;
    const char* const* lines = texts + 1;
    int n = count;
    static const char* const kNoTitle = "";
    if (count == 1) { // one text: the line, under no title
        lines = texts;
        texts = &kNoTitle;
        n = 2;
    }
    int w = static_cast<int>(std::strlen(texts[0]));
    for (int i = 0; i < n - 1; ++i)
        w = std::max(w, static_cast<int>(std::strlen(lines[i])));
    w = std::min(w, w4screen_columns() - 6); // the box stays on the screen
    const int top = std::max((PLAT_ROWS - n - 3) / 2, 0);
    const int left = (w4screen_columns() - w - 5) / 2;
    const int previous = w4select(-1);
    const int box = w4define(top, left, top + n + 2, left + w + 5);
    if (box < 0) return -1;
    w4title(0, -1, texts[0], 0x0F);
    w4border(w4double_border, 0x07);
    w4popup();
    plat_cursor(-1, -1);
    w4activate(box);
    for (int i = 0; i < n - 1; ++i) {
        const int len = std::min(static_cast<int>(std::strlen(lines[i])), w);
        w4say_n(i + 1, 2, lines[i], len);
    }
    if (previous >= 0) w4select(previous);
    // A notice stays up while work goes on without a key wait: it is sent
    // to the terminal now, not when the next key is read.
    plat_refresh();
    return box;
}

void w4notice_end(int box) {
    if (box < 0) return;
    // Remembered because both hiding and closing can change the selection. If the box itself was
    // selected, the choice made by those calls stands.
    const int previous = w4select(-1);
    w4deactivate(box);
    w4close(box);
    if (previous >= 0 && previous != box) w4select(previous);
}

namespace {

// The state of one wait, from w4wait_begin to w4wait_end. The shown flag is separate from box
// because a wait goes on even when its box couldn't be made.
struct WaitNotice {
    bool shown = false;
    int box = -1;
    int previous = -1;
    int cursor_row = -1, cursor_col = -1;
    std::vector<int> typed; // keys other than Esc typed during the wait
};
WaitNotice g_wait;

} // namespace

void w4wait_begin(const char* const* texts, int count) {
    // Waits don't nest: one still open is ended first, which removes its box and gives back its
    // keys.
    w4wait_end();
    g_wait.shown = true;
    g_wait.previous = w4select(-1);
    // The cursor is read before the box is made, because w4notice_lines moves it off the screen.
    g_wait.cursor_row = plat_cursor_row();
    g_wait.cursor_col = plat_cursor_col();
    g_wait.box = w4notice_lines(texts, count); // -1: the wait goes on unseen
    plat_refresh();
}

// Meant to be called between w4wait_begin and w4wait_end. It reads the keys already waiting and
// returns at once. Esc is used up, keys typed before it are held for w4wait_end, and those after
// it stay unread.
bool w4wait_esc() {
    // Bringing the screen up to date also lets a signal that ends the
    // program take effect during the wait, as it does at every key wait.
    plat_refresh();
    while (plat_key_ready()) {
        const int key = g4key();
        if (key == K4_ESC) return true;
        g_wait.typed.push_back(key);
    }
    return false;
}

// Does nothing when no wait is open, so it can be called twice. The box goes first, then the
// selection and cursor from before the wait return, and last the held keys are given back for
// normal input to read.
void w4wait_end() {
    if (!g_wait.shown) return;
    if (g_wait.box >= 0) {
        w4notice_end(g_wait.box);
        if (g_wait.previous >= 0) w4select(g_wait.previous);
        plat_cursor(g_wait.cursor_row, g_wait.cursor_col);
        plat_refresh();
    }
    plat_unread_keys(g_wait.typed);
    g_wait = WaitNotice{};
}

// Shows the box until one key has been read and returns that key, or -1 when the box can't be
// made.
int w4alert_lines(const char* const* texts, int count) {
    if (count < 1 || !texts[0]) return -1;
    const int box = w4notice_lines(texts, count);
    if (box < 0) return -1;
    const int key = g4key();
    w4notice_end(box);
    return key;
}

// --- For the menu and entry-field modules, the error window and tests ---------

WindowRecord* w4record(int window) {
    // Unlike lookup, a negative number gives null here and doesn't mean the selected window, so a
    // walk along next ends cleanly at -1.
    return window < 0 ? nullptr : lookup(window);
}

int w4next_window(int window) {
    const WindowRecord* r = w4record(window);
    return r ? r->next : -1;
}

int w4active(int window) {
    const WindowRecord* r = w4record(window);
    return r ? r->active : -1;
}

int w4top_window() {
    return g.top;
}
int w4bottom_window() {
    return g.bottom;
}
int w4screen_window() {
    return g.screen;
}
int w4mouse_row() {
    return plat_mouse_row();
}
int w4mouse_col() {
    return plat_mouse_col();
}

bool w4clicked(int window, int* row, int* col) {
    const WindowRecord* r = lookup(window);
    if (!r || !known(*r)) return false;
    const int y = plat_mouse_row() - r->top, x = plat_mouse_col() - r->left;
    if (y < 0 || y >= r->height || x < 0 || x >= r->width) return false;
    *row = y;
    *col = x;
    return true;
}

int w4screen_columns() {
    return PLAT_COLS;
}

void w4set_default_exit_keys(int key1, int key2, int low, int high) {
    g.exit_key1 = key1;
    g.exit_key2 = key2;
    g.exit_low = low;
    g.exit_high = high;
}

void w4default_exit_keys(int* key1, int* key2, int* low, int* high) {
    if (key1) *key1 = g.exit_key1;
    if (key2) *key2 = g.exit_key2;
    if (low) *low = g.exit_low;
    if (high) *high = g.exit_high;
}

int w4requested_fields() {
    return g.requested_fields;
}
int w4requested_items() {
    return g.requested_items;
}

// Registering a routine again has no effect, so a module may do it at each start without being
// called twice for one window.
void w4on_close(void (*routine)(int window)) {
    if (!routine) return;
    if (std::find(g_close_routines.begin(), g_close_routines.end(), routine) ==
        g_close_routines.end())
        g_close_routines.push_back(routine);
}

void w4reset() {
    for (size_t i = 0; i < g.pool.size(); ++i)
        if (g.pool[i].in_use)
            for (auto routine : g_close_routines)
                routine(static_cast<int>(i));
    g = Toolkit{};
    // The engine's errors go back to its default report, unless a test has
    // put a hook of its own there.
    DbErrorHook previous = db_set_error_hook(nullptr);
    if (previous != report_error_lines) db_set_error_hook(previous);
    DbWaitHook previous_wait = db_set_wait_hook(nullptr);
    if (previous_wait != lock_wait_box) db_set_wait_hook(previous_wait);
    DbNoticeHook previous_notice = db_set_notice_hook(nullptr);
    if (previous_notice != report_notice_lines) db_set_notice_hook(previous_notice);
}
