// The record browser's screens, menu bar and command loop.
//
// A browsing runs inside n4activate of the menu bar: the menus ask the
// browser's key routine for every key, and the routine carries out the
// command keys itself (moving, paging, modifying, switching screens) before
// it hands the menus a 0, so that the bar and its pull-downs only see the
// keys that belong to them. The browser's state (browser::st) says which
// record is on which screen row; every step that redraws records goes through
// redisplay() or show_rows_from_engine(), which walk the engine from the
// record of the top row.
//
// Order within a browsing: start (lock mode 2, synchronise, the first screen,
// the menus), the bar's n4activate until X / Alt+X / "Exit", then the
// windows and menus are closed, the lock mode restored and the screen
// cleared. The row hook outlives a browsing.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "browser/browser_internal.h"
#include "dbase/dbase.h"
#include "platform/video.h"
#include "toolkit/g4.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace browser {

BrowseState st;
void (*key_observer)(int key) = nullptr;

namespace {

// Windows of the pull-down menus. The bar's items point at these numbers
// (n4submenu reads the window number through the item's pointer).
int modify_menu = -1;
int add_menu = -1;
int position_menu = -1;
int find_menu = -1;

std::vector<OrderingEntry> ordering;     // entries of the ordering menu
std::vector<std::string> ordering_texts; // their texts (the menu keeps pointers)

// Titles of the default screens: the toolkit keeps the pointer, so the text
// must outlive the window.
std::string browse_title;
std::string edit_title;

bool running = false;

int help_action(int);
int modify_action(int) {
    return edit_loop(1);
}
int add_action(int blank) {
    return add_command(blank);
}
int top_action(int);
int bottom_action(int);
int switch_action(int);

} // namespace

void release_locks() {
    db_unlock(-1);
}

// Take the engine's record as the current one, or the top record when the
// engine stands on none (past the end, or on no record at all, as after a
// table is opened) or on one that has no place in the selected order.
void synchronise() {
    if (db_eof() || db_recno() <= 0 || db_skip(1) == -3)
        db_top();
    else
        db_skip(-1);
    st.no_record = 1;
    st.current_record = 0;
    if (!db_eof()) {
        st.no_record = 0;
        st.current_record = static_cast<int32_t>(db_recno());
    }
}

void load_current() {
    if (st.no_record == 0 && st.current_record > 0 && db_recno() != st.current_record)
        db_go(st.current_record);
}

// The screen window keeps its own image (w4retain) for the toolkit to put
// back when a window that covered it goes (the error window) or when it is
// shown again. The menu bar is on top for the whole browsing while the rows
// are redrawn underneath, so after each redraw the image is taken again, or
// the toolkit would put back a page that has long gone.
void keep_image() {
    w4retake(st.screen_window);
}

void place_cursor() {
    w4select(st.screen_window);
    w4cursor(st.first_row + st.current_row, st.first_column);
}

// A pull-down that is open when a command redraws records is hidden and
// marked for redrawing, so the records are not drawn under it; its menu
// shows it again when it next reads a key. The ordering menu can be open
// over the Find menu: both go, the upper one first, so that each puts back
// the screen it covered.
void bring_forward() {
    int sel = w4select(-1);
    if (sel >= 0 && sel != st.menu_bar && sel != st.screen_window) {
        n4refresh(sel);
        w4deactivate(sel);
    }
    for (int menu : {st.ordering_menu, find_menu, position_menu, add_menu, modify_menu}) {
        if (w4active(menu) == 1) {
            n4refresh(menu);
            w4deactivate(menu);
        }
    }
}

void show_row(int i) {
    int row = st.first_row + i;
    g4set_attributes(st.screen_window, 0x07);
    if (st.on_browse_screen) g4set_rows(st.screen_window, row);
    if (st.row_hook) {
        st.row_hook(st.screen_window, row);
        w4select(st.screen_window);
    }
    GetField* anchor = g4first_field(st.screen_window);
    if (anchor && anchor->column > 0)
        w4say(anchor->row, anchor->column - 1, db_deleted() ? "*" : " ");
    g4display();
}

// Fill the record rows from the engine's record downwards; rows past the end
// of the table show the blank buffer.
void show_rows_from_engine() {
    st.rows_shown = 0;
    w4select(st.screen_window);
    st.current_record = -1;
    bool at_end;
    if (st.no_record) {
        db_go(0);
        at_end = true;
    } else {
        long top = db_recno();
        at_end = top <= 0 || db_go(top) != 0;
    }
    for (int i = 0; i < st.row_count; ++i) {
        show_row(i);
        if (!at_end && !db_eof()) {
            ++st.rows_shown;
            if (i == st.current_row) st.current_record = static_cast<int32_t>(db_recno());
            if (db_skip(1) != 0) at_end = true;
        }
    }
    keep_image();
}

// Redraw the record rows with the current record on the current row. When
// fewer records precede it in the order than the current row asks for, the
// record moves up to the row it can reach, so the cursor always stands on
// the record that is current.
void redisplay() {
    st.redisplay_record = static_cast<int32_t>(db_recno());
    load_current();
    if (st.no_record == 0) {
        int steps = 0;
        while (steps < st.current_row && db_skip(-1) == 0)
            ++steps;
        if (steps < st.current_row) {
            // db_skip stopped at the top: the engine stands on the first
            // record, `steps` rows above the current one.
            st.current_row = steps;
        }
    }
    show_rows_from_engine();
    place_cursor();
}

namespace {

int32_t record_now() {
    return static_cast<int32_t>(db_recno());
}

void move_by_one(int n) {
    if (st.no_record) return;
    load_current();
    int r = db_skip(n);
    if (r < 0) return;
    if (r == 1 || r == 3) {
        load_current();
        return;
    }
    st.current_row += n;
    st.current_record = record_now();
    if (st.current_row < 0) {
        st.current_row = 0;
        bring_forward();
        redisplay();
    } else if (st.current_row >= st.row_count) {
        st.current_row = st.row_count - 1;
        bring_forward();
        redisplay();
    } else {
        place_cursor();
    }
    release_locks();
}

void page(int n) {
    if (st.no_record) return;
    load_current();
    if (n < 0 && st.current_row > 0) {
        if (db_skip(-st.current_row) < 0) return;
        st.current_record = record_now();
        st.current_row = 0;
        place_cursor();
    } else if (n > 0 && st.current_row < st.rows_shown - 1) {
        if (db_skip(st.rows_shown - 1 - st.current_row) < 0) return;
        st.current_record = record_now();
        st.current_row = st.rows_shown - 1;
        place_cursor();
    } else {
        int r = db_skip(n);
        if (r < 0) return;
        if (db_eof()) db_skip(-1);
        st.current_record = record_now();
        bring_forward();
        redisplay();
    }
    release_locks();
}

// A click on a record row of the list: that record becomes current, as
// the arrow keys would make it.
void move_to_row(int i) {
    if (st.no_record || i < 0 || i >= st.rows_shown || i == st.current_row) return;
    load_current();
    if (db_skip(i - st.current_row) < 0) return;
    st.current_row = i;
    st.current_record = record_now();
    place_cursor();
    release_locks();
}

void go_top() {
    db_top();
    st.current_row = 0;
    st.current_record = record_now();
    bring_forward();
    redisplay();
    release_locks();
}

void go_bottom() {
    db_bottom();
    int32_t last = record_now();
    if (!db_eof() && st.row_count > 1) db_skip(1 - st.row_count);
    bring_forward();
    show_rows_from_engine();
    st.current_record = last;
    st.current_row = st.rows_shown > 0 ? st.rows_shown - 1 : 0;
    place_cursor();
    release_locks();
}

// Take the anchor (the first field defined) of the screen window.
void take_anchor(int* row, int* column) {
    GetField* anchor = g4first_field(st.screen_window);
    *row = anchor ? anchor->row : 0;
    *column = anchor ? anchor->column : 1;
}

void set_switch_text(const char* text) {
    std::copy(text, text + 7, st.switch_entry_text);
}

void build_browse_screen() {
    st.screen_window = st.browse_screen();
    st.on_browse_screen = 1;
    st.first_row = st.top_margin;
    w4select(st.screen_window);
    const int height = w4height(0);
    st.row_count = std::max(1, height - st.top_margin - st.bottom_margin);
    st.current_row = 0;
    int row;
    take_anchor(&row, &st.first_column);
    set_switch_text("Edit  ");
    redisplay();
    release_locks();
}

void build_edit_screen() {
    st.screen_window = st.edit_screen();
    st.on_browse_screen = 0;
    take_anchor(&st.first_row, &st.first_column);
    st.row_count = 1;
    st.current_row = 0;
    set_switch_text("Browse");
    redisplay();
    release_locks();
}

void switch_screens() {
    if (!st.browse_screen || !st.edit_screen) return;
    bring_forward();
    n4refresh(st.menu_bar);
    w4deactivate(st.screen_window);
    w4close(st.screen_window);
    if (st.on_browse_screen)
        build_edit_screen();
    else
        build_browse_screen();
}

int top_action(int) {
    go_top();
    return 0;
}

int bottom_action(int) {
    go_bottom();
    return 0;
}

int switch_action(int) {
    switch_screens();
    return 0;
}

int edit_screen_action(int) {
    if (st.on_browse_screen) switch_screens();
    return 0;
}

int browse_screen_action(int) {
    if (!st.on_browse_screen) switch_screens();
    return 0;
}

int ordering_action(int) {
    if (st.ordering_menu >= 0) {
        n4activate(st.ordering_menu);
        place_cursor();
    }
    return 0;
}

// One command of the browser: the key letter (with Alt too; `alias` is a
// second key, 0 none), its line in the help box, its entry (its text, null
// for none, and the entry's own key and highlight column where the first
// letter will not do; `submenu` for an entry that opens a menu) and its
// action with the parameter. A null action is Exit: the key ends the bar
// (3), the entry carries the parameter -1. The help box lists the commands
// in this order; the bar and its pull-downs take their entries by letter.
struct Command {
    int letter;
    int alias;
    const char* help;
    const char* entry;
    int entry_key, entry_highlight;
    int* submenu;
    N4Function action;
    int parameter;
};

const Command kCommands[] = {
    {'A', 0, "A  Add a blank record.", "Add Blank", 0, 0, nullptr, add_action, 1},
    {'B', 0, "B  Move to the bottom database record.", "Bottom", 0, 0, nullptr, bottom_action, 0},
    {'C', 0, "C  Add a record by copying the current record.", "Add Copy", 'C', 4, nullptr,
     add_action, 0},
    {'D', 0, "D  Mark the current record for deletion.", "Delete Record", 0, 0, nullptr,
     delete_command, 0},
    {'E', 0, "E  Switch to the edit screen if possible.", nullptr, 0, 0, nullptr,
     edit_screen_action, 0},
    {'F', 0, "F  Find a record.", "Find", 0, 0, nullptr, find_command, 0},
    // F1 is where users of terminal programs look for help first.
    {'H', K4_F1, "H  Display this help screen.", "Help", 0, 0, nullptr, help_action, 0},
    {'M', 0, "M  Modify the current record.", "Modify Record", 0, 0, nullptr, modify_action, 1},
    {'R', 0, "R  Enter a record to move to.", "Record", 0, 0, nullptr, record_number_command, 0},
    {'S', 0, "S  Select a record ordering index.", "Select Record Ordering Index", 0, 0,
     &st.ordering_menu, ordering_action, 0},
    {'T', 0, "T  Move to the top database record.", "Top", 0, 0, nullptr, top_action, 0},
    {'U', 0, "U  Remove the deletion mark from the current record.", "Undelete Record", 0, 0,
     nullptr, undelete_command, 0},
    {'Z', 0, "Z  Switch to the browse screen if possible.", nullptr, 0, 0, nullptr,
     browse_screen_action, 0},
    {'X', 0, "X  Exit.", "Exit", 0, 0, nullptr, nullptr, -1},
};

const Command* command_of(int letter) {
    for (const Command& c : kCommands)
        if (c.letter == letter) return &c;
    return nullptr;
}

int help_action(int) {
    std::vector<const char*> lines = {" Help ",
                                      "You can use the menu to select an option or you can press",
                                      "one of the following command keys:", ""};
    for (const Command& c : kCommands)
        lines.push_back(c.help);
    lines.push_back("<PgUp>  or <PgDn>   Move up/down one screen of records.");
    lines.push_back("<Up or Down Arrow>  Move to the previous/next record.");
    w4alert_lines(lines.data(), static_cast<int>(lines.size()));
    place_cursor();
    return 0;
}

// The command loop: the key source of every menu of the browsing.
int command_key() {
    if (st.close_pulldown) {
        st.close_pulldown = 0;
        return K4_ESC;
    }
    int key;
    if (st.pending_key != 0) {
        key = st.pending_key;
        st.pending_key = 0;
    } else {
        key = g4key();
        if (key_observer) key_observer(key);
    }
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';

    int sel = w4select(-1);
    bool on_bar = sel == st.menu_bar;
    if (!on_bar && key >= 'A' && key <= 'Z') return key;

    if (key == KEY_RESYNC) {
        bring_forward();
        load_current();
        synchronise();
        redisplay();
        if (st.current_record == -1) {
            st.current_record = st.redisplay_record;
            st.current_row = 0;
        }
        release_locks();
        return 0;
    }
    if (key == K4_MOUSE) {
        int row, col;
        if (!on_bar) {
            // A pull-down is open: a click in it is its own; one elsewhere
            // closes it, and is then handled as a click on the bar.
            if (w4clicked(sel, &row, &col)) return key;
            st.pending_key = K4_MOUSE;
            return K4_ESC;
        }
        if (st.on_browse_screen && w4clicked(st.screen_window, &row, &col)) {
            move_to_row(row - st.first_row);
            return 0;
        }
        return key; // the bar's entries are the bar's
    }
    for (const Command& c : kCommands) {
        if (key != c.letter && key != g4alt_key(c.letter) && !(c.alias && key == c.alias)) continue;
        if (!c.action) return K4_CTRL_C;
        c.action(c.parameter);
        return 0;
    }
    if (key == K4_UP || key == K4_DOWN) {
        // On the bar (the one menu laid out across) they move the cursor; in
        // a pull-down they move its highlight.
        if (on_bar) move_by_one(key == K4_UP ? -1 : 1);
        return key;
    }
    if (key == K4_PGUP) {
        page(-st.row_count);
        return 0;
    }
    if (key == K4_PGDN) {
        page(st.row_count);
        return 0;
    }
    return key;
}

// A bar entry: no key letter of its own (the command keys are the
// browser's), an action, a pull-down to open, or neither (Exit).
void add_bar_entry(const char* text, N4Function action, int* submenu) {
    n4item(text);
    n4key(0, 0, -1);
    if (action) n4action(action);
    if (submenu) {
        n4action(n4submenu);
        n4pointer(submenu);
    }
}

// Defines a pull-down with the entries of the commands, top to bottom.
int define_pulldown(const char* letters) {
    const int w = w4define(-1, -1, -1, -1);
    for (const char* l = letters; *l; ++l) {
        const Command& c = *command_of(*l);
        n4item(c.entry);
        if (c.submenu) {
            n4action(n4submenu);
            n4pointer(c.submenu);
            continue;
        }
        n4action(c.action);
        n4parameter(c.parameter);
        if (c.entry_key) n4key(c.entry_key, 1, c.entry_highlight);
    }
    return w;
}

void build_ordering_menu() {
    ordering.clear();
    ordering_texts.clear();
    st.ordering_menu = -1;
    std::vector<int> handles = ndx_list(-1);
    if (handles.empty()) return;
    ordering_texts.push_back("Record Number Ordering");
    for (int h : handles)
        ordering_texts.push_back(ndx_name(h));
    int current = ndx_current();
    st.ordering_menu = w4define(-1, -1, -1, -1);
    int start_item = -1;
    for (size_t i = 0; i < ordering_texts.size(); ++i) {
        int handle = i == 0 ? -1 : handles[i - 1];
        int item = n4item(ordering_texts[i].c_str());
        n4action(ordering_choice);
        n4parameter(handle);
        n4value(handle);
        ordering.push_back({item, handle});
        if (handle == current && handle >= 0) start_item = item;
    }
    if (start_item >= 0) n4start(start_item);
}

int run(ScreenFunction browse_screen, ScreenFunction edit_screen, bool start_on_browse) {
    if (!browse_screen && !edit_screen) return 0;
    if (running) return 0; // one browser at a time
    running = true;
    if (!browse_screen) start_on_browse = false;
    if (!edit_screen) start_on_browse = true;

    w4clear(-1);
    BrowseRowHook hook = st.row_hook;
    st = BrowseState{};
    st.row_hook = hook;
    st.browse_screen = browse_screen;
    st.edit_screen = edit_screen;
    int saved_mode = db_lock_mode(2);
    int k1, k2, lo, hi;
    w4default_exit_keys(&k1, &k2, &lo, &hi);

    // Another program may have written the table since it was opened: its
    // indexes are brought up to date before the browse reads them.
    ndx_verify(db_current());
    synchronise();
    if (start_on_browse)
        build_browse_screen();
    else
        build_edit_screen();

    build_ordering_menu();
    bool has_index = st.ordering_menu >= 0;

    n4exit_keys(-1, 3, -1, -1);
    st.menu_bar = w4define(-1, -1, -1, -1);
    n4exit_keys(27, 3, -1, -1);
    modify_menu = define_pulldown("MDU");
    add_menu = define_pulldown("AC");
    position_menu = define_pulldown("RTB");
    if (has_index) find_menu = define_pulldown("FS");

    w4select(st.menu_bar);
    const Command& help = *command_of('H');
    add_bar_entry(help.entry, help.action, nullptr);
    add_bar_entry("Modify", nullptr, &modify_menu);
    add_bar_entry("Add", nullptr, &add_menu);
    add_bar_entry("Position", nullptr, &position_menu);
    if (has_index) add_bar_entry("Find", nullptr, &find_menu);
    // The switch entry goes either way, to the screen not shown.
    if (browse_screen && edit_screen) add_bar_entry(st.switch_entry_text, switch_action, nullptr);
    const Command& exit = *command_of('X');
    add_bar_entry(exit.entry, exit.action, nullptr);
    n4parameter(exit.parameter);

    n4pulldown(st.menu_bar);
    w4select(st.menu_bar);
    w4retain();
    n4key_routine(command_key);
    place_cursor();
    n4activate(st.menu_bar);
    // Leave the engine on the record the user was on, not wherever the last
    // redisplay stopped.
    load_current();

    w4deactivate(st.screen_window);
    w4close(st.screen_window);
    w4deactivate(st.menu_bar);
    w4close(st.menu_bar);
    n4key_routine(nullptr);
    for (int* menu : {&st.ordering_menu, &find_menu, &position_menu, &add_menu, &modify_menu}) {
        if (*menu >= 0) {
            w4deactivate(*menu);
            w4close(*menu);
        }
        *menu = -1;
    }
    st.screen_window = -1;
    st.menu_bar = -1;
    ordering.clear();
    ordering_texts.clear();
    n4exit_keys(k1, k2, lo, hi);
    release_locks();
    db_lock_mode(saved_mode);
    w4clear(-1);
    running = false;
    return 0;
}

// The default layouts share their window.
int default_window(std::string& title) {
    int w = w4define(1, 0, 24, 79);
    w4border(w4double_border, 0x07);
    title = db_name();
    w4title(0, -1, title.c_str(), 0x70);
    w4retain();
    w4activate(w);
    g4release(0);
    return w;
}

bool shown_on_default_screen(FieldRef f) {
    return fld_type(f) != 'M' && fld_len(f) < 258;
}

} // namespace

namespace {

// Before a modified record is saved, with its lock held: where another
// program has saved a field since the record was read that this edit
// changes too, a box shows each such field with the other program's value
// and this edit's, and the user chooses: T keeps theirs (their values go
// into the record, the rest of this edit is saved), M keeps this edit's,
// Esc goes back to the form with nothing saved. True to save.
bool settle_conflicts() {
    std::vector<int> numbers;
    std::vector<std::string> theirs;
    if (db_write_conflicts(db_recno(), &numbers, &theirs) <= 0) return true;
    std::vector<std::string> lines = {"Another program saved this record since you began,",
                                      "changing what you changed:", ""};
    for (size_t i = 0; i < numbers.size(); ++i) {
        FieldRef f = fld_by_number(numbers[i]);
        std::string name = fld_name(f);
        name.resize(11, ' ');
        auto trimmed = [](std::string s) {
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            size_t b = s.find_first_not_of(' ');
            return b == std::string::npos ? std::string() : s.substr(b);
        };
        lines.push_back(name + "theirs: " + trimmed(theirs[i]).substr(0, 36));
        lines.push_back(std::string(11, ' ') + "yours:  " + trimmed(fld_text(f)).substr(0, 36));
    }
    lines.push_back("");
    lines.push_back("T  Keep theirs   M  Keep mine   Esc  Back to the form");
    const int top = std::max(2, 12 - int(lines.size() + 2) / 2);
    const int previous = w4select(-1);
    const int w = w4define(top, 10, top + int(lines.size()) + 1, 69);
    w4popup();
    w4border(w4double_border, 0x07);
    w4title(0, -1, " Changed by another program ", 0x70);
    w4activate(w);
    for (size_t i = 0; i < lines.size(); ++i)
        w4say(int(i), 2, lines[i].c_str());
    int key;
    do {
        key = g4key();
        if (key >= 'a' && key <= 'z') key -= 32;
    } while (key != 'T' && key != 'M' && key != K4_ESC);
    w4deactivate(w);
    w4close(w);
    if (previous >= 0) w4select(previous);
    if (key == 'T')
        for (size_t i = 0; i < numbers.size(); ++i)
            fld_put_str(fld_by_number(numbers[i]), theirs[i].c_str());
    return key != K4_ESC;
}

} // namespace

int edit_loop(int modify) {
    if (modify && st.no_record) return 0;
    bring_forward();
    if (modify) load_current();
    keep_image();
    w4activate(st.screen_window);
    w4select(st.screen_window);
    int row = st.first_row + st.current_row;
    g4set_attributes(st.screen_window, 0x70);
    if (st.on_browse_screen) g4set_rows(st.screen_window, row);
    bool release = modify != 0;
    for (;;) {
        if (release) release_locks();
        release = modify != 0;
        w4select(st.screen_window);
        keep_image();
        int key = g4read();
        st.pending_key = key;
        if (key == K4_ESC || key == K4_CTRL_Q) {
            // The read has stored into the record buffer as the user left
            // each field, and the engine writes a changed buffer back before
            // it moves: the changes are dropped, so that nothing is written
            // and the record is read afresh when next shown.
            st.pending_key = 0;
            db_drop_changes(db_current());
            if (!modify) return K4_ESC;
            db_go(st.current_record);
            break;
        }
        // A wait for the record's lock that the user gave up (the engine has
        // reported it) goes back to the fields too: nothing was written, and
        // nothing is locked to release (releasing would write the changed
        // buffer, and so wait for the same lock again).
        if (modify && db_lock(db_recno(), 1) < 0) {
            release = false;
            continue;
        }
        if (st.row_hook) {
            st.row_hook(st.screen_window, row);
            w4select(st.screen_window);
        }
        // A field another program changed too is never written over unseen.
        // Back to the form, the buffer keeps the edit but is not written when
        // the locks are let go.
        if (modify && !settle_conflicts()) {
            db_drop_changes(db_current());
            continue;
        }
        // A record the engine refuses (it has shown why) goes back to the
        // user's fields, whatever the failure, so nothing typed is lost.
        int r = modify ? db_write(db_recno()) : db_append();
        if (r < 0) continue;
        db_flush(-1);
        if (st.pending_key == K4_ENTER || st.pending_key == K4_DOWN) st.pending_key = 0;
        break;
    }
    if (modify) {
        redisplay();
        place_cursor();
    }
    release_locks();
    return 0;
}

const OrderingEntry* ordering_entries(int* count) {
    *count = static_cast<int>(ordering.size());
    return ordering.data();
}

} // namespace browser

using browser::st;

int browse_records(ScreenFunction browse_screen, ScreenFunction edit_screen) {
    return browser::run(browse_screen, edit_screen, true);
}

int edit_records(ScreenFunction browse_screen, ScreenFunction edit_screen) {
    return browser::run(browse_screen, edit_screen, false);
}

void browse_set_row_hook(BrowseRowHook hook) {
    st.row_hook = hook;
}

const BrowseState* browse_state() {
    return &st;
}

int default_browse_screen() {
    int w = browser::default_window(browser::browse_title);
    int width = w4width(0);
    int column = 2;
    int count = fld_count();
    for (int n = 1; n <= count; ++n) {
        FieldRef f = fld_by_number(n);
        if (!browser::shown_on_default_screen(f)) continue;
        int next = column + std::max(fld_len(f), 10) + 2;
        if (next >= width) break;
        w4say(1, column, fld_name(f));
        g4field(-1, column, f);
        column = next;
    }
    return w;
}

int default_edit_screen() {
    int w = browser::default_window(browser::edit_title);
    int height = w4height(0);
    int row = 1;
    int count = fld_count();
    for (int n = 1; n <= count; ++n) {
        FieldRef f = fld_by_number(n);
        if (!browser::shown_on_default_screen(f)) continue;
        if (row >= height - 1) break;
        w4say(row, 2, fld_name(f));
        g4field(row, 14, f);
        if (fld_len(f) > 64) g4width(fld_len(f), 64);
        ++row;
    }
    return w;
}
