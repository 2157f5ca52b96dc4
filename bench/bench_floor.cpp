// The floor of each benchmarked operation: a small single-threaded program
// that does the same work as ours with nothing spare, so that the fair
// benchmark can say how far ours stands from what the machine allows. Each
// mode is one operation, run by bench_fair as a side of its own (timed as a
// whole process, its result checked as ours is) with the same durability as
// ours under COSTREL_SYNC=off: nothing waits for the disk.
//
//   bench_floor import DIR CSV TABLE [INDEX...]
//       In DIR: the rows of CSV (a header line naming the fields, then one
//       row a line, comma-separated, no quoting) appended to TABLE as
//       record images formatted at each field's width and decimals, written
//       in 1 MB pieces after the table's records, the 0x1A and the count;
//       then the named indexes rebuilt by the engine's rebuild (the one
//       `dbutil import` runs). A row that does not fit ends it with
//       status 1.
//
// Exit status: 0 done, 1 failed (said on standard error), 2 usage.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "dbase/internal.h"

namespace {

int fail_hook(int number, const char* const* lines, int count) {
    std::fprintf(stderr, "bench_floor: engine error %d", number);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, " %s", lines[i]);
    std::fprintf(stderr, "\n");
    std::exit(1);
}

int failed(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "bench_floor: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    return 1;
}

bool pread_all(int fd, void* buf, size_t n, long long off) {
    return ::pread(fd, buf, n, off) == ssize_t(n);
}

bool pwrite_all(int fd, const void* buf, size_t n, long long off) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, off);
        if (w <= 0) return false;
        p += w, n -= size_t(w), off += w;
    }
    return true;
}

// A decimal number's text stored right-aligned at the field's width and
// decimals, rounded half away from zero; false when it is not a number or
// does not fit.
bool put_number(const char* s, const char* e, const dbi::Field& f, char* out) {
    while (s < e && *s == ' ')
        ++s;
    while (e > s && e[-1] == ' ')
        --e;
    char* end = out + f.len;
    std::memset(out, ' ', size_t(f.len));
    if (s == e) return true;
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    uint64_t v = 0;
    int digits = 0;
    for (; s < e && *s >= '0' && *s <= '9'; ++s, ++digits)
        v = v * 10 + uint64_t(*s - '0');
    int frac = 0;
    bool up = false;
    if (s < e && *s == '.') {
        for (++s; s < e && *s >= '0' && *s <= '9'; ++s, ++digits) {
            if (frac < f.dec)
                v = v * 10 + uint64_t(*s - '0'), ++frac;
            else if (frac++ == f.dec)
                up = *s >= '5';
        }
    }
    if (s != e || digits == 0 || digits > 18) return false;
    for (; frac < f.dec; ++frac)
        v *= 10;
    v += up ? 1 : 0;
    char* p = end;
    for (int i = 0; i < f.dec; ++i, v /= 10)
        *--p = char('0' + v % 10);
    if (f.dec > 0) *--p = '.';
    do {
        if (p == out) return false;
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    bool zero = true;
    for (const char* d = p; d < end; ++d)
        zero = zero && (*d == '0' || *d == '.');
    if (neg && !zero) {
        if (p == out) return false;
        *--p = '-';
    }
    return true;
}

int floor_import(const char* csv_path, const char* table, const std::vector<const char*>& indexes) {
    const std::string dbf = std::string(table) + ".DBF";
    const int fd = ::open(dbf.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return failed("cannot open", dbf);
    unsigned char head[32];
    if (!pread_all(fd, head, 32, 0)) return failed("cannot read", dbf);
    dbi::DbfHeader h;
    dbi::dbf_decode_head(head, 1LL << 40, &h);
    std::vector<unsigned char> hd(size_t(h.hdrlen));
    if (!pread_all(fd, hd.data(), hd.size(), 0)) return failed("cannot read", dbf);
    dbi::dbf_decode_fields(hd.data(), &h);
    if (!h.problems.empty()) return failed("a damaged header", dbf);

    const int in = ::open(csv_path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed("cannot open", csv_path);
    // The input in 1 MB pieces; a line cut at a piece's end is moved to the
    // front before the next read.
    std::vector<char> buf(size_t(1) << 20);
    size_t have = 0, at = 0;
    bool end_of_input = false;
    auto next_line = [&](const char** b, const char** e) {
        for (;;) {
            if (const void* nl = std::memchr(buf.data() + at, '\n', have - at)) {
                *b = buf.data() + at;
                *e = static_cast<const char*>(nl);
                at = size_t(*e - buf.data()) + 1;
                if (*e > *b && (*e)[-1] == '\r') --*e;
                return true;
            }
            if (end_of_input) {
                if (at == have) return false;
                *b = buf.data() + at;
                *e = buf.data() + have;
                at = have;
                return true;
            }
            std::memmove(buf.data(), buf.data() + at, have - at);
            have -= at;
            at = 0;
            if (have == buf.size()) buf.resize(buf.size() * 2);
            const ssize_t n = ::read(in, buf.data() + have, buf.size() - have);
            if (n < 0) return false;
            if (n == 0) end_of_input = true;
            have += size_t(n);
        }
    };
    // The header line: which field each column fills.
    const char *b, *e;
    if (!next_line(&b, &e)) return failed("an empty file", csv_path);
    std::vector<const dbi::Field*> cols;
    for (const char* p = b; p <= e;) {
        const char* c = static_cast<const char*>(std::memchr(p, ',', size_t(e - p)));
        if (!c) c = e;
        const std::string name(p, c);
        const dbi::Field* f = nullptr;
        for (const dbi::DbfField& df : h.fields)
            if (df.field.name == name) f = &df.field;
        if (!f) return failed("no such field", name);
        cols.push_back(f);
        p = c + 1;
    }

    const size_t rl = size_t(h.reclen);
    std::vector<char> out;
    out.reserve((size_t(1) << 20) + rl);
    long long write_at = h.hdrlen + (long long)h.count * h.reclen;
    uint32_t count = h.count;
    long line = 1;
    while (next_line(&b, &e)) {
        ++line;
        if (b == e) continue;
        const size_t start = out.size();
        out.resize(start + rl, ' ');
        char* rec = out.data() + start;
        const char* p = b;
        for (size_t i = 0; i < cols.size(); ++i) {
            const char* c = static_cast<const char*>(std::memchr(p, ',', size_t(e - p)));
            if (!c) c = e;
            const dbi::Field& f = *cols[i];
            char* to = rec + f.offset;
            const size_t n = size_t(c - p);
            if (f.type == 'N') {
                if (!put_number(p, c, f, to))
                    return failed("not a number that fits", "line " + std::to_string(line));
            } else if (f.type == 'D') {
                if (n != 8) return failed("not a date", "line " + std::to_string(line));
                std::memcpy(to, p, 8);
            } else {
                if (n > size_t(f.len)) return failed("text too long", "line " + std::to_string(line));
                std::memcpy(to, p, n);
            }
            if (c == e && i + 1 < cols.size())
                return failed("too few fields", "line " + std::to_string(line));
            p = c + 1;
        }
        ++count;
        if (out.size() >= (size_t(1) << 20)) {
            if (!pwrite_all(fd, out.data(), out.size(), write_at)) return failed("cannot write", dbf);
            write_at += (long long)out.size();
            out.clear();
        }
    }
    ::close(in);
    out.push_back('\x1A');
    if (!pwrite_all(fd, out.data(), out.size(), write_at) ||
        ::ftruncate(fd, write_at + (long long)out.size()) != 0)
        return failed("cannot write", dbf);
    // The count and today's date in the header.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    head[1] = (unsigned char)(tm.tm_year), head[2] = (unsigned char)(tm.tm_mon + 1),
    head[3] = (unsigned char)tm.tm_mday;
    dbi::put32(head + 4, count);
    if (!pwrite_all(fd, head, 8, 0)) return failed("cannot write", dbf);
    ::close(fd);

    // The same rebuild as ours: every index in one pass over the table.
    db_set_error_hook(fail_hook);
    db_init(4, 16, 50, 1000, 200000);
    if (db_open(table) < 0) return 1;
    for (const char* x : indexes)
        if (ndx_open_rebuilt(x) < 0) return 1;
    if (!indexes.empty() && ndx_reindex(-1) != 0) return 1;
    db_close_all();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && !std::strcmp(argv[1], "import")) {
        if (::chdir(argv[2]) != 0) return failed("no such folder", argv[2]);
        return floor_import(argv[3], argv[4], std::vector<const char*>(argv + 5, argv + argc));
    }
    std::fprintf(stderr, "usage: bench_floor import DIR CSV TABLE [INDEX...]\n");
    return 2;
}
