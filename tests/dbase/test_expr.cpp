// dBASE expressions: values of every operator and function on a record, and
// the errors with their numbers and context lines.
#include "platform/clock.h"
#include "support.h"
#include "../support/date_cases.h"

using namespace tst;

namespace {

// Each test starts on a fresh table E of two records: record 1 holds known values in REF, PROJ_NO,
// AMT, DATE and PAID, record 2 is blank. Field names in an expression read the current record, so
// the expected values below hold only while the tests stay on the record they assume.
class Expr : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // The clock is held at 2026-03-05 09:07:03. DATE() and TIME() are expected to give exactly
        // this, and the CTOD rows with two-digit years depend on the year 2026 as well.
        PlatTime t{2026, 3, 5, 9, 7, 3};
        plat_set_clock(&t);
        ASSERT_GE(db_create("E", {{"REF", 'C', 6, 0},
                                  {"PROJ_NO", 'N', 4, 0},
                                  {"AMT", 'N', 8, 2},
                                  {"DATE", 'D', 8, 0},
                                  {"PAID", 'L', 1, 0},
                                  {"NOTE", 'M', 10, 0}}),
                  0);
        db_blank();
        // REF is six wide, so this reads back padded as "ab12  "; the expected texts carry those
        // two blanks.
        fld_put_str(f4ref("REF"), "ab12");
        fld_put_double(f4ref("PROJ_NO"), 42);
        fld_put_double(f4ref("AMT"), -12.5);
        fld_put_str(f4ref("DATE"), "20010305");
        fld_put_str(f4ref("PAID"), "T");
        ASSERT_EQ(db_append(), 0);
        // The blank record makes RECCOUNT() 2 and gives the end of Values its blank date.
        db_blank();
        ASSERT_EQ(db_append(), 0);
        // The tables of cases expect record 1 to be current; RECNO() must give 1.
        ASSERT_EQ(db_go(1), 0);
        // Tests count the errors reported, so nothing left over from the setup may remain in the
        // list.
        reported().clear();
    }
    void TearDown() override {
        // The fixed clock must not outlast the test that set it.
        plat_set_clock(nullptr);
        ScratchDir::TearDown();
    }
};

// The rows pin rules that are easy to break. Powers group from the left: 2 ^ 3 ** 2 is 8 squared,
// 64, not 512. Text = compares only as far as the right side reaches, so "abc" = "ab" is true and
// "ab" = "abc" is false. Minus between texts moves the left side's trailing blanks to the end. A
// number too wide for STR becomes asterisks. A SUBSTR start before the text counts as 1. With the
// clock in 2026, year 75 reads as 2075, 49 years ahead, and 76 as 1976, 50 years back.
TEST_F(Expr, Values) {
    struct Case {
        const char* expr;
        int type;
        const char* text;
    };
    // N results are shown with %.15g, L as T or F, D as CCYYMMDD.
    const Case cases[] = {
        {".T.", 'L', "T"},
        {".false.", 'L', "F"},
        {".TRUE. .AND. .F.", 'L', "F"},
        {".F. .OR. .T.", 'L', "T"},
        {".NOT. .F.", 'L', "T"},
        {".NOT. 1 = 2 .AND. 2 = 2", 'L', "T"},
        {"1 + 2 * 3", 'N', "7"},
        {"(1 + 2) * 3", 'N', "9"},
        {"2 ^ 3 ** 2", 'N', "64"},
        {"2 * 3 ^ 2", 'N', "18"},
        {"7 / 2 - 1", 'N', "2.5"},
        {"-PROJ_NO + 2", 'N', "-40"},
        {"\"ab\" + 'cd' + [ef]", 'C', "abcdef"},
        {"\"ab  \" - \"cd\"", 'C', "abcd  "},
        {"REF", 'C', "ab12  "},
        {"ref + \"!\"", 'C', "ab12  !"},
        {"AMT * 2", 'N', "-25"},
        {"PAID", 'L', "T"},
        {"NOTE", 'C', "          "},
        {"\"abc\" = \"ab\"", 'L', "T"},
        {"\"ab\" = \"abc\"", 'L', "F"},
        {"\"ab\" # \"ac\"", 'L', "T"},
        {"\"ab\" <> \"ab\"", 'L', "F"},
        {"\"a\" < \"b\"", 'L', "T"},
        {"3 >= 3", 'L', "T"},
        {"3 <= 2", 'L', "F"},
        {"2 > 1", 'L', "T"},
        {"\"b1\" $ REF", 'L', "T"},
        {"\"x\" $ REF", 'L', "F"},
        {"DATE > STOD(\"20010101\")", 'L', "T"},
        {"DATE + 30", 'D', "20010404"},
        {"DATE - 5", 'D', "20010228"},
        {"DATE - STOD(\"20010101\")", 'N', "63"},
        {"DTOS(DATE)", 'C', "20010305"},
        {"DTOC(DATE)", 'C', "03/05/01"},
        {"CTOD(\"12/31/99\")", 'D', "19991231"},
        {"CTOD(\"02/29/2000\")", 'D', "20000229"},
        {"CTOD(\"01/15/26\")", 'D', "20260115"}, // a two-digit year nearest 2026
        {"CTOD(\"01/10/80\")", 'D', "19800110"},
        {"CTOD(\"12/31/75\")", 'D', "20751231"},
        {"CTOD(\"1/2/76\")", 'D', "19760102"},
        {"DATE()", 'D', "20260305"},
        {"TIME()", 'C', "09:07:03"},
        {"DAY(DATE)", 'N', "5"},
        {"MONTH(DATE)", 'N', "3"},
        {"YEAR(DATE)", 'N', "2001"},
        {"DELETED()", 'L', "F"},
        {"DEL()", 'C', " "},
        {"IIF(PAID, \"yes\", \"no\")", 'C', "yes"},
        {"IIF(PROJ_NO > 50, 1, 2)", 'N', "2"},
        {"RECCOUNT()", 'N', "2"},
        {"RECNO()", 'N', "1"},
        {"STR(PROJ_NO)", 'C', "        42"},
        {"STR(PROJ_NO,4)", 'C', "  42"},
        {"STR(AMT,8,2)", 'C', "  -12.50"},
        {"STR(2.675,5,1)", 'C', "  2.7"},
        {"STR(12345,3)", 'C', "***"},
        {"SUBSTR(REF,2,2)", 'C', "b1"},
        {"SUBSTR(REF,3)", 'C', "12  "},
        {"SUBSTR(REF,9,2)", 'C', ""},
        {"SUBSTR(REF,-5,2)", 'C', "ab"},
        {"SUBSTR(REF,2,99)", 'C', "b12  "},
        {"DAY(DATE + 10 ^ 30)", 'N', "0"}, // past 9999-12-31: no day
        {"YEAR(DATE - 10 ^ 30)", 'N', "0"},
        {"MONTH(STOD(\"99991231\"))", 'N', "12"},
        {"UPPER(REF)", 'C', "AB12  "},
        {"VAL(\" 12.5x\")", 'N', "12.5"},
        {"VAL(\"\")", 'N', "0"},
        {"STR(PROJ_NO,4)+STR(AMT,8,2)+REF", 'C', "  42  -12.50ab12  "},
        {"  upper( ref )  ", 'C', "AB12  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        ExprValue v;
        // Each expression is evaluated twice: expr_eval supplies the type to check, expr_text the
        // printed form.
        ASSERT_EQ(expr_eval(c.expr, &v), 0);
        EXPECT_EQ(v.type, c.type);
        const char* t = expr_text(c.expr);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, c.text);
    }
    ExprValue v;
    // Without brackets DATE is the field, not the function: it gives 2001-03-05, not the clock's
    // 2026-03-05.
    ASSERT_EQ(expr_eval("DATE", &v), 0);
    EXPECT_EQ(v.number, 2451974); // the Julian day number of 2001-03-05
    // On the blank record: a blank date and its day number.
    ASSERT_EQ(db_go(2), 0);
    // A blank date is a value, not an error. Its text is eight blanks and its number 1e100, larger
    // than any real day number; DTOC keeps the slashes and YEAR gives 0.
    ASSERT_EQ(expr_eval("DATE", &v), 0);
    EXPECT_EQ(v.text, "        ");
    EXPECT_EQ(v.number, 1e100);
    EXPECT_STREQ(expr_text("DTOC(DATE)"), "  /  /  ");
    EXPECT_STREQ(expr_text("YEAR(DATE)"), "0");
    ASSERT_EQ(db_delete(2), 0);
    EXPECT_STREQ(expr_text("DELETED()"), "T");
    EXPECT_STREQ(expr_text("DEL()"), "*");
    // Nothing above may report an error, including the dates pushed out of range by 10 ^ 30, the
    // STR overflow and the blank date.
    EXPECT_TRUE(reported().empty());
}

// STOD and DTOS read and write dates as the calendar does; a text that is
// not a date is error 515.
TEST_F(Expr, DatesAsTheCalendarReadsThem) {
    // Result -1 marks a text that STOD must refuse and 0 a date that must come back unchanged
    // through DTOS. Any other result is accepted by STOD without being a date, and DTOS then gives
    // eight blanks.
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(c.text);
        reported().clear();
        const std::string stod = std::string("STOD(\"") + c.text + "\")";
        ExprValue v;
        if (c.result == -1) {
            EXPECT_EQ(expr_eval(stod.c_str(), &v), -1);
            ASSERT_EQ(reported().size(), 1u);
            EXPECT_EQ(reported()[0].number, 515);
            continue;
        }
        ASSERT_EQ(expr_eval(stod.c_str(), &v), 0);
        EXPECT_EQ(v.number, c.day);
        ASSERT_EQ(expr_eval(("DTOS(" + stod + ")").c_str(), &v), 0);
        EXPECT_EQ(v.text, c.result == 0 ? c.text : "        ");
    }
}

// The context lines depend on the error: most repeat the expression, 550 and 595 add the function
// or operator at fault, 515 shows only the date text, and 510 has none. In the CTOD rows
// 4294969322 is 2^32 + 2026 and 4294967297 is 2^32 + 1, so a 32-bit wrap would turn them into a
// believable year and month.
TEST_F(Expr, Errors) {
    struct Case {
        std::string expr;
        int number;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", 510, {}},
        {"   ", 510, {}},
        {"UPPER(REF", 560, {"UPPER(REF"}},
        {"(1 + 2", 560, {"(1 + 2"}},
        {"SUBSTR(REF 1)", 520, {"SUBSTR(REF 1)"}},
        {"1 +", 530, {"1 +"}},
        {"NOSUCH(1)", 570, {"NOSUCH(1)"}},
        {"1 .XOR. 2", 575, {"1 .XOR. 2"}},
        {"1 + @", 580, {"1 + @"}},
        {"REF REF", 575, {"REF REF"}},
        {"1 & 2", 575, {"1 & 2"}},
        {"NOFIELD + 1", 580, {"NOFIELD + 1"}},
        {"\"abc", 590, {"\"abc"}},
        {"1 / 0", 540, {"1 / 0"}},
        {"10 ^ 400", 540, {"10 ^ 400"}},
        {"REF + 1", 550, {"Expression:", "REF + 1", "", "Function:", "+"}},
        {"UPPER(PROJ_NO)", 550, {"Expression:", "UPPER(PROJ_NO)", "", "Function:", "UPPER"}},
        {".NOT. 1", 550, {"Expression:", ".NOT. 1", "", "Function:", ".NOT."}},
        {"IIF(PAID, 1, \"a\")",
         550,
         {"Expression:", "IIF(PAID, 1, \"a\")", "", "Function:", "IIF"}},
        {"STR()", 595, {"Expression", "STR()", "Function", "STR"}},
        {"SUBSTR(REF,1,2,3)", 595, {"Expression", "SUBSTR(REF,1,2,3)", "Function", "SUBSTR"}},
        {"DATE(1)", 595, {"Expression", "DATE(1)", "Function", "DATE"}},
        {"STOD(\"20011345\")", 515, {"20011345"}},
        {"CTOD(\"13/01/01\")", 515, {"13/01/01"}},
        // A year too large for an int is refused, not wrapped round to 2026.
        {"CTOD(\"01/15/4294969322\")", 515, {"01/15/4294969322"}},
        {"CTOD(\"4294967297/15/26\")", 515, {"4294967297/15/26"}},
        // Counts that no int can hold: clamped, and reported.
        {"STR(AMT, 7000000000)", 540, {"STR(AMT, 7000000000)"}},
        {"STR(AMT, 8, -7000000000)", 540, {"STR(AMT, 8, -7000000000)"}},
        {"SUBSTR(REF, 3000000000)", 540, {"SUBSTR(REF, 3000000000)"}},
        {"SUBSTR(REF, 1, 10 ^ 12)", 540, {"SUBSTR(REF, 1, 10 ^ 12)"}},
        {"1" + std::string(400, '0') + " - 1", 540, {"1" + std::string(400, '0') + " - 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        // Cleared for each case, because the count below must be exactly two.
        reported().clear();
        ExprValue v;
        EXPECT_EQ(expr_eval(c.expr.c_str(), &v), -1);
        EXPECT_EQ(expr_text(c.expr.c_str()), nullptr);
        ASSERT_EQ(reported().size(), 2u); // once for each call
        EXPECT_EQ(reported()[0].number, c.number);
        EXPECT_EQ(reported()[0].lines, c.lines);
    }
    // A field name with no table open.
    db_close_all();
    reported().clear();
    ExprValue v;
    EXPECT_EQ(expr_eval("REF", &v), -1);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 500);
    EXPECT_EQ(expr_eval("date()", &v), 0);
    EXPECT_EQ(v.text, "20260305");
}

// Gives n copies of s joined together, or an empty string when n is zero or less.
std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Brackets, calls, signs and .NOT.s inside one another, and long runs of
// one operator, are bounded so that parsing and evaluating cannot run off
// the stack: beyond the bound an error 540 with the text, within it the
// value. The texts the bound refuses crashed the engine before.
TEST_F(Expr, DepthIsBounded) {
    struct Case {
        std::string expr;
        const char* value; // null: refused with 540
    };
    // The table keeps only a pointer into this string, so it has to be a named variable that lives
    // until the loop ends. REF plus 99 more makes 100 copies of six characters.
    const std::string refs = repeat("ab12  ", 100);
    // The accepted and refused rows lie well apart, 50 brackets against 2600, so the exact bound
    // is not fixed here. The counts decide the values: 51 minus signs are odd and give -1, 50
    // .NOT.s are even and give T. The 2600 unclosed brackets must give 540, not the 560 of a
    // missing bracket, so the bound has to act during parsing.
    const Case cases[] = {
        {repeat("(", 50) + "PROJ_NO" + repeat(")", 50), "42"},
        {repeat("-", 51) + "1", "-1"},
        {repeat(".NOT. ", 50) + ".T.", "T"},
        {repeat("UPPER(", 40) + "REF" + repeat(")", 40), "AB12  "},
        {"1" + repeat(" + 1", 199), "200"},
        {"REF" + repeat("+REF", 99), refs.c_str()},
        {repeat("-", 50000) + "1", nullptr},
        {repeat("(", 2600), nullptr},
        {repeat("(", 2600) + "1" + repeat(")", 2600), nullptr},
        {repeat(".NOT. ", 5000) + ".T.", nullptr},
        {repeat("UPPER(", 5000) + "REF" + repeat(")", 5000), nullptr},
        {"1" + repeat("+1", 50000), nullptr},
        {"1" + repeat("^1", 50000), nullptr},
        {repeat("IIF(.T., ", 3000) + "1" + repeat(", 0)", 3000), nullptr},
    };
    for (const Case& c : cases) {
        // The longest text here is 100,001 characters, so the trace shows only its start.
        SCOPED_TRACE(c.expr.substr(0, 40));
        const char* want = c.value;
        reported().clear();
        ExprValue v;
        if (want) {
            ASSERT_EQ(expr_eval(c.expr.c_str(), &v), 0);
            const char* text = expr_text(c.expr.c_str());
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), want);
            EXPECT_TRUE(reported().empty());
            continue;
        }
        EXPECT_EQ(expr_eval(c.expr.c_str(), &v), -1);
        // Only expr_eval is called on a refused text, hence one report where the Errors test
        // expects two.
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 540);
        // The report carries the whole expression, however long, without cutting it.
        EXPECT_EQ(reported()[0].lines, std::vector<std::string>{c.expr});
    }
}

// An index key with a count no int can hold is refused when the index is
// made, not turned into a key through an undefined conversion.
TEST_F(Expr, IndexKeyWithAnOverflowingCount) {
    // 7000000000 is beyond the 2147483647 that a 32-bit int can hold. Creating the index has to
    // fail with the same 540 that evaluating such a count gives in the Errors test.
    EXPECT_LT(ndx_create("X", "STR(PROJ_NO, 7000000000)"), 0);
    // This has to hold before the first report is read; further reports after it are allowed.
    ASSERT_FALSE(reported().empty());
    EXPECT_EQ(reported()[0].number, 540);
}

} // namespace
