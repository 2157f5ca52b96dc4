// Readings of CSV files from other programs for dbutil import.
#include "import_options.h"

#include <cctype>
#include <cstring>

namespace {

// Text of blanks alone returns "" early, because substr called with npos as its start would throw.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Works on its own copy. The cast to unsigned char is needed because toupper is undefined for
// negative values, which bytes past ASCII can be where char is signed.
std::string upper(std::string s) {
    for (auto& c : s)
        c = char(std::toupper((unsigned char)c));
    return s;
}

// False for "", so a date with an empty part, such as "1//2024", is not taken as digits.
bool digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

const char* delimiter_word(char d) {
    return d == '\t' ? "tab" : d == ';' ? "';'" : "','";
}

} // namespace

int parse_import_options(int argc, char** argv, ImportOptions* o) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and moves it onto the value, so the loop does not read the value
        // as an argument of its own. Whatever follows is taken, even text starting with "--".
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "dbutil import: no value after \"%s\"\n", a.c_str());
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--replace") {
            o->replace = true;
        } else if (a == "--replace-unmappable") {
            o->replace_unmappable = true;
        } else if (a == "--encoding" || a == "--table-encoding") {
            if (!value(&v)) return 2;
            // What codepage_name returns is stored, not the text typed; import_transcoder compares
            // it with "utf-8" and "cp437".
            std::string cp = codepage_name(v);
            if (cp.empty()) {
                std::fprintf(stderr, "dbutil import: unknown code page \"%s\" (known: %s)\n",
                             v.c_str(), codepage_list());
                return 2;
            }
            (a == "--encoding" ? o->encoding : o->table_encoding) = cp;
        } else if (a == "--delimiter") {
            if (!value(&v)) return 2;
            // A tab can be given as the word, as a real tab, or as a backslash and t, which many
            // shells pass on as two characters.
            if (v == "," || v == ";")
                o->delimiter = v[0];
            else if (v == "tab" || v == "\t" || v == "\\t")
                o->delimiter = '\t';
            else {
                std::fprintf(stderr, "dbutil import: the delimiter is , ; or tab, not \"%s\"\n",
                             v.c_str());
                return 2;
            }
        } else if (a == "--date-order") {
            if (!value(&v)) return 2;
            if (v != "dmy" && v != "mdy") {
                std::fprintf(stderr, "dbutil import: --date-order takes dmy or mdy, not \"%s\"\n",
                             v.c_str());
                return 2;
            }
            o->date_order = v[0];
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "dbutil import: unknown argument \"%s\"\n", a.c_str());
            return 2;
        } else {
            o->args.push_back(argv[i]);
        }
    }
    return 0;
}

// Only delimiters outside quotes count, and a line break inside quotes does not end the header. A
// doubled quote flips the state twice and so changes nothing.
char detect_delimiter(std::FILE* in) {
    long commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    std::fseek(in, 0, SEEK_SET);
    // A tie with commas goes to the comma, and one between semicolons and tabs to the semicolon: 2
    // semicolons, 2 tabs and 1 comma give ';'.
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

std::string header_field_name(const std::string& name) {
    std::string n = upper(trim(name));
    // "NAME,C,20" or "AMOUNT,N,9,2": a type letter and digits after the name.
    size_t comma = n.find(',');
    if (comma != std::string::npos) {
        // For "AMOUNT,N,9,2" rest is "N,9,2" and sizes is "9,2"; both parts are digits, so AMOUNT
        // is left. "NAME,CITY" fails at rest[1] and stays whole, for no_such_column to explain.
        std::string rest = n.substr(comma + 1);
        bool typed = rest.size() >= 3 && std::strchr("CNDLMF", rest[0]) && rest[1] == ',';
        if (typed) {
            std::string sizes = rest.substr(2);
            size_t c2 = sizes.find(',');
            typed = digits(sizes.substr(0, c2)) &&
                    (c2 == std::string::npos || digits(sizes.substr(c2 + 1)));
        }
        if (typed) n = trim(n.substr(0, comma));
    }
    return n;
}

std::string no_such_column(const std::string& name, const std::string& table, char delimiter) {
    for (char d : {';', '\t', ','})
        if (d != delimiter && name.find(d) != std::string::npos)
            return "no column named " + name.substr(0, name.find(d)) +
                   " (the columns are separated by " + delimiter_word(d) + "? use --delimiter " +
                   (d == '\t' ? "tab" : delimiter_word(d)) + ")";
    return "no column named " + name + " in " + table;
}

// Checks the form only, not the calendar: "20241399" passes here, and the caller must still test
// for a real day, as put_field does with is_dtos_date.
bool import_date(const std::string& text, char order, std::string* dtos, std::string* why) {
    why->clear();
    const std::string t = trim(text);
    if (t.empty()) {
        dtos->clear();
        return true;
    }
    if (t.size() == 8 && digits(t)) {
        *dtos = t;
        return true;
    }
    if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(t.substr(0, 4)) &&
        digits(t.substr(5, 2)) && digits(t.substr(8, 2))) {
        *dtos = t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
        return true;
    }
    // D/M/YYYY or M/D/YYYY, one or two digits for the day and the month.
    size_t s1 = t.find('/'), s2 = s1 == std::string::npos ? s1 : t.find('/', s1 + 1);
    if (s2 != std::string::npos && t.find('/', s2 + 1) == std::string::npos) {
        std::string a = t.substr(0, s1), b = t.substr(s1 + 1, s2 - s1 - 1), y = t.substr(s2 + 1);
        if (digits(a) && digits(b) && digits(y) && a.size() <= 2 && b.size() <= 2 &&
            y.size() == 4) {
            // Asked only once the text has the full slash form, so the hint appears just where a
            // date order would let it be read.
            if (!order) {
                *why = "give --date-order dmy or mdy for dates with slashes";
                return false;
            }
            // "3/12/2024" gives 20241203 with 'd' and 20240312 with 'm'; one-digit parts get a
            // leading zero.
            std::string d = order == 'd' ? a : b, m = order == 'd' ? b : a;
            *dtos = y + (m.size() == 1 ? "0" : "") + m + (d.size() == 1 ? "0" : "") + d;
            return true;
        }
    }
    return false;
}

char import_logical(const std::string& text) {
    const std::string t = upper(trim(text));
    if (t.empty() || t == "?") return '?';
    if (t == "T" || t == "Y" || t == "TRUE" || t == "YES" || t == "1") return 'T';
    if (t == "F" || t == "N" || t == "FALSE" || t == "NO" || t == "0") return 'F';
    return 0;
}

// check_rows calls this again for each converting thread, so that none shares a Transcoder with
// another.
std::unique_ptr<Transcoder> import_transcoder(const ImportOptions& o, int driver) {
    std::string table = o.table_encoding;
    if (table.empty()) {
        const char* cp = codepage_of_driver(driver);
        table = cp ? cp : "cp437";
    }
    // With --replace-unmappable a Transcoder is made even for the default pair, since the count of
    // replaced characters is kept in it.
    if (o.encoding == "utf-8" && table == "cp437" && !o.replace_unmappable) return nullptr;
    auto tc = std::make_unique<Transcoder>();
    if (!tc->open(o.encoding, table, o.replace_unmappable)) return nullptr;
    return tc;
}
