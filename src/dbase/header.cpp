// Decoding the .DBF header: the 32-byte head and the field descriptors.
#include <cstring>

#include "dbase/internal.h"

namespace dbi {

namespace {

char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
}

void add(DbfHeader* h, DbfProblem::Kind k, int field = -1, long long found = 0,
         long long limit = 0) {
    h->problems.push_back(DbfProblem{k, field, found, limit});
}

} // namespace

void dbf_decode_head(const unsigned char* h, long long size, DbfHeader* out) {
    out->version = h[0];
    out->count = get32(h + 4);
    out->hdrlen = get16(h + 8);
    out->reclen = get16(h + 10);
    out->generation = get16(h + 12);
    out->language = h[29];
    if ((h[0] & 7) != 3) add(out, DbfProblem::BadVersion, -1, h[0]);
    if (out->hdrlen > size) add(out, DbfProblem::HeaderPastFile, -1, out->hdrlen, size);
    if (out->hdrlen < 65) add(out, DbfProblem::HeaderTooShort, -1, out->hdrlen);
    if (out->reclen < 2) add(out, DbfProblem::RecordTooShort, -1, out->reclen);
}

void dbf_decode_fields(const unsigned char* hd, DbfHeader* out) {
    using P = DbfProblem;
    int pos = 32, offset = 1;
    out->terminated = false;
    while (pos < out->hdrlen) {
        if (hd[pos] == 0x0D) {
            out->terminated = true;
            break;
        }
        if (pos + 32 > out->hdrlen) break;
        const unsigned char* d = hd + pos;
        DbfField df;
        Field& f = df.field;
        df.name_len = strnlen(reinterpret_cast<const char*>(d), 11);
        df.stored_type = d[11];
        for (size_t i = 0; i < df.name_len; ++i) f.name += upper(d[i]);
        f.type = upper(d[11]);
        if (f.type == 'F') f.type = 'N'; // dBASE IV's float, stored as N is
        f.len = f.type == 'C' ? d[16] + 256 * d[17] : d[16];
        f.dec = f.type == 'N' ? d[17] : 0;
        const int i = int(out->fields.size());
        if (df.name_len == 0 || df.name_len > 10) add(out, P::BadName, i, (long long)df.name_len);
        if (f.type == 0 || std::strchr("CNDLM", f.type) == nullptr) add(out, P::UnknownType, i);
        if (f.len < 1) add(out, P::ZeroWidth, i);
        if ((f.type == 'D' && f.len != 8) || (f.type == 'L' && f.len != 1) ||
            (f.type == 'M' && f.len != 10))
            add(out, P::WrongWidth, i, f.len);
        if (f.type == 'N' && f.dec > 0 && f.dec >= f.len) add(out, P::TooManyDecimals, i);
        f.offset = offset;
        offset += f.len;
        out->fields.push_back(std::move(df));
        pos += 32;
    }
    if (!out->terminated) add(out, P::NoTerminator);
    else if (out->fields.empty()) add(out, P::NoFields);
    else if (offset != out->reclen) add(out, P::RecordLength, -1, out->reclen, offset);
}

bool dbf_has(const DbfHeader& h, DbfProblem::Kind kind, int field) {
    for (const DbfProblem& p : h.problems)
        if (p.kind == kind && (field < 0 || p.field == field)) return true;
    return false;
}

} // namespace dbi
