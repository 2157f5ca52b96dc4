// Small job-costing data sets for the tests: the three tables and nine
// indexes are made with the engine's create functions in a fresh scratch
// folder, which becomes the current directory, and then opened the way the
// program opens them at start-up.
#pragma once

#include "dbase/dbase.h"
#include "jobcost/jobcost.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/w4.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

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

    db_create("OPTION4", {{"OPTION", 'N', 1, 0},
                          {"YOURN", 'C', 20, 0},
                          {"FROM_ACC", 'N', 4, 0},
                          {"TO_ACC", 'N', 4, 0},
                          {"PAGE", 'N', 2, 0},
                          {"PRADD", 'N', 1, 0},
                          {"PAUSE", 'N', 1, 0},
                          {"REPTYPE", 'N', 1, 0}});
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
    ndx_create("OPT4", "OPTION");

    db_create("WIP1", {{"REF", 'C', 6, 0},
                       {"PROJ_NO", 'N', 4, 0},
                       {"DATE", 'D', 8, 0},
                       {"SALES_EST", 'N', 8, 2},
                       {"ACT_SALE", 'N', 8, 2},
                       {"ADJ_SALE", 'N', 8, 2},
                       {"COST_EST", 'N', 8, 2},
                       {"ACT_COST", 'N', 8, 2},
                       {"ADJ_COST", 'N', 8, 0},
                       {"COST_NO", 'N', 4, 0},
                       {"SUPP_NO", 'N', 4, 0}});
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
    ndx_create("WIP2", "REF");
    ndx_create("WIP3", "STR(PROJ_NO,4)+STR(COST_NO,4)+REF");
    ndx_create("WIP4", "COST_NO");
    ndx_create("WIP5", "SUPP_NO");

    db_create("NAMES4", {{"ALLNAMES", 'C', 20, 0},
                         {"PROJECT", 'N', 4, 0},
                         {"COST_NO", 'N', 4, 0},
                         {"SUPP_NO", 'N', 4, 0}});
    for (const NameRow& n : names) {
        db_blank();
        put("ALLNAMES", n.name);
        put("PROJECT", n.project);
        put("COST_NO", n.cost_no);
        put("SUPP_NO", n.supp_no);
        db_append();
    }
    ndx_create("NAM41", "ALLNAMES");
    ndx_create("NAM42", "PROJECT");
    ndx_create("NAM43", "COST_NO");
    ndx_create("NAM44", "SUPP_NO");

    db_close_all();
    jobcost_open_files();
}

// The fixed clock of every golden test: 30 September 1991, 14:05:09.
inline void fix_clock() {
    static const PlatTime t{1991, 9, 30, 14, 5, 9};
    plat_set_clock(&t);
}

// One expected report line built column by column: at(c, text) pads with
// blanks up to column c (it never moves backwards) and appends the text.
class Line {
  public:
    Line& at(int column, const std::string& text) {
        EXPECT_LE(static_cast<int>(s_.size()), column) << "overlap before column " << column;
        if (static_cast<int>(s_.size()) < column) s_.resize(static_cast<size_t>(column), ' ');
        s_ += text;
        return *this;
    }
    // The same, only when `on` (the printer-only columns).
    Line& at_if(bool on, int column, const std::string& text) {
        return on ? at(column, text) : *this;
    }
    operator std::string() const { return s_; }

  private:
    std::string s_;
};

// A report stream: every line is reached with one carriage return and line
// feed from the row before; "\f" entries are form feeds (the next line then
// starts from row 0 again).
inline std::string stream(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        if (l == "\f")
            out += "\f";
        else
            out += "\r\n" + l;
    }
    return out;
}

} // namespace fixture
