// Dates (CCYYMMDD text, pictures, Julian day numbers) and number text.
//
// Date texts are read defensively: a text that ends (NUL) before its 8
// characters reads as blanks from there on, so a short buffer is never read
// past its end.
#include "toolkit/c4.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/date.h"
#include "dbase/error_hook.h"

namespace {

constexpr int kDateBuffer = 130;
constexpr int kNumberBuffer = 128;

const char* const kMonthNames[13] = {
    "         ", "January  ", "Febuary  ", "March    ", "April    ", "May      ", "June     ",
    "July     ", "August   ", "September", "October  ", "November ", "December ",
};

// The 8 characters of a date text, blanks after an early end.
void read_date(const char* date, char out[8]) {
    bool ended = date == nullptr;
    for (int i = 0; i < 8; ++i) {
        if (!ended && date[i] == '\0') ended = true;
        out[i] = ended ? ' ' : date[i];
    }
}

// The first run of more than two M's in a picture: start and length.
bool month_name_run(const char* picture, int len, int* start, int* run) {
    for (int i = 0; i < len;) {
        if (picture[i] != 'M') {
            ++i;
            continue;
        }
        int j = i;
        while (j < len && picture[j] == 'M')
            ++j;
        if (j - i > 2) {
            *start = i;
            *run = j - i;
            return true;
        }
        i = j;
    }
    return false;
}

int bounded_length(const char* text, int max) {
    int n = 0;
    while (n < max && text[n])
        ++n;
    return n;
}

} // namespace

const char* c4date_format(const char* date, const char* picture) {
    static char result[kDateBuffer + 1];
    std::memset(result, ' ', kDateBuffer);
    result[kDateBuffer] = '\0';
    if (!picture) picture = "";
    const int len = bounded_length(picture, kDateBuffer);
    std::memcpy(result, picture, static_cast<size_t>(len));
    result[len] = '\0';
    char d[8];
    read_date(date, d);

    static const char kLetters[4] = {'C', 'Y', 'M', 'D'};
    for (int part = 0; part < 4; ++part) {
        const char* at = static_cast<const char*>(
            std::memchr(picture, kLetters[part], static_cast<size_t>(len)));
        if (!at) continue;
        int pos = static_cast<int>(at - picture);
        for (int k = 0; k < 2 && pos < len && picture[pos] == kLetters[part]; ++k, ++pos)
            result[pos] = d[part * 2 + k];
    }
    int start, run;
    if (month_name_run(picture, len, &start, &run)) {
        int month = c4text_int(d + 4, 2);
        if (month < 0) month = 1;
        if (month > 12) month = 12;
        for (int k = 0; k < run; ++k)
            result[start + k] = k < 9 ? kMonthNames[month][k] : ' ';
    }
    return result;
}

const char* c4date_parse(const char* text, const char* picture) {
    static char result[9];
    std::memset(result, ' ', 8);
    result[8] = '\0';
    if (!picture) picture = "";
    if (!text) text = "";
    const int len = bounded_length(picture, kDateBuffer);
    const int text_len = bounded_length(text, len);
    int filled[4] = {0, 0, 0, 0};
    for (int i = 0; i < len; ++i) {
        int part = picture[i] == 'C'   ? 0
                   : picture[i] == 'Y' ? 1
                   : picture[i] == 'M' ? 2
                   : picture[i] == 'D' ? 3
                                       : -1;
        if (part < 0 || filled[part] >= 2) continue;
        result[part * 2 + filled[part]++] = i < text_len ? text[i] : ' ';
    }
    if (std::strspn(result, " ") == 8) return result; // the blank date

    static const char* const kMissing[4] = {nullptr, "01", "01", "01"};
    for (int part = 1; part < 4; ++part)
        if (result[part * 2] == ' ' && result[part * 2 + 1] == ' ')
            std::memcpy(result + part * 2, kMissing[part], 2);
    if (result[0] == ' ' && result[1] == ' ') {
        // A missing century is the one that puts the year nearest today's.
        int yy = 0;
        bool digits = true;
        for (int i = 2; i < 4; ++i) {
            char c = result[i] == ' ' ? '0' : result[i];
            digits = digits && c >= '0' && c <= '9';
            yy = yy * 10 + (c - '0');
        }
        int century = (digits ? plat_full_year(yy) : plat_now().year) / 100;
        result[0] = static_cast<char>('0' + century / 10 % 10);
        result[1] = static_cast<char>('0' + century % 10);
    }

    int start, run;
    if (month_name_run(picture, len, &start, &run)) {
        char name[4] = {0, 0, 0, 0};
        int n = 0;
        for (int k = 0; k < 3 && start + k < text_len; ++k)
            name[n++] = text[start + k];
        while (n > 0 && name[n - 1] == ' ')
            name[--n] = '\0';
        for (int k = 0; k < n; ++k) {
            unsigned char c = static_cast<unsigned char>(name[k]);
            name[k] = static_cast<char>(k == 0 ? std::toupper(c) : std::tolower(c));
        }
        result[4] = result[5] = ' ';
        for (int m = 1; n > 0 && m <= 12; ++m)
            if (std::strncmp(kMonthNames[m], name, static_cast<size_t>(n)) == 0) {
                result[4] = static_cast<char>('0' + m / 10);
                result[5] = static_cast<char>('0' + m % 10);
                break;
            }
    }
    for (int i = 0; i < 8; ++i)
        if (result[i] == ' ') result[i] = '0';
    return result;
}

// The calendar itself is the platform's (platform/date.h), shared with the
// engine, so that a date means the same in both.
int c4day_of_year(int year, int month, int day) {
    return plat_day_of_year(year, month, day);
}

long c4days_before_year(int year) {
    return plat_days_before_year(year);
}

int c4month_day(int year, int day_of_year, int* month, int* day) {
    return plat_month_day(year, day_of_year, month, day);
}

int c4date_julian(const char* date, double* out) {
    char d[8];
    read_date(date, d);
    double number = 0;
    const int rc = plat_date_day(d, &number);
    if (rc != -1 && out) *out = number;
    return rc;
}

int c4julian_date(char* out, double number) {
    if (!out) return -1;
    if (!plat_day_date(number, out)) {
        // Through the engine's hook, which the error window takes at its
        // first w4init: the window draws dates with these very routines.
        db_error(DB_ERR_OVERWRITTEN, {"C3DT_DBF"});
        return -1;
    }
    return 0;
}

char* c4long_text(long value, char* buffer, int width) {
    if (!buffer || width == 0) return buffer;
    const bool zero_fill = width < 0;
    const long long w64 = width < 0 ? -static_cast<long long>(width) : width;
    const int w = static_cast<int>(w64);
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    char digits[24];
    int nd = 0;
    do {
        digits[nd++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    const bool fits = zero_fill ? (!negative && nd <= w) : (negative ? nd < w : nd <= w);
    if (!fits) {
        std::memset(buffer, '*', static_cast<size_t>(w));
        return buffer;
    }
    std::memset(buffer, zero_fill ? '0' : ' ', static_cast<size_t>(w));
    for (int i = 0; i < nd; ++i)
        buffer[w - 1 - i] = digits[i];
    if (negative) buffer[w - nd - 1] = '-';
    return buffer;
}

namespace {

// Lays out a number right-aligned in the w columns of result: the sign, the
// integer digits, and with dec > 0 the point at column w - dec - 1 followed
// by the dec decimals; stars when the integer part does not fit. digits
// holds int_digits integer digits (no leading zero but a lone one) and then
// the dec decimals.
const char* lay_out_number(char* result, int w, int dec, bool negative, const char* digits,
                           int int_digits) {
    const int int_shown = int_digits + (negative ? 1 : 0);
    const int room = dec > 0 ? w - dec - 1 : w;
    if (int_shown > room) {
        std::memset(result, '*', static_cast<size_t>(w));
        return result;
    }
    char* out = result + room - int_shown;
    std::memset(result, ' ', static_cast<size_t>(out - result));
    if (negative) *out++ = '-';
    std::memcpy(out, digits, static_cast<size_t>(int_digits));
    if (dec > 0) {
        result[room] = '.';
        std::memcpy(result + room + 1, digits + int_digits, static_cast<size_t>(dec));
    }
    return result;
}

} // namespace

const char* c4double_text(double value, int width, int decimals) {
    static char result[kNumberBuffer + 1];
    int w = width < 0 ? (width == INT_MIN ? kNumberBuffer : -width) : width;
    if (w > kNumberBuffer) w = kNumberBuffer;
    int dec = decimals;
    if (dec > 15) dec = 15;
    if (dec > w - 1) dec = w - 1;
    if (dec < 0) dec = 0;
    result[w] = '\0';
    if (w == 0) return result;
    if (!std::isfinite(value)) {
        std::memset(result, '*', static_cast<size_t>(w));
        return result;
    }
    const bool negative = value < 0;
    // The shortest decimal text that reads back as the value: rounding
    // works on the number as it is written, so 2.675 rounds to 2.68 and
    // 16.5 (half-way) to 16. Everything is done in place in fixed buffers:
    // reports format several numbers for every line.
    //
    // Most amounts are far from a half-way point: value x 10^dec, with
    // its rounding errors (well under 0.001 below 2^40), then rounds to
    // the same whole number as the written text does, and its digits are
    // the result. Only near a half-way point is the text itself needed.
    static const double kScale[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double scaled = std::fabs(value) * kScale[dec];
    if (scaled < 1099511627776.0) { // 2^40
        const double whole = std::floor(scaled);
        const double part = scaled - whole;
        if (std::fabs(part - 0.5) > 1e-3) {
            unsigned long long q = static_cast<unsigned long long>(whole) + (part > 0.5 ? 1 : 0);
            char digits[24];
            int nd = 0;
            // At least dec + 1 digits, so that 0.05 shows as 0.05.
            do {
                digits[nd++] = static_cast<char>('0' + q % 10);
                q /= 10;
            } while (q || nd <= dec);
            char ordered[24];
            for (int i = 0; i < nd; ++i)
                ordered[i] = digits[nd - 1 - i];
            return lay_out_number(result, w, dec, negative, ordered, nd - dec);
        }
    }
    char text[400];
    const auto res =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
    const char* const end = res.ptr;
    const char* dot = static_cast<const char*>(std::memchr(text, '.', size_t(end - text)));
    const int int_len = static_cast<int>((dot ? dot : end) - text);
    const char* frac = dot ? dot + 1 : end;
    const int frac_len = static_cast<int>(end - frac);
    // digits: a spare leading 0 for a carry out of the integer part, the
    // integer digits, then exactly dec decimals.
    char digits[sizeof text + 16];
    digits[0] = '0';
    std::memcpy(digits + 1, text, static_cast<size_t>(int_len));
    const int kept_frac = std::min(frac_len, dec);
    std::memcpy(digits + 1 + int_len, frac, static_cast<size_t>(kept_frac));
    std::memset(digits + 1 + int_len + kept_frac, '0', static_cast<size_t>(dec - kept_frac));
    const int n = 1 + int_len + dec;
    if (frac_len > dec) {
        const char first = frac[dec];
        bool rest_nonzero = false;
        for (int i = dec + 1; i < frac_len && !rest_nonzero; ++i)
            rest_nonzero = frac[i] != '0';
        const bool up = first > '5' || (first == '5' && rest_nonzero) ||
                        (first == '5' && !rest_nonzero && (digits[n - 1] - '0') % 2 == 1);
        if (up) {
            int i = n - 1;
            for (; digits[i] == '9'; --i)
                digits[i] = '0';
            ++digits[i]; // the spare 0 at the front stops the carry
        }
    }
    // The integer part without its leading zeros (one kept for 0.x).
    int lead = 0;
    const int int_digits = n - dec;
    while (lead < int_digits - 1 && digits[lead] == '0')
        ++lead;
    return lay_out_number(result, w, dec, negative, digits + lead, int_digits - lead);
}

long c4text_long(const char* text, int length) {
    if (!text || length <= 0) return 0;
    if (length > 127) length = 127;
    int i = 0;
    while (i < length && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v < LLONG_MAX / 10) v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v > LONG_MAX) v = LONG_MAX;
    if (v < LONG_MIN) v = LONG_MIN;
    return static_cast<long>(v);
}

int c4text_int(const char* text, int length) {
    long v = c4text_long(text, length);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double c4text_double(const char* text, int length) {
    if (!text || length <= 0) return 0;
    if (length > 49) length = 49;
    char buf[50];
    int n = bounded_length(text, length);
    std::memcpy(buf, text, static_cast<size_t>(n));
    buf[n] = '\0';
    int i = 0;
    while (buf[i] == ' ')
        ++i;
    // Only plain decimal numbers: no hexadecimal, "inf" or "nan" forms.
    int j = i;
    if (buf[j] == '-' || buf[j] == '+') ++j;
    if (!(buf[j] >= '0' && buf[j] <= '9') &&
        !(buf[j] == '.' && buf[j + 1] >= '0' && buf[j + 1] <= '9'))
        return 0;
    for (int k = j; buf[k]; ++k)
        if (buf[k] == 'x' || buf[k] == 'X') {
            buf[k] = '\0';
            break;
        }
    return std::strtod(buf + i, nullptr);
}
