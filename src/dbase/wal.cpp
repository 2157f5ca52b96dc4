// The write-ahead record of a table: "<table file>.wal", beside the table.
// A record write that changes index entries first writes, in one vectored
// write at the start of that file, the record image and the new image of
// every index block it changed, and syncs it; then the record goes to the
// table (the commit point) and is synced, the blocks are written in place
// and synced, and the record is marked done. The file is overwritten by the
// next write, never cut.
//
// Layout (little-endian):
//    0  8  magic "CRWAL2\0\0"
//    8  4  state: 1 pending, 0 done
//   12  4  length of the whole record in bytes
//   16  8  checksum of every other byte of the record: bytes 8-15, then 24
//          to the end of the part before the block images, then each image.
//          Marking the record done sets the state, the length and the
//          checksum to 0 in one write, so a done record set back to pending
//          fails its sum.
//   24  4  record number      28  4  record length
//   32  4  the table's record count once the write is done
//   36  4  indexes            40  4  block images
//   44  4  1 when the record's old image follows its new one (a rewrite),
//          0 for an append
//   48     for each index: name length (4), name (padded to 4), the root
//          and block count on disk before and after (4 each), the number of
//          its blocks (4), and for each block its number (4), 4 zero bytes
//          and the checksum of what the block held before (8; 0 for a block
//          past the old block count)
//          the record image, from the next multiple of 8 and padded to 8
//          for a rewrite, the record as it was, padded to 8
//          the block images, 512 bytes each, in the order listed
//
// Recovery (wal_settle) finishes a pending record whose record image the
// table holds at its record number, with the record count it names. Each
// index is replayed only over the state the record was made from or the one
// it makes: its header says the root and block count from before or after,
// and each listed block holds either its new image or what it held before
// (by checksum). Any other index was rebuilt or written since (the record
// is an old one) and is left alone. A record the table does not hold, or
// one that fails its checksum, is dropped. A rewrite that a power cut left
// torn in the table (each byte old or new, the sectors of one write reaching
// the disk apart) is put back as it was, while every index is still as it
// was before: no block of them is written before the record is on the disk.
// Either way it is marked done.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/fileio.h"

namespace dbi {

// A checksum taken 8 bytes at a time, in four independent lanes (32 bytes
// a step) folded together at the end; the last word zero-padded.
uint64_t checksum(const void* data, size_t n, uint64_t h) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    auto mix = [](uint64_t a, uint64_t w) {
        a = (a ^ w) * kMul;
        return a ^ (a >> 29);
    };
    uint64_t lane[4] = {h, h ^ 1, h ^ 2, h ^ 3};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * size_t(k), 8);
            lane[k] = mix(lane[k], w);
        }
    for (; i < n; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, std::min<size_t>(8, n - i));
        lane[0] = mix(lane[0], w);
    }
    return mix(mix(mix(lane[0], lane[1]), lane[2]), lane[3]);
}

bool sync_file(int fd, const std::string& name) {
    if (plat_sync(fd) == 0) return true;
    db_error(DB_ERR_WRITE, {"Flushing Buffer of File:", name.c_str()});
    return false;
}

FileHandle open_side_file(const Table& t, const std::string& name, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    FileHandle fd;
    bool made = false;
    if (create) {
        fd.reset(plat_open(name.c_str(), flags | O_CREAT | O_EXCL, 0600));
        made = fd >= 0;
    }
    if (fd < 0 && (!create || errno == EEXIST)) fd.reset(::open(name.c_str(), flags));
    if (fd < 0) return fd;
    struct stat st, ts;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = ELOOP; // not a plain file: refused as a link is
        return fd;
    }
    if (::fstat(t.fd, &ts) == 0) {
        // The table's own permissions and group (where this user may give
        // it); one left wider by an older build is narrowed to them.
        const mode_t want = ts.st_mode & 0666;
        if (made && st.st_gid != ts.st_gid && ::fchown(fd, uid_t(-1), ts.st_gid) != 0) {
            // Not a member of the table's group: the file keeps ours, and
            // nobody else may read it.
        }
        if (made || (st.st_mode & 0777 & ~want) != 0) {
            mode_t m = want;
            if (::fstat(fd, &st) == 0 && st.st_gid != ts.st_gid) m &= ~mode_t(0070);
            (void)::fchmod(fd, m);
        }
    }
    if (made && plat_sync_dir(name) != 0) {
        // The entry may not survive a power cut; the next open makes it
        // again, and nothing has been written to it yet.
    }
    return fd;
}

void report_side_file(int number, const std::string& name) {
    if (errno == ELOOP)
        db_error(number, {name.c_str(), "Is a link or not a plain file: refused"});
    else
        db_error(number, {name.c_str()});
}

namespace {

const char kWalMagic[8] = {'C', 'R', 'W', 'A', 'L', '2', 0, 0};
constexpr size_t kHead = 48;
constexpr uint32_t kPending = 1, kDone = 0;
constexpr uint64_t kSeed = 0x243F6A8885A308D3ULL;

size_t pad(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

bool open_wal(Table& t, bool create) {
    if (t.wal_fd >= 0) return true;
    t.wal_fd = open_side_file(t, wal_name(t), create);
    return t.wal_fd >= 0;
}

bool mark_done(Table& t) {
    // State, length and checksum together, in one write: a done record
    // never reads as sound (its length 0 is too short to parse, and its
    // checksum is 0).
    unsigned char w[16] = {};
    put32(w, kDone);
    if (t.wal_fd < 0 || !write_at(t.wal_fd, w, sizeof w, 8)) {
        db_error(DB_ERR_WRITE, {wal_name(t).c_str()});
        return false;
    }
    t.wal_dirty = false;
    return true;
}

// Marks done a complete record whose mark was put off.
bool flush_done(Table& t) {
    if (!t.wal_done_due) return true;
    t.wal_done_due = false;
    return mark_done(t);
}

// The index of this program open on that file, if any.
Index* open_index(const std::string& path) {
    for (auto& x : g_indexes)
        if (x && x->path == path) return x.get();
    return nullptr;
}

// The descriptor of the index file at path: the open index's own, else one
// opened here (with flags), which own holds and closes.
int index_fd(const std::string& path, int flags, FileHandle& own) {
    if (Index* x = open_index(path)) return x->fd;
    own.reset(::open(path.c_str(), flags | O_CLOEXEC));
    return own;
}

// A record read back: the indexes it names, its record image and its
// block images.
struct Part {
    std::string path;
    uint32_t old_root, old_nb, new_root, new_nb;
    std::vector<uint32_t> blocks;
    std::vector<uint64_t> before; // checksum of each block's old content
};
struct Parsed {
    uint32_t recno = 0, reclen = 0, count = 0;
    std::vector<Part> parts;
    const unsigned char* image = nullptr;  // the record
    const unsigned char* old = nullptr;    // the record before a rewrite, or null
    const unsigned char* blocks = nullptr; // the block images
};

constexpr size_t kPerBlock = 16; // number, 0, checksum before

bool parse(const std::vector<unsigned char>& rec, Parsed* out) {
    const unsigned char* p = rec.data() + kHead;
    const unsigned char* end = rec.data() + rec.size();
    out->recno = get32(rec.data() + 24);
    out->reclen = get32(rec.data() + 28);
    out->count = get32(rec.data() + 32);
    uint32_t nindex = get32(rec.data() + 36), nimg = get32(rec.data() + 40);
    size_t total = 0;
    for (uint32_t i = 0; i < nindex; ++i) {
        if (end - p < 4) return false;
        uint32_t len = get32(p);
        if (size_t(end - p) < 4 + pad(len, 4) + 20) return false;
        Part part;
        part.path.assign(reinterpret_cast<const char*>(p + 4), len);
        p += 4 + pad(len, 4);
        part.old_root = get32(p);
        part.old_nb = get32(p + 4);
        part.new_root = get32(p + 8);
        part.new_nb = get32(p + 12);
        uint32_t nb = get32(p + 16);
        p += 20;
        if (size_t(end - p) / kPerBlock < nb) return false;
        for (uint32_t j = 0; j < nb; ++j) {
            part.blocks.push_back(get32(p));
            uint64_t s;
            std::memcpy(&s, p + 8, 8);
            part.before.push_back(s);
            p += kPerBlock;
        }
        total += nb;
        out->parts.push_back(std::move(part));
    }
    p = rec.data() + pad(size_t(p - rec.data()), 8);
    if (p > end || size_t(end - p) < pad(out->reclen, 8)) return false;
    out->image = p;
    p += pad(out->reclen, 8);
    if (get32(rec.data() + 44) == 1) {
        if (size_t(end - p) < pad(out->reclen, 8)) return false;
        out->old = p;
        p += pad(out->reclen, 8);
    }
    out->blocks = p;
    return total == nimg && size_t(end - p) == size_t(nimg) * kBlock;
}

// The checksum of a record: every byte but the checksum itself.
uint64_t record_sum(const unsigned char* rec, size_t meta_len, const unsigned char* images,
                    size_t nimg) {
    uint64_t sum = checksum(rec + 8, 8, kSeed);
    sum = checksum(rec + 24, meta_len - 24, sum);
    for (size_t i = 0; i < nimg; ++i)
        sum = checksum(images + i * kBlock, kBlock, sum);
    return sum;
}

// True when the index file holds the tree the record was made against, or
// the one it makes, or one part way between: anything else was written
// since.
bool from_this_state(int fd, const Part& part, const unsigned char* images) {
    unsigned char h[8];
    if (!read_at(fd, h, 8, 0)) return false;
    uint32_t root = get32(h), nb = get32(h + 4);
    bool before = root == part.old_root && nb == part.old_nb;
    bool after = root == part.new_root && nb == part.new_nb;
    if (!before && !after) return false;
    unsigned char cur[kBlock];
    for (size_t j = 0; j < part.blocks.size(); ++j) {
        if (part.blocks[j] >= part.old_nb) continue; // free space before
        if (!read_at(fd, cur, kBlock, (long long)part.blocks[j] * kBlock)) return false;
        if (std::memcmp(cur, images + j * kBlock, kBlock) != 0 &&
            checksum(cur, kBlock, kSeed) != part.before[j])
            return false;
    }
    return true;
}

// True when the index file holds exactly the tree the record was made
// against: its header and every listed block as they were.
bool in_state_before(const Part& part) {
    FileHandle own;
    const int fd = index_fd(part.path, O_RDONLY, own);
    if (fd < 0) return false;
    unsigned char h[8], cur[kBlock];
    bool same = read_at(fd, h, 8, 0) && get32(h) == part.old_root && get32(h + 4) == part.old_nb;
    for (size_t j = 0; same && j < part.blocks.size(); ++j)
        if (part.blocks[j] < part.old_nb)
            same = read_at(fd, cur, kBlock, (long long)part.blocks[j] * kBlock) &&
                   checksum(cur, kBlock, kSeed) == part.before[j];
    return same;
}

// Puts back the record a rewrite left torn (each byte its old or its new
// value, neither whole), while the indexes still match the old one.
bool put_back_torn(Table& t, const Parsed& r, const std::vector<char>& cur) {
    if (!r.old || std::memcmp(cur.data(), r.old, r.reclen) == 0) return true;
    for (uint32_t i = 0; i < r.reclen; ++i)
        if (cur[i] != char(r.image[i]) && cur[i] != char(r.old[i])) return true; // not ours
    for (const Part& part : r.parts)
        if (!in_state_before(part)) return true;
    const long long off = t.hdrlen + (long long)(r.recno - 1) * t.reclen;
    cache_forget(t, off, t.reclen);
    if (!write_at(t.fd, r.old, r.reclen, off)) {
        db_error(DB_ERR_WRITE, {t.name.c_str()});
        return false;
    }
    return sync_file(t.fd, t.name);
}

// Writes the block images of a committed record to the index files.
bool replay(const Parsed& r) {
    const unsigned char* p = r.blocks;
    for (const Part& part : r.parts) {
        const unsigned char* images = p;
        p += part.blocks.size() * kBlock;
        Index* x = open_index(part.path);
        FileHandle own;
        const int fd = index_fd(part.path, O_RDWR, own);
        if (fd < 0) continue;
        bool ok = true;
        if (from_this_state(fd, part, images)) {
            for (size_t j = 0; j < part.blocks.size(); ++j)
                ok = ok && write_at(fd, images + j * kBlock, kBlock,
                                    (long long)part.blocks[j] * kBlock);
            unsigned char h[8];
            put32(h, part.new_root);
            put32(h + 4, part.new_nb);
            ok = ok && write_at(fd, h, 8, 0) && plat_sync(fd) == 0;
        }
        if (x) {
            ndx_drop_cache(*x);
            x->header_dirty = false;
            unsigned char h[8];
            if (read_at(fd, h, 8, 0)) {
                x->root = get32(h);
                x->nblocks = get32(h + 4);
            }
        }
        if (!ok) {
            db_error(DB_ERR_WRITE, {part.path.c_str()});
            return false;
        }
    }
    return true;
}

} // namespace

uint64_t block_sum(const unsigned char* block) {
    return checksum(block, kBlock, kSeed);
}

std::string wal_name(const Table& t) {
    return t.path + ".wal";
}

WalLock::WalLock(Table& tt) : t(tt) {
    if (t.lock.wal_held) {
        held = kept = true;
        return;
    }
    if (!open_wal(t, true)) {
        report_side_file(DB_ERR_CREATE, wal_name(t));
        return;
    }
    if (lock_region(t.wal_fd, 0, 1, true, true) != 0) return;
    held = true;
    kept = t.lock.wal_held = t.lock.whole();
    t.lock.check();
}

WalLock::~WalLock() {
    if (held && !kept) unlock_region(t.wal_fd, 0, 1);
}

void wal_release(Table& t) {
    // The stamps a run of appends held, before the record is marked done
    // and the lock goes.
    stamp_release(t);
    t.left_known = false; // another program may write the table from now on
    if (!t.lock.wal_held) return;
    flush_done(t);
    t.lock.wal_held = false;
    unlock_region(t.wal_fd, 0, 1);
}

bool wal_settle_locked(Table& t) {
    if (!flush_done(t)) return false;
    unsigned char h[kHead];
    long long size = file_size(t.wal_fd);
    if (size < (long long)kHead || !read_at(t.wal_fd, h, kHead, 0) ||
        std::memcmp(h, kWalMagic, 8) != 0 || get32(h + 8) != kPending) {
        t.wal_dirty = false;
        return true;
    }
    uint32_t len = get32(h + 12);
    std::vector<unsigned char> rec;
    bool sound = len >= kHead && (long long)len <= size;
    if (sound) {
        rec.resize(len);
        sound = read_at(t.wal_fd, rec.data(), len, 0);
    }
    Parsed r;
    sound = sound && parse(rec, &r);
    if (sound) {
        uint64_t stored;
        std::memcpy(&stored, rec.data() + 16, 8);
        size_t nimg = size_t(rec.data() + rec.size() - r.blocks) / kBlock;
        sound = record_sum(rec.data(), size_t(r.blocks - rec.data()), r.blocks, nimg) == stored;
    }
    // Committed when the table holds the record image at its place, with
    // the count the record names.
    if (sound && int(r.reclen) == t.reclen && r.recno >= 1 && r.recno <= r.count) {
        unsigned char th[8];
        std::vector<char> cur(r.reclen);
        if (read_at(t.fd, th, 8, 0) && get32(th + 4) == r.count &&
            read_at(t.fd, cur.data(), r.reclen, t.hdrlen + (long long)(r.recno - 1) * t.reclen)) {
            if (std::memcmp(cur.data(), r.image, r.reclen) == 0) {
                if (!replay(r)) return false;
            } else if (!put_back_torn(t, r, cur)) {
                return false;
            }
        }
    }
    return mark_done(t);
}

bool wal_settle(Table& t) {
    if (!flush_done(t)) return false;
    if (t.lock.whole() && !t.wal_dirty) return true;
    if (t.wal_fd < 0 && !open_wal(t, false)) {
        if (errno == ELOOP) {
            report_side_file(DB_ERR_OPEN, wal_name(t));
            return false;
        }
        t.wal_dirty = false;
        return true; // never written: nothing pending
    }
    unsigned char h[12];
    if (!read_at(t.wal_fd, h, 12, 0) || std::memcmp(h, kWalMagic, 8) != 0 ||
        get32(h + 8) != kPending) {
        t.wal_dirty = false;
        return true;
    }
    // Pending: its writer may still be at work, holding the lock until done;
    // or a program has the table locked whole and keeps the lock, settling
    // anything pending itself. Either way the holder sees to it.
    if (t.lock.wal_held) return wal_settle_locked(t);
    int r = lock_region(t.wal_fd, 0, 1, false, false);
    if (r == -2) return true;
    if (r != 0) return false;
    bool ok = wal_settle_locked(t);
    unlock_region(t.wal_fd, 0, 1);
    return ok;
}

bool wal_pending(const Table& t) {
    FileHandle fd(::open(wal_name(t).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd < 0) return false;
    unsigned char h[12];
    return read_at(fd, h, 12, 0) && std::memcmp(h, kWalMagic, 8) == 0 &&
           get32(h + 8) == kPending && !region_held(fd, 0, 1);
}

bool wal_commit(Table& t, long n, const char* img, const char* was, const std::vector<Index*>& xs) {
    const bool append = was == nullptr;
    std::vector<unsigned char>& meta = t.wal_buf;
    meta.assign(kHead, 0);
    std::vector<iovec> iov;
    iov.push_back({nullptr, 0});
    uint32_t nimg = 0;
    std::vector<std::vector<uint32_t>> lists(xs.size());
    unsigned char old[kBlock];
    for (size_t i = 0; i < xs.size(); ++i) {
        Index& x = *xs[i];
        std::vector<uint32_t>& d = lists[i];
        d = x.dirty;
        std::sort(d.begin(), d.end());
        size_t at = meta.size();
        size_t len = x.path.size();
        meta.resize(at + 4 + pad(len, 4) + 20 + kPerBlock * d.size(), 0);
        unsigned char* p = meta.data() + at;
        put32(p, uint32_t(len));
        std::memcpy(p + 4, x.path.data(), len);
        p += 4 + pad(len, 4);
        const uint32_t disk_nb = x.header_dirty ? x.disk_nblocks : x.nblocks;
        put32(p, x.header_dirty ? x.disk_root : x.root);
        put32(p + 4, disk_nb);
        put32(p + 8, x.root);
        put32(p + 12, x.nblocks);
        put32(p + 16, uint32_t(d.size()));
        p += 20;
        for (size_t j = 0; j < d.size(); ++j, p += kPerBlock) {
            put32(p, d[j]);
            // What the block holds on disk now names the state this record
            // is made from.
            uint64_t before = 0;
            if (d[j] < disk_nb && !ndx_disk_sum(x, d[j], &before)) {
                if (!read_at(x.fd, old, kBlock, (long long)d[j] * kBlock)) {
                    db_error(DB_ERR_READ, {x.name.c_str()});
                    return false;
                }
                before = checksum(old, kBlock, kSeed);
            }
            std::memcpy(p + 8, &before, 8);
        }
        nimg += uint32_t(d.size());
    }
    size_t at = pad(meta.size(), 8);
    const size_t rl8 = pad(size_t(t.reclen), 8);
    meta.resize(at + rl8 * (append ? 1 : 2), 0);
    std::memcpy(meta.data() + at, img, size_t(t.reclen));
    if (!append) std::memcpy(meta.data() + at + rl8, was, size_t(t.reclen));
    unsigned char* h = meta.data();
    put32(h + 44, append ? 0 : 1);
    std::memcpy(h, kWalMagic, 8);
    put32(h + 8, kPending);
    put32(h + 12, uint32_t(meta.size() + size_t(nimg) * kBlock));
    put32(h + 24, uint32_t(n));
    put32(h + 28, uint32_t(t.reclen));
    put32(h + 32, append ? uint32_t(n) : t.count);
    put32(h + 36, uint32_t(xs.size()));
    put32(h + 40, nimg);
    uint64_t sum = checksum(h + 8, 8, kSeed);
    sum = checksum(h + 24, meta.size() - 24, sum);
    for (size_t i = 0; i < xs.size(); ++i)
        for (uint32_t b : lists[i]) {
            unsigned char* blk = const_cast<unsigned char*>(ndx_cached(*xs[i], b));
            if (!blk) {
                db_error(DB_ERR_WRITE, {xs[i]->name.c_str()});
                return false;
            }
            sum = checksum(blk, kBlock, sum);
            iov.push_back({blk, kBlock});
        }
    std::memcpy(h + 16, &sum, 8);
    iov[0] = {meta.data(), meta.size()};
    // One vectored write, on the disk before anything it covers changes.
    if (!plat_pwritev(t.wal_fd, iov.data(), int(iov.size()), 0)) {
        db_error(DB_ERR_WRITE, {wal_name(t).c_str()});
        return false;
    }
    t.wal_dirty = true;
    t.wal_done_due = false; // the record it overwrote was complete
    return t.defer_sync || sync_file(t.wal_fd, wal_name(t));
}

bool wal_done(Table& t, bool now) {
    // While the lock is kept no other program settles the record, and
    // one complete but not marked done is only written again as it is.
    if (!now && t.lock.wal_held) {
        t.wal_done_due = true;
        t.wal_dirty = false;
        return true;
    }
    return mark_done(t);
}

void wal_close(Table& t) {
    flush_done(t);
    t.wal_fd.reset(); // lets go of its lock too
    t.lock.wal_held = false;
}

} // namespace dbi
