// CSV fields and records (RFC 4180: comma separated, CRLF or LF line ends,
// double quotes around fields that need them, "" for a quote inside), and
// the UTF-8 form of code page 437 text.
#include "csv.h"

#include <cstring>

#include "platform/cp437.h"

// Writes and reads CSV records and converts their text between code page 437 and UTF-8. The CSV
// half works on raw bytes and never converts, so callers pair the two: convert then csv_put on the
// way out, csv_get then convert on the way in. A value is quoted for an outer blank as well as for
// the characters CSV reserves. No state is kept between calls beyond the stream position and the
// caller's line count.
void csv_put(std::string* line, const std::string& value, bool first) {
    if (!first) line->push_back(',');
    bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                 (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quote) {
        *line += value;
        return;
    }
    line->push_back('"');
    for (char c : value) {
        if (c == '"') line->push_back('"');
        line->push_back(c);
    }
    line->push_back('"');
}

namespace {

// Where the first of b[i..limit) that is the delimiter, a LF or a CR lies
// (limit when none is): eight bytes at a time, each of the three looked for
// in a word as a zero byte of its XOR with the word (the lowest marked byte
// is the first such; marks above it may be false).
size_t plain_run(const char* b, size_t i, size_t limit, char delim) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const uint64_t d = kOnes * (unsigned char)delim, lf = kOnes * '\n', cr = kOnes * '\r';
    auto zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    for (; i + 8 <= limit; i += 8) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        if (const uint64_t m = zero(w ^ d) | zero(w ^ lf) | zero(w ^ cr))
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return i + size_t(__builtin_clzll(m) / 8);
#else
            return i + size_t(__builtin_ctzll(m) / 8);
#endif
    }
    while (i < limit && b[i] != delim && b[i] != '\n' && b[i] != '\r')
        ++i;
    return i;
}

} // namespace

CsvReader::CsvReader(std::FILE* in, const CsvLimits& limits)
    : in_(in), limits_(limits), buf_(size_t(1) << 20) {
    const long at = std::ftell(in);
    base_ = at > 0 ? at : 0;
}

bool CsvReader::rewind() {
    if (std::fseek(in_, 0, SEEK_SET) != 0) return false;
    pos_ = len_ = 0;
    base_ = 0;
    eof_ = false;
    return true;
}

// Moves the bytes not yet parsed to the front (the buffer doubled when they
// fill it) and reads more after them; false at the end of the file.
bool CsvReader::fill() {
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        base_ += (long long)pos_;
        len_ -= pos_;
        pos_ = 0;
    }
    if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
    const size_t n = std::fread(buf_.data() + len_, 1, buf_.size() - len_, in_);
    len_ += n;
    if (n == 0) eof_ = true;
    return n > 0;
}

// Parses the record at pos_ into spans_, or says that it runs past the
// bytes held (kMore: read more, then parse it again from its start).
// Fields end at the delimiter; records at LF, CR LF, a CR at the end of the
// file or the end itself. A field that starts with a quote runs to the
// closing quote ("" inside stands for one); anything after the closing
// quote is kept but is an error, as are a quote never closed and a field
// or record past the limits.
CsvReader::Step CsvReader::parse(std::string* error, long* lines) {
    spans_n_ = 0;
    arena_.clear();
    error->clear();
    *lines = 1;
    const char* b = buf_.data();
    const char delim = limits_.delimiter;
    size_t i = pos_;
    auto too_long = [&] {
        *error = "field " + std::to_string(spans_n_ + 1) + " is longer than " +
                 std::to_string(limits_.field_bytes) + " bytes, more than the table can hold";
    };
    auto too_many = [&] { *error = "more than " + std::to_string(limits_.fields) + " fields"; };
    for (;;) {
        // One field from i; it ends the record (end_ past what ends it) or
        // is followed by a delimiter (i past it).
        size_t start = i;
        bool in_buffer = true;
        bool ends_record = false;
        size_t stop = i; // the field's bytes end here (unquoted)
        if (i < len_ && b[i] == '"') {
            in_buffer = false;
            start = arena_.size();
            ++i;
            for (;;) { // inside the quotes
                if (arena_.size() - start >= limits_.field_bytes) {
                    too_long();
                    add_span({false, start, arena_.size() - start});
                    end_ = std::min(i + 1, len_);
                    return kDone;
                }
                if (i == len_) {
                    if (!eof_) return kMore;
                    *error = "a quoted field is not closed";
                    add_span({false, start, arena_.size() - start});
                    end_ = i;
                    return kDone;
                }
                if (b[i] == '"') {
                    if (i + 1 == len_ && !eof_) return kMore;
                    if (i + 1 < len_ && b[i + 1] == '"') {
                        arena_.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (b[i] == '\n') ++*lines;
                arena_.push_back(b[i++]);
            }
        }
        // Unquoted bytes: the field itself, or what follows a closing quote.
        const size_t first = i;
        for (;;) {
            if (in_buffer) {
                // Past the bytes that neither end the field nor run it past
                // its limit at once; what stops there is seen to below.
                const size_t room = len_ - start;
                const size_t limit =
                    limits_.field_bytes < room ? start + limits_.field_bytes : len_;
                i = plain_run(b, i, limit, delim);
            }
            const size_t have = in_buffer ? i - start : arena_.size() - start + (i - first);
            if (have >= limits_.field_bytes) {
                if (!in_buffer) arena_.append(b + first, i - first);
                too_long();
                add_span({in_buffer, start, in_buffer ? i - start : arena_.size() - start});
                end_ = std::min(i + 1, len_);
                return kDone;
            }
            if (i == len_) {
                if (!eof_) return kMore;
                stop = i;
                ends_record = true;
                end_ = i;
                break;
            }
            const char c = b[i];
            if (c == '\n') {
                stop = i;
                ends_record = true;
                end_ = i + 1;
                break;
            }
            if (c == '\r') {
                if (i + 1 == len_ && !eof_) return kMore;
                if (i + 1 == len_ || b[i + 1] == '\n') {
                    stop = i;
                    ends_record = true;
                    end_ = i + 1 == len_ ? i + 1 : i + 2;
                    break;
                }
            } else if (c == delim) {
                stop = i;
                break;
            } else if (!in_buffer) {
                *error = "text after a closing quote";
            }
            ++i;
        }
        if (in_buffer) {
            add_span({true, start, stop - start});
        } else {
            arena_.append(b + first, stop - first);
            add_span({false, start, arena_.size() - start});
        }
        if (ends_record) return kDone;
        if (spans_n_ >= limits_.fields) {
            too_many();
            end_ = i + 1;
            return kDone;
        }
        i = stop + 1;
    }
}

bool CsvReader::next(std::vector<std::string_view>* fields, std::string* error, long* line) {
    error->clear();
    if (pos_ == len_ && (eof_ || !fill()) && pos_ == len_) {
        fields->clear();
        return false;
    }
    long lines = 0;
    while (parse(error, &lines) == kMore)
        fill();
    *line += lines;
    fields->resize(spans_n_);
    for (size_t k = 0; k < spans_n_; ++k) {
        const Span& s = spans_[k];
        (*fields)[k] = s.unquoted ? std::string_view(buf_.data() + s.at, s.len)
                                  : std::string_view(arena_.data() + s.at, s.len);
    }
    pos_ = end_;
    return true;
}

bool CsvReader::next(std::vector<std::string>* fields, std::string* error, long* line) {
    std::vector<std::string_view> views;
    const bool got = next(&views, error, line);
    fields->assign(views.begin(), views.end());
    return got;
}

std::string cp437_to_utf8(const std::string& s) {
    // Control bytes are not drawn here: they stay the bytes they are.
    return plat_cp437_to_utf8(s, kPlatCp437Controls);
}

bool utf8_to_cp437(const std::string& s, std::string* out, std::string* bad) {
    out->clear();
    for (std::string_view rest = s; !rest.empty();) {
        const Utf8Char u = plat_utf8_decode(rest);
        if (u.length == 0) {
            *bad = "a byte that is not UTF-8";
            return false;
        }
        if (u.code == 0xFFFD && rest.substr(0, 3) != "\xEF\xBF\xBD") {
            *bad = "a sequence that is not UTF-8 (an overlong form, a surrogate or past U+10FFFF)";
            return false;
        }
        if (u.length < 0) {
            *bad = "a cut UTF-8 sequence";
            return false;
        }
        const auto n = static_cast<size_t>(u.length);
        const int b = u.code < 0x80 ? int(u.code) : plat_unicode_to_cp437(u.code);
        if (b < 0) {
            *bad = std::string(rest.substr(0, n)) + " has no code page 437 character";
            return false;
        }
        out->push_back(char(b));
        rest.remove_prefix(n);
    }
    return true;
}
