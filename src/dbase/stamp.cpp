// Whether an index still belongs to its table as the table now stands.
//
// An index is out of date when a rebuild of it did not finish (root and
// block count 0 in its header); when a pack of ours moved the records since
// it was built (the table's pack generation, .DBF header bytes 12-13,
// differs from the one kept in block 0, bytes 504-511); or when the table
// was written without it: by another program, which keeps none of our
// indexes, or by one of ours that did not have it open.
//
// That last is told by a stamp in block 0 (bytes 456-503, internal.h):
// the table file's state when the tree last agreed with it. Each of our
// writes of a table moves the stamps of its open indexes on with it: before
// the write it notes which stamps name the file as it stands (stamp_before),
// after it it writes them with the file's new size, times and count and
// with the sum of record hashes changed by what the write changed
// (stamp_after). Opening an index then costs one fstat of the table when
// nothing changed. When the file's state differs (another program's write,
// or a copy: cp -p and tar keep the modification time, to the second for
// tar, but never the change time), the records are read once and their sum
// decides: the same sum is the same table, and only the stamp is brought up
// to date; another sum means the tree no longer agrees. A write cannot fake
// that: whatever another program writes changes the change time, and then
// the sum is worked out from what the records hold.
//
// Appends made while the table is locked whole (a run of them, each its
// own call) move the stamps on in memory only: the first of the run writes
// each stamp once more with the held mark (the size -1, which names no
// file), and the stamps naming the table as the run left it are written
// when the whole lock goes (stamp_release), or before any other write. No
// other program writes the table meanwhile. One that opens an index and
// finds the mark while a program holds the table and its write-ahead
// record locked takes the tree as it is: that program keeps it up to date
// and writes the stamp when it lets go. A mark found with no such holder
// was left by a killed program: the records' sum decides, as for any
// stamp that names another file state, and the tree is rebuilt unless the
// run ended with the append that wrote the mark.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <strings.h>

#include "dbase/internal.h"

namespace dbi {

namespace {

constexpr int kStateAt = 456;
const char kStateMagic[4] = {'C', 'R', 'S', 'T'};
constexpr int kGenerationAt = 504;
const char kGenerationMagic[4] = {'C', 'R', 'G', 'N'};

bool state_fits(const Index& x) {
    return x.expr_text.size() < size_t(kStateAt - 24);
}

// The size a held stamp carries (stamp_release writes the real one).
constexpr int64_t kHeldSize = -1;

bool same_file(const TableState& a, const TableState& b) {
    return a.count == b.count && a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime;
}

void put64(unsigned char* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
uint64_t get64(const unsigned char* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

// The sum of record_hash over records 1..count of t as they are on disk.
bool scan_sum(const Table& t, uint64_t* sum) {
    const size_t rl = size_t(t.reclen);
    const size_t per = std::max<size_t>(1, (1u << 20) / rl);
    std::vector<char> buf(per * rl);
    uint64_t s = 0;
    for (uint32_t first = 0; first < t.count; first += uint32_t(per)) {
        size_t m = std::min<size_t>(per, t.count - first);
        if (!read_at(t.fd, buf.data(), m * rl, t.hdrlen + (long long)first * t.reclen))
            return false;
        for (size_t i = 0; i < m; ++i)
            s += record_hash(uint32_t(first + i + 1), buf.data() + i * rl, rl);
    }
    *sum = s;
    return true;
}

// The table's sum in file state now, read once per state.
bool table_sum(Table& t, const TableState& now, uint64_t* sum) {
    if (!t.scanned || !same_file(t.scan, now)) {
        uint64_t s;
        if (!scan_sum(t, &s)) return false;
        t.scan = now;
        t.scan.sum = s;
        t.scanned = true;
    }
    *sum = t.scan.sum;
    return true;
}

} // namespace

uint64_t record_hash(uint32_t n, const char* rec, size_t len) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    uint64_t h = (uint64_t(n) + 0x51ED270B27A4D5C3ULL) * kMul;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, rec + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (i < len) {
        uint64_t w = 0;
        std::memcpy(&w, rec + i, len - i);
        h = (h ^ w ^ (uint64_t(len - i) << 56)) * kMul;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return h;
}

bool file_state(const Table& t, TableState* out) {
    struct stat st;
    if (::fstat(t.fd, &st) != 0) return false;
    out->count = t.count;
    out->size = (int64_t)st.st_size;
    out->mtime = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    out->ctime = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

void stamp_read(Index& x, const unsigned char* block0) {
    const size_t elen = x.expr_text.size();
    x.stamped = elen < size_t(kGenerationAt - 24) &&
                std::memcmp(block0 + kGenerationAt, kGenerationMagic, 4) == 0;
    x.stamp = x.stamped ? uint16_t(get32(block0 + kGenerationAt + 4)) : 0;
    const unsigned char* p = block0 + kStateAt;
    x.has_state = state_fits(x) && std::memcmp(p, kStateMagic, 4) == 0;
    if (x.has_state) {
        x.state.count = get32(p + 4);
        x.state.size = int64_t(get64(p + 8));
        x.state.mtime = int64_t(get64(p + 16));
        x.state.ctime = int64_t(get64(p + 24));
        x.state.sum = get64(p + 32);
        x.state.serial = get64(p + 40);
    }
}

void stamp_write(const Index& x, unsigned char* block0) {
    // No mark for generation 0, so files no pack has touched stay as they were.
    if (x.stamped && x.stamp != 0 && x.expr_text.size() < size_t(kGenerationAt - 24)) {
        std::memcpy(block0 + kGenerationAt, kGenerationMagic, 4);
        put32(block0 + kGenerationAt + 4, x.stamp);
    }
    if (x.has_state && state_fits(x)) {
        unsigned char* p = block0 + kStateAt;
        std::memcpy(p, kStateMagic, 4);
        put32(p + 4, x.state.count);
        put64(p + 8, uint64_t(x.stamp_held ? kHeldSize : x.state.size));
        put64(p + 16, uint64_t(x.state.mtime));
        put64(p + 24, uint64_t(x.state.ctime));
        put64(p + 32, x.state.sum);
        put64(p + 40, x.state.serial);
    }
}

bool stamp_store(Index& x) {
    if (!x.has_state || !state_fits(x) || x.read_only) return false;
    ++x.state.serial;
    x.stamp_due = true;
    return stamp_put(x);
}

bool g_check_stamps = true;

std::string ndx_stale_reason(Index& x, Table& t, bool mend) {
    x.left_behind = false;
    if (x.interrupted) return "its last rebuild did not finish";
    // A table no pack of ours has touched has generation 0: its indexes,
    // stamped or not, are as good as their writer left them.
    if (t.generation != 0 && (!x.stamped || x.stamp != t.generation))
        return "it predates the last pack";
    if (!g_check_stamps) return "";
    if (x.stamp_held) return ""; // moved on by our own appends: written when the lock goes
    if (!x.has_state && !(mend && state_fits(x) && !x.read_only)) return "";
    TableState now;
    if (!file_state(t, &now)) return "";
    if (x.has_state && same_file(x.state, now)) return "";
    if (x.has_state && x.state.size == kHeldSize && writer_at_work(t)) return "";
    // The file is not in the state the stamp names: the records decide.
    uint64_t sum;
    if (!table_sum(t, now, &sum)) return "";
    if (x.has_state && sum != x.state.sum) {
        if (x.state.size == kHeldSize) return "the program adding records to it was stopped";
        x.left_behind = true;
        return t.name + " was changed without it";
    }
    // The same records (or an index without a stamp, taken as it is): the
    // stamp names the file as it now stands.
    if (mend) {
        const uint64_t serial = x.state.serial;
        x.state = now;
        x.state.sum = sum;
        x.state.serial = serial;
        x.has_state = true;
        stamp_store(x);
    }
    return "";
}

bool ndx_out_of_date(Index& x, Table& t) {
    return !ndx_stale_reason(x, t, true).empty();
}

void stamp_built(Table& t, const std::vector<Index*>& xs, uint64_t sum) {
    TableState now;
    if (!file_state(t, &now)) return;
    now.sum = sum;
    t.scan = now;
    t.scanned = true;
    for (Index* x : xs) {
        const uint64_t serial = x->state.serial + 1;
        x->state = now;
        x->state.serial = serial;
        x->has_state = state_fits(*x);
        x->left_behind = false;
        x->unusable = false;
        x->stamp_held = false;
    }
}

void stamp_before(const Table& t, const std::vector<Index*>& xs) {
    // Indexes without a stamp have nothing to follow, and held ones follow
    // our own appends: no look at the file.
    if (std::none_of(xs.begin(), xs.end(),
                     [](const Index* x) { return x->has_state && !x->stamp_held; })) {
        for (Index* x : xs)
            x->follows = x->stamp_held;
        return;
    }
    TableState now;
    const bool known = t.lock.whole() && t.left_known && t.left.count == t.count
                           ? (now = t.left, true)
                           : file_state(t, &now);
    for (Index* x : xs)
        x->follows = x->stamp_held || (known && x->has_state && same_file(x->state, now));
}

void stamp_advance(Table& t, const std::vector<Index*>& xs, uint64_t delta, bool hold) {
    t.left_known = false;
    if (std::none_of(xs.begin(), xs.end(), [](const Index* x) { return x->follows; })) return;
    if (hold) {
        // The count and sum move on; the file's size and times are taken
        // when the stamps are written (stamp_release). The first append of
        // the run writes the held mark.
        for (Index* x : xs) {
            if (!x->follows) continue;
            x->follows = false;
            if (!state_fits(*x) || x->read_only) continue;
            x->state.count = t.count;
            x->state.sum += delta;
            x->stamp_due = !x->stamp_held;
            x->stamp_held = true;
            if (x->stamp_due) ++x->state.serial;
        }
        return;
    }
    TableState now;
    if (!file_state(t, &now)) return;
    if (t.lock.whole()) {
        t.left = now;
        t.left_known = true;
    }
    for (Index* x : xs) {
        if (!x->follows) continue;
        x->follows = false;
        const uint64_t sum = x->state.sum + delta, serial = x->state.serial;
        x->state = now;
        x->state.sum = sum;
        x->stamp_due = state_fits(*x) && !x->read_only;
        x->state.serial = serial + (x->stamp_due ? 1 : 0);
        x->stamp_held = false;
    }
}

void stamp_release(Table& t) {
    std::vector<Index*> held;
    for (int h : t.indexes)
        if (Index* x = index(h); x && x->stamp_held) held.push_back(x);
    if (held.empty()) return;
    TableState now;
    const bool known = file_state(t, &now);
    for (Index* x : held) {
        x->stamp_held = false;
        if (!known) continue; // the mark stays: the next open sums the records
        const uint64_t sum = x->state.sum, serial = x->state.serial + 1;
        x->state = now;
        x->state.sum = sum;
        x->state.serial = serial;
        x->stamp_due = true;
        stamp_put(*x);
    }
    if (known && t.lock.whole()) {
        t.left = now;
        t.left_known = true;
    }
}

bool writer_at_work(const Table& t) {
    // The last byte of the whole-table lock's range: only that lock holds it.
    if (!region_held(t.fd, 2 * kLockBase - 1, 1)) return false;
    FileHandle fd(::open(wal_name(t).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd >= 0 && region_held(fd, 0, 1);
}

bool stamp_put(Index& x) {
    if (!x.stamp_due) return true;
    x.stamp_due = false;
    unsigned char b[kBlock] = {};
    stamp_write(x, b);
    if (!write_at(x.fd, b + kStateAt, 48, kStateAt)) {
        x.head_known = false;
        return false;
    }
    if (x.head_known) std::memcpy(x.head + kStateAt, b + kStateAt, 48);
    return true;
}

void stamp_after(Table& t, const std::vector<Index*>& xs, uint64_t delta) {
    stamp_advance(t, xs, delta);
    for (Index* x : xs)
        stamp_put(*x);
}

} // namespace dbi

std::vector<std::string> db_indexes_in_step(const char* name) {
    using namespace dbi;
    std::vector<std::string> found;
    Table t;
    t.path = find_file(with_ext(name ? name : "", ".DBF"));
    if (t.path.empty()) return found;
    t.fd.reset(::open(t.path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char h[32];
    TableState now;
    bool known = t.fd >= 0 && read_at(t.fd, h, 32, 0);
    if (known) {
        DbfHeader dh;
        dbf_decode_head(h, file_size(t.fd), &dh);
        t.count = dh.count;
        t.hdrlen = dh.hdrlen;
        t.reclen = dh.reclen;
        known = t.reclen > 0 && file_state(t, &now);
    }
    // A stamp naming another file state (a folder copied without its
    // times) still agrees when the records' sum is the one it names: the
    // records are read once, as an open would. A copy keeps the file's
    // size; without that, an index of another table with the same count
    // (two empty tables: the same sum of no records) would be taken for
    // one of this table's.
    bool summed = false, sum_known = false;
    uint64_t sum = 0;
    auto same_records = [&](const TableState& s) {
        if (s.count != now.count || s.size != now.size) return false;
        if (!summed) {
            summed = true;
            sum_known = scan_sum(t, &sum);
        }
        return sum_known && sum == s.sum;
    };
    if (!known) return found;
    const size_t slash = t.path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : t.path.substr(0, slash);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() < 5 || ::strcasecmp(n.c_str() + n.size() - 4, ".NDX") != 0) continue;
        const std::string p = dir == "." ? n : dir + "/" + n;
        FileHandle fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd < 0) continue;
        unsigned char b[kBlock];
        if (read_at(fd, b, kBlock, 0)) {
            NdxHeader d;
            ndx_decode_header(b, file_size(fd), &d);
            Index x;
            x.expr_text = d.expr;
            stamp_read(x, b);
            if (x.has_state && (same_file(x.state, now) || same_records(x.state)))
                found.push_back(n);
        }
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}
