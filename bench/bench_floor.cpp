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
//   bench_floor appends DIR CSV TABLE INDEX...
//       In DIR: the rows of CSV (as for import) read as record images
//       first; then each appended as ours appends one with the table locked
//       whole: its keys entered in the named indexes' trees (every block
//       read once and kept), the record and the 0x1A written, then the
//       count, then each index's changed blocks in place (neighbours in one
//       write) and its header when the root or the block count moved. No
//       write-ahead record, no stamps until the end, no look at the files'
//       state. The appending is timed ("@time wall cpu", as ours times
//       its own).
//   bench_floor walk DIR
//       In DIR: WIP1 in WIP3 order, every field of every record read, as
//       bench_fair's walk: both files mapped whole, the tree walked in
//       order from its root and each record's fields taken from the
//       mapping, on one thread.
//   bench_floor summary DIR
//       In DIR: the project summary's sums, WIP1 in WIP3 order as for the
//       walk, each record's project number and six amounts taken from the
//       mapping and added to its project's sums and the grand totals.
//   bench_floor seeks DIR random|roundrobin
//       In DIR: the 10,000 supplier numbers of bench_fair's seeks looked up
//       in WIP5, mapped whole, from its root, and each found record read
//       with one call and its fields taken.
//   The walk and the seeks time themselves once the files are mapped, as
//   bench_fair's sides do after their opens, and print its @time and @check
//   lines.
//
// Exit status: 0 done, 1 failed (said on standard error), 2 usage.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_checks.h"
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

// Reads a file a line at a time (the line without its end of line).
class Lines {
  public:
    explicit Lines(int fd) : fd_(fd), buf_(size_t(1) << 20) {}
    bool next(const char** b, const char** e) {
        for (;;) {
            if (const void* nl = std::memchr(buf_.data() + at_, '\n', have_ - at_)) {
                *b = buf_.data() + at_;
                *e = static_cast<const char*>(nl);
                at_ = size_t(*e - buf_.data()) + 1;
                if (*e > *b && (*e)[-1] == '\r') --*e;
                return true;
            }
            if (end_) {
                if (at_ == have_) return false;
                *b = buf_.data() + at_;
                *e = buf_.data() + have_;
                at_ = have_;
                return true;
            }
            std::memmove(buf_.data(), buf_.data() + at_, have_ - at_);
            have_ -= at_;
            at_ = 0;
            if (have_ == buf_.size()) buf_.resize(buf_.size() * 2);
            const ssize_t n = ::read(fd_, buf_.data() + have_, buf_.size() - have_);
            if (n < 0) return false;
            if (n == 0) end_ = true;
            have_ += size_t(n);
        }
    }

  private:
    int fd_;
    std::vector<char> buf_;
    size_t have_ = 0, at_ = 0;
    bool end_ = false;
};

// The fields a CSV header line names, in its order; false (said) when one
// is not in the table.
bool csv_columns(const char* b, const char* e, const dbi::DbfHeader& h,
                 std::vector<const dbi::Field*>* cols) {
    for (const char* p = b; p <= e;) {
        const char* c = static_cast<const char*>(std::memchr(p, ',', size_t(e - p)));
        if (!c) c = e;
        const std::string name(p, c);
        const dbi::Field* f = nullptr;
        for (const dbi::DbfField& df : h.fields)
            if (df.field.name == name) f = &df.field;
        if (!f) {
            failed("no such field", name);
            return false;
        }
        cols->push_back(f);
        p = c + 1;
    }
    return true;
}

// One CSV row as a record image in rec (reclen bytes, blank already);
// false (said, naming the line) when a value does not fit its field.
bool csv_record(const char* b, const char* e, const std::vector<const dbi::Field*>& cols,
                long line, char* rec) {
    const char* p = b;
    for (size_t i = 0; i < cols.size(); ++i) {
        const char* c = static_cast<const char*>(std::memchr(p, ',', size_t(e - p)));
        if (!c) c = e;
        const dbi::Field& f = *cols[i];
        char* to = rec + f.offset;
        const size_t n = size_t(c - p);
        const char* why = nullptr;
        if (f.type == 'N') {
            if (!put_number(p, c, f, to)) why = "not a number that fits";
        } else if (f.type == 'D') {
            if (n != 8) why = "not a date";
            else std::memcpy(to, p, 8);
        } else if (n > size_t(f.len)) {
            why = "text too long";
        } else {
            std::memcpy(to, p, n);
        }
        if (!why && c == e && i + 1 < cols.size()) why = "too few fields";
        if (why) {
            failed(why, "line " + std::to_string(line));
            return false;
        }
        p = c + 1;
    }
    return true;
}

// The table's header decoded; false (said) when it cannot be.
bool read_header(int fd, const std::string& dbf, unsigned char* head, dbi::DbfHeader* h) {
    if (!pread_all(fd, head, 32, 0)) return failed("cannot read", dbf), false;
    dbi::dbf_decode_head(head, 1LL << 40, h);
    std::vector<unsigned char> hd(size_t(h->hdrlen));
    if (!pread_all(fd, hd.data(), hd.size(), 0)) return failed("cannot read", dbf), false;
    dbi::dbf_decode_fields(hd.data(), h);
    if (!h->problems.empty()) return failed("a damaged header", dbf), false;
    return true;
}

// Today's date in a table header's bytes 1-3.
void put_today(unsigned char* head) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    head[1] = (unsigned char)(tm.tm_year), head[2] = (unsigned char)(tm.tm_mon + 1),
    head[3] = (unsigned char)tm.tm_mday;
}

int floor_import(const char* csv_path, const char* table, const std::vector<const char*>& indexes) {
    const std::string dbf = std::string(table) + ".DBF";
    const int fd = ::open(dbf.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return failed("cannot open", dbf);
    unsigned char head[32];
    dbi::DbfHeader h;
    if (!read_header(fd, dbf, head, &h)) return 1;

    const int in = ::open(csv_path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed("cannot open", csv_path);
    Lines lines(in);
    const char *b, *e;
    if (!lines.next(&b, &e)) return failed("an empty file", csv_path);
    std::vector<const dbi::Field*> cols;
    if (!csv_columns(b, e, h, &cols)) return 1;

    const size_t rl = size_t(h.reclen);
    std::vector<char> out;
    out.reserve((size_t(1) << 20) + rl);
    long long write_at = h.hdrlen + (long long)h.count * h.reclen;
    uint32_t count = h.count;
    long line = 1;
    while (lines.next(&b, &e)) {
        ++line;
        if (b == e) continue;
        const size_t start = out.size();
        out.resize(start + rl, ' ');
        if (!csv_record(b, e, cols, line, out.data() + start)) return 1;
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
    put_today(head);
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

double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int floor_appends(const char* csv_path, const char* table, const std::vector<const char*>& names) {
    db_set_error_hook(fail_hook);
    db_init(4, 16, 50, 1000, 200000);
    const int th = db_open(table); // locked whole, as ours appends
    if (th < 0) return 1;
    std::vector<dbi::Index*> xs;
    for (const char* n : names) {
        const int h = ndx_open(n);
        if (h < 0) return 1;
        xs.push_back(dbi::index(h));
        xs.back()->cache_cap = size_t(1) << 30; // every block read once, then kept
    }
    dbi::Table& t = *dbi::table(th);
    const int fd = t.fd;

    // The rows as record images, before the clock starts.
    dbi::DbfHeader h;
    unsigned char head[32];
    if (!read_header(fd, t.name, head, &h)) return 1;
    const int in = ::open(csv_path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed("cannot open", csv_path);
    Lines lines(in);
    const char *b, *e;
    if (!lines.next(&b, &e)) return failed("an empty file", csv_path);
    std::vector<const dbi::Field*> cols;
    if (!csv_columns(b, e, h, &cols)) return 1;
    const size_t rl = size_t(t.reclen);
    std::vector<char> recs;
    long line = 1;
    while (lines.next(&b, &e)) {
        ++line;
        if (b == e) continue;
        const size_t start = recs.size();
        recs.resize(start + rl, ' ');
        if (!csv_record(b, e, cols, line, recs.data() + start)) return 1;
    }
    ::close(in);

    const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    dbi::stamp_before(t, xs);
    uint64_t delta = 0;
    std::vector<char> w(rl + 1);
    std::string key;
    put_today(head);
    for (size_t at = 0; at < recs.size(); at += rl) {
        const char* rec = recs.data() + at;
        const uint32_t n = t.count + 1;
        for (dbi::Index* x : xs)
            if (!dbi::make_key(*x, &t, rec, long(n), &key) || !dbi::ndx_insert(*x, key, n, true))
                return 1;
        std::memcpy(w.data(), rec, rl);
        w[rl] = 0x1A;
        dbi::put32(head + 4, n);
        if (!pwrite_all(fd, w.data(), w.size(), t.hdrlen + (long long)(n - 1) * t.reclen) ||
            !pwrite_all(fd, head, 8, 0))
            return failed("cannot write", t.name);
        t.count = n;
        for (dbi::Index* x : xs)
            if (!dbi::ndx_commit_apply(*x)) return 1;
        delta += dbi::record_hash(n, rec, rl);
    }
    dbi::cache_drop(t);
    dbi::stamp_after(t, xs, delta);
    std::printf("@time %.6f %.6f\n", seconds(CLOCK_MONOTONIC) - w0,
                seconds(CLOCK_PROCESS_CPUTIME_ID) - c0);
    db_close_all();
    return 0;
}


// ------------------------------------------------------------ walk and seeks

// A file mapped whole for reading.
struct Mapped {
    const unsigned char* p = nullptr;
    size_t n = 0;
    bool open(const char* path, int advice) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        void* m = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (m == MAP_FAILED) return false;
        ::madvise(m, size_t(st.st_size), advice);
        p = static_cast<const unsigned char*>(m);
        n = size_t(st.st_size);
        return true;
    }
    ~Mapped() {
        if (p) ::munmap(const_cast<unsigned char*>(p), n);
    }
};

// The table's records and the field offsets the checks read.
struct Wip {
    Mapped file;
    dbi::DbfHeader h;
    int ref = 0, proj = 0, date = 0, amounts[6] = {}, cost = 0, supp = 0, act_cost = 0;
    int width[11] = {};
    bool open() {
        if (!file.open("WIP1.DBF", MADV_RANDOM) || file.n < 32) return false;
        dbi::dbf_decode_head(file.p, (long long)file.n, &h);
        if (size_t(h.hdrlen) > file.n) return false;
        dbi::dbf_decode_fields(file.p, &h);
        const char* names[11] = {"REF",      "PROJ_NO",  "DATE",     "SALES_EST",
                                 "ACT_SALE", "ADJ_SALE", "COST_EST", "ACT_COST",
                                 "ADJ_COST", "COST_NO",  "SUPP_NO"};
        int* at[11] = {&ref,        &proj,       &date,       &amounts[0], &amounts[1], &amounts[2],
                       &amounts[3], &amounts[4], &amounts[5], &cost,       &supp};
        for (int i = 0; i < 11; ++i) {
            bool found = false;
            for (const dbi::DbfField& f : h.fields)
                if (f.field.name == names[i]) {
                    *at[i] = f.field.offset;
                    width[i] = f.field.len;
                    found = true;
                }
            if (!found) return false;
        }
        act_cost = amounts[4];
        return file.n >= size_t(h.hdrlen) + size_t(h.count) * size_t(h.reclen);
    }
    const char* record(uint32_t r) const {
        return reinterpret_cast<const char*>(file.p) + h.hdrlen + size_t(r - 1) * size_t(h.reclen);
    }
    double number(const char* rec, int off, int i) const {
        return dbi::parse_number(rec + off, width[i]);
    }
};

// An index file mapped, its header read.
struct Tree {
    Mapped file;
    uint32_t root = 0, blocks = 0;
    int keylen = 0, esize = 0;
    bool open(const char* path) {
        if (!file.open(path, MADV_NORMAL) || file.n < 512) return false;
        root = dbi::get32(file.p);
        blocks = dbi::get32(file.p + 4);
        keylen = dbi::get16(file.p + 12);
        esize = dbi::get16(file.p + 18);
        return root > 0 && root < blocks && size_t(blocks) * 512 <= file.n && esize >= keylen + 8;
    }
    const unsigned char* block(uint32_t n) const { return file.p + size_t(n) * 512; }
    const unsigned char* entry(const unsigned char* b, uint32_t i) const {
        return b + 4 + size_t(i) * size_t(esize);
    }
    static bool leaf(const unsigned char* b) { return dbi::get32(b + 4) == 0; }
};

struct Clock {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double c0 = cpu();
    static double cpu() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    void report() const {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("@time %.6f %.6f\n", wall, cpu() - c0);
    }
};

// Every leaf entry under block n in key order, given to each's record.
template <class F> bool in_order(const Tree& t, uint32_t n, int depth, F& each) {
    if (n == 0 || n >= t.blocks || depth > 32) return false;
    const unsigned char* b = t.block(n);
    const uint32_t c = dbi::get32(b);
    if (Tree::leaf(b)) {
        for (uint32_t i = 0; i < c; ++i)
            each(dbi::get32(t.entry(b, i) + 4));
        return true;
    }
    for (uint32_t i = 0; i <= c; ++i)
        if (!in_order(t, dbi::get32(t.entry(b, i)), depth + 1, each)) return false;
    return true;
}

int floor_walk() {
    Wip w;
    Tree x;
    if (!w.open()) return failed("cannot read", "WIP1.DBF");
    if (!x.open("WIP3.NDX")) return failed("cannot read", "WIP3.NDX");
    Clock clock;
    WalkCheck c;
    bool sound = true;
    auto each = [&](uint32_t r) {
        if (r < 1 || r > w.h.count) {
            sound = false;
            return;
        }
        const char* rec = w.record(r);
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = w.number(rec, w.amounts[i], 3 + i);
        c.add(rec + w.ref, int(w.number(rec, w.proj, 1)), int(w.number(rec, w.cost, 9)),
              int(w.number(rec, w.supp, 10)), rec + w.date, v);
    };
    if (!in_order(x, x.root, 0, each) || !sound) return failed("a damaged tree", "WIP3.NDX");
    clock.report();
    c.print();
    return 0;
}

// The project summary's work and no more: WIP1 in WIP3 order, mapped
// whole, each record's project number and six amounts taken and summed for
// its project and for all, on one thread.
int floor_summary() {
    Wip w;
    Tree x;
    if (!w.open()) return failed("cannot read", "WIP1.DBF");
    if (!x.open("WIP3.NDX")) return failed("cannot read", "WIP3.NDX");
    Clock clock;
    bool sound = true;
    long groups = 0;
    int project = -1;
    double group[6] = {}, grand[6] = {}, check = 0;
    auto each = [&](uint32_t r) {
        if (r < 1 || r > w.h.count) {
            sound = false;
            return;
        }
        const char* rec = w.record(r);
        const int p = int(w.number(rec, w.proj, 1));
        if (p != project) {
            check += group[0];
            ++groups;
            project = p;
            for (double& g : group)
                g = 0;
        }
        for (int i = 0; i < 6; ++i) {
            const double v = w.number(rec, w.amounts[i], 3 + i);
            group[i] += v;
            grand[i] += v;
        }
    };
    if (!in_order(x, x.root, 0, each) || !sound) return failed("a damaged tree", "WIP3.NDX");
    clock.report();
    std::printf("@check %ld groups, %.2f %.2f\n", groups, grand[0], check + group[0]);
    return 0;
}

// The record of the first entry whose numeric key is at least k, and
// whether its key is k; false past the end.
bool seek_first(const Tree& t, double k, uint32_t* rec, bool* equal) {
    std::vector<std::pair<uint32_t, uint32_t>> path; // block, child taken
    uint32_t n = t.root;
    auto key = [&](const unsigned char* b, uint32_t i) {
        double d;
        std::memcpy(&d, t.entry(b, i) + 8, 8);
        return d;
    };
    for (int depth = 0; depth < 32; ++depth) {
        if (n == 0 || n >= t.blocks) return false;
        const unsigned char* b = t.block(n);
        const uint32_t c = dbi::get32(b);
        uint32_t lo = 0, hi = c;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (key(b, mid) < k)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!Tree::leaf(b)) {
            path.push_back({n, lo});
            n = dbi::get32(t.entry(b, lo));
            continue;
        }
        if (lo < c) {
            *rec = dbi::get32(t.entry(b, lo) + 4);
            *equal = key(b, lo) == k;
            return true;
        }
        // Past this leaf: the first entry of the next one.
        while (!path.empty() && path.back().second >= dbi::get32(t.block(path.back().first)))
            path.pop_back();
        if (path.empty()) return false;
        n = dbi::get32(t.entry(t.block(path.back().first), ++path.back().second));
        while (n != 0 && n < t.blocks && !Tree::leaf(t.block(n)))
            n = dbi::get32(t.entry(t.block(n), 0));
        if (n == 0 || n >= t.blocks || dbi::get32(t.block(n)) == 0) return false;
        *rec = dbi::get32(t.entry(t.block(n), 0) + 4);
        *equal = key(t.block(n), 0) == k;
        return true;
    }
    return false;
}

int floor_seeks(bool random) {
    Wip w;
    Tree x;
    if (!w.open()) return failed("cannot read", "WIP1.DBF");
    if (!x.open("WIP5.NDX")) return failed("cannot read", "WIP5.NDX");
    const int fd = ::open("WIP1.DBF", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed("cannot read", "WIP1.DBF");
    const std::vector<int> keys = seek_keys(random);
    Clock clock;
    SeekCheck c;
    for (int k : keys) {
        uint32_t r = 0;
        bool equal = false;
        if (!seek_first(x, double(k), &r, &equal) || !equal) continue;
        if (r < 1 || r > w.h.count) return failed("a damaged tree", "WIP5.NDX");
        // One read call a record: a fault on a page of its own costs more.
        char rec[4096];
        if (size_t(w.h.reclen) > sizeof rec ||
            !pread_all(fd, rec, size_t(w.h.reclen), w.h.hdrlen + (long long)(r - 1) * w.h.reclen))
            return failed("cannot read", "WIP1.DBF");
        c.add(long(r), rec[w.ref], w.number(rec, w.act_cost, 7));
    }
    clock.report();
    c.print();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && !std::strcmp(argv[1], "import")) {
        if (::chdir(argv[2]) != 0) return failed("no such folder", argv[2]);
        return floor_import(argv[3], argv[4], std::vector<const char*>(argv + 5, argv + argc));
    }
    if (argc >= 6 && !std::strcmp(argv[1], "appends")) {
        if (::chdir(argv[2]) != 0) return failed("no such folder", argv[2]);
        return floor_appends(argv[3], argv[4], std::vector<const char*>(argv + 5, argv + argc));
    }
    if (argc == 3 && !std::strcmp(argv[1], "walk")) {
        if (::chdir(argv[2]) != 0) return failed("no such folder", argv[2]);
        return floor_walk();
    }
    if (argc == 3 && !std::strcmp(argv[1], "summary")) {
        if (::chdir(argv[2]) != 0) return failed("no such folder", argv[2]);
        return floor_summary();
    }
    if (argc == 4 && !std::strcmp(argv[1], "seeks")) {
        if (::chdir(argv[2]) != 0) return failed("no such folder", argv[2]);
        return floor_seeks(!std::strcmp(argv[3], "random"));
    }
    std::fprintf(stderr, "usage: bench_floor import DIR CSV TABLE [INDEX...]\n"
                         "       bench_floor appends DIR CSV TABLE INDEX...\n"
                         "       bench_floor walk DIR\n"
                         "       bench_floor summary DIR\n"
                         "       bench_floor seeks DIR random|roundrobin\n");
    return 2;
}
