// Tables of other dBASE-family programs, read only: FoxPro 2 (version byte
// F5h) and Visual FoxPro (30h, 31h) with their .FPT memo files, and dBASE IV
// with memo (8Bh) and its .DBT. The engine works on dBASE III PLUS tables
// alone; these are read here, apart from it, for info, check and export.
//
// Field types: C N F D L M of all, and Visual FoxPro's I (integer), Y
// (currency), T (date and time), B (double) and its null flags (the hidden
// _NullFlags field). General, picture and binary fields hold no text and
// are left out, said once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "record.h"

// The dialect of table `name` (found as the engine finds tables): 0 none of
// these (a dBASE III PLUS table, or no file), else its version byte.
int dialect_of(const std::string& name);
// "a Visual FoxPro table" and the like, for messages.
const char* dialect_name(int version);

// Opens the table to read its records; null (said) when it cannot be read.
std::unique_ptr<RecordSource> open_dialect(const std::string& name);

// dbutil info on such a table: its kind, counts, code page, memo file and
// fields. 0, or 1 when it cannot be read.
int dialect_info(const std::string& name);

// dbutil check on such a table: the header against the file, the fields,
// the memo file and every record's values. Problems go to *problems;
// returns 0 sound, 1 problems found.
int dialect_check(const std::string& name, std::vector<std::string>* problems);
