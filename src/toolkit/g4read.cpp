// The read loop: g4read edits the fields of the selected window in turn.
//
// On entering a field its value is formatted into a 258-character edit
// buffer; each turn steps over picture literals, scrolls the value so the
// cursor is visible, draws it and takes a key (from the field's routine or
// g4key). Editing keys move the cursor over template positions, delete,
// insert or blank; typed characters are checked against the template. When
// the user leaves a field whose text was changed, the buffer is stored into
// the variable (an unchanged text leaves the stored value as it was) and, unless
// the read is being abandoned with Esc or Ctrl-Q, the field's valid function
// and (for dates) the real-date check may keep the user there.
//
// The insert flag and the field-change bell flag are shared by all reads and
// keep their values from one read to the next.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/video.h"
#include "toolkit/g4internal.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

namespace {

int insert_mode = 0;
int change_bell = 0;

// Where the user goes on leaving a field.
enum class Move { Next, Previous, First, Last, End, Clicked };

// The field a click chose (Move::Clicked), and where in its value the
// cursor goes on entering it (-1: at its start, as always).
int g_clicked_field = -1;
int g_start_cursor = -1;

// The field of the window under the last click, with the value position
// clicked; false when the click is on none.
bool field_clicked(int window, int* field, int* position) {
    int row, col;
    const WindowRecord* w = w4record(window);
    if (!w || !w4clicked(window, &row, &col)) return false;
    for (int n = w->first_field; n >= 0;) {
        const GetField* g = g4record(n);
        if (!g) break;
        const int width = g->display_width < 1 ? 1 : g->display_width;
        if (row == g->row && col >= g->column && col < g->column + width) {
            *field = n;
            *position = col - g->column;
            return true;
        }
        n = g->next;
    }
    return false;
}

// Stepping over template positions of the value [0, len).
int next_template(const std::string& pic, int from, int len) {
    for (int i = from + 1; i < len; ++i)
        if (g4is_template(pic, i)) return i;
    return -1;
}

int previous_template(const std::string& pic, int from) {
    for (int i = from - 1; i >= 0; --i)
        if (g4is_template(pic, i)) return i;
    return -1;
}

// End (exclusive) of the run of template positions that starts at `from`.
int run_end(const std::string& pic, int from, int len) {
    int e = from;
    while (e < len && g4is_template(pic, e))
        ++e;
    return e;
}

void delete_at(char* buf, const std::string& pic, int at, int len) {
    int e = run_end(pic, at, len);
    if (e <= at) return;
    std::memmove(buf + at, buf + at + 1, static_cast<size_t>(e - at - 1));
    buf[e - 1] = ' ';
}

void insert_gap(char* buf, const std::string& pic, int at, int len) {
    int e = run_end(pic, at, len);
    if (e <= at) return;
    std::memmove(buf + at + 1, buf + at, static_cast<size_t>(e - at - 1));
    buf[at] = ' ';
}

// The decimal point typed into a number: the characters typed before it
// move to end just before the point, the decimals become zeros and the
// cursor goes to the first decimal. Returns false when the field has no
// point to move to.
bool decimal_point(const GetField& f, char* buf, const std::string& pic, int* cursor, int len) {
    if (f.decimals <= 0 || (f.type != 'N' && f.type != 'd')) return false;
    size_t found = pic.find('.');
    if (found == std::string::npos || static_cast<int>(found) >= len) return false;
    int point = static_cast<int>(found);
    int upto = *cursor < point ? *cursor : point;
    std::string typed;
    for (int i = 0; i < upto; ++i)
        if (buf[i] != ' ' && g4is_template(pic, i)) typed += buf[i];
    // Right-align into the template positions before the point; literals
    // (a "," in "9,999.99") keep their places.
    size_t left = typed.size();
    for (int i = point - 1; i >= 0; --i) {
        if (!g4is_template(pic, i)) {
            buf[i] = pic[static_cast<size_t>(i)];
            continue;
        }
        buf[i] = left > 0 ? typed[--left] : ' ';
    }
    buf[point] = '.';
    for (int i = point + 1; i < len && g4is_template(pic, i); ++i)
        buf[i] = '0';
    *cursor = point + 1;
    return true;
}

bool is_extended(int key) {
    return key > 255;
}

int upper_ascii(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// One field being edited: its picture, the edit buffer with the value's
// length in it, the cursor and the first value position shown (a value
// wider than the field on screen scrolls).
struct FieldEdit {
    GetField& f;
    char* buf;
    std::string pic;
    int len = 0;
    int cursor = 0;
    int offset = 0;
};

// Formats the value into the buffer, keeps its text in *shown, puts the
// cursor at the start (or where a click that chose the field was) and shows
// the field's message.
FieldEdit begin_edit(GetField& f, char* buf, std::string* shown) {
    FieldEdit e{f, buf, g4effective_picture(f)};
    e.len = g4format(f, buf);
    shown->assign(buf, static_cast<size_t>(e.len));
    if (g_start_cursor >= 0) {
        e.cursor = std::min(g_start_cursor, std::max(e.len - 1, 0));
        g_start_cursor = -1;
    }
    n4field_help_show(f.message ? f.message : "");
    return e;
}

// A picture literal under the cursor is written into the value and stepped
// over; true when there was one.
bool step_over_literal(FieldEdit& e) {
    if (g4is_template(e.pic, e.cursor)) return false;
    e.buf[e.cursor] = e.pic[static_cast<size_t>(e.cursor)];
    ++e.cursor;
    return true;
}

// Draws the value, scrolled so that the cursor is on screen, and puts the
// cursor there.
void show(FieldEdit& e) {
    w4attribute(e.f.attribute);
    const int width = e.f.display_width < 1 ? 1 : e.f.display_width;
    if (e.cursor < e.offset) e.offset = e.cursor;
    if (e.cursor >= e.offset + width) e.offset = e.cursor - width + 1;
    g4draw_text(e.f, e.buf, e.offset, 0, false);
    w4cursor(e.f.row, e.f.column + e.cursor - e.offset);
}

// The next key: from the field's routine when it has one (which may change
// the buffer; its 0 means "read a key"), else from g4key. Letters are
// upper-cased where the field or the picture position says so. False when
// there is no key this turn: the routine asked for another turn (-1), or
// freed the fields (*gone).
bool take_key(FieldEdit& e, int* key, bool* gone) {
    if (e.f.routine) {
        *key = e.f.routine(&e.f, e.buf, e.f.routine_value);
        e.buf[e.len] = '\0';
        if (!e.f.in_use) {
            *gone = true;
            return false;
        }
        if (*key == -1) return false;
        if (*key == 0) *key = g4key();
    } else {
        *key = g4key();
    }
    const bool upper = e.f.upper || (e.cursor < static_cast<int>(e.pic.size()) &&
                                     e.pic[static_cast<size_t>(e.cursor)] == '!');
    if (upper && *key >= 32 && *key <= 255) *key = upper_ascii(*key);
    return true;
}

// The keys that move the cursor within the field or change its text; false
// for any other key.
bool edit_key(FieldEdit& e, int key) {
    switch (key) {
    case K4_HOME:
    case K4_CTRL_A:
        e.cursor = 0;
        return true;
    case K4_END:
    case K4_CTRL_F: {
        // Just after the last non-blank character; a literal there is
        // stepped over on the next turn, and a full value puts the cursor
        // past its end, which moves on as Enter does.
        int last = e.len - 1;
        while (last >= 0 && e.buf[last] == ' ')
            --last;
        e.cursor = last + 1;
        return true;
    }
    case K4_RIGHT:
    case K4_CTRL_D: {
        int n = next_template(e.pic, e.cursor, e.len);
        if (n >= 0) e.cursor = n;
        return true;
    }
    case K4_LEFT:
    case K4_CTRL_S: {
        int p = previous_template(e.pic, e.cursor);
        if (p >= 0) e.cursor = p;
        return true;
    }
    case K4_BACKSPACE: {
        int p = previous_template(e.pic, e.cursor);
        if (p >= 0) {
            e.cursor = p;
            delete_at(e.buf, e.pic, e.cursor, e.len);
        }
        return true;
    }
    case K4_DEL:
    case K4_CTRL_G:
        delete_at(e.buf, e.pic, e.cursor, e.len);
        return true;
    case K4_INS:
    case K4_CTRL_V:
        insert_mode = !insert_mode;
        if (insert_mode)
            w4cursor_shape(4, 7);
        else
            w4cursor_shape(6, 7);
        return true;
    case K4_CTRL_Y: {
        int end = run_end(e.pic, e.cursor, e.len);
        for (int i = e.cursor; i < end; ++i)
            e.buf[i] = ' ';
        return true;
    }
    default:
        return false;
    }
}

// The keys that leave the field, with where they go.
bool leaving_key(int key, Move* move) {
    switch (key) {
    case K4_ENTER:
    case K4_TAB:
    case K4_CTRL_B:
    case K4_DOWN:
        *move = Move::Next;
        return true;
    case K4_UP:
    case K4_SHIFT_TAB:
    case K4_CTRL_Z:
        *move = Move::Previous;
        return true;
    case K4_CTRL_HOME:
        *move = Move::First;
        return true;
    case K4_CTRL_END:
        *move = Move::Last;
        return true;
    case K4_ESC:
    case K4_CTRL_Q:
    case K4_CTRL_W:
        *move = Move::End;
        return true;
    default:
        return false;
    }
}

// A click in a field puts the cursor there: in this one at once, in another
// as leaving this one for it would (true, with Move::Clicked). A click on no
// field does nothing.
bool click_leaves(FieldEdit& e, Move* move) {
    int field, position;
    if (!field_clicked(e.f.window, &field, &position)) return false;
    if (g4record(field) == &e.f) {
        e.cursor = std::min(e.offset + position, std::max(e.len - 1, 0));
        return false;
    }
    g_clicked_field = field;
    g_start_cursor = position;
    *move = Move::Clicked;
    return true;
}

// A typed character: the decimal point of a number, or a character the
// template takes at the cursor (in insert mode pushing the rest of the run
// along); one it refuses rings the bell.
void type_char(FieldEdit& e, int key) {
    const char at =
        e.cursor < static_cast<int>(e.pic.size()) ? e.pic[static_cast<size_t>(e.cursor)] : 'X';
    if (key == '.' && (at == '#' || at == '9') &&
        decimal_point(e.f, e.buf, e.pic, &e.cursor, e.len))
        return;
    int c = g4accept(e.f, e.pic, e.cursor, key);
    if (c < 0) {
        plat_bell();
        return;
    }
    if (insert_mode) insert_gap(e.buf, e.pic, e.cursor, e.len);
    e.buf[e.cursor] = static_cast<char>(c);
    ++e.cursor;
}

// Edits one field until the user leaves it; returns the key that left it
// and sets *move. *shown receives the value's text as formatted on entry.
int edit_field(GetField& f, char* buf, std::string* shown, Move* move) {
    FieldEdit e = begin_edit(f, buf, shown);
    for (;;) {
        if (e.cursor >= e.len) {
            // Filling the last position moves on as Enter does.
            *move = Move::Next;
            return K4_ENTER;
        }
        if (step_over_literal(e)) continue;
        show(e);
        int key = 0;
        bool gone = false;
        if (!take_key(e, &key, &gone)) {
            if (!gone) continue;
            *move = Move::End; // the routine freed the fields: nothing is left to edit
            return K4_ESC;
        }
        if (edit_key(e, key)) continue;
        if (leaving_key(key, move)) return key;
        if (key == K4_MOUSE) {
            if (click_leaves(e, move)) return key;
            continue;
        }
        if (key < 0 || is_extended(key)) {
            *move = Move::End;
            return key;
        }
        if (key >= 32) type_char(e, key); // other control keys are ignored
    }
}

} // namespace

int g4insert_mode() {
    return insert_mode;
}
void g4set_insert_mode(int on) {
    insert_mode = on ? 1 : 0;
}

int g4bell(int flag) {
    if (flag >= 0) change_bell = flag ? 1 : 0;
    return change_bell;
}

int g4read() {
    int window = w4select(-1);
    WindowRecord* w = w4record(window);
    if (!w) return 0;
    long window_attribute = w->attribute;
    g4display();
    int current = w->first_field;
    if (current < 0) return 0;

    char buf[G4_BUFFER_SIZE];
    std::string shown;
    int key = 0;
    while (current >= 0) {
        GetField* f = g4record(current);
        if (!f) break;
        g4apply_widths(*f);
        Move move = Move::Next;
        key = edit_field(*f, buf, &shown, &move);
        if (!f->in_use) break;
        if (change_bell) plat_bell();
        // A value whose text the user left as it was shown keeps its stored
        // bytes: storing it again would write them in this field's own form
        // (a date's century, a number's layout) in place of what was there.
        if (shown != buf) g4store(*f, buf);

        if (key != K4_ESC && key != K4_CTRL_Q) {
            if (f->valid) {
                int stay = f->valid(f);
                w4select(window);
                // A valid function may have released the fields or closed
                // the window; then the read is over.
                if (!f->in_use || !w4record(window)) break;
                if (stay) continue;
            }
            if (g4illegal_date(*f)) {
                w4alert(" Illegal Date: ", buf);
                w4select(window);
                continue;
            }
        }
        g4draw(*f, window_attribute);

        // The window's chain may have been changed by a valid function;
        // read it again.
        w = w4record(window);
        if (!w) break;
        switch (move) {
        case Move::Next:
            current = f->next;
            break;
        case Move::Previous:
            if (f->previous >= 0) current = f->previous;
            break;
        case Move::First:
            current = w->first_field;
            break;
        case Move::Last:
            current = w->last_field;
            break;
        case Move::End:
            current = -1;
            break;
        case Move::Clicked:
            current = g_clicked_field;
            break;
        }
        if (move != Move::Clicked) g_start_cursor = -1;
    }

    w = w4record(window);
    if (w && w->release_fields) g4free_window(window);
    w4attribute(window_attribute);
    n4field_help_show("");
    w4cursor(-1, -1);
    return key;
}
