// CSV (RFC 4180) reading and writing for dbutil, with the conversion between
// the tables' code page 437 text and UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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

// Reads one record (which may span lines inside quotes). Returns false at
// the end of the input; *error is set to a message for a malformed record
// (one past the limits included: the rest of it is left unread).
bool csv_get(std::FILE* in, std::vector<std::string>* fields, std::string* error, long* line,
             const CsvLimits& limits = {});

// Code page 437 bytes to UTF-8, and back (false when the text is not UTF-8
// or a character has no CP437 byte; *bad says which).
std::string cp437_to_utf8(const std::string& s);
bool utf8_to_cp437(const std::string& s, std::string* out, std::string* bad);
