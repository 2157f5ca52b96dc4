// What each fuzz target does with one input: shared by the targets and by
// the unit test that replays every input kept in fuzz/corpus, so a fault the
// fuzzer once found stays found. Each works in the current directory with
// the engine started (fuzz_setup, or the test's own), and makes the files it
// needs there on its first input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"

// Any bytes as a .DBF file: opened, walked, appended to, and checked.
inline void fuzz_dbf_input(const uint8_t* data, size_t size) {
    fuzz_write("F.DBF", data, size);
    if (db_open("F") >= 0) {
        fuzz_walk(2000);
        db_go(1);
        if (fld_count() > 0) fld_put_str(fld_by_number(1), "x");
        db_append();
        db_close_all();
    }
    std::vector<std::string> problems, notes;
    db_check("F", {}, &problems, &notes);
}

// Any bytes as an .NDX file over a small sound table: opened, walked,
// sought, updated and checked.
inline void fuzz_ndx_input(const uint8_t* data, size_t size) {
    if (access("T.DBF", F_OK) != 0) {
        db_create("T", {{"NAME", 'C', 8, 0}, {"N", 'N', 5, 0}, {"D", 'D', 8, 0}});
        for (int i = 0; i < 60; ++i) {
            db_blank();
            fld_put_str(f4ref("NAME"), std::to_string(i * 7 % 23).c_str());
            fld_put_double(f4ref("N"), i % 17);
            fld_put_str(f4ref("D"), i % 5 ? "20010305" : "");
            db_append();
        }
        db_close_all();
    }
    fuzz_write("F.NDX", data, size);
    if (db_open("T") >= 0) {
        if (ndx_open("F") >= 0) {
            fuzz_walk(5000);
            ndx_seek_str("1");
            ndx_seek_double(3);
            db_go(2);
            fld_put_double(f4ref("N"), 99);
            db_write(2);
            db_go(2);
            fld_put_double(f4ref("N"), 2 % 17);
            db_write(2);
        }
        db_close_all();
    }
    std::vector<std::string> problems, notes;
    db_check("T", {"F"}, &problems, &notes);
}

// Any bytes as the .DBT memo file of a small sound table whose records name
// blocks 0 to 7 and none: every text read, one replaced, and the table
// checked.
inline void fuzz_dbt_input(const uint8_t* data, size_t size) {
    if (access("M.DBF", F_OK) != 0) {
        db_create("M", {{"REF", 'C', 4, 0}, {"NOTE", 'M', 10, 0}});
        for (int i = 0; i < 9; ++i) {
            db_blank();
            fld_put_str(f4ref("REF"), std::to_string(i).c_str());
            if (i < 8) fld_put_str(f4ref("NOTE"), std::to_string(i).c_str());
            db_append();
        }
        db_close_all();
    }
    fuzz_write("M.DBT", data, size);
    if (db_open("M") >= 0) {
        const FieldRef note = f4ref("NOTE");
        std::string text;
        for (int rc = db_top(); rc == 0; rc = db_skip(1))
            fld_memo(note, &text);
        db_go(3);
        fld_put_memo(note, "a new text");
        db_write(3);
        db_go(3);
        fld_memo(note, &text);
        db_close_all();
    }
    std::vector<std::string> problems, notes;
    db_check("M", {}, &problems, &notes);
    // The next input starts from the same table: record 3 names block 3.
    if (db_open("M") >= 0) {
        db_go(3);
        fld_put_str(f4ref("NOTE"), "3");
        db_write(3);
        db_close_all();
    }
}

// Any text as an expression: evaluated on a record, and (when short) used
// as an index key.
inline void fuzz_expr_input(const uint8_t* data, size_t size) {
    if (access("E.DBF", F_OK) != 0) {
        db_create("E",
                  {{"REF", 'C', 6, 0}, {"AMT", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}});
        for (int i = 0; i < 3; ++i) {
            db_blank();
            fld_put_str(f4ref("REF"), "ab1");
            fld_put_double(f4ref("AMT"), i - 1.25);
            fld_put_str(f4ref("DAY"), i ? "20010305" : "");
            db_append();
        }
    }
    if (db_open("E") < 0) return;
    db_go(1);
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return; // a C string ends there
    ExprValue v;
    expr_eval(text.c_str(), &v);
    expr_text(text.c_str());
    if (size < 120) {
        int h = ndx_create("EX", text.c_str());
        if (h >= 0) {
            db_top();
            db_skip(1);
        }
        ndx_select(-1);
    }
}
