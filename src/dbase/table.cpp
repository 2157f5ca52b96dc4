// Tables: opening and checking a .DBF header, the handle registry, record
// reads and writes, field access, and the positioning calls (top, bottom,
// skip, go, seek) over record-number or index order.
//
// Every record write goes through write_image(): the keys of each open index
// are updated in the cache, the write-ahead record of every changed block is
// written, the record (and for an append the 0x1A and the header's count)
// reaches the table, and the indexes are then written in place. A killed
// process thus leaves the table and its indexes agreeing (see wal.cpp).
//
// Locking: a table opened by db_open is locked whole until db_unlock; while
// it is, caches are trusted. Otherwise each call takes the record, append
// and index locks it needs, and keeps what it read before only where the
// files are as it last saw them (view.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/fileio.h"
#include "platform/clock.h"

namespace dbi {

std::vector<std::unique_ptr<Table>> g_tables;
std::vector<std::unique_ptr<Index>> g_indexes;
int g_current = -1;
int g_lock_mode = -1;
size_t g_bulk_chunk = 1u << 20;

Table* table(int h) {
    if (h < 0 || h >= int(g_tables.size())) return nullptr;
    return g_tables[size_t(h)].get();
}

Index* index(int h) {
    if (h < 0 || h >= int(g_indexes.size())) return nullptr;
    return g_indexes[size_t(h)].get();
}

bool shared_mode(const Table& t) {
    return !t.lock.whole();
}

void refresh_count(Table& t) {
    if (shared_mode(t)) refresh_table(t);
}

bool read_record(Table& t, long n, char* buf) {
    long long off = t.hdrlen + (long long)(n - 1) * t.reclen;
    const size_t len = size_t(t.reclen);
    // In shared mode the record pages are kept while the table file is as
    // this call's look found it (refresh_count); the mapping serves only
    // while the table is locked whole.
    bool ok = shared_mode(t) ? (t.seen.known ? cached_read(t, buf, len, off)
                                             : read_at(t.fd, buf, len, off))
                             : walk_read(t, n, buf) || t.view.read(t.fd, buf, len, off) ||
                                   cached_read(t, buf, len, off);
    if (!ok) {
        std::string r = num10(n);
        db_error(DB_ERR_READ, {t.name.c_str(), "Record: ", r.c_str()});
        return false;
    }
    return true;
}

} // namespace dbi

using namespace dbi;

namespace {

std::string g_text; // the shared buffer of fld_str
std::string g_name; // db_name / ndx_name results

Table* cur() {
    return table(g_current);
}

Table* cur_or_report() {
    Table* t = cur();
    if (!t) db_error(DB_ERR_NO_DATABASE);
    return t;
}

void blank(Table& t) {
    std::fill(t.rec.begin(), t.rec.end(), ' ');
    t.changed = false;
    t.base_recno = 0;
}

// Writes n bytes at off of the table file, the cached pages kept up to
// date with them (forgotten when the write fails).
bool write_through(Table& t, const void* data, size_t n, long long off) {
    if (!write_at(t.fd, data, n, off)) {
        cache_forget(t, off, (long long)n);
        return false;
    }
    cache_update(t, data, off, (long long)n);
    return true;
}

bool write_header_count(Table& t) {
    unsigned char h[8];
    dbf_encode_count(h, t.version, t.count);
    if (!write_through(t, h, 8, 0)) {
        db_error(DB_ERR_WRITE, {t.name.c_str()});
        return false;
    }
    t.header_dirty = false;
    return true;
}

// The table's open indexes that are kept up to date: not one found out of
// date that could not be rebuilt, which is never read or written.
std::vector<Index*> table_indexes(Table& t) {
    std::vector<Index*> v;
    for (int h : t.indexes)
        if (Index* x = index(h); x && !x->unusable) v.push_back(x);
    return v;
}

// Index locks for one call, taken in file-name order so that two processes
// never wait on each other in a circle. What another process changed since
// this one last looked is read again: a write it left half done settled,
// the header and blocks of each index it wrote (view.cpp).
struct IndexGuard {
    std::vector<Index*> held;
    bool ok = true;
    IndexGuard(Table& t, Index* x) {
        if (shared_mode(t)) take(t, {x});
    }
    IndexGuard(Table& t, const std::vector<Index*>& xs) {
        if (shared_mode(t)) take(t, xs);
    }
    void take(Table& t, std::vector<Index*> xs) {
        std::sort(xs.begin(), xs.end(), [](Index* a, Index* b) { return a->path < b->path; });
        for (Index* x : xs) {
            if (ndx_lock(*x) != 0) {
                ok = false;
                return;
            }
            held.push_back(x);
        }
        ok = refresh_indexes(t, xs);
    }
    ~IndexGuard() {
        for (Index* x : held)
            ndx_unlock(*x);
    }
};

struct RegionLock {
    int fd = -1;
    long long start = 0, len = 0;
    int rc = 0;
    RegionLock(Table& t, long long s, long long l) {
        if (!shared_mode(t)) return;
        rc = lock_region(t.fd, s, l, true, true);
        if (rc == 0) {
            fd = t.fd;
            start = s;
            len = l;
        }
    }
    ~RegionLock() {
        if (fd >= 0) unlock_region(fd, start, len);
    }
};

bool holds_record_lock(const Table& t, long n) {
    return std::find(t.rec_locks.begin(), t.rec_locks.end(), n) != t.rec_locks.end();
}

// The block cache of an index that records are written to: 4 MB.
constexpr size_t kWriteCacheBlocks = 8192;

// After a write of ours in shared mode, made under the index locks of xs:
// the files it wrote are looked at again, so that the next call keeps what
// it knows of them. Without an index lock another program may write the
// table between our write and the look, which then proves nothing: the
// next call reads the table afresh.
void seen_own_write(Table& t, const std::vector<Index*>& xs, bool wal_written) {
    if (!shared_mode(t)) return; // looked at when the whole lock is let go
    if (xs.empty()) {
        t.seen.known = false;
        return;
    }
    seen_after_write(t.seen, t.fd);
    if (wal_written) seen_after_write(t.wal_seen, t.wal_fd);
    for (Index* x : xs)
        seen_after_write(x->seen, x->fd);
}

// Writes a record image as record n (n = count + 1 appends) and brings every
// open index up to date.
bool write_image(Table& t, long n, const char* img) {
    bool append = n == 0;
    std::unique_ptr<RegionLock> rl;
    if (shared_mode(t)) {
        if (append)
            rl = std::make_unique<RegionLock>(t, kLockBase, 1);
        else if (!holds_record_lock(t, n))
            rl = std::make_unique<RegionLock>(t, kLockBase + n, 1);
        if (rl && rl->rc != 0) return false;
    }
    std::vector<Index*> xs = table_indexes(t);
    // A record write reaches a leaf and its branches in each index; inserts
    // at random keys of a large tree reach the branches again only after
    // some thousands of writes, so the caches of written indexes hold more
    // than a reader's, enough for the branch levels of a tree of several
    // million entries and a share of its leaves.
    for (Index* x : xs)
        x->cache_cap = std::max(x->cache_cap, kWriteCacheBlocks);
    IndexGuard guard(t, xs);
    if (!guard.ok) return false;
    std::unique_ptr<WalLock> wal;
    if (!xs.empty()) {
        // A record a killed writer left pending is settled before this one
        // takes its place, and before any block is changed.
        wal = std::make_unique<WalLock>(t);
        // In shared mode the index locks' look has settled what another
        // program left (or found the record file as settled before).
        if (!wal->held || (t.wal_dirty && !wal_settle_locked(t))) return false;
    }
    refresh_count(t);
    // The stamps of the indexes that agree with the table as it stands go
    // on with it (stamp.cpp). A run of appends under the whole lock writes
    // them when the lock goes; any other write writes them first, so that
    // a write-ahead record never stands for more than its own write.
    const bool hold = append && t.lock.wal_held && !t.lock.bulk;
    if (!hold) stamp_release(t);
    stamp_before(t, xs);
    if (append) n = long(t.count) + 1;
    if (n < 1 || n > long(t.count) + (append ? 1 : 0)) {
        std::string r = num10(n);
        db_error(DB_ERR_WRITE, {t.name.c_str(), "Record Number:", r.c_str()});
        return false;
    }
    // The record on disk, read under the record's lock: for the old keys,
    // and to see whether another program has rewritten it since this
    // buffer read it.
    const bool buffer = img == t.rec.data();
    const bool from_base =
        buffer && !append && t.base_recno == n && t.base.size() == size_t(t.reclen);
    std::vector<char> old, merged;
    if (!append && (!xs.empty() || from_base)) {
        old.resize(size_t(t.reclen));
        if (!read_record(t, n, old.data())) return false;
    }
    if (from_base && std::memcmp(old.data(), t.base.data(), size_t(t.reclen)) != 0) {
        // Another program saved this record meanwhile: its values stand in
        // every field (and the deletion flag) that this write leaves as it
        // was read; only what was changed here is written over.
        merged.assign(img, img + t.reclen);
        auto keep_theirs = [&](int at, int len) {
            const char* ours = img + at;
            const char* read = t.base.data() + at;
            if (std::memcmp(ours, read, size_t(len)) == 0)
                std::memcpy(merged.data() + at, old.data() + at, size_t(len));
        };
        keep_theirs(0, 1);
        for (const Field& f : t.fields)
            keep_theirs(f.offset, f.len);
        img = merged.data();
    }
    std::vector<Index*> changed;
    // On a failure every index touched so far drops its changed blocks.
    auto undo = [&](Index* x) {
        for (Index* y : changed)
            ndx_discard(*y);
        if (x) ndx_discard(*x);
        return false;
    };
    for (Index* x : xs) {
        std::string nk, ok;
        if (!make_key(*x, &t, img, n, &nk)) return undo(nullptr);
        if (!append) {
            if (!make_key(*x, &t, old.data(), n, &ok)) return undo(nullptr);
            if (ok == nk) continue;
            if (!ndx_remove(*x, ok, uint32_t(n))) return undo(x);
        }
        if (!ndx_insert(*x, nk, uint32_t(n), append)) return undo(x);
        changed.push_back(x);
    }
    if (!changed.empty() && !wal_commit(t, n, img, append ? nullptr : old.data(), changed))
        return undo(nullptr);
    // The commit point: the record in the table.
    long long off = t.hdrlen + (long long)(n - 1) * t.reclen;
    bool ok;
    // Each step on the disk before the next (unless the caller syncs at
    // its own commit points): the record before the count that takes it
    // in, both before any index block the write-ahead record covers.
    const bool sync = !t.defer_sync;
    if (append) {
        std::vector<char> w(img, img + t.reclen);
        // Work that syncs at its own points writes the end mark once, at
        // its end: here it could land on the next record's flag unsynced.
        if (sync) w.push_back(0x1A);
        ok = write_through(t, w.data(), w.size(), off) && (!sync || plat_sync(t.fd) == 0);
        if (ok) {
            t.count = uint32_t(n);
            ok = write_header_count(t);
        }
    } else {
        ok = write_through(t, img, size_t(t.reclen), off);
    }
    ok = ok && (!sync || plat_sync(t.fd) == 0);
    if (!ok) {
        std::string r = num10(n);
        db_error(DB_ERR_WRITE, {t.name.c_str(), "Record Number:", r.c_str()});
        for (Index* y : changed)
            ndx_discard(*y);
        if (!changed.empty()) wal_done(t, true); // not committed: dropped
        return false;
    }
    // The stamps move on with the table as it now stands; an index whose
    // header changes takes its stamp in the same write.
    if (!xs.empty()) {
        uint64_t delta = record_hash(uint32_t(n), img, size_t(t.reclen));
        if (!append) delta -= record_hash(uint32_t(n), old.data(), size_t(t.reclen));
        stamp_advance(t, xs, delta, hold);
    }
    for (Index* x : changed)
        if (!ndx_commit_apply(*x) || (sync && !sync_file(x->fd, x->name)))
            return false; // left pending, finished when next settled
    if (!changed.empty() && !wal_done(t)) return false;
    for (Index* x : xs)
        stamp_put(*x);
    seen_own_write(t, xs, !changed.empty());
    // The update date at close; an append has written it with the count,
    // and the end mark after its record, unless its caller syncs at its own
    // points and writes the mark at its end.
    if (!append || !sync) t.header_dirty = true;
    t.recno = n;
    if (buffer) {
        // The buffer now holds the record as written, merged values included.
        if (img != t.rec.data()) std::memcpy(t.rec.data(), img, size_t(t.reclen));
        t.base.assign(img, img + t.reclen);
        t.base_recno = n;
    } else if (t.base_recno == n) {
        t.base_recno = 0; // what the buffer read of record n is no longer on disk
    }
    return true;
}

// Writes the header's update date and record count and the end-of-file mark
// after the last record, once something was written. Another program may
// have appended since this one last looked, so in shared mode the count is
// read afresh under the append lock: a stale count would cut its records
// off and the mark would land on its first record's deletion flag.
bool finish_header(Table& t) {
    if (!t.header_dirty) return true;
    RegionLock rl(t, kLockBase, 1);
    if (rl.rc != 0) return false;
    // Under the indexes' locks, as every write of the table: their stamps
    // follow the new update date.
    std::vector<Index*> xs = table_indexes(t);
    IndexGuard guard(t, xs);
    if (!guard.ok) return false;
    refresh_count(t);
    stamp_before(t, xs);
    if (!write_header_count(t)) return false;
    unsigned char eofb = 0x1A;
    long long end = t.hdrlen + (long long)t.count * t.reclen;
    cache_forget(t, end, 1);
    if (!write_at(t.fd, &eofb, 1, end)) return false;
    stamp_after(t, xs, 0);
    seen_own_write(t, xs, false);
    return true;
}

bool flush_buffer(Table& t) {
    if (!t.changed || t.recno <= 0) {
        t.changed = false;
        return true;
    }
    t.changed = false;
    return write_image(t, t.recno, t.rec.data());
}

// Once the table is locked whole, what another program wrote meanwhile is
// read again (view.cpp). No writer is half way now (each holds a lock
// inside the table's region while it writes).
void resync(Table& t) {
    refresh_all(t);
}

// Locks as the lock mode asks before a record is read.
bool lock_for_read(Table& t, long n) {
    if (g_lock_mode == -1) {
        if (!t.lock.whole()) {
            if (lock_region(t.fd, kLockBase, kLockBase, true) != 0) return false;
            t.lock.set(TableLock::Whole);
            resync(t);
        }
    } else if (g_lock_mode == 1 && !t.lock.whole()) {
        for (long r : t.rec_locks)
            if (r != n) unlock_region(t.fd, kLockBase + r, 1);
        bool had = holds_record_lock(t, n);
        t.rec_locks.clear();
        if (!had && lock_region(t.fd, kLockBase + n, 1, true) != 0) return false;
        t.rec_locks.push_back(n);
    }
    return true;
}

// Loads record n into the buffer: 0, or 3 with a blank buffer beyond the
// end.
int load(Table& t, long n) {
    t.eof = t.bof = false;
    if (n < 1 || n > long(t.count)) {
        blank(t);
        t.recno = 0;
        t.eof = true;
        return 3;
    }
    if (!lock_for_read(t, n)) return -1;
    assert(t.rec.size() == size_t(t.reclen)); // the buffer holds one record
    if (!read_record(t, n, t.rec.data())) return -1;
    t.recno = n;
    t.changed = false;
    t.base = t.rec;
    t.base_recno = n;
    return 0;
}

void past_end(Table& t) {
    blank(t);
    t.recno = 0;
    t.eof = true;
}

// Loads record r, which an entry of index x names: as load, but a record
// the table does not hold is the index's fault, reported.
int load_entry(Table& t, const Index& x, uint32_t r) {
    int rc = load(t, long(r));
    if (rc == 3) {
        db_error(DB_ERR_INDEX_RECORD, {x.name.c_str()});
        return -1;
    }
    return rc;
}

Index* selected(Table& t) {
    Index* x = index(t.selected);
    return x && x->table == g_current ? x : nullptr;
}

// An order given by an index out of date that could not be rebuilt (error
// 330, reported when it was found): nothing is read from it, and the table
// stands past its end.
int unusable_order(Table& t) {
    past_end(t);
    return -1;
}

// Puts the cursor back on the first entry (after stopping at the top).
void ndx_locate_first(Index& x) {
    uint32_t r;
    ndx_first(x, &r);
}

// Puts the cursor of index x on the current record; false when the record
// is not in the index.
bool cursor_on_current(Table& t, Index& x) {
    if (x.path_valid && !x.cursor.empty()) {
        auto [bn, i] = x.cursor.back();
        const unsigned char* b = ndx_cached(x, bn);
        if (b && i >= 0 && uint32_t(i) < get32(b) &&
            get32(b + 4 + i * x.esize + 4) == uint32_t(t.recno))
            return true;
    }
    std::string key;
    if (!make_key(x, &t, t.rec.data(), t.recno, &key)) return false;
    return ndx_locate(x, key, uint32_t(t.recno));
}

// Why a field of a table from elsewhere cannot be used, or null. A date is
// read as its 8 digits, so a narrower D field would be read past its end.
const char* field_refused(const Field& f, char stored_type) {
    static char text[64];
    if (std::string("CNDLM").find(f.type) == std::string::npos) {
        unsigned char c = (unsigned char)stored_type;
        if (c >= 0x21 && c < 0x7F)
            std::snprintf(text, sizeof text, "Type %c is not supported", c);
        else
            std::snprintf(text, sizeof text, "Type %02Xh is not supported", c);
        return text;
    }
    if (f.type == 'D' && f.len < 8) {
        std::snprintf(text, sizeof text, "Type D, width %d (a date takes 8)", f.len);
        return text;
    }
    return nullptr;
}

// The handle of the table open under the file name want, else -1.
int open_handle(const std::string& want) {
    for (size_t i = 0; i < g_tables.size(); ++i) {
        Table* t = g_tables[i].get();
        if (t && ::strcasecmp(t->name.c_str(), want.c_str()) == 0) return int(i);
    }
    return -1;
}

// The locks an open takes before it reads the header, so that the header
// is the one they protect. The open mark first: a pack or another
// exclusive change in progress is waited for, and none starts while this
// program has the table open. Then the table whole (waiting), unless the
// lock mode asks for record locks or none. False when a lock was refused or
// a wait given up (reported).
bool take_open_locks(Table& t) {
    if (int r = lock_open_mark(t.fd, false, true); r != 0) {
        if (r == -2) db_error(DB_ERR_LOCK, {t.name.c_str()});
        return false;
    }
    if (g_lock_mode == -1) {
        if (lock_region(t.fd, kLockBase, kLockBase, true) != 0) return false;
        t.lock.set(TableLock::Whole);
    }
    return true;
}

// Refuses a table of another kind, naming it where it is known: tables of
// FoxPro, and dBASE IV tables with a memo file (bit 3 of the version: their
// .DBT blocks carry a header of their own); dbutil reads them, the engine
// does not. A dBASE IV table without memo (03h) is laid out as ours and
// opens. True when the version is ours.
bool version_accepted(const Table& t, unsigned char v) {
    const bool dbase4_memo = (v & 7) == 3 && (v & 0x08) != 0;
    if ((v & 7) == 3 && !dbase4_memo) return true;
    const char* kind = v == 0x30 || v == 0x31 || v == 0x32 ? "(a Visual FoxPro table)"
                       : v == 0xF5 || v == 0xFB            ? "(a FoxPro table)"
                       : dbase4_memo                       ? "(a dBASE IV table)"
                                                           : nullptr;
    if (kind)
        db_error(DB_ERR_NOT_DATABASE, {t.name.c_str(), kind});
    else
        db_error(DB_ERR_NOT_DATABASE, {t.name.c_str()});
    return false;
}

// Reads and decodes the header into t: count, lengths, generation and
// fields. False, reported, for a file that is not a table this engine
// reads, or whose count the file cannot hold.
bool read_table_header(Table& t) {
    auto bad = [&]() {
        db_error(DB_ERR_NOT_DATABASE, {t.name.c_str()});
        return false;
    };
    unsigned char h[32];
    long long size = file_size(t.fd);
    if (size < 32 || !read_at(t.fd, h, 32, 0)) return bad();
    t.version = h[0];
    if (!version_accepted(t, h[0])) return false;
    DbfHeader dh;
    dbf_decode_head(h, size, &dh);
    t.count = dh.count;
    t.hdrlen = dh.hdrlen;
    t.reclen = dh.reclen;
    t.generation = uint16_t(dh.generation);
    if (!dh.problems.empty()) return bad(); // the version was judged above
    std::vector<unsigned char> hd(size_t(t.hdrlen));
    if (!read_at(t.fd, hd.data(), hd.size(), 0)) return bad();
    dbf_decode_fields(hd.data(), &dh);
    for (size_t i = 0; i < dh.fields.size(); ++i) {
        const DbfField& d = dh.fields[i];
        if (d.name_len == 0 || dbf_has(dh, DbfProblem::ZeroWidth, int(i))) return bad();
        if (const char* why = field_refused(d.field, char(d.stored_type))) {
            db_error(DB_ERR_NOT_DATABASE,
                     {t.name.c_str(), ("Field: " + d.field.name).c_str(), why});
            return false;
        }
        t.fields.push_back(d.field);
    }
    if (dbf_has(dh, DbfProblem::NoTerminator) || dbf_has(dh, DbfProblem::NoFields) ||
        dbf_has(dh, DbfProblem::RecordLength))
        return bad();
    // A count the file cannot hold is damage; whole records past the count
    // (an append cut short) are ignored. (A pack only shortens the file
    // after the header's count is lowered, so this holds half way through
    // one too.)
    // Another program may be appending (each record lands before the count
    // that takes it in): the size is taken again, after the count was read.
    size = file_size(t.fd);
    if ((long long)t.hdrlen + (long long)t.count * t.reclen > size) return bad();
    return true;
}

// Finishes what a killed program left half done, before anything else
// reads the table. A pack: no pack runs now (this program holds the open
// mark), so a journal is one a killed pack left; it is looked at under the
// whole-table lock, which two programs opening at once cannot both hold.
// A record write: a failure to settle it is reported, and the settling
// tried again before the next write. False when the pack could not be
// finished (reported).
bool finish_left_work(Table& t) {
    struct stat st;
    if (::stat(pack_journal_name(t).c_str(), &st) == 0) {
        bool mine = !t.lock.whole();
        if (mine && lock_region(t.fd, kLockBase, kLockBase, true) != 0) return false;
        bool ok = pack_recover(t);
        if (mine) unlock_region(t.fd, kLockBase, kLockBase);
        if (!ok) return false;
    }
    wal_settle(t);
    return true;
}

// Gives t a handle: the first free slot, else a new one.
int register_table(std::unique_ptr<Table> t) {
    size_t slot = 0;
    while (slot < g_tables.size() && g_tables[slot])
        ++slot;
    if (slot == g_tables.size()) g_tables.push_back(nullptr);
    g_tables[slot] = std::move(t);
    return int(slot);
}

// Opens a table (an open one is only found): the file, its locks, its
// header, the work a killed program left; then it has a handle. A failure
// is reported; the table's descriptor closes with it, letting go of every
// lock taken on it.
int open_table(const char* name) {
    std::string want = with_ext(name ? name : "", ".DBF");
    if (int h = open_handle(want); h >= 0) return h;
    std::string path = find_file(want);
    // A file the user may only read is opened for reading; writes to it
    // then fail with error 160.
    FileHandle file = path.empty() ? FileHandle() : plat_open_rw_or_ro(path);
    if (file < 0) {
        db_error(DB_ERR_OPEN, {want.c_str()});
        return -1;
    }
    auto t = std::make_unique<Table>();
    t->name = want;
    t->path = path;
    t->fd = std::move(file);
    if (!take_open_locks(*t) || !read_table_header(*t)) return -1;
    t->rec.assign(size_t(t->reclen), ' ');
    static uint32_t serials = 0;
    serials = serials % 0xFFFFFF + 1; // 1 to 2^24 - 1: never 0
    t->serial = serials;
    if (!finish_left_work(*t)) return -1;
    return register_table(std::move(t));
}

// ------------------------------------------------------------ bulk appends

// When entering k new keys one by one into each of the indexes costs more
// than rebuilding them from the n + k records: entering one costs about as
// much as rebuilding the entries of this many records (measured at
// 1,000,000 records: 12 us against 0.07 us of a rebuild's wall time; the
// figure is kept low, as a rebuild's fixed costs count on small tables).
constexpr uint64_t kRebuildPerEntry = 100;

// Where the i-th record appended in bulk lies (from 0), and in which file:
// past the count in the table, or from the first record of the new file
// that replaces it.
int bulk_file(const Table& t) {
    return t.lock.bulk_replace ? t.bulk_fd : t.fd;
}
long long bulk_offset(const Table& t, uint32_t i) {
    return t.hdrlen + ((t.lock.bulk_replace ? 0LL : (long long)t.count) + i) * t.reclen;
}

bool bulk_write(Table& t) {
    if (t.bulk_buf.empty()) return true;
    long long off = bulk_offset(t, t.bulk_written);
    if (!t.lock.bulk_replace) cache_forget(t, off, (long long)t.bulk_buf.size());
    if (!write_at(bulk_file(t), t.bulk_buf.data(), t.bulk_buf.size(), off)) {
        db_error(DB_ERR_WRITE, {t.name.c_str()});
        return false;
    }
    t.bulk_written += uint32_t(t.bulk_buf.size() / size_t(t.reclen));
    t.bulk_buf.clear();
    return true;
}

// Writes the 0x1A after the last of n records and cuts what lies beyond.
bool cut_after(Table& t, uint32_t n) {
    long long end = t.hdrlen + (long long)n * t.reclen;
    unsigned char eofb = 0x1A;
    cache_forget(t, end, file_size(t.fd) - end + 1);
    if (!write_at(t.fd, &eofb, 1, end) || plat_ftruncate(t.fd, end + 1) != 0) {
        db_error(DB_ERR_WRITE, {t.name.c_str()});
        return false;
    }
    return true;
}

// Keeps what a bulk append may change (see Table::bulk_dbf_size).
bool bulk_save(Table& t) {
    t.bulk_dbf_size = file_size(t.fd);
    long long end = t.hdrlen + (long long)t.count * t.reclen;
    t.bulk_dbf_head.assign(32, '\0');
    t.bulk_dbf_tail.assign(size_t(std::max(0LL, t.bulk_dbf_size - end)), '\0');
    if (!read_at(t.fd, t.bulk_dbf_head.data(), 32, 0) ||
        (!t.bulk_dbf_tail.empty() &&
         !read_at(t.fd, t.bulk_dbf_tail.data(), t.bulk_dbf_tail.size(), end))) {
        db_error(DB_ERR_READ, {t.name.c_str()});
        return false;
    }
    t.bulk_memo_size = -1;
    t.bulk_memo_head.clear();
    bool memos =
        std::any_of(t.fields.begin(), t.fields.end(), [](const Field& f) { return f.type == 'M'; });
    if (memos && ::access(memo_file_path(t).c_str(), F_OK) == 0) {
        if (!memo_open(t, false)) return false;
        t.bulk_memo_size = file_size(t.memo_fd);
        t.bulk_memo_head.assign(size_t(std::min<long long>(kBlock, t.bulk_memo_size)), '\0');
        if (!read_at(t.memo_fd, t.bulk_memo_head.data(), t.bulk_memo_head.size(), 0)) {
            db_error(DB_ERR_READ, {memo_file_path(t).c_str()});
            return false;
        }
    }
    return true;
}

// Puts the table file and the memo file back as bulk_save found them.
void bulk_restore(Table& t) {
    long long end = t.hdrlen + (long long)t.count * t.reclen;
    cache_drop(t);
    if (!write_at(t.fd, t.bulk_dbf_head.data(), t.bulk_dbf_head.size(), 0) ||
        (!t.bulk_dbf_tail.empty() &&
         !write_at(t.fd, t.bulk_dbf_tail.data(), t.bulk_dbf_tail.size(), end)) ||
        plat_ftruncate(t.fd, t.bulk_dbf_size) != 0)
        db_error(DB_ERR_WRITE, {t.name.c_str()});
    if (t.bulk_memo_size >= 0) {
        if (t.memo_fd >= 0 &&
            (!write_at(t.memo_fd, t.bulk_memo_head.data(), t.bulk_memo_head.size(), 0) ||
             plat_ftruncate(t.memo_fd, t.bulk_memo_size) != 0))
            db_error(DB_ERR_WRITE, {memo_file_path(t).c_str()});
    } else if (t.memo_fd >= 0) {
        // Made by this append: gone again.
        memo_close(t);
        plat_unlink(memo_file_path(t).c_str());
    }
    if (t.bulk_fd >= 0) {
        t.bulk_fd.reset();
        plat_unlink(t.bulk_path.c_str());
    }
}

// The indexes of a bulk append as they were before it changed them, to be
// put back when it fails before its commit: each file whole, copied to a
// temporary file (for a rebuild), or the blocks that entering the keys
// writes over (for keys entered), with block 0 and the file's size.
struct IndexUndo {
    struct One {
        Index* x = nullptr;
        long long size = 0;
        std::FILE* copy = nullptr;
        std::vector<uint32_t> blocks;
        std::string images; // blocks[i] at i * kBlock; block 0 first
        bool stamped = false;
        uint16_t stamp = 0;
        TableState state;
        bool has_state = false, follows = false;
    };
    std::vector<One> saved;
    ~IndexUndo() {
        for (One& o : saved)
            if (o.copy) std::fclose(o.copy);
    }
    One* begin(Index& x) {
        saved.push_back(One{});
        One& o = saved.back();
        o.x = &x;
        o.size = file_size(x.fd);
        o.stamped = x.stamped;
        o.stamp = x.stamp;
        o.state = x.state;
        o.has_state = x.has_state;
        o.follows = x.follows;
        return &o;
    }
    bool save_whole(Index& x) {
        One* o = begin(x);
        std::vector<char> buf(size_t(1) << 20);
        o->copy = std::tmpfile();
        bool ok = o->copy != nullptr;
        for (long long at = 0; ok && at < o->size; at += (long long)buf.size()) {
            size_t n = size_t(std::min<long long>((long long)buf.size(), o->size - at));
            if (!read_at(x.fd, buf.data(), n, at)) {
                db_error(DB_ERR_READ, {x.name.c_str()});
                return false;
            }
            ok = std::fwrite(buf.data(), 1, n, o->copy) == n;
        }
        if (!ok || std::fflush(o->copy) != 0) {
            db_error(DB_ERR_CREATE, {"Temporary Working File Create"});
            return false;
        }
        return true;
    }
    bool save_blocks(Index& x, const std::vector<uint32_t>& dirty) {
        One* o = begin(x);
        o->blocks.push_back(0);
        for (uint32_t b : dirty)
            if ((long long)(b + 1) * kBlock <= o->size) o->blocks.push_back(b);
        o->images.assign(o->blocks.size() * kBlock, '\0');
        for (size_t i = 0; i < o->blocks.size(); ++i)
            if (!read_at(x.fd, o->images.data() + i * kBlock, kBlock,
                         (long long)o->blocks[i] * kBlock)) {
                db_error(DB_ERR_READ, {x.name.c_str()});
                return false;
            }
        return true;
    }
    void restore() {
        for (One& o : saved) {
            Index& x = *o.x;
            bool ok = true;
            if (o.copy) {
                std::vector<char> buf(size_t(1) << 20);
                ok = std::fseek(o.copy, 0, SEEK_SET) == 0;
                for (long long at = 0; ok && at < o.size; at += (long long)buf.size()) {
                    size_t n = size_t(std::min<long long>((long long)buf.size(), o.size - at));
                    ok = std::fread(buf.data(), 1, n, o.copy) == n &&
                         write_at(x.fd, buf.data(), n, at);
                }
            }
            for (size_t i = 0; ok && i < o.blocks.size(); ++i)
                ok = write_at(x.fd, o.images.data() + i * kBlock, kBlock,
                              (long long)o.blocks[i] * kBlock);
            if (!ok || plat_ftruncate(x.fd, o.size) != 0) db_error(DB_ERR_WRITE, {x.name.c_str()});
            x.defer_header = false;
            x.marked = false;
            x.stamped = o.stamped;
            x.stamp = o.stamp;
            x.state = o.state;
            x.has_state = o.has_state;
            x.follows = o.follows;
            ndx_discard(x); // the header as it is on the disk again
        }
    }
};

// Marks an index as being rebuilt on the disk (root and block count 0),
// keeping the blocks cached and changed in memory.
bool mark_keeping_cache(Index& x) {
    unsigned char zero[8] = {};
    if (!write_at(x.fd, zero, 8, 0) || plat_sync(x.fd) != 0) {
        db_error(DB_ERR_INDEX_BUILD, {x.name.c_str()});
        return false;
    }
    x.marked = true;
    return true;
}

// Enters the keys of the k records appended in bulk into the indexes, in
// memory: the changed blocks stay cached until they are written. *sum gets
// the records' hashes, by which the indexes' stamps move on.
bool enter_keys(Table& t, uint32_t k, const std::vector<Index*>& xs, uint64_t* sum) {
    const size_t rl = size_t(t.reclen);
    const uint32_t per = uint32_t(std::max<size_t>(1, g_bulk_chunk / rl));
    std::vector<char> chunk;
    std::string key;
    for (uint32_t first = 0; first < k; first += per) {
        uint32_t m = std::min(per, k - first);
        chunk.resize(size_t(m) * rl);
        if (!read_at(t.fd, chunk.data(), chunk.size(), bulk_offset(t, first))) {
            db_error(DB_ERR_READ, {t.name.c_str()});
            return false;
        }
        for (uint32_t i = 0; i < m; ++i) {
            uint32_t recno = t.count + first + i + 1;
            *sum += record_hash(recno, chunk.data() + size_t(i) * rl, rl);
            for (Index* x : xs)
                if (!make_key(*x, &t, chunk.data() + size_t(i) * rl, long(recno), &key) ||
                    !ndx_insert(*x, key, recno, true))
                    return false;
        }
    }
    return true;
}

// Ends a bulk append: the records are counted and the indexes brought up to
// date (keep), or they are dropped.
//
// All or nothing. Until the commit (the new count in the header, or for a
// replace the new file renamed over the table) no other program sees a new
// record, and every index that is changed on the way is first marked as
// being rebuilt, so that a program killed at any moment leaves the old rows
// or all the new ones, with indexes that agree once the table is next
// opened. The new index entries are on the disk before the commit; only the
// headers that name them are written after it. A failure before the commit
// (a full disk, a write refused, memory) puts the table, its memo file and
// its indexes back byte for byte; after it, the records are there and an
// index whose header could not be written is rebuilt at the next open.
bool bulk_finish(Table& t, bool keep) {
    if (!t.lock.bulk) return true;
    t.lock.bulk = false;
    struct Done {
        Table& t;
        ~Done() {
            t.bulk_buf.clear();
            t.bulk_buf.shrink_to_fit();
            t.bulk_added = t.bulk_written = 0;
            t.bulk_dbf_head.clear();
            t.bulk_dbf_tail.clear();
            t.bulk_dbf_tail.shrink_to_fit();
            t.bulk_memo_head.clear();
            if (t.bulk_fd >= 0) {
                t.bulk_fd.reset();
                plat_unlink(t.bulk_path.c_str());
            }
            t.lock.bulk_replace = false;
            for (Index* x : table_indexes(t))
                x->defer_header = false;
            if (t.lock.bulk_took_lock) {
                wal_release(t);
                t.lock.bulk_took_lock = false;
                t.lock.set(TableLock::Shared);
                unlock_region(t.fd, kLockBase, kLockBase);
                cache_drop(t);
                for (Index* x : table_indexes(t))
                    ndx_drop_cache(*x);
            }
        }
    } done{t};
    const uint32_t k = t.bulk_added;
    if (!keep) {
        t.bulk_buf.clear();
        bulk_restore(t); // memo texts written meanwhile too
        return true;
    }
    if (k == 0 && !t.lock.bulk_replace) return true;
    IndexUndo undo;
    std::unique_ptr<IndexGuard> guard; // while keys are entered
    std::vector<Index*> xs = table_indexes(t);
    const uint32_t old_count = t.count;
    const uint16_t old_generation = t.generation;
    // While the trees are rebuilt from the new file, the table reads it in
    // place of its own: the two handles change places, and change back
    // before any return.
    const bool old_scanned = t.scanned;
    const TableState old_scan = t.scan;
    bool swapped = false; // the trees were built from the new file
    bool lent = false;    // t.fd holds the new file now
    auto lend = [&](bool on) {
        if (on != lent) std::swap(t.fd, t.bulk_fd);
        lent = on;
    };
    bool enter = false;
    uint64_t entered = 0; // the new records' hashes, when their keys are entered
    auto fail = [&] {
        t.scanned = old_scanned;
        t.scan = old_scan;
        for (Index* x : xs)
            ndx_discard(*x);
        lend(false);
        if (swapped) t.generation = old_generation;
        t.count = old_count;
        undo.restore();
        bulk_restore(t);
        cache_drop(t);
        return false;
    };
    try {
        if (!bulk_write(t)) return fail();
        enter = !t.lock.bulk_replace && !xs.empty() &&
                uint64_t(k) * kRebuildPerEntry < uint64_t(t.count) + k;
        if (t.lock.bulk_replace) {
            // The new file whole: its header as the table's, with the count,
            // today's date and the next generation (every index not rebuilt
            // here is out of date at its next open, as after a pack).
            std::string h(size_t(t.hdrlen), '\0');
            if (!read_at(t.fd, h.data(), h.size(), 0)) {
                db_error(DB_ERR_READ, {t.name.c_str()});
                return fail();
            }
            t.generation = next_generation(read_generation(t));
            auto* u = reinterpret_cast<unsigned char*>(h.data());
            dbf_encode_count(u, t.version, k, t.generation);
            unsigned char eofb = 0x1A;
            if (!write_at(t.bulk_fd, h.data(), h.size(), 0) ||
                !write_at(t.bulk_fd, &eofb, 1, bulk_offset(t, k)) ||
                plat_ftruncate(t.bulk_fd, bulk_offset(t, k) + 1) != 0 ||
                plat_sync(t.bulk_fd) != 0) {
                db_error(DB_ERR_WRITE, {t.bulk_path.c_str()});
                return fail();
            }
        } else if (!cut_after(t, t.count + k) || !sync_file(t.fd, t.name)) {
            return fail();
        }
        if (enter) {
            // The keys entered in memory, the blocks they change kept, the
            // indexes marked, then the blocks written.
            guard = std::make_unique<IndexGuard>(t, xs);
            if (!guard->ok || !enter_keys(t, k, xs, &entered)) return fail();
            for (Index* x : xs)
                if (!undo.save_blocks(*x, x->dirty)) return fail();
            for (Index* x : xs)
                if (!mark_keeping_cache(*x)) return fail();
            for (Index* x : xs)
                if (!ndx_commit_apply(*x) || !sync_file(x->fd, x->name)) return fail();
        } else if (!xs.empty()) {
            for (Index* x : xs)
                if (!undo.save_whole(*x)) return fail();
            // The trees rebuilt from the records as they will stand: for a
            // replace, read from the new file.
            if (t.lock.bulk_replace) {
                if (!wal_settle(t)) return fail();
                cache_drop(t);
                lend(true);
                swapped = true;
                t.count = k;
            } else {
                t.count = old_count + k;
            }
            for (Index* x : xs)
                x->defer_header = true;
            bool built = rebuild_indexes(t, xs);
            cache_drop(t);
            lend(false);
            t.count = old_count;
            if (!built) return fail();
        }
        // The commit.
        if (t.lock.bulk_replace) {
            // The new file takes the table's locks before its name, so that
            // no other program opens it meanwhile.
            if (lock_table_alone(t.bulk_fd) != 0 ||
                plat_rename(t.bulk_path.c_str(), t.path.c_str()) != 0) {
                db_error(DB_ERR_WRITE, {t.name.c_str()});
                return fail();
            }
            plat_sync_dir(t.path);
            t.fd = std::move(t.bulk_fd); // closes the old file, and its locks
            t.lock.bulk_took_lock = false;
            t.lock.set(TableLock::Alone);
            t.count = k;
            cache_drop(t);
            // Texts of the old records that no new record names: the memo
            // file is emptied when this import wrote none.
            if (t.bulk_memo_size >= 0 && t.memo_fd >= 0 && file_size(t.memo_fd) == t.bulk_memo_size)
                memo_reset(t);
        } else {
            t.count = old_count + k;
            if (!write_header_count(t) || !sync_file(t.fd, t.name)) {
                t.count = old_count;
                return fail();
            }
        }
    } catch (const std::bad_alloc&) {
        db_error(DB_ERR_SORT_MEMORY);
        return fail(); // which gives the table its own file back
    }
    t.header_dirty = true;
    t.recno = 0;
    // The stamps follow the table as the commit left it: a tree rebuilt
    // agrees with it whatever it agreed with before.
    if (!enter)
        for (Index* x : xs)
            x->follows = true;
    stamp_after(t, xs, enter ? entered : 0);
    for (Index* x : xs) {
        x->path_valid = false;
        if (x->marked && !ndx_finish_deferred(*x) && !ndx_write_header(*x))
            db_error(DB_ERR_INDEX_BUILD, {x->name.c_str()});
    }
    return true;
}

void close_index(int h) {
    Index* x = index(h);
    if (!x) return;
    g_indexes[size_t(h)].reset(); // its descriptor closes with it
}

int close_table(int h) {
    Table* t = table(h);
    if (!t) return -1;
    bulk_finish(*t, true);
    flush_buffer(*t);
    finish_header(*t);
    stamp_release(*t);
    for (int xh : t->indexes)
        close_index(xh);
    cache_drop(*t);
    memo_close(*t);
    wal_close(*t);
    t->fd.reset(); // releases this description's locks
    g_tables[size_t(h)].reset();
    if (g_current == h) g_current = -1;
    return 0;
}

} // namespace

// ---------------------------------------------------------------- tables

int db_init(int, int, int, int, long) {
    return 0;
}

int db_open(const char* name) {
    int h = open_table(name);
    if (h >= 0) g_current = h;
    return h;
}

int db_select(int h) {
    int prev = g_current;
    if (table(h)) g_current = h;
    return prev;
}

int db_current() {
    return g_current;
}

int db_close_all() {
    for (size_t i = 0; i < g_tables.size(); ++i)
        if (g_tables[i]) close_table(int(i));
    g_tables.clear();
    g_indexes.clear();
    g_current = -1;
    return 0;
}

int db_close(int h) {
    return close_table(h);
}

int db_go(long n) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (!flush_buffer(*t)) return -1;
    if (Index* x = selected(*t)) x->path_valid = false;
    if (n <= 0) {
        blank(*t);
        t->recno = 0;
        t->eof = t->bof = false;
        return 1;
    }
    refresh_count(*t);
    return load(*t, n);
}

// db_top and db_bottom: the first or last record in the selected index's
// order, or in record-number order.
static int go_to_end(bool last) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (!flush_buffer(*t)) return -1;
    refresh_count(*t);
    if (Index* x = selected(*t)) {
        if (x->unusable) return unusable_order(*t);
        uint32_t r = 0;
        int s;
        {
            // The index lock is let go before the record is read (and
            // perhaps locked), so that no process waits for a record while
            // holding an index.
            IndexGuard g(*t, x);
            if (!g.ok) return -1;
            s = last ? ndx_last(*x, &r) : ndx_first(*x, &r);
        }
        if (s < 0) return -1;
        if (s != 0) {
            past_end(*t);
            t->bof = true;
            return 3;
        }
        return load_entry(*t, *x, r);
    }
    int rc = load(*t, last ? long(t->count) : 1);
    if (rc == 3) t->bof = true;
    return rc;
}

int db_top() {
    return go_to_end(false);
}

int db_bottom() {
    return go_to_end(true);
}

int db_skip(long n) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (!flush_buffer(*t)) return -1;
    refresh_count(*t);
    Index* x = selected(*t);
    if (x && x->unusable) return unusable_order(*t);
    if (t->eof || t->recno == 0) {
        // From past the end, a step back lands on the last record.
        if (n >= 0) {
            if (t->eof) return 3;
        }
        if (n < 0 && t->eof) {
            int rc = db_bottom();
            if (rc != 0) return rc;
            if (++n == 0) return 0;
        } else if (t->recno == 0) {
            past_end(*t);
            return 3;
        }
    }
    if (n == 0) return load(*t, t->recno);
    if (!x) {
        long target = t->recno + n;
        if (target < 1) {
            int rc = load(*t, 1);
            if (rc < 0) return rc;
            t->bof = true;
            return 1;
        }
        if (target > long(t->count)) {
            past_end(*t);
            return 3;
        }
        return load(*t, target);
    }
    int dir = n > 0 ? 1 : -1;
    uint32_t r = uint32_t(t->recno);
    int s = 0;
    {
        IndexGuard g(*t, x);
        if (!g.ok) return -1;
        if (!cursor_on_current(*t, *x)) return -3;
        for (long k = 0; k < (n > 0 ? n : -n); ++k) {
            uint32_t nr;
            s = ndx_step(*x, dir, &nr);
            if (s != 0) break;
            r = nr;
        }
        if (s == 1) ndx_locate_first(*x);
        if (s == 0 && (n == 1 || n == -1) && !shared_mode(*t)) walk_ahead(*t, *x, dir, r);
    }
    if (s < 0) return -1;
    if (s == 3) {
        past_end(*t);
        x->path_valid = false;
        return 3;
    }
    if (s == 1) {
        // Stopped at the top: stay on the first entry.
        int rc = load(*t, long(r));
        if (rc < 0) return rc;
        t->bof = true;
        return 1;
    }
    int rc = load_entry(*t, *x, r);
    // A walk in index order reads its records all over the file: the one
    // that comes two steps on is asked into the processor's cache now, so
    // that it is there when the walk reaches it.
    // Only worth it while the walk finds its records mapped or in the cache.
    uint32_t ahead;
    if (rc == 0 && !shared_mode(*t) && ndx_peek(*x, 2 * dir, &ahead) && ahead >= 1 &&
        ahead <= t->count) {
        const long long off = t->hdrlen + (long long)(ahead - 1) * t->reclen;
        if (!t->view.prefetch(off, size_t(t->reclen)) && t->last_hit)
            cache_prefetch(*t, off, size_t(t->reclen));
    }
    return rc;
}

int db_eof() {
    Table* t = cur();
    return t && t->eof ? 1 : 0;
}
int db_bof() {
    Table* t = cur();
    return t && t->bof ? 1 : 0;
}
long db_recno() {
    Table* t = cur();
    return t ? t->recno : 0;
}
long db_reccount() {
    Table* t = cur();
    if (!t) return 0;
    refresh_count(*t);
    return long(t->count);
}

int db_deleted() {
    Table* t = cur();
    return t && t->recno > 0 && t->rec[0] == '*' ? 1 : 0;
}

static int set_flag(long n, char flag) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (n == 0 && t->recno == 0 && t->lock.bulk && t->bulk_added > 0) {
        // The record last appended in bulk.
        if (!t->bulk_buf.empty()) {
            t->bulk_buf[t->bulk_buf.size() - size_t(t->reclen)] = flag;
            return 0;
        }
        long long off = bulk_offset(*t, t->bulk_written - 1);
        if (!t->lock.bulk_replace) cache_forget(*t, off, 1);
        if (!write_at(bulk_file(*t), &flag, 1, off)) {
            db_error(DB_ERR_WRITE, {t->name.c_str()});
            return -1;
        }
        return 0;
    }
    if (n == 0) n = t->recno;
    if (n == t->recno && n > 0) {
        t->rec[0] = flag;
        t->changed = false;
        return write_image(*t, n, t->rec.data()) ? 0 : -1;
    }
    refresh_count(*t);
    if (n < 1 || n > long(t->count)) {
        std::string r = num10(n);
        db_error(DB_ERR_WRITE, {t->name.c_str(), "Record Number:", r.c_str()});
        return -1;
    }
    std::vector<char> img(size_t(t->reclen));
    if (!read_record(*t, n, img.data())) return -1;
    img[0] = flag;
    long keep = t->recno;
    bool ok = write_image(*t, n, img.data());
    t->recno = keep;
    return ok ? 0 : -1;
}

int db_delete(long n) {
    return set_flag(n, '*');
}
int db_recall(long n) {
    return set_flag(n, ' ');
}

int db_write(long n) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (n == 0) return db_append();
    t->changed = false;
    if (!write_image(*t, n, t->rec.data())) return -1;
    if (Index* x = selected(*t)) x->path_valid = false;
    return 0;
}

int db_write_conflicts(long n, std::vector<int>* fields, std::vector<std::string>* theirs) {
    fields->clear();
    theirs->clear();
    Table* t = cur_or_report();
    if (!t) return -1;
    const size_t rl = size_t(t->reclen);
    if (n < 1 || t->base_recno != n || t->base.size() != rl) return 0;
    refresh_count(*t);
    if (n > long(t->count)) return 0;
    std::vector<char> disk(rl);
    if (!read_record(*t, n, disk.data())) return -1;
    for (size_t i = 0; i < t->fields.size(); ++i) {
        const Field& f = t->fields[i];
        const char* ours = t->rec.data() + f.offset;
        const char* base = t->base.data() + f.offset;
        const char* other = disk.data() + f.offset;
        const size_t len = size_t(f.len);
        if (std::memcmp(ours, base, len) != 0 && std::memcmp(other, base, len) != 0 &&
            std::memcmp(ours, other, len) != 0) {
            fields->push_back(int(i) + 1);
            theirs->emplace_back(other, len);
        }
    }
    return int(fields->size());
}

int db_append() {
    Table* t = cur_or_report();
    if (!t) return -1;
    t->changed = false;
    if (t->rec[0] != '*') t->rec[0] = ' ';
    if (t->lock.bulk) {
        if (t->count + uint64_t(t->bulk_added) >= 0xFFFFFFFFULL) {
            db_error(DB_ERR_WRITE, {t->name.c_str()});
            return -1;
        }
        t->bulk_buf.insert(t->bulk_buf.end(), t->rec.begin(), t->rec.end());
        ++t->bulk_added;
        t->recno = 0;
        t->eof = t->bof = false;
        if (t->bulk_buf.size() >= g_bulk_chunk && !bulk_write(*t)) return -1;
        return 0;
    }
    if (!write_image(*t, 0, t->rec.data())) return -1;
    t->eof = t->bof = false;
    if (Index* x = selected(*t)) x->path_valid = false;
    return 0;
}

int db_record_image(char* out, int size) {
    Table* t = cur_or_report();
    if (!t) return -1;
    int n = int(t->rec.size());
    if (size < n) {
        db_error(DB_ERR_RECORD_LENGTH, {t->name.c_str()});
        return -1;
    }
    std::memcpy(out, t->rec.data(), size_t(n));
    return n;
}

int db_put_record_image(const char* image, int len) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (len != int(t->rec.size())) {
        db_error(DB_ERR_RECORD_LENGTH, {t->name.c_str()});
        return -1;
    }
    std::memcpy(t->rec.data(), image, size_t(len));
    t->changed = true;
    return 0;
}

int db_blank() {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (!flush_buffer(*t)) return -1;
    blank(*t);
    t->recno = 0;
    return 0;
}

int db_bulk_begin() {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (t->lock.bulk) return 0;
    if (!flush_buffer(*t)) return -1;
    if (!t->lock.whole()) {
        if (lock_region(t->fd, kLockBase, kLockBase, true) != 0) return -1;
        t->lock.set(TableLock::Whole);
        t->lock.bulk_took_lock = true;
        t->lock.check();
        resync(*t);
    }
    t->bulk_added = t->bulk_written = 0;
    t->lock.bulk_replace = false;
    t->bulk_fd.reset();
    t->bulk_buf.clear();
    try {
        t->bulk_buf.reserve(g_bulk_chunk + size_t(t->reclen));
    } catch (const std::bad_alloc&) {
        db_error(DB_ERR_SORT_MEMORY);
        return -1;
    }
    try {
        if (!bulk_save(*t)) return -1;
    } catch (const std::bad_alloc&) {
        db_error(DB_ERR_SORT_MEMORY);
        return -1;
    }
    stamp_before(*t, table_indexes(*t));
    t->lock.bulk = true;
    t->lock.check();
    return 0;
}

int db_bulk_begin_replace() {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (t->lock.bulk) {
        db_error(DB_ERR_WRITE, {t->name.c_str()});
        return -1;
    }
    if (int r = db_lock_exclusive(); r != 0) {
        if (r == -2) db_error(DB_ERR_LOCK, {t->name.c_str(), "In use by another program"});
        return -1;
    }
    // A write left half done is settled before the records are replaced.
    t->wal_dirty = true;
    if (!wal_settle(*t)) return -1;
    if (db_bulk_begin() != 0) return -1;
    // The new file beside the table, with the table's permissions; one a
    // killed replace left is taken over.
    t->bulk_path = t->path + ".new";
    struct stat st {};
    mode_t mode = ::fstat(t->fd, &st) == 0 ? (st.st_mode & 07777) : 0644;
    plat_unlink(t->bulk_path.c_str());
    t->bulk_fd.reset(
        plat_open(t->bulk_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (t->bulk_fd < 0) {
        db_error(DB_ERR_CREATE, {t->bulk_path.c_str()});
        bulk_finish(*t, false);
        return -1;
    }
    // The table's mode whatever the umask took away, and its owner where
    // this user may give it; either failing leaves the new file as made.
    if (::fchmod(t->bulk_fd, mode) != 0 ||
        (st.st_uid != ::geteuid() && ::fchown(t->bulk_fd, st.st_uid, st.st_gid) != 0))
        errno = 0;
    t->lock.bulk_replace = true;
    t->lock.check();
    return 0;
}

int db_bulk_append_images(const char* images, size_t n) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (!t->lock.bulk || t->count + uint64_t(t->bulk_added) + n >= 0xFFFFFFFFULL) {
        db_error(DB_ERR_WRITE, {t->name.c_str()});
        return -1;
    }
    const size_t rl = size_t(t->reclen);
    t->changed = false;
    t->recno = 0;
    t->eof = t->bof = false;
    // Those gathered so far first; then whole chunks straight from the
    // images, the rest gathered.
    size_t done = 0;
    while (done < n) {
        if (t->bulk_buf.empty() && (n - done) * rl >= g_bulk_chunk) {
            const size_t m = std::max<size_t>(1, g_bulk_chunk / rl);
            const long long off = bulk_offset(*t, t->bulk_written);
            if (!t->lock.bulk_replace) cache_forget(*t, off, (long long)(m * rl));
            if (!write_at(bulk_file(*t), images + done * rl, m * rl, off)) {
                db_error(DB_ERR_WRITE, {t->name.c_str()});
                return -1;
            }
            t->bulk_written += uint32_t(m);
            t->bulk_added += uint32_t(m);
            done += m;
            continue;
        }
        const size_t room = g_bulk_chunk - std::min(g_bulk_chunk, t->bulk_buf.size());
        const size_t m = std::min(n - done, std::max<size_t>(1, room / rl));
        t->bulk_buf.insert(t->bulk_buf.end(), images + done * rl, images + (done + m) * rl);
        t->bulk_added += uint32_t(m);
        done += m;
        if (t->bulk_buf.size() >= g_bulk_chunk && !bulk_write(*t)) return -1;
    }
    return 0;
}

int db_bulk_end(int keep) {
    Table* t = cur_or_report();
    if (!t) return -1;
    return bulk_finish(*t, keep != 0) ? 0 : -1;
}

int db_flush(int h) {
    for (size_t i = 0; i < g_tables.size(); ++i) {
        Table* t = g_tables[i].get();
        if (!t || (h != -1 && int(i) != h)) continue;
        if (!bulk_finish(*t, true)) return -1;
        if (!flush_buffer(*t)) return -1;
        if (!finish_header(*t)) return -1;
    }
    return 0;
}

int db_drop_changes(int h) {
    for (size_t i = 0; i < g_tables.size(); ++i) {
        Table* t = g_tables[i].get();
        if (!t || (h != -1 && int(i) != h)) continue;
        t->changed = false;
    }
    return 0;
}

int db_unlock(int h) {
    for (size_t i = 0; i < g_tables.size(); ++i) {
        Table* t = g_tables[i].get();
        if (!t || (h != -1 && int(i) != h)) continue;
        bulk_finish(*t, true);
        flush_buffer(*t);
        // What the caches hold is what the files hold as the lock goes: the
        // look taken now keeps them for as long as no one writes.
        wal_release(*t);
        if (t->lock.whole()) see_all(*t);
        if (t->lock.whole()) unlock_region(t->fd, kLockBase, kLockBase);
        if (t->lock.alone()) lock_open_mark(t->fd, false, false); // open still, no longer alone
        t->lock.set(TableLock::Shared);
        for (long r : t->rec_locks)
            unlock_region(t->fd, kLockBase + r, 1);
        t->rec_locks.clear();
    }
    return 0;
}

int db_lock(long n, int wait) {
    Table* t = cur_or_report();
    if (!t) return -1;
    if (n == -1) {
        if (t->lock.whole()) return 0;
        int r = lock_region(t->fd, kLockBase, kLockBase, wait != 0);
        if (r == 0) {
            t->lock.set(TableLock::Whole);
            resync(*t);
        }
        return r;
    }
    if (t->lock.whole() || holds_record_lock(*t, n)) return 0;
    int r = lock_region(t->fd, kLockBase + n, 1, wait != 0);
    if (r == 0) t->rec_locks.push_back(n);
    return r;
}

int db_lock_mode(int mode) {
    int prev = g_lock_mode;
    if (mode == -1 || mode == 1 || mode == 2) g_lock_mode = mode;
    return prev;
}

const char* db_name() {
    Table* t = cur();
    g_name = t ? t->name : "";
    return g_name.c_str();
}

// ---------------------------------------------------------------- fields

static Field* field_of(FieldRef f, Table** tp = nullptr) {
    Table* t = table(f.table);
    if (!t || f.field < 0 || f.field >= int(t->fields.size())) return nullptr;
    if (tp) *tp = t;
    return &t->fields[size_t(f.field)];
}

FieldRef f4ref(const char* name) {
    Table* t = cur();
    if (!t) {
        db_error(DB_ERR_NO_DATABASE, {"When Calling 'f4ref()'"});
        return FIELD_NONE;
    }
    std::string n = name ? name : "";
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    size_t b = n.find_first_not_of(' ');
    n = b == std::string::npos ? "" : n.substr(b);
    std::string u = n.substr(0, 10);
    for (auto& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    for (size_t i = 0; i < t->fields.size() && n.size() <= 10; ++i)
        if (t->fields[i].name == u) return FieldRef{g_current, int(i)};
    if (n.empty())
        db_error(DB_ERR_FIELD_NAME);
    else
        db_error(DB_ERR_FIELD_NAME, {n.c_str()});
    return FIELD_NONE;
}

FieldRef fld_by_number(int n) {
    Table* t = cur();
    if (!t || n < 1 || n > int(t->fields.size())) return FIELD_NONE;
    return FieldRef{g_current, n - 1};
}

int fld_count() {
    Table* t = cur();
    return t ? int(t->fields.size()) : 0;
}

const char* fld_name(FieldRef f) {
    Field* p = field_of(f);
    return p ? p->name.c_str() : "";
}
int fld_type(FieldRef f) {
    Field* p = field_of(f);
    return p ? p->type : 0;
}
int fld_len(FieldRef f) {
    Field* p = field_of(f);
    return p ? p->len : 0;
}
int fld_decimals(FieldRef f) {
    Field* p = field_of(f);
    return p ? p->dec : 0;
}

const char* fld_str(FieldRef f) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) {
        g_text.clear();
        return g_text.c_str();
    }
    g_text.assign(t->rec.data() + p->offset, size_t(std::min(p->len, 256)));
    return g_text.c_str();
}

double fld_double(FieldRef f) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) return 0;
    return fld_double_at({p->offset, p->len, p->type}, t->rec.data());
}

long fld_long(FieldRef f) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) return 0;
    return fld_long_at({p->offset, p->len, p->type}, t->rec.data());
}

// A number that does not fit its field: reported (540, the field and the
// value), nothing stored.
static int number_refused(const Field& p, const std::string& value) {
    size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t");
    std::string v = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    db_error(DB_ERR_EXPR_OVERFLOW, {p.name.c_str(), v.c_str()});
    return -1;
}

// number_text_field's answer as fld_number_check gives it.
static int number_status(int r) {
    return r == kNumberFits ? 0 : r == kNumberNotANumber ? -1 : r == kNumberTooWide ? -2 : -3;
}

int fld_number_check(FieldRef f, const char* text) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) return -1;
    std::string out;
    return number_status(number_text_field(text, p->len, p->dec, &out));
}

int fld_put_number_text(FieldRef f, const char* text) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) return -1;
    const int r = number_text_into(text, p->len, p->dec, t->rec.data() + p->offset);
    if (r != kNumberFits) return number_status(r);
    t->changed = true;
    return 0;
}

int fld_put_number_text_at(const FieldSpot& spot, int decimals, const char* text, char* rec) {
    if (spot.offset < 0 || spot.type != 'N') return -1;
    return number_status(number_text_into(text, spot.len, decimals, rec + spot.offset));
}

int fld_put_str(FieldRef f, const char* text) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) return -1;
    std::string s = text ? text : "";
    char* d = t->rec.data() + p->offset;
    if (p->type == 'N') {
        // A number given as text is stored in the field's own form; one
        // that does not fit is refused and the field left as it was.
        if (s.find_first_not_of(" \t") == std::string::npos) {
            std::memset(d, ' ', size_t(p->len));
        } else {
            std::string out;
            int r = number_text_field(s.c_str(), p->len, p->dec, &out);
            if (r == kNumberNotANumber) {
                // Not plain digits: the number the C library reads, when it
                // reads the whole text, else the text as it is.
                char* end = nullptr;
                double v = std::strtod(s.c_str(), &end);
                while (end && (*end == ' ' || *end == '\t'))
                    ++end;
                if (end && *end == '\0' && std::isfinite(v)) return fld_put_double(f, v);
                size_t b = s.find_first_not_of(' ');
                std::string tr = s.substr(b);
                while (!tr.empty() && tr.back() == ' ')
                    tr.pop_back();
                out = tr.substr(0, size_t(p->len));
                out.insert(0, size_t(p->len) - out.size(), ' ');
            } else if (r != kNumberFits) {
                return number_refused(*p, s);
            }
            std::memcpy(d, out.data(), size_t(p->len));
        }
    } else {
        s.resize(size_t(p->len), ' ');
        std::memcpy(d, s.data(), size_t(p->len));
    }
    t->changed = true;
    return 0;
}

int fld_put_double(FieldRef f, double value) {
    Table* t;
    Field* p = field_of(f, &t);
    if (!p) return -1;
    char* d = t->rec.data() + p->offset;
    std::string out;
    switch (p->type) {
    case 'D':
        out = julian_to_dtos(value);
        break;
    case 'L':
        out = value != 0 ? "T" : "F";
        break;
    case 'N':
        if (number_field(value, p->len, p->dec, &out) != kNumberFits) {
            char b[64];
            std::snprintf(b, sizeof b, "%.15g", value);
            return number_refused(*p, b);
        }
        break;
    default: {
        char b[64];
        std::snprintf(b, sizeof b, "%.15g", value);
        out = b;
        out.resize(size_t(p->len), ' ');
        break;
    }
    }
    out.resize(size_t(p->len), ' ');
    std::memcpy(d, out.data(), size_t(p->len));
    t->changed = true;
    return 0;
}

// ---------------------------------------------------------------- indexes

// Rebuilds index h of table t (current), found out of date. When another
// program's write left it behind, the user is told once for the table;
// when it cannot be rebuilt (a file that may only be read: error 330) it
// is marked unusable. True when rebuilt.
static bool bring_up_to_date(Table& t, int h) {
    Index& x = *index(h);
    if (x.left_behind && !t.told_changed) {
        t.told_changed = true;
        const std::string said =
            t.name + " was changed by another program, or without its indexes;";
        db_notice({said.c_str(), "its indexes are rebuilt before they are used."});
    }
    if (x.read_only) {
        x.unusable = true;
        db_error(DB_ERR_INDEX_STALE, {x.name.c_str()});
        return false;
    }
    if (ndx_reindex(h) != 0) {
        x.unusable = true;
        return false;
    }
    x.interrupted = false;
    x.unusable = false;
    return true;
}

int ndx_verify(int h) {
    int rc = 0;
    for (size_t i = 0; i < g_tables.size(); ++i) {
        Table* t = g_tables[i].get();
        if (!t || (h != -1 && int(i) != h)) continue;
        t->told_changed = false;
        if (t->lock.bulk) continue;
        refresh_count(*t);
        for (int xh : std::vector<int>(t->indexes)) {
            Index* x = index(xh);
            if (!x) continue;
            std::string why;
            {
                // Under the index lock, as a write takes it (unless the
                // table is ours: the stamps in memory are then the files').
                const bool lock = shared_mode(*t);
                if (lock && ndx_lock(*x) != 0) {
                    rc = -1;
                    continue;
                }
                if (!lock || x->unusable || ndx_reload_header(*x, t))
                    why = ndx_stale_reason(*x, *t, true);
                if (lock) ndx_unlock(*x);
            }
            if (why.empty()) {
                x->unusable = false;
                continue;
            }
            const int previous = db_select(int(i));
            if (!bring_up_to_date(*t, xh)) rc = -1;
            db_select(previous);
        }
    }
    return rc;
}

// ndx_open and ndx_open_rebuilt; mend: the header's key expression is all
// that must be sound.
static int open_index(const char* name, bool mend) {
    Table* t = cur();
    if (!t) {
        db_error(DB_ERR_NO_DATABASE);
        return -1;
    }
    std::string want = with_ext(name ? name : "", ".NDX");
    for (int h : t->indexes) {
        Index* x = index(h);
        if (x && ::strcasecmp(x->name.c_str(), want.c_str()) == 0) return h;
    }
    std::string path = find_file(want);
    FileHandle file = path.empty() ? FileHandle() : plat_open_rw_or_ro(path);
    const int fd = file;
    if (fd < 0) {
        db_error(DB_ERR_OPEN, {want.c_str()});
        return -1;
    }
    std::string why;
    {
        // The header is read, and looked at against the table, under the
        // index lock unless the table is ours: no write of another of our
        // programs is then half way.
        bool lock = shared_mode(*t);
        if (lock && lock_region(fd, kLockBase, kLockBase, true, true) != 0) return -1;
        // The index owns the descriptor from here; one that fails to load
        // closes it, letting go of the lock.
        Index* x = ndx_load(want, path, std::move(file), g_current, mend);
        if (x) {
            x->read_only = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
            refresh_count(*t);
            // A tree about to be rebuilt (Reindex) keeps its file as it is
            // should the rebuild fail.
            why = ndx_stale_reason(*x, *t, !mend);
        }
        if (!x) return -1;
        if (lock) unlock_region(fd, kLockBase, kLockBase);
    }
    int h = int(g_indexes.size()) - 1;
    t->indexes.push_back(h);
    t->selected = h;
    t->last_opened = h;
    // An index a rebuild left unfinished, one built before the last pack
    // moved the records, or one the table was written without, is rebuilt
    // as it is opened. One that cannot be is kept, but never read or
    // written: its handle stands for an order with no records.
    if (!why.empty()) bring_up_to_date(*t, h);
    return h;
}

int ndx_open(const char* name) {
    return open_index(name, false);
}

int ndx_open_rebuilt(const char* name) {
    return open_index(name, true);
}

static int seek_key(Table& t, Index& x, const std::string& key, int cmp_len) {
    if (!flush_buffer(t)) return -1;
    if (x.unusable) return unusable_order(t);
    refresh_count(t);
    uint32_t r = 0;
    int s;
    {
        IndexGuard g(t, &x);
        if (!g.ok) return -1;
        s = ndx_seek(x, key, cmp_len, &r);
    }
    if (s < 0) return -1;
    if (s == 3) {
        past_end(t);
        x.path_valid = false;
        return 3;
    }
    int rc = load_entry(t, x, r);
    if (rc < 0) return rc;
    return s;
}

// The current table and the index a seek on it goes by; false, reported,
// when there is no current table or it has no index selected.
static bool seek_order(Table** tp, Index** xp) {
    Table* t = cur_or_report();
    if (!t) return false;
    Index* x = selected(*t);
    if (!x) {
        db_error(DB_ERR_SEEK_NO_INDEX, {t->name.c_str()});
        return false;
    }
    *tp = t;
    *xp = x;
    return true;
}

int ndx_seek_str(const char* text) {
    Table* t;
    Index* x;
    if (!seek_order(&t, &x)) return -1;
    std::string s = text ? text : "";
    if (x->ktype == 'C') {
        int len = int(std::min(s.size(), size_t(x->keylen)));
        s.resize(size_t(x->keylen), ' ');
        return seek_key(*t, *x, s, len);
    }
    double v;
    if (x->ktype == 'D') {
        std::string d = s;
        size_t b = d.find_first_not_of(' ');
        d = b == std::string::npos ? "" : d.substr(b);
        d.resize(8, ' ');
        if (!dtos_to_julian(d.c_str(), &v)) {
            db_error(DB_ERR_ILLEGAL_DATE, {s.c_str()});
            return -1;
        }
    } else {
        v = parse_number(s.c_str(), int(s.size()));
    }
    std::string key(8, '\0');
    std::memcpy(key.data(), &v, 8);
    return seek_key(*t, *x, key, 8);
}

int ndx_seek_double(double value) {
    Table* t;
    Index* x;
    if (!seek_order(&t, &x)) return -1;
    if (x->ktype == 'C') return 3; // a number on a character index: no move
    std::string key(8, '\0');
    std::memcpy(key.data(), &value, 8);
    return seek_key(*t, *x, key, 8);
}
