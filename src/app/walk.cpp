// The report walk and the look-up.
#include "app/walk.h"

#include "platform/handles.h"
#include "toolkit/w4.h"

int report_walk(ReportState& rs, const ReportWalk& walk, const std::function<void()>& accepted) {
    if (walk.table < 0) return 0;
    // Another program may have written the tables since they were opened:
    // their indexes are brought up to date before the report reads them
    // (the look-ups' tables too).
    ndx_verify(-1);
    db_select(walk.table);
    ndx_select(walk.index);
    db_top();
    const bool range = fld_valid(walk.group);
    if (range) {
        rs.seek_key = static_cast<double>(rs.from_number - 1);
        if (rs.seek_key > 0) ndx_seek_double(rs.seek_key);
    }
    // The handler of a record may look a number up in another table; the
    // walk's table is current again before it goes on. Output that can no
    // longer be written (standard output piped to a reader that has gone)
    // ends the walk: the rest of the report would be dropped unseen.
    while (db_current() == walk.table && !db_eof() && !plat_output_broken(w4handle(-2)) &&
           !report_stopped()) {
        if (!range) {
            accepted();
        } else {
            // The numbers are 16-bit values in the original layout.
            rs.group_number = static_cast<short>(fld_long(walk.group));
            if (fld_valid(walk.inner)) rs.cost_number = static_cast<short>(fld_long(walk.inner));
            const bool zero = rs.group_number == 0;
            if (rs.group_number < rs.from_number ||
                (walk.zero == ZeroTest::with_below_range && zero)) {
                // passed over
            } else if (rs.group_number > rs.to_number) {
                break;
            } else if (walk.zero == ZeroTest::after_above_range && zero) {
                // passed over
            } else {
                if (rs.first_count < 5) ++rs.first_count;
                accepted();
            }
            rs.previous_group = rs.group_number;
            if (fld_valid(walk.inner)) rs.previous_cost = rs.cost_number;
        }
        if (db_skip(1) < 0) return -1;
    }
    return 0;
}

bool report_lookup(int table, int index, long number, FieldRef number_field) {
    if (table < 0) return false;
    db_select(table);
    ndx_select(index);
    ndx_seek_double(static_cast<double>(number));
    return !db_eof() && fld_long(number_field) - number == 0;
}
