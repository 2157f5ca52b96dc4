// Running a menu: n4activate and n4submenu.
//
// The running state (current item, its slot on the visible page, the page
// geometry) lives in a Menu object on n4activate's stack. The page is always
// the run of items from (current - slot) on, so the slot moves with the
// current item over skipped items too: headings stay in their place above
// and between the selectable items, and a bar of fixed items always shows
// every item.
//
// Actions, reactions and the key routine may define, run, hide and close
// windows, this menu's own included. After each of these calls the menu
// checks that its window has not been closed (w4close bumps a per-window
// count, see n4_internal.h) and that its current item still exists, and
// ends at once when either is gone, returning the value it has.
#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/g4key.h"
#include "toolkit/n4_internal.h"
#include "toolkit/w4_internal.h"

namespace {

constexpr int NO_MATCH = -1;
constexpr int KEY_LIMIT = 0x7F00;

enum class Look { plain, current };

int upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

class Menu {
  public:
    explicit Menu(int window) : window_(window) {}
    int run();

  private:
    int window_;
    unsigned closes_ = 0;
    int previous_ = -1;
    unsigned previous_closes_ = 0;
    std::vector<int> chain_; // item numbers in chain order
    int cur_ = 0;            // index of the current item in chain_
    int slot_ = 0;           // its place on the visible page
    int count_ = 0;
    int visible_ = 1;
    int rows_ = 1;
    int cols_ = 1;
    int width_ = 1; // item width
    bool auto_ = false;
    bool horizontal_ = false;

    WindowRecord* rec() const { return w4record(window_); }
    MenuItem* at(int idx) const { return n4::item(chain_[idx]); }
    bool skipped(int idx) const { return at(idx)->skip != 0; }

    bool alive();
    void geometry();
    int normalize(int idx, int slot) const;
    bool place(int idx, int slot, int* row, int* column) const;
    void draw_item(int idx, int slot, Look look);
    void draw_page();
    void set_current(int idx, int slot, bool page);
    int selectable_from(int idx, int dir) const;
    void start();
    void show_help();

    void first();
    void last();
    void step(int dir);
    void page(int dir);
    int match(int key);
    int item_clicked() const;
    bool keys_equal(int item_key, int key) const;
    bool starts_with_prefix(const char* text) const;
    int finish(int value);
};

// True while the window is still defined (not closed since the menu began)
// and the current item is still one of its items; re-reads the chain.
bool Menu::alive() {
    if (n4::close_count(window_) != closes_ || !rec()) return false;
    int current = chain_[cur_];
    n4::chain_of(window_, chain_);
    auto it = std::find(chain_.begin(), chain_.end(), current);
    if (it == chain_.end()) return false;
    cur_ = static_cast<int>(it - chain_.begin());
    geometry();
    slot_ = normalize(cur_, slot_);
    return true;
}

void Menu::geometry() {
    WindowRecord* r = rec();
    count_ = static_cast<int>(chain_.size());
    auto_ = false;
    for (int n : chain_) {
        MenuItem* it = n4::item(n);
        if (it->row < 0 || it->column < 0) auto_ = true;
    }
    horizontal_ = r->horizontal != 0;
    rows_ = std::max(r->height, 1);
    width_ = r->item_width < 1 ? r->width - 2 : r->item_width;
    width_ = std::max(width_, 1);
    cols_ = std::max((r->width - 2) / width_, 1);
    if (auto_) {
        visible_ = rows_ * cols_;
    } else {
        rows_ = count_;
        cols_ = 1;
        visible_ = count_;
    }
    visible_ = std::clamp(visible_, 1, std::max(count_, 1));
}

// Keeps the slot on the page, never above the chain's first item, and low
// enough that the page is full whenever there are items enough to fill it.
int Menu::normalize(int idx, int slot) const {
    slot = std::min(slot, visible_ - 1);
    slot = std::max(slot, visible_ - (count_ - idx));
    slot = std::min(slot, idx);
    return std::max(slot, 0);
}

bool Menu::place(int idx, int slot, int* row, int* column) const {
    if (auto_) {
        if (horizontal_) {
            *row = slot / cols_;
            *column = (slot % cols_) * width_ + 1;
        } else {
            *row = slot % rows_;
            *column = (slot / rows_) * width_ + 1;
        }
    } else {
        *row = at(idx)->row;
        *column = at(idx)->column;
    }
    WindowRecord* r = rec();
    return *row >= 0 && *row < r->height && *column >= 0 && *column < r->width;
}

void Menu::draw_item(int idx, int slot, Look look) {
    int row, column;
    if (!place(idx, slot, &row, &column)) return;
    WindowRecord* r = rec();
    MenuItem* it = at(idx);
    const char* text = it->text ? it->text : "";
    int n = static_cast<int>(std::strlen(text));
    n = std::min({n, width_, r->width - column});
    if (n <= 0) return;
    if (look == Look::current && !it->skip) {
        long selected = r->selected_attribute;
        int marked = r->key_mode == 2 ? std::min(n4::prefix_len, n) : 0;
        if (marked > 0) w4say_attr(row, column, text, marked, selected + 0x88);
        if (n > marked) w4say_attr(row, column + marked, text + marked, n - marked, selected);
        return;
    }
    long attribute = it->attribute;
    int h = it->highlight;
    if (r->key_mode == 1 && !it->skip && h >= 0 && h < n) {
        if (h > 0) w4say_attr(row, column, text, h, attribute);
        w4say_attr(row, column + h, text + h, 1, attribute + 0x08);
        if (h + 1 < n) w4say_attr(row, column + h + 1, text + h + 1, n - h - 1, attribute);
    } else {
        w4say_attr(row, column, text, n, attribute);
    }
}

void Menu::draw_page() {
    w4select(window_);
    w4activate(window_);
    w4clear(0);
    slot_ = normalize(cur_, slot_);
    draw_item(cur_, slot_, Look::current);
    for (int i = cur_ + 1, s = slot_ + 1; i < count_ && s < visible_; ++i, ++s)
        draw_item(i, s, Look::plain);
    for (int i = cur_ - 1, s = slot_ - 1; i >= 0 && s >= 0; --i, --s)
        draw_item(i, s, Look::plain);
}

// Makes item idx current at the given slot; redraws the two items when the
// page stays where it was, else the whole page.
void Menu::set_current(int idx, int slot, bool page) {
    if (idx < 0) return;
    int old = cur_, old_slot = slot_, old_top = cur_ - slot_;
    cur_ = idx;
    slot_ = normalize(idx, slot);
    if (page || cur_ - slot_ != old_top) {
        draw_page();
        return;
    }
    if (old != cur_) draw_item(old, old_slot, Look::plain);
    draw_item(cur_, slot_, Look::current);
}

// The first selectable item from idx on in direction dir; running off the
// chain turns the search round once. -1 when every item is skipped.
int Menu::selectable_from(int idx, int dir) const {
    if (count_ == 0) return -1;
    int i = std::clamp(idx, 0, count_ - 1);
    bool turned = false;
    for (int guard = 0; guard <= 2 * count_ + 1; ++guard) {
        if (!skipped(i)) return i;
        int n = i + dir;
        if (n < 0 || n >= count_) {
            if (turned) return -1;
            turned = true;
            dir = -dir;
            n = i + dir;
            if (n < 0 || n >= count_) return -1;
        }
        i = n;
    }
    return -1;
}

void Menu::start() {
    WindowRecord* r = rec();
    int start = -1;
    if (r->start_item >= 0) {
        auto it = std::find(chain_.begin(), chain_.end(), r->start_item);
        if (it != chain_.end()) start = static_cast<int>(it - chain_.begin());
    }
    if (start < 0) {
        int n = selectable_from(0, 1);
        cur_ = n < 0 ? 0 : n;
        slot_ = normalize(cur_, cur_);
    } else {
        int n = selectable_from(start, 1);
        cur_ = n < 0 ? start : n;
        int remaining = std::min(count_ - cur_, visible_);
        slot_ = normalize(cur_, visible_ - remaining);
    }
}

void Menu::show_help() {
    n4help_show(at(cur_)->message);
}

void Menu::first() {
    int n = selectable_from(0, 1);
    if (n >= 0) set_current(n, n, false);
}

void Menu::last() {
    int n = selectable_from(count_ - 1, -1);
    if (n >= 0) set_current(n, visible_ - 1 - (count_ - 1 - n), false);
}

// One item on; past either end of the chain it wraps to the first or the
// last selectable item.
void Menu::step(int dir) {
    for (int i = cur_ + dir; i >= 0 && i < count_; i += dir) {
        if (!skipped(i)) {
            set_current(i, slot_ + (i - cur_), false);
            return;
        }
    }
    if (dir > 0)
        first();
    else
        last();
}

void Menu::page(int dir) {
    int top = cur_ - slot_;
    int n, slot;
    if (dir > 0) {
        int bottom = std::min(top + visible_ - 1, count_ - 1);
        if (cur_ != bottom) {
            n = selectable_from(bottom, 1);
            slot = slot_ + (n - cur_);
        } else {
            int target = std::min(cur_ + visible_, count_ - 1);
            n = selectable_from(target, 1);
            slot = visible_ - 1 + (n - target);
        }
    } else {
        if (cur_ != top) {
            n = selectable_from(top, -1);
            slot = slot_ + (n - cur_);
        } else {
            int target = std::max(cur_ - visible_, 0);
            n = selectable_from(target, -1);
            slot = n - target;
        }
    }
    if (n >= 0) set_current(n, slot, true);
}

bool Menu::keys_equal(int item_key, int key) const {
    if (item_key == key) return true;
    if (!rec()->ignore_case || key > 126 || item_key > 126 || item_key <= 0) return false;
    return upper(item_key) == upper(key);
}

bool Menu::starts_with_prefix(const char* text) const {
    if (!text) return false;
    bool fold = rec()->ignore_case != 0;
    for (int i = 0; i < n4::prefix_len; ++i) {
        int a = static_cast<unsigned char>(text[i]);
        int b = static_cast<unsigned char>(n4::prefix[i]);
        if (a == 0) return false;
        if (a == b) continue;
        if (fold && a <= 126 && b <= 126 && upper(a) == upper(b)) continue;
        return false;
    }
    return true;
}

// The selectable item shown at the cell last clicked, or -1: box items
// take their whole row of the box, bar items their text.
int Menu::item_clicked() const {
    int y, x;
    if (!w4clicked(window_, &y, &x)) return -1;
    for (int s = 0; s < visible_; ++s) {
        const int idx = auto_ ? cur_ - slot_ + s : s;
        int row, column;
        if (idx < 0 || idx >= count_ || skipped(idx) || !place(idx, s, &row, &column)) continue;
        const char* text = at(idx)->text;
        const int len =
            auto_ && !horizontal_ ? width_ : static_cast<int>(text ? std::strlen(text) : 0);
        if (y == row && x >= column && x < column + std::max(len, 1)) return idx;
    }
    return -1;
}

// Matches a typed key against the items: NO_MATCH, 0 (moved), or 13 (the
// item asks to be run at once).
int Menu::match(int key) {
    WindowRecord* r = rec();
    int top = cur_ - slot_;
    auto slot_for = [&](int i) {
        return i >= top && i < top + visible_ ? i - top : slot_ + (i - cur_);
    };
    if (r->key_mode == 2) {
        if (key > 255 || n4::prefix_len >= n4::PREFIX_MAX) return NO_MATCH;
        n4::prefix[n4::prefix_len++] = static_cast<char>(key);
        n4::prefix[n4::prefix_len] = 0;
        for (int k = 0; k < count_; ++k) {
            int i = (cur_ + k) % count_;
            if (!skipped(i) && starts_with_prefix(at(i)->text)) {
                set_current(i, slot_for(i), false);
                return 0;
            }
        }
        n4::prefix[--n4::prefix_len] = 0;
        return NO_MATCH;
    }
    if (r->key_mode != 1) return NO_MATCH;
    for (int k = 1; k <= count_; ++k) {
        int i = (cur_ + k) % count_;
        if (!skipped(i) && keys_equal(at(i)->key, key)) {
            set_current(i, slot_for(i), false);
            return at(i)->immediate ? K4_ENTER : 0;
        }
    }
    return NO_MATCH;
}

int Menu::finish(int value) {
    bool here = n4::close_count(window_) == closes_ && rec();
    if (here) w4select(window_);
    n4help_show("");
    if (here) w4deactivate(window_);
    if (previous_ >= 0 && n4::close_count(previous_) == previous_closes_ && w4record(previous_))
        w4select(previous_);
    return value;
}

int Menu::run() {
    closes_ = n4::close_count(window_);
    previous_ = w4select(window_);
    previous_closes_ = n4::close_count(previous_);
    rec()->redraw = 0;
    n4::prefix_len = 0;
    n4::chain_of(window_, chain_);
    if (chain_.empty()) {
        if (previous_ >= 0) w4select(previous_);
        return 0;
    }
    w4activate(window_); // a window still without geometry gets it here
    geometry();
    start();
    draw_page();

    const int next1 = horizontal_ ? K4_RIGHT : K4_DOWN;
    const int next2 = horizontal_ ? K4_CTRL_D : K4_CTRL_X;
    const int prev1 = horizontal_ ? K4_LEFT : K4_UP;
    const int prev2 = horizontal_ ? K4_CTRL_S : K4_CTRL_E;
    const int other[4] = {horizontal_ ? K4_UP : K4_LEFT, horizontal_ ? K4_DOWN : K4_RIGHT,
                          horizontal_ ? K4_CTRL_E : K4_CTRL_S, horizontal_ ? K4_CTRL_X : K4_CTRL_D};

    int pending = 0;
    for (;;) {
        w4select(window_);
        if (rec()->redraw) {
            rec()->redraw = 0;
            draw_page();
        }
        MenuItem* it = at(cur_);
        int key;
        if (pending != 0) {
            show_help();
            key = pending == rec()->exit_key1 ? 0 : pending;
            pending = 0;
        } else if (it->reaction) {
            N4Function reaction = it->reaction;
            int result = reaction(it->parameter);
            if (!alive() || result < 0) return finish(result);
            if (result > 0) {
                key = result;
            } else {
                show_help();
                key = n4::read_key();
                if (!alive()) return finish(key);
            }
        } else {
            show_help();
            key = n4::read_key();
            if (!alive()) return finish(key);
        }

        w4select(window_);
        WindowRecord* r = rec();
        it = at(cur_);
        auto end_prefix = [&] {
            if (n4::prefix_len > 0) {
                n4::prefix_len = 0;
                draw_item(cur_, slot_, Look::current);
            }
        };

        if (key == K4_HOME || key == K4_CTRL_A) {
            n4::prefix_len = 0;
            first();
        } else if (key == K4_END) {
            n4::prefix_len = 0;
            last();
        } else if (key == next1 || key == next2) {
            n4::prefix_len = 0;
            step(1);
        } else if (key == prev1 || key == prev2) {
            n4::prefix_len = 0;
            step(-1);
        } else if (std::find(std::begin(other), std::end(other), key) != std::end(other)) {
            if (r->arrow_exit) return finish(key);
        } else if (key == K4_PGDN || key == K4_CTRL_N) {
            n4::prefix_len = 0;
            page(1);
        } else if (key == K4_PGUP || key == K4_CTRL_R) {
            n4::prefix_len = 0;
            page(-1);
        } else if (key == K4_MOUSE) {
            // A click on an item does what the highlight and Enter would; a
            // bar entry that opens its box as it becomes current just
            // becomes current. A click elsewhere does nothing.
            const int idx = item_clicked();
            if (idx < 0) continue;
            n4::prefix_len = 0;
            set_current(idx, auto_ ? slot_ + (idx - cur_) : idx, false);
            if (at(cur_)->action || !at(cur_)->reaction) pending = K4_ENTER;
        } else if (key == K4_BACKSPACE) {
            if (n4::prefix_len > 0) {
                n4::prefix[--n4::prefix_len] = 0;
                draw_item(cur_, slot_, Look::current);
            }
        } else if (key == K4_ENTER && (it->action || !it->reaction)) {
            end_prefix();
            if (it->skip) continue; // only when every item is a heading
            if (!it->action) return finish(it->parameter);
            N4Function action = it->action;
            int result = action(it->parameter);
            if (!alive() || result < 0) return finish(result);
            w4select(window_);
            if (!rec()->redraw) draw_item(cur_, slot_, Look::current);
            pending = result;
        } else {
            if (key == r->exit_key1 || key == r->exit_key2) return finish(key);
            if (key < 1 || key > KEY_LIMIT) continue;
            int m = match(key);
            if (m == NO_MATCH) {
                if (key >= r->exit_low && key <= r->exit_high) return finish(key);
            } else if (m == K4_ENTER) {
                pending = K4_ENTER;
            }
        }
    }
}

} // namespace

int n4activate(int window) {
    if (window < 0) window = w4select(-1);
    if (!w4record(window)) return -1;
    Menu menu(window);
    return menu.run();
}

int n4submenu(int item) {
    MenuItem* it = n4::item(item);
    if (!it || !it->pointer) return -1;
    return n4activate(*static_cast<const int*>(it->pointer));
}
