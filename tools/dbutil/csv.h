// CSV (RFC 4180) reading and writing for dbutil, with the conversion between
// the tables' code page 437 text and UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Appends one CSV field to line, quoted when it holds a comma, a quote or a
// line break (quotes doubled).
void csv_put(std::string* line, const std::string& value, bool first);

// Reads one record (which may span lines inside quotes). Returns false at
// the end of the input; *error is set to a message for a malformed record.
bool csv_get(std::FILE* in, std::vector<std::string>* fields, std::string* error, long* line);

// Code page 437 bytes to UTF-8, and back (false when a character has no
// CP437 byte; *bad gets it).
std::string cp437_to_utf8(const std::string& s);
bool utf8_to_cp437(const std::string& s, std::string* out, std::string* bad);
