// Language-driver ids and code page conversion through iconv (glibc).
#include "codepage.h"

#include <cerrno>
#include <cstring>

#include "csv.h"

namespace {

struct Driver {
    int id;
    const char* name; // as dbutil names it; iconv takes it upper case
};

// The language-driver ids of dBASE IV and later, FoxPro and Visual FoxPro
// for the code pages a table may be in. The first row of a code page is
// the id dbutil writes when it is set.
const Driver kDrivers[] = {
    {0x01, "cp437"},  {0x02, "cp850"},  {0x03, "cp1252"}, {0x64, "cp852"},  {0x65, "cp866"},
    {0x66, "cp865"},  {0x67, "cp861"},  {0x6A, "cp737"},  {0x6B, "cp857"},  {0xC8, "cp1250"},
    {0xC9, "cp1251"}, {0xCA, "cp1254"}, {0xCB, "cp1253"}, {0xCC, "cp1257"}, {0x57, "cp1252"},
    {0x26, "cp866"},  {0x1F, "cp852"},  {0x09, "cp437"},  {0x0A, "cp850"},  {0x0B, "cp437"},
};

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

} // namespace

const char* codepage_of_driver(int id) {
    for (const Driver& d : kDrivers)
        if (d.id == id) return d.name;
    return nullptr;
}

std::string codepage_name(const std::string& typed) {
    std::string s = lower(typed);
    if (s == "utf8") s = "utf-8";
    if (s == "latin1" || s == "latin-1" || s == "iso8859-1" || s == "iso88591") s = "iso-8859-1";
    if (s.rfind("ibm", 0) == 0) s = "cp" + s.substr(3);
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) s = "cp" + s;
    if (s.empty()) return "";
    iconv_t cd = iconv_open("UTF-8", upper(s).c_str());
    if (cd == (iconv_t)-1) return "";
    iconv_close(cd);
    return s;
}

int driver_of_codepage(const std::string& name) {
    std::string s = codepage_name(name);
    for (const Driver& d : kDrivers)
        if (s == d.name) return d.id;
    return -1;
}

const char* codepage_list() {
    return "cp437, cp850, cp852, cp866, cp1250, cp1251, cp1252, iso-8859-1, utf-8";
}

Transcoder::~Transcoder() {
    if (cd_ != (iconv_t)-1) iconv_close(cd_);
}

bool Transcoder::open(const std::string& from, const std::string& to, bool replace) {
    from_ = from;
    to_ = to;
    replace_ = replace;
    identity_ = from == to;
    cp437_utf8_ = from == "cp437" && to == "utf-8";
    if (identity_ || cp437_utf8_) return true;
    cd_ = iconv_open(upper(to).c_str(), upper(from).c_str());
    return cd_ != (iconv_t)-1;
}

bool Transcoder::run(const std::string& in, std::string* out, std::string* bad) {
    if (identity_) {
        *out = in;
        return true;
    }
    if (cp437_utf8_) {
        // Every byte of code page 437 has its character: the table the
        // terminal draws them with, without a call per field.
        *out = cp437_to_utf8(in);
        return true;
    }
    out->clear();
    out->resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out->data();
    size_t room = out->size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (left > 0) {
        if (iconv(cd_, &src, &left, &dst, &room) != (size_t)-1) break;
        if (errno == E2BIG) {
            size_t used = size_t(dst - out->data());
            out->resize(out->size() * 2);
            dst = out->data() + used;
            room = out->size() - used;
            continue;
        }
        // EILSEQ: a character the target has no place for, or a byte the
        // source does not define; EINVAL: a sequence cut short at the end.
        size_t n = 1;
        if (from_ == "utf-8") {
            unsigned char c = (unsigned char)*src;
            n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (n > left) n = left;
        }
        if (!replace_) {
            *bad = std::string(src, n);
            return false;
        }
        if (room < 1) {
            size_t used = size_t(dst - out->data());
            out->resize(out->size() * 2);
            dst = out->data() + used;
            room = out->size() - used;
        }
        *dst++ = '?';
        --room;
        src += n;
        left -= n;
        ++replaced_;
    }
    out->resize(size_t(dst - out->data()));
    return true;
}
