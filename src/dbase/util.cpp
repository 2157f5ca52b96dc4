// Helpers under the engine: finding files by name in the current directory,
// whole reads and writes at an offset, region locks on open-file
// descriptions, Julian day numbers, and the text form of numeric fields.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/date.h"
#include "platform/fileio.h"

namespace dbi {

std::string with_ext(const std::string& name, const char* ext) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
    return name + ext;
}

std::string find_file(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) return name;
    // The directory part is used as given; only the last component is
    // matched without regard to case (files copied from DOS disks).
    std::string dir = ".", base = name;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : name.substr(0, slash);
        base = name.substr(slash + 1);
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, base.c_str()) == 0) {
            found = slash == std::string::npos ? std::string(e->d_name) : dir + "/" + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool read_at(int fd, void* buf, size_t n, long long off) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = plat_pread(fd, p, n, off);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        off += r;
    }
    return true;
}

bool write_at(int fd, const void* buf, size_t n, long long off) {
    return plat_pwrite(fd, buf, n, off);
}

long long file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

std::string num10(long long n) {
    char b[32];
    std::snprintf(b, sizeof b, "%10lld", n);
    return b;
}

namespace {

// The name of the table or index open on fd, for the wait hook and the
// report of a wait given up; the file's own name for one not yet registered.
std::string locked_file_name(int fd) {
    for (const auto& t : g_tables)
        if (t && t->fd == fd) return t->name;
    for (const auto& x : g_indexes)
        if (x && x->fd == fd) return x->name;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "a file";
    std::string path(target, size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

namespace {

// The open-file-description lock of the given type (F_WRLCK, F_RDLCK or
// F_UNLCK) on len bytes from start.
struct flock lock_of(short type, long long start, long long len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    return fl;
}

// lock_region for a lock of the given type (F_WRLCK or F_RDLCK).
int lock_range(int fd, long long start, long long len, short type, bool wait, bool blocking) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const Clock::time_point began = Clock::now();
    std::string name;
    bool announced = false;
    // Tells the hook about a wait that has lasted; true when it gives up.
    auto give_up = [&]() {
        if (Clock::now() - began < milliseconds(250)) return false;
        int phase = DB_WAIT_AGAIN;
        if (!announced) {
            name = locked_file_name(fd);
            announced = true;
            phase = DB_WAIT_BEGIN;
        }
        if (db_wait_notify(name.c_str(), phase) == 0) return false;
        db_wait_notify(name.c_str(), DB_WAIT_END);
        db_error(DB_ERR_LOCK,
                 {name.c_str(), "Waiting given up: another program holds a lock on it"});
        return true;
    };
    for (;;) {
        struct flock fl = lock_of(type, start, len);
        // Never blocked in the kernel: a wait must stay visible and able to
        // give up, however long the other program holds on.
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            if (announced) db_wait_notify(name.c_str(), DB_WAIT_END);
            return 0;
        }
        int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EACCES) {
            if (!wait) return -2;
            if (give_up()) return -1;
            // Locks that are held for a moment only (blocking), and any lock
            // in the first second, are tried again soon (every millisecond at
            // first, then every 10 ms); after that a held lock is retried
            // each second, with the hook asked between.
            const Clock::duration waited = Clock::now() - began;
            if (blocking || waited < std::chrono::seconds(1)) {
                std::this_thread::sleep_for(milliseconds(waited < milliseconds(50) ? 1 : 10));
                continue;
            }
            const Clock::time_point retry = Clock::now() + std::chrono::seconds(1);
            while (Clock::now() < retry) {
                std::this_thread::sleep_for(milliseconds(50));
                if (give_up()) return -1;
            }
            continue;
        }
        // A file system or kernel without this kind of lock: the lock
        // counts as granted, as without file sharing on DOS.
        // A file open only for reading cannot hold a write lock: it counts
        // as granted too (nothing is written through it).
        if (e == EINVAL || e == ENOLCK || e == EOPNOTSUPP || e == ENOSYS || e == EBADF) {
            if (announced) db_wait_notify(name.c_str(), DB_WAIT_END);
            return 0;
        }
        if (announced) db_wait_notify(name.c_str(), DB_WAIT_END);
        std::string code = num10(e);
        db_error(DB_ERR_LOCK, {"errno", code.c_str()});
        return -1;
    }
}

} // namespace

int lock_region(int fd, long long start, long long len, bool wait, bool blocking) {
    return lock_range(fd, start, len, F_WRLCK, wait, blocking);
}

int lock_region_read(int fd, long long start, long long len, bool wait, bool blocking) {
    return lock_range(fd, start, len, F_RDLCK, wait, blocking);
}

bool region_held(int fd, long long start, long long len) {
    struct flock fl = lock_of(F_WRLCK, start, len);
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

int lock_open_mark(int fd, bool exclusive, bool wait) {
    // Retried soon, as the engine's own short locks are: a pack lets go
    // the moment it ends. The wait is shown all the same.
    return lock_range(fd, kOpenMark, 1, exclusive ? F_WRLCK : F_RDLCK, wait, true);
}

int lock_table_alone(int fd) {
    int r = lock_open_mark(fd, true, false);
    if (r != 0) return r;
    r = lock_region(fd, kLockBase, kLockBase, false);
    if (r != 0) lock_open_mark(fd, false, false); // back to shared: the table stays open
    return r;
}

void unlock_region(int fd, long long start, long long len) {
    struct flock fl = lock_of(F_UNLCK, start, len);
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// ------------------------------------------------------------ dates

bool dtos_to_julian(const char* s, double* out) {
    return ::strnlen(s, 8) == 8 && plat_date_day(s, out) != -1;
}

std::string julian_to_dtos(double jd) {
    char b[8];
    if (!plat_day_date(jd, b)) return "        ";
    return std::string(b, 8);
}

// ------------------------------------------------------------ numbers

double parse_number(const char* s, int len) {
    // The usual stored form first: blanks, an optional minus, digits and at
    // most one point. Digits and a power of ten, both exact, give the same
    // correctly rounded value as strtod.
    {
        int i = 0;
        while (i < len && s[i] == ' ')
            ++i;
        bool neg = false;
        if (i < len && s[i] == '-') {
            neg = true;
            ++i;
        }
        uint64_t digits = 0;
        int nd = 0, frac = -1;
        bool ok = i < len;
        for (; i < len; ++i) {
            char c = s[i];
            if (c >= '0' && c <= '9') {
                digits = digits * 10 + uint64_t(c - '0');
                ++nd;
                if (frac >= 0) ++frac;
            } else if (c == '.' && frac < 0) {
                frac = 0;
            } else if (c == ' ' && nd > 0) {
                while (i < len && s[i] == ' ')
                    ++i;
                ok = i == len;
                break;
            } else {
                ok = false;
                break;
            }
        }
        if (ok && nd > 0 && nd <= 15) {
            static const double kPow[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            double v = double(digits);
            if (frac > 0) v /= kPow[frac];
            return neg ? -v : v;
        }
    }
    char b[64];
    int n = 0;
    for (int i = 0; i < len && n < 63; ++i) {
        char c = s[i];
        if (c == ' ' || c == '\0') continue;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')
            b[n++] = c;
        else
            break; // '*' (a value that did not fit) and anything else end it
    }
    b[n] = '\0';
    if (n == 0) return 0;
    char* end = nullptr;
    double v = std::strtod(b, &end);
    return std::isfinite(v) ? v : 0;
}

namespace {

// A number as decimal digits: the integer digits (no leading zeros), then
// the fraction's; point counts the integer digits.
struct Decimal {
    bool neg = false;
    std::string digits;
    size_t point = 0;
};

// Keeps the first keep digits, rounding half away from zero on the rest;
// integer digits dropped become zeros.
void round_at(Decimal& d, size_t keep) {
    if (d.digits.size() <= keep) return;
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        size_t i = keep;
        while (i > 0 && d.digits[i - 1] == '9')
            d.digits[--i] = '0';
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else {
            ++d.digits[i - 1];
        }
    }
    if (d.digits.size() < d.point) d.digits.resize(d.point, '0');
}

// Blanks (spaces, tabs), an optional sign, digits with at most one point,
// blanks: nothing else (no exponent, no hexadecimal, no inf or nan).
bool decimal_of_text(const char* s, Decimal* d) {
    const char* p = s;
    while (*p == ' ' || *p == '\t')
        ++p;
    d->neg = false;
    if (*p == '+' || *p == '-') d->neg = *p++ == '-';
    std::string in, frac;
    bool point = false;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            (point ? frac : in).push_back(*p);
        else if (*p == '.' && !point)
            point = true;
        else
            break;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p || (in.empty() && frac.empty())) return false;
    size_t lead = in.find_first_not_of('0');
    in.erase(0, lead == std::string::npos ? in.size() : lead);
    d->point = in.size();
    d->digits = in + frac;
    return true;
}

// The shortest digits that read back as v (finite).
Decimal decimal_of_double(double v) {
    char b[400];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed);
    *r.ptr = '\0';
    Decimal d;
    decimal_of_text(b, &d);
    return d;
}

// Lays d out at width with dec decimals, rounded half away from zero.
int layout(Decimal d, int width, int dec, std::string* out) {
    if (width <= 0) return kNumberTooWide;
    if (dec < 0) dec = 0;
    round_at(d, d.point + size_t(dec));
    d.digits.resize(d.point + size_t(dec), '0');
    size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        d.neg = false; // a value that rounds to zero is stored as zero, without a sign
    } else if (d.digits.find_last_not_of('0') - first + 1 > kMaxDigits) {
        return kNumberTooPrecise;
    }
    std::string s = d.neg ? "-" : "";
    s += d.point ? d.digits.substr(0, d.point) : "0";
    if (dec > 0) s += "." + d.digits.substr(d.point);
    // Short of room, a value below one drops its leading zero, as STR() does.
    if (int(s.size()) > width && d.point == 0) s.erase(d.neg ? 1 : 0, 1);
    if (int(s.size()) > width) return kNumberTooWide;
    out->assign(size_t(width) - s.size(), ' ');
    *out += s;
    return kNumberFits;
}

// number_text_field for the usual text, whose digits at dec decimals fit
// 30 places: laid out from its own digits as layout does, without the
// general path's strings. False when the text is not of that kind (then
// the general path decides).
bool number_text_short(const char* p, int width, int dec, char* out, int* result) {
    if (width <= 0 || width > 64 || dec < 0 || dec > 30) return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    const char* ws = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    bool any = p > ws;
    while (ws < p && *ws == '0')
        ++ws;
    int whole = int(p - ws);
    if (whole + dec > 30) return false;
    // The whole digits without leading zeros, then dec decimals.
    char dg[34];
    std::memcpy(dg, ws, size_t(whole));
    int n = whole;
    bool up = false;
    if (*p == '.') {
        const char* fs = ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        const int frac = int(p - fs);
        any = any || frac > 0;
        const int kept = std::min(frac, dec);
        std::memcpy(dg + n, fs, size_t(kept));
        n += kept;
        up = frac > dec && fs[dec] >= '5';
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p || !any) {
        *result = kNumberNotANumber;
        return true;
    }
    while (n < whole + dec)
        dg[n++] = '0';
    if (up) { // half away from zero
        int i = n - 1;
        while (i >= 0 && dg[i] == '9')
            dg[i--] = '0';
        if (i >= 0) {
            ++dg[i];
        } else {
            std::memmove(dg + 1, dg, size_t(n));
            dg[0] = '1';
            ++n;
            ++whole;
        }
    }
    int first = 0, last = n - 1;
    while (first < n && dg[first] == '0')
        ++first;
    while (last >= first && dg[last] == '0')
        --last;
    if (first == n) neg = false; // a value that rounds to zero is stored as zero, without a sign
    else if (last - first + 1 > int(kMaxDigits)) {
        *result = kNumberTooPrecise;
        return true;
    }
    char s[72];
    int len = 0;
    if (neg) s[len++] = '-';
    if (whole == 0) s[len++] = '0';
    std::memcpy(s + len, dg, size_t(whole));
    len += whole;
    if (dec > 0) {
        s[len++] = '.';
        std::memcpy(s + len, dg + whole, size_t(dec));
        len += dec;
    }
    // Short of room, a value below one drops its leading zero, as STR() does.
    int from = 0;
    if (len > width && whole == 0) {
        if (neg) s[1] = '-';
        from = 1;
        --len;
    }
    if (len > width) {
        *result = kNumberTooWide;
        return true;
    }
    std::memset(out, ' ', size_t(width - len));
    std::memcpy(out + (width - len), s + from, size_t(len));
    *result = kNumberFits;
    return true;
}

} // namespace

int number_text_field(const char* text, int width, int dec, std::string* out) {
    int r;
    {
        char b[64];
        if (number_text_short(text ? text : "", width, dec, b, &r)) {
            if (r == kNumberFits) out->assign(b, size_t(width));
            return r;
        }
    }
    Decimal d;
    if (!decimal_of_text(text ? text : "", &d)) return kNumberNotANumber;
    return layout(std::move(d), width, dec, out);
}

int number_text_into(const char* text, int width, int dec, char* out) {
    int r;
    if (number_text_short(text ? text : "", width, dec, out, &r)) return r;
    std::string s;
    r = number_text_field(text, width, dec, &s);
    if (r == kNumberFits) std::memcpy(out, s.data(), size_t(width));
    return r;
}

int number_field(double v, int width, int dec, std::string* out) {
    if (!std::isfinite(v)) return kNumberTooWide;
    Decimal d = decimal_of_double(v);
    // Past 15 significant digits a double holds only noise: the value is
    // rounded there first. That also rounds half away from zero on the
    // decimal value meant (2.675 is held as 2.67499999999999982).
    size_t first = d.digits.find_first_not_of('0');
    if (first != std::string::npos) round_at(d, first + kMaxDigits);
    return layout(std::move(d), width, dec, out);
}

} // namespace dbi

int db_date_valid(const char* s) {
    double jd;
    return dbi::dtos_to_julian(s, &jd) ? 1 : 0;
}
