// The supplied tables made in a test's folder from their text sources in
// data/: data/<program>/<TABLE>.schema gives a table's fields (a line a
// field: NAME TYPE [WIDTH [DECIMALS]], '#' starts a comment) and
// data/<program>/indexes.txt its indexes (INDEX TABLE KEY EXPRESSION), so
// that no test types a layout or a key expression again.
#pragma once

#include "dbase/dbase.h"

#include <string>
#include <vector>

// The fields of a supplied table ("jobcost", "WIP1") in schema order.
std::vector<FieldSpec> supplied_fields(const char* program, const char* table);

// Creates the supplied table, empty, in the current folder (db_create: it is
// open and current). Returns its handle.
int make_supplied_table(const char* program, const char* table);

// Creates (ndx_create) every supplied index of the current table, named
// `table`, in the order indexes.txt lists them. Returns their handles.
std::vector<int> make_supplied_indexes(const char* program, const char* table);
