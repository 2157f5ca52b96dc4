// The options screens: the list screen (one line per options record) and the
// form screen (one record) that the record browser shows over the options
// table, their status line, and the options action that runs them.
//
// The two screen functions are called by the browser while the options table
// is current; the fields they bind are those given to options_screen_bind.
#include "app/options.h"

#include "browser/browser.h"
#include "toolkit/c4.h"
#include "toolkit/g4.h"
#include "toolkit/w4.h"

#include <malloc.h>

namespace {

OptionsFields bound;

const char kDoubleBorder[] = "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC";

} // namespace

// The window also keeps its own image (w4retain): the browser shows its
// screen window again before each edit, and without the image that
// activation would clear the frame and the prompts, headings and status line
// would be gone while the user edits.
int options_window(const char* title, long title_attribute) {
    w4define(1, 0, 20, 78);
    w4border(kDoubleBorder, 7);
    w4title(0, -1, title, title_attribute);
    w4popup();
    w4retain();
    w4activate(-1);
    g4release(0);
    return w4select(-1);
}

void options_screen_bind(const OptionsFields& fields) {
    bound = fields;
}

long unused_memory() {
    // The heap in use now, against the program's stated budget.
    const struct mallinfo2 info = mallinfo2();
    const long used = static_cast<long>(info.uordblks + info.hblkhd);
    const long left = OPTIONS_MEMORY_BUDGET - used;
    return left > 0 ? left : 0;
}

void options_status_line() {
    w4say(0, 1, "Date & Time");
    ExprValue today;
    expr_eval("date()", &today);
    w4say_n(0, 13, c4date_format(today.text.c_str(), "DD/MM/YY"), 8);
    ExprValue now;
    expr_eval("time()", &now);
    w4say_n(0, 22, now.text.c_str(), 8);
    w4say(0, 40, "Unused Memory left ");
    w4say_long(0, 60, unused_memory(), 6);
}

int options_browse_screen() {
    const int window = options_window(" There should be only one option entry ", 0x87);
    options_status_line();
    struct Column {
        const char* heading;
        int column;
        FieldRef OptionsFields::*field;
    };
    static const Column columns[] = {
        {"Opt ", 0, &OptionsFields::option},     {"From 1??", 4, &OptionsFields::from_number},
        {"To  ", 14, &OptionsFields::to_number}, {"Page ", 20, &OptionsFields::page},
        {"Pause ", 26, &OptionsFields::pause},   {"Reptype", 33, &OptionsFields::reptype},
        {"Yourname", 43, &OptionsFields::yourn},
    };
    for (const Column& c : columns)
        w4say(1, c.column, c.heading);
    // OPTION is the anchor; it stands at column 1 and shows one character.
    g4field(-1, 1, bound.option);
    g4width(fld_len(bound.option), 1);
    for (const Column& c : columns) {
        if (c.field == &OptionsFields::option) continue;
        g4field(-1, c.column, bound.*c.field);
    }
    return window;
}

int options_edit_screen() {
    const int window = options_window(" Use this screen to enter or modify data ", 7);
    options_status_line();
    struct Line {
        int row;
        const char* prompt;
        FieldRef OptionsFields::*field;
        int column;
        const char* help;
    };
    static const Line lines[] = {
        {2, "Option ", &OptionsFields::option, 20, "Enter 1 here -ONLY one record needed"},
        {3, "Your Name", &OptionsFields::yourn, 20, nullptr},
        {4, "From Project No", &OptionsFields::from_number, 20, nullptr},
        {5, "To Project No", &OptionsFields::to_number, 20, nullptr},
        {6, "Break  at line no", &OptionsFields::page, 20,
         "Try 23 for screen, 54 or 60 for printer"},
        {7, "Pause at line ", &OptionsFields::pause, 25,
         "Enter 1 if you wish to pause at page break"},
        {8, "Report type ", &OptionsFields::reptype, 20, "Enter 0 for screen or 1 for printer"},
    };
    for (const Line& l : lines) {
        w4say(l.row, 1, l.prompt);
        g4field(l.row, l.column, bound.*l.field);
        if (l.help) g4message(l.help);
    }
    return window;
}

namespace {

// Removes the window left selected and makes the options table and index
// current; false where no form is to run: no table, or a report run from
// the command line, which takes its settings as they stand.
bool options_selected(int table, int index) {
    close_selected_window();
    if (table < 0 || report_batch_active()) return false;
    db_select(table);
    ndx_select(index);
    return true;
}

} // namespace

void run_options_form(int table, int index) {
    if (!options_selected(table, index)) return;
    edit_records(nullptr, options_edit_screen);
    close_selected_window();
}

void run_options_screen(int table, int index) {
    if (!options_selected(table, index)) return;
    browse_records(options_browse_screen, options_edit_screen);
    close_selected_window();
}
