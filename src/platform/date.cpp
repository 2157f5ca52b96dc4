// The calendar: day numbers, date texts and the century rule.
#include "platform/date.h"

#include <cstring>

#include "platform/clock.h"

namespace {

// Entry m holds the days of a common year up to the end of month m, so entry m - 1 is what lies
// before month m and the difference of the two is its length. The leap day is not in the table;
// each user adds it from February's end on.
constexpr int kCumulative[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr int kFirstYear = 1, kLastYear = 9999;

} // namespace

bool plat_leap_year(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int plat_day_of_year(int year, int month, int day) {
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1) return -1;
    const bool leap = plat_leap_year(year);
    const int length = kCumulative[month] - kCumulative[month - 1] + (leap && month == 2 ? 1 : 0);
    if (day > length) return -1;
    // 1 March 2024 gives 59 + 1 + 1 = 61; in 2023 it is 60.
    return kCumulative[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

long plat_days_before_year(int year) {
    const long y = static_cast<long>(year) - 1;
    // Counts the leap days of the y completed years. For 2001, y is 2000: 730000 + 500 + 5 - 20 =
    // 730485.
    return y * 365 + y / 4 + y / 400 - y / 100;
}

int plat_month_day(int year, int day_of_year, int* month, int* day) {
    const bool leap = plat_leap_year(year);
    if (day_of_year < 1 || day_of_year > (leap ? 366 : 365)) return -1;
    for (int m = 1; m <= 12; ++m) {
        // Day 60 shows the shift: in a leap year February ends at 60, so it is 29 February;
        // otherwise February ends at 59 and it is 1 March.
        const int end = kCumulative[m] + (leap && m >= 2 ? 1 : 0);
        if (day_of_year <= end) {
            const int before = kCumulative[m - 1] + (leap && m - 1 >= 2 ? 1 : 0);
            if (month) *month = m;
            if (day) *day = day_of_year - before;
            return 0;
        }
    }
    return -1;
}

long plat_day_number(int year, int month, int day) {
    const int doy = plat_day_of_year(year, month, day);
    return doy < 0 ? -1 : plat_days_before_year(year) + doy + kPlatDayBeforeYear1;
}

int plat_date_day(const char* text, double* out) {
    // Tested before the digits, since eight zeros would otherwise parse as year 0 and come back as
    // -1.
    if (std::memcmp(text, "        ", 8) == 0 || std::memcmp(text, "00000000", 8) == 0) {
        if (out) *out = kPlatBlankDay;
        return -2;
    }
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v[i] = text[i] - '0';
    }
    const long number = plat_day_number(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3],
                                        v[4] * 10 + v[5], v[6] * 10 + v[7]);
    if (number < 0) return -1;
    if (out) *out = static_cast<double>(number);
    return 0;
}

bool plat_day_date(double number, char out[8]) {
    if (number >= kPlatBlankDay) {
        std::memset(out, ' ', 8);
        return true;
    }
    const double lowest = static_cast<double>(kPlatDayBeforeYear1 + 1);
    const double highest =
        static_cast<double>(kPlatDayBeforeYear1 + plat_days_before_year(kLastYear + 1));
    // Written as a negated range so that NaN fails too. It must stay ahead of the cast below,
    // because converting a double that does not fit a long is undefined.
    if (!(number >= lowest && number <= highest)) return false;
    const long n = static_cast<long>(number) - kPlatDayBeforeYear1;
    // An estimate within a year of the truth, then put right.
    long year = static_cast<long>(static_cast<double>(n) / 365.2425) + 1;
    // The estimate can be a year late: n = 1461, the last day of year 4, gives year 5 with a rest
    // of 0, so it steps back to day 366 of year 4.
    if (n - plat_days_before_year(static_cast<int>(year)) < 1) --year;
    long rest = n - plat_days_before_year(static_cast<int>(year));
    // It can also be a year early: n = 110668 gives year 303 with a rest of 366, which is day 1 of
    // year 304.
    if (rest > (plat_leap_year(year) ? 366 : 365)) {
        ++year;
        rest = n - plat_days_before_year(static_cast<int>(year));
    }
    int month = 0, day = 0;
    if (plat_month_day(static_cast<int>(year), static_cast<int>(rest), &month, &day) != 0)
        return false;
    const int digits[8] = {int(year / 1000),
                           int(year / 100 % 10),
                           int(year / 10 % 10),
                           int(year % 10),
                           month / 10,
                           month % 10,
                           day / 10,
                           day % 10};
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>('0' + digits[i]);
    return true;
}

int plat_full_year(int two_digit_year) {
    int yy = two_digit_year % 100;
    if (yy < 0) yy += 100;
    const int now = plat_now().year;
    // The year of the window [now - 50, now + 49] that ends in yy.
    const int earliest = now - 50;
    // With 2026 as the current year, earliest is 1976. For 75 the remainder is -1, raised to 99,
    // giving 2075; for 76 it is 0, giving 1976.
    int offset = (yy - earliest) % 100;
    if (offset < 0) offset += 100;
    return earliest + offset;
}
