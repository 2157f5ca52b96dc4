// Dates and number text.
//
// Dates are held as 8-character text CCYYMMDD (8 blanks is the blank date)
// and, for validation and arithmetic, as Julian day numbers in a double (1
// January of year 1 is 1721426; the blank date is 1.0E100). Date pictures
// are texts in which runs of C, Y, M and D stand for the century, year,
// month and day digits ("DD/MM/YY"); a run of more than two M's stands for
// the month's name. Numbers become right-aligned text of a given width.
//
// c4date_format, c4date_parse and c4double_text return shared static buffers
// that the next call of the same function overwrites (each is terminated
// with a NUL after its text).
#pragma once

// The date text shown through the picture ("19910825", "DD/MM/YY" ->
// "25/08/91"). The result is as long as the picture (at most 130 characters).
const char* c4date_format(const char* date, const char* picture);

// The date text read from a displayed text through the picture; 8 blanks
// when the text gives no digit at all. The result is 8 characters.
const char* c4date_parse(const char* text, const char* picture);

// Converts a date text (8 characters) to its day number: 0, -1 for an
// illegal date, -2 for the blank date, 8 blanks or 8 zeros (*out = 1.0E100).
// The calendar is platform/date.h's: years 1 to 9999.
int c4date_julian(const char* date, double* out);

// Writes the 8 characters CCYYMMDD of a day number into out (no terminator
// is written); 8 blanks for 1.0E100 or more. Returns 0, or -1 when the
// number gives no valid date (reported as error 950 through the engine's
// error hook, dbase/error_hook.h).
int c4julian_date(char* out, double number);

// The day of the year (1..366), or -1 for an illegal date.
int c4day_of_year(int year, int month, int day);

// Days from 1 January of year 1 to 1 January of the year.
long c4days_before_year(int year);

// The month and the day of the month of a day of the year; 0, or -1 when
// the day is not in the year.
int c4month_day(int year, int day_of_year, int* month, int* day);

// Writes |width| characters of a 32-bit value into buffer, right-aligned
// (width > 0: leading blanks and a "-" sign; width < 0: zero-filled) or all
// "*" when it does not fit. No terminator is written. Returns buffer.
char* c4long_text(long value, char* buffer, int width);

// The value as |width| characters (at most 128) with the decimals (at most
// 15 and at most width - 1), rounded half to even on the decimal value; all
// "*" when it does not fit. With 0 decimals no point is written; a negative
// value that rounds to zero keeps its sign ("-0", "-0.00").
const char* c4double_text(double value, int width, int decimals);

// The number in the first `length` characters of a text (at most 127, or 49
// for reals; the text may end sooner at a NUL). Leading blanks are skipped;
// reading stops at the first character that does not belong to the number.
long c4text_long(const char* text, int length);
int c4text_int(const char* text, int length);
double c4text_double(const char* text, int length);
