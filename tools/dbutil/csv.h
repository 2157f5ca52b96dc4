// CSV (RFC 4180) reading and writing for dbutil, with the conversion between
// the tables' code page 437 text and UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Appends one CSV field to line, quoted when it holds a comma, a quote or a
// line break (quotes doubled).
void csv_put(std::string* line, const std::string& value, bool first);

// Bounds on one record, so that input of any size is read in bounded
// memory: a field longer than field_bytes, or more than fields fields,
// ends the record there with an error.
struct CsvLimits {
    size_t field_bytes = SIZE_MAX;
    size_t fields = SIZE_MAX;
    char delimiter = ','; // between fields: ',', ';' or a tab
};

// Reads the records of a CSV file (each of which may span lines inside
// quotes) through a buffer of its own: a record's fields are views into the
// buffer, valid until the next call. The file is read from where it stands
// when the reader is made.
class CsvReader {
  public:
    explicit CsvReader(std::FILE* in, const CsvLimits& limits = {});
    // One record into *fields. Returns false at the end of the input; *error
    // is set to a message for a malformed record (one past the limits
    // included: the rest of it is left unread). *line counts the lines read.
    bool next(std::vector<std::string_view>* fields, std::string* error, long* line);
    // The same, the fields copied.
    bool next(std::vector<std::string>* fields, std::string* error, long* line);
    void set_limits(const CsvLimits& limits) { limits_ = limits; }
    // Bytes of the file read into records so far.
    long long offset() const { return base_ + (long long)pos_; }
    // Back to the start of the file (false when it cannot seek).
    bool rewind();

  private:
    struct Span {
        bool unquoted; // in the buffer (else in arena_)
        size_t at, len;
    };
    enum Step { kDone, kMore };
    Step parse(std::string* error, long* lines);
    bool fill();
    std::FILE* in_;
    CsvLimits limits_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0; // the next record's first byte, the bytes held
    long long base_ = 0;       // the file offset of buf_[0]
    bool eof_ = false;
    size_t end_ = 0; // where the record parsed ends
    // The record's fields: the first spans_n_ of spans_, which only grows.
    std::vector<Span> spans_;
    size_t spans_n_ = 0;
    void add_span(const Span& s) {
        if (spans_n_ == spans_.size()) spans_.resize(spans_n_ * 2 + 16);
        spans_[spans_n_++] = s;
    }
    std::string arena_; // quoted fields, their quotes undone
};

// Code page 437 bytes to UTF-8, and back (false when the text is not UTF-8
// or a character has no CP437 byte; *bad says which).
std::string cp437_to_utf8(const std::string& s);
bool utf8_to_cp437(const std::string& s, std::string* out, std::string* bad);
