// Small job-costing data sets for the tests: the three tables and nine
// indexes, as supplied (tables.h), are made in a fresh scratch folder, which becomes the current directory, and then opened the way the
// program opens them at start-up.
#pragma once

#include "dbase/dbase.h"
#include "jobcost/jobcost.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "report_stream.h"
#include "tables.h"
#include "toolkit/w4.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The tests call the program's own routines by their names.
using namespace jobcost;

namespace fixture {

struct OptionRow {
    int option;
    const char* yourn;
    int from, to, page, pause, reptype;
};

struct WipRow {
    const char* ref;
    int proj;
    const char* date; // CCYYMMDD
    double sales_est, act_sale, adj_sale, cost_est, act_cost, adj_cost;
    int cost_no, supp_no;
};

struct NameRow {
    const char* name;
    int project, cost_no, supp_no;
};

inline void put(const char* field, double v) {
    fld_put_double(f4ref(field), v);
}
inline void put(const char* field, const char* v) {
    fld_put_str(f4ref(field), v);
}

// Makes the tables and indexes in a new scratch folder (the current
// directory from then on) and opens them as the program does.
inline void make_data(const std::vector<OptionRow>& options, const std::vector<WipRow>& wip,
                      const std::vector<NameRow>& names) {
    static bool started = false;
    if (!started) {
        w4init(5, 0, 0);
        db_init(3, 8, 50, 1000, 200000);
        started = true;
    }
    db_close_all();
    // The scratch folders go when the test program ends.
    struct Scratch {
        std::vector<std::filesystem::path> dirs;
        ~Scratch() {
            std::error_code ec;
            std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
            for (const auto& d : dirs)
                std::filesystem::remove_all(d, ec);
        }
    };
    static Scratch scratch;
    static int serial = 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("jobcost_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    scratch.dirs.push_back(dir);
    std::filesystem::current_path(dir);

    make_supplied_table("jobcost", "OPTION4");
    for (const OptionRow& o : options) {
        db_blank();
        put("OPTION", o.option);
        put("YOURN", o.yourn);
        put("FROM_ACC", o.from);
        put("TO_ACC", o.to);
        put("PAGE", o.page);
        put("PRADD", 0.0);
        put("PAUSE", o.pause);
        put("REPTYPE", o.reptype);
        db_append();
    }
    make_supplied_indexes("jobcost", "OPTION4");

    make_supplied_table("jobcost", "WIP1");
    for (const WipRow& w : wip) {
        db_blank();
        put("REF", w.ref);
        put("PROJ_NO", w.proj);
        put("DATE", w.date);
        put("SALES_EST", w.sales_est);
        put("ACT_SALE", w.act_sale);
        put("ADJ_SALE", w.adj_sale);
        put("COST_EST", w.cost_est);
        put("ACT_COST", w.act_cost);
        put("ADJ_COST", w.adj_cost);
        put("COST_NO", w.cost_no);
        put("SUPP_NO", w.supp_no);
        db_append();
    }
    make_supplied_indexes("jobcost", "WIP1");

    make_supplied_table("jobcost", "NAMES4");
    for (const NameRow& n : names) {
        db_blank();
        put("ALLNAMES", n.name);
        put("PROJECT", n.project);
        put("COST_NO", n.cost_no);
        put("SUPP_NO", n.supp_no);
        db_append();
    }
    make_supplied_indexes("jobcost", "NAMES4");

    db_close_all();
    jobcost_open_files();
}

// The fixed clock of every golden test: 30 September 1991, 14:05:09.
inline void fix_clock() {
    static const PlatTime t{1991, 9, 30, 14, 5, 9};
    plat_set_clock(&t);
}

// Report streams line by line (report_stream.h).
using rstream::Line;
using rstream::stream;
using rstream::operator+;

} // namespace fixture
