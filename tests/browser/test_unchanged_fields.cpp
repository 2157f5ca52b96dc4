// Saving an edit from the browser's list and form: fields the user passed
// through without changing their text are written back exactly as they were
// stored, and a date typed with a two-digit year takes the century nearest
// the clock's year. The record is compared whole, as its bytes in the file.
#include "fixture.h"

#include <fstream>
#include <iterator>

#include "platform/clock.h"

using namespace bt;

namespace {

// The bytes of record n as the file holds them.
std::string record_bytes(const std::string& file, long n) {
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(all[at])) |
               static_cast<size_t>(static_cast<unsigned char>(all[at + 1])) << 8;
    };
    size_t header = word(8), length = word(10);
    return all.substr(header + static_cast<size_t>(n - 1) * length, length);
}

// What a record holds, field by field, as stored.
struct Ledger {
    const char* ref;
    const char* amount; // N 8.2 as stored
    const char* when;   // D
    const char* paid;   // L
};

class UnchangedFields : public BrowserTest {
  protected:
    void SetUp() override {
        BrowserTest::SetUp();
        PlatTime now{2026, 12, 25, 9, 0, 0};
        plat_set_clock(&now);
        table = "LEDGER";
        ASSERT_GE(db_create("LEDGER", {{"REF", 'C', 6, 0},
                                       {"AMOUNT", 'N', 8, 2},
                                       {"WHEN", 'D', 8, 0},
                                       {"PAID", 'L', 1, 0}}),
                  0);
        const Ledger rows[] = {
            {"A1", "    5.00", "20260110", "T"},
            {"B2", "        ", "19260110", "y"}, // a blank amount, a date 100 years back
        };
        for (const Ledger& r : rows) {
            db_blank();
            fld_put_str(f4ref("REF"), r.ref);
            fld_put_str(f4ref("AMOUNT"), r.amount);
            fld_put_str(f4ref("WHEN"), r.when);
            fld_put_str(f4ref("PAID"), r.paid);
            ASSERT_EQ(db_append(), 0);
        }
        db_flush(-1);
        db_top();
    }
    void TearDown() override {
        BrowserTest::TearDown();
        plat_set_clock(nullptr);
    }
};

std::string expected(const Ledger& r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %-6s%s%s%s", r.ref, r.amount, r.when, r.paid);
    return buf;
}

TEST_F(UnchangedFields, EnterThroughEveryFieldWritesTheRecordBackAsItWas) {
    const std::string before[] = {record_bytes("LEDGER.DBF", 1), record_bytes("LEDGER.DBF", 2)};
    ASSERT_EQ(before[0], expected({"A1", "    5.00", "20260110", "T"}));
    ASSERT_EQ(before[1], expected({"B2", "        ", "19260110", "y"}));
    const std::vector<int> through = {'M', K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER};
    for (bool on_edit_screen : {false, true}) {
        SCOPED_TRACE(on_edit_screen ? "form" : "list");
        db_top();
        browse(cat({through, {K4_DOWN}, through}), on_edit_screen);
        EXPECT_EQ(record_bytes("LEDGER.DBF", 1), before[0]);
        EXPECT_EQ(record_bytes("LEDGER.DBF", 2), before[1]);
    }
}

TEST_F(UnchangedFields, ADateTypedWithATwoDigitYearTakesTheNearestCentury) {
    struct Case {
        const char* typed;
        const char* stored;
    } const cases[] = {{"150126", "20260115"}, {"010280", "19800201"}, {"311275", "20751231"}};
    for (bool on_edit_screen : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(on_edit_screen ? "form " : "list ") + c.typed);
            db_top();
            browse(cat({{'M', K4_ENTER, K4_ENTER}, text(c.typed), {K4_ENTER}}), on_edit_screen);
            EXPECT_EQ(record_bytes("LEDGER.DBF", 1), expected({"A1", "    5.00", c.stored, "T"}));
        }
    }
}

} // namespace
