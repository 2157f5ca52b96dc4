// The figures of report lines as CSV rows.
#include "app/figures.h"

#include "platform/cp437.h"
#include "toolkit/c4.h"

namespace {

bool g_on = false;
// Set by the first failed write and cleared only by figures_begin, so one failure drops the later
// lines of that run.
bool g_failed = false;
FiguresWriter g_writer;

void emit(const std::string& line) {
    if (!g_on || g_failed) return;
    if (!g_writer.line(g_writer.context, line + "\r\n")) g_failed = true;
}

// Strips blanks only, not tabs; a string of nothing but blanks becomes empty.
std::string trimmed(std::string s) {
    const size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    const size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// An amount in full: 2 decimals in a width no value of a table reaches.
std::string two_decimals(double v) {
    return trimmed(c4double_text(v, 40, 2));
}

} // namespace

std::vector<Figure> FigureGroup::columns(bool with_name) const {
    // An unset group still fills its columns with blanks, so the values after it stay under their
    // headings.
    std::vector<Figure> out{set ? Figure::of_number(number) : Figure::none()};
    if (with_name) out.push_back(set ? Figure::of_text(name) : Figure::none());
    return out;
}

std::vector<Figure> figures_joined(std::vector<Figure> a, const std::vector<Figure>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void figures_begin(const FiguresWriter& writer) {
    // A writer whose `line` is null leaves the output off, so emit never calls a null pointer.
    g_on = writer.line != nullptr;
    g_failed = false;
    g_writer = writer;
}

void figures_end() {
    g_on = false;
    g_writer = FiguresWriter{};
}

bool figures_wanted() {
    // Stays true after a failed write: rows are still formatted, then dropped in emit.
    return g_on;
}

void csv_field(std::string* line, const std::string& value, bool first) {
    if (!first) line->push_back(',');
    // The empty() test guards front() and back(); an empty value is written as nothing, without
    // quotes. As an example, 5" pipe becomes "5"" pipe".
    const bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quote) {
        *line += value;
        return;
    }
    *line += '"';
    for (char c : value) {
        if (c == '"') *line += '"';
        *line += c;
    }
    *line += '"';
}

std::string figure_text(const Figure& f) {
    switch (f.type) {
    case Figure::blank:
        return {};
    case Figure::text: {
        std::string s = f.str;
        // Leading blanks are kept, which makes csv_field quote the text.
        s.erase(s.find_last_not_of(' ') == std::string::npos ? 0 : s.find_last_not_of(' ') + 1);
        return plat_cp437_to_utf8(s);
    }
    case Figure::number:
        return std::to_string(static_cast<long>(f.value));
    case Figure::money:
    case Figure::hours:
        return two_decimals(f.value);
    case Figure::date:
        // A blank or wrongly sized date gives an empty field, and the size test keeps the substr
        // calls in range. The characters themselves are not checked: "20260131" becomes
        // "2026-01-31".
        if (f.str.size() != 8 || trimmed(f.str).empty()) return {};
        return f.str.substr(0, 4) + "-" + f.str.substr(4, 2) + "-" + f.str.substr(6, 2);
    }
    return {};
}

void figures_columns(std::initializer_list<const char*> names) {
    if (!g_on) return;
    // "kind" opens the line, so each name after it takes a leading comma.
    std::string line = "kind";
    for (const char* n : names)
        csv_field(&line, n, false);
    emit(line);
}

void figures_row(const char* kind, const std::vector<Figure>& values) {
    if (!g_on) return;
    std::string line;
    csv_field(&line, kind, true);
    for (const Figure& f : values)
        csv_field(&line, figure_text(f), false);
    emit(line);
}
