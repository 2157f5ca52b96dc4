// A scratch folder with the three timesheet tables and four indexes made
// through the engine, for the timecost tests.
//
// Each test gets a fresh folder under the system's temporary directory and
// runs in it (the program opens its files from the current directory). The
// windows are reset, the clock is fixed at 5 March 2026 09:07:03, handle
// output is captured and the key script is empty. build() creates TIME1,
// TIME2 and TIME3 as supplied (tables.h), appends the rows given, builds
// TIM1-TIM4 as supplied, closes everything and opens it
// again the way the program does (timecost_open_files).
#pragma once

#include "timecost/timecost.h"

#include "dbase/dbase.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "report_stream.h"
#include "tables.h"
#include "toolkit/w4.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The tests call the program's own routines by their names.
using namespace timecost;

namespace tcfix {

struct OptionsRow {
    int option;
    const char* yourn;
    int from_no, to_no, page, pause, reptype;
};

struct TimeRow {
    const char* ref;
    const char* date; // CCYYMMDD
    int proj_no, employee;
    double time, cost, recharge;
};

struct EmployeeRow {
    int employee;
    const char* name;
    double cost, recharge;
};

inline void append_options(const OptionsRow& o) {
    db_blank();
    fld_put_double(f4ref("OPTION"), o.option);
    fld_put_str(f4ref("YOURN"), o.yourn);
    fld_put_double(f4ref("FROM_NO"), o.from_no);
    fld_put_double(f4ref("TO_NO"), o.to_no);
    fld_put_double(f4ref("PAGE"), o.page);
    fld_put_double(f4ref("PRADD"), 0);
    fld_put_double(f4ref("PAUSE"), o.pause);
    fld_put_double(f4ref("REPTYPE"), o.reptype);
    db_append();
}

class TimecostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool engine_started = false;
        if (!engine_started) {
            w4init(5, 0, 0);
            db_init(3, 4, 50, 1000, 200000);
            engine_started = true;
        }
        db_close_all();
        w4reset();
        w4init(5, 0, 0);
        plat_video_reset();
        plat_script_clear();
        plat_capture_output(true);
        plat_take_output(1);
        plat_take_output(4);
        static const PlatTime clock{2026, 3, 5, 9, 7, 3};
        plat_set_clock(&clock);

        previous_dir_ = std::filesystem::current_path();
        char pattern[] = "/tmp/timecost-test-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::current_path(dir_);
    }

    void TearDown() override {
        db_close_all();
        plat_script_clear();
        plat_capture_output(false);
        plat_set_clock(nullptr);
        std::filesystem::current_path(previous_dir_);
        std::filesystem::remove_all(dir_);
    }

    void build(const std::vector<OptionsRow>& options, const std::vector<TimeRow>& times,
               const std::vector<EmployeeRow>& employees) {
        make_supplied_table("timecost", "TIME1");
        for (const OptionsRow& o : options)
            append_options(o);
        make_supplied_indexes("timecost", "TIME1");

        make_supplied_table("timecost", "TIME2");
        for (const TimeRow& t : times) {
            db_blank();
            fld_put_str(f4ref("REF"), t.ref);
            fld_put_str(f4ref("DATE"), t.date);
            fld_put_double(f4ref("PROJ_NO"), t.proj_no);
            fld_put_double(f4ref("EMPLOYEE"), t.employee);
            fld_put_double(f4ref("TIME"), t.time);
            fld_put_double(f4ref("COST"), t.cost);
            fld_put_double(f4ref("RECHARGE"), t.recharge);
            db_append();
        }
        make_supplied_indexes("timecost", "TIME2");

        make_supplied_table("timecost", "TIME3");
        for (const EmployeeRow& e : employees) {
            db_blank();
            fld_put_double(f4ref("EMPLOYEE"), e.employee);
            fld_put_str(f4ref("NAME"), e.name);
            fld_put_double(f4ref("COST"), e.cost);
            fld_put_double(f4ref("RECHARGE"), e.recharge);
            db_append();
        }
        make_supplied_indexes("timecost", "TIME3");

        db_close_all();
        timecost_open_files();
    }

    // Reads one field of record n of TIME2 as stored.
    std::string time_field(long n, FieldRef f) {
        int was = db_select(tc.time_table);
        db_go(n);
        std::string s = fld_str(f);
        db_select(was);
        return s;
    }

    std::filesystem::path previous_dir_;
    std::filesystem::path dir_;
};

} // namespace tcfix
