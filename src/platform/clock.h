// The clock and the timed pause.
//
// Every date and time the system shows or stores (report headers, the status
// line, the engine's date() and time()) comes from plat_now(), so tests can fix
// the clock. Timed pauses (the manuals' five seconds) go through plat_pause(),
// which tests shorten with plat_set_pause_scale() or the environment variable
// COSTREL_PAUSE_SCALE (a factor, 0 for no pause at all).
#pragma once

struct PlatTime {
    int year;   // four digits
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute; // 0-59
    int second; // 0-59
};

// The local date and time, or the fixed time set by plat_set_clock().
PlatTime plat_now();

// Fixes the clock at *t (copied); a null pointer returns to the real clock.
void plat_set_clock(const PlatTime* t);

// The four-digit year of a year written without its century (0-99): the one
// nearest the current year on plat_now()'s clock, at most 50 years back and
// 49 ahead (in 2026, 26 is 2026, 75 is 2075 and 76 is 1976). A value outside
// 0-99 is taken modulo 100.
int plat_full_year(int two_digit_year);

// Sleeps for the given number of seconds times the pause scale.
void plat_pause(double seconds);

// Sets the pause scale (1 = real time, 0 = no pause); returns the previous one.
double plat_set_pause_scale(double scale);
