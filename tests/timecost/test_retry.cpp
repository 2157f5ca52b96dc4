// Tables skipped at start-up because another program held them (the user
// gave up the lock wait with Esc) are opened later as start-up opens them:
// with every index joined and every field bound.
#include "../lock_probe.h"
#include "fixture.h"

#include "toolkit/g4key.h"

namespace {

// The current table's record n, every field as stored, joined by '|'.
std::string record_text(long n) {
    db_go(n);
    std::string out;
    for (int f = 1; f <= fld_count(); ++f)
        out += std::string(fld_str(fld_by_number(f))) + "|";
    return out;
}

// Start-up while another program holds TIME1 and TIME2: Esc in each lock
// wait, a key for each error window. TIME3 opens.
class SkippedAtStartUp : public tcfix::TimecostTest {
  protected:
    void SetUp() override {
        TimecostTest::SetUp();
        build({{1, "Tester", 100, 200, 60, 0, 0}},
              {{"T1", "20260110", 101, 1, 7.5, 75, 150}, {"T2", "20260111", 102, 2, 1, 20, 30}},
              {{1, "Smith", 10, 20}});
        db_close_all();
        {
            lockprobe::OtherProgram options("TIME1.DBF");
            lockprobe::OtherProgram times("TIME2.DBF");
            ASSERT_TRUE(options.held && times.held);
            plat_script_keys({K4_ESC, 'x', K4_ESC, 'x'});
            timecost_open_files();
        }
        ASSERT_LT(tc.options_table, 0);
        ASSERT_LT(tc.time_table, 0);
        ASSERT_GE(tc.employee_table, 0);
    }
};

// A case: the action run after the other program has let go, what it types,
// the table with the program's handles of it and its indexes, the record
// expected at `record` and the records the table then holds.
struct RetryCase {
    const char* name;
    int (*action)(int);
    std::vector<int> keys; // negative: the text of `text` typed there
    const char* text;
    const char* table;
    std::vector<const char*> indexes;
    const int* handle;
    std::vector<const int*> index_handles;
    long record, count;
    const char* expected;
};

TEST_F(SkippedAtStartUp, TablesOpenWithEveryIndexAndField) {
    const RetryCase cases[] = {
        // TIME: a record added lands in both indexes.
        {"time browse",
         time_browse_action,
         {'A', -1, K4_ENTER, K4_ENTER, '1', '0', '7', K4_CTRL_W, 'X'},
         "NEW1",
         "TIME2",
         {"TIM2", "TIM3"},
         &tc.time_table,
         {&tc.project_index, &tc.employee_order},
         3,
         3,
         "NEW1  |        | 107|  |     |        |        |"},
        // Options: a change on the record's list line is saved into it.
        {"options",
         options_action,
         {'M', K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, -1, K4_CTRL_W, 'X'},
         "Hartley & Sons",
         "TIME1",
         {"TIM1"},
         &tc.options_table,
         {&tc.options_index},
         1,
         1,
         "1|Hartley & Sons      | 100| 200|60|0|0|0|"},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k : c.keys) {
            if (k < 0)
                plat_script_text(c.text);
            else
                plat_script_keys({k});
        }
        c.action(0);
        close_selected_window();
        // The table open now (db_open only selects it) has the program's handles.
        const int table = db_open(c.table);
        EXPECT_EQ(table, *c.handle);
        std::vector<int> expected_indexes;
        for (const int* h : c.index_handles)
            expected_indexes.push_back(*h);
        EXPECT_EQ(ndx_list(table), expected_indexes);
        ASSERT_EQ(db_reccount(), c.count);
        EXPECT_EQ(record_text(c.record), c.expected);
        db_flush(table);
        std::vector<std::string> indexes(c.indexes.begin(), c.indexes.end()), problems, notes;
        EXPECT_GE(db_check(c.table, indexes, &problems, &notes), 0);
        EXPECT_EQ(problems, std::vector<std::string>{});
    }
}

} // namespace
