// Dates and number text: the worked examples as tables, plus the rules that
// the examples leave open (leap years, round trips, rounding, widths).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbase/error_hook.h"
#include "platform/clock.h"
#include "toolkit/c4.h"
#include "date_cases.h"

namespace {

struct FormatCase {
    const char* date;
    const char* picture;
    const char* shown;
};

TEST(C4Dates, FormatThroughPictures) {
    const FormatCase cases[] = {
        {"19910825", "DD/MM/YY", "25/08/91"},
        {"19910825", "MM/DD/YY", "08/25/91"},
        {"19910825", "CCYYMMDD", "19910825"},
        {"19910825", "DD MMM CCYY", "25 Aug 1991"},
        {"19910225", "DD MMMMMMMMMMM", "25 Febuary    "}, // the run is padded past 9
        {"19910925", "MMMMMMMMM", "September"},
        {"19910025", "MMM", "   "},   // month 0 shows blanks
        {"19911525", "MMMM", "Dece"}, // above 12 becomes December
        {"19910825", "YY", "91"},     // letters missing are not shown
        {"        ", "DD/MM/YY", "  /  /  "},
        {"1991", "CCYY-MM", "1991-  "}, // a short text reads as blanks
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c4date_format(c.date, c.picture)), c.shown)
            << c.date << " " << c.picture;
}

struct ParseCase {
    const char* text;
    const char* picture;
    const char* date;
};

// Parsing reads the clock for a missing century; these cases run in 2026.
class C4Parse : public ::testing::Test {
  protected:
    void SetUp() override { at_year(2026); }
    void TearDown() override { plat_set_clock(nullptr); }
    static void at_year(int year) {
        PlatTime t{year, 12, 25, 9, 30, 0};
        plat_set_clock(&t);
    }
};

TEST_F(C4Parse, ParseThroughPictures) {
    const ParseCase cases[] = {
        {"25/08/91", "DD/MM/YY", "19910825"},
        {"08/25/91", "MM/DD/YY", "19910825"},
        {"        ", "DD/MM/YY", "        "},
        {"  /  /  ", "DD/MM/YY", "        "},
        {" 5/ 8/91", "DD/MM/YY", "19910805"}, // blanks inside a part become 0
        {"91", "YY", "19910101"},             // missing month and day are 01
        {"25 aug 1991", "DD MMM CCYY", "19910825"},
        {"25 SEP 1991", "DD MMM CCYY", "19910925"},
        {"25 Xyz 1991", "DD MMM CCYY", "19910025"}, // no month name matches
        {"20250101", "CCYYMMDD", "20250101"},
        {"19260101", "CCYYMMDD", "19260101"}, // a century given is kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c4date_parse(c.text, c.picture)), c.date)
            << c.text << " " << c.picture;
}

// A missing century puts the year within 50 years before and 49 after the
// clock's year; the window moves with the clock.
TEST_F(C4Parse, MissingCenturyNearestTheClock) {
    struct Case {
        int now;
        const char* text;
        const char* picture;
        const char* date;
    } const cases[] = {
        {2026, "15/01/26", "DD/MM/YY", "20260115"},
        {2026, "10/01/80", "DD/MM/YY", "19800110"},
        {2026, "31/12/75", "DD/MM/YY", "20751231"},
        {2026, "01/01/76", "DD/MM/YY", "19760101"},
        {2026, "29/02/00", "DD/MM/YY", "20000229"},
        {2026, "  250101", "CCYYMMDD", "20250101"}, // blank century digits are missing
        {2026, "0812", "MMDD", "20010812"},         // missing year 01, then its century
        {2026, "12/ 5/ 3", "DD/MM/YY", "20030512"}, // a blank in the year reads as 0
        {1991, "25/08/91", "DD/MM/YY", "19910825"},
        {1991, "25/08/41", "DD/MM/YY", "19410825"},
        {1991, "25/08/40", "DD/MM/YY", "20400825"},
        {2080, "25/08/91", "DD/MM/YY", "20910825"},
        {2080, "25/08/30", "DD/MM/YY", "20300825"},
    };
    for (const auto& c : cases) {
        at_year(c.now);
        EXPECT_EQ(std::string(c4date_parse(c.text, c.picture)), c.date)
            << c.now << " " << c.text << " " << c.picture;
    }
}

TEST(C4Dates, JulianDayNumbers) {
    double d = 0;
    char out[9] = {};
    for (const DateCase& c : kDateCases) {
        d = -7;
        EXPECT_EQ(c4date_julian(c.text, &d), c.result) << c.text;
        if (c.result == -1) continue;
        EXPECT_EQ(d, c.day) << c.text;
        ASSERT_EQ(c4julian_date(out, d), 0) << c.text;
        EXPECT_EQ(std::string(out, 8), c.result == 0 ? c.text : "        ");
    }
    // A text that ends early reads as blanks from there on.
    EXPECT_EQ(c4date_julian("", &d), -2);
    EXPECT_EQ(c4date_julian("1991", &d), -1);

    // 1 January 2000 is Julian day 2451545; every day of a span of years,
    // leap days and century ends included, goes to its number and back.
    double previous = 0;
    for (int year : {1, 4, 99, 100, 400, 1899, 1900, 1991, 1992, 1999, 2000, 2024, 2100, 9999})
        for (int doy = 1; doy <= 366; ++doy) {
            int month, day;
            if (c4month_day(year, doy, &month, &day) != 0) {
                EXPECT_EQ(doy, 366) << year;
                continue;
            }
            char text[9];
            std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
            ASSERT_EQ(c4date_julian(text, &d), 0) << text;
            if (doy > 1) {
                EXPECT_EQ(d, previous + 1) << text;
            }
            previous = d;
            ASSERT_EQ(c4julian_date(out, d), 0);
            EXPECT_EQ(std::string(out, 8), text);
        }
}

// A day number past the year 9999 gives no date: reported through the
// engine's error hook, out untouched.
TEST(C4Dates, ADayNumberWithoutADateIsReported) {
    static std::vector<int> reported;
    reported.clear();
    const DbErrorHook previous =
        db_set_error_hook([](int number, const char* const* lines, int count) {
            reported.push_back(number);
            EXPECT_EQ(count, 1);
            if (count == 1) {
                EXPECT_STREQ(lines[0], "C3DT_DBF");
            }
            return 0;
        });
    char out[9] = "unset   ";
    EXPECT_EQ(c4julian_date(out, 1.0E9), -1);
    db_set_error_hook(previous);
    EXPECT_EQ(reported, std::vector<int>{950});
    EXPECT_EQ(std::string(out, 8), "unset   ");
}

TEST(C4Dates, DayOfYearAndMonthDay) {
    EXPECT_EQ(c4day_of_year(1992, 3, 1), 61);
    EXPECT_EQ(c4day_of_year(1991, 3, 1), 60);
    EXPECT_EQ(c4day_of_year(1991, 12, 31), 365);
    EXPECT_EQ(c4day_of_year(-1, 1, 1), -1);
    EXPECT_EQ(c4days_before_year(1), 0);
    EXPECT_EQ(c4days_before_year(2), 365);
    EXPECT_EQ(c4days_before_year(5), 4 * 365 + 1);
    int m = 0, dd = 0;
    EXPECT_EQ(c4month_day(1992, 60, &m, &dd), 0);
    EXPECT_EQ(m * 100 + dd, 229);
    EXPECT_EQ(c4month_day(1991, 60, &m, &dd), 0);
    EXPECT_EQ(m * 100 + dd, 301);
    EXPECT_EQ(c4month_day(1991, 366, &m, &dd), -1);
    EXPECT_EQ(c4month_day(1991, 0, &m, &dd), -1);
}

struct LongCase {
    long value;
    int width;
    const char* text;
};

TEST(C4Numbers, LongText) {
    const LongCase cases[] = {
        {-5, 3, " -5"},
        {12345, 3, "***"},
        {7, -3, "007"},
        {0, 3, "  0"},
        {-99, 3, "-99"},
        {-999, 3, "***"},
        {-7, -3, "***"},
        {1234, -3, "***"},
        {42, 1, "*"},
        {5, 1, "5"},
        {-2147483647L - 1, 11, "-2147483648"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        c4long_text(c.value, buf, c.width);
        const int w = c.width < 0 ? -c.width : c.width;
        EXPECT_EQ(std::string(buf, w), c.text) << c.value << " " << c.width;
        EXPECT_EQ(buf[w], '#') << "wrote past the width";
    }
}

struct DoubleCase {
    double value;
    int width, decimals;
    const char* text;
};

TEST(C4Numbers, DoubleText) {
    const DoubleCase cases[] = {
        {1234.567, 8, 2, " 1234.57"},
        {123456789, 8, 0, "********"},
        {0.5, 5, 2, " 0.50"},
        {16.5, 4, 0, "  16"}, // half-way: to the even digit
        {2.5, 3, 0, "  2"},
        {3.5, 3, 0, "  4"},
        {0.125, 6, 2, "  0.12"},
        {2.675, 6, 2, "  2.68"}, // rounded as the decimal it is written as
        {-1234.5, 8, 1, " -1234.5"},
        {-0.004, 6, 2, " -0.00"}, // a negative value keeps its sign
        {-0.4, 3, 0, " -0"},
        {-12345, 5, 0, "*****"}, // the sign does not fit
        {99.999, 6, 2, "100.00"},
        {0.0, 4, 2, "0.00"},
        {5, -4, 1, " 5.0"},  // width taken as its magnitude
        {1.5, 4, 5, "****"}, // decimals at most width - 1 leave no room
        {7, 3, -2, "  7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c4double_text(c.value, c.width, c.decimals)), c.text)
            << c.value << " " << c.width << " " << c.decimals;
    EXPECT_EQ(std::string(c4double_text(1, 500, 2)).size(), 128u);
    EXPECT_EQ(std::string(c4double_text(1.0 / 0.0, 4, 0)), "****");
}

TEST(C4Numbers, TextToNumbers) {
    EXPECT_EQ(c4text_long("  -123xyz", 9), -123);
    EXPECT_EQ(c4text_long("12345", 3), 123);
    EXPECT_EQ(c4text_int(" 42", 3), 42);
    EXPECT_EQ(c4text_long("", 5), 0);
    EXPECT_DOUBLE_EQ(c4text_double("  12.50", 7), 12.5);
    EXPECT_DOUBLE_EQ(c4text_double("-0.25abc", 8), -0.25);
    EXPECT_DOUBLE_EQ(c4text_double("1.2345", 4), 1.23);
    EXPECT_DOUBLE_EQ(c4text_double("0x10", 4), 0);
    EXPECT_DOUBLE_EQ(c4text_double("nan", 3), 0);
}

} // namespace
