// The file headers decoded and encoded: the .DBF header (its 32-byte head
// and the field descriptors), the .NDX header (block 0) and an .NDX node;
// the empty .DBT block 0.
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "dbase/dbase.h"
#include "dbase/internal.h"
#include "platform/clock.h"
#include "platform/fileio.h"

namespace dbi {

namespace {

// Only ASCII a to z change, whatever the locale; the unsigned parameter lets bytes from 128 up
// pass through as they are.
char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
}

void add(DbfHeader* h, DbfProblem::Kind k, int field = -1, long long found = 0,
         long long limit = 0) {
    h->problems.push_back(DbfProblem{k, field, found, limit});
}

} // namespace

// Problems are appended and decoding goes on, so *out must start fresh. A length found wrong is
// still stored: the caller has to look at the list before relying on it.
void dbf_decode_head(const unsigned char* h, long long size, DbfHeader* out) {
    out->version = h[0];
    out->count = get32(h + 4);
    out->hdrlen = get16(h + 8);
    out->reclen = get16(h + 10);
    out->generation = get16(h + 12);
    out->language = h[29];
    out->year = h[1];
    out->month = h[2];
    out->day = h[3];
    if ((h[0] & 7) != 3) add(out, DbfProblem::BadVersion, -1, h[0]);
    if (out->hdrlen > size) add(out, DbfProblem::HeaderPastFile, -1, out->hdrlen, size);
    // 65 is 32 for the head, 32 for one descriptor and 1 for the 0Dh.
    if (out->hdrlen < 65) add(out, DbfProblem::HeaderTooShort, -1, out->hdrlen);
    if (out->reclen < 2) add(out, DbfProblem::RecordTooShort, -1, out->reclen);
}

// hd must hold all of out->hdrlen bytes, since that length alone bounds the scan. A field with
// problems is still appended, so a problem's index is also the field's place in out->fields.
void dbf_decode_fields(const unsigned char* hd, DbfHeader* out) {
    using P = DbfProblem;
    int pos = 32, offset = 1;
    out->terminated = false;
    while (pos < out->hdrlen) {
        if (hd[pos] == 0x0D) {
            out->terminated = true;
            break;
        }
        // A descriptor cut off by the header's end is not read. With a header length of 70, a
        // second one would need bytes 64 to 95, so the loop ends unterminated and NoTerminator is
        // listed.
        if (pos + 32 > out->hdrlen) break;
        const unsigned char* d = hd + pos;
        DbfField df;
        Field& f = df.field;
        df.name_len = strnlen(reinterpret_cast<const char*>(d), 11);
        df.stored_type = d[11];
        for (size_t i = 0; i < df.name_len; ++i) f.name += upper(d[i]);
        f.type = upper(d[11]);
        // This must come before the decimals are read, or an F field would lose them; stored_type
        // was taken earlier and still says F.
        if (f.type == 'F') f.type = 'N'; // dBASE IV's float, stored as N is
        // Bytes 44 and 1 make a C field of 44 + 256 = 300 characters.
        f.len = f.type == 'C' ? d[16] + 256 * d[17] : d[16];
        f.dec = f.type == 'N' ? d[17] : 0;
        const int i = int(out->fields.size());
        if (df.name_len == 0 || df.name_len > 10) add(out, P::BadName, i, (long long)df.name_len);
        // strchr also finds the string's closing NUL, so without its own test a type byte of 0
        // would pass as known.
        if (f.type == 0 || std::strchr("CNDLM", f.type) == nullptr) add(out, P::UnknownType, i);
        if (f.len < 1) add(out, P::ZeroWidth, i);
        if ((f.type == 'D' && f.len != 8) || (f.type == 'L' && f.len != 1) ||
            (f.type == 'M' && f.len != 10))
            add(out, P::WrongWidth, i, f.len);
        // A width of 5 takes 4 decimals but not 5. The dec > 0 test keeps a zero-width field
        // without decimals from being listed here too.
        if (f.type == 'N' && f.dec > 0 && f.dec >= f.len) add(out, P::TooManyDecimals, i);
        // Fields of widths 10 and 5 get offsets 1 and 11 and leave 16, which the record length
        // must equal.
        f.offset = offset;
        offset += f.len;
        out->fields.push_back(std::move(df));
        pos += 32;
    }
    // At most one of these is listed: the sum of the widths is worth comparing only once the
    // descriptor list is complete and not empty.
    if (!out->terminated) add(out, P::NoTerminator);
    else if (out->fields.empty()) add(out, P::NoFields);
    else if (offset != out->reclen) add(out, P::RecordLength, -1, out->reclen, offset);
}

void dbf_encode_count(unsigned char* h, unsigned char version, uint32_t count, int generation) {
    h[0] = version;
    PlatTime now = plat_now();
    // 2024 is stored as 124; the clamp holds a year after 2155 at 255 instead of letting it wrap
    // in the byte.
    h[1] = (unsigned char)std::clamp(now.year - 1900, 0, 255);
    h[2] = (unsigned char)now.month;
    h[3] = (unsigned char)now.day;
    put32(h + 4, count);
    if (generation >= 0) put16(h + 12, uint16_t(generation));
}

void dbt_encode_empty(unsigned char* b0) {
    std::memset(b0, 0, kBlock);
    put32(b0, 1);
    b0[16] = 0x03;
}

uint32_t dbt_decode_next(const unsigned char* b0) {
    return get32(b0);
}

bool dbf_has(const DbfHeader& h, DbfProblem::Kind kind, int field) {
    for (const DbfProblem& p : h.problems)
        if (p.kind == kind && (field < 0 || p.field == field)) return true;
    return false;
}

// h must be a whole block, since the search for the expression's NUL may run to byte 511.
void ndx_decode_header(const unsigned char* h, long long size, NdxHeader* out) {
    using P = NdxProblem;
    auto add = [out](P::Kind k, long long found = 0, long long limit = 0) {
        out->problems.push_back(P{k, found, limit});
    };
    out->root = get32(h);
    out->nblocks = get32(h + 4);
    out->keylen = get16(h + 12);
    out->maxkeys = get16(h + 14);
    out->type = get16(h + 16);
    out->unique_byte = h[23];
    // A key length of 10 gives 21 / 4 * 4 = 20. Even a key length of 0 gives 8, so the division
    // for `fit` below never meets a zero.
    out->esize = ndx_entry_size(out->keylen);
    out->interrupted = out->root == 0 && out->nblocks == 0;
    const char* e = reinterpret_cast<const char*>(h + 24);
    const size_t elen = strnlen(e, 488);
    out->expr.assign(e, elen);
    out->key = out->expr;
    while (!out->key.empty() && (out->key.back() == ' ' || out->key.back() == '\t'))
        out->key.pop_back();

    if (out->unique_byte > 1) add(P::BadUnique, out->unique_byte);
    if (out->keylen < 1 || out->keylen > 100) add(P::KeyLength, out->keylen);
    if (get16(h + 18) != out->esize) add(P::EntrySize, get16(h + 18), out->esize);
    const int fit = (kBlock - 4) / out->esize;
    if (out->maxkeys < 1 || out->maxkeys > fit) add(P::KeysPerBlock, out->maxkeys, fit);
    if (out->type != 0 && out->type != 1) add(P::KeyType, out->type);
    else if (out->type == 1 && out->keylen != 8) add(P::NumericKeyLength, out->keylen);
    if (!out->interrupted) {
        // Widened first, because a 32-bit count times 512 can overflow. For 10 blocks (5120
        // bytes), a file of 5000 bytes gives BlocksPastFile with limit 9, one of 5200 gives
        // LooseSize.
        if ((long long)out->nblocks * kBlock > size)
            add(P::BlocksPastFile, out->nblocks, size / kBlock);
        else if (size != (long long)out->nblocks * kBlock)
            add(P::LooseSize, size);
        if (out->root < 1 || out->root >= out->nblocks) add(P::RootOutOfRange, out->root);
    }
    if (elen == 488) add(P::NoTerminator);
}

// `key` stays empty here; only ndx_decode_header fills it.
NdxHeader ndx_header_of(uint32_t root, uint32_t nblocks, int keylen, char ktype, bool unique,
                        const std::string& expr) {
    NdxHeader d;
    d.root = root;
    d.nblocks = nblocks;
    d.keylen = keylen;
    d.maxkeys = ndx_keys_per_block(keylen);
    d.type = ktype == 'C' ? 0 : 1;
    d.esize = ndx_entry_size(keylen);
    d.unique_byte = unique ? 1 : 0;
    d.interrupted = root == 0 && nblocks == 0;
    d.expr = expr;
    return d;
}

void ndx_encode_header(const NdxHeader& in, unsigned char* h) {
    // The zeros supply the expression's NUL: 487 characters from byte 24 end at 510. They also
    // wipe the stamp bytes, so stamps must be put in after this call.
    std::memset(h, 0, kBlock);
    put32(h, in.root);
    put32(h + 4, in.nblocks);
    put16(h + 12, uint16_t(in.keylen));
    put16(h + 14, uint16_t(in.maxkeys));
    put16(h + 16, uint16_t(in.type));
    put16(h + 18, uint16_t(in.esize));
    h[23] = (unsigned char)in.unique_byte;
    std::memcpy(h + 24, in.expr.data(), std::min<size_t>(in.expr.size(), 487));
}

bool ndx_has(const NdxHeader& h, NdxProblem::Kind kind) {
    for (const NdxProblem& p : h.problems)
        if (p.kind == kind) return true;
    return false;
}

// Stops at the first problem. The leaf scan is bounded by the count alone, so maxkeys entries of
// esize bytes must fit the block.
NdxNode ndx_decode_node(const unsigned char* b, int esize, int maxkeys, uint32_t nblocks,
                        bool root, bool whole) {
    NdxNode n;
    n.count = get32(b);
    const unsigned char* e = b + 4;
    n.leaf = get32(e) == 0;
    // Checked before the loops, which trust the count as their limit.
    if (n.count > uint32_t(maxkeys)) {
        n.problem = NdxNode::TooManyKeys;
        return n;
    }
    n.empty = n.count == 0 && !(n.leaf && root);
    if (n.leaf) {
        if (whole)
            for (uint32_t i = 0; i < n.count; ++i)
                if (get32(e + size_t(i) * size_t(esize)) != 0) {
                    n.problem = NdxNode::Mixed;
                    n.at = i;
                    break;
                }
        return n;
    }
    // A branch has count + 1 children, the last in the uncounted entry (of
    // a layout that leaves room for it: not one of 508-byte entries).
    for (uint32_t i = 0; i <= n.count && 4 + size_t(i) * size_t(esize) + 4 <= kBlock; ++i) {
        const uint32_t c = get32(e + size_t(i) * size_t(esize));
        if (c == 0 || c >= nblocks) {
            n.problem = c == 0 ? NdxNode::Mixed : NdxNode::ChildOutOfRange;
            n.at = i;
            break;
        }
    }
    return n;
}

} // namespace dbi

void db_decode_head(const unsigned char* head, DbfHeadInfo* out) {
    dbi::DbfHeader h;
    dbi::dbf_decode_head(head, 1LL << 40, &h);
    out->version = h.version;
    out->count = long(h.count);
    out->year = h.year, out->month = h.month, out->day = h.day;
    out->header_length = h.hdrlen;
    out->record_length = h.reclen;
    out->generation = h.generation;
    out->language = h.language;
}

long db_memo_next_block(const char* name) {
    const std::string path = db_file_path(name, ".DBT");
    if (path.empty()) return -1;
    FileHandle fd(plat_open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char b0[4];
    if (fd < 0 || !dbi::read_at(fd, b0, 4, 0)) return -1;
    return long(dbi::dbt_decode_next(b0));
}

// Returns 0 once the 32-byte head is read, even when its contents have problems; -1 leaves *out at
// its defaults.
int db_header_info(const char* name, DbfHeadInfo* out) {
    *out = DbfHeadInfo{};
    const std::string path = db_file_path(name, ".DBF");
    if (path.empty()) return -1;
    FileHandle fd(plat_open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char head[32];
    if (fd < 0 || !dbi::read_at(fd, head, 32, 0)) return -1;
    dbi::DbfHeader h;
    dbi::dbf_decode_head(head, dbi::file_size(fd), &h);
    db_decode_head(head, out);
    if (h.hdrlen > 32) {
        std::vector<unsigned char> hd(size_t(h.hdrlen));
        // A header length past the file's end fails this read, and stored_types then stays empty
        // while the head's values are still returned.
        if (dbi::read_at(fd, hd.data(), hd.size(), 0)) {
            dbi::dbf_decode_fields(hd.data(), &h);
            for (const dbi::DbfField& f : h.fields)
                out->stored_types.push_back(char(f.stored_type));
        }
    }
    return 0;
}
