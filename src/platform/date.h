// Dates: the one set of calendar routines the engine and the toolkit share.
//
// A date is held as 8 characters CCYYMMDD (the form the tables store) and,
// for arithmetic, as a Julian day number: 1 January of year 1 is 1721426,
// 1 January 2000 is 2451545. Dates run from 1 January of year 1 to
// 31 December 9999 in the Gregorian calendar (leap years: divisible by 4 and
// not by 100, or by 400). The blank date is 8 blanks, or 8 zeros as some
// writers store it, and has the day number 1.0E100.
#pragma once

// The day number of the blank date.
inline constexpr double kPlatBlankDay = 1.0E100;

// The day number of 1 January of year 1, less one.
inline constexpr long kPlatDayBeforeYear1 = 1721425L;

bool plat_leap_year(long year);

// The day of the year (1-366) of a date, or -1 when it is not a date.
int plat_day_of_year(int year, int month, int day);

// Days from 1 January of year 1 to 1 January of the year.
long plat_days_before_year(int year);

// Month and day of a day of the year: 0, or -1 when the year has no such day.
int plat_month_day(int year, int day_of_year, int* month, int* day);

// The day number of a date, or -1 when it is not a date.
long plat_day_number(int year, int month, int day);

// The day number of the 8 characters of a date text: 0 (*out set), -1 not a
// date (fewer than 8 digits, no such day, a year outside 1-9999), -2 the
// blank date (*out = kPlatBlankDay). Exactly 8 bytes are read.
int plat_date_day(const char* text, double* out);

// The 8 characters of the date of a day number: 8 blanks for kPlatBlankDay
// and above; false (out untouched) when the number has no date in years
// 1-9999.
bool plat_day_date(double number, char out[8]);

// The four-digit year of a year written without its century (0-99): the one
// nearest the current year on plat_now()'s clock, at most 50 years back and
// 49 ahead (in 2026, 26 is 2026, 75 is 2075 and 76 is 1976). A value outside
// 0-99 is taken modulo 100. It needs only plat_now(), so builds that replace
// the clock (the fuzz targets) keep it.
int plat_full_year(int two_digit_year);
