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


// Sleeps for the given number of seconds times the pause scale.
void plat_pause(double seconds);

// Sets the pause scale (1 = real time, 0 = no pause); returns the previous one.
double plat_set_pause_scale(double scale);
