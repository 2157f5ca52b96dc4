// Entry fields over table fields: g4field edits the record buffer of a small
// table made with the engine, g4say_field shows its fields as stored.
#include <unistd.h>

#include <filesystem>

#include "dbase/dbase.h"
#include "platform/clock.h"
#include "test_g4_support.h"

namespace fs = std::filesystem;

// Two-digit years read in 2026.
const PlatTime kNow{2026, 12, 25, 9, 0, 0};

class TableFields : public FormTest {
  protected:
    // FormTest prepares the screen first. If an ASSERT here fails, the test body is skipped but
    // TearDown still runs, so the directories are saved and changed before the table is created.
    void SetUp() override {
        FormTest::SetUp();
        plat_set_clock(&kNow);
        old_dir = fs::current_path();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("g4table." + std::to_string(getpid()));
        fs::create_directories(dir);
        // The table is created under the bare name "T", so the current directory decides where its
        // files go.
        fs::current_path(dir);
        db_init(3, 4, 50, 1000, 200000);
        ASSERT_GE(db_create("T", {{"NAME", 'C', 10, 0},
                                  {"AMOUNT", 'N', 8, 2},
                                  {"WHEN", 'D', 8, 0},
                                  {"PAID", 'L', 1, 0},
                                  {"NOTES", 'M', 10, 0}}),
                  0);
        name = f4ref("NAME");
        amount = f4ref("AMOUNT");
        when = f4ref("WHEN");
        paid = f4ref("PAID");
        notes = f4ref("NOTES");
        // The record is built in the buffer and then appended as record 1, which the tests edit or
        // show.
        db_blank();
        fld_put_str(name, "Smith");
        fld_put_double(amount, 123.45);
        fld_put_str(when, "19910825");
        fld_put_str(paid, "T");
        ASSERT_EQ(db_append(), 0);
    }
    // The table is closed before its files are removed, and the old directory is made current
    // first so that the process is not left in a deleted one.
    void TearDown() override {
        db_close_all();
        fs::current_path(old_dir);
        fs::remove_all(dir);
        plat_set_clock(nullptr);
        FormTest::TearDown();
    }
    fs::path old_dir, dir;
    FieldRef name, amount, when, paid, notes;
};

TEST_F(TableFields, FieldsTakeTheirShapeFromTheTable) {
    GetField* fn = g4field(0, 0, name);
    GetField* fa = g4field(1, 0, amount);
    GetField* fw = g4field(2, 0, when);
    GetField* fp = g4field(3, 0, paid);
    EXPECT_EQ(g4field(4, 0, notes), nullptr); // memo fields are skipped
    EXPECT_EQ(g4field(4, 0, FieldRef{}), nullptr);
    ASSERT_TRUE(fn && fa && fw && fp);
    // The memo field and the empty reference returned null and added nothing to the count.
    EXPECT_EQ(g4count(-1), 4);
    g4display();
    EXPECT_EQ(fn->type, 'C');
    EXPECT_EQ(fn->data_width, 10);
    EXPECT_EQ(fa->type, 'N');
    EXPECT_EQ(fa->decimals, 2);
    EXPECT_EQ(fw->type, 'D');
    // A logical field holds a letter in the record, so it is edited as text of one character, with
    // the picture "L" limiting what can be typed.
    EXPECT_EQ(fp->type, 'C');
    EXPECT_STREQ(fp->picture, "L");
    EXPECT_EQ(at(0, 0, 10), "Smith     ");
    EXPECT_EQ(at(1, 0, 8), "  123.45");
    EXPECT_EQ(at(2, 0, 8), "25/08/91");
    EXPECT_EQ(at(3, 0, 1), "T");
    g4release(1);
}

TEST_F(TableFields, ReadingStoresIntoTheRecordBuffer) {
    g4field(0, 0, name);
    g4field(1, 0, amount);
    g4field(2, 0, when);
    g4field(3, 0, paid);
    // Ctrl-Y blanks the old name from the cursor on before the new one is typed.
    keys({K4_CTRL_Y});
    text("Jones\r");
    // The point moves the 3 up to the decimal position and the 5 becomes the first decimal, giving
    // "    3.50".
    text("3.5\r");
    // The slashes are stepped over, so six digits are enough. With the clock in 2026 the year 91
    // is read as 1991.
    text("311291"); // fills the date: on to the next field
    text("x");      // refused by the logical template
    text("n");      // fills the flag, which ends the read
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(fld_str(name), "Jones     ");
    EXPECT_STREQ(fld_str(amount), "    3.50");
    EXPECT_STREQ(fld_str(when), "19911231");
    EXPECT_STREQ(fld_str(paid), "N");

    // The buffer is the record: written and read back.
    ASSERT_EQ(db_write(db_recno()), 0);
    // Leaving record 1 first means that the checks below see what was written, not text still
    // standing in the buffer.
    db_go(0);
    db_go(1);
    EXPECT_STREQ(fld_str(name), "Jones     ");
    EXPECT_STREQ(fld_str(amount), "    3.50");
}

TEST_F(TableFields, SayFieldShowsStoredTextAndDates) {
    g4say_field(0, 2, name);
    g4say_field(1, 2, amount);
    g4say_field(2, 2, when);
    g4say_field(3, 2, paid);
    EXPECT_EQ(at(0, 2, 10), "Smith     ");
    EXPECT_EQ(at(1, 2, 8), "  123.45");
    EXPECT_EQ(at(2, 2, 8), "25/08/91");
    // The blank shows that the logical field takes a single column.
    EXPECT_EQ(at(3, 2, 2), "T ");
}
