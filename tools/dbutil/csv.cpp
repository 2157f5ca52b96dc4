// CSV fields and records (RFC 4180: comma separated, CRLF or LF line ends,
// double quotes around fields that need them, "" for a quote inside), and
// the UTF-8 form of code page 437 text.
#include "csv.h"

#include "platform/cp437.h"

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

bool csv_get(std::FILE* in, std::vector<std::string>* fields, std::string* error, long* line,
             const CsvLimits& limits) {
    error->clear();
    int c = getc_unlocked(in);
    if (c == EOF) {
        fields->clear();
        return false;
    }
    ++*line;
    // The fields' strings are reused from record to record (their space
    // kept), the field being read swapped into its place when it ends.
    size_t nf = 0;
    std::string cur;
    auto end_field = [&] {
        if (nf < fields->size())
            (*fields)[nf].swap(cur);
        else
            fields->push_back(std::move(cur));
        ++nf;
        cur.clear();
    };
    auto end_record = [&] {
        end_field();
        fields->resize(nf);
        return true;
    };
    bool quoted = false, was_quoted = false;
    for (;; c = getc_unlocked(in)) {
        if (cur.size() >= limits.field_bytes) {
            *error = "field " + std::to_string(nf + 1) + " is longer than " +
                     std::to_string(limits.field_bytes) + " bytes, more than the table can hold";
            return end_record();
        }
        if (quoted) {
            if (c == EOF) {
                *error = "a quoted field is not closed";
                return end_record();
            }
            if (c == '"') {
                int d = getc_unlocked(in);
                if (d == '"') {
                    cur.push_back('"');
                    continue;
                }
                quoted = false;
                c = d;
                // fall through to the unquoted handling of c
            } else {
                if (c == '\n') ++*line;
                cur.push_back(char(c));
                continue;
            }
        }
        if (c == EOF || c == '\n') {
            if (!cur.empty() && cur.back() == '\r' && !was_quoted) cur.pop_back();
            return end_record();
        }
        if (c == '\r') {
            int d = getc_unlocked(in);
            if (d == '\n' || d == EOF) return end_record();
            std::ungetc(d, in);
            cur.push_back('\r');
            continue;
        }
        if (c == limits.delimiter) {
            if (nf + 1 >= limits.fields) {
                *error = "more than " + std::to_string(limits.fields) + " fields";
                return end_record();
            }
            end_field();
            was_quoted = false;
            continue;
        }
        if (c == '"' && cur.empty() && !was_quoted) {
            quoted = was_quoted = true;
            continue;
        }
        if (was_quoted) {
            *error = "text after a closing quote";
        }
        cur.push_back(char(c));
    }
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
