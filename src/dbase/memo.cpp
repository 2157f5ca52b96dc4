// Memo fields: the text of an M field lives in the memo file (.DBT) named as
// the table; the field itself holds the number of the text's first block.
//
// The .DBT of dBASE III PLUS is a run of 512-byte blocks. Block 0 holds, in
// bytes 0-3, the next free block, and 03h in byte 16. A text starts at its
// block and ends with 1Ah 1Ah. A changed text is never written over the old
// one: it goes to the end of the file and the field gets the new block, so
// that a record on disk always names a whole text. Blocks of texts no
// record names any more stay until the file is rebuilt.
//
// Order of a memo write: the text and its end bytes reach the file, then
// block 0's next free block; the record naming the text is written by the
// caller after that (db_write, db_append). A process killed in between
// leaves only blocks that nothing names. Appends from two programs are kept
// apart by a lock on the memo file's own region.
//
// The memo file is opened at the first memo call on the table and closed
// with the table.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <strings.h>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/fileio.h"

using namespace dbi;

namespace {

constexpr unsigned char kEnd = 0x1A;

// The memo file beside the table: the table's name with .DBT, in the case
// of the name found on disk, or of the table's own extension when new.
std::string memo_path(const Table& t) {
    std::string stem = t.path;
    size_t dot = stem.find_last_of('.');
    size_t slash = stem.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    std::string found = find_file(stem + ".DBT");
    if (!found.empty()) return found;
    bool lower = !t.path.empty() && t.path.back() >= 'a' && t.path.back() <= 'z';
    return stem + (lower ? ".dbt" : ".DBT");
}

std::string memo_name(const Table& t) {
    std::string p = memo_path(t);
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace

// Opens the memo file when it is not open yet; creates it (block 0 alone)
// when create is set and it does not exist. False and reported (120) when
// it is missing.
bool dbi::memo_open(Table& t, bool create) {
    if (t.memo_fd >= 0) return true;
    std::string path = memo_path(t);
    FileHandle fd = plat_open_rw_or_ro(path);
    if (fd < 0 && create) {
        fd.reset(plat_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        unsigned char b0[kBlock];
        dbt_encode_empty(b0);
        if (fd >= 0 && !write_at(fd, b0, sizeof b0, 0)) fd.reset();
        if (fd < 0) {
            db_error(DB_ERR_CREATE, {memo_name(t).c_str()});
            return false;
        }
    }
    if (fd < 0) {
        db_error(DB_ERR_OPEN, {memo_name(t).c_str()});
        return false;
    }
    t.memo_fd = std::move(fd);
    return true;
}

namespace {

Field* memo_field(FieldRef f, Table** tp) {
    Table* t = table(f.table);
    if (!t || f.field < 0 || f.field >= int(t->fields.size())) {
        db_error(DB_ERR_FIELD_NAME);
        return nullptr;
    }
    Field* p = &t->fields[size_t(f.field)];
    if (p->type != 'M') {
        db_error(DB_ERR_FIELD_NAME, {p->name.c_str()});
        return nullptr;
    }
    *tp = t;
    return p;
}

// Reads the dBASE IV form of a text (a block starting FF FF 08 00, then the
// length counting those 8 bytes), found in files of version 8Bh.
bool read_iv_text(int fd, long long off, long long size, std::string* out) {
    unsigned char h[8];
    if (!read_at(fd, h, 8, off)) return false;
    if (!(h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00)) return false;
    long long len = get32(h + 4);
    if (len < 8 || off + len > size) return false;
    out->resize(size_t(len - 8));
    return read_at(fd, out->data(), out->size(), off + 8);
}

} // namespace

namespace dbi {

long memo_block(const char* s, int len) {
    int b = 0, e = len;
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    long n = 0;
    for (int i = b; i < e; ++i) {
        if (s[i] < '0' || s[i] > '9' || n > 100000000L) return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

std::string memo_file_path(const Table& t) {
    return memo_path(t);
}

void memo_close(Table& t) {
    t.memo_fd.reset();
}

bool memo_reset(Table& t) {
    memo_close(t);
    std::string path = memo_path(t);
    if (find_file(path).empty()) return true;
    FileHandle fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)); // its lock goes with it
    unsigned char b0[kBlock];
    dbt_encode_empty(b0);
    bool ok = fd >= 0 && lock_region(fd, kLockBase, kLockBase, true, true) == 0;
    ok = ok && write_at(fd, b0, sizeof b0, 0) && plat_ftruncate(fd, kBlock) == 0;
    if (!ok) db_error(DB_ERR_WRITE, {memo_name(t).c_str()});
    return ok;
}

} // namespace dbi

int fld_memo(FieldRef f, std::string* text) {
    Table* t;
    Field* p = memo_field(f, &t);
    if (!p) return -1;
    text->clear();
    const char* s = t->rec.data() + p->offset;
    long block = memo_block(s, p->len);
    if (block == 0) return 0;
    std::string shown(s, size_t(p->len));
    if (block < 0) {
        db_error(DB_ERR_READ, {memo_name(*t).c_str(), ("Field: " + p->name).c_str(),
                       ("Block: " + shown).c_str()});
        return -1;
    }
    if (!memo_open(*t, false)) return -1;
    long long size = file_size(t->memo_fd);
    long long off = (long long)block * kBlock;
    if (off >= size) {
        db_error(DB_ERR_READ, {memo_name(*t).c_str(), ("Field: " + p->name).c_str(),
                       ("Block: " + shown).c_str()});
        return -1;
    }
    if ((t->version & 0x0F) == 0x0B && read_iv_text(t->memo_fd, off, size, text)) return 0;
    // Up to the first 1Ah: dBASE III ends a text with two, some writers
    // with one; a text cut off by the file's end is kept as far as it goes.
    char buf[kBlock];
    while (off < size) {
        size_t n = size_t(std::min<long long>(kBlock, size - off));
        if (!read_at(t->memo_fd, buf, n, off)) {
            db_error(DB_ERR_READ, {memo_name(*t).c_str()});
            return -1;
        }
        const void* e = std::memchr(buf, kEnd, n);
        if (e) {
            text->append(buf, size_t(static_cast<const char*>(e) - buf));
            return 0;
        }
        text->append(buf, n);
        off += (long long)n;
    }
    return 0;
}

int fld_put_memo(FieldRef f, const std::string& text) {
    Table* t;
    Field* p = memo_field(f, &t);
    if (!p) return -1;
    char* d = t->rec.data() + p->offset;
    if (text.empty()) {
        std::memset(d, ' ', size_t(p->len));
        t->changed = true;
        return 0;
    }
    if (text.size() > 32767) {
        db_error(DB_ERR_MEMO_SIZE, {memo_name(*t).c_str(), ("Field: " + p->name).c_str()});
        return -1;
    }
    if (text.find(char(kEnd)) != std::string::npos) {
        // Every reader takes 1Ah as the text's end.
        db_error(DB_ERR_MEMO_NAME, {memo_name(*t).c_str(), ("Field: " + p->name).c_str(),
                       "The text holds the end byte 1Ah"});
        return -1;
    }
    if ((t->version & 0x0F) == 0x0B) {
        // A dBASE IV memo file: its texts have another form.
        db_error(DB_ERR_MEMO_NAME, {memo_name(*t).c_str(), "A dBASE IV memo file"});
        return -1;
    }
    // An unchanged text stays where it is.
    std::string old;
    if (memo_block(d, p->len) > 0) {
        DbErrorHook prev = db_set_error_hook([](int, const char* const*, int) { return 0; });
        int rc = fld_memo(f, &old);
        db_set_error_hook(prev);
        if (rc == 0 && old == text) return 0;
    }
    if (!memo_open(*t, true)) return -1;
    int fd = t->memo_fd;
    if (lock_region(fd, kLockBase, kLockBase, true, true) != 0) return -1;
    struct Unlock {
        int fd;
        ~Unlock() { unlock_region(fd, kLockBase, kLockBase); }
    } unlock{fd};
    unsigned char b0[kBlock];
    long long size = file_size(fd);
    if (size < 4 || !read_at(fd, b0, 4, 0)) {
        db_error(DB_ERR_READ, {memo_name(*t).c_str()});
        return -1;
    }
    // Never below the file's end: a text written by a program killed
    // before it moved the next free block stays intact.
    long long next = dbt_decode_next(b0);
    next = std::max(next, (size + kBlock - 1) / kBlock);
    next = std::max(next, 1LL);
    long long blocks = ((long long)text.size() + 2 + kBlock - 1) / kBlock;
    if (next + blocks > 0xFFFFFFFFLL) {
        db_error(DB_ERR_WRITE, {memo_name(*t).c_str()});
        return -1;
    }
    char num[24];
    std::snprintf(num, sizeof num, "%*lld", p->len, next);
    if (int(std::strlen(num)) > p->len) {
        db_error(DB_ERR_WRITE, {memo_name(*t).c_str(), ("Field: " + p->name).c_str()});
        return -1;
    }
    std::string img = text;
    img.push_back(char(kEnd));
    img.push_back(char(kEnd));
    img.resize(size_t(blocks * kBlock), '\0');
    unsigned char nb[4];
    put32(nb, uint32_t(next + blocks));
    // On the disk before the record that names it can be.
    if (!write_at(fd, img.data(), img.size(), next * kBlock) || !write_at(fd, nb, 4, 0) ||
        plat_sync(fd) != 0) {
        db_error(DB_ERR_WRITE, {memo_name(*t).c_str()});
        return -1;
    }
    if (!(t->version & 0x80)) {
        // The header says that a memo file goes with the table.
        t->version = (unsigned char)(t->version | 0x80);
        unsigned char v = t->version;
        cache_forget(*t, 0, 1);
        if (!write_at(t->fd, &v, 1, 0)) {
            db_error(DB_ERR_WRITE, {t->name.c_str()});
            return -1;
        }
    }
    std::memcpy(d, num, size_t(p->len));
    t->changed = true;
    return 0;
}
