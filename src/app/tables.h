// Opening a program's tables at start-up and rebuilding their indexes, as
// both programs do it.
//
// A table that does not open is reported by the engine and the program goes
// on; its indexes and fields are then not tried, since they would be joined
// to (or bound in) whatever other table is current, and the engine would
// then keep such an index up to date with the wrong table.
#pragma once

#include "dbase/dbase.h"

#include <initializer_list>

// A field reference to fill and the name of the field it binds.
struct FieldBinding {
    FieldRef* ref;
    const char* name;
};

// Opens the table and, only when it opened, its indexes in the order given,
// then binds each field by name while the table is current. Returns whether
// the table opened.
bool open_table(const char* table, std::initializer_list<const char*> indexes,
                std::initializer_list<FieldBinding> fields = {});

// Opens the table and then each of its indexes in turn, rebuilding every
// index of the table after each open (ndx_reindex(-1)). A table that does
// not open is skipped.
void reindex_table(const char* table, std::initializer_list<const char*> indexes);
