// Report streams line by line.
#include "report_stream.h"

#include <gtest/gtest.h>

namespace rstream {

Line& Line::at(int column, const std::string& text) {
    EXPECT_LE(static_cast<int>(s_.size()), column) << "overlap before column " << column;
    // EXPECT_LE lets the test run on, so overlapping text is still appended, directly after what
    // the line already holds.
    if (static_cast<int>(s_.size()) < column) s_.resize(static_cast<size_t>(column), ' ');
    s_ += text;
    return *this;
}

Line& Line::at_if(bool on, int column, const std::string& text) {
    return on ? at(column, text) : *this;
}

std::string stream(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += (!l.empty() && l[0] == '\f') ? l : "\r\n" + l;
    return out;
}

// Argument-dependent lookup does not reach this namespace for plain std vectors, so a caller
// outside rstream needs a using declaration or directive.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace rstream
