// The figures of a report's lines, for the CSV output of a report run from
// the command line.
//
// A report that has figures names its columns when it starts
// (figures_columns) and hands over one row for each detail, inner total,
// group total and grand total line it writes (figures_row), on the same
// walk and from the same totals as its printed lines, so the two never
// disagree on which records a line holds. The first column of every row is
// its kind: "detail", "group_total", "grand_total", or a report's inner
// total ("cost_total", "employee_hours"). Without a figures writer
// installed (figures_begin), figures_wanted() is false and nothing is kept.
//
// Values are written as the rows are handed over: amounts and hours with 2
// decimals however wide (never asterisks, never rounded to whole units),
// dates as YYYY-MM-DD, texts from code page 437 to UTF-8 without their
// trailing blanks; the CSV is RFC 4180 with CRLF line ends.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// One value of a row.
struct Figure {
    enum Type { blank, text, number, money, hours, date };
    Type type = blank;
    std::string str; // text (CP437) or date (CCYYMMDD)
    double value = 0;

    static Figure none() { return {}; }
    static Figure of_text(const std::string& cp437) { return {text, cp437, 0}; }
    static Figure of_number(long v) { return {number, {}, static_cast<double>(v)}; }
    static Figure of_money(double v) { return {money, {}, v}; }
    static Figure of_hours(double v) { return {hours, {}, v}; }
    static Figure of_date(const std::string& ccyymmdd) { return {date, ccyymmdd, 0}; }
};

// The group a report has in hand, as its rows name it: its number and the
// name its look-up found (none: an empty name, the number still shown).
struct FigureGroup {
    bool set = false;
    long number = 0;
    std::string name;

    // Its columns: the number, then the name unless `with_name` is false;
    // blanks while no group is set.
    std::vector<Figure> columns(bool with_name = true) const;
};

// The values of a, then those of b.
std::vector<Figure> figures_joined(std::vector<Figure> a, const std::vector<Figure>& b);

// Where the CSV lines go: `line` gets each line with its CRLF; it returns
// false once the output has failed (the rest is dropped).
struct FiguresWriter {
    void* context = nullptr;
    bool (*line)(void* context, const std::string& text) = nullptr;
};

void figures_begin(const FiguresWriter& writer);
void figures_end();
bool figures_wanted();

// The header row (the columns after "kind" are the report's own).
void figures_columns(std::initializer_list<const char*> names);

// One row: its kind, then the values in column order.
void figures_row(const char* kind, const std::vector<Figure>& values);

// The value as the CSV writes it (for the writer's own tests and the PDF's
// chart labels): "1234.50", "2026-01-31", a name without trailing blanks.
std::string figure_text(const Figure& f);

// A CSV field, quoted when it holds a comma, a quote, a line break or a
// leading or trailing blank (quotes doubled).
void csv_field(std::string* line, const std::string& value, bool first);
