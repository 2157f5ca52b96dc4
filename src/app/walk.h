// The one walk of every report, and the look-up of a number in another
// table that reports make while they walk.
//
// A walk takes the records of one table in the order of one index. A range
// walk starts near the first number of the range (a seek for from_number - 1
// on the index, when that is above 0: on a numeric index ordered by the
// grouping number it lands at or before the first record of the range;
// where it does not position, the walk starts at the top and the tests
// below decide) and hands on the records whose grouping number lies in the
// range; a listing walk hands on every record from the top.
//
// A skip that fails (a refused lock, a damaged index block; the engine has
// reported it) ends the walk: db_skip then does not set end of file, and
// the same record would be handed on again for ever. A table that did not
// open (-1) has no records, so its indexes are never applied to another.
// Output to standard output that has broken (plat_output_broken on the
// selected window's handle) ends the walk too, as does a report the user
// stopped at a key wait (report_stopped).
#pragma once

#include "app/report.h"

#include <functional>
#include <span>

// Where a range walk passes over grouping number 0: not at all; together
// with the numbers below the range (jobcost); after the test that ends the
// walk above the range (timecost).
enum class ZeroTest { none, with_below_range, after_above_range };

struct ReportWalk {
    int table = -1; // the table walked
    int index = -1; // its index that gives the order
    // The grouping number read into group_number for each record; none
    // (FIELD_NONE): a listing walk.
    FieldRef group{};
    // A second number kept in cost_number (and after each record in
    // previous_cost); none: not kept.
    FieldRef inner{};
    // Whether a record whose grouping number is 0 is passed over, and
    // where that test stands among the range tests.
    ZeroTest zero = ZeroTest::none;
};

// Makes the table current in the index's order and walks it. In a range
// walk each record's grouping number is tested: below from_number it is
// passed over, above to_number the walk ends, and 0 is passed over before
// the test above the range or after it as `zero` says (the two orders
// differ only for a range whose last number is below 0); otherwise
// first_count counts up (held at 5) and `accepted` runs with the record in
// hand. After every record, passed
// over or accepted, previous_group (and previous_cost) take its numbers. A
// listing walk runs `accepted` for every record and keeps no numbers.
// Returns 0 when the walk reached its end, -1 when a skip failed.
int report_walk(ReportState& rs, const ReportWalk& walk, const std::function<void()>& accepted);

// What a summary takes from each record of a range walk: the grouping
// number as fld_long reads it, the inner number (0 when the walk keeps
// none) and the amounts as fld_double reads them.
struct WalkedRecord {
    long number = 0;
    long inner = 0;
    double amounts[REPORT_SUMS] = {};
};

// A range walk as report_walk makes it (the same start, range tests,
// numbers kept and ends), for a handler that needs of each record only
// what WalkedRecord holds (`amounts`: at most REPORT_SUMS fields). With
// more than one thread (report_threads) and the table locked whole, the
// records are read and decoded ahead on worker threads, a part of the index
// each, while the handler runs here for each record in index order: what
// it writes is what one thread writes. Returns as report_walk does.
int report_walk_amounts(ReportState& rs, const ReportWalk& walk, std::span<const FieldRef> amounts,
                        const std::function<void(const WalkedRecord&)>& accepted);

// The threads a range walk uses: COSTREL_THREADS when it is set to a
// number from 1 up (1: the walk runs on this thread alone), else the
// processors, at most 8.
int report_threads();

// Seeks `number` in `table` through `index` and leaves `table` current.
// True when the record found carries that very number in `number_field`. A
// seek that misses lands on the next higher key, or past the end on a
// blank record whose number reads as 0: that is no match even when 0 was
// sought. A table that did not open (-1) finds nothing and is not made
// current.
bool report_lookup(int table, int index, long number, FieldRef number_field);
