// What the text fuzz target does with one input, shared by the target and by
// the unit test that replays fuzz/corpus/text. It tries the text parsers
// outside the engine: dates read and shown through a picture, number text
// both ways, and the CSV reader and its code page conversion that dbutil
// import uses. The input is a picture, a newline and the text; the CSV
// reader takes the whole input.
//
// Besides the sanitizers, three round trips must hold: a date of digits read
// through a picture survives conversion to its day number and back; code
// page 437 text survives UTF-8 and back; and records the CSV reader accepts
// are read back the same after csv_put writes them. A broken one aborts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/dbutil/csv.h"
#include "toolkit/c4.h"

namespace fuzz_text {

#define FUZZ_TEXT_CHECK(ok) fuzz_text::check_at(ok, __LINE__)
inline void check_at(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "round trip broken at fuzz_text_input.h:%d\n", line);
    std::abort();
}

inline std::vector<std::vector<std::string>> csv_records(const std::string& bytes, bool* clean) {
    std::vector<std::vector<std::string>> records;
    *clean = true;
    std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!in) return records;
    std::vector<std::string> fields;
    std::string error;
    long line = 0;
    CsvReader reader(in);
    while (reader.next(&fields, &error, &line)) {
        if (!error.empty()) *clean = false;
        records.push_back(fields);
    }
    std::fclose(in);
    return records;
}

inline void dates_and_numbers(const std::string& picture, const std::string& text) {
    const std::string date = c4date_parse(text.c_str(), picture.c_str());
    FUZZ_TEXT_CHECK(date.size() == 8);
    double day = 0;
    const int rc = c4date_julian(date.c_str(), &day);
    // Only digits make a date text; other characters are read leniently as
    // numbers are, so such a text need not come back the same.
    if (rc == 0 && date.find_first_not_of("0123456789") == std::string::npos) {
        char back[9] = {};
        FUZZ_TEXT_CHECK(c4julian_date(back, day) == 0 && date == back);
    }
    c4date_format(date.c_str(), picture.c_str());
    c4date_format(text.c_str(), picture.c_str());

    const int n = int(text.size());
    const double value = c4text_double(text.c_str(), n);
    c4text_long(text.c_str(), n);
    c4text_int(text.c_str(), n);
    // Widths and decimals within what the callers may ask for.
    const int width = picture.empty() ? 10 : 1 + (unsigned char)picture[0] % 128;
    const int decimals = picture.size() < 2 ? 2 : (unsigned char)picture[1] % 16;
    c4double_text(value, width, decimals < width ? decimals : width - 1);
    char buffer[40];
    c4long_text(long(c4text_long(text.c_str(), n)), buffer, picture.size() % 2 ? 39 : -39);
}

} // namespace fuzz_text

// One input: a picture, a newline and the text; the CSV reader takes the
// whole input.
inline void fuzz_text_input(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t nl = bytes.find('\n');
    const std::string picture = bytes.substr(0, nl == std::string::npos ? 0 : nl);
    std::string text = nl == std::string::npos ? bytes : bytes.substr(nl + 1);
    if (text.find('\0') == std::string::npos && picture.find('\0') == std::string::npos)
        fuzz_text::dates_and_numbers(picture, text);

    std::string back, bad;
    FUZZ_TEXT_CHECK(utf8_to_cp437(cp437_to_utf8(bytes), &back, &bad) && back == bytes);

    bool clean = false;
    const auto records = fuzz_text::csv_records(bytes, &clean);
    if (clean) {
        std::string written;
        for (const auto& r : records) {
            std::string line;
            for (size_t i = 0; i < r.size(); ++i)
                csv_put(&line, r[i], i == 0);
            written += line + "\n";
        }
        bool again = false;
        FUZZ_TEXT_CHECK(fuzz_text::csv_records(written, &again) == records && again);
    }
}
