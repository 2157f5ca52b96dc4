// The date texts every layer must read alike: the calendar itself, the
// toolkit's c4date_julian/c4julian_date and the engine's STOD/DTOS run this
// one table.
#pragma once

struct DateCase {
    const char* text; // 8 characters CCYYMMDD
    int result;       // 0 a date, -1 not a date, -2 the blank date
    double day;       // its day number (1E+100 for the blank date)
};

inline constexpr DateCase kDateCases[] = {
    {"00010101", 0, 1721426}, // the first day
    {"00011231", 0, 1721790},
    {"19910825", 0, 2448494},
    {"19920229", 0, 2448682}, // a leap year
    {"20000101", 0, 2451545},
    {"20000229", 0, 2451604}, // divisible by 400
    {"99991231", 0, 5373484}, // the last day
    {"19910229", -1, 0},
    {"19000229", -1, 0}, // divisible by 100 only
    {"19911301", -1, 0},
    {"19910100", -1, 0},
    {"19910132", -1, 0},
    {"00001231", -1, 0}, // there is no year 0
    {"1991 825", -1, 0}, // every character a digit
    {"1991082A", -1, 0},
    {"        ", -2, 1.0E100},
    {"00000000", -2, 1.0E100}, // the blank date as some writers store it
};
