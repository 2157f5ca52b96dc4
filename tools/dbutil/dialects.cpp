// FoxPro, Visual FoxPro and dBASE IV tables read for info, check and export.
//
// The file as these programs write it:
//  - header bytes 0 version, 1-3 last update (year - 1900, month, day),
//    4-7 record count, 8-9 header length, 10-11 record length, 29 language
//    driver; 32-byte field descriptors from byte 32 up to a 0Dh (Visual
//    FoxPro follows it with 263 bytes of database back-link, so the header
//    length, not the descriptors, says where the records start);
//  - a descriptor: 0-10 name, 11 type, 16 length (a C field's length is the
//    16-bit word at 16-17), 17 decimals, 18 Visual FoxPro's flags (02h the
//    field may be null, 01h a system field such as _NullFlags);
//  - records: a deletion flag (* deleted) and the fields in order;
//  - Visual FoxPro's binary fields: I a 32-bit integer, Y a 64-bit integer
//    of ten-thousandths, B an IEEE double, T a 32-bit Julian day and the
//    32-bit milliseconds since midnight, all little-endian; a memo field
//    of 4 bytes holds its block number as such an integer, one of 10 as
//    digits;
//  - the null flags: one bit per field that may be null, in field order,
//    from the lowest bit of _NullFlags's first byte; set means null;
//  - .FPT: big-endian numbers; header bytes 6-7 the block size; a memo at
//    its block: 4 bytes its kind (1 text), 4 its length, then the bytes;
//  - dBASE IV .DBT: header bytes 20-21 the block size (512 when 0); a memo
//    at its block: FFh FFh 08h 00h, a little-endian length counting these
//    8 bytes, then the text. (A dBASE III memo, ended by 1Ah 1Ah, is read
//    too, should one be found there.)
#include "dialects.h"

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codepage.h"
#include "commands.h"
#include "progress.h"
#include "dbase/dbase.h"
#include "platform/clock.h"
#include "platform/date.h"

namespace {

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
uint16_t be16(const unsigned char* p) {
    return uint16_t(p[1] | p[0] << 8);
}

bool is_dialect(int v) {
    return v == 0x30 || v == 0x31 || v == 0xF5 || v == 0x8B;
}
bool is_visual(int v) {
    return v == 0x30 || v == 0x31;
}

std::string read_file(const std::string& path, bool* ok) {
    std::string s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    *ok = f != nullptr;
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    *ok = !std::ferror(f);
    std::fclose(f);
    return s;
}

// The memo file beside a table: its name with ext, in any case.
std::string memo_path(const std::string& table, const char* ext) {
    const size_t slash = table.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : table.substr(0, slash);
    std::string base = table.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find_last_of('.'));
    const std::string want = base + ext;
    DIR* d = ::opendir(dir.c_str());
    std::string found;
    if (d) {
        while (dirent* e = ::readdir(d))
            if (::strcasecmp(e->d_name, want.c_str()) == 0 && (found.empty() || want == e->d_name))
                found = e->d_name;
        ::closedir(d);
    }
    if (found.empty()) return "";
    return slash == std::string::npos ? found : dir + "/" + found;
}

struct DField {
    Field f;
    int offset = 0;       // in the record, the flag at 0
    int null_bit = -1;    // its bit in _NullFlags, -1 none
    bool skipped = false; // general, picture, binary: no text
};

// A table of one of the dialects, read whole into memory: such tables
// come from old programs and are small.
struct Dialect {
    std::string path, name, memo_file;
    std::string data, memo;
    bool have_memo = false;
    int version = 0, driver = 0;
    uint32_t count = 0;
    int hdrlen = 0, reclen = 0, year = 0, month = 0, day = 0;
    int memo_block = 512;
    std::vector<DField> fields;
    int nullflags = -1; // offset of _NullFlags in the record, -1 none
    int nullflag_bytes = 0;
    std::vector<std::string> problems; // what makes the file unsound

    bool load(const std::string& table);
    const unsigned char* record(uint32_t i) const {
        return (const unsigned char*)data.data() + hdrlen + size_t(i) * size_t(reclen);
    }
    uint32_t whole_records() const {
        if (reclen <= 0 || data.size() < size_t(hdrlen)) return 0;
        return uint32_t(std::min<size_t>(count, (data.size() - size_t(hdrlen)) / size_t(reclen)));
    }
    // The memo of block n: false with *why when it cannot be read.
    bool memo_text(uint32_t n, std::string* out, std::string* why) const;
    // The value of field i of record r.
    bool cell(uint32_t r, const DField& d, Cell* out, std::string* why) const;
};

bool Dialect::load(const std::string& table) {
    path = db_file_path(table.c_str(), ".DBF");
    name = db_file_name(table.c_str(), ".DBF");
    bool ok;
    data = read_file(path, &ok);
    if (!ok || data.size() < 32) {
        problems.push_back(name + ": too short to be a table");
        return false;
    }
    const unsigned char* h = (const unsigned char*)data.data();
    // The head is laid out as a dBASE III PLUS table's.
    DbfHeadInfo head;
    db_decode_head(h, &head);
    version = head.version;
    year = head.year;
    month = head.month;
    day = head.day;
    count = uint32_t(head.count);
    hdrlen = head.header_length;
    reclen = head.record_length;
    driver = head.language;
    if (size_t(hdrlen) > data.size()) {
        problems.push_back(name + ": the header length " + std::to_string(hdrlen) +
                           " is past the end of the file");
        return false;
    }
    int offset = 1, bit = 0;
    bool ended = false, fatal = false;
    for (size_t at = 32; at + 1 <= size_t(hdrlen); at += 32) {
        if (h[at] == 0x0D) {
            ended = true;
            break;
        }
        if (at + 32 > size_t(hdrlen)) break;
        const unsigned char* d = h + at;
        DField f;
        char nm[12] = {};
        std::memcpy(nm, d, 11);
        f.f.name = nm;
        for (auto& c : f.f.name)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        f.f.type = char(d[11] >= 'a' && d[11] <= 'z' ? d[11] - 32 : d[11]);
        f.f.len = f.f.type == 'C' ? le16(d + 16) : d[16];
        f.f.dec = f.f.type == 'C' ? 0 : d[17];
        f.offset = offset;
        offset += f.f.len;
        const int flags = is_visual(version) ? d[18] : 0;
        if (f.f.type == '0' || (flags & 0x01)) {
            // A system field: _NullFlags holds the null bits.
            if (f.f.name == "_NULLFLAGS") {
                nullflags = f.offset;
                nullflag_bytes = f.f.len;
            }
            continue;
        }
        if (flags & 0x02) f.null_bit = bit++;
        const char t = f.f.type;
        const bool binary_b = t == 'B' && !is_visual(version);
        f.skipped = t == 'G' || t == 'P' || binary_b;
        static const char* const kTypes = "CNFDLMIYTBGP";
        if (!std::strchr(kTypes, t) || t == 0 || (!is_visual(version) && std::strchr("IYT", t))) {
            problems.push_back(name + ": field " + f.f.name + ": unknown type '" +
                               std::string(1, t) + "'");
            f.skipped = true;
        }
        const int fixed = t == 'D'                                                     ? 8
                          : t == 'L'                                                   ? 1
                          : (t == 'I')                                                 ? 4
                          : (t == 'Y' || t == 'T' || (t == 'B' && is_visual(version))) ? 8
                                                                                       : 0;
        if ((fixed && f.f.len != fixed) || f.f.len < 1 ||
            ((t == 'M' || t == 'G' || t == 'P' || binary_b) && f.f.len != 4 && f.f.len != 10)) {
            problems.push_back(name + ": field " + f.f.name + ": width " + std::to_string(f.f.len) +
                               " is wrong for its type");
            fatal = true;
        }
        fields.push_back(f);
    }
    if (!ended) problems.push_back(name + ": the field descriptors do not end with 0Dh");
    if (offset != reclen) {
        problems.push_back(name + ": the record length " + std::to_string(reclen) +
                           " is not that of the fields, " + std::to_string(offset));
        // Fields past the end of the record cannot be read.
        fatal = fatal || offset > reclen;
    }
    if (size_t(hdrlen) + size_t(count) * size_t(reclen) > data.size())
        problems.push_back(name + ": the header counts " + std::to_string(count) +
                           " records, the file holds " + std::to_string(whole_records()));
    bool memos = false;
    for (const DField& f : fields)
        memos = memos || f.f.type == 'M' || f.f.type == 'G' || f.f.type == 'P' ||
                (f.f.type == 'B' && !is_visual(version));
    if (memos) {
        const char* ext = version == 0x8B ? ".DBT" : ".FPT";
        memo_file = memo_path(path, ext);
        if (memo_file.empty()) {
            problems.push_back(name + ": the memo file " + name.substr(0, name.find_last_of('.')) +
                               ext + " is missing");
        } else {
            memo = read_file(memo_file, &have_memo);
            if (have_memo && memo.size() >= 22) {
                const unsigned char* m = (const unsigned char*)memo.data();
                memo_block = version == 0x8B ? le16(m + 20) : be16(m + 6);
                if (memo_block == 0) memo_block = version == 0x8B ? 512 : 64;
            } else if (have_memo) {
                problems.push_back(memo_file + ": too short to be a memo file");
                have_memo = false;
            }
        }
    }
    return !fatal;
}

bool Dialect::memo_text(uint32_t n, std::string* out, std::string* why) const {
    out->clear();
    if (n == 0) return true;
    if (!have_memo) {
        *why = "its memo file cannot be read";
        return false;
    }
    const size_t at = size_t(n) * size_t(memo_block);
    const unsigned char* m = (const unsigned char*)memo.data();
    if (at + 8 > memo.size()) {
        *why = "names block " + std::to_string(n) + ", outside the memo file";
        return false;
    }
    if (version == 0x8B) {
        if (m[at] == 0xFF && m[at + 1] == 0xFF && m[at + 2] == 0x08 && m[at + 3] == 0x00) {
            const uint32_t len = le32(m + at + 4);
            if (len < 8 || at + len > memo.size()) {
                *why = "block " + std::to_string(n) + " has a length past the end of the memo file";
                return false;
            }
            out->assign(memo, at + 8, len - 8);
            return true;
        }
        // The dBASE III form: the text up to 1Ah 1Ah.
        const size_t end = memo.find("\x1a\x1a", at);
        out->assign(memo, at, (end == std::string::npos ? memo.size() : end) - at);
        return true;
    }
    const uint32_t len = be32(m + at + 4);
    if (at + 8 + size_t(len) > memo.size()) {
        *why = "block " + std::to_string(n) + " has a length past the end of the memo file";
        return false;
    }
    out->assign(memo, at + 8, len);
    return true;
}

// The shortest text that reads back as the same double.
std::string double_text(double v) {
    char b[40];
    for (int p = 1; p <= 17; ++p) {
        std::snprintf(b, sizeof b, "%.*g", p, v);
        if (std::strtod(b, nullptr) == v) break;
    }
    std::string s = b;
    // JSON and SQL want digits, not "inf" or "nan".
    return std::isfinite(v) ? s : "";
}

bool Dialect::cell(uint32_t r, const DField& d, Cell* out, std::string* why) const {
    const unsigned char* rec = record(r);
    const unsigned char* p = rec + d.offset;
    out->integer = false;
    if (d.null_bit >= 0 && nullflags >= 0 && d.null_bit / 8 < nullflag_bytes &&
        (rec[nullflags + d.null_bit / 8] >> (d.null_bit % 8) & 1)) {
        out->kind = Cell::Null;
        return true;
    }
    const std::string raw((const char*)p, size_t(d.f.len));
    switch (d.f.type) {
    case 'I': {
        const int32_t v = int32_t(le32(p));
        out->kind = Cell::Number;
        out->integer = true;
        out->number = v;
        out->text = std::to_string(v);
        return true;
    }
    case 'Y': {
        const int64_t v = int64_t(uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32);
        const uint64_t a = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        char b[40];
        std::snprintf(b, sizeof b, "%s%llu.%04llu", v < 0 ? "-" : "",
                      (unsigned long long)(a / 10000), (unsigned long long)(a % 10000));
        out->kind = Cell::Number;
        out->text = b;
        out->number = std::strtod(b, nullptr);
        return true;
    }
    case 'B': {
        double v;
        std::memcpy(&v, p, 8);
        out->text = double_text(v);
        out->kind = out->text.empty() ? Cell::Null : Cell::Number;
        out->number = v;
        return true;
    }
    case 'T': {
        const uint32_t jd = le32(p), ms = le32(p + 4);
        char date[8];
        if (jd == 0 || !plat_day_date(double(jd), date) || ms >= 86400000u) {
            out->kind = jd == 0 && ms == 0 ? Cell::Null : Cell::Lost;
            out->text = jd == 0 && ms == 0 ? "" : "day " + std::to_string(jd);
            return true;
        }
        char b[40];
        std::snprintf(b, sizeof b, "%.4s-%.2s-%.2s %02u:%02u:%02u", date, date + 4, date + 6,
                      ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u);
        out->kind = Cell::Timestamp;
        out->text = b;
        if (ms % 1000u) {
            std::snprintf(b, sizeof b, ".%03u", ms % 1000u);
            out->text += b;
        }
        return true;
    }
    case 'M': {
        uint32_t block = 0;
        if (d.f.len == 4) {
            block = le32(p);
        } else {
            const std::string t = raw.substr(0, raw.find_last_not_of(' ') + 1);
            const size_t b = t.find_first_not_of(' ');
            if (b != std::string::npos) {
                const std::string digits = t.substr(b);
                if (digits.find_first_not_of("0123456789") != std::string::npos) {
                    *why = "is not a memo block number";
                    return false;
                }
                block = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
            }
        }
        out->kind = Cell::Text;
        return memo_text(block, &out->text, why);
    }
    default:
        cell_from_stored(d.f, raw.data(), out);
        return true;
    }
}

class DialectSource : public RecordSource {
  public:
    explicit DialectSource(std::unique_ptr<Dialect> d) : d_(std::move(d)) {
        file = d_->name;
        driver = d_->driver;
        for (const DField& f : d_->fields)
            if (!f.skipped) {
                fields.push_back(f.f);
                kept_.push_back(&f);
            }
        total_ = d_->whole_records();
    }
    int next() override {
        if (next_ >= total_) return 0;
        at_ = next_++;
        progress_show("writing records", at_ + 1, total_);
        return 1;
    }
    bool deleted() const override { return d_->record(at_)[0] == '*'; }
    long recno() const override { return long(at_) + 1; }
    bool cell(int i, Cell* out) override {
        std::string why;
        if (d_->cell(at_, *kept_[size_t(i)], out, &why)) return true;
        progress_wipe();
        std::fprintf(stderr, "dbutil: %s record %ld: %s %s\n", file.c_str(), recno(),
                     kept_[size_t(i)]->f.name.c_str(), why.c_str());
        return false;
    }

  private:
    std::unique_ptr<Dialect> d_;
    std::vector<const DField*> kept_;
    uint32_t total_ = 0, next_ = 0, at_ = 0;
};

} // namespace

int dialect_of(const std::string& name) {
    const std::string path = db_file_path(name.c_str(), ".DBF");
    if (path.empty()) return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    const int v = std::fgetc(f);
    std::fclose(f);
    return is_dialect(v) ? v : 0;
}

const char* dialect_name(int version) {
    switch (version) {
    case 0x30:
    case 0x31:
        return "a Visual FoxPro table";
    case 0xF5:
        return "a FoxPro 2 table";
    case 0x8B:
        return "a dBASE IV table";
    default:
        return "a table of another program";
    }
}

std::unique_ptr<RecordSource> open_dialect(const std::string& name) {
    auto d = std::make_unique<Dialect>();
    if (!d->load(name)) {
        for (const auto& p : d->problems)
            std::fprintf(stderr, "dbutil: %s\n", p.c_str());
        return nullptr;
    }
    for (const DField& f : d->fields)
        if (f.skipped)
            std::fprintf(stderr, "dbutil: %s: field %s (type %c) holds no text; not written\n",
                         d->name.c_str(), f.f.name.c_str(), f.f.type);
    return std::make_unique<DialectSource>(std::move(d));
}

int dialect_info(const std::string& name) {
    Dialect d;
    if (!d.load(name)) {
        for (const auto& p : d.problems)
            std::fprintf(stderr, "dbutil: %s\n", p.c_str());
        return 1;
    }
    long deleted = 0;
    for (uint32_t i = 0; i < d.whole_records(); ++i)
        deleted += d.record(i)[0] == '*';
    std::printf("%s: %s, read only; %u records (%ld deleted), last updated %04d-%02d-%02d\n",
                d.name.c_str(), dialect_name(d.version) + 2, d.count, deleted,
                plat_full_year(d.year), d.month, d.day);
    std::printf("code page %s\n", codepage_description(d.driver).c_str());
    if (!d.memo_file.empty())
        std::printf("memo file %s\n",
                    d.memo_file.substr(d.memo_file.find_last_of('/') + 1).c_str());
    for (const DField& f : d.fields)
        std::printf("%-10s %c %5d %2d%s\n", f.f.name.c_str(), f.f.type, f.f.len, f.f.dec,
                    f.null_bit >= 0 ? " null" : "");
    return 0;
}

int dialect_check(const std::string& name, std::vector<std::string>* problems) {
    Dialect d;
    const bool loaded = d.load(name);
    *problems = d.problems;
    if (!loaded) return 1;
    for (uint32_t r = 0; r < d.whole_records(); ++r) {
        const unsigned char flag = d.record(r)[0];
        const std::string where = d.name + ": record " + std::to_string(r + 1) + ": ";
        if (flag != ' ' && flag != '*')
            problems->push_back(where + "deletion flag is neither blank nor *");
        for (const DField& f : d.fields) {
            if (f.skipped) continue;
            Cell c;
            std::string why;
            if (!d.cell(r, f, &c, &why))
                problems->push_back(where + f.f.name + " " + why);
            else if (c.kind == Cell::Lost)
                problems->push_back(where + f.f.name + " holds \"" + c.text + "\", which is no " +
                                    (f.f.type == 'D' || f.f.type == 'T' ? "date" : "number"));
            else if (f.f.type == 'L' && c.kind == Cell::Null) {
                const char l = char(d.record(r)[f.offset]);
                if (l != '?' && l != ' ' && l != 0)
                    problems->push_back(where + f.f.name + " holds '" + std::string(1, l) +
                                        "', which is no logical");
            }
        }
    }
    return problems->empty() ? 0 : 1;
}
