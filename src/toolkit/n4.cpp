// Menu items and layouts: the MenuItem pool, the item and window setters,
// n4find, the three layouts (box, bar, bar with pull-down boxes) and the two
// help lines. The loop that runs a menu is in n4activate.cpp.
//
// The pool is created on the first item: with the item count given to
// w4init (growing by 15) when there was one, else with 20 records (growing
// by 20). Free records are chained through `next`; a freed record is the
// first to be reused. w4close frees a window's items through the routine
// registered with w4on_close.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/video.h"
#include "toolkit/error.h"
#include "toolkit/g4key.h"
#include "toolkit/n4_internal.h"
#include "toolkit/w4_internal.h"

namespace {

// Item numbers are 16-bit values.
constexpr int ITEM_LIMIT = 32767;

// Item numbers are indexes into `records`, and `used` runs parallel to it: 1 for an item in use, 0
// for a record on the free list. The two must grow together, as add_records does.
struct ItemPool {
    std::deque<MenuItem> records; // a deque: records never move as it grows
    std::vector<char> used;
    // First record of the free list, -1 when the list is empty.
    int free_head = -1;
    int grow = 0;
    bool created = false;
};

ItemPool& pool() {
    static ItemPool p;
    return p;
}

// Counts, by window number, how often close_window_items has run for that window. Two differing
// readings through n4::close_count tell a caller that the items were released in between, even if
// the window number is in use again.
std::vector<unsigned>& closes() {
    static std::vector<unsigned> c;
    return c;
}

N4KeyRoutine key_routine = nullptr;

struct HelpLine {
    int row = 24;
    int column = 0;
};
HelpLine menu_help, field_help;

// Length of the help text last written at each screen position. The menu
// and the field help lines share row 24, column 0 by default, so what one
// shows there the other must blank.
std::map<std::pair<int, int>, int>& shown_at() {
    // A position not written before gets length 0 from the map, so nothing is blanked there.
    static std::map<std::pair<int, int>, int> shown;
    return shown;
}

// Adds `count` free records at the end of the pool, lowest number first.
bool add_records(int count) {
    ItemPool& p = pool();
    int size = static_cast<int>(p.records.size());
    // Cuts the growth to what item numbers allow: at 32760 records a request for 20 adds 7, and at
    // 32767 the function returns false.
    count = std::min(count, ITEM_LIMIT - size);
    if (count <= 0) return false;
    for (int k = 0; k < count; ++k)
        p.records.emplace_back();
    p.used.resize(size + count, 0);
    // Chain the new records in number order in front of the free list.
    for (int i = size + count - 1; i >= size; --i) {
        // Counting down leaves the lowest number at the head: 20 records added to an empty pool
        // give the list 0, 1, ... 19, with -1 after 19.
        p.records[i].next = p.free_head;
        p.free_head = i;
    }
    return true;
}

// Called through w4on_close when a window closes. Pointers to the window's items held elsewhere
// then refer to free records, which the next n4item may fill for another window.
void close_window_items(int window) {
    if (window < 0) return;
    auto& c = closes();
    if (static_cast<int>(c.size()) <= window) c.resize(window + 1, 0);
    ++c[window];
    ItemPool& p = pool();
    // Walk the whole pool rather than the window's chain, so a chain left
    // inconsistent by a caller cannot leak or double-free a record.
    for (int i = static_cast<int>(p.records.size()) - 1; i >= 0; --i) {
        if (p.used[i] && p.records[i].window == window) {
            p.used[i] = 0;
            p.records[i] = MenuItem{};
            // The link is set after the record is cleared, as clearing it afterwards would cut the
            // free list.
            p.records[i].next = p.free_head;
            p.free_head = i;
        }
    }
    // The window record may outlive its items, so its chain ends and start item must stop naming
    // freed records.
    if (WindowRecord* rec = w4record(window)) {
        rec->first_item = rec->last_item = -1;
        rec->start_item = -1;
    }
}

// Runs its body once. The close routine is registered here, before an item can exist, so no window
// can close with items that nobody frees.
void ensure_pool() {
    ItemPool& p = pool();
    if (p.created) return;
    p.created = true;
    w4on_close(close_window_items);
    int requested = w4requested_items();
    if (requested > 0) {
        p.grow = 15;
        add_records(requested);
    } else {
        p.grow = 20;
        add_records(20);
    }
}

// Pops the head of the free list, growing the pool when the list is empty; -1 when the number
// limit is reached. The record still holds its free-list link in `next`, so the caller must reset
// it, as n4item_at does.
int take_record() {
    ensure_pool();
    ItemPool& p = pool();
    if (p.free_head < 0 && !add_records(p.grow)) return -1;
    int n = p.free_head;
    p.free_head = p.records[n].next;
    p.used[n] = 1;
    return n;
}

WindowRecord* selected_record() {
    return w4record(w4select(-1));
}

// The last item of the selected window, or null.
MenuItem* last_item() {
    WindowRecord* rec = selected_record();
    return rec ? n4::item(rec->last_item) : nullptr;
}

// Resolves a negative window argument to the selected window.
int resolve(int window) {
    return window < 0 ? w4select(-1) : window;
}

int text_len(const char* text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

// Writes the text padded with blanks to the length shown there before: a 10-character text after
// one of 30 writes 30 characters, the last 20 blank, and records 10. Null or empty text thus just
// erases the old one. The colour is the selected window's item attribute, so it depends on which
// window is selected at the call.
void show_help(HelpLine& line, const char* text) {
    char buffer[PLAT_COLS];
    int len = std::min(text_len(text), PLAT_COLS);
    int& shown = shown_at()[{line.row, line.column}];
    int count = std::max(len, shown);
    count = std::min(count, PLAT_COLS);
    std::memset(buffer, ' ', sizeof buffer);
    if (len > 0) std::memcpy(buffer, text, len);
    WindowRecord* rec = selected_record();
    long attribute = rec ? rec->item_attribute : W4_ITEM_ATTRIBUTE;
    if (count > 0) w4write_at(line.row, line.column, buffer, count, attribute);
    shown = len;
}

// Layout depth guard: a sub-menu chain that leads back to itself stops here.
// A sub-menu pointer holding a negative number (no window yet) is passed
// over; one holding a number that is not defined is reported like any other
// layout of an undefined window.
constexpr int MAX_DEPTH = 16;

int calc_box(int window, int row, int column, int depth);
int calc_bar(int window, int row, int column, int depth);

// The record of a menu's window, `window` resolved in place; null, with the
// error reported for `who`, where there is no such window.
WindowRecord* menu_record(int& window, const char* who) {
    window = resolve(window);
    WindowRecord* rec = w4record(window);
    if (!rec) report_error(DB_ERR_WINDOW, who);
    return rec;
}

// Sizes the box to its title and items, lays out its sub-menus, then pops the window up. The w4
// setters act on the selected window, so the menu is selected meanwhile and the earlier selection
// put back. Returns that earlier window, or -1 when the menu has none.
int calc_box(int window, int row, int column, int depth) {
    WindowRecord* rec = menu_record(window, "(n4calc)");
    if (!rec) return -1;
    int previous = w4select(window);
    const int cols = w4screen_columns() > 0 ? w4screen_columns() : PLAT_COLS;
    // Leaves room below the row for one item line and the bottom border.
    row = std::clamp(row, 0, PLAT_ROWS - 3);
    column = std::max(column, 0);

    // Two less than the title because 2 is added to the widest entry below: a 12-character title
    // gives 10 and ends at 12, while items alone of up to 8 would give 10.
    int width = rec->title ? text_len(rec->title) - 2 : 0;
    if (!rec->border) w4border(w4single_border, 0x07);

    std::vector<int> chain;
    n4::chain_of(window, chain);
    for (int n : chain) {
        MenuItem* it = n4::item(n);
        // Drops positions left by n4item_at or an earlier bar layout; -1 is what n4item gives.
        it->row = it->column = -1;
        width = std::max(width, text_len(it->text));
    }
    int height = static_cast<int>(chain.size());
    // Items past the bottom of the screen do not add to the height; an empty menu still gets one
    // line.
    height = std::min(height, PLAT_ROWS - row - 2);
    height = std::max(height, 1);
    width += 2;
    width = std::min(width, cols - 2);
    width = std::max(width, 1);
    // Shifts the box left until both borders fit: on 80 columns, width 20 at column 70 needs 92,
    // so the column becomes 58.
    if (column + width + 2 > cols) column = cols - width - 2;

    // `row` and `column` are the border's corner; the window record holds the first cell inside
    // it.
    rec->top = row + 1;
    rec->left = column + 1;
    w4width(width);
    w4height(height);

    // Item number `ordinal` sits on screen row `row + ordinal`, so its sub-menu's border starts
    // one row beneath it and two columns in from this box. The nested call moves the box again if
    // it would leave the screen.
    if (depth < MAX_DEPTH) {
        int ordinal = 0;
        for (int n : chain) {
            ++ordinal;
            MenuItem* it = n4::item(n);
            int sub;
            if (it && n4::submenu_of(*it, &sub) && sub >= 0 && sub != window)
                calc_box(sub, row + 1 + ordinal, column + 2, depth + 1);
        }
    }

    w4select(window);
    rec = w4record(window);
    w4border(rec->border, rec->border_attribute);
    w4popup();
    w4select(previous);
    return previous;
}

// Lays out a one-line menu reaching to the right edge. Sub-menus become bars at the same row and
// column, so they cover their parent rather than drop below it. Returns the window selected
// before, or -1.
int calc_bar(int window, int row, int column, int depth) {
    WindowRecord* rec = menu_record(window, "(calc_lotus)");
    if (!rec) return -1;
    int previous = w4select(window);
    const int cols = w4screen_columns() > 0 ? w4screen_columns() : PLAT_COLS;
    row = std::clamp(row, 0, PLAT_ROWS - 1);
    column = std::clamp(column, 0, cols - 1);
    rec->top = row;
    rec->left = column;
    w4height(1);
    w4width(cols - column);
    // Replaces whatever exit keys the window had: Esc and "/" are set, and the range is reset to
    // 0.
    rec->exit_low = rec->exit_high = 0;
    rec->exit_key1 = K4_ESC;
    rec->exit_key2 = K4_SLASH;

    std::vector<int> chain;
    n4::chain_of(window, chain);
    int at = 0;
    for (int n : chain) {
        MenuItem* it = n4::item(n);
        it->row = 0;
        it->column = at;
        int sub;
        if (depth < MAX_DEPTH && n4::submenu_of(*it, &sub) && sub >= 0 && sub != window) {
            calc_bar(sub, row, column, depth + 1);
            w4select(window);
        }
        // Three columns separate the items: "File" at 0 puts the next item at 7.
        at += text_len(it->text) + 3;
    }
    w4select(window);
    rec = w4record(window);
    w4popup();
    rec->horizontal = 1;
    w4select(previous);
    return previous;
}

} // namespace

namespace n4 {

char prefix[PREFIX_MAX + 1];
int prefix_len = 0;

// The gate for item numbers: negative, out of range and freed ones give null. The pointer survives
// pool growth, but not the closing of the item's window, after which the record may be reused.
MenuItem* item(int number) {
    ItemPool& p = pool();
    if (number < 0 || number >= static_cast<int>(p.records.size()) || !p.used[number])
        return nullptr;
    return &p.records[number];
}

bool item_ok(int number) {
    return item(number) != nullptr;
}

unsigned close_count(int window) {
    auto& c = closes();
    return window >= 0 && window < static_cast<int>(c.size()) ? c[window] : 0;
}

// Collects the items in chain order, stopping at a freed item or one of another window. The size
// limit ends a chain that loops. Each number listed was valid when collected, so callers use
// n4::item on it unchecked as long as no window closes in between.
void chain_of(int window, std::vector<int>& out) {
    out.clear();
    WindowRecord* rec = w4record(window);
    if (!rec) return;
    size_t limit = pool().records.size();
    for (int n = rec->first_item; n >= 0 && out.size() < limit;) {
        MenuItem* it = item(n);
        if (!it || it->window != window) break;
        out.push_back(n);
        n = it->next;
    }
}

// An item opens a sub-menu when its action or reaction is n4submenu; its pointer must then address
// an int holding the window number. The int is read at each call, so it may be filled in after the
// item is defined, but it must stay alive as long as the item.
bool submenu_of(const MenuItem& it, int* window) {
    if (it.action != n4submenu && it.reaction != n4submenu) return false;
    if (!it.pointer) return false;
    *window = *static_cast<const int*>(it.pointer);
    return true;
}

int read_key() {
    return key_routine ? key_routine() : g4key();
}

} // namespace n4

// --- Items ------------------------------------------------------------------

int n4item(const char* text) {
    return n4item_at(-1, -1, text);
}

// Appends an item to the selected window's chain and returns its number, or -1 without a window or
// a free record. The setters below act on the selected window's last item, so they must follow
// before another item is added or another window selected.
int n4item_at(int row, int column, const char* text) {
    int window = w4select(-1);
    WindowRecord* rec = w4record(window);
    if (!rec) return -1;
    int n = take_record();
    if (n < 0) return -1;
    rec = w4record(window);
    MenuItem& it = *n4::item(n);
    it = MenuItem{};
    it.next = -1;
    // A last item that is no longer in use is not linked to; the new item then starts a fresh
    // chain.
    it.previous = n4::item_ok(rec->last_item) ? rec->last_item : -1;
    it.row = row;
    it.column = column;
    it.window = window;
    // The pointer is kept, not the characters, so the caller's text must outlive the item. Null
    // becomes "", which lets the next lines read its first character.
    it.text = text ? text : "";
    it.skip = 0;
    // The cast keeps characters above 127 positive, in the 1 to 255 range of key codes; an empty
    // text gives 0.
    it.key = static_cast<unsigned char>(it.text[0]);
    it.immediate = 1;
    it.highlight = 0;
    it.message = nullptr;
    it.attribute = rec->item_attribute;
    it.parameter = n;
    it.pointer = nullptr;
    it.value = 0;
    if (it.previous >= 0)
        n4::item(it.previous)->next = n;
    else
        rec->first_item = n;
    rec->last_item = n;
    return n;
}

void n4key(int key, int immediate, int highlight) {
    if (MenuItem* it = last_item()) {
        it->key = key;
        it->immediate = immediate;
        it->highlight = highlight;
    }
}

// Keeps the pointer, so the text must last as long as the item.
void n4message(const char* text) {
    if (MenuItem* it = last_item()) it->message = text;
}
void n4action(N4Function function) {
    if (MenuItem* it = last_item()) it->action = function;
}
void n4reaction(N4Function function) {
    if (MenuItem* it = last_item()) it->reaction = function;
}
void n4parameter(int value) {
    if (MenuItem* it = last_item()) it->parameter = value;
}
void n4pointer(void* pointer) {
    if (MenuItem* it = last_item()) it->pointer = pointer;
}
void n4value(int value) {
    if (MenuItem* it = last_item()) it->value = value;
}

void* n4pointer_of(int item) {
    MenuItem* it = n4::item(item);
    return it ? it->pointer : nullptr;
}
int n4value_of(int item) {
    MenuItem* it = n4::item(item);
    return it ? it->value : 0;
}
const char* n4text(int item) {
    MenuItem* it = n4::item(item);
    return it ? it->text : nullptr;
}
MenuItem* n4record(int item) {
    return n4::item(item);
}

// Returns the former flag so a caller can restore it; -1 means there is no such item. n4find
// passes over items whose flag is set.
int n4skip(int item, int flag) {
    MenuItem* it = n4::item(item);
    if (!it) return -1;
    int previous = it->skip;
    it->skip = flag;
    return previous;
}

// Sets the start item of the window that owns the item, whichever window is selected.
int n4start(int item) {
    MenuItem* it = n4::item(item);
    WindowRecord* rec = it ? w4record(it->window) : nullptr;
    if (!rec) return -1;
    rec->start_item = item;
    return 0;
}

int n4item_attribute(int item, long attribute) {
    MenuItem* it = n4::item(item);
    if (!it) return -1;
    it->attribute = attribute;
    return 0;
}

// Finds the first unskipped item of the selected window with this text, case included. Trailing
// blanks are ignored on both sides, so a field's padded "ABC   " matches the item "ABC", and an
// all-blank value matches an empty item. Returns -1 for no match.
int n4find(const char* text) {
    int window = w4select(-1);
    if (!w4record(window) || !text) return -1;
    int want = text_len(text);
    while (want > 0 && text[want - 1] == ' ')
        --want;
    std::vector<int> chain;
    n4::chain_of(window, chain);
    for (int n : chain) {
        MenuItem* it = n4::item(n);
        if (it->skip) continue;
        int len = text_len(it->text);
        while (len > 0 && it->text[len - 1] == ' ')
            --len;
        if (len == want && std::memcmp(it->text, text, want) == 0) return n;
    }
    return -1;
}

// --- Window settings -----------------------------------------------------------

long n4attributes(long normal, long selected) {
    WindowRecord* rec = selected_record();
    if (!rec) return -1;
    if (normal >= 0) rec->item_attribute = normal;
    if (selected >= 0) rec->selected_attribute = selected;
    return rec->selected_attribute;
}

int n4item_width(int width) {
    WindowRecord* rec = selected_record();
    if (!rec) return -1;
    if (width >= 0) rec->item_width = width;
    return rec->item_width;
}

int n4horizontal() {
    WindowRecord* rec = selected_record();
    if (!rec) return -1;
    rec->horizontal = 1;
    return 0;
}

int n4arrow_exit() {
    WindowRecord* rec = selected_record();
    if (!rec) return -1;
    rec->arrow_exit = 1;
    return 0;
}

// Returns the former ignore_case setting, not the former mode.
int n4key_mode(int mode, int ignore_case) {
    WindowRecord* rec = selected_record();
    if (!rec) return -1;
    int previous = rec->ignore_case;
    rec->key_mode = mode;
    rec->ignore_case = ignore_case;
    return previous;
}

int n4refresh(int window) {
    WindowRecord* rec = w4record(resolve(window));
    if (!rec) return -1;
    rec->redraw = 1;
    return 0;
}

void n4exit_keys(int key1, int key2, int low, int high) {
    w4set_default_exit_keys(key1, key2, low, high);
}

// Null goes back to g4key.
void n4key_routine(N4KeyRoutine routine) {
    key_routine = routine;
}

// --- Layouts ------------------------------------------------------------------

int n4calc(int window, int row, int column) {
    return calc_box(window, row, column, 0);
}

int calc_lotus(int window, int row, int column) {
    return calc_bar(window, row, column, 0);
}

// Lays the bar out where the window already stands, taking an unset (negative) position as 0, and
// moves the menu help line to the row beneath it.
int n4lotus(int window) {
    WindowRecord* rec = menu_record(window, "(n4lotus)");
    if (!rec) return -1;
    int top = std::max(rec->top, 0);
    int left = std::max(rec->left, 0);
    int result = calc_lotus(window, top, left);
    n4help_position(top + 1, left);
    return result;
}

// Lays out one bar whose sub-menus are boxes hanging below their items; deeper sub-menus are
// placed by calc_box. Returns the window selected before, or -1.
int n4pulldown(int window) {
    WindowRecord* rec = menu_record(window, "(n4pulldown)");
    if (!rec) return -1;
    int previous = w4select(window);
    const int cols = w4screen_columns() > 0 ? w4screen_columns() : PLAT_COLS;
    if (rec->top < 0) rec->top = 0;
    if (rec->left < 0) rec->left = 0;
    int top = std::min(rec->top, PLAT_ROWS - 1);
    int left = std::min(rec->left, cols - 1);
    rec->top = top;
    rec->left = left;

    std::vector<int> chain;
    n4::chain_of(window, chain);
    // Column 0 stays blank as a margin: "File" and "Edit" land at 1 and 8, `at` ends at 15, and
    // the width of 13 leaves one blank after "Edit" too.
    int at = 1;
    for (int n : chain) {
        MenuItem* it = n4::item(n);
        it->row = 0;
        it->column = at;
        int sub;
        if (n4::submenu_of(*it, &sub) && sub >= 0 && sub != window) {
            // The bar counts as depth 0, so its boxes start at 1. For an undefined sub-menu
            // calc_box reports the error, hence the null check on the next line.
            calc_box(sub, top + 1, at + left, 1);
            if (WindowRecord* s = w4record(sub)) s->arrow_exit = 1;
        }
        at += text_len(it->text) + 3;
    }
    w4select(window);
    w4width(std::clamp(at - 2, 1, cols - left));
    w4height(1);
    w4popup();
    if (WindowRecord* r = w4record(window)) r->horizontal = 1;
    w4select(previous);
    return previous;
}

// --- Help lines ----------------------------------------------------------------

void n4help_position(int row, int column) {
    menu_help.row = row;
    menu_help.column = column;
}

void n4help_show(const char* text) {
    show_help(menu_help, text);
}

// An empty text blanks the line, as g4read does when it ends.
void n4field_help_show(const char* text) {
    show_help(field_help, text);
}
