// A small world for the browser's tests: a scratch folder with a table made
// by the engine, a headless screen, scripted keys, and pictures of the screen
// and of the browser's state taken whenever the script presses SNAP.
//
// The table PEOPLE has NAME C10, AGE N3 and BORN D; record i holds the name
// "Nxx" with xx = count + 1 - i (so name order is the reverse of record
// order), the age 2 * i and a date in 1990 that rises with i (28 days a month from
// 1 January). Its indexes are PNAME (NAME), PAGE (AGE) and PBORN (BORN).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_internal.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace bt {

// The key that takes a picture; the browser passes it on and the menus
// ignore it.
constexpr int SNAP = K4_F10;

struct Snap {
    std::string screen;
    BrowseState state;
    long recno;
    int cursor_row;
    int cursor_col;
};

inline std::vector<Snap> snaps;
inline std::vector<int> errors;

inline void observe(int key) {
    if (key != SNAP) return;
    snaps.push_back(
        {plat_screen_text(), *browse_state(), db_recno(), plat_cursor_row(), plat_cursor_col()});
}

inline int record_error(int number, const char* const*, int) {
    errors.push_back(number);
    return 0;
}

// The keys of a text, one per character.
inline std::vector<int> text(const char* s) {
    std::vector<int> out;
    for (; *s; ++s)
        out.push_back(static_cast<unsigned char>(*s));
    return out;
}

inline std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Text of the screen at a row and column of the default screens' inside
// (screen row + 2, column + 1).
inline std::string at(const std::string& screen, int row, int column, int count) {
    size_t line = static_cast<size_t>(row + 2) * (PLAT_COLS + 1);
    return screen.substr(line + column + 1, count);
}

// Name shown on record row i of the default browse screen.
inline std::string name_on_row(const Snap& s, int i) {
    return at(s.screen, 3 + i, 2, 3);
}
// Deletion mark of record row i.
inline std::string mark_on_row(const Snap& s, int i) {
    return at(s.screen, 3 + i, 1, 1);
}

class BrowserTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    std::filesystem::path old;

    void SetUp() override {
        old = std::filesystem::current_path();
        char tmpl[] = "/tmp/browser_test_XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::current_path(dir);
        w4reset();
        plat_video_reset();
        plat_script_clear();
        w4init(5, 0, 0);
        db_init(3, 8, 50, 1000, 200000);
        db_set_error_hook(record_error);
        snaps.clear();
        errors.clear();
        browser::key_observer = observe;
        browse_set_row_hook(nullptr);
    }

    void TearDown() override {
        browser::key_observer = nullptr;
        browse_set_row_hook(nullptr);
        check_files();
        db_close_all();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }

    // After each test the table and its indexes must pass the engine's check.
    std::vector<std::string> indexes;
    std::string table;
    void check_files() {
        if (table.empty()) return;
        db_flush(-1);
        std::vector<std::string> problems, notes;
        EXPECT_EQ(db_check(table.c_str(), indexes, &problems, &notes), 0)
            << (problems.empty() ? "" : problems.front());
    }

    void make_people(int count, bool with_indexes = true) {
        table = "PEOPLE";
        ASSERT_GE(
            db_create("PEOPLE", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}}),
            0);
        FieldRef name = f4ref("NAME"), age = f4ref("AGE"), born = f4ref("BORN");
        for (int i = 1; i <= count; ++i) {
            db_blank();
            char buf[32];
            std::snprintf(buf, sizeof buf, "N%02d", count + 1 - i);
            fld_put_str(name, buf);
            fld_put_double(age, 2.0 * i);
            std::snprintf(buf, sizeof buf, "1990%02d%02d", (i - 1) / 28 + 1, (i - 1) % 28 + 1);
            fld_put_str(born, buf);
            ASSERT_EQ(db_append(), 0);
        }
        if (with_indexes) {
            ASSERT_GE(ndx_create("PNAME", "NAME"), 0);
            ASSERT_GE(ndx_create("PAGE", "AGE"), 0);
            ASSERT_GE(ndx_create("PBORN", "BORN"), 0);
            indexes = {"PNAME", "PAGE", "PBORN"};
        }
        db_flush(-1);
        db_top();
    }

    // Runs a browsing over the current table with the keys, ending with X.
    void browse(std::vector<int> keys, bool on_edit_screen = false,
                ScreenFunction b = default_browse_screen, ScreenFunction e = default_edit_screen) {
        keys.push_back('X');
        plat_script_keys(keys);
        if (on_edit_screen)
            edit_records(b, e);
        else
            browse_records(b, e);
        plat_script_clear();
    }
};

} // namespace bt
