// The century rule for years written with two digits. It needs only
// plat_now(), so builds that replace the clock (the fuzz targets) keep it.
#include "platform/clock.h"

int plat_full_year(int two_digit_year) {
    int yy = two_digit_year % 100;
    if (yy < 0) yy += 100;
    const int now = plat_now().year;
    // The year of the window [now - 50, now + 49] that ends in yy.
    const int earliest = now - 50;
    int offset = (yy - earliest) % 100;
    if (offset < 0) offset += 100;
    return earliest + offset;
}
