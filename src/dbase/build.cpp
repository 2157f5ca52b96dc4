// Whole-file operations: creating a table, creating and rebuilding indexes
// (keys computed in one pass over the table, sorted, and the tree written
// bottom-up), packing out deleted records, and the expr_eval calls.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <strings.h>
#include <thread>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/clock.h"

using namespace dbi;

namespace {

Table* cur() {
    return table(g_current);
}

// Holds the whole-table lock for one call when the table is not already
// locked whole.
struct WholeLock {
    Table& t;
    bool taken = false;
    int rc = 0;
    explicit WholeLock(Table& tt) : t(tt) {
        if (t.locked_whole) return;
        rc = lock_region(t.fd, kLockBase, kLockBase, true);
        if (rc == 0) {
            taken = true;
            t.locked_whole = true;
            cache_drop(t);
            refresh_count_now();
            for (int h : t.indexes)
                if (Index* x = index(h)) {
                    ndx_drop_cache(*x);
                    ndx_reload_header(*x, &t);
                }
        }
    }
    void refresh_count_now() {
        unsigned char h[8];
        if (read_at(t.fd, h, 8, 0)) {
            uint32_t c = get32(h + 4);
            long long size = file_size(t.fd);
            long long whole = t.reclen > 0 ? (size - t.hdrlen) / t.reclen : 0;
            t.count = uint32_t(std::min<long long>(c, std::max<long long>(whole, 0)));
        }
    }
    ~WholeLock() {
        if (taken) {
            t.locked_whole = false;
            cache_drop(t);
            for (int h : t.indexes)
                if (Index* x = index(h)) ndx_drop_cache(*x);
            unlock_region(t.fd, kLockBase, kLockBase);
        }
    }
};

struct SortItem {
    uint64_t k; // the key's first 8 bytes (big-endian), or an ordered double
    uint32_t i; // position in the table, from 0
};

// Stable LSD radix sort on k; passes in which every item has the same byte
// are skipped.
void radix_sort(std::vector<SortItem>& v) {
    std::vector<SortItem> tmp(v.size());
    for (int pass = 0; pass < 8; ++pass) {
        int shift = pass * 8;
        size_t count[256] = {};
        for (const SortItem& e : v)
            ++count[(e.k >> shift) & 255];
        bool single = false;
        for (size_t c : count)
            if (c == v.size()) single = true;
        if (single) continue;
        size_t pos[256];
        size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            pos[b] = sum;
            sum += count[b];
        }
        for (const SortItem& e : v)
            tmp[pos[(e.k >> shift) & 255]++] = e;
        v.swap(tmp);
    }
}

uint64_t ordered_bits(double d) {
    if (std::isnan(d)) d = 0;
    if (d == 0) d = 0; // -0 and 0 are one key
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return (b >> 63) ? ~b : b | (1ULL << 63);
}

// Keys of every record for index x, sorted by key then record number, and
// the tree written. Runs in a worker thread: reports are kept back.
bool build_one(Table& t, Index& x) {
    const size_t n = t.count;
    const size_t kl = size_t(x.keylen);
    std::vector<char> keys(n * kl);
    std::vector<SortItem> items(n);
    const size_t per = std::max<size_t>(1, (1 << 20) / size_t(t.reclen));
    std::vector<char> chunk(per * size_t(t.reclen));
    std::string key;
    for (size_t first = 0; first < n; first += per) {
        size_t m = std::min(per, n - first);
        if (!read_at(t.fd, chunk.data(), m * size_t(t.reclen),
                     t.hdrlen + (long long)first * t.reclen)) {
            db_error(140, {t.name.c_str()});
            return false;
        }
        for (size_t i = 0; i < m; ++i) {
            const char* rec = chunk.data() + i * size_t(t.reclen);
            size_t at = first + i;
            if (!make_key(x, &t, rec, long(at + 1), &key)) return false;
            std::memcpy(keys.data() + at * kl, key.data(), kl);
            uint64_t k = 0;
            if (x.ktype == 'C') {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
                for (size_t b = 0; b < 8; ++b)
                    k = k << 8 | (b < kl ? p[b] : 0);
            } else {
                double d;
                std::memcpy(&d, key.data(), 8);
                k = ordered_bits(d);
            }
            items[at] = {k, uint32_t(at)};
        }
    }
    radix_sort(items);
    if (x.ktype == 'C' && kl > 8) {
        // Runs with equal first bytes: by the rest of the key, then record.
        const char* kp = keys.data();
        for (size_t a = 0; a < n;) {
            size_t b = a + 1;
            while (b < n && items[b].k == items[a].k)
                ++b;
            auto less = [&](const SortItem& p, const SortItem& q) {
                return std::memcmp(kp + p.i * kl + 8, kp + q.i * kl + 8, kl - 8) < 0;
            };
            if (b - a > 16) {
                std::stable_sort(items.begin() + long(a), items.begin() + long(b), less);
            } else {
                // Short runs (the usual case): insertion sort, stable.
                for (size_t i = a + 1; i < b; ++i) {
                    SortItem v = items[i];
                    size_t j = i;
                    while (j > a && less(v, items[j - 1])) {
                        items[j] = items[j - 1];
                        --j;
                    }
                    items[j] = v;
                }
            }
            a = b;
        }
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = items[i].i;
    items = {};
    if (x.unique && n > 1) {
        std::vector<uint32_t> kept;
        kept.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (!kept.empty() &&
                key_cmp(x, reinterpret_cast<const unsigned char*>(keys.data() + kept.back() * kl),
                        reinterpret_cast<const unsigned char*>(keys.data() + order[i] * kl)) == 0)
                continue;
            kept.push_back(order[i]);
        }
        order.swap(kept);
    }
    std::vector<uint32_t> recnos(n);
    for (size_t i = 0; i < n; ++i)
        recnos[i] = uint32_t(i + 1);
    return ndx_build_sorted(x, keys.data(), recnos.data(), order.size(), order);
}

bool rebuild(Table& t, const std::vector<Index*>& xs) {
    if (xs.empty()) return true;
    // Readers of another program take the index lock: they wait for the
    // new trees rather than read half-written ones.
    std::vector<Index*> held;
    struct Release {
        std::vector<Index*>& v;
        ~Release() {
            for (Index* x : v)
                ndx_unlock(*x);
        }
    } release{held};
    std::vector<Index*> sorted = xs;
    std::sort(sorted.begin(), sorted.end(), [](Index* a, Index* b) { return a->path < b->path; });
    for (Index* x : sorted) {
        if (ndx_lock(*x) != 0) return false;
        held.push_back(x);
    }
    std::vector<std::vector<DbDeferredError>> errors(xs.size());
    std::vector<char> ok(xs.size(), 0);
    std::vector<std::thread> workers;
    for (size_t j = 1; j < xs.size(); ++j)
        workers.emplace_back([&, j] {
            db_defer_errors(&errors[j]);
            ok[j] = build_one(t, *xs[j]);
            db_defer_errors(nullptr);
        });
    db_defer_errors(&errors[0]);
    ok[0] = build_one(t, *xs[0]);
    db_defer_errors(nullptr);
    for (auto& w : workers)
        w.join();
    bool all = true;
    for (size_t j = 0; j < xs.size(); ++j) {
        db_replay_errors(errors[j]);
        all = all && ok[j];
    }
    return all;
}

} // namespace

bool dbi::rebuild_indexes(Table& t, const std::vector<Index*>& xs) {
    return rebuild(t, xs);
}

namespace {

bool valid_name(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    if (!std::isalpha((unsigned char)s[0])) return false;
    for (char c : s)
        if (!std::isalnum((unsigned char)c) && c != '_') return false;
    return true;
}

} // namespace

int ndx_reindex(int h) {
    Table* t = cur();
    if (!t) {
        db_error(240);
        return -1;
    }
    if (db_flush(g_current) != 0) return -1;
    std::vector<Index*> xs;
    for (int xh : t->indexes) {
        Index* x = index(xh);
        if (x && (h == -1 || xh == h)) xs.push_back(x);
    }
    if (h != -1 && xs.empty()) return -1;
    WholeLock lock(*t);
    if (lock.rc != 0) return -1;
    return rebuild(*t, xs) ? 0 : -1;
}

int ndx_create(const char* name, const char* expression, bool unique) {
    Table* t = cur();
    if (!t) {
        db_error(240);
        return -1;
    }
    std::string want = with_ext(name ? name : "", ".NDX");
    Expr e;
    if (!expr_compile(expression ? expression : "", t, &e)) return -1;
    if (e.type == 'L') {
        db_error(350, {want.c_str()});
        return -1;
    }
    int keylen = 8;
    if (e.type == 'C') {
        Value v;
        std::vector<char> blank(size_t(t->reclen), ' ');
        if (!expr_run(e, t, blank.data(), 0, &v)) return -1;
        keylen = int(v.s.size());
        if (keylen > 100) {
            db_error(370, {want.c_str(), "Expression:", expression});
            return -1;
        }
        if (keylen < 1) {
            db_error(300, {want.c_str()});
            return -1;
        }
    }
    std::string path = find_file(want);
    if (path.empty()) path = want;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        db_error(100, {want.c_str()});
        return -1;
    }
    // A fresh, empty tree; the rebuild fills it.
    unsigned char blk[2 * kBlock] = {};
    put32(blk, 1);
    put32(blk + 4, 2);
    put16(blk + 12, uint16_t(keylen));
    int esize = (keylen + 8 + 3) / 4 * 4;
    put16(blk + 14, uint16_t((kBlock - 4) / esize));
    put16(blk + 16, e.type == 'C' ? 0 : 1);
    put16(blk + 18, uint16_t(esize));
    blk[23] = unique ? 1 : 0;
    std::string et = expression;
    std::memcpy(blk + 24, et.data(), std::min<size_t>(et.size(), 487));
    bool ok = write_at(fd, blk, sizeof blk, 0);
    ::close(fd);
    if (!ok) {
        db_error(100, {want.c_str()});
        return -1;
    }
    int h = ndx_find(want.c_str());
    if (h >= 0 && index(h)->table == g_current) {
        // Already open: reload it from the new file.
        Index* x = index(h);
        t->indexes.erase(std::remove(t->indexes.begin(), t->indexes.end(), h), t->indexes.end());
        ::close(x->fd);
        g_indexes[size_t(h)].reset();
    }
    h = ndx_open(want.c_str());
    if (h < 0) return -1;
    if (ndx_reindex(h) != 0) return -1;
    return h;
}

int db_create(const char* name, const std::vector<FieldSpec>& fields) {
    std::string want = with_ext(name ? name : "", ".DBF");
    std::vector<unsigned char> hdr(32 + 32 * fields.size() + 1, 0);
    int reclen = 1;
    bool memo = false;
    if (fields.empty()) {
        db_error(270);
        return -1;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldSpec f = fields[i];
        for (auto& c : f.name)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (f.type >= 'a' && f.type <= 'z') f.type = char(f.type - 32);
        int len = f.len, dec = 0;
        switch (f.type) {
        case 'C':
            if (len < 1 || len > 65535) len = -1;
            break;
        case 'N':
            dec = f.dec;
            if (len < 1 || len > 19 || dec < 0 || (dec > 0 && dec > len - 2)) len = -1;
            break;
        case 'D':
            len = 8;
            break;
        case 'L':
            len = 1;
            break;
        case 'M':
            len = 10;
            memo = true;
            break;
        default:
            len = -1;
        }
        if (!valid_name(f.name) || len < 0) {
            db_error(270, {f.name.c_str()});
            return -1;
        }
        for (size_t j = 0; j < i; ++j) {
            std::string o = fields[j].name;
            if (::strcasecmp(o.c_str(), f.name.c_str()) == 0) {
                db_error(270, {f.name.c_str()});
                return -1;
            }
        }
        unsigned char* d = hdr.data() + 32 + 32 * i;
        std::memcpy(d, f.name.data(), f.name.size());
        d[11] = (unsigned char)f.type;
        if (f.type == 'C') {
            d[16] = (unsigned char)(len & 255);
            d[17] = (unsigned char)(len >> 8);
        } else {
            d[16] = (unsigned char)len;
            d[17] = (unsigned char)dec;
        }
        reclen += len;
    }
    if (reclen > 65535 || hdr.size() > 65535) {
        db_error(260);
        return -1;
    }
    hdr.back() = 0x0D;
    hdr[0] = memo ? 0x83 : 0x03;
    PlatTime now = plat_now();
    hdr[1] = (unsigned char)std::clamp(now.year - 1900, 0, 255);
    hdr[2] = (unsigned char)now.month;
    hdr[3] = (unsigned char)now.day;
    put16(hdr.data() + 8, uint16_t(hdr.size()));
    put16(hdr.data() + 10, uint16_t(reclen));
    hdr.push_back(0x1A);
    // Close it first if it is open.
    for (size_t i = 0; i < g_tables.size(); ++i)
        if (g_tables[i] && ::strcasecmp(g_tables[i]->name.c_str(), want.c_str()) == 0)
            db_close(int(i));
    std::string path = find_file(want);
    if (path.empty()) path = want;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        db_error(100, {want.c_str()});
        return -1;
    }
    bool ok = write_at(fd, hdr.data(), hdr.size(), 0);
    ::close(fd);
    if (!ok) {
        db_error(100, {want.c_str()});
        return -1;
    }
    if (memo) {
        // The memo file that goes with a version 0x83 table: block 0 only,
        // next free block 1.
        std::string dbt = path.substr(0, path.size() - 4) + (path.back() == 'f' ? ".dbt" : ".DBT");
        unsigned char m[512] = {};
        put32(m, 1);
        m[16] = 0x03;
        int mfd = ::open(dbt.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (mfd < 0 || !write_at(mfd, m, sizeof m, 0)) {
            if (mfd >= 0) ::close(mfd);
            db_error(100, {dbt.c_str()});
            return -1;
        }
        ::close(mfd);
    }
    return db_open(want.c_str());
}

namespace {

const char kPackMagic[8] = {'C', 'R', 'P', 'A', 'C', 'K', '1', 0};
const char kPackDone[8] = {'C', 'R', 'P', 'A', 'C', 'K', 'O', 'K'};

// Copies the records of a complete pack journal into the table, sets the
// count and cuts the file. Safe to repeat.
bool pack_apply(Table& t, int jfd, uint32_t kept) {
    // Every record may move and the file is cut: nothing cached holds.
    cache_drop(t);
    const size_t per = std::max<size_t>(1, (1 << 20) / size_t(t.reclen));
    std::vector<char> buf(per * size_t(t.reclen));
    for (uint32_t first = 0; first < kept; first += uint32_t(per)) {
        size_t m = std::min<size_t>(per, kept - first);
        size_t bytes = m * size_t(t.reclen);
        if (!read_at(jfd, buf.data(), bytes, 20 + (long long)first * t.reclen) ||
            !write_at(t.fd, buf.data(), bytes, t.hdrlen + (long long)first * t.reclen)) {
            db_error(160, {t.name.c_str()});
            return false;
        }
    }
    t.count = kept;
    unsigned char h[8];
    h[0] = t.version;
    PlatTime now = plat_now();
    h[1] = (unsigned char)std::clamp(now.year - 1900, 0, 255);
    h[2] = (unsigned char)now.month;
    h[3] = (unsigned char)now.day;
    put32(h + 4, kept);
    unsigned char eofb = 0x1A;
    long long end = t.hdrlen + (long long)kept * t.reclen;
    if (!write_at(t.fd, h, 8, 0) || !write_at(t.fd, &eofb, 1, end) ||
        ::ftruncate(t.fd, end + 1) != 0) {
        db_error(160, {t.name.c_str()});
        return false;
    }
    cache_drop(t);
    return true;
}

} // namespace

namespace dbi {

std::string pack_journal_name(const Table& t) {
    return t.path + ".pack";
}

bool pack_recover(Table& t) {
    std::string jn = pack_journal_name(t);
    int jfd = ::open(jn.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0) return true;
    unsigned char h[20];
    long long size = file_size(jfd);
    bool complete = false;
    uint32_t kept = 0;
    if (size >= 28 && read_at(jfd, h, 20, 0) && std::memcmp(h, kPackMagic, 8) == 0) {
        kept = get32(h + 8);
        char tail[8];
        complete = get32(h + 12) == uint32_t(t.reclen) && get32(h + 16) == uint32_t(t.hdrlen) &&
                   size == 20 + (long long)kept * t.reclen + 8 && read_at(jfd, tail, 8, size - 8) &&
                   std::memcmp(tail, kPackDone, 8) == 0;
    }
    // A complete journal means the pack had begun to move records: finish
    // it. An incomplete one was cut short before the table was touched.
    bool ok = true;
    if (complete) {
        if (lock_region(t.fd, kLockBase, kLockBase, true, true) != 0) {
            ::close(jfd);
            return false;
        }
        ok = pack_apply(t, jfd, kept);
        unlock_region(t.fd, kLockBase, kLockBase);
        t.rebuild_indexes = ok;
    }
    ::close(jfd);
    if (ok) ::unlink(jn.c_str());
    return ok;
}

} // namespace dbi

long db_pack() {
    Table* t = cur();
    if (!t) {
        db_error(240);
        return -1;
    }
    if (db_flush(g_current) != 0) return -1;
    WholeLock lock(*t);
    if (lock.rc != 0) return -1;
    // The records kept go to a journal first; only once it is complete are
    // they moved down in the table, so a pack cut short either left the
    // table as it was or is finished when the table is next opened.
    std::string jn = pack_journal_name(*t);
    int jfd = ::open(jn.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (jfd < 0) {
        db_error(100, {jn.c_str()});
        return -1;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{jfd};
    const size_t per = std::max<size_t>(1, (1 << 20) / size_t(t->reclen));
    std::vector<char> in(per * size_t(t->reclen)), out;
    out.reserve(in.size());
    uint32_t kept = 0;
    long long joff = 20;
    for (uint32_t first = 0; first < t->count; first += uint32_t(per)) {
        size_t m = std::min<size_t>(per, t->count - first);
        if (!read_at(t->fd, in.data(), m * size_t(t->reclen),
                     t->hdrlen + (long long)first * t->reclen)) {
            db_error(140, {t->name.c_str()});
            return -1;
        }
        out.clear();
        for (size_t i = 0; i < m; ++i) {
            const char* r = in.data() + i * size_t(t->reclen);
            if (r[0] == '*') continue;
            out.insert(out.end(), r, r + t->reclen);
            ++kept;
        }
        if (!out.empty() && !write_at(jfd, out.data(), out.size(), joff)) {
            db_error(160, {jn.c_str()});
            return -1;
        }
        joff += (long long)out.size();
    }
    unsigned char h[20] = {};
    std::memcpy(h, kPackMagic, 8);
    put32(h + 8, kept);
    put32(h + 12, uint32_t(t->reclen));
    put32(h + 16, uint32_t(t->hdrlen));
    if (!write_at(jfd, h, 20, 0) || !write_at(jfd, kPackDone, 8, joff)) {
        db_error(160, {jn.c_str()});
        return -1;
    }
    if (!pack_apply(*t, jfd, kept)) return -1;
    ::unlink(jn.c_str());
    t->recno = 0;
    std::fill(t->rec.begin(), t->rec.end(), ' ');
    std::vector<Index*> xs;
    for (int xh : t->indexes)
        if (Index* x = index(xh)) xs.push_back(x);
    if (!rebuild(*t, xs)) return -1;
    return long(kept);
}

// ---------------------------------------------------------------- expressions

int expr_eval(const char* text, ExprValue* out) {
    Table* t = cur();
    Expr e;
    if (!expr_compile(text ? text : "", t, &e)) return -1;
    Value v;
    std::vector<char> blank;
    const char* rec = nullptr;
    if (t)
        rec = t->rec.data();
    else {
        blank.assign(1, ' ');
        rec = blank.data();
    }
    if (!expr_run(e, t, rec, t ? t->recno : 0, &v)) return -1;
    ExprValue r;
    r.type = e.type;
    switch (e.type) {
    case 'C':
        r.text = v.s;
        break;
    case 'N':
        r.number = v.n;
        break;
    case 'D':
        r.number = v.n;
        r.text = julian_to_dtos(v.n);
        break;
    case 'L':
        r.logical = v.l;
        break;
    }
    if (out) *out = r;
    return 0;
}

const char* expr_text(const char* text) {
    static std::string buf;
    ExprValue v;
    if (expr_eval(text, &v) != 0) return nullptr;
    if (v.type == 'N') {
        char b[64];
        std::snprintf(b, sizeof b, "%.15g", v.number);
        buf = b;
    } else if (v.type == 'L') {
        buf = v.logical ? "T" : "F";
    } else {
        buf = v.text;
    }
    return buf.c_str();
}
