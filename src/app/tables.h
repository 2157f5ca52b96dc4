// Opening a program's tables at start-up and rebuilding their indexes, as
// both programs do it.
//
// A table that does not open is reported by the engine and the program goes
// on; its indexes and fields are then not tried, since they would be joined
// to (or bound in) whatever other table is current, and the engine would
// then keep such an index up to date with the wrong table.
#pragma once

#include "app/report.h"
#include "dbase/dbase.h"

#include <initializer_list>
#include <span>
#include <vector>

// One table of a program: its name, its indexes in the order they are
// opened, and the line Reindex Database writes before rebuilding them
// (null: none).
struct ProgramTable {
    const char* name;
    const char* indexes[4];
    const char* reindex_note;
};

// A field reference to fill and the name of the field it binds.
struct FieldBinding {
    FieldRef* ref;
    const char* name;
};

// Opens the table and, only when it opened, its indexes in order (the
// handle of the i-th going to *index_handles[i] where one is given), then
// binds each field by name while the table is current. Returns the table's
// handle, or -1 when it did not open (the handles given are then -1).
int open_table(const ProgramTable& table, std::initializer_list<int*> index_handles = {},
               const std::vector<FieldBinding>& fields = {});

// A table that did not open at start-up (missing, or its lock wait given
// up) is tried again through its opener, the routine that opened it at
// start-up with its indexes and fields and returns its handle (kept by the
// program as before); the engine reports it again when it still does not
// open. True when the table is open.
bool table_ready(int handle, int (*opener)());

// The bindings of the options record's seven fields, the range fields under
// the names given (FROM_ACC and TO_ACC, or FROM_NO and TO_NO).
std::vector<FieldBinding> options_bindings(OptionsFields& fields, const char* from_name,
                                           const char* to_name);

// Reindex Database: clears the screen; for each table in turn writes its
// note (two rows below the current row, column 1), opens the table and then
// each of its indexes, rebuilding every index of the table after each open
// (ndx_reindex(-1)); a table that does not open is skipped. Then removes the
// selected window.
void reindex_tables(std::span<const ProgramTable> tables);
