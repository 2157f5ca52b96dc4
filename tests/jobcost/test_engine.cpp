// The report engine on its own, as the timesheet program uses it: an options
// table of another name and layout, the header and its routing, the page
// check and the end of a report, and the totals.
#include "fixture.h"

#include "toolkit/g4key.h"

namespace {

using fixture::Line;

// A timesheet-like options table TIME1 (FROM_NO, TO_NO) and a data table.
ReportOptionsSource make_options(int reptype, int pause, int page) {
    // One option row and empty data and name tables are enough here: the header is read from
    // TIME1, and only jc.wip_table is taken from this set.
    fixture::make_data({{1, "unused", 0, 0, 0, 0, 0}}, {}, {});
    make_supplied_table("timecost", "TIME1");
    db_blank();
    fld_put_double(f4ref("OPTION"), 1);
    fld_put_str(f4ref("YOURN"), "Timesheet Office Ltd");
    fld_put_double(f4ref("FROM_NO"), 7);
    fld_put_double(f4ref("TO_NO"), 42);
    fld_put_double(f4ref("PAGE"), page);
    fld_put_double(f4ref("PAUSE"), pause);
    fld_put_double(f4ref("REPTYPE"), reptype);
    db_append();
    // Indexed after the append, so the index is built over a table that already holds its one row.
    make_supplied_indexes("timecost", "TIME1");
    ReportOptionsSource src;
    // TIME1 has to be the selected table still, since db_current() takes whichever is selected and
    // the field references below must belong to the same table.
    src.table = db_current();
    src.index = ndx_find("TIM1");
    src.fields.from_number = f4ref("FROM_NO");
    src.fields.to_number = f4ref("TO_NO");
    src.fields.page = f4ref("PAGE");
    src.fields.pause = f4ref("PAUSE");
    src.fields.reptype = f4ref("REPTYPE");
    src.fields.yourn = f4ref("YOURN");
    src.data_table = jc.wip_table;
    return src;
}

TEST(ReportHeader, ReadsAnyOptionsTableAndRoutesTheWindow) {
    // Type 1 goes to the printer, stream 4; types 0 and 2 both put their header on the screen,
    // stream 1.
    for (int reptype : {0, 1, 2}) {
        SCOPED_TRACE(reptype);
        const ReportOptionsSource src = make_options(reptype, 1, 33);
        fixture::fix_clock();
        plat_capture_output(true);
        ReportState rs;
        report_open_window();
        report_header(rs, src);
        EXPECT_EQ(rs.from_number, 7);
        EXPECT_EQ(rs.to_number, 42);
        EXPECT_EQ(rs.page_lines, 33);
        EXPECT_EQ(rs.pause_flag, 1);
        EXPECT_EQ(rs.report_type, reptype);
        EXPECT_EQ(rs.user_name, "Timesheet Office Ltd");
        EXPECT_EQ(rs.line_count, 4);
        // The header reads its options from TIME1 but must leave the data table selected, ready
        // for the report to walk.
        EXPECT_EQ(db_current(), jc.wip_table);
        close_selected_window();
        const std::string printed = plat_take_output(4);
        const std::string shown = plat_take_output(1);
        plat_capture_output(false);
        // The heading prints the first 15 of the name's 20 characters, while rs.user_name keeps
        // all of them.
        const std::string header =
            fixture::stream({Line().at(1, "Costrel v4a"),
                             Line().at(1, "Date & Time ").at(13, "30/09/91  ").at(25, "14:05:09"),
                             Line().at(1, "Timesheet Offic")});
        EXPECT_EQ(reptype == 1 ? printed : shown, header);
        EXPECT_EQ(reptype == 1 ? shown : printed, "");
    }
}

// page_check and report_end on each kind of report, with the count just
// over the page length and just at it. Keys read: the screen's wait, the
// printer's change-paper box when pausing.
TEST(PageHandling, PageCheckAndReportEnd) {
    // With a page length of 10, a count of 11 breaks the page and 10 does not. After a break the
    // count restarts at 0 on the screen but at 1 on the printer; type 2 never breaks and keeps its
    // 11.
    const struct {
        int type, pause, count;
        std::string check_bytes;
        int count_after;
        int keys;
    } cases[] = {
        {0, 0, 11, "\r\n Press a key to continue", 0, 1},
        {0, 1, 11, "\r\n Press a key to continue", 0, 1}, // pause has no effect
        {1, 0, 11, "\f", 1, 0},
        {1, 1, 11, "\f", 1, 1},
        {2, 1, 11, "", 11, 0},
        {0, 0, 10, "", 10, 0},
        {1, 1, 10, "", 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " pause " << c.pause << " count " << c.count);
        const ReportOptionsSource src = make_options(c.type, c.pause, 10);
        plat_capture_output(true);
        ReportState rs;
        report_open_window();
        report_header(rs, src);
        // Drops the header's bytes from both streams, so that what is taken later was written by
        // page_check alone.
        plat_take_output(1);
        plat_take_output(4);
        plat_script_clear();
        // Three spare keys and an end mark: the keys left over show how many were read. For type 1
        // with pause, one is read, the loop below counts two before it meets '#', and 3 - 1 = 2.
        plat_script_keys({'k', 'k', 'k', '#'});
        rs.line_count = c.count;
        page_check(rs);
        const std::string out = c.type == 1 ? plat_take_output(4) : plat_take_output(1);
        EXPECT_EQ(out, c.check_bytes);
        EXPECT_EQ(rs.line_count, c.count_after);
        int keys = 0;
        while (g4key() == 'k')
            ++keys;
        EXPECT_EQ(keys, 3 - c.keys);
        // page_check leaves the window open, so each case closes it before the next opens its own.
        close_selected_window();
        plat_capture_output(false);
        plat_script_clear();
    }
}

TEST(PageHandling, ReportEndWaitsOrEjectsAndClosesTheWindow) {
    const struct {
        int type, pause;
        std::string bytes;
        int keys;
    } cases[] = {
        {0, 0, "\r\n Press a key to continue", 1},
        {1, 0, "\f", 0},
        {1, 1, "\f", 1},
        {2, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " pause " << c.pause);
        const ReportOptionsSource src = make_options(c.type, c.pause, 10);
        plat_capture_output(true);
        ReportState rs;
        const int window = report_open_window();
        report_header(rs, src);
        plat_take_output(1);
        plat_take_output(4);
        plat_script_clear();
        plat_script_keys({'k', '#'});
        // Well under the page length of 10, so the form feed or the wait comes from ending the
        // report, not from a full page.
        rs.line_count = 3;
        report_end(rs);
        EXPECT_EQ(c.type == 1 ? plat_take_output(4) : plat_take_output(1), c.bytes);
        EXPECT_EQ(w4active(window), -1); // closed
        // One wait uses up the 'k' and leaves '#' next; with no wait the 'k' is still there.
        EXPECT_EQ(g4key(), c.keys ? '#' : 'k');
        if (c.type == 0 || c.type == 1) {
            EXPECT_EQ(rs.line_count, 1);
        }
        plat_capture_output(false);
        plat_script_clear();
    }
}

TEST(Totals, ThreeLevelsClearedSeparately) {
    fixture::make_data({{1, "x", 0, 0, 0, 0, 0}},
                       {{"A", 1, "19910101", 1.5, 2.25, 0.25, 3, 4, 1, 1, 1}}, {});
    db_select(jc.wip_table);
    db_top();
    // The order here decides which slot of the totals each field is added to, and matches the
    // order of the expected values in twice.
    const FieldRef amounts[REPORT_SUMS] = {jc.sales_est, jc.act_sale, jc.adj_sale,
                                           jc.cost_est,  jc.act_cost, jc.adj_cost};
    ReportState rs;
    // Both calls add the same record, as nothing moves between them: 2.25 of actual sales becomes
    // 4.5 at all three levels.
    add_record_to_totals(rs, amounts);
    add_record_to_totals(rs, amounts);
    const double twice[REPORT_SUMS] = {3, 4.5, 0.5, 6, 8, 2};
    for (int i = 0; i < REPORT_SUMS; ++i) {
        EXPECT_DOUBLE_EQ(rs.line_totals[i], twice[i]);
        EXPECT_DOUBLE_EQ(rs.group_totals[i], twice[i]);
        EXPECT_DOUBLE_EQ(rs.grand_totals[i], twice[i]);
    }
    // Clears the line totals along with the group totals; only the grand totals carry on.
    clear_group_totals(rs);
    for (int i = 0; i < REPORT_SUMS; ++i) {
        EXPECT_EQ(rs.line_totals[i], 0);
        EXPECT_EQ(rs.group_totals[i], 0);
        EXPECT_DOUBLE_EQ(rs.grand_totals[i], twice[i]);
    }
    clear_all_totals(rs);
    for (int i = 0; i < REPORT_SUMS; ++i)
        EXPECT_EQ(rs.grand_totals[i], 0);
}

} // namespace
