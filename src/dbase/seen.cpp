// What a program keeps of a table's files between its calls, and when it may
// use it again.
//
// A table open in shared mode is written by other programs between our
// calls. What we read of its files is kept all the same (the table's count
// and record pages, each index's header and blocks), and used again while
// each file is as we last saw it: on a file server every read is a round
// trip, and a browse that reads the same index blocks at every step spends
// its time on the wire.
//
// What we saw of a file is one fstat: its size, modification time and change
// time. A look is taken before anything is read from the file (so a write
// that comes after it shows at the next look), and again after each write of
// ours while we hold the locks that keep the other writers of our engine out
// (so our own writes do not count as another's). Any write, by any program,
// moves the change time on, so a file whose look is unchanged holds what we
// read from it, and nothing is read again. That is how a program that keeps
// none of our locks and none of our marks (another dBASE program, a script
// with a dBASE library) is noticed too.
//
// The times cannot tell one case: a write within the same tick of the clock
// the kernel stamps files with (a few milliseconds) as the look, which a
// kernel that stamps with its coarse clock gives the same time. Such a look
// is "recent" and decides nothing. An index settles it with one small read:
// each write of ours to a table moves on the change counter in the stamp of
// every index that follows it (block 0, stamp.cpp), so block 0 read under the
// index's lock and found as we hold it says that no program of ours wrote.
// A recent look at the table file or the write-ahead record is taken as a
// change. A kernel that gives a file a fine-grained time once its times have
// been looked at (Linux 6.13 on, for most local file systems) leaves no
// recent look behind: a later write always moves the times on, and a time
// finer than the coarse clock shows it (it lies past the clock's tick). A
// file system that keeps whole seconds is recent for the whole second.
//
// What still goes unseen is a write by a program that keeps none of our
// locks, within the same tick as our own look, on a kernel that stamps
// coarsely: such a program can as well write in the middle of one of our
// calls, which no lock of ours prevents.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "dbase/internal.h"

namespace dbi {

namespace {

int64_t nanoseconds(const timespec& ts) {
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t coarse_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return nanoseconds(ts);
}

// Whether a time stamped by the kernel between the clock readings `from`
// and `to` (taken just before and after the look) could be stamped again by
// a later write: it lies within the tick, or is a whole second within it.
bool within_tick(int64_t stamp, int64_t from, int64_t to) {
    constexpr int64_t kSecond = 1000000000;
    if (stamp >= from && stamp <= to) return true;
    return stamp % kSecond == 0 && stamp >= from / kSecond * kSecond && stamp <= to;
}

// The file systems (by device) that have shown a time finer than the
// coarse clock: their kernel stamps a file finely once its times were looked
// at, so no look there is ever recent.
std::mutex g_fine_mutex;
std::vector<dev_t> g_fine;

bool stamps_finely(dev_t dev, bool shown_now) {
    std::lock_guard<std::mutex> lock(g_fine_mutex);
    const bool known = std::find(g_fine.begin(), g_fine.end(), dev) != g_fine.end();
    if (shown_now && !known) g_fine.push_back(dev);
    return known || shown_now;
}

std::vector<Index*> open_indexes(const Table& t) {
    std::vector<Index*> v;
    for (int h : t.indexes)
        if (Index* x = index(h); x && !x->unusable) v.push_back(x);
    return v;
}

} // namespace

FileSeen look_file(int fd, const std::string& path) {
    FileSeen f;
    const int64_t from = coarse_now();
    struct stat st;
    int r = fd >= 0 ? ::fstat(fd, &st) : path.empty() ? -1 : ::stat(path.c_str(), &st);
    if (r != 0) {
        // No file is a state too (a write-ahead record not yet made); a
        // failed look at an open file is not.
        f.known = fd < 0 && !path.empty() && errno == ENOENT;
        return f;
    }
    const int64_t to = coarse_now();
    f.known = true;
    f.present = true;
    f.size = int64_t(st.st_size);
    f.mtime = nanoseconds(st.st_mtim);
    f.ctime = nanoseconds(st.st_ctim);
    const bool fine = f.mtime > to || f.ctime > to;
    f.recent = !stamps_finely(st.st_dev, fine) &&
               (within_tick(f.mtime, from, to) || within_tick(f.ctime, from, to));
    return f;
}

namespace {

bool same_times(const FileSeen& a, const FileSeen& b) {
    return a.present == b.present && a.size == b.size && a.mtime == b.mtime &&
           a.ctime == b.ctime;
}

} // namespace

bool as_seen(const FileSeen& seen, const FileSeen& now) {
    return seen.known && now.known && !seen.recent && same_times(seen, now);
}

bool index_as_seen(Index& x) {
    FileSeen now = look_file(x.fd);
    if (as_seen(x.seen, now)) return true;
    if (!x.seen.known || !now.known || !same_times(x.seen, now)) return false;
    // Recent: block 0 decides, when it carries the change counter and we
    // hold it as the file did.
    if (!x.has_state || !x.head_known) return false;
    unsigned char h[kBlock];
    if (!read_at(x.fd, h, kBlock, 0) || std::memcmp(h, x.head, kBlock) != 0) return false;
    x.seen = now;
    return true;
}

void seen_after_write(FileSeen& seen, int fd) {
    if (seen.known) seen = look_file(fd);
}

void refresh_table(Table& t) {
    FileSeen now = look_file(t.fd);
    if (as_seen(t.seen, now)) return;
    cache_drop(t);
    t.seen = now;
    unsigned char h[8];
    if (read_at(t.fd, h, 8, 0)) {
        uint32_t c = get32(h + 4);
        // Never trust a count beyond what the file holds.
        if (now.known && now.size >= t.hdrlen && t.reclen > 0) {
            long long whole = (now.size - t.hdrlen) / t.reclen;
            if (c > whole) c = uint32_t(whole);
        }
        t.count = c;
    } else {
        t.seen.known = false;
    }
}

bool refresh_indexes(Table& t, const std::vector<Index*>& xs) {
    if (xs.empty()) return true;
    // A write a killed program left half done is finished before the trees
    // are read; a record file no one wrote since it was settled has none.
    const std::string wal = wal_name(t);
    if (!as_seen(t.wal_seen, look_file(t.wal_fd, wal))) {
        t.wal_dirty = true;
        if (!wal_settle(t)) return false;
        t.wal_seen = look_file(t.wal_fd, wal);
    }
    for (Index* x : xs) {
        if (index_as_seen(*x)) continue;
        x->seen = look_file(x->fd);
        ndx_drop_cache(*x);
        if (!ndx_reload_header(*x, &t)) {
            x->seen.known = false;
            return false;
        }
    }
    return true;
}

bool refresh_all(Table& t) {
    refresh_table(t);
    return refresh_indexes(t, open_indexes(t));
}

void see_all(Table& t) {
    t.seen = look_file(t.fd);
    t.wal_seen = look_file(t.wal_fd, wal_name(t));
    for (Index* x : open_indexes(t))
        x->seen = look_file(x->fd);
}

void forget_all(Table& t) {
    t.seen.known = false;
    t.wal_seen.known = false;
    for (Index* x : open_indexes(t))
        x->seen.known = false;
    cache_drop(t);
}

} // namespace dbi
