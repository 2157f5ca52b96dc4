// The name look-ups of the job-costing reports.
//
// Each look-up takes a number from the current transaction, seeks it in the
// names table through the index for that kind of number and accepts the
// record only when its own number equals the one sought (a seek that misses
// lands on the next higher key, or past the end on a blank record). The
// transactions table is current again afterwards, with its index unchanged.
#include "jobcost/jobcost.h"

#include "app/walk.h"

#include "toolkit/w4.h"

namespace jobcost {

namespace {

const char kNotFound[] = " Not found ????     ";  // 20 characters
const char kNotFoundTail[] = " Not found ????  "; // 17 characters

struct LookupForm {
    bool new_line;  // starts a new line at column 1
    int name_width; // 20 or 15
    bool tail;      // supplier tail: shorter "not found", nothing for 0
};

LookupForm form_of(NameLookup kind) {
    switch (kind) {
    case NameLookup::project_heading:
        return {false, 20, false};
    case NameLookup::project_line:
        return {true, 15, false};
    case NameLookup::cost_heading:
        return {false, 15, false};
    case NameLookup::cost_line:
        return {true, 15, false};
    case NameLookup::supplier_line:
        return {true, 15, false};
    case NameLookup::supplier_tail:
        return {false, 20, true};
    }
    return {true, 15, false};
}

// The last look-up made. A report often looks the same number up for
// several lines running (the supplier of consecutive transactions): the
// names table then still stands on the record that look-up found, with the
// same index, and the seek is not made again.
struct LastLookup {
    bool valid = false;
    int index = -1;
    long sought = 0;
    bool found = false;
    std::string name;
};
LastLookup g_last;

} // namespace

void write_name_forget() {
    g_last.valid = false;
}

std::string write_name_found() {
    return g_last.valid && g_last.found ? g_last.name : std::string();
}

namespace {

// The field of the current transaction each kind of look-up seeks, the
// names table's field that must match it and the index it is sought in.
struct Sought {
    FieldRef field;
    FieldRef names_number;
    int index;
};
Sought sought_of(NameLookup kind) {
    switch (kind) {
    case NameLookup::project_heading:
    case NameLookup::project_line:
        return {jc.proj_no, jc.project, jc.nam42};
    case NameLookup::cost_heading:
    case NameLookup::cost_line:
        return {jc.cost_no, jc.names_cost_no, jc.nam43};
    default:
        return {jc.supp_no, jc.names_supp_no, jc.nam44};
    }
}

} // namespace

void write_name(NameLookup kind) {
    write_name_of(kind, fld_long(sought_of(kind).field));
}

void write_name_of(NameLookup kind, long sought) {
    const Sought s = sought_of(kind);
    const FieldRef names_number = s.names_number;
    const int index = s.index;
    const LookupForm form = form_of(kind);

    // Without a names table (it did not open at start-up, which the engine
    // reported then) every name is missing.
    if (!(g_last.valid && g_last.index == index && g_last.sought == sought)) {
        g_last.found = report_lookup(jc.names_table, index, sought, names_number);
        g_last.name.clear();
        if (g_last.found) g_last.name = fld_str(jc.allnames);
        if (jc.names_table >= 0) db_select(jc.wip_table);
        g_last.valid = true;
        g_last.index = index;
        g_last.sought = sought;
    }
    const bool found = g_last.found;
    const std::string& name = g_last.name;

    const int row = form.new_line ? w4row() + 1 : w4row();
    if (form.tail && sought == 0) return;
    if (!found) {
        const char* text = form.tail ? kNotFoundTail : kNotFound;
        w4say(row, form.new_line ? 1 : w4col() + 1, text);
        return;
    }
    w4say_int(row, form.new_line ? 1 : w4col() + 1, static_cast<int>(sought), 4);
    w4say_n(w4row(), w4col() + 1, report_padded(name, form.name_width).c_str(), form.name_width);
}

} // namespace jobcost
