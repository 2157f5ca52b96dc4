// Typed cells from stored field bytes.
#include "record.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dbase/dbase.h"

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

} // namespace

namespace {

// Powers of ten that a double holds exactly.
const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A stored number read in place: its text as SQL and JSON read it, and its
// value. A number of at most 15 digits is its digits divided by a power of
// ten, which, both being exact, rounds as strtod would; longer ones go
// through strtod. False when it is no number.
bool read_number(const char* p, int len, Cell* out) {
    int b = 0, e = len;
    while (b < e && p[b] == ' ')
        ++b;
    while (e > b && p[e - 1] == ' ')
        --e;
    std::string& t = out->text;
    t.clear();
    int i = b;
    bool neg = false;
    if (i < e && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
    if (neg) t.push_back('-');
    long long digits = 0;
    int count = 0, frac = 0;
    const int int_start = i;
    while (i < e && p[i] >= '0' && p[i] <= '9') {
        if (count++ < 18) digits = digits * 10 + (p[i] - '0');
        ++i;
    }
    const int int_len = i - int_start;
    if (int_len == 0) t.push_back('0');
    t.append(p + int_start, size_t(int_len));
    if (i < e && p[i] == '.') {
        ++i;
        const int frac_start = i;
        while (i < e && p[i] >= '0' && p[i] <= '9') {
            if (count++ < 18) digits = digits * 10 + (p[i] - '0');
            ++i;
        }
        frac = i - frac_start;
        if (frac > 0) {
            t.push_back('.');
            t.append(p + frac_start, size_t(frac));
        }
    }
    if (i != e || int_len + frac == 0) return false;
    out->integer = frac == 0 && count <= 18;
    if (count <= 15 && frac <= 22)
        out->number = (neg ? -double(digits) : double(digits)) / kTens[frac];
    else
        out->number = std::strtod(t.c_str(), nullptr);
    if (out->integer) out->number = double(neg ? -digits : digits);
    return true;
}

} // namespace

void cell_from_stored(const Field& f, const char* raw, Cell* out) {
    out->integer = false;
    const int len = f.len;
    switch (f.type) {
    case 'N':
    case 'F': {
        int b = 0;
        while (b < len && raw[b] == ' ')
            ++b;
        if (b == len) {
            out->kind = Cell::Null;
            return;
        }
        if (read_number(raw, len, out)) {
            out->kind = Cell::Number;
            return;
        }
        out->kind = Cell::Lost;
        out->text = trim(std::string(raw, size_t(len)));
        return;
    }
    case 'D': {
        if (len == 8 &&
            (std::memcmp(raw, "        ", 8) == 0 || std::memcmp(raw, "00000000", 8) == 0)) {
            out->kind = Cell::Null;
            return;
        }
        if (len == 8 && db_date_valid(raw) == 1) {
            out->kind = Cell::Date;
            out->text.assign(raw, 8);
            return;
        }
        out->text = trim(std::string(raw, size_t(len)));
        out->kind = out->text.empty() ? Cell::Null : Cell::Lost;
        return;
    }
    case 'L': {
        const char c = len > 0 ? raw[0] : ' ';
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') {
            out->kind = Cell::Bool;
            out->number = 1;
        } else if (c == 'F' || c == 'f' || c == 'N' || c == 'n') {
            out->kind = Cell::Bool;
            out->number = 0;
        } else {
            out->kind = Cell::Null;
        }
        return;
    }
    default: {
        // Text keeps its leading blanks and loses the trailing blanks (and
        // the NULs some writers pad with).
        int e = len;
        while (e > 0 && (raw[e - 1] == ' ' || raw[e - 1] == '\0'))
            --e;
        out->kind = Cell::Text;
        out->text.assign(raw, size_t(e));
    }
    }
}
