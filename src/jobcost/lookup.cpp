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

#include <cstdint>
#include <string>
#include <vector>
#include <algorithm>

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

// The look-ups of the report in hand. A report looks the same few
// thousand numbers up again and again (the supplier of every transaction):
// each number is sought once, and what the names table gave for it kept
// until the next report starts (write_name_forget): one report names each
// number one way throughout, even should another program rename it
// meanwhile.
struct Found {
    bool found = false;
    std::string name;
};
// By index, then by number sought (numbers 0 to 65535; others are sought
// each time): 0 not sought yet, else 1 + the place in g_found.
std::vector<std::pair<int, std::vector<uint32_t>>> g_sought;
std::vector<Found> g_found;
Found g_uncached;               // a look-up of a number kept nowhere
const Found* g_last = nullptr; // the last look-up made

uint32_t* sought_place(int index, long sought) {
    if (sought < 0 || sought > 65535) return nullptr;
    auto at = std::find_if(g_sought.begin(), g_sought.end(),
                           [index](const auto& p) { return p.first == index; });
    if (at == g_sought.end()) at = g_sought.insert(g_sought.end(), {index, {}});
    std::vector<uint32_t>& places = at->second;
    if (places.size() <= size_t(sought)) places.resize(size_t(sought) + 1);
    return &places[size_t(sought)];
}

} // namespace

void write_name_forget() {
    g_sought.clear();
    g_found.clear();
    g_last = nullptr;
}

std::string write_name_found() {
    return g_last && g_last->found ? g_last->name : std::string();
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
    uint32_t* place = sought_place(index, sought);
    if (place && *place != 0) {
        g_last = &g_found[*place - 1];
    } else {
        Found f;
        f.found = report_lookup(jc.names_table, index, sought, names_number);
        if (f.found) f.name = fld_str(jc.allnames);
        if (jc.names_table >= 0) db_select(jc.wip_table);
        if (place) {
            g_found.push_back(std::move(f));
            *place = uint32_t(g_found.size());
            g_last = &g_found.back();
        } else {
            g_uncached = std::move(f);
            g_last = &g_uncached;
        }
    }
    const bool found = g_last->found;
    const std::string& name = g_last->name;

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
