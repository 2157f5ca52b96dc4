// Typed cells from stored field bytes.
#include "record.h"

#include <cmath>
#include <cstdlib>

#include "dbase/dbase.h"

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

} // namespace

bool number_text(const std::string& stored, std::string* out) {
    std::string t = trim(stored);
    out->clear();
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        if (t[i] == '-') out->push_back('-');
        ++i;
    }
    std::string ip, fp;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ip.push_back(t[i++]);
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            fp.push_back(t[i++]);
    }
    if (i != t.size() || ip.size() + fp.size() == 0) return false;
    *out += ip.empty() ? "0" : ip;
    if (!fp.empty()) *out += "." + fp;
    return true;
}

void cell_from_stored(const Field& f, const std::string& raw, Cell* out) {
    out->integer = false;
    switch (f.type) {
    case 'N':
    case 'F': {
        std::string t = trim(raw);
        if (t.empty()) {
            out->kind = Cell::Null;
            return;
        }
        if (!number_text(t, &out->text)) {
            out->kind = Cell::Lost;
            out->text = t;
            return;
        }
        out->kind = Cell::Number;
        out->number = std::strtod(out->text.c_str(), nullptr);
        out->integer = out->text.find('.') == std::string::npos && std::fabs(out->number) < 9e18;
        if (out->integer) out->number = double(std::strtoll(out->text.c_str(), nullptr, 10));
        return;
    }
    case 'D': {
        std::string t = trim(raw);
        if (t.empty() || t == "00000000") {
            out->kind = Cell::Null;
            return;
        }
        out->text = t;
        out->kind = t.size() == 8 && db_date_valid(t.c_str()) == 1 ? Cell::Date : Cell::Lost;
        return;
    }
    case 'L': {
        char c = raw.empty() ? ' ' : raw[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') {
            out->kind = Cell::Bool;
            out->number = 1;
        } else if (c == 'F' || c == 'f' || c == 'N' || c == 'n') {
            out->kind = Cell::Bool;
            out->number = 0;
        } else {
            out->kind = Cell::Null;
        }
        return;
    }
    default: {
        // Text keeps its leading blanks and loses the trailing blanks (and
        // the NULs some writers pad with).
        size_t e = raw.find_last_not_of(std::string(" \0", 2));
        out->kind = Cell::Text;
        out->text = e == std::string::npos ? "" : raw.substr(0, e + 1);
    }
    }
}
