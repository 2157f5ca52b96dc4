// Report streams as the tests write them: line by line, each line column by
// column, in the bytes a report window sends to its handle.
#pragma once

#include <string>
#include <vector>

namespace rstream {

// One report line built column by column: at(c, text) pads with blanks up
// to column c and appends the text. A column left of what the line already
// holds fails the test (a report never moves backwards on a line).
class Line {
  public:
    Line& at(int column, const std::string& text);
    // The same, only when `on` (the printer-only columns).
    Line& at_if(bool on, int column, const std::string& text);
    operator std::string() const { return s_; }

  private:
    std::string s_;
};

// A report stream: every line is reached with one carriage return and line
// feed from the row before. An entry that starts with "\f" is a form feed
// and, after it, the text of row 0 of the new page (usually none): the line
// after it is reached from row 0 again.
std::string stream(const std::vector<std::string>& lines);

// The lines of a, then those of b.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

} // namespace rstream
