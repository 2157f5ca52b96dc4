// The entry-field pool and the calls that define, tune, show and free fields.
//
// Field records live in one pool shared by all windows, addressed by field
// number. The pool is created on the first field with the count given to
// w4init (or 20 records) and grows by 10; freed records are chained through
// their `next` and reused. Records sit in a deque, so a GetField pointer
// handed to a caller stays valid while the pool grows. Each window keeps its
// fields in a chain (first_field / last_field of its WindowRecord); w4close
// frees them through the routine registered with w4on_close.
#include <cstring>
#include <deque>

#include "toolkit/c4.h"
#include "toolkit/g4internal.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

namespace {

// Fallback size of the first growth, taken when w4requested_fields gives zero or a negative count.
constexpr int kFirstPoolSize = 20;
constexpr int kPoolGrowth = 10;
constexpr int kMaxFields = 32767; // field numbers are 16-bit

struct FieldPool {
    std::deque<GetField> records;
    // Head of the chain of free records linked through `next`; -1 when none is free.
    int free_head = -1;
    // The field that g4picture, g4width and the other tuning calls act on; -1 before the first
    // definition and again once that field is freed.
    int last_defined = -1;
    bool close_hook = false;
};

// The pool is a function-local static, so it is built on first use and does not depend on the
// order in which other globals are initialised.
FieldPool& pool() {
    static FieldPool p;
    return p;
}

// Adds `count` free records at the end of the pool, chained in order.
void grow(int count) {
    FieldPool& p = pool();
    int first = static_cast<int>(p.records.size());
    // Trims the batch at the limit: with 32760 records a request for 10 adds 7, and at 32767
    // nothing is added and the free chain stays as it was.
    if (first + count > kMaxFields) count = kMaxFields - first;
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) {
        GetField f;
        f.number = first + i;
        // Each new record points to the one after it and the last to the old free head. Adding 10
        // to 20 records chains 20 to 21 and so on up to 29, then whatever was free before.
        f.next = (i + 1 < count) ? first + i + 1 : p.free_head;
        p.records.push_back(f);
    }
    p.free_head = first;
}

// Pops the head of the free chain, growing the pool first when the chain is empty, and returns the
// field number or -1. The record still holds old contents, which define resets.
int take_record() {
    FieldPool& p = pool();
    // The close routine is registered once, before the first record is handed out, so that closing
    // a window also frees its fields.
    if (!p.close_hook) {
        w4on_close(g4free_window);
        p.close_hook = true;
    }
    if (p.free_head < 0) {
        if (p.records.empty()) {
            int wanted = w4requested_fields();
            grow(wanted > 0 ? wanted : kFirstPoolSize);
        } else {
            grow(kPoolGrowth);
        }
    }
    int n = p.free_head;
    // Still empty after growing means the pool has reached kMaxFields.
    if (n < 0) return -1;
    p.free_head = p.records[n].next;
    return n;
}

// Defines a field of the type on the selected window, linked at the end of
// its chain, with the window's attribute and delimiters.
GetField* define(int row, int column, char type, void* data) {
    int window = w4select(-1);
    WindowRecord* w = w4record(window);
    // Checked before a record is taken, so a failed definition does not lose one from the free
    // chain.
    if (!w) return nullptr;
    int n = take_record();
    if (n < 0) return nullptr;
    FieldPool& p = pool();
    GetField& f = p.records[n];
    // A reused record keeps its earlier widths, routines and flags, because free_record clears
    // just part of it. The full reset also wipes the number, which is therefore set again next.
    f = GetField{};
    f.number = n;
    f.in_use = true;
    f.row = row;
    f.column = column;
    f.window = window;
    f.type = type;
    f.data = data;
    f.attribute = w->field_attribute;
    f.left_delimiter = w->delimiters[0];
    f.right_delimiter = w->delimiters[1];
    f.previous = w->last_field;
    f.next = -1;
    // The old last field must be linked forward before last_field moves to the new one; in an
    // empty window the new field becomes the first as well.
    if (w->last_field >= 0) {
        p.records[w->last_field].next = n;
    } else {
        w->first_field = n;
    }
    w->last_field = n;
    p.last_defined = n;
    return &f;
}

// Puts the record at the head of the free chain, so it is the next one reused. Neighbours and the
// window's first_field and last_field are not adjusted; g4free_window copes by freeing the whole
// chain and resetting both ends.
void free_record(int n) {
    FieldPool& p = pool();
    GetField& f = p.records[n];
    f.in_use = false;
    f.data = nullptr;
    f.picture = nullptr;
    f.message = nullptr;
    f.table_field = FieldRef{};
    f.next = p.free_head;
    f.previous = -1;
    p.free_head = n;
    // Without this the tuning calls would look up a number that a later definition may take over.
    if (p.last_defined == n) p.last_defined = -1;
}

int window_number(int window) {
    return window < 0 ? w4select(-1) : window;
}

} // namespace

// Gives null for -1, for numbers beyond the pool and for free records, which is what ends the
// chain walks at a `next` of -1.
GetField* g4record(int field) {
    FieldPool& p = pool();
    if (field < 0 || field >= static_cast<int>(p.records.size())) return nullptr;
    GetField& f = p.records[field];
    return f.in_use ? &f : nullptr;
}

GetField* g4first_field(int window) {
    WindowRecord* w = w4record(window_number(window));
    return w ? g4record(w->first_field) : nullptr;
}

GetField* g4next_field(const GetField* field) {
    return field ? g4record(field->next) : nullptr;
}

GetField* g4last_field() {
    return g4record(pool().last_defined);
}

int g4count(int window) {
    int n = 0;
    for (GetField* f = g4first_field(window); f; f = g4next_field(f))
        ++n;
    return n;
}

void g4set_rows(int window, int row) {
    for (GetField* f = g4first_field(window); f; f = g4next_field(f))
        f->row = row;
}

void g4set_attributes(int window, long attribute) {
    for (GetField* f = g4first_field(window); f; f = g4next_field(f))
        f->attribute = attribute;
}

void g4free_window(int window) {
    WindowRecord* w = w4record(window_number(window));
    if (!w) return;
    int n = w->first_field;
    // The chain is walked with a bound so that a damaged chain cannot loop.
    for (int guard = 0; n >= 0 && guard < kMaxFields; ++guard) {
        GetField* f = g4record(n);
        if (!f) break;
        // Must be read before free_record, which reuses `next` for the free chain.
        int next = f->next;
        free_record(n);
        n = next;
    }
    w->first_field = -1;
    w->last_field = -1;
}

// ---- Defining fields

GetField* g4char(int row, int column, char* text) {
    return define(row, column, 'C', text);
}
GetField* g4numeric(int row, int column, char* text) {
    return define(row, column, 'N', text);
}
GetField* g4date(int row, int column, char* date) {
    return define(row, column, 'D', date);
}
GetField* g4logical(int row, int column, int* flag) {
    return define(row, column, 'L', flag);
}
GetField* g4int(int row, int column, int* value) {
    return define(row, column, 'i', value);
}
GetField* g4long(int row, int column, int32_t* value) {
    return define(row, column, 'l', value);
}
GetField* g4double(int row, int column, double* value) {
    return define(row, column, 'd', value);
}

GetField* g4field(int row, int column, FieldRef field) {
    int type = fld_type(field);
    if (type == 0 || type == 'M') return nullptr;
    // The stored length is held to 1..256, within G4_MAX_WIDTH: 300 becomes 256 and 0 becomes 1.
    int len = fld_len(field);
    if (len > 256) len = 256;
    if (len < 1) len = 1;
    GetField* f = nullptr;
    switch (type) {
    case 'D':
        f = define(row, column, 'D', nullptr);
        break;
    case 'L':
        // A table's logical value is a character, not the int flag of g4logical, so it is edited
        // as one character of text.
        f = define(row, column, 'C', nullptr);
        if (f) {
            f->picture = "L";
            f->data_width = 1;
            f->display_width = 1;
        }
        break;
    case 'N':
    case 'F':
        f = define(row, column, 'N', nullptr);
        if (f) {
            f->data_width = len;
            f->display_width = len;
            f->decimals = fld_decimals(field);
        }
        break;
    default:
        f = define(row, column, 'C', nullptr);
        if (f) {
            f->data_width = len;
            f->display_width = len;
        }
        break;
    }
    // Set after define, whose reset would wipe it. The data pointer stays null, and this reference
    // is what ties the field to the table.
    if (f) f->table_field = field;
    return f;
}

void g4say_field(int row, int column, FieldRef field) {
    int type = fld_type(field);
    if (type == 0 || type == 'M') return;
    const char* text = fld_str(field);
    if (!text) return;
    if (type == 'D') {
        char date[9];
        // Blanks fill the date first, so a shorter text still gives c4date_format its 8
        // characters: "1991" becomes "1991" and four blanks.
        std::memset(date, ' ', 8);
        date[8] = '\0';
        std::memcpy(date, text, strnlen(text, 8));
        w4say_n(row, column, c4date_format(date, "DD/MM/YY"), 8);
        return;
    }
    int len = fld_len(field);
    if (len > 256) len = 256;
    // strnlen stops at the field length even without a NUL, and the resize pads with blanks so
    // that a short value also overwrites old text on the screen.
    std::string shown(text, strnlen(text, static_cast<size_t>(len)));
    shown.resize(static_cast<size_t>(len), ' ');
    w4say_n(row, column, shown.c_str(), len);
}

// ---- Settings of the last field

void g4picture(const char* picture) {
    if (GetField* f = g4last_field()) f->picture = picture;
}

void g4width(int data_width, int display_width) {
    GetField* f = g4last_field();
    if (!f) return;
    // Each width is taken when positive and cut to 257, so 300 is stored as 257 while 0 leaves the
    // earlier width alone.
    if (data_width > 0) f->data_width = data_width > G4_MAX_WIDTH ? G4_MAX_WIDTH : data_width;
    if (display_width > 0)
        f->display_width = display_width > G4_MAX_WIDTH ? G4_MAX_WIDTH : display_width;
}

void g4upper() {
    if (GetField* f = g4last_field()) f->upper = 1;
}

void g4message(const char* text) {
    if (GetField* f = g4last_field()) f->message = text;
}

void g4valid(G4Valid function) {
    if (GetField* f = g4last_field()) f->valid = function;
}

void g4routine(G4Routine function, int value) {
    if (GetField* f = g4last_field()) {
        f->routine = function;
        f->routine_value = value;
    }
}

long g4attribute(long attribute) {
    WindowRecord* w = w4record(w4select(-1));
    if (!w) return -1;
    // A negative argument just queries. Fields already defined keep the attribute they copied in
    // define.
    if (attribute >= 0) w->field_attribute = attribute;
    return w->field_attribute;
}

void g4delimiters(char left, char right) {
    WindowRecord* w = w4record(w4select(-1));
    if (!w) return;
    w->delimiters[0] = left;
    w->delimiters[1] = right;
}

void g4release(int flag) {
    int window = w4select(-1);
    WindowRecord* w = w4record(window);
    if (!w) return;
    w->release_fields = flag;
    // A zero flag is just stored and leaves the fields in place; a non-zero one frees the current
    // chain at once.
    if (flag) g4free_window(window);
}

// ---- Drawing

void g4draw_text(const GetField& f, const char* text, int offset, long window_attribute,
                 bool delimiters) {
    int width = f.display_width;
    if (width < 1) return;
    if (delimiters) {
        // A field at column 0 has no cell to its left, so its left delimiter is left out.
        if (f.left_delimiter && f.column >= 1) {
            char c = f.left_delimiter;
            w4say_attr(f.row, f.column - 1, &c, 1, window_attribute);
        }
        if (f.right_delimiter) {
            char c = f.right_delimiter;
            w4say_attr(f.row, f.column + width, &c, 1, window_attribute);
        }
    }
    char shown[G4_BUFFER_SIZE];
    int len = static_cast<int>(strnlen(text, G4_MAX_WIDTH));
    for (int i = 0; i < width; ++i) {
        // `offset` scrolls the text under the field: "ABCDEFGH" at width 4 shows "CDEF" for offset
        // 2 and "GH" with two blanks for offset 6.
        int at = offset + i;
        shown[i] = at < len ? text[at] : ' ';
    }
    w4say_attr(f.row, f.column, shown, width, f.attribute);
}

void g4draw(GetField& f, long window_attribute) {
    // Widths come first, because a display width still at 0 would make g4draw_text return without
    // drawing.
    g4apply_widths(f);
    char buffer[G4_BUFFER_SIZE];
    g4format(f, buffer);
    g4draw_text(f, buffer, 0, window_attribute, true);
}

void g4display() {
    WindowRecord* w = w4record(w4select(-1));
    if (!w) return;
    long attribute = w->attribute;
    for (GetField* f = g4first_field(-1); f; f = g4next_field(f))
        g4draw(*f, attribute);
}
