// The options of dbutil import for files from spreadsheets and other
// programs: the CSV file's code page and delimiter, the table's code page,
// the order of day and month in dates with slashes, and the readings of a
// header name, a date and a logical that such files hold.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"

struct ImportOptions {
    bool replace = false;
    std::string encoding = "utf-8"; // the CSV file's
    std::string table_encoding;     // "" the table's header names it
    bool replace_unmappable = false;
    char delimiter = 0;            // 0: found from the header line
    char date_order = 0;           // 'd' DD/MM/YYYY, 'm' MM/DD/YYYY, 0 neither read
    std::vector<const char*> args; // TABLE CSVFILE [INDEX...]
};

// Reads the command line of import (argv[2] on). 0 read; 2 a usage error,
// said.
int parse_import_options(int argc, char** argv, ImportOptions* o);

// The delimiter of a CSV file from its header line, for a file that names
// none: ';' or a tab when the line holds more of it than of commas, else ','.
// The file is read from its start and left there.
char detect_delimiter(std::FILE* in);

// A header name as the table's field name: trimmed, upper case, without
// the type and width LibreOffice adds for dBASE columns ("REF,C,6" -> REF).
std::string header_field_name(const std::string& name);

// The words of a refused header name: "no column named X in T.DBF", with a
// hint when X looks like several names run together by another delimiter.
std::string no_such_column(const std::string& name, const std::string& table, char delimiter);

// A date as CCYYMMDD from the forms import reads: CCYYMMDD, CCYY-MM-DD and,
// with a date order, DD/MM/YYYY or MM/DD/YYYY. "" stays "". False when the
// text is none of them; *why then says what to do when there is something.
bool import_date(const std::string& text, char order, std::string* dtos, std::string* why);

// A logical as stored: 'T', 'F', '?' (blank or ?), 0 for anything else.
// T t Y y TRUE yes 1 read true, F f N n FALSE no 0 false, in any case.
char import_logical(const std::string& text);

// Converts the CSV's text to the table's code page, counting what
// --replace-unmappable replaced. Null when the default (UTF-8 into code
// page 437) applies.
std::unique_ptr<Transcoder> import_transcoder(const ImportOptions& o, int driver);
