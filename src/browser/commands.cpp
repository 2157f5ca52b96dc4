// The browser's commands beyond moving and modifying: the record number and
// find dialogs, the choice of the ordering index, Add Blank and Add Copy,
// Delete and Undelete.
//
// Each runs from the command loop (a menu entry or its command key) on the
// browser's state, and ends by releasing the table's locks. The dialogs are
// pop-up windows that are hidden and closed before the records are redrawn.
#include <cfloat>
#include <cstring>
#include <string>

#include "browser/browser_internal.h"
#include "dbase/dbase.h"
#include "toolkit/c4.h"
#include "toolkit/g4.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace browser {

namespace {

// A dialog window with the double border and a centred title, saving the
// screen beneath it.
int dialog(int top, int left, int bottom, int right, const char* title) {
    int w = w4define(top, left, bottom, right);
    w4popup();
    w4border(w4double_border, 0x07);
    w4title(0, -1, title, 0x70);
    w4activate(w);
    return w;
}

void close_dialog(int w) {
    w4deactivate(w);
    w4close(w);
}

// Key routine of the record number field: a record number is whole, so a
// "." ends the digits that count and the digits typed after it are dropped
// (the fraction is cut). Any other key ends the fraction.
bool in_fraction = false;

int record_number_keys(GetField*, char*, int) {
    for (;;) {
        int key = g4key();
        if (key == '.') {
            in_fraction = true;
            continue;
        }
        if (in_fraction && key >= '0' && key <= '9') continue;
        in_fraction = false;
        return key;
    }
}

std::string trim_right(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The date sought on a 'D' index: a full CCYYMMDD date as typed; a leading
// part (the year, or year and month) is completed with the first month and
// day; anything else is not a date, and the find then starts at the first
// key. Returns false for "first key".
bool find_date(const std::string& text, char out[9]) {
    size_t n = text.find_first_not_of(' ');
    std::string t = n == std::string::npos ? std::string() : text.substr(n);
    if (t.size() != 4 && t.size() != 6 && t.size() != 8) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    std::string full = t;
    if (t.size() == 4)
        full += "0101";
    else if (t.size() == 6)
        full += "01";
    double day;
    if (c4date_julian(full.c_str(), &day) != 0) return false;
    std::memcpy(out, full.c_str(), 9);
    return true;
}

} // namespace

int record_number_command(int) {
    int32_t number = st.current_record < 0 ? 0 : st.current_record;
    int w = dialog(9, 20, 14, 58, " Record Number Command ");
    w4say(1, 2, "Enter Record Number: ");
    int row = w4row(), column = w4col();
    in_fraction = false;
    g4long(row, column, &number);
    g4routine(record_number_keys, 0);
    w4say(2, 2, "Records in Database:");
    row = w4row();
    column = w4col();
    long count = db_reccount();
    w4say_long(row, column, count, 9);
    int key = g4read();
    close_dialog(w);

    if (key != K4_ESC && number >= 1 && number <= count) {
        if (st.no_record) {
            w4alert(" Message ", "To display a record, there will be an immediate",
                    "switch to record number ordering.");
            ndx_select(-1);
            synchronise();
        }
        st.current_record = number;
        st.current_row = 0;
        st.no_record = 0;
        bring_forward();
        redisplay();
    }
    place_cursor();
    release_locks();
    return 0;
}

int find_command(int) {
    int index = ndx_current();
    if (index < 0) return 0;
    int w = dialog(9, 21, 16, 58, " Find ");
    w4say(1, 3, "Find Index: ");
    w4say(w4row(), w4col(), ndx_name(index));
    char text[101];
    std::memset(text, 0, sizeof text);
    w4say(3, 3, "Enter the Find Information:");
    int key_type = ndx_key_type(index);
    g4char(4, 3, text);
    g4width(key_type == 'N' ? 24 : 100, 24);
    int key = g4read();
    close_dialog(w);
    if (key == K4_ESC) {
        place_cursor();
        return 0;
    }

    std::string entered = trim_right(text);
    // The engine seeks in the selected index: in record-number order the
    // find index is selected for the seek only, and the order put back.
    int previous = ndx_select(index);
    int r;
    if (key_type == 'N') {
        // A text that holds no number starts at the first key.
        std::string digits = entered.substr(0, 24);
        size_t first = digits.find_first_not_of(' ');
        bool number = first != std::string::npos &&
                      std::strchr("+-.0123456789", digits[first]) != nullptr &&
                      digits.find_first_of("0123456789") != std::string::npos;
        double value = number ? c4text_double(digits.c_str(), 24) : -DBL_MAX;
        r = ndx_seek_double(value);
    } else if (key_type == 'D') {
        char date[9];
        if (entered.empty() || !find_date(entered, date))
            r = ndx_seek_double(-DBL_MAX);
        else
            r = ndx_seek_str(date);
    } else {
        r = ndx_seek_str(entered.c_str());
    }
    ndx_select(previous);
    if (r < 0) {
        place_cursor();
        release_locks();
        return 0;
    }
    if (r == 3) {
        w4alert(" The end of the file was reached finding data: ", entered.c_str());
        place_cursor();
    } else {
        st.current_record = static_cast<int32_t>(db_recno());
        st.no_record = 0;
        st.current_row = 0;
        bring_forward();
        redisplay();
    }
    release_locks();
    return 0;
}

int ordering_choice(int handle) {
    ndx_select(handle);
    int count;
    const OrderingEntry* entries = ordering_entries(&count);
    for (int i = 0; i < count; ++i)
        if (entries[i].handle == handle) n4start(entries[i].item);
    st.pending_key = KEY_RESYNC;
    st.close_pulldown = 1;
    return 0;
}

int add_command(int blank) {
    if (blank)
        db_go(0);
    else
        load_current();
    int kept_row = st.current_row;
    st.current_row = st.rows_shown >= st.row_count ? st.rows_shown - 1 : st.rows_shown;
    if (st.current_row < 0) st.current_row = 0;
    int r = edit_loop(0);
    if (r == K4_ESC) {
        st.current_row = kept_row;
    } else {
        st.current_record = static_cast<int32_t>(db_recno());
        st.no_record = 0;
        load_current();
        synchronise();
    }
    redisplay();
    release_locks();
    return 0;
}

namespace {

int mark(bool deleted) {
    if (st.current_record > 0) {
        load_current();
        if (deleted)
            db_delete(st.current_record);
        else
            db_recall(st.current_record);
    }
    bring_forward();
    w4select(st.screen_window);
    if (st.current_record > 0) {
        // Show the row as the file now holds it.
        db_go(st.current_record);
        show_row(st.current_row);
        keep_image();
    }
    place_cursor();
    release_locks();
    return 0;
}

} // namespace

int delete_command(int) {
    return mark(true);
}
int undelete_command(int) {
    return mark(false);
}

} // namespace browser
